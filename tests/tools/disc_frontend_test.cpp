// The game flow's front end on the baked sample disc, in-process: the
// states in order from the strap warning to the title with the pictures,
// logos and movies resolved from the disc, the save data made by the boot
// check on an empty NAND folder, a boot movie skipped with B, the title
// menu on 1, the walker of the title's city walking, rounds of title ->
// title end -> title that leave nothing behind, and the hero in each sensor,
// at each lever and with each crate on its plate in the title's world.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/skinnedmeshcomponent.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/movie_wii.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/rozida.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gfx/animtreeskelanim.h"
#include "host/gx.h"
#include "host/nand.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/vm.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"

namespace {

class DiscFrontEndTest : public DiscFlowFixture {
 protected:
  DiscFrontEndTest() : DiscFlowFixture("frontend-nand") {}
  // Frames until the flow is in state (and sub-step, unless -1); false at
  // the limit. Every new state from the first 35 on is appended to states.
  bool RunTo(unsigned state, int sub = -1, int limit = 4000, u32 pressed = 0) {
    for (int n = 0; n < limit; n++) {
      if (f.mState == state && (sub < 0 || f.mSubStep == (unsigned)sub)) return true;
      Frame(pressed);
      if (states.empty() ? f.mState == 35 : states.back() != f.mState) states.push_back(f.mState);
    }
    return false;
  }
  bool NandHas(const char* name) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(nand))
      if (e.path().filename() == name) return true;
    return false;
  }

  std::vector<unsigned> states;
};

TEST_F(DiscFrontEndTest, FromTheWarningsToTheTitleAndBackAgain) {
  Start();
  ASSERT_TRUE(RunTo(35, 4, 600)) << "the strap pictures resolve from global/gtex_s";
  EXPECT_NE(f.mapWarning[0], nullptr);
  EXPECT_NE(f.mapWarning[1], nullptr);
  for (int i = 0; i < 100; i++) Frame(INPUT_BUTTON_A);  // skipped after a second
  ASSERT_TRUE(RunTo(36, 3, 600)) << "the Nunchuk picture resolves";
  EXPECT_NE(f.mapWarning[0], nullptr);
  // A answers the boot's question (create the save data) "Yes".
  ASSERT_TRUE(RunTo(19, 3, 2000, INPUT_BUTTON_A));
  EXPECT_TRUE(Overlay::mpOverlay->mpTexTop && Overlay::mpOverlay->mpTexBottom) << "the boot logos";

  // The second boot movie is cancelled by B held on a remote.
  ASSERT_TRUE(RunTo(2, 2, 1000));
  EXPECT_NE(f.mpMovie, nullptr) << "fmv/corvane opens";
  ASSERT_TRUE(RunTo(2, 1, 200));
  ASSERT_TRUE(RunTo(2, 2, 10));
  ASSERT_EQ(f.mBootMovieIndex, 1);
  ASSERT_NE(f.mpMovie, nullptr);
  ControllerMgr::GetChannelInput(0)->held = INPUT_BUTTON_B;
  Frame();
  EXPECT_EQ(f.mpMovie ? f.mpMovie->mCancelled : 1, 1);
  ControllerMgr::GetChannelInput(0)->held = 0;

  ASSERT_TRUE(RunTo(25, -1, 2000));
  const std::vector<unsigned> expected = {35, 36, 0, 1, 19, 2, 21, 22, 23, 24, 25};
  EXPECT_EQ(states, expected);
  EXPECT_NE(f.mpCity, nullptr);
  EXPECT_NE(f.mpStartMarker, nullptr);
  EXPECT_NE(Overlay::mpOverlay->mpTexCenter, nullptr) << "the title centre";
  // The walker beside the title's start plays its walk, which the city's
  // data set holds.
  ComponentContainer* walker = ComponentContainerMgr::FindContainer((int)Keystone::Crc32("walker_a").Value());
  ASSERT_NE(walker, nullptr);
  auto* skin = static_cast<MeshSkinComponent*>(walker->GetComponentByType(MeshSkinComponent::TYPE));
  ASSERT_NE(skin, nullptr);
  EXPECT_NE(skin->GetLeaf()->GetAnim(), nullptr);
  for (const char* file : {"banner.bin", "globals.dat", "game1.dat", "game2.dat", "game3.dat", "game4.dat"})
    EXPECT_TRUE(NandHas(file)) << file;

  // The title menu opens on 1.
  for (int i = 0; i < 5; i++) Frame();
  Frame(INPUT_BUTTON_1);
  EXPECT_TRUE(Overlay::mpOverlay->IsPaused());
  Overlay::mpOverlay->ExitRunUser(nullptr);
  Frame();

  // Title end -> title, three times after a first round (which may make
  // what lives for the program): the same units and the same number of
  // blocks each time, and the same heap room give or take the alignment
  // slack of aligned blocks (their payloads run to the next aligned address
  // and so change with where they land) and the city's stream files, which
  // stay registered and are replaced each round with their index reads in
  // flight. A block left behind shows in the count whatever its size.
  int units = -1;
  u32 core1 = 0, core2 = 0, blocks1 = 0, blocks2 = 0;
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    f.SwitchState(30, 0);
    ASSERT_TRUE(RunTo(21, 0, 600));
    EXPECT_EQ(f.mpCity, nullptr);
    EXPECT_EQ(f.mpStartMarker, nullptr);
    EXPECT_EQ(ComponentContainerMgr::mpMgr, nullptr);
    EXPECT_EQ(StreamMgr::GetCityBytes(), 0u);
    VM::CollectGarbage();
    if (round == 1) {
      units = StreamMgr::GetNumEntries(-1);
      core1 = Heap_Avail(Mem_pCore1Heap, 0);
      core2 = Heap_Avail(Mem_pCore2Heap, 0);
      blocks1 = Heap_HostNumBlocks(Mem_pCore1Heap);
      blocks2 = Heap_HostNumBlocks(Mem_pCore2Heap);
    } else if (round > 1) {
      EXPECT_EQ(StreamMgr::GetNumEntries(-1), units);
      // Nothing lost: no block, and no room beyond the slack.
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore1Heap), blocks1);
      EXPECT_EQ(Heap_HostNumBlocks(Mem_pCore2Heap), blocks2);
      EXPECT_GE(Heap_Avail(Mem_pCore1Heap, 0) + 1024, core1);
      EXPECT_GE(Heap_Avail(Mem_pCore2Heap, 0) + 1024, core2);
    }
    ASSERT_TRUE(RunTo(25, -1, 2000));
  }
}

