// The in-game cut-scene manager: preparing, playing, holding, skipping,
// queueing and interrupting, fades, letterbox, pause, the overlay's flags,
// the render camera with its blends, and the script global "cutscene".

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/os.h"
#include "character/personsim.h"
#include "components/componentcontainermgr.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "game/rozida.h"
#include "gameplay/timescale.h"
#include "gfx/camera.h"
#include "gfx/character.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_skelanim.h"
#include "gfx/halomgr.h"
#include "gfx/skelanimcache.h"
#include "player/basecamera.h"
#include "player/cameracomponent.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "player/cutsceneingamemgr.h"
#include "player/playermgr.h"
#include "script/objectref.h"
#include "tests/components/enginecomp_fixture.h"
#include "ui/overlay.h"
#include "ui/subtitlemgr.h"

namespace {

using namespace comptest;
using W = bakelib::OverrideWriter;
using Mgr = CutSceneInGameMgr;

// Settings of the definition, by hash.
constexpr u32 kStart = 0x8541406C, kStop = 0xF7BE9018, kFinished = 0x18069735, kFadedOut = 0xE5057A82,
              kCameraStart = 0xF95780B4, kPausable = 0x5F035624, kSkippable = 0xC948BE5B, kEndWithCameras = 0xB6848194,
              kBlendIn = 0x82515E40, kBlendInTime = 0xC1898C6D, kBlendBack = 0x02FB66E2, kBlendBackTime = 0x1802F71B,
              kRamp = 0xC12556CB, kOverlayOn = 0x108556E2, kHud = 0x41C3B2CF, kWeapons = 0x6BEE8BFF,
              kControl = 0xF10DDC61, kWaitIdle = 0x999E7055, kStartFadeIn = 0x6E7C6486, kStartFadeOut = 0x2C64B7F1,
              kStartFadeTime = 0x568D7E82, kStartColour = 0x636F061C, kEndFadeIn = 0x62EE2DEE, kEndFadeOut = 0x6F01CCD2,
              kEndFadeTime = 0x01973477;
// One frame of a tenth of a second, so ten frames make one second of scene time.
constexpr float kDt = 0.1f;

// The eye is the part the tests vary, as it tells which camera the manager shows. The field of
// view is in radians here, unlike in the built camera.
Cam Rom(V_t eye) {
  Cam c;
  memset(&c, 0, sizeof(c));
  c.kind = CAM_EYE_LOOKAT;
  c.eye = eye;
  c.up = {0, 1, 0};
  c.nearZ = 0.1f;
  c.farZ = 100.0f;
  c.fov = 0.785398f;
  c.aspect = 4.0f / 3.0f;
  return c;
}

// The player's camera: a base camera that only holds its scene camera.
class ViewCamera : public BaseCamera {
 public:
  // The overrides do nothing, so the view a test writes into the scene camera stays as written
  // while the manager blends from it.
  explicit ViewCamera(const Mtx_t* m) : BaseCamera(m) {}
  void Update(PlayerInput*, float) override {}
  void Blend(const BaseCamera*) override {}
  void Reset(int) override {}
};

class CutsceneMgrTest : public EngineCompTest {
 protected:
  void SetUp() override {
    // Calls into the factories' object files keep them in the link.
    CameraComponentFactoryForceLink();
    CutsceneComponentFactoryForceLink();
    ActorComponentFactoryForceLink();
    EngineCompTest::SetUp();
    if (HasFatalFailure()) return;
    // The overlay and the controllers exist before the manager is made, because the manager writes
    // fades, bars and flags to the one and reads the skip button from the other.
    ASSERT_TRUE(Overlay::Create(nullptr));
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    ControllerMgr::EnableAllChannels();
    Mgr::Create();
    ASSERT_NE(Mgr::mpMgr, nullptr);
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::mvUnscaledDelta = 0.0f;
    HaloMgr::snTrailHistoryValid = 1;
    gLog.clear();
  }
  void TearDown() override {
    // The scene is ended while the overlay and the controllers still exist, since a stop changes
    // the overlay. The rest is then taken down in the reverse order of SetUp.
    Mgr::Stop(1, nullptr);
    Mgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    Overlay::Destroy();
    TimeScale::mvMultiplier = 1.0f;
    PlayerMgr::SetDontRender(0);
    EngineCompTest::TearDown();
  }

