// Zones on a person: the list by size through real phantom overlaps, the
// re-apply walk (smallest zone wins each kind, defaults come back), zones
// switched off with the person inside, and which kinds act on non-players.

#include <cmath>
#include <cstring>
#include <string>

#include "components/componentcontainermgr.h"
#include "core/hostnames.h"
#include "game/mission.h"
#include "game/missiondesc.h"
#include "game/missionmgr.h"
#include "gameplay/mirrorzonecomponent.h"
#include "gameplay/windzonecomponent.h"
#include "gameplay/zonelist.h"
#include "gameplay/zoneproperties.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "player/playermgr.h"
#include "sound/soundemitter.h"
#include "tests/character/person_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace persontest {
namespace {

class PersonZoneTest : public PersonTest {
 protected:
  void SetUp() override {
    ZoneComponentFactoryForceLink();
    PersonTest::SetUp();
  }
  void TearDown() override {
    PlayerMgr::HostSetSoundListener(nullptr);
    PersonTest::TearDown();
  }
  // A zone container (id) with a box of half size h round c and the size value.
  ZoneComponent* Zone(const char* archetype, int id, V_t c, float h, float size) {
    ComponentContainer* box = Make(archetype, kIdentity, id);
    if (!box) return nullptr;
    auto* z = static_cast<ZoneComponent*>(box->GetComponentByType(ZoneComponent::TYPE));
    z->SetLocalBox({c.x - h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z + h}, size);
    z->CreatePhantom();
    return z;
  }
  void MoveTo(PersonSim* p, V_t at) {
    p->Beam(&at, 0, 0);
    p->mpKeyframedBody->setPosition(hkVector4(at.x, at.y + 0.5f, at.z));
    Step(p);
  }
  PersonSim* Player(int n = 1) {
    Options o;
    o.player = n;
    o.keyframed = 1;
    return NewPerson(o);
  }
  static void ExpectFog(float start, float end, V_t colour) {
    EXPECT_FLOAT_EQ(fog_d_start[0], start);
    EXPECT_FLOAT_EQ(fog_d_end[0], end);
    EXPECT_NEAR(fog_d_color[0][0], colour.x, 1e-6f);
    EXPECT_NEAR(fog_d_color[0][1], colour.y, 1e-6f);
    EXPECT_NEAR(fog_d_color[0][2], colour.z, 1e-6f);
  }
  static constexpr V_t kDefaultFog{24 / 255.0f, 20 / 255.0f, 22 / 255.0f};
};

TEST_F(PersonZoneTest, ListIsOrderedBySizeAndRefusesANinthZone) {
  AddArchetype("plain", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 11, 12})}, false);
  PersonSim* p = Player();
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  // Sizes in entry order; ids are 1..9.
  const float sizes[9] = {2, 5, 2, 9, 1, 5, 3, 4, 7};
  ZoneComponent* zones[9];
  for (int i = 0; i < 9; i++) ASSERT_NE(zones[i] = Zone("plain", i + 1, {0, 0, 0}, 10, sizes[i]), nullptr);
  MoveTo(p, {0, 0, 0});
  ZoneList* list = p->GetZoneList();
  ASSERT_EQ(list->GetNumZones(), 8) << "a ninth zone is refused";
  for (int i = 1; i < 8; i++) EXPECT_GE(list->GetZone(i - 1)->GetSizeValue(), list->GetZone(i)->GetSizeValue());
  // Equal sizes keep entry order.
  int firstTwo = -1, firstFive = -1;
  for (int i = 0; i < 8; i++) {
    if (list->GetZone(i) == zones[0] && firstTwo < 0) firstTwo = i;
    if (list->GetZone(i) == zones[1] && firstFive < 0) firstFive = i;
  }
  ASSERT_GE(firstTwo, 0);
  ASSERT_GE(firstFive, 0);
  EXPECT_EQ(list->GetZone(firstTwo + 1), zones[2]);
  EXPECT_EQ(list->GetZone(firstFive + 1), zones[5]);
  int refused = -1;
  for (int i = 0; i < 9; i++)
    if (!list->IsInZone(i + 1)) refused = i;
  ASSERT_GE(refused, 0);
  // The refused zone comes in only after it overlaps again with room left.
  zones[refused == 0 ? 1 : 0]->Message(12);
  EXPECT_EQ(list->IsInZone(refused + 1), 0);
  zones[refused]->DestroyPhantom();
  zones[refused]->CreatePhantom();
  EXPECT_EQ(list->IsInZone(refused + 1), 1);
  // Off by message: no longer in it; leaving all empties the list.
  zones[refused]->Message(12);
  EXPECT_EQ(list->IsInZone(refused + 1), 0);
  MoveTo(p, {100, 0, 0});
  EXPECT_EQ(list->GetNumZones(), 0);
}

