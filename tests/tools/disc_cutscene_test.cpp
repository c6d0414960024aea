// The sample city's cut-scene, as baked into the build's disc folder, made
// through the engine's own loaders: the scene's container with its two
// animated cameras as children (camera entries from their instances, eye,
// rotation and note tracks stored under their ids, field-of-view and
// visibility tracks by name), driven by the disc's cut-scene script.

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/byteorder.h"
#include "core/citymgr.h"
#include "core/hostnames.h"
#include "gameplay/timescale.h"
#include "gfx/animtrack.h"
#include "player/cameraanimator.h"
#include "player/cameracomponent.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "player/cutsceneingamemgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/core/city_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/disc_city_fixture.h"

namespace {

// Messages, containers, script globals and script functions are all looked up by hash, so the
// tests spell out the name and hash it on the spot.
u32 H(const char* s) { return DiscCity_Hash(s); }

// Adds the component, archetype and script managers to the city fixture. Release and TearDown undo
// SetUp in two stages, and Step drives one frame of the city and its containers.
class DiscCutsceneTest : public DiscCityFixture {
 protected:
  // The factories are linked in before anything creates or loads components. The archetypes are
  // loaded last, once the managers and both scripts are in place.
  void SetUp() override {
    CameraComponentFactoryForceLink();
    CameraAnimatorComponentFactoryForceLink();
    CutsceneComponentFactoryForceLink();
    ActorComponentFactoryForceLink();
    DiscCityFixture::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here before gridRecord is used.
    if (HasFatalFailure()) return;
    grid = static_cast<GridDefinition*>(gridRecord);
    ASSERT_TRUE(InHeap([] { return ArchetypeMgr::Create(); }));
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(InHeap([] { return ComponentContainerMgr::Create(); }));
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    std::vector<u8> script = Test_ReadFile(dir + "/global/scripts/cutscene.ds");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(),
                                     "global/scripts/cutscene.ds"),
              1);
    // This script comes from the test's own source tree, not from the disc folder. It is loaded
    // beside the disc's script, into the same script manager.
    std::vector<u8> query = Test_ReadFile(Test_SourceDir() + "/tests/data/scene/cutscene_playing.ds");
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(query.data()), (int)query.size(),
                                     "cutscene_playing.ds"),
              1);
    std::vector<u8> archetypes = Test_ReadFile(dir + "/global/scripts/archetyp.at");
    ASSERT_TRUE(InHeap([&] {
      return ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size());
    }));
    // The multiplier is static and outlives a test, so it is set to 1 here and again in TearDown
    // to keep one test's value out of the next.
    TimeScale::mvMultiplier = 1.0f;
  }
  // The city goes first, while the containers, archetypes and scripts still exist. Clearing the
  // pointer makes a later Step skip the city. The component factories outlast all of this and are
  // destroyed only after the base TearDown.
  void Release() override {
    delete city;
    city = nullptr;
    ComponentContainerMgr::Destroy();
    ArchetypeMgr::Destroy();
    DScriptMgr::Destroy();
  }
  void TearDown() override {
    DiscCityFixture::TearDown();
    ComponentFactoryMgr::Destroy();
    TimeScale::mvMultiplier = 1.0f;
  }
  void Step(const V_t* pos) override {
    // There is no city until StartAt makes one, so frames before that, or after Release, update
    // only the containers and factories.
    if (city) city->Update(1.0f / 60, pos, &fwd);
    ComponentContainerMgr::Update(1.0f / 60);
    ComponentFactoryMgr::Update(1.0f / 60);
  }
  // Creates the city at the given cell and runs frames until it has settled around p. An assertion
  // here ends only this function, so each test checks HasFatalFailure straight after the call.
  void StartAt(u32 cell, V_t p) {
    city = InHeap([&] { return new (std::nothrow) CityMgrPub(grid); });
    ASSERT_TRUE(city && city->IsValid());
    InHeap([&] {
      city->SetStartCellID(cell);
      // The value means nothing; it only gives InHeap a result to hand back.
      return 0;
    });
    for (int i = 0; i < 3000; i++) {
      Frame(&p);
      // Settling counts only from the sixth frame (i = 5), so a city that has not yet begun to
      // load is not taken for a settled one. The limit of 3000 keeps a city that never settles
      // from hanging the test.
      if (i > 4 && citytest::CitySettled(city)) break;
    }
    Frame(&p);
  }
  // Reads a script global as a number. A global that is missing or holds another type gives -1,
  // which the tests use to mean "the script has not set it yet".
  static f32 Number(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  }
  template <class T>
  static T* Comp(ComponentContainer* c) {
    // A null container gives a null component, so a failed look-up can be passed straight in. The
    // cast relies on each component class's TYPE matching the class itself.
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }

  GridDefinition* grid = nullptr;
  CityMgrPub* city = nullptr;
  V_t fwd{0, 0, 1};
};

