// Words of the engine's fixed lists in archetypes' settings: a word no list
// holds keeps the reader's default and is said once, as written, naming the
// setting and its archetype; the words of the lists say nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "components/componentcontainermgr.h"
#include "components/havokphysics.h"
#include "core/hostnames.h"
#include "game/componentlinks.h"
#include "host/os.h"
#include "tests/components/phys_fixture.h"

namespace {

using phystest::H;
using phystest::PhysTest;

// One archetype "w_NAME" of one component holding its settings.
std::string Archetype(const std::string& name, const std::string& type, const std::string& settings) {
  return "<archetype name=\"w_" + name + "\" persistent=\"no\"><component name=\"c\" type=\"" + type + "\">" +
         settings + "</component></archetype>";
}

// Names in the archetype text: "0x..." is the hash itself; others are
// remembered as written, as the game's reader does.
u32 NameHash(const char* text) {
  if (text[0] == '0' && text[1] == 'x') return (u32)strtoul(text, nullptr, 16);
  const u32 hash = Keystone::Crc32(text).Value();
  HostNames_Remember(hash, text);
  return hash;
}

struct Row {
  const char* name;      // the archetype's, after "w_"
  const char* type;      // its component's
  const char* settings;  // with the word
  const char* setting;   // as the line names it
  const char* kind;
  const char* word;
};

// A misspelling of one word each; "ok_" rows give the lists' own words.
const Row kRows[] = {
    {"mesh", "mesh", "<crc32 name=\"0x2D393803\" value=\"alpah\"/>", "0x2D393803", "render bin", "alpah"},
    {"particles", "paramparticles", "<crc32 name=\"0x22944C2A\" value=\"additiv\"/>", "0x22944C2A", "blend",
     "additiv"},
    {"flock", "flock", "<crc32 name=\"type\" value=\"flockng\"/>", "type", "flock rule", "flockng"},
    {"carry", "carryobject", "<crc32 name=\"0xFBE36EA9\" value=\"slingshox\"/>", "carry_kind", "carry kind",
     "slingshox"},
    {"interact", "interact", "<crc32 name=\"0xD2D2BE31\" value=\"usx\"/>", "interact_mode", "interact mode", "usx"},
    {"reverb", "reverbzone", "<crc32 name=\"type\" value=\"roon\"/>", "type", "reverb", "roon"},
    {"laser", "laser", "<crc32 name=\"attacktype\" value=\"attack_lasr\"/>", "attacktype", "attack type",
     "attack_lasr"},
};

class FixedWordsTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    if (HasFatalFailure()) return;
    Game_LinkComponentFactories();
    HostNames_ResetReports();
    OSHostSetReportEnabled(true);
  }
  void TearDown() override {
    HostNames_ResetReports();
    PhysTest::TearDown();
  }
  // The log of reading text and making two containers of each archetype
  // named (the second says nothing more).
  static std::string Make(const std::string& text, const std::vector<const char*>& names) {
    testing::internal::CaptureStderr();
    ArchetypeMgr::mpfHostNameHash = NameHash;
    ArchetypeMgr::ParseFile(text.c_str(), (int)text.size());
    ArchetypeMgr::mpfHostNameHash = nullptr;
    const Mtx_t m = phystest::kIdentity;
    int id = 1;
    for (int twice = 0; twice < 2; twice++)
      for (const char* name : names)
        EXPECT_NE(ComponentContainerMgr::CreateContainer(&m, H((std::string("w_") + name).c_str()), 0, id++, 0,
                                                         nullptr),
                  nullptr)
            << name;
    ComponentFactoryMgr::Update(0.1f);  // the components that start on their first update
    return testing::internal::GetCapturedStderr();
  }
  static int Count(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
};

TEST_F(FixedWordsTest, AWordNoListHoldsIsSaidOnceWithItsSettingAndArchetype) {
  std::string text = "<archetypes>";
  for (const Row& r : kRows) text += Archetype(r.name, r.type, r.settings);
  text += "</archetypes>";
  std::vector<const char*> names;
  for (const Row& r : kRows) names.push_back(r.name);
  const std::string log = Make(text, names);
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const std::string line = std::string("Data: Error, the setting '") + r.setting + "' of the archetype 'w_" +
                             r.name + "' names the " + r.kind + " '" + r.word + "'";
    EXPECT_EQ(1, Count(log, line)) << line << "\n" << log;
  }
}

