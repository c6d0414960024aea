// The sample disc's AI components end to end: the city's AI map streamed
// from the baked disc, the disc's spawner archetype making an "enemy_basic"
// agent on that map once the hero comes near, with the enemy script's create
// callback, and the disc's portal control keeping the door "door_b" shut
// until the mission script opens it; the city's crate "avoid_crate_a" that
// agents steer around, before and after the AI flush of a restart.

#include <cmath>

#include "ai/aiavoidcomponent.h"
#include "ai/aicreatecomponent.h"
#include "ai/aimapctrlcomponent.h"
#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"
#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/componentlinks.h"
#include "tests/ai/aispawn_fixture.h"
#include "tests/tools/baked_disc.h"

namespace spawntest {
namespace {

constexpr u32 kStartCell = 0x00010000;  // x 0..16, z 0..16
constexpr u32 kDoorCell = 0x00090000;   // x 32..48, z 32..48

class AiComponentsDiscTest : public SpawnTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // every type the disc's archetypes name
    SpawnTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<u8> file = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
    ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/char.ddf", 10));
    file = Test_ReadFile(BakedDisc() + "/levels/m01/m01.ds");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(file.data()), (int)file.size(), "levels/m01/m01.ds"),
              1);
    std::vector<u8>().swap(file);  // it lives in the checked heap
    {
      HeapScope in(mStreamHeap);
      StreamMgr::AddStreamFile(AiMapStr::kType, "cities/sample/sample_a", 100);
    }
    Settle();
    HeapScope in(mStreamHeap);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
  }
  void TearDown() override {
    for (ComponentContainer* c : mMade) {
      ComponentContainerMgr::PreDeleteContainer(c);
      delete c;
    }
    std::vector<ComponentContainer*>().swap(mMade);  // it grew in the checked heap
    {
      HeapScope in(mStreamHeap);
      MapCellMgr::Destroy();
    }
    // The persons read the disc's person descriptors to their end.
    Mgr::Destroy();
    PersonSimMgr::Destroy();
    DropPersons();
    DescMgr::Flush(10);
    SpawnTest::TearDown();
  }
  // The map streamed around at, starting in cell.
  void MapAround(u32 cell, V_t at) {
    HeapScope in(mStreamHeap);
    MapCellMgr::SetStartCellID(cell);
    for (int i = 0; i < 40; i++) {
      StreamMgr::Update(0.016f);
      MapCellMgr::UpdateAround(&at);
    }
  }
  ComponentContainer* Place(const char* archetype, V_t at) {
    ComponentContainer* c = PhysTest::Make(archetype, phystest::At(at.x, at.y, at.z), (int)H(archetype));
    if (c) mMade.push_back(c);
    return c;
  }
  static void Hero(V_t at) {
    PlayerMgr::HostSetPos(&at);
    Mgr::InitCamera();
  }
  // The keyed portal of door_b in the door's cell: its disabled word, or -1.
  static int DoorDisabled() {
    MapAreaData* a = MapCellMgr::GetCellArea(kDoorCell);
    if (!a) return -1;
    for (MapAreaPortalKey* k = a->portalKeys; k != a->portalKeysEnd.get(); k++)
      if (k->key == H("door_b")) return (int)a->portals.get()[k->portal].disabled;
    return -1;
  }

  std::vector<ComponentContainer*> mMade;
};