// Plays the cameras without the cut-scene manager: the test sends the cue itself and then counts
// frames of 1/60 second against camera A's 2 seconds and camera B's 3.
TEST_F(DiscCutsceneTest, TheScriptRollsTheBakedCameraToItsEnd) {
  const V_t here{12, 0, 12};
  StartAt(DiscCity_CellId(0, 0), here);
  if (HasFatalFailure()) return;
  ComponentContainer* scene = ComponentContainerMgr::FindContainer((int)H("intro_scene"));
  ASSERT_NE(scene, nullptr);
  auto* def = Comp<CutsceneComponent>(scene);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->mSettings.cameraStartMessage, (s32)H("camera_cue"));
  EXPECT_EQ(def->IsSkippable(), 0);
  ComponentContainer* a = ComponentContainerMgr::FindContainer((int)H("intro_cam_a"));
  ComponentContainer* b = ComponentContainerMgr::FindContainer((int)H("intro_cam_b"));
  ASSERT_TRUE(a && b) << "the scene makes its cameras";
  EXPECT_EQ(a->GetParent(), scene);
  CameraComponent* cams[CutsceneComponent::MAX_CAMERAS];
  ASSERT_EQ(def->GetCameras(cams, CutsceneComponent::MAX_CAMERAS), 2);

  auto* camA = Comp<CameraComponent>(a);
  auto* camB = Comp<CameraComponent>(b);
  // The cue goes to each camera's container, not to the scene. No frame runs before the checks
  // below, so the script must have switched the camera on within SendMsg.
  for (ComponentContainer* c : {a, b}) c->SendMsg((int)H("camera_cue"), 0);  // as the manager would
  ASSERT_NE(camA->GetCamera(), nullptr) << "the script switched it on";
  EXPECT_NE(camA->GetTrack(CAMTRACK_EYE), nullptr);
  EXPECT_NE(camA->GetTrack(CAMTRACK_ROTATION), nullptr);
  EXPECT_NE(camA->GetTrack(CAMTRACK_FOV), nullptr);
  EXPECT_NE(camA->GetNoteTrack(), nullptr);
  EXPECT_NE(camB->GetTrack(CAMTRACK_VISIBILITY), nullptr);
  // Track lengths are in ticks, not seconds, so the 2 seconds are scaled before comparing.
  EXPECT_FLOAT_EQ(camA->GetTimeCtrl().length, 2.0f * ANIM_TICKS_PER_SECOND);

  Frame(&here);
  EXPECT_TRUE(camA->IsActive());
  EXPECT_FALSE(camB->IsActive()) << "hidden for its first second";
  // With the frame above this makes 61 frames, about 1.02 seconds: just past B's hidden second and
  // A's halfway note, and well short of A's end.
  for (int i = 0; i < 60; i++) Frame(&here);
  EXPECT_TRUE(camB->IsActive());
  EXPECT_EQ(Number("cutscene_notes"), 1.0f) << "the note halfway";
  EXPECT_FALSE(camA->AnimIsDone());
  const f32 halfway = camA->GetCamera()->cam.eye.x;
  EXPECT_GT(halfway, 12.5f) << "the eye glides along x from the scene's place";
  // The bounds are loose on purpose: the eye must have moved, yet still be clearly short of the 16
  // it reaches at the end.
  EXPECT_LT(halfway, 14.5f);
  // -1 is Number's fallback: no camera has finished, so the script has not set its count.
  EXPECT_EQ(Number("cutscene_cameras_done"), -1.0f);
  // Now 131 frames, about 2.18 seconds: past A's end but not B's, so exactly one camera may be
  // counted as done.
  for (int i = 0; i < 70; i++) Frame(&here);
  EXPECT_TRUE(camA->AnimIsDone());
  EXPECT_NEAR(camA->GetCamera()->cam.eye.x, 16.0f, 1e-3f);
  EXPECT_NEAR(a->GetCompPos()->x, 16.0f, 1e-3f) << "the container follows its camera";
  EXPECT_EQ(Number("cutscene_cameras_done"), 1.0f) << "camera B runs 3 seconds";
  // Now 191 frames, about 3.18 seconds, which is past B's end too. A count above 2 would mean that
  // a finished camera had reported again.
  for (int i = 0; i < 60; i++) Frame(&here);
  EXPECT_TRUE(camB->AnimIsDone());
  EXPECT_EQ(Number("cutscene_cameras_done"), 2.0f) << "once for each camera";

  // The scene's own script table is the one argument, placed in slot 1; slot 0 is cleared before
  // the call.
  VM::SetTable(1, scene->GetZephyrTable());
  VM::SetNil(0);
  VM::Call(H("cutscene_play"), 1, 1, 0);
  def->SendFinishedMessage();  // as the manager does at the end
  VM::VarType* seen = VM::GetVar(H("cutscene_seen"));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->type, VM::T_BOOLEAN);
  // This was 0 at the start of the test; having been played and finished once, the scene can now
  // be skipped.
  EXPECT_EQ(def->IsSkippable(), 1);
}

