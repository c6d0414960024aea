// Every manager of the world update and render order, in-process through
// the game flow on the baked sample disc: each exists while the mission
// runs and is reached by the order, and those the mission gives work show
// its effect.

#include <functional>

#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/mapcellmgr.h"
#include "character/personsim.h"
#include "character/personsimmgr.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/havokphysics.h"
#include "components/triggermgr.h"
#include "game/mission.h"
#include "game/missionmgr.h"
#include "gameplay/pathmgr.h"
#include "gameplay/rainmgr.h"
#include "gameplay/seekerfume.h"
#include "gfx/decalmgr.h"
#include "gfx/halomgr.h"
#include "gfx/rendermgr.h"
#include "gfx/texanim.h"
#include "gfx/treemgr.h"
#include "host/hostsettings.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

class DiscManagersTest : public DiscFlowFixture {
 protected:
  DiscManagersTest() : DiscFlowFixture("managers-nand") {}
};

struct ManagerRow {
  const char* name;
  std::function<bool()> exists;
  // What the manager's update did in the mission; null where the mission
  // gives it nothing to act on (no animated textures, seeker fumes, decals,
  // halos, rain or paths on the sample disc; the physics world's clock is
  // not readable), and being reached by the order is all there is to see.
  std::function<bool()> worked;
};