  // A definition archetype "name" with the given settings, its own camera
  // (on with "go", the camera-start message) and a probe.
  static void Scene(const char* name, std::function<void(W&)> settings) {
    // The scene sends "go" when it starts to play, and "go" is also what turns its camera on, so
    // the camera is off while the scene prepares. Tests bake the same name again with other
    // settings from case to case. settings may be null and is captured by copy, so the writer
    // lambda does not depend on the caller's object.
    Bake({{name,
           {Probe(),
            {"cutscene", (u32)CutsceneComponent::TYPE,
             [settings](W& w) {
               w.Word(kStart, H("start"));
               w.Word(kStop, H("stop"));
               w.Word(kFinished, H("yes"));
               w.Word(kCameraStart, H("go"));
               if (settings) settings(w);
             }},
            {"camera", (u32)CameraComponent::TYPE, [](W& w) { w.Word(0x750F694A, H("go")); }}}}});
  }
  // A container of the archetype with its camera record built (not on).
  static CutsceneComponent* Make(const char* archetype, int id, V_t eye = {0, 0, 5}) {
    // Hides the fixture's own Make, hence the qualified call. It returns the definition instead of
    // the container.
    ComponentContainer* c = EngineCompTest::Make(archetype, id);
    if (!c) return nullptr;
    auto* cam = static_cast<CameraComponent*>(c->GetComponentByType(CameraComponent::TYPE));
    const Cam rom = Rom(eye);
    const AnimTrack* slots[CAMTRACK_COUNT] = {};
    // The record is built before any scene starts, so the camera has something to show once "go"
    // arrives.
    if (cam) cam->HostCameraCreate(&rom, nullptr, 0, slots);
    return static_cast<CutsceneComponent*>(c->GetComponentByType(CutsceneComponent::TYPE));
  }
  // A definition "name" with one actor (its fields by the writer).
  static void ActorScene(const char* name, std::function<void(W&)> actor) {
    // Has no camera and no finished message. These scenes go on playing without a camera because
    // the setting that ends a scene with its cameras is not given.
    Bake({{name,
           {Probe(),
            {"cutscene", (u32)CutsceneComponent::TYPE,
             [](W& w) {
               w.Word(kStart, H("start"));
               w.Word(kStop, H("stop"));
             }},
            {"actor", (u32)ActorComponent::TYPE, actor}}}});
  }
  static ActorComponent* ActorOf(CutsceneComponent* cs) {
    return static_cast<ActorComponent*>(cs->GetParent()->GetComponentByType(ActorComponent::TYPE));
  }
  static Overlay* O() { return Overlay::mpOverlay; }
  static Mgr* M() { return Mgr::mpMgr; }
  // The manager goes first, so a fade it starts gets its first step in the same frame. Tests call
  // Mgr::Update alone where the fade must stay as the manager left it. Actors are not updated
  // here; their tests do that by hand.
  static void Run(int frames, float dt = kDt) {
    for (int i = 0; i < frames; i++) {
      Mgr::Update(dt);
      O()->UpdateFading(dt);
    }
  }
  static int Count(const std::string& entry) {
    int n = 0;
    for (const std::string& s : gLog) n += s == entry;
    return n;
  }
  // The form in which the probe logs a message: the container's id, a colon, the message.
  static std::string Entry(int id, const char* msg) { return std::to_string(id) + ":" + msg; }
  // Asks through the script global, whose answer can differ from Mgr::IsPlaying: while a scene
  // finishes, the script still sees it playing.
  static bool ScriptIsPlaying() {
    Load("function csplaying() return cutscene:isplaying() end");
    VM::VarType r = Call("csplaying");
    return r.type == VM::T_BOOLEAN && r.value != 0;
  }
};

// ---- Preparing and playing ---------------------------------------------------------

TEST_F(CutsceneMgrTest, PlaysWithItsCameraAndEndsThroughFinishing) {
  Scene("s", nullptr);
  CutsceneComponent* cs = Make("s", 1, {1, 2, 3});
  ASSERT_NE(cs, nullptr);
  EXPECT_FALSE(Mgr::IsPlaying());
  EXPECT_FALSE(ScriptIsPlaying());
  EXPECT_EQ(nullptr, Mgr::GetCamera());

  cs->Message((int)H("start"));
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
  EXPECT_TRUE(Mgr::IsPlaying()) << "preparing counts as playing";
  EXPECT_TRUE(ScriptIsPlaying());
  EXPECT_EQ(nullptr, Mgr::GetCamera()) << "no camera while preparing";

  // With no fade and no actor to wait for, one frame is enough to go from preparing to playing.
  Run(1);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  EXPECT_EQ(1, Count(Entry(1, "go"))) << "the camera-start message";
  EXPECT_TRUE(Mgr::IsPlaying());
  CamGame* cam = Mgr::GetCamera();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(M()->mpWorkCamera, cam);
  // The y of the eye given to Make, so the view really comes from this scene's camera.
  EXPECT_FLOAT_EQ(2.0f, cam->cam.eye.y);

  // The stop turns the camera off at once, but the scene stays current for one more frame. The
  // finished message and the seen mark are there once that frame has run.
  cs->Message((int)H("stop"));
  EXPECT_EQ(Mgr::STATE_FINISHING, M()->mState);
  EXPECT_FALSE(Mgr::IsPlaying()) << "the camera is off";
  EXPECT_TRUE(ScriptIsPlaying()) << "still current while finishing";
  Run(1);
  EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  EXPECT_EQ(nullptr, M()->mpCurrent.Get());
  EXPECT_FALSE(ScriptIsPlaying());
  EXPECT_EQ(1, Count(Entry(1, "yes"))) << "the finished message";
  EXPECT_EQ(1, cs->IsFinishedBefore());
  EXPECT_EQ(nullptr, Mgr::GetCamera());
}

// A scene started from a script function through world:objmessage reaches
// the overlay's HUD switch inside the native: "hud_hide" gets the scene's
// HUD value, and the calling function's locals are intact.
TEST_F(CutsceneMgrTest, ASceneStartedByObjMessageHandsHudHideItsValue) {
  Scene("s", [](W& w) { w.Word(kHud, 3); });
  ASSERT_NE(Make("s", 7), nullptr);
  // Makes the script's "world" object available for the objmessage call below; it is destroyed
  // again at the end of the test.
  ROZida::RegisterZephyr(&gtheROZida);
  Load(
      "function hud_hide(v) hidden = v end\n"
      "function hud_show(v) shown = v end\n"
      "function go(id)\n local a = 3\n local b = 4\n world:objmessage(id, 'start')\n return a * 10 + b\nend\n");
  O()->mHUDMode = 1;
  // The start runs inside the script call, so the manager works while the script's function is
  // still on the VM's stack. The locals 3 and 4 must survive it: 3 * 10 + 4 = 34.
  VM::VarType r = Call("go", {Userdata(7)});
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
  ASSERT_EQ(r.type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(&r), 34.0f) << "the caller's locals";
  // hud_hide is queued and not called from within the native, so its argument shows up in the
  // script only after the delayed calls have run.
  EXPECT_NE(Number("hidden"), 3.0f) << "queued for the end of the frame";
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Number("hidden"), 3.0f);
  EXPECT_EQ(O()->mHUDMode, 0);
  ROZida::DestroyZephyrClass();
}

TEST_F(CutsceneMgrTest, StartFadeOutHoldsPreparingAndSendsTheFadedOutMessageEachReadyFrame) {
  Scene("s", [](W& w) {
    w.Word(kStartFadeOut, 1);
    w.Word(kStartFadeIn, 1);
    w.Float(kStartFadeTime, 0.25f);
    w.Word(kStartColour, 0x00FF0080);  // red 0x80, blue 0xFF
    w.Word(kFadedOut, H("out"));
  });
  CutsceneComponent* cs = Make("s", 1);
  Mgr::Start(cs);
  // The rate is one over the fade time: 1 / 0.25 s = 4 per second, positive towards covered. The
  // fade-in after it has the same size with a minus sign.
  EXPECT_FLOAT_EQ(4.0f, O()->mFadeRate);
  EXPECT_NEAR(0x80 / 255.0f, O()->mFadeRed, 1e-6f);
  EXPECT_NEAR(1.0f, O()->mFadeBlue, 1e-6f);
  Run(2);  // fade level 0.2 after the first step: not covered yet
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
  EXPECT_EQ(0, Count(Entry(1, "out")));
  // Covers the screen by hand, so the frames that follow depend on the reported problem alone.
  O()->mFadeAmount = 1.0f;
  cs->ProblemsReport();  // an actor still waits: the message goes out each frame
  Run(3);
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
  EXPECT_EQ(3, Count(Entry(1, "out")));
  cs->ProblemsClear();
  // The manager alone is updated, so the rate of the new fade-in is read before the overlay takes
  // a step.
  Mgr::Update(kDt);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  EXPECT_FLOAT_EQ(-4.0f, O()->mFadeRate) << "the start fade-in";
}

TEST_F(CutsceneMgrTest, AFadeTimeOfZeroFadesAtOnce) {
  // The fade times are left unset, which gives the zero this test is about.
  Scene("s", [](W& w) {
    w.Word(kStartFadeOut, 1);
    w.Word(kStartFadeIn, 1);
    w.Word(kEndFadeOut, 1);
    w.Word(kEndFadeIn, 1);
  });
  CutsceneComponent* cs = Make("s", 1);
  Mgr::Start(cs);
  // One over a time of zero would be infinite. The level is set straight to its end value instead,
  // with a rate of 0, and the last check makes sure no infinite rate is left behind.
  EXPECT_EQ(1.0f, O()->mFadeAmount);
  EXPECT_EQ(0.0f, O()->mFadeRate);
  Mgr::Update(kDt);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  EXPECT_EQ(0.0f, O()->mFadeAmount);
  Mgr::Stop(0, nullptr);
  // Even with the screen covered at once, the stop passes through the fading-out state for one
  // frame before it finishes.
  EXPECT_EQ(Mgr::STATE_FADING_OUT, M()->mState);
  EXPECT_EQ(1.0f, O()->mFadeAmount);
  Mgr::Update(kDt);
  EXPECT_EQ(Mgr::STATE_FINISHING, M()->mState);
  EXPECT_EQ(0.0f, O()->mFadeAmount);
  EXPECT_TRUE(std::isfinite(O()->mFadeRate));
}

