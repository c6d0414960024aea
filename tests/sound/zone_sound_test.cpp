// Zones that act through the sound manager, for player one: nested
// sound-bank zones unload and load their groups as the player goes in and
// out, each loaded group sends its zone's message (a group whose sample bank
// the kit refuses or the disc lacks sends none), a zone deleted while its
// load is pending gets no call; a music list of three starts two and
// reports the third. The zones are applied through a person's zone list.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "character/personsim.h"
#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/hostnames.h"
#include "gameplay/zonelist.h"
#include "gameplay/zoneproperties.h"
#include "tests/components/phys_fixture.h"
#include "tests/sound/sound_fixture.h"

namespace soundtest {
namespace {

// Names in the archetype text: "0x..." is the hash itself.
u32 NameHash(const char* text) {
  if (text[0] == '0' && text[1] == 'x') return (u32)strtoul(text, nullptr, 16);
  return Keystone::Crc32(text).Value();
}

// A sound-bank zone (message 0x25CD3E49, groups 0x63BD308C) with a message
// probe (0x50B0E001); its message is "<name>_loaded".
std::string BankZone(const std::string& name, const std::string& group = "swapfx") {
  return "<archetype name=\"" + name +
         "_bank\" persistent=\"no\"><component name=\"zone\" type=\"zone\"/>"
         "<component name=\"bank\" type=\"soundbankzone\"><crc32 name=\"0x25CD3E49\" value=\"" +
         name +
         "_loaded\"/><list name=\"0x63BD308C\"><item value=\"" + group +
         "\"/></list></component>"
         "<component name=\"probe\" type=\"0x50B0E001\"/></archetype>";
}

// Two sound-bank zones and a music zone (list 0x10F9FC83) of three sounds.
std::string Zones() {
  return "<archetypes>" + BankZone("outer") + BankZone("inner") + BankZone("stray", "swapfz") +
         "<archetype name=\"music3\" persistent=\"no\"><component name=\"zone\" type=\"zone\"/>"
         "<component name=\"music\" type=\"ambientmusiczone\"><list name=\"0x10F9FC83\"><item value=\"theme\"/>"
         "<item value=\"theme2\"/><item value=\"keep\"/></list></component></archetype></archetypes>";
}

class ZoneSoundTest : public SoundTest {
 protected:
  void SetUp() override {
    ZoneComponentFactoryForceLink();
    // The first factory manager keeps some memory for good: make and drop
    // one before the sound fixture takes its measure.
    static bool warm = ArchetypeMgr::Create() && ComponentFactoryMgr::Create();
    if (warm) {
      ComponentFactoryMgr::Destroy();
      ArchetypeMgr::Destroy();
      warm = false;
    }
    SoundTest::SetUp();
    if (HasFatalFailure()) return;
    Loaded();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    ArchetypeMgr::mpfHostNameHash = NameHash;
    const std::string zones = Zones();
    ArchetypeMgr::ParseFile(zones.c_str(), (int)zones.size());
    ArchetypeMgr::mpfHostNameHash = nullptr;
    person = new (std::nothrow) PersonSim;
    ASSERT_NE(person, nullptr);
    // Made without Create: the words the zone walk reads are cleared here as
    // Create clears them (the heap block holds an earlier test's bytes).
    person->mnPlayer = 1;
    person->ClrFlag(~0ull);
    person->SetCurrentSoundBankZone(nullptr);
    list = new (std::nothrow) ZoneList(nullptr, person);
    ASSERT_NE(list, nullptr);
    std::vector<int>().swap(phystest::gProbeMessages);
    phystest::gProbeMessages.reserve(16);  // in the sink heap, before any callback pushes
  }
  void TearDown() override {
    delete list;
    delete person;
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    std::vector<int>().swap(phystest::gProbeMessages);
    SoundTest::TearDown();
  }
  // A zone container of the archetype with the size value.
  static ZoneComponent* Zone(const char* archetype, int id, float size) {
    const Mtx_t m = phystest::kIdentity;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, H(archetype), 0, id, 0, nullptr);
    auto* z = c ? static_cast<ZoneComponent*>(c->GetComponentByType(ZoneComponent::TYPE)) : nullptr;
    if (z) z->SetLocalBox({-1, -1, -1}, {1, 1, 1}, size);
    return z;
  }
  static int Count(const char* msg) {
    int n = 0;
    for (int m : phystest::gProbeMessages) n += m == H(msg);
    return n;
  }
  static int Loads() { return Mgr().GetBank(H("level1"))->GetLoadCount(1); }