// Runs the same scene through the manager: the script starts it, the manager cues the cameras and
// supplies the view, and a stop message brings it back to idle.
TEST_F(DiscCutsceneTest, TheManagerPlaysTheDiscSceneTheScriptStarts) {
  const V_t here{12, 0, 12};
  StartAt(DiscCity_CellId(0, 0), here);
  if (HasFatalFailure()) return;
  CutSceneInGameMgr::Create();
  ComponentContainer* scene = ComponentContainerMgr::FindContainer((int)H("intro_scene"));
  ASSERT_NE(scene, nullptr);
  auto* actor = Comp<ActorComponent>(scene);
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ((u32)actor->mSettings.character, ActorComponent::PLAYER0);
  EXPECT_EQ((u32)actor->mSettings.startMarker, H("start_sample"));
  EXPECT_EQ((u32)actor->mSettings.endMarker, H("start_sample"));
  ASSERT_EQ(Component_ListCount(actor->mSettings.anims), 2u);
  EXPECT_EQ(ComponentList_Word(actor->mSettings.anims.get(), 1), H("walk"));
  // No voice: the hero has no voice look-up to say a line with.
  EXPECT_EQ(Component_ListCount(actor->mSettings.voices), 0u);
  // Asks the script whether a scene is playing. The result is read from slot 0, which is cleared
  // first so that an older value cannot pass for an answer; anything but a true boolean counts as
  // no.
  auto playing = [] {
    VM::SetNil(0);
    VM::Call(H("cutscene_playing"), 1, 0, 0);
    VM::VarType* r = VM::Slot(0);
    return r && r->type == VM::T_BOOLEAN && r->value != 0;
  };
  // The fixture's Step does not update the cut-scene manager, so it gets its own update after the
  // city and containers have had theirs.
  auto frame = [&] {
    Frame(&here);
    CutSceneInGameMgr::Update(1.0f / 60);
  };
  EXPECT_FALSE(playing());
  VM::SetTable(1, scene->GetZephyrTable());
  VM::SetNil(0);
  VM::Call(H("cutscene_play"), 1, 1, 0);
  EXPECT_TRUE(playing()) << "preparing";
  EXPECT_TRUE(actor->IsDone()) << "no hero in this test: the actor sits the scene out";
  EXPECT_EQ(nullptr, CutSceneInGameMgr::GetCamera());
  // Until now the scene was only preparing and the manager had no camera to offer. Two frames are
  // enough for the cue to go out and camera A to become active.
  frame();
  frame();
  EXPECT_TRUE(playing());
  auto* camA = Comp<CameraComponent>(ComponentContainerMgr::FindContainer((int)H("intro_cam_a")));
  ASSERT_NE(camA, nullptr);
  ASSERT_TRUE(camA->IsActive()) << "the camera cue switched it on";
  CamGame* view = CutSceneInGameMgr::GetCamera();
  ASSERT_NE(view, nullptr);
  EXPECT_NEAR(view->cam.eye.x, camA->GetCamera()->cam.eye.x, 1e-4f) << "the scene's camera";

  scene->SendMsg((int)H("cutscene_stop"), 0);
  // Stopping may take some frames, so up to 60 are allowed. The loop itself fails nothing; the
  // checks after it decide.
  for (int i = 0; i < 60 && CutSceneInGameMgr::mpMgr->mState != CutSceneInGameMgr::STATE_IDLE; i++) frame();
  EXPECT_FALSE(playing()) << "finished";
  EXPECT_EQ(nullptr, CutSceneInGameMgr::GetCamera());
  // Unlike in the test above, nothing here calls SendFinishedMessage by hand, so the global shows
  // that the manager sent it.
  VM::VarType* seen = VM::GetVar(H("cutscene_seen"));
  ASSERT_NE(seen, nullptr) << "the finished message reached the scene's script";
  // An actor naming a person no one is: said once, as written; the
  // player's word with no hero says nothing.
  HostNames_Remember(H("playex"), "playex");
  // Each report is said once, so what has already been said is forgotten before the capture
  // starts.
  HostNames_ResetReports();
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  // This first call still has PLAYER0 as its character and must stay silent. The two after the
  // change name an unknown person and must give one report between them.
  actor->GetReady();
  actor->mSettings.character = (int)H("playex");
  actor->GetReady();
  actor->GetReady();
  const std::string log = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
  // First and last match being equal allows one report or none; the next check rules out none.
  // Together they demand exactly one.
  EXPECT_EQ(log.find("names the agent"), log.rfind("names the agent")) << log;
  EXPECT_NE(log.find("names the agent 'playex'"), std::string::npos) << log;
  CutSceneInGameMgr::Destroy();
}