TEST_F(CutsceneMgrTest, ProblemsHoldThePlayingSceneAndItsClock) {
  Scene("s", nullptr);
  CutsceneComponent* cs = Make("s", 1);
  Mgr::Start(cs);
  Run(2);
  const float played = M()->mPlayTimer;
  cs->ProblemsReport();
  // While a problem is open the scene is held and paused, and its timer must stand still for all
  // three frames.
  Run(3);
  EXPECT_EQ(Mgr::STATE_HELD, M()->mState);
  EXPECT_EQ(1, M()->mPaused);
  EXPECT_FLOAT_EQ(played, M()->mPlayTimer);
  cs->ProblemsClear();
  // The first frame after the clear only returns to playing; the test looks for the timer to move
  // after the second.
  Run(1);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  Run(1);
  EXPECT_GT(M()->mPlayTimer, played);
}

TEST_F(CutsceneMgrTest, FrozenTimeStillAdvancesTheScene) {
  Scene("s", nullptr);
  Mgr::Start(Make("s", 1));
  Run(1);
  TimeScale::mvMultiplier = 0.0f;
  TimeScale::mvUnscaledDelta = 0.05f;
  const float before = M()->mPlayTimer;
  // The frame's own step is 0, so the 0.05 s can only come from the unscaled delta.
  Mgr::Update(0.0f);
  EXPECT_FLOAT_EQ(before + 0.05f, M()->mPlayTimer);
}

TEST_F(CutsceneMgrTest, EndWithCamerasStopsACameralessSceneInItsFirstPlayingFrame) {
  Bake({{"bare", {Probe(), {"cutscene", (u32)CutsceneComponent::TYPE, [](W& w) { w.Word(kEndWithCameras, 1); }}}}});
  auto* cs =
      static_cast<CutsceneComponent*>(EngineCompTest::Make("bare", 1)->GetComponentByType(CutsceneComponent::TYPE));
  Mgr::Start(cs);
  // The first update moves the scene to playing without looking at its cameras yet; the second
  // finds none and stops it.
  Mgr::Update(kDt);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  Mgr::Update(kDt);
  EXPECT_EQ(Mgr::STATE_FINISHING, M()->mState);
}

// ---- Skipping -----------------------------------------------------------------------

TEST_F(CutsceneMgrTest, BOnAnAssignedConnectedChannelSkipsASkippableScene) {
  // Each row gives the state one frame after the press was seen. The end fade lasts a full second,
  // so the fading-out state is still there to be read.
  struct Case {
    const char* what;
    bool skippable, assigned, endFade;
    s8 stateAfterNextFrame;
  } cases[] = {
      {"skips", true, true, false, Mgr::STATE_FINISHING},
      {"skips through the end fade", true, true, true, Mgr::STATE_FADING_OUT},
      {"unassigned channel", true, false, false, Mgr::STATE_PLAYING},
      {"not skippable", false, true, false, Mgr::STATE_PLAYING},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene("s", [c](W& w) {
      w.Word(kSkippable, c.skippable);
      if (c.endFade) {
        w.Word(kEndFadeOut, 1);
        w.Float(kEndFadeTime, 1.0f);
      }
    });
    // Drops the assignment of the case before, or the unassigned case would still have a player on
    // channel 2.
    ControllerMgr::UnassignPlayerInputs();
    if (c.assigned) ControllerMgr::AssignPlayerToChannel(1, 2);
    Input* in = ControllerMgr::GetChannelInput(2);
    ASSERT_NE(in, nullptr);
    // Connected in every case, so the unassigned case fails to skip for want of a player and not
    // of a controller.
    in->connected = 1;
    in->pressed = 0;
    Mgr::Start(Make("s", id++));
    Run(2);
    ASSERT_EQ(Mgr::STATE_PLAYING, M()->mState);
    // The button is down for a single frame. The press is noted in that update and acted on in the
    // next, when the button is already up again.
    in->pressed = Mgr::SKIP_BUTTON;
    Mgr::Update(kDt);
    EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState) << "seen this frame, acted on at the next";
    in->pressed = 0;
    Mgr::Update(kDt);
    EXPECT_EQ(c.stateAfterNextFrame, M()->mState);
    // A hard stop returns the manager to idle, so the next case starts fresh from whatever state
    // this one reached.
    Mgr::Stop(1, nullptr);
  }
}

// ---- Queueing and priority ----------------------------------------------------------

TEST_F(CutsceneMgrTest, PriorityDecidesBetweenInterruptAndWaiting) {
  // The playing scene has priority 5. A second scene of 5 or more interrupts it; one of 4 waits
  // until it has ended.
  struct Case {
    const char* what;
    int second;
    bool interrupts;
  } cases[] = {{"equal interrupts", 5, true}, {"higher interrupts", 6, true}, {"lower waits", 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene("first", [](W& w) { w.Word(H("priority"), 5); });
    Scene("second", [c](W& w) { w.Word(H("priority"), c.second); });
    CutsceneComponent* a = Make("first", 1);
    CutsceneComponent* b = Make("second", 2);
    Mgr::Start(a);
    Run(2);
    Mgr::Start(b);
    EXPECT_EQ(a, M()->mpCurrent.Get()) << "never starts at once";
    EXPECT_EQ(b, M()->mpQueued.Get());
    // For an interrupt this one frame does it all: the first scene stops and finishes, and the
    // second begins to prepare.
    Run(1);
    if (c.interrupts) {
      EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState) << "a ended, b started after it";
      EXPECT_EQ(b, M()->mpCurrent.Get());
    } else {
      EXPECT_EQ(a, M()->mpCurrent.Get());
      EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
      // Names the scene to stop, which has to be the current one to have an effect.
      Mgr::Stop(0, a);
      Run(1);
      EXPECT_EQ(b, M()->mpCurrent.Get()) << "started once a had finished";
    }
    EXPECT_EQ(nullptr, M()->mpQueued.Get());
    Mgr::Stop(1, nullptr);
    Reset();
  }
}

TEST_F(CutsceneMgrTest, ANewerQueuedStartReplacesTheOlderAndOtherStopsAreIgnored) {
  Scene("s", [](W& w) { w.Word(H("priority"), 5); });
  Scene("low", [](W& w) { w.Word(H("priority"), 1); });
  CutsceneComponent* a = Make("s", 1);
  CutsceneComponent* b = Make("low", 2);
  CutsceneComponent* c = Make("low", 3);
  Mgr::Start(a);
  Run(1);
  // Both low scenes have to wait behind priority 5. There is room for one, so the second start
  // pushes out the first.
  Mgr::Start(b);
  Mgr::Start(c);
  EXPECT_EQ(c, M()->mpQueued.Get());
  b->Message((int)H("stop"));  // not the current one
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  // A null scene means whichever is current, while the message to b above counted as a stop for b
  // alone.
  Mgr::Stop(0, nullptr);
  Run(1);
  EXPECT_EQ(c, M()->mpCurrent.Get());
}

TEST_F(CutsceneMgrTest, AnImmediateStopEndsAtOnceAndDropsTheQueue) {
  Scene("s", [](W& w) { w.Word(H("priority"), 5); });
  CutsceneComponent* a = Make("s", 1);
  Mgr::Start(a);
  Run(1);
  // Equal priority, so without the hard stop this one would take over in the next frame.
  Mgr::Start(Make("s", 2));
  Mgr::Stop(1, nullptr);
  EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  EXPECT_EQ(nullptr, M()->mpCurrent.Get());
  EXPECT_EQ(nullptr, M()->mpQueued.Get());
  // Further frames show that the queued scene was dropped and not merely delayed.
  Run(2);
  EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  EXPECT_EQ(nullptr, M()->mpCurrent.Get());
  EXPECT_EQ(0, Count(Entry(1, "yes"))) << "no finished message for a hard stop";
}