// The debug list: one white line per listed zone, the last (smallest)
// first, from 0.9 of the screen height down by 0.05 a line, recorded in the
// text manager's queue.
TEST_F(PersonZoneTest, RenderListPrintsTheZonesLastEntryFirst) {
  AddArchetype("plain", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 11, 12})}, false);
  PersonSim* p = Player();
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  const float sizes[3] = {5, 1, 3};  // ids 1..3; listed 1, 3, 2
  for (int i = 0; i < 3; i++) ASSERT_NE(Zone("plain", i + 1, {0, 0, 0}, 10, sizes[i]), nullptr);
  MoveTo(p, {0, 0, 0});
  ZoneList* list = p->GetZoneList();
  ASSERT_EQ(list->GetNumZones(), 3);
  glTextMgr::Create();
  glTextMgr* text = glTextMgr::mpMgr;
  ASSERT_NE(text, nullptr);
  const int before = text->queuedCount;
  list->RenderList();
  ASSERT_EQ(text->queuedCount, before + 3);
  const char* const names[3] = {"0x00000002", "0x00000003", "0x00000001"};
  for (int i = 0; i < 3; i++) {
    const glTextBase* e = text->queuedList[before + i];
    EXPECT_STREQ(e->text, names[i]) << i;
    EXPECT_FLOAT_EQ(e->matrix[12], 0.05f * ORTHO_W) << i;
    EXPECT_FLOAT_EQ(e->matrix[13], (0.9f - 0.05f * (float)i) * ORTHO_H) << i;
    EXPECT_EQ(e->r + e->g + e->b + e->a, 4.0f) << "white";
    EXPECT_EQ(e->align, glTextBase::LEFT) << i;
  }
  glTextMgr::Destroy();
}

TEST_F(PersonZoneTest, NestedFogAndWindTakeTheSmallestZoneAndRestoreDefaults) {
  AddArchetype("outer",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{1, 0x000000FF, 5, 50, 1})},
               false);
  AddArchetype("inner",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{1, 0x00FF8000, 1, 20, 0}),
                P("w", (u32)WindZoneComponent::TYPE, WindZoneSettings{2, 3})},
               false);
  AddArchetype("dull",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{0, 0x00FFFFFF, 2, 3, 1})},
               false);
  PersonSim* p = Player();
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  ASSERT_NE(Zone("outer", 1, {0, 0, 0}, 30, 10), nullptr);
  ZoneComponent* inner = Zone("inner", 2, {0, 0, 0}, 5, 1);
  ASSERT_NE(inner, nullptr);

  MoveTo(p, {0, 0, 0});
  ExpectFog(1, 20, {0, 128 / 255.0f, 1});
  EXPECT_NE(p->mpWindZone, nullptr);
  MoveTo(p, {20, 0, 0});
  ExpectFog(5, 50, {1, 0, 0});
  EXPECT_EQ(p->mpWindZone, nullptr) << "no remaining zone sets wind";
  MoveTo(p, {100, 0, 0});
  ExpectFog(10, 400, kDefaultFog);

  // Switched off with the person inside: defaults at once; on again: at once.
  MoveTo(p, {0, 0, 0});
  inner->DestroyPhantom();
  ExpectFog(5, 50, {1, 0, 0});
  inner->CreatePhantom();
  ExpectFog(1, 20, {0, 128 / 255.0f, 1});

  // An inactive inner fog claims the kind and applies the default.
  MoveTo(p, {100, 0, 0});
  inner->DestroyPhantom();
  ASSERT_NE(Zone("dull", 3, {0, 0, 0}, 5, 1), nullptr);
  MoveTo(p, {0, 0, 0});
  ExpectFog(10, 400, kDefaultFog);
}