TEST_F(FixedWordsTest, TheListsOwnWordsSayNothing) {
  const std::string text =
      "<archetypes>" + Archetype("mesh", "mesh", "<crc32 name=\"0x2D393803\" value=\"alpha\"/>") +
      Archetype("particles", "paramparticles", "<crc32 name=\"0x22944C2A\" value=\"additive\"/>") +
      Archetype("flock", "flock", "<crc32 name=\"type\" value=\"random\"/>") +
      Archetype("carry", "carryobject", "<crc32 name=\"0xFBE36EA9\" value=\"slingshot\"/>") +
      Archetype("interact", "interact", "<crc32 name=\"0xD2D2BE31\" value=\"hold\"/>") +
      Archetype("reverb", "reverbzone", "<crc32 name=\"type\" value=\"none\"/>") +
      Archetype("attack", "attackphantom",
                "<crc32 name=\"attacktype\" value=\"attack_aoe\"/><multilist name=\"attributes\" numlists=\"2\" "
                "numitems=\"2\"><mllist type=\"crc32\"><mlitem value=\"stun\"/><mlitem value=\"webshot\"/></mllist>"
                "<mllist type=\"float\"><mlitem value=\"1\"/><mlitem value=\"1\"/></mllist></multilist>") +
      Archetype("listener", "attacklistener", "<list name=\"attacktypes\"><item value=\"attack_melee\"/></list>") +
      "</archetypes>";
  const std::string log =
      Make(text, {"mesh", "particles", "flock", "carry", "interact", "reverb", "attack", "listener"});
  EXPECT_EQ(0, Count(log, "Data: Error")) << log;
}

// The attack's own words: its type (a listener's list item too) and its
// attributes' words, in an attack phantom and an attack attribute table.
TEST_F(FixedWordsTest, AnAttacksTypeAndAttributesNoListHoldsAreSaid) {
  const std::string text =
      "<archetypes>" +
      Archetype("attack", "attackphantom",
                "<crc32 name=\"attacktype\" value=\"attack_knockbacq\"/><multilist name=\"attributes\" "
                "numlists=\"2\" numitems=\"2\"><mllist type=\"crc32\"><mlitem value=\"stun\"/><mlitem "
                "value=\"stux\"/></mllist><mllist type=\"float\"><mlitem value=\"1\"/><mlitem value=\"1\"/></mllist>"
                "</multilist>") +
      Archetype("table", "attackattributes",
                "<multilist name=\"attackattributes\" numlists=\"2\" numitems=\"1\"><mllist type=\"crc32\"><mlitem "
                "value=\"knockdwn\"/></mllist><mllist type=\"float\"><mlitem value=\"1\"/></mllist></multilist>") +
      Archetype("listener", "attacklistener", "<list name=\"attacktypes\"><item value=\"attack_rangx\"/></list>") +
      "</archetypes>";
  const std::string log = Make(text, {"attack", "table", "listener"});
  for (const char* said : {"names the attack type 'attack_knockbacq'", "names the attack attribute 'stux'",
                           "names the attack attribute 'knockdwn'", "names the attack type 'attack_rangx'"})
    EXPECT_EQ(1, Count(log, said)) << said << "\n" << log;
  EXPECT_EQ(0, Count(log, "'stun'")) << log;
}

// Every body's layer is read by the one conversion: a layer name no layer
// has is layer 0, said once as its giver's.
TEST_F(FixedWordsTest, ALayerNameNoLayerHasIsLayerZeroSaidOnce) {
  testing::internal::CaptureStderr();
  {
    HostNamesGiver giver("the archetype 'w_body'");
    HostNames_Remember(H("layer_statix"), "layer_statix");
    EXPECT_EQ(0u, HavokPhysics::Crc32ToCollisionLayer(H("layer_statix")));
    EXPECT_EQ(0u, HavokPhysics::Crc32ToCollisionLayer(H("layer_statix")));
    EXPECT_EQ(1u, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
    EXPECT_EQ(0u, HavokPhysics::Crc32ToCollisionLayer(0));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, Count(log, "Data: Error, the archetype 'w_body' names the collision layer 'layer_statix'")) << log;
  EXPECT_EQ(1, Count(log, "Data: Error")) << log;
}

}  // namespace