// ---- Letterbox ----------------------------------------------------------------------

TEST_F(CutsceneMgrTest, LetterboxSlidesWithTheRampAndJumpsWithoutIt) {
  for (int ramp : {1, 0}) {
    SCOPED_TRACE(ramp);
    Scene("s", [ramp](W& w) {
      w.Word(H("iswidescreen"), 1);
      w.Word(kRamp, ramp);
    });
    Mgr::Start(Make("s", 1 + ramp));
    // The bar does not move in the frame that starts the scene.
    Mgr::Update(0.2f);  // to playing
    Mgr::Update(0.2f);
    // With the ramp the bar moves 1.5 per second, so a frame of 0.2 s adds 0.3. Five more frames
    // would reach 1.8, and it stops at 1.
    EXPECT_NEAR(ramp ? 0.3f : 1.0f, O()->mCutsceneBar, 1e-5f);
    Run(5, 0.2f);
    EXPECT_EQ(1.0f, O()->mCutsceneBar);
    Mgr::Stop(0, nullptr);
    EXPECT_EQ(ramp ? 1.0f : 0.0f, O()->mCutsceneBar) << "the stop clears it without the ramp";
    Mgr::Update(0.2f);
    if (ramp) {
      // The way back takes the same steps: 0.7, 0.4, 0.1 and then 0. That is why the scene is
      // still finishing after two more frames and idle after the third.
      EXPECT_NEAR(0.7f, O()->mCutsceneBar, 1e-5f);
      EXPECT_EQ(Mgr::STATE_FINISHING, M()->mState) << "idle only once the bar is in";
      Run(2, 0.2f);
      EXPECT_EQ(Mgr::STATE_FINISHING, M()->mState);
      Run(1, 0.2f);
    }
    EXPECT_EQ(0.0f, O()->mCutsceneBar);
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  }
}

// ---- Pause and the overlay's flags --------------------------------------------------

TEST_F(CutsceneMgrTest, DoPauseTwiceRestoresTheCursorsAndTheFrame) {
  Scene("s", [](W& w) { w.Word(kPausable, 1); });
  Mgr::Start(Make("s", 1));
  Run(1);
  ControllerMgr::AssignPlayerToChannel(1, 0);
  ControllerMgr::AssignPlayerToChannel(2, 1);
  // The two players' cursors differ, so a restore that switched both on or both off would be
  // caught.
  O()->SetCursorEnable(1, 1, 0);
  O()->SetCursorEnable(2, 0, 0);
  O()->mab2DSwitchPending[0] = O()->mab2DSwitchPending[1] = 0;
  EXPECT_TRUE(Mgr::IsCurrentCutscenePauseable());

  // The same call pauses and resumes. The first one hides the cursor and darkens the frame, and
  // the second has to give each player back the cursor state from before.
  Mgr::DoPause();
  EXPECT_EQ(1, M()->mPaused);
  EXPECT_EQ(1, O()->mbDarkenFrame);
  EXPECT_EQ(0, O()->mab2DCursor[0]);
  Mgr::DoPause();
  EXPECT_EQ(0, M()->mPaused);
  EXPECT_EQ(0, O()->mbDarkenFrame);
  EXPECT_EQ(1, O()->mab2DCursor[0]);
  EXPECT_EQ(0, O()->mab2DCursor[1]);
}

TEST_F(CutsceneMgrTest, RenderFlagsTellSkippablePausedAndLongWaits) {
  // As the rows show, 1 stands for skippable, 4 for paused in play and 8 for a long hold, and they
  // add up: 5 is 1 + 4 and 9 is 1 + 8. A wait of 3.0 s is not yet long, 3.5 s is.
  struct Case {
    const char* what;
    bool current, skippable, paused;
    float prep;
    s8 state;
    int flags;
  } cases[] = {
      {"none", false, true, false, 0, Mgr::STATE_IDLE, 0},
      {"playing, skippable", true, true, false, 0, Mgr::STATE_PLAYING, 1},
      {"playing", true, false, false, 0, Mgr::STATE_PLAYING, 0},
      {"paused in play, skippable", true, true, true, 0, Mgr::STATE_PLAYING, 5},
      {"paused in play", true, false, true, 0, Mgr::STATE_PLAYING, 4},
      {"held long, skippable", true, true, true, 3.5f, Mgr::STATE_HELD, 9},
      {"held long", true, false, true, 3.5f, Mgr::STATE_HELD, 8},
      {"held briefly", true, true, true, 3.0f, Mgr::STATE_HELD, 1},
  };
  Scene("skip", [](W& w) { w.Word(kSkippable, 1); });
  Scene("plain", nullptr);
  CutsceneComponent* skip = Make("skip", 1);
  CutsceneComponent* plain = Make("plain", 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The state is written into the manager directly, so each combination is tested without
    // playing a scene up to it.
    M()->mpCurrent.Set(c.current ? (c.skippable ? skip : plain) : nullptr);
    M()->mPaused = c.paused;
    M()->mPrepTimer = c.prep;
    M()->mState = c.state;
    Mgr::PassRenderInfoToOverlay();
    // The bit of value 2 is masked out, so this test says nothing about it.
    EXPECT_EQ(c.flags, O()->mCutsceneFlags & ~2);
  }
  // The scenes were never started, so the manager is put back to idle by hand before TearDown asks
  // it to stop.
  M()->mpCurrent.Clear();
  M()->mState = Mgr::STATE_IDLE;
}

TEST_F(CutsceneMgrTest, QueriesAnswerTheDefinitionOrTheDefaults) {
  // With no scene current the answers are those of normal play: overlay on, player in control,
  // weapons allowed.
  EXPECT_EQ(1, Mgr::IsOverlayOn());
  EXPECT_EQ(1, Mgr::IsPlayerControl());
  EXPECT_EQ(0, Mgr::IsWeaponsDisabled());
  EXPECT_FALSE(Mgr::IsCurrentCutscenePauseable());
  Scene("s", [](W& w) {
    w.Word(kOverlayOn, 0);
    w.Word(kControl, 0);
    w.Word(kWeapons, 1);
  });
  Mgr::Start(Make("s", 1));
  // The settings already apply while the scene prepares, and the stop puts the overlay back.
  EXPECT_EQ(0, Mgr::IsOverlayOn());
  EXPECT_EQ(0, O()->mbOverlayShown);
  EXPECT_EQ(0, Mgr::IsPlayerControl());
  EXPECT_EQ(1, Mgr::IsWeaponsDisabled());
  Mgr::Stop(1, nullptr);
  EXPECT_EQ(1, O()->mbOverlayShown);

  // Forces the playing answer from outside, with no scene current.
  Mgr::HostSetPlaying(true, true);
  EXPECT_TRUE(Mgr::IsPlaying());
  EXPECT_EQ(1, Mgr::IsPlayerControl());
  Mgr::HostSetPlaying(false);
  EXPECT_FALSE(Mgr::IsPlaying());
}

// ---- The render camera --------------------------------------------------------------