TEST_F(PersonZoneTest, ANonPlayerGetsDamageWindMirrorAndBreathOnly) {
  AddArchetype("all",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{1, 0x00FF8000, 1, 20, 0}),
                P("d", (u32)DamageZoneComponent::TYPE, DamageZoneSettings{0.5f, 2, 0}),
                P("w", (u32)WindZoneComponent::TYPE, WindZoneSettings{2, 3}),
                P("m", (u32)MirrorZoneComponent::TYPE, MirrorZoneSettings{1, 0, 0, {0, 1, 0, 0, 0, 0, 1}}),
                P("a", (u32)AmbientSoundZoneComponent::TYPE, AmbientSoundZoneSettings{1, 77})},
               false);
  Options o;
  o.keyframed = 1;
  PersonSim* p = NewPerson(o);
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  RenderMgr_SetFog(0, 10, 400, &kDefaultFog);
  ASSERT_NE(Zone("all", 1, {0, 0, 0}, 5, 1), nullptr);
  MoveTo(p, {0, 0, 0});
  EXPECT_FLOAT_EQ(p->mfZoneDamage, 0.5f);
  EXPECT_FLOAT_EQ(p->mfZoneInterval, 2.0f);
  ASSERT_NE(p->mpWindZone, nullptr);
  V_t dir;
  p->mpWindZone->GetDirection(&dir);
  EXPECT_NEAR(dir.z, 1.0f, 1e-6f);
  ASSERT_NE(p->mpMirrorZone, nullptr);
  EXPECT_NEAR(p->mpMirrorZone->GetNormal().z, 1.0f, 1e-6f);
  EXPECT_NEAR(p->mpMirrorZone->GetPoint().y, 1.0f, 1e-6f);
  EXPECT_EQ(p->mnAmbientSound, 0u) << "global kinds leave non-players alone";
  ExpectFog(10, 400, kDefaultFog);
  MoveTo(p, {100, 0, 0});
  EXPECT_FLOAT_EQ(p->mfZoneDamage, 0.0f);
  EXPECT_EQ(p->mpWindZone, nullptr);
  EXPECT_EQ(p->mpMirrorZone, nullptr);
}

TEST_F(PersonZoneTest, SavedOffLoadsOffEvenWhenActive) {
  AddArchetype("on", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{1, 0, 0})}, false);
  ComponentContainer* c = Make("on", kIdentity, 4);
  ASSERT_NE(c, nullptr);
  auto* z = static_cast<ZoneComponent*>(c->GetComponentByType(ZoneComponent::TYPE));
  z->SetLocalBox({-1, -1, -1}, {1, 1, 1}, 1);
  z->PersistenceReset();
  EXPECT_TRUE(z->IsOn()) << "isactive";
  u8 on[4], off[4];
  ASSERT_EQ(z->PersistenceSave(on), on + 4);
  EXPECT_EQ(ReadBE32(on), 1u);
  z->DestroyPhantom();
  z->PersistenceSave(off);
  EXPECT_EQ(ReadBE32(off), 0u);
  z->PersistenceReset();
  EXPECT_TRUE(z->IsOn());
  EXPECT_EQ(z->PersistenceLoad(off), off + 4);
  EXPECT_FALSE(z->IsOn());
  z->PersistenceLoad(on);
  EXPECT_TRUE(z->IsOn());
}

TEST_F(PersonZoneTest, DeletingAZoneWithAPersonInsideRestoresItsKindsInEitherOrder) {
  // Wind and mirror leave pointers to the properties in the person: both
  // orders of deletion must clear them before the properties are freed.
  AddArchetype("propsfirst",
               {P("w", (u32)WindZoneComponent::TYPE, WindZoneSettings{2, 3}),
                P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0})},
               false);
  AddArchetype("zonefirst",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("m", (u32)MirrorZoneComponent::TYPE, MirrorZoneSettings{1, 0, 0, {0, 0, 0, 0, 0, 0, 1}})},
               false);
  PersonSim* p = Player();
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  ZoneComponent* a = Zone("propsfirst", 1, {0, 0, 0}, 5, 2);
  ZoneComponent* b = Zone("zonefirst", 2, {0, 0, 0}, 5, 1);
  ASSERT_TRUE(a && b);
  MoveTo(p, {0, 0, 0});
  ASSERT_NE(p->mpWindZone, nullptr);
  ASSERT_NE(p->mpMirrorZone, nullptr);
  for (ComponentContainer* c : {a->GetParent(), b->GetParent()}) {
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  EXPECT_EQ(p->mpWindZone, nullptr);
  EXPECT_EQ(p->mpMirrorZone, nullptr);
  EXPECT_EQ(p->GetZoneList()->GetNumZones(), 0);
  Step(p);
}