// The title's world plays the sample city with the static group alone: the
// hero beamed into each sensor the city places within reach, onto each
// lever's spot holding B (use) and pushing each crate onto its pressure
// plate (all read from the city's manifest) finds every name the objects
// hand over, as their mission does: no lack. (The city's levers are the
// AI's: their triggers list no player, and the hero uses none.)
TEST_F(DiscFrontEndTest, TheHeroInEachSensorOfTheTitlesWorldFindsEveryName) {
  Start();
  for (int n = 0; n < 6000 && f.mState != 25; n++) Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
  ASSERT_EQ(f.mState, 25u);
  for (int i = 0; i < 30; i++) Frame();
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/cities/sample/manifest");
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  struct Placed {
    std::string name, archetype;
    V_t at;
  };
  std::vector<Placed> placed;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string item;
    Placed p;
    if (!(words >> item >> p.name >> p.archetype >> p.at.x >> p.at.y >> p.at.z) || item != "object") continue;
    if (line.find(" parent=") != std::string::npos) continue;  // inside its parent, out of everyone's reach
    placed.push_back(p);
  }
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  int sensors = 0, levers = 0, plates = 0;
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  for (const Placed& p : placed) {
    if (p.archetype == "sample_sensor" || p.archetype == "scene_trigger" || p.archetype == "switch_sensor") {
      sensors++;
      PlayerMgr::Beam(&p.at, 0.0f, 0);
      for (int i = 0; i < 60; i++) Frame();
    } else if (p.archetype == "lever") {
      levers++;
      const V_t spot{p.at.x, p.at.y, p.at.z + 1.0f};  // one in front, facing it
      PlayerMgr::Beam(&spot, -1.5707963f, 0);
      for (int i = 0; i < 20; i++) Frame();
      // B held, read by the player's input before the jobs run, as the
      // main loop reads it.
      Input* pad = ControllerMgr::GetPrimaryInput();
      PlayerInput* pi = PlayerInputMgr::GetPlayerInput(pad);
      ASSERT_TRUE(pad && pi);
      for (int i = 0; i < 60; i++) {
        pad->held = INPUT_BUTTON_B;
        pad->pressed = i == 0 ? INPUT_BUTTON_B : 0;
        pi->Update(1.0f / 60);
        Frame(pad->pressed);
      }
      pad->held = 0;
      for (int i = 0; i < 60; i++) Frame();
    } else if (p.archetype == "pressure_plate") {
      // The crate placed nearest it, south of it, pushed north onto it.
      PushBoxFreeFormComponent* box = nullptr;
      float nearest = 4.0f;
      for (const Placed& q : placed) {
        ComponentContainer* c =
            ComponentContainerMgr::HostProbeFindContainer((int)Keystone::Crc32(q.name.c_str()).Value());
        auto* b =
            c ? static_cast<PushBoxFreeFormComponent*>(c->GetComponentByType(PushBoxFreeFormComponent::TYPE)) : nullptr;
        if (b && q.at.x == p.at.x && q.at.z < p.at.z && p.at.z - q.at.z < nearest) {
          box = b;
          nearest = p.at.z - q.at.z;
        }
      }
      ASSERT_NE(box, nullptr) << p.name << ": a crate south of it";
      plates++;
      const V_t behind{p.at.x, 0.0f, p.at.z - nearest - 1.5f};
      PlayerMgr::Beam(&behind, 1.5707963f, 0);
      for (int i = 0; i < 20; i++) Frame();
      box->GetInteractPos(hero->GetPos());
      box->SetInUse(hero);
      box->GrabBox();
      const V_t push{0, 0, 1.5f};
      for (int i = 0; i < 300 && box->GetBody()->getPosition()(2) < p.at.z; i++) {
        const Mtx_t* frame = box->GetInteractPos(hero->GetPos());
        hero->mvPos = V_t{frame->m[3][0], frame->m[3][1], frame->m[3][2]};
        box->ApplyPushForce(&push);
        Frame();
      }
      EXPECT_GE(box->GetBody()->getPosition()(2), p.at.z) << p.name << ": the crate is on it";
      box->ReleaseBox();
      for (int i = 0; i < 30; i++) Frame();
    }
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_GE(sensors, 7);
  EXPECT_EQ(levers, 2);
  EXPECT_EQ(plates, 2);
  EXPECT_EQ(std::string::npos, out.find("which is not on the disc")) << out;
  EXPECT_EQ(std::string::npos, out.find("InteractComponent: ")) << "the hero uses no lever\n" << out;
  EXPECT_EQ(f.mState, 25u) << "the title plays on";
}

}  // namespace