TEST_F(CutsceneMgrTest, BlendInStartsAtThePlayersViewAndEndsAtTheScenes) {
  Scene("s", [](W& w) {
    w.Word(kBlendIn, 1);
    w.Float(kBlendInTime, 1.0f);
  });
  const Mtx_t m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::unique_ptr<ViewCamera> view(new (std::nothrow) ViewCamera(&m));
  ASSERT_TRUE(view && view->GetCamera());
  view->GetCamera()->cam = Rom({10, 0, 5});
  // Replaces the radians from Rom, because a built camera holds its field of view in degrees.
  view->GetCamera()->cam.fov = 60.0f;
  PlayerMgr::HostSetBaseCamera(view.get());
  Mgr::Start(Make("s", 1));
  // The blend's weight on the player's view falls from 1 to 0 over the one second. The player's
  // eye is at x = 10 and the scene's at 0, so x is 10 at the start and 5 after 0.5 s. Ten more
  // frames pass the end, and the manager hands out its work camera itself.
  Mgr::Update(kDt);  // playing, timer 0
  CamGame* cam = Mgr::GetCamera();
  ASSERT_EQ(M()->mpBlendCamera, cam);
  EXPECT_NEAR(10.0f, cam->cam.eye.x, 1e-5f) << "t = 1: the player's view";
  EXPECT_NEAR(60.0f, cam->cam.fov, 1e-4f);
  Mgr::Update(0.5f);
  cam = Mgr::GetCamera();
  EXPECT_NEAR(5.0f, cam->cam.eye.x, 1e-4f) << "half way";
  Run(10);
  EXPECT_EQ(M()->mpWorkCamera, Mgr::GetCamera()) << "blend over";
  // The player manager keeps a plain pointer, so it is cleared before the unique_ptr deletes the
  // view.
  PlayerMgr::HostSetBaseCamera(nullptr);
}

TEST_F(CutsceneMgrTest, BlendBackAfterAnInterruptWaitsForTheNextSceneToPlay) {
  // A blend-back time of 0 means no blend at all, so the player's camera is back at once.
  for (float time : {1.0f, 0.0f}) {
    SCOPED_TRACE(time);
    Scene("first", [time](W& w) {
      w.Word(H("priority"), 1);
      w.Word(kBlendBack, 1);
      w.Float(kBlendBackTime, time);
    });
    Scene("second", [](W& w) {
      w.Word(H("priority"), 1);
      w.Word(kStartFadeOut, 1);
      // So long a fade keeps the second scene preparing until the test covers the screen by hand.
      w.Float(kStartFadeTime, 100.0f);
    });
    CutsceneComponent* a = Make("first", 1);
    CutsceneComponent* b = Make("second", 2);
    Mgr::Start(a);
    Run(1);
    ASSERT_NE(Mgr::GetCamera(), nullptr);
    Mgr::Start(b);
    Mgr::Update(kDt);  // the interrupt: a stops, finishes, b prepares
    ASSERT_EQ(b, M()->mpCurrent.Get());
    if (time == 0.0f) {
      EXPECT_EQ(nullptr, Mgr::GetCamera()) << "no blend-back time: the player's camera";
      EXPECT_EQ(0, M()->mBlendingBack);
    } else {
      EXPECT_EQ(1, M()->mBlendingBack);
      Run(3);
      EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
      // The timer is shared by the blend-back and the scene. It stands at 0 until b plays, and so
      // the blend has not used up any of its time.
      EXPECT_EQ(0.0f, M()->mPlayTimer) << "does not advance while b prepares";
      O()->mFadeAmount = 1.0f;
      // Brings b to playing with the timer at 0. Five frames then make 0.5 s, with the blend still
      // on, and five more reach the full second that ends it.
      Mgr::Update(kDt);  // b plays
      ASSERT_EQ(Mgr::STATE_PLAYING, M()->mState);
      Run(5);
      EXPECT_NEAR(0.5f, M()->mPlayTimer, 1e-5f);
      EXPECT_EQ(1, M()->mBlendingBack);
      Run(5);
      EXPECT_EQ(0, M()->mBlendingBack) << "over once the timer reaches the blend-back time";
    }
    Mgr::Stop(1, nullptr);
    // Cleared by hand, so the next case starts without a blend-back left over from this one.
    M()->mBlendingBack = 0;
    Reset();
  }
}

// ---- Objects that go while held ----------------------------------------------------

int Occurrences(const std::string& text, const char* what) {
  // Counts how often a report appears in captured output, so that a test can ask for exactly one.
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// A camera in a container of its own that the scene's lock alone keeps:
// the stop's release deletes it, so the camera is switched off first and
// nothing touches it afterwards, whether the stop is immediate or goes
// through finishing.
TEST_F(CutsceneMgrTest, AStopWhoseReleaseDeletesTheCameraLeavesItAlone) {
  constexpr u32 kExtraCameras = 0x871641F9;
  Bake({{"cam", {{"camera", (u32)CameraComponent::TYPE, [](W& w) { w.Word(0x750F694A, H("go")); }}}}});
  // The scene has no camera of its own. It finds the one in container 7 through its list of extra
  // cameras.
  Bake({{"s",
         {Probe(),
          {"cutscene", (u32)CutsceneComponent::TYPE, [](W& w) {
             w.Word(kStart, H("start"));
             w.Word(kStop, H("stop"));
             w.Word(kFinished, H("yes"));
             w.Word(kCameraStart, H("go"));
             w.List(kExtraCameras, {7}, 1);
           }}}}});
  for (int immediate : {1, 0}) {
    SCOPED_TRACE(immediate);
    ComponentContainer* holder = EngineCompTest::Make("cam", 7, nullptr, 1);
    ASSERT_NE(holder, nullptr);
    auto* cam = static_cast<CameraComponent*>(holder->GetComponentByType(CameraComponent::TYPE));
    ASSERT_NE(cam, nullptr);
    const Cam rom = Rom({4, 0, 0});
    const AnimTrack* slots[CAMTRACK_COUNT] = {};
    cam->HostCameraCreate(&rom, nullptr, 0, slots);
    // Reads null once the container has been deleted, so the test can ask about it without
    // touching freed memory.
    HostRef<ComponentContainer> held(holder);
    CutsceneComponent* cs = Make("s", 1 + immediate);
    ASSERT_NE(cs, nullptr);
    Mgr::Start(cs);
    ASSERT_EQ(2, holder->GetLockCount()) << "its maker's and the scene's";
    // The release returns 0 because the container lives on. From here the scene's lock is the last
    // one, and letting go of it deletes the container together with its camera.
    ASSERT_EQ(0, holder->Release()) << "the maker lets go: the scene's lock keeps it";
    Run(1);
    ASSERT_EQ(Mgr::STATE_PLAYING, M()->mState);
    ASSERT_NE(nullptr, Mgr::GetCamera()) << "the camera shows";
    // The container must be gone right after the call in both cases, so a stop through finishing
    // also releases its cameras at once and not a frame later.
    Mgr::Stop(immediate, nullptr);
    EXPECT_EQ(nullptr, held.Get()) << "its release deleted the camera's container";
    EXPECT_EQ(0, M()->mNumCameras);
    EXPECT_FALSE(Mgr::IsPlaying());
    Run(2);
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
    EXPECT_EQ(nullptr, Mgr::GetCamera());
    EXPECT_EQ(immediate ? 0 : 1, Count(Entry(1 + immediate, "yes")));
  }
}

// A scene queued behind a playing one whose container is deleted while it
// waits: reported once when its turn comes, never started, and the manager
// ends idle. The same when the wait was an interrupt.
TEST_F(CutsceneMgrTest, AQueuedSceneWhoseContainerWentIsReportedOnceAndNotStarted) {
  Scene("high", [](W& w) { w.Word(H("priority"), 5); });
  Scene("low", [](W& w) { w.Word(H("priority"), 1); });
  // In the first case the low scene waits behind the high one; in the second the high scene is
  // about to interrupt the low one when it is deleted.
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt);
    CutsceneComponent* a = Make(interrupt ? "low" : "high", 10 + interrupt);
    CutsceneComponent* b = Make(interrupt ? "high" : "low", 20 + interrupt);
    ASSERT_TRUE(a && b);
    Mgr::Start(a);
    Run(1);
    Mgr::Start(b);
    ASSERT_EQ(b, M()->mpQueued.Get());
    EXPECT_EQ(interrupt ? 1 : 0, M()->mInterrupt);
    ComponentContainer* gone = b->GetParent();
    ComponentContainerMgr::PreDeleteContainer(gone);
    delete gone;
    // The reference now reads like an empty queue. The report expected below shows that the
    // manager still knows a scene was waiting.
    EXPECT_EQ(nullptr, M()->mpQueued.Get());

    testing::internal::CaptureStderr();
    // Without an interrupt the playing scene would go on, so it is stopped here to bring up the
    // queued one's turn. With an interrupt the manager ends it by itself.
    if (!interrupt) Mgr::Stop(0, nullptr);
    Run(4);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, Occurrences(err, "the queued cut-scene went before it started")) << err;
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
    EXPECT_EQ(nullptr, M()->mpCurrent.Get());
    EXPECT_EQ(0, M()->mQueued);
    EXPECT_EQ(0, M()->mInterrupt);
    EXPECT_FALSE(Mgr::IsPlaying());
    EXPECT_EQ(1, Count(Entry(10 + interrupt, "yes"))) << "the playing one finished as usual";
  }
}