// A phantom listener whose first overlap (reported inside the world's
// locked step) deletes a zone's container and destroys a person, either
// first (null: not that one).
class GoingPhantomListener : public hkpPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkpCollidableAddedEvent&) override {
    if (fired) return;
    fired = true;
    locked = HavokPhysics::GetWorld()->isLocked();
    if (person && personFirst) person->Destroy();
    if (zone) {
      ComponentContainerMgr::PreDeleteContainer(zone);
      delete zone;
    }
    if (person && !personFirst) person->Destroy();
  }
  void collidableRemovedCallback(const hkpCollidableRemovedEvent&) override {}
  ComponentContainer* zone = nullptr;
  PersonSim* person = nullptr;
  bool personFirst = false;
  bool fired = false;
  bool locked = false;
};

// Inside a locked-world phantom callback the zone's container is deleted,
// or the person in the zone destroyed, or both in either order: the kit
// reports the deferred removals at the end of the step, when neither the
// zone nor the person's zone list is there any more.
TEST_F(PersonZoneTest, AZoneOrAPersonGoneInsideALockedWorldCallbackIsNotReportedToLater) {
  AddArchetype("fogzone",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{1, 0x000000FF, 5, 50, 1})},
               false);
  struct Case {
    const char* what;
    bool zone, person, personFirst;
  } cases[] = {{"zone", true, false, false},
               {"person", false, true, false},
               {"zone, then person", true, true, false},
               {"person, then zone", true, true, true}};
  int id = 1;
  for (const Case& c : cases) {  // no SCOPED_TRACE: its stack would outlive the checked heap
    PersonSim* p = Player();
    ASSERT_NE(p, nullptr);
    MoveTo(p, {-3, 0, 0});
    ZoneComponent* zone = Zone("fogzone", id++, {0, 0, 0}, 5, 1);
    ASSERT_NE(zone, nullptr);
    Step(p);
    ASSERT_EQ(p->GetZoneList()->GetNumZones(), 1);
    ExpectFog(5, 50, {1, 0, 0});
    ComponentContainer* box = zone->GetParent();

    GoingPhantomListener trap;
    trap.zone = c.zone ? box : nullptr;
    trap.person = c.person ? p : nullptr;
    trap.personFirst = c.personFirst;
    hkAabb area;
    area.m_min = hkVector4(2, -1, -1, 0);
    area.m_max = hkVector4(4, 2, 1, 0);
    hkpAabbPhantom* phantom = new hkpAabbPhantom(area, ZONE_FILTER_INFO);
    phantom->addPhantomOverlapListener(&trap);
    HavokPhysics::GetWorld()->addPhantom(phantom);
    MoveTo(p, {3, 0, 0});  // into the trap, still inside the zone
    EXPECT_TRUE(trap.fired) << c.what;
    EXPECT_TRUE(trap.locked) << c.what << ": inside the step";
    HavokPhysics::Update(1.0f / 60);  // nothing deferred reaches what is gone
    if (!c.person) {
      EXPECT_EQ(p->GetZoneList()->GetNumZones(), 0) << c.what << ": the person left the deleted zone";
      ExpectFog(10, 400, kDefaultFog);
      p->Destroy();
    }
    if (!c.zone) {
      ComponentContainerMgr::PreDeleteContainer(box);
      delete box;
    }
    HavokPhysics::GetWorld()->removePhantom(phantom);
    phantom->removeReference();
  }
}