TEST_F(DiscManagersTest, EveryManagerOfTheWorldOrderIsMadeAndRunByTheMission) {
  EnterMission();
  const u32 updates = f.mHostWorldUpdates, renders = f.mHostWorldRenders;
  const float treeTime = TreeMgr::spTreeMgr ? TreeMgr::spTreeMgr->mTime : 0.0f;

  // The grunts come, then the hero is put into the east gate's trigger,
  // which plays the intro cut-scene with its subtitle.
  u32 frames = 0;
  auto step = [&] {
    Frame();
    frames++;
  };
  AiSpatialMgr* ai = AiSpatialMgr::spAiSpatialMgr;
  ASSERT_NE(ai, nullptr);
  for (int i = 0; i < 300 && ai->mnActive < 3; i++) step();
  for (int i = 0; i < 120; i++) step();
  int moved = 0;
  for (int a = 0; a < ai->mnActive; a++) {
    const V_t* p = ai->mapActive[a]->GetPersonSim()->GetPos();
    const V_t& home = ai->mapActive[a]->mVars.mvHomePos;
    if ((p->x - home.x) * (p->x - home.x) + (p->z - home.z) * (p->z - home.z) > 1.0f) moved++;
  }
  // Each render of the order on its own, before the cut-scene takes the
  // view, with what it queues counted; the records are dropped as the
  // frame's render drops them.
  RenderMgr* rm = RenderMgr_pSingleton;
  ASSERT_NE(rm, nullptr);
  auto queued = [rm](const std::function<void()>& render) {
    const u32 before = rm->poolUsed;
    render();
    const u32 n = rm->poolUsed - before;
    for (ObjBin* bin : rm->bins) ObjBin_Flush(bin);
    rm->poolUsed = 0;
    return n;
  };
  struct RenderRow {
    const char* name;
    std::function<void()> render;
    u32 least;  // records it queues at least
  };
  // Nothing to see from the rest: the mission's script sets no sky box, so
  // there is no sky dome; the mission's containers are city instances, which
  // the city cell draws; no trees and no rain; the map cells', paths' and
  // mission's renders are empty; the cut-scene pass only hands the overlay
  // its letterbox flags.
  // clang-format off
  const RenderRow drawers[] = {
    {"AiManager", [] { AiManager::Render(); }, 1},
    {"DecalMgr", [] { DecalMgr::mpMgr->Render(); }, 1},
    {"HaloMgr", [] { HaloMgr::Render(); }, 1},
    {"SeekerFumeMgr", [] { SeekerFumeMgr::Render(); }, 1},
    {"PersonSimMgr (the hero and a grunt; one behind the camera is culled)", [] { PersonSimMgr::Render(); }, 2},
    {"PlayerMgr", [] { PlayerMgr::Render(); }, 1},
    {"the city cell", [this] { f.CityRenderCell(); }, 1},
    {"Overlay", [] { Overlay::Render(); }, 1},
  };
  // clang-format on
  for (const RenderRow& row : drawers) EXPECT_GE(queued(row.render), row.least) << row.name;

  const V_t gate{28, 0, 26};
  PlayerMgr::Beam(&gate, 0.0f, 0);
  bool scene = false, subtitle = false;
  for (int i = 0; i < 240 && !(scene && subtitle); i++) {
    step();
    scene = scene || CutSceneInGameMgr::IsPlaying();
    subtitle = subtitle || SubtitleMgr::CurrentText();
  }
  ASSERT_EQ(f.mState, 7u) << "still in the running mission";
  const u32 ranUpdates = f.mHostWorldUpdates - updates, ranRenders = f.mHostWorldRenders - renders;

  const Mission* mission = MissionMgr::mpMgr ? MissionMgr::mpMgr->GetMission() : nullptr;
  // clang-format off
  const ManagerRow update[] = {
    {"MissionMgr", [] { return MissionMgr::mpMgr != nullptr; }, [&] { return mission && mission->mFrameTime > 0; }},
    {"TexAnimMgr", [] { return TexAnimMgr::mpMgr != nullptr; }, nullptr},
    {"CutSceneInGameMgr", [] { return CutSceneInGameMgr::mpMgr != nullptr; }, [&] { return scene; }},
    {"SubtitleMgr", [] { return SubtitleMgr::mpMgr != nullptr; }, [&] { return subtitle; }},
    {"HavokPhysics", [] { return HavokPhysics::GetWorld() != nullptr; }, nullptr},
    {"PersonSimMgr", [] { return PersonSimMgr::mpMgr != nullptr; }, [&] { return moved >= 1; }},
    {"PlayerMgr", [] { return PlayerMgr::GetPlayer(0) != nullptr; }, [] { return PlayerMgr::GetMeadowCamera() != nullptr; }},
    {"ComponentFactoryMgr", [] { return ComponentFactoryMgr::mpMgr != nullptr; }, [&] { return ai->mnActive == 3; }},
    {"ComponentContainerMgr", [] { return ComponentContainerMgr::mpMgr != nullptr; }, [] { return ComponentContainerMgr::GetHead() != nullptr; }},
    {"MapCellMgr", [] { return MapCellMgr::spMapCellMgr != nullptr; }, [] {
       // Cells loaded, and the listener follows the hero to the gate.
       const V_t* l = MapCellMgr::GetListenerPos();
       const V_t* h = PlayerMgr::GetPos(0);
       return MapCellMgr::GetNumCells() > 0 && l && h && l->x == h->x && l->z == h->z;
     }},
    {"AiManager", [] { return AiManager::spAiManager != nullptr; }, [&] { return ai->mnActive == 3; }},
    {"SeekerFumeMgr", [] { return SeekerFumeMgr::mpMgr != nullptr; }, nullptr},
    {"DecalMgr", [] { return DecalMgr::mpMgr != nullptr; }, nullptr},
    {"HaloMgr", [] { return HaloMgr::spHaloMgr != nullptr; }, nullptr},
    {"TreeMgr", [] { return TreeMgr::spTreeMgr != nullptr; }, [&] { return TreeMgr::spTreeMgr->mTime > treeTime; }},
    {"RainMgr", [] { return RainMgr::mpMgr != nullptr; }, nullptr},
    {"TriggerMgr", [] { return TriggerMgr::spTriggerMgr != nullptr; }, [&] { return scene; }},
    {"PathMgr", [] { return PathMgr::mpMgr != nullptr; }, nullptr},
  };
  // clang-format on
  // The run state's first frame only enters it.
  EXPECT_EQ(ranUpdates, frames - 1) << "the world update ran in full every frame";
  for (const ManagerRow& row : update) {
    EXPECT_TRUE(row.exists()) << row.name << " exists";
    if (row.worked) {
      EXPECT_TRUE(row.worked()) << row.name << " did its work";
    }
  }

  EXPECT_EQ(ranRenders, frames) << "the world render ran every frame";
}

}  // namespace