// The playing scene's own container deleted under it: the manager lets
// its cameras and actors go, reports it once and is idle.
TEST_F(CutsceneMgrTest, APlayingSceneWhoseContainerWentIsDroppedOnce) {
  Scene("s", nullptr);
  CutsceneComponent* cs = Make("s", 1);
  ASSERT_NE(cs, nullptr);
  Mgr::Start(cs);
  Run(1);
  ASSERT_EQ(Mgr::STATE_PLAYING, M()->mState);
  ComponentContainer* gone = cs->GetParent();
  ComponentContainerMgr::PreDeleteContainer(gone);
  delete gone;
  testing::internal::CaptureStderr();
  // Asked before the manager has had an update, so these queries meet the deleted scene themselves
  // and must not follow its pointer.
  EXPECT_FALSE(Mgr::IsPlaying());
  EXPECT_EQ(nullptr, Mgr::GetCamera());
  Run(3);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, Occurrences(err, "the current cut-scene went while it played")) << err;
  EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  // Get would already be null because the container went. IsHeld shows that the manager has let go
  // of the reference as well.
  EXPECT_FALSE(M()->mpCurrent.IsHeld());
  EXPECT_EQ(0, Count(Entry(1, "yes"))) << "no finished message for a scene that went";
}

// ---- Actors -------------------------------------------------------------------------

constexpr u32 kCharacter = 0x992FC97A, kAnims = 0x94E60370, kVoices = 0x79EB8D38, kHidden = 0x730A7100;

// The hero's person as the player manager hands it out; animation requests
// are answered by the test (the cache is not made), through the callbacks
// the cache and the character would call.
class CutsceneActorTest : public CutsceneMgrTest {
 protected:
  void SetUp() override {
    CutsceneMgrTest::SetUp();
    if (HasFatalFailure()) return;
    // A bare person (never created) on zeroed memory: only its flags are used.
    mMem = ::operator new(sizeof(PersonSim), std::nothrow);
    // The storage is allocated apart from the object, so TearDown has to run the destructor first
    // and then free the memory.
    ASSERT_NE(mMem, nullptr);
    memset(mMem, 0, sizeof(PersonSim));
    mHero = new (mMem) PersonSim;
    mHero->mbActive = 1;  // alive, as far as those who hold it can tell
    mHero->SetFlag(HI_HEADTURN);
    mHero->mbActive = 1;  // alive: the actor holds its person by life
    PlayerMgr::HostSetPersonSim(mHero);
    memset(&mAnim, 0, sizeof(mAnim));
    mAnim.endTime = 4800.0f;  // one second
  }
  void TearDown() override {
    // The actor gives the hero back during the stop, so this has to come before the hero is taken
    // from the player manager and destroyed.
    Mgr::Stop(1, nullptr);
    PlayerMgr::HostSetPersonSim(nullptr);
    // Null if SetUp ended before the hero was made.
    if (mHero) mHero->~PersonSim();
    ::operator delete(mMem);
    CutsceneMgrTest::TearDown();
  }
  // Stands in for the cache: the animation the actor asked for has arrived.
  void Arrive(ActorComponent* a) { ActorComponent::AnimLoadedCB(a, &mAnim); }
  // Stands in for the character model: the requested animation has started. HostStartUser supplies
  // the user value that the actor would have handed to the model.
  void Begin(ActorComponent* a) { ActorComponent::UserAnimCB(nullptr, a->HostStartUser(), &mAnim); }

  void* mMem = nullptr;
  PersonSim* mHero = nullptr;
  SkelAnim mAnim;
};

TEST_F(CutsceneActorTest, TheHeroPlaysTwoAnimationsAndALateOneHoldsTheScene) {
  ActorScene("s", [](W& w) {
    w.Word(kCharacter, 0x98197A65);  // "player"
    w.List(kAnims, {H("a1"), H("a2")}, 2);
    w.List(kVoices, {H("v1")}, 1);
    w.Word(kHidden, 0);
  });
  CutsceneComponent* cs = Make("s", 1);
  ActorComponent* a = ActorOf(cs);
  ASSERT_NE(a, nullptr);
  // The actor asks for its first animation at the start, and the scene keeps preparing until it
  // has arrived.
  Mgr::Start(cs);
  EXPECT_EQ(ActorComponent::STATE_GETTING_READY, a->GetState());
  Run(3);
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState) << "the first animation has not arrived";
  Arrive(a);
  EXPECT_EQ(ActorComponent::STATE_READY, a->GetState());
  Run(1);
  ASSERT_EQ(Mgr::STATE_PLAYING, M()->mState);
  EXPECT_EQ(ActorComponent::STATE_PLAYING, a->GetState());
  EXPECT_EQ(mHero, a->GetPerson());
  // The flag set in SetUp is taken away while the actor plays the hero, and the stop gives it
  // back.
  EXPECT_FALSE(mHero->TstFlag(HI_HEADTURN));

  a->Update(kDt);  // plays the first at once and asks for the second
  Begin(a);
  EXPECT_FLOAT_EQ(1.0f, a->GetTimeLeft());
  a->Update(0.5f);
  // The hide note is a toggle, so a second one shows the hero again.
  a->ApplyNotes(ActorComponent::NOTE_HIDE);
  EXPECT_EQ(1, mHero->GetDontRenderFlag());
  a->ApplyNotes(ActorComponent::NOTE_HIDE);
  EXPECT_EQ(0, mHero->GetDontRenderFlag()) << "twice: shown again";
  a->ApplyNotes(ActorComponent::NOTE_VOICE);
  a->ApplyNotes(ActorComponent::NOTE_VOICE);
  // The list has one line. The index moves from 0 to 1 with the first note and stays there with
  // the second.
  EXPECT_EQ(1, a->GetNextVoice()) << "no voice line after the last";

  // Together with the 0.5 s before this passes the clip's one second. The second animation has not
  // arrived, so the actor reports a problem and the manager holds the scene until Arrive clears
  // it.
  a->Update(0.6f);  // the first ends before the second has arrived
  EXPECT_EQ(1, cs->GetProblems());
  Run(2);
  EXPECT_EQ(Mgr::STATE_HELD, M()->mState);
  const float played = M()->mPlayTimer;
  Arrive(a);
  EXPECT_EQ(0, cs->GetProblems());
  Run(1);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  EXPECT_FLOAT_EQ(played, M()->mPlayTimer) << "the held frames did not count";

  a->Update(kDt);  // plays the second
  Begin(a);
  // Runs past the end of the second and last clip; by the update after it the actor is idle.
  a->Update(1.1f);
  a->Update(kDt);
  EXPECT_EQ(ActorComponent::STATE_IDLE, a->GetState());
  // Idle means the list is played out, done means the person has been given back, which happens at
  // the stop.
  EXPECT_FALSE(a->IsDone()) << "the person is kept until the stop";

  Mgr::Stop(0, nullptr);
  EXPECT_TRUE(a->IsDone());
  EXPECT_TRUE(mHero->TstFlag(HI_HEADTURN));
  Run(1);
  EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
}