TEST_F(PersonZoneTest, PlayerReverbAndAmbientSoundSetAndRestore) {
  AddArchetype("hall",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("r", (u32)ReverbZoneComponent::TYPE, ReverbZoneSettings{1, 0.75f, 0x1234}),
                P("a", (u32)AmbientSoundZoneComponent::TYPE, AmbientSoundZoneSettings{1, 77})},
               false);
  const V_t zero{0, 0, 0}, fwd{0, 0, -1}, up{0, 1, 0};
  Keystone::Sound::SoundListener listener(&zero, &zero, &fwd, &up);
  PlayerMgr::HostSetSoundListener(&listener);
  Keystone::Sound::SoundListener* ear = PlayerMgr::GetSoundListener();
  ASSERT_EQ(ear, &listener);
  PersonSim* p = Player(2);
  ASSERT_NE(p, nullptr);
  MoveTo(p, {100, 0, 0});
  ASSERT_NE(Zone("hall", 1, {0, 0, 0}, 5, 1), nullptr);
  MoveTo(p, {0, 0, 0});
  EXPECT_EQ((u32)ear->mReverbName, 0x1234u);
  EXPECT_FLOAT_EQ(ear->mfReverbStrength, 0.75f);
  EXPECT_EQ(p->mnAmbientSound, 77u);
  MoveTo(p, {100, 0, 0});
  EXPECT_EQ((u32)ear->mReverbName, ReverbZoneComponent::REVERB_NONE);
  EXPECT_FLOAT_EQ(ear->mfReverbStrength, 0.0f);
  EXPECT_EQ(p->mnAmbientSound, 0u);
}

TEST_F(PersonZoneTest, FogColourWordIsRedInTheLowByte) {
  const V_t c = FogZoneComponent::Colour(0x00FF8000);
  EXPECT_FLOAT_EQ(c.x, 0);
  EXPECT_FLOAT_EQ(c.y, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.z, 1);
}

TEST_F(PersonZoneTest, FogFadeTimeOfZeroOrLessHandsOverAHundredth) {
  RenderMgr mgr{};  // only the fade speed is read
  RenderMgr_pSingleton = &mgr;
  PersonSim* p = Player();
  ASSERT_NE(p, nullptr);
  const struct { float fadeTime, expected; } cases[] = {{0.0f, 0.01f}, {-1.0f, 0.01f}, {2.0f, 2.0f}};
  int id = 1;
  for (const auto& c : cases) {
    const std::string name = "fade" + std::to_string(id);
    AddArchetype(name.c_str(),
                 {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                  P("f", (u32)FogZoneComponent::TYPE, FogZoneSettings{1, 0xFF, 1, 20, c.fadeTime})},
                 false);
    MoveTo(p, {100, 0, 0});
    RenderMgr_pSingleton->fogFadeTime = 0.5f;
    ZoneComponent* z = Zone(name.c_str(), id++, {0, 0, 0}, 5, 1);
    ASSERT_NE(z, nullptr);
    MoveTo(p, {0, 0, 0});
    EXPECT_FLOAT_EQ(RenderMgr_pSingleton->fogFadeTime, c.expected) << c.fadeTime;
    MoveTo(p, {100, 0, 0});
    EXPECT_FLOAT_EQ(RenderMgr_pSingleton->fogFadeTime, c.expected) << c.fadeTime << ": the default keeps the speed";
    z->DestroyPhantom();
  }
  RenderMgr_pSingleton = nullptr;
}

