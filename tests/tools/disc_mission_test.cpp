// The sample mission on the baked sample disc, in-process through the game
// flow: from the title's new game into the running mission, its enemies
// made and acting, the cut-scene trigger and the mission's sound.

#include <algorithm>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/crc32.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/vm.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

class DiscMissionTest : public DiscFlowFixture {
 protected:
  DiscMissionTest() : DiscFlowFixture("mission-nand") {}
};

float Number(const char* name) {
  VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
  return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
}

// The three grunts (two from the mission's creation table, one from the
// city's spawner) are made with their clubs, see the hero, run at it and
// swing until its health drops; the mission's music plays; the east gate's
// trigger plays the cut-scene with its subtitle.
TEST_F(DiscMissionTest, GruntsHitTheHeroAndTheGatePlaysItsCutScene) {
  EnterMission();
  AiSpatialMgr* m = AiSpatialMgr::spAiSpatialMgr;
  ASSERT_NE(m, nullptr);
  for (int i = 0; i < 300 && m->mnActive < 3; i++) Frame();
  ASSERT_EQ(m->mnActive, 3) << "made and updated by the flow";
  EXPECT_EQ(Number("aienemy_huntmade"), 3.0f) << "the create callbacks";
  for (int a = 0; a < 3; a++) ASSERT_NE(m->mapActive[a]->GetPersonSim(), nullptr);
  VM::VarType* music = VM::GetVar(Keystone::Crc32("m01_music").Value());
  EXPECT_TRUE(music && VM::IsUserdata(music) && VM::GetUserdata(music)) << "the mission's music started";

  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const float full = hero->GetHealth();
  for (int i = 0; i < 900 && hero->GetHealth() >= full; i++) Frame();
  EXPECT_LT(hero->GetHealth(), full) << "a club hit the hero";
  EXPECT_GT(hero->GetHealth(), 0.0f) << "one hit does not kill";
  EXPECT_GT(Number("aienemy_huntseen"), 0.0f);
  EXPECT_GT(Number("aienemy_huntswings"), 0.0f);
  int moved = 0;
  for (int a = 0; a < m->mnActive; a++) {
    const V_t* p = m->mapActive[a]->GetPersonSim()->GetPos();
    const V_t& home = m->mapActive[a]->mVars.mvHomePos;
    float dx = p->x - home.x, dz = p->z - home.z;
    if (dx * dx + dz * dz > 1.0f) moved++;
  }
  EXPECT_GE(moved, 1) << "a grunt ran at the hero";

  // The hero is put into the east gate's trigger: the intro cut-scene
  // plays through its cameras with the subtitle shown, and ends once both
  // have rolled through. (One game run a process: the save layer keeps its banner's
  // record across runs.)
  EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
  const V_t gate{28, 0, 26};
  PlayerMgr::Beam(&gate, 0.0f, 0);
  int frames = 0;
  for (; frames < 120 && !CutSceneInGameMgr::IsPlaying(); frames++) Frame();
  ASSERT_TRUE(CutSceneInGameMgr::IsPlaying()) << "the trigger started the scene";
  for (int i = 0; i < 10 && !SubtitleMgr::CurrentText(); i++) Frame();
  ASSERT_NE(SubtitleMgr::CurrentText(), nullptr);
  EXPECT_STREQ(SubtitleMgr::CurrentText(), "They came through the east gate. Stay sharp.");
  for (int i = 0; i < 120 && !CutSceneInGameMgr::GetCamera(); i++) Frame();
  EXPECT_NE(CutSceneInGameMgr::GetCamera(), nullptr) << "the scene's cameras show";
  VM::VarType* seen = VM::GetVar(Keystone::Crc32("cutscene_seen").Value());
  for (frames = 0; frames < 400 && !(seen && VM::GetAsBool(seen)); frames++) {
    Frame();
    seen = VM::GetVar(Keystone::Crc32("cutscene_seen").Value());
  }
  EXPECT_TRUE(seen && VM::GetAsBool(seen)) << "the scene finished";
  EXPECT_GT(frames, 120) << "after its cameras' glides";
  for (int i = 0; i < 60; i++) Frame();
  EXPECT_FALSE(CutSceneInGameMgr::IsPlaying());
  EXPECT_EQ(f.mState, 7u);
}

// The mission keeps the level's floor in the city (its lockobject list):
// the hero beamed from the start to the fog zone, whose ground cell the
// city has not streamed, stands on it instead of falling through.
TEST_F(DiscMissionTest, TheHeroBeamedWhereNoGroundIsStreamedStandsOnTheLevelFloor) {
  EnterMission();
  EXPECT_NE(ComponentContainerMgr::FindContainer((int)Keystone::Crc32("level_slab").Value()), nullptr);
  EXPECT_EQ(ComponentContainerMgr::FindContainer((int)Keystone::Crc32("ground_2_2").Value()), nullptr)
      << "not streamed from the start";
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  const V_t zone{36, 0, 34};
  PlayerMgr::Beam(&zone, 0.0f, 0);
  float lowest = 0;
  for (int i = 0; i < 120; i++) {
    Frame();
    lowest = std::min(lowest, hero->GetPos()->y);
  }
  EXPECT_GT(lowest, -0.1f);
  EXPECT_NEAR(hero->GetPos()->x, zone.x, 0.5f);
}

}  // namespace