TEST_F(AiComponentsDiscTest, TheSpawnerMakesItsAgentOnTheMapOnceTheHeroIsNear) {
  MapAround(kStartCell, V_t{8, 0, 8});
  ASSERT_NE(MapCellMgr::GetCellArea(kStartCell), nullptr) << "the city's AI map streamed in";
  Hero(V_t{400, 0, 400});
  ComponentContainer* c = Place("enemy_spawner", V_t{4, 0, 4});
  ASSERT_NE(c, nullptr);
  auto* spawner = static_cast<AiCreateComponent*>(c->GetComponentByType(AiCreateComponent::TYPE));
  ASSERT_NE(spawner, nullptr);
  EXPECT_EQ(spawner->GetPriority(), 2) << "\"normal\"";
  EXPECT_FALSE(spawner->IsRefused());
  for (int i = 0; i < 20; i++) {
    spawner->Update(1.0f / 60);
    Frames();
  }
  EXPECT_EQ(spawner->GetAi(), nullptr) << "the hero is far away";

  Hero(V_t{8, 0, 8});  // the sample start
  AiNpc* a = nullptr;
  for (int i = 0; i < 20 && !(a && Active(a)); i++) {
    spawner->Update(1.0f / 60);
    Frames();
    a = spawner->GetAi();
  }
  ASSERT_TRUE(a && Active(a));
  EXPECT_EQ(a->mVars.mpClass, Class()) << "the disc's \"enemy_basic\"";
  EXPECT_EQ(a->mVars.mnNameId, H("enemy_spawner"));
  EXPECT_EQ(a->mVars.mnSector & 0x7FFF0000u, kStartCell) << "connected to the AI map";
  EXPECT_EQ(Number("aienemy_creates"), 1.0f) << "the disc script's create callback";
}

TEST_F(AiComponentsDiscTest, TheDoorOpensWhenTheMissionScriptSwitchesItsControlOn) {
  MapAround(kDoorCell, V_t{40, 0, 36});
  ASSERT_EQ(DoorDisabled(), 0) << "open as baked";
  ComponentContainer* c = Place("portal_control", V_t{40, 0, 36});
  ASSERT_NE(c, nullptr);
  auto* ctrl = static_cast<AiMapCtrlComponent*>(c->GetComponentByType(AiMapCtrlComponent::TYPE));
  ASSERT_NE(ctrl, nullptr);
  EXPECT_FALSE(ctrl->IsOn());
  EXPECT_EQ(DoorDisabled(), 1) << "its control keeps it shut";

  VM::SetTable(VM::Slot(0), c->GetZephyrTable());
  DScriptMgr::Call(H("door_b_open"), 1, -1);
  EXPECT_TRUE(ctrl->IsOn());
  EXPECT_EQ(DoorDisabled(), 0);
}

// The restart from a checkpoint keeps the city's objects and flushes the AI:
// the crate's obstacle, which never moves, is filed again and the agents
// made after the restart steer around it as before.
TEST_F(AiComponentsDiscTest, AgentsSteerAroundTheCityCrateBeforeAndAfterARestart) {
  const V_t crateAt{14, 0, 2};  // "avoid_crate_a" in the city's manifest
  ComponentContainer* crate = Place("avoid_crate", crateAt);
  ASSERT_NE(crate, nullptr);
  auto* avoid = static_cast<AiAvoidComponent*>(crate->GetComponentByType(AiAvoidComponent::TYPE));
  ASSERT_NE(avoid, nullptr);
  ASSERT_NE(avoid->GetReader(), nullptr);
  EXPECT_FALSE(avoid->GetReader()->mnFlags & AiSpatialReader::FLAG_MOVES) << "a fixed crate is filed once";
  Hero(V_t{8, 0, 2});

  // An agent west of the crate walking east, straight at it: steered off
  // along an edge of the crate's sector.
  auto steers = [&](const char* what) {
    AiNpc* a = File("walker", Request{.at = {11, 0, 2}});
    Frames(2);
    ASSERT_TRUE(a && Active(a)) << what;
    a->mVars.mvDesiredDir = V_t{1, 0, 0};
    a->GetPersonSim()->mvVel = V_t{2, 0, 0};
    Frames(1);
    EXPECT_TRUE(a->mVars.mnMoveFlags & AiNpcVariables::MOVE_AVOIDVALID) << what;
    EXPECT_GT(std::fabs(a->mVars.mvAvoidDir[0].z), 0.3f) << what << ": turned off the straight line";
  };
  steers("before the restart");

  Mgr::Flush();  // the restart's AI flush; the crate stays, switched on
  avoid->PersistenceReset();
  EXPECT_TRUE(avoid->IsOn());
  steers("after the restart");
}

}  // namespace
}  // namespace spawntest