// A copy of the baked disc in which camera A names a field-of-view track
// the level's data set lacks: its placed object's record is edited
// wherever the disc holds it, the instance stream and each block of the
// duplicated data (the city streams a cell's instances from those blocks,
// so an edit of the stream's record alone is never read).
std::string gLackingTrackDisc;

// Runs the same set-up as its base class, but on the edited disc that Disc() returns.
class DiscCutsceneLackTest : public DiscCutsceneTest {
 protected:
  // Runs once before the suite's tests. A path that is already set means the copy exists, so a
  // repeated run uses it again.
  static void SetUpTestSuite() {
    if (!gLackingTrackDisc.empty()) return;
    std::vector<std::pair<std::string, std::vector<u8>>> edited;
    for (const char* file : {"cities/sample/sample_r.wii", "cities/sample/sample_s.wii"}) {
      std::vector<u8> bytes = Test_ReadFile(BakedDisc() + "/" + file);
      int n = 0;
      // The scan moves one byte at a time because the hash may lie at any offset. Writing four
      // bytes over four keeps each size and offset in the file as it was. Adding 4 on the left
      // avoids the unsigned wrap that size() - 4 would give for a very short file.
      for (size_t at = 0; at + 4 <= bytes.size(); at++)
        if (ReadBE32(&bytes[at]) == H("cut_fov")) {
          WriteBE32(&bytes[at], H("cut_fov_gone"));
          n++;
        }
      // Both files must hold the name. If either did not, the test could run on unedited data and
      // prove nothing.
      ASSERT_GT(n, 0) << file << " holds no camera naming cut_fov";
      edited.push_back({file, bytes});
    }
    gLackingTrackDisc = BakedDisc_Copy("cutscene_lack", edited);
    ASSERT_FALSE(gLackingTrackDisc.empty());
  }
  std::string Disc() const override { return gLackingTrackDisc; }
};

// Switching the camera on names the track once, as the data holds it (a
// binary file's hash), with the camera's placed object; the camera plays
// its other tracks.
TEST_F(DiscCutsceneLackTest, ACameraTrackTheDiscLacksIsNamedOnceWithItsCamera) {
  const V_t here{12, 0, 12};
  StartAt(DiscCity_CellId(0, 0), here);
  if (HasFatalFailure()) return;
  ComponentContainer* a = ComponentContainerMgr::FindContainer((int)H("intro_cam_a"));
  ComponentContainer* b = ComponentContainerMgr::FindContainer((int)H("intro_cam_b"));
  ASSERT_TRUE(a && b) << "the scene makes its cameras";
  // Reports are reset and captured only after the city has loaded, so nothing said during loading
  // is counted.
  HostNames_ResetReports();
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  for (ComponentContainer* c : {a, b}) c->SendMsg((int)H("camera_cue"), 0);
  // Switching A off and on makes it meet the missing track a second time, which must not be
  // reported again.
  a->SendMsg((int)H("camera_off"), 0);
  a->SendMsg((int)H("camera_on"), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
  // Each name gets its own buffer because both are written before the one snprintf call uses them.
  char line[192], object[16], track[16];
  snprintf(line, sizeof line,
           "Data: Error, the camera of the placed object '%s' names the camera track '%s', which is not on the disc",
           HostNames_Written(H("intro_cam_a"), object, sizeof object),
           HostNames_Written(H("cut_fov_gone"), track, sizeof track));
  size_t lines = 0;
  // Counts every data error in the log, not just the expected one, so an unrelated error would
  // fail the test as well.
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  auto* camA = Comp<CameraComponent>(a);
  ASSERT_NE(camA->GetCamera(), nullptr);
  // Only the missing track is null. A still has its camera and eye track, and B, whose cue was
  // sent in the same loop, has its visibility track.
  EXPECT_EQ(camA->GetTrack(CAMTRACK_FOV), nullptr);
  EXPECT_NE(camA->GetTrack(CAMTRACK_EYE), nullptr);
  EXPECT_NE(Comp<CameraComponent>(b)->GetTrack(CAMTRACK_VISIBILITY), nullptr);
}

}  // namespace