// Rail-camera names go to the current mission: player two's leave gives
// the active name back to player one's; player one's clears both.
TEST_F(PersonZoneTest, RailCameraZonesSetTheMissionsNamesPerPlayer) {
  ASSERT_TRUE(MissionDesc_Register());
  const char missions[] = R"(<descriptors><mission name="m1"/></descriptors>)";
  DescMgr::AddXML(missions, (int)strlen(missions), 1);
  AddArchetype("railone",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("r", (u32)RailCamZoneComponent::TYPE, RailCamZoneSettings{1, 0, 0, H("rail_one")})},
               false);
  AddArchetype("railtwo",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("r", (u32)RailCamZoneComponent::TYPE, RailCamZoneSettings{1, 0, 0, H("rail_two")})},
               false);
  PersonSim* one = Player(1);
  PersonSim* two = Player(2);
  ASSERT_TRUE(one && two);
  MoveTo(one, {100, 0, 0});
  MoveTo(two, {100, 0, 50});
  ASSERT_NE(Zone("railone", 1, {0, 0, 0}, 5, 1), nullptr);
  ASSERT_NE(Zone("railtwo", 2, {50, 0, 0}, 5, 1), nullptr);
  MissionMgr::Create();
  MoveTo(one, {0, 0, 0});  // no mission: nothing happens
  EXPECT_EQ(one->GetZoneList()->GetNumZones(), 1);
  MoveTo(one, {100, 0, 0});
  ASSERT_TRUE(MissionMgr::mpMgr->CreateMission(H("m1")));
  Mission* m = MissionMgr::mpMgr->GetMission();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mRailCamZone, 0u);

  // Neither name is a placed object's with a rail camera: each is said once,
  // naming its zone's setting, however often it is handed over.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  MoveTo(one, {0, 0, 0});
  EXPECT_EQ(m->mRailCamZone, H("rail_one"));
  EXPECT_EQ(m->mRailCamZonePlayer1, H("rail_one"));
  MoveTo(two, {50, 0, 0});
  EXPECT_EQ(m->mRailCamZone, H("rail_two"));
  EXPECT_EQ(m->mRailCamZonePlayer1, H("rail_one"));
  MoveTo(two, {100, 0, 50});
  EXPECT_EQ(m->mRailCamZone, H("rail_one")) << "player one's again";
  MoveTo(one, {100, 0, 0});
  EXPECT_EQ(m->mRailCamZone, 0u);
  EXPECT_EQ(m->mRailCamZonePlayer1, 0u);
  MoveTo(one, {0, 0, 0});
  MoveTo(one, {100, 0, 0});
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(2u, lines) << log;
  for (const char* zone : {"railone", "railtwo"}) {
    char line[192], archetype[16], rail[16];
    snprintf(line, sizeof line, "the setting 'name' of the archetype '%s' names the rail '%s', which is not on",
             HostNames_Written(H(zone), archetype, sizeof archetype),
             HostNames_Written(H(zone[4] == 'o' ? "rail_one" : "rail_two"), rail, sizeof rail));
    EXPECT_NE(std::string::npos, log.find(line)) << log;
  }
  MissionMgr::Destroy();
}

// A ROM instance's override of the music or group list: one that counts
// more items than it holds is refused (the list stays); one that holds what
// it counts is taken, however long.
TEST_F(PersonZoneTest, OverriddenListsAreTakenOnlyWhenTheyHoldWhatTheyCount) {
  const struct {
    u32 count;
    std::vector<u32> items;
    bool taken;
  } cases[] = {{3, {1, 2}, false}, {1, {}, false}, {3, {1, 2, 3}, true}, {0, {}, true}};
  OSHostSetReportEnabled(false);
  for (const auto& c : cases) {
    bakelib::OverrideWriter music, groups;
    music.List(0x10F9FC83, c.items, c.count);
    groups.List(0x63BD308C, c.items, c.count);
    // The lists are used in place: engine memory, as a ROM instance's.
    const std::vector<u8> images[2] = {music.Finish(), groups.Finish()};
    u8* held[2];
    for (int i = 0; i < 2; i++) {
      held[i] = static_cast<u8*>(_Mem_Alloc((u32)images[i].size()));
      ASSERT_NE(held[i], nullptr);
      memcpy(held[i], images[i].data(), images[i].size());
    }
    // Components live in engine memory too.
    auto* m = new (std::nothrow) AmbientMusicZoneComponent(1, nullptr, nullptr);
    auto* b = new (std::nothrow) SoundBankZoneComponent(2, nullptr, nullptr);
    ASSERT_TRUE(m && b);
    m->LoadParams(reinterpret_cast<const ComponentHeader*>(held[0]), 0);
    b->LoadParams(reinterpret_cast<const ComponentHeader*>(held[1]), 0);
    for (const ComponentListHeader* list : {m->mSettings.music.get(), b->mSettings.groups.get()}) {
      EXPECT_EQ(list != nullptr, c.taken) << c.count << " counted, " << c.items.size() << " held";
      if (list) {
        EXPECT_EQ(ComponentList_Count(list), c.count);
      }
    }
    delete m;
    delete b;
    for (u8* p : held) Mem_Free(p);
  }
  OSHostSetReportEnabled(true);
}

}  // namespace
}  // namespace persontest