// The actor holds its person by life: a person destroyed mid-scene, or
// destroyed and made again in the same pool object, is not played on; the
// actor's part ends with one report and the scene can stop.
TEST_F(CutsceneActorTest, ThePartOfAPersonDestroyedMidSceneEnds) {
  ActorScene("s", [](W& w) {
    w.Word(kCharacter, 0x98197A65);  // "player"
    w.List(kAnims, {H("a1")}, 1);
  });
  for (bool madeAgain : {false, true}) {
    CutsceneComponent* cs = Make("s", madeAgain ? 2 : 1);
    ActorComponent* a = ActorOf(cs);
    Mgr::Start(cs);
    Arrive(a);
    Run(1);
    ASSERT_EQ(ActorComponent::STATE_PLAYING, a->GetState());
    mHero->mbActive = 0;  // destroyed
    if (madeAgain) {
      // The same address with a new life count: comparing the pointer or the active flag alone
      // would take the newcomer for the actor's person.
      mHero->mnHostLife++;
      mHero->mbActive = 1;
    }
    EXPECT_EQ(nullptr, a->GetPerson()) << madeAgain;
    OSHostSetReportEnabled(true);
    testing::internal::CaptureStderr();
    // Several updates, so that a report made on every frame would show up more than once in the
    // output.
    for (int i = 0; i < 5; i++) a->Update(kDt);
    a->ApplyNotes(ActorComponent::NOTE_HIDE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ActorComponent::STATE_IDLE, a->GetState()) << madeAgain;
    // The first and the last occurrence are the same, so there is at most one. The next check
    // rules out that there is none, as both searches would then agree as well.
    EXPECT_EQ(err.find("was removed"), err.rfind("was removed")) << err;
    EXPECT_NE(err.find("was removed"), std::string::npos) << err;
    EXPECT_EQ(0, mHero->GetDontRenderFlag()) << "nothing played on the slot's newcomer";
    // Alive again, so the second case starts with a hero who can be played.
    mHero->mbActive = 1;
    Mgr::Stop(1, nullptr);
    EXPECT_TRUE(a->IsDone());
    Run(1);
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  }
}

// The hero's model keeps a queued animation's start callback until the
// animation starts: the scene's container deleted before then takes the
// actor with it, and the start that comes later touches nothing. A model
// with nothing to animate starts each request at once, and the actor plays
// on through its list.
TEST_F(CutsceneActorTest, AnAnimationStartAfterTheActorWentTouchesNothing) {
  ActorScene("s", [](W& w) {
    w.Word(kCharacter, 0x98197A65);  // "player"
    w.List(kAnims, {H("a1"), H("a2")}, 2);
  });
  CharacterDesc desc{};
  for (bool animates : {true, false}) {
    SCOPED_TRACE(animates);
    // With a description the model queues the request and keeps its callback; without one it has
    // nothing to animate and starts each request at once.
    Character* ch = new (std::nothrow) Character(animates ? &desc : nullptr, 0, nullptr, nullptr, 0);
    ASSERT_NE(ch, nullptr);
    mHero->mpCharacter = ch;
    CutsceneComponent* cs = Make("s", animates ? 1 : 2);
    ActorComponent* a = ActorOf(cs);
    Mgr::Start(cs);
    Arrive(a);
    Run(1);
    ASSERT_EQ(ActorComponent::STATE_PLAYING, a->GetState());
    a->Update(kDt);  // the first animation is asked of the model
    if (animates) {
      const AnimTable::AnimData& slot = ch->GetSlot(ch->GetWriteIndex());
      ASSERT_NE(slot.callback, nullptr) << "queued, not started";
      // The slot stores the callback under a general type, so it is cast back to its real one
      // before the call. It is read together with its user value before the container is deleted.
      auto start = reinterpret_cast<Character::StartCB>(slot.callback);
      void* user = slot.callbackUser;
      ComponentContainer* gone = cs->GetParent();
      ComponentContainerMgr::PreDeleteContainer(gone);
      delete gone;
      // The actor is gone by now, so the callback must find that out from the user value without
      // reading the actor.
      start(ch, user, &mAnim);  // as the model calls it once the animation is in
      Run(2);
      EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
    } else {
      // The first request started and ended inside the update above, so the actor is already
      // waiting for the second animation.
      Arrive(a);        // the second
      a->Update(kDt);   // the first ended at its start: the second plays
      a->Update(kDt);
      EXPECT_EQ(ActorComponent::STATE_IDLE, a->GetState()) << "nothing left waiting for a start";
      Mgr::Stop(1, nullptr);
      EXPECT_TRUE(a->IsDone());
    }
    // The hero must not keep a pointer to the model that is deleted next.
    mHero->mpCharacter = nullptr;
    delete ch;
  }
}

TEST_F(CutsceneActorTest, StopRestoresTheHiddenFlagItFound) {
  ActorScene("s", [](W& w) {
    w.Word(kCharacter, 0x857ECC87);  // player 0 by its other name
    w.List(kAnims, {H("a1")}, 1);
    w.Word(kHidden, 1);
  });
  // The scene hides the hero either way. The second case shows that the stop restores the flag as
  // it was found and does not simply show him.
  for (int before : {0, 1}) {
    SCOPED_TRACE(before);
    mHero->SetDontRender(before);
    CutsceneComponent* cs = Make("s", 1 + before);
    ActorComponent* a = ActorOf(cs);
    Mgr::Start(cs);
    Arrive(a);
    Run(1);
    ASSERT_EQ(ActorComponent::STATE_PLAYING, a->GetState());
    EXPECT_EQ(1, mHero->GetDontRenderFlag());
    Mgr::Stop(1, nullptr);
    EXPECT_EQ(before, mHero->GetDontRenderFlag());
    EXPECT_TRUE(a->IsDone());
  }
}