  PersonSim* person = nullptr;
  ZoneList* list = nullptr;
};

TEST_F(ZoneSoundTest, NestedSoundBankZonesSwapTheirGroupsAndSendTheirMessages) {
  ZoneComponent* outer = Zone("outer_bank", 1, 10);
  ZoneComponent* inner = Zone("inner_bank", 2, 1);
  ASSERT_TRUE(outer && inner);
  ASSERT_EQ(outer->GetNumProperties(), 1);
  ASSERT_EQ(Loads(), 0);

  list->AddZoneComponent(outer);
  Settle();
  EXPECT_EQ(Loads(), 1);
  EXPECT_EQ(Count("outer_loaded"), 1) << "one group loaded";
  list->AddZoneComponent(inner);
  Settle();
  EXPECT_EQ(Loads(), 1) << "the outer zone's groups out, the inner zone's in";
  EXPECT_EQ(Count("inner_loaded"), 1);
  EXPECT_EQ(Count("outer_loaded"), 1);
  list->RemoveZoneComponent(inner);
  Settle();
  EXPECT_EQ(Loads(), 1);
  EXPECT_EQ(Count("outer_loaded"), 2) << "the outer zone's groups again";
  EXPECT_EQ(Count("inner_loaded"), 1);
  list->RemoveZoneComponent(outer);
  Settle();
  EXPECT_EQ(Loads(), 0);
  EXPECT_EQ(person->GetCurrentSoundBankZone(), nullptr);

  // Deleted while its load is pending: the completion finds no zone.
  list->AddZoneComponent(inner);
  list->RemoveZoneComponent(inner);
  ComponentContainer* c = inner->GetParent();
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
  Settle();
  EXPECT_EQ(Count("inner_loaded"), 1) << "no message from a deleted zone";
  EXPECT_EQ(Loads(), 0);
}

// A group no bank lists is dropped: the zone says so once, naming the group
// and its setting, however often the player comes in.
TEST_F(ZoneSoundTest, AGroupNoBankListsIsSaidOnceWithItsSetting) {
  ZoneComponent* stray = Zone("stray_bank", 3, 1);
  ASSERT_NE(stray, nullptr);
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    list->AddZoneComponent(stray);
    Settle();
    list->RemoveZoneComponent(stray);
    Settle();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count("stray_loaded"), 0);
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  char line[192], archetype[16];
  snprintf(line, sizeof line, "the setting 'soundbank_groups' of the archetype '%s' names the sound event group",
           HostNames_Written(H("stray_bank"), archetype, sizeof archetype));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

int gFinishCalls = 0;
void CountFinish(void* context) {
  gFinishCalls++;
  EXPECT_EQ(context, &gFinishCalls);
}

// A sample bank the kit refuses (cut short) or that is not on the disc:
// the load still ends with its completion, so a C caller and a script
// caller each hear back once; the group is not in, so the zone neither
// sends its message nor says it has its group.
TEST_F(ZoneSoundTest, ASampleBankNotLoadedCompletesButSendsNoLoadedMessage) {
  const char kScript[] =
      "function ask() soundmgr:handleeventgroup(crc32(\"swapfx\"), 1, heard) end\n"
      "function heard() done = done + 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/zone.ds"), 1);
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "missing" : "refused");
    if (missing) {
      ASSERT_EQ(remove((disc + "/snd/swapfx.fsb").c_str()), 0);
    } else {
      std::vector<u8> cut = bake::SampleBankImage({Sub(100, kHumLevel), Sub(150, kOnceLevel)});
      cut.resize(cut.size() / 2);
      WriteDiscFile("snd/swapfx.fsb", cut);
    }
    RemountDisc();
    std::vector<int>().swap(phystest::gProbeMessages);
    phystest::gProbeMessages.reserve(16);
    ZoneComponent* outer = Zone("outer_bank", 1, 10);
    ASSERT_NE(outer, nullptr);
    testing::internal::CaptureStderr();
    list->AddZoneComponent(outer);
    Settle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Loads(), 0);
    EXPECT_EQ(Count("outer_loaded"), 0);
    EXPECT_EQ(log.find("has its group in"), std::string::npos) << log;
    if (!missing) {
      EXPECT_NE(log.find("the kit refused the sample bank snd/swapfx.fsb"), std::string::npos) << log;
    }
    EXPECT_FALSE(Mgr().GetBank(H("level1"))->IsBusy()) << "the load ended";
    list->RemoveZoneComponent(outer);
    Settle();
    EXPECT_EQ(Loads(), 0);

    gFinishCalls = 0;
    Mgr().HandleEventGroup(H("swapfx"), 1, nullptr, CountFinish, &gFinishCalls);
    Settle();
    Frames(3);
    EXPECT_EQ(gFinishCalls, 1) << "the C callback once";
    VM::VarType zero;
    VM::SetNumber(&zero, 0.0f);
    VM::SetVar((unsigned)H("done"), &zero);
    DScriptMgr::Call((unsigned)H("ask"), 0, -1);
    Settle();
    Frames(3);
    DScriptMgr::Update(0.0f);
    DScriptMgr::Update(0.0f);
    EXPECT_EQ(VM::GetNumber(VM::GetVar((unsigned)H("done"))), 1.0f) << "the script callback once";
    EXPECT_EQ(Loads(), 0);
    ComponentContainer* c = outer->GetParent();
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
}

TEST_F(ZoneSoundTest, AMusicListOfThreeStartsTwoAndReportsTheThird) {
  ZoneComponent* zone = Zone("music3", 1, 1);
  ASSERT_NE(zone, nullptr);
  auto* music =
      static_cast<AmbientMusicZoneComponent*>(zone->GetParent()->GetComponentByType(AmbientMusicZoneComponent::TYPE));
  ASSERT_NE(music, nullptr);
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  list->AddZoneComponent(zone);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("3 sounds listed"), std::string::npos) << err;
  ASSERT_NE(music->mapEvents[0], nullptr);
  ASSERT_NE(music->mapEvents[1], nullptr);
  EXPECT_NE(music->mapEvents[0], music->mapEvents[1]);
  EXPECT_EQ(SoundEmitter::IsPlaying(&music->mapEvents[0]), 1);
  list->RemoveZoneComponent(zone);
  EXPECT_EQ(music->mapEvents[0], nullptr);
  EXPECT_EQ(music->mapEvents[1], nullptr);
}

}  // namespace
}  // namespace soundtest