// A scene that hides the players, stopped at once (as a menu's pick stops
// it) before its finished message could show them: the hero is put back as
// he was before the scene, whether the scene hid him at its start message
// or at its faded-out message, while it prepares or plays, with or without
// an actor that plays him; hidden before by something else, he stays
// hidden. The line the scene's subtitle showed and its bars go with it.
TEST_F(CutsceneActorTest, AHidingSceneStoppedAtOncePutsTheHeroBackAsBeforeIt) {
  constexpr u32 kPlayerHidden = 0xA6EB8140;
  struct Case {
    const char* what;
    bool atFadedOut;  // hidden at the faded-out message, else at the start message
    bool actor;
    bool playing;  // stopped while playing, else while preparing
    int before;
  };
  const Case cases[] = {
      {"hidden at its start, its actor playing", false, true, true, 0},
      {"hidden at its faded-out message, its actor playing", true, true, true, 0},
      {"hidden at its faded-out message, stopped while preparing", true, true, false, 0},
      {"hidden at its start, no actor", false, false, true, 0},
      {"hidden at its faded-out message, no actor", true, false, true, 0},
      {"hidden before the scene by something else", true, true, true, 1},
  };
  ASSERT_TRUE(SubtitleMgr::Create());
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parts are put together for each case, so the fade and the actor can be left out
    // separately.
    std::vector<CompSpec> parts = {Probe(),
                                   {"cutscene", (u32)CutsceneComponent::TYPE, [c](W& w) {
                                      w.Word(kStart, H("start"));
                                      w.Word(kStop, H("stop"));
                                      w.Word(kFinished, H("yes"));
                                      w.Word(kPlayerHidden, 1);
                                      w.Word(H("iswidescreen"), 1);
                                      w.Word(kRamp, 1);
                                      if (c.atFadedOut) {
                                        w.Word(kStartFadeOut, 1);
                                        // A fade of one frame's length covers the screen in the
                                        // first Run step, and the faded-out message can then go
                                        // out in the second frame.
                                        w.Float(kStartFadeTime, kDt);
                                      }
                                    }}};
    if (c.actor)
      parts.push_back({"actor", (u32)ActorComponent::TYPE, [](W& w) {
                         w.Word(kCharacter, 0x98197A65);  // "player"
                         w.List(kAnims, {H("a1")}, 1);
                         w.Word(kHidden, 0);  // the actor shows him while it plays
                       }});
    Bake({{"s", parts}});
    CutsceneComponent* cs = Make("s", id++);
    ASSERT_NE(cs, nullptr);
    // The case before may have left the screen covered, and the fade would then have nothing to
    // wait for.
    O()->mFadeAmount = 0.0f;
    mHero->SetDontRender(c.before);
    SubtitleMgr::StartText("They came through the east gate.{4}");
    cs->Message((int)H("start"));
    // With a fade the hero must still be as he was before; without one the start message has
    // already hidden him.
    EXPECT_EQ(c.atFadedOut ? c.before : 1, mHero->GetDontRenderFlag()) << "hidden at the start message";
    Run(2);  // a start fade covers the screen in its first frame
    EXPECT_EQ(1, mHero->GetDontRenderFlag()) << "hidden by the scene";
    if (c.actor) {
      ActorComponent* a = ActorOf(cs);
      ASSERT_NE(a, nullptr);
      // In the case stopped while preparing the animation is withheld, which is what keeps the
      // scene from playing.
      if (c.playing) Arrive(a);
    }
    Run(3);
    ASSERT_EQ(c.playing ? Mgr::STATE_PLAYING : Mgr::STATE_PREPARING, M()->mState);
    if (c.playing) {
      EXPECT_GT(O()->mCutsceneBar, 0.0f);
    }
    Mgr::Stop(1, nullptr);
    EXPECT_EQ(c.before, mHero->GetDontRenderFlag());
    EXPECT_EQ(nullptr, SubtitleMgr::CurrentText()) << "the scene's line ended";
    EXPECT_EQ(0.0f, O()->mCutsceneBar) << "its bars gone";
    Run(2);
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
    EXPECT_EQ(c.before, mHero->GetDontRenderFlag());
    // The id was already advanced when the scene was made, so the scene's own is one less.
    EXPECT_EQ(0, Count(Entry(id - 1, "yes"))) << "no finished message";
  }
  SubtitleMgr::Destroy();
}

TEST_F(CutsceneActorTest, AnActorWithNothingToPlayOrNoOneToPlayItSitsTheSceneOut) {
  struct Case {
    const char* what;
    // The two rows fail for different reasons: the first has a person but no animation, the second
    // an animation but nobody who answers to the character's value.
    u32 character;
    bool anims;
  } cases[] = {{"empty animation list", 0x98197A65, false}, {"no such character", 0x12345678, true}};
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ActorScene("s", [c](W& w) {
      w.Word(kCharacter, c.character);
      if (c.anims) w.List(kAnims, {H("a1")}, 1);
    });
    CutsceneComponent* cs = Make("s", id++);
    ActorComponent* a = ActorOf(cs);
    Mgr::Start(cs);
    // Ready and done at the same time: the scene neither waits for this actor to start nor for it
    // to finish.
    EXPECT_TRUE(a->IsReady());
    EXPECT_TRUE(a->IsDone());
    Run(1);
    EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState) << "the scene is not held";
    EXPECT_EQ(nullptr, a->GetPerson());
    Mgr::Stop(0, nullptr);
    Run(1);
    EXPECT_EQ(Mgr::STATE_IDLE, M()->mState);
  }
}

// Animations on no disc (the cache exists, nothing streams): each is asked
// for and reported once, then counts as an empty clip, so the scene neither
// waits to start nor holds while playing.
TEST_F(CutsceneActorTest, AnimationsThatCanNeverComePlayAsEmptyClips) {
  // Other tests run without a cache and deliver animations through Arrive. Here it has to exist,
  // since it is what finds that an animation cannot be loaded.
  ASSERT_TRUE(SkelAnimCache::Create());
  ActorScene("s", [](W& w) {
    w.Word(kCharacter, 0x98197A65);  // "player"
    w.List(kAnims, {H("gone1"), H("gone2")}, 2);
  });
  CutsceneComponent* cs = Make("s", 1);
  ActorComponent* a = ActorOf(cs);
  ASSERT_NE(a, nullptr);
  testing::internal::CaptureStderr();
  Mgr::Start(cs);
  EXPECT_EQ(ActorComponent::STATE_READY, a->GetState()) << "the first counts as arrived";
  Run(2);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
  // The manager is not run in between. Each empty clip ends without a wait, so these updates take
  // the actor through both to idle.
  for (int i = 0; i < 10; i++) a->Update(kDt);
  Run(10);
  std::string out = testing::internal::GetCapturedStderr();
  SkelAnimCache::Destroy();
  EXPECT_EQ(0, cs->GetProblems()) << "the scene was not held";
  EXPECT_EQ(ActorComponent::STATE_IDLE, a->GetState()) << "both played through";
  for (const char* name : {"gone1", "gone2"}) {
    char line[96];
    // The report names the animation by its hash in eight hex digits, so the two names give two
    // different lines to look for.
    snprintf(line, sizeof line, "animation %08x can never be loaded", (unsigned)H(name));
    size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "reported once: " << out;
  }
}

TEST_F(CutsceneActorTest, WaitForIdleHoldsTheSceneUntilTheHerosIdleCallback) {
  Scene("s", [](W& w) { w.Word(kWaitIdle, 1); });
  mHero->mnMode = PM_PUSHBOXFREEFORM;  // idles only once the push box lets go
  Mgr::Start(Make("s", 1));
  // The scene registers its callback with the hero at the start, and the push box would call it
  // when it lets go.
  ASSERT_EQ(&Mgr::PersonIsIdleCB, mHero->mpPushDoneCB);
  Run(5);
  EXPECT_EQ(Mgr::STATE_PREPARING, M()->mState);
  // Called as the hero would call it, with the user value that was registered. The scene may play
  // from the next frame on.
  mHero->mpPushDoneCB(mHero->mpPushDoneUser);
  Run(1);
  EXPECT_EQ(Mgr::STATE_PLAYING, M()->mState);
}

}  // namespace
