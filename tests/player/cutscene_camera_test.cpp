// Animated cameras (building from the camera record, track binding, the
// time cursor, visibility, notes, persistence), camera animators and
// cut-scene definitions (skipping, camera gathering, fades, persistence).

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "gameplay/timescale.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "gfx/halomgr.h"
#include "gfx/notetrack.h"
#include "player/cameraanimator.h"
#include "player/cameracomponent.h"
#include "player/cutscenecomponent.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "tests/components/enginecomp_fixture.h"
#include "tools/bakelib/animwriter.h"

namespace {

using namespace comptest;
using W = bakelib::OverrideWriter;

// Track keys and the camera's cursor count in ticks, while Update takes seconds. The helpers below
// therefore multiply by this, and the tests compare cursor bounds as, say, 0.25f * kTick.
constexpr f32 kTick = ANIM_TICKS_PER_SECOND;

// A track image loaded in place; alive as long as the object.
struct LoadedTrack {
  // The channel goes into byte 3 before the load, so the loaded track already carries it when a
  // camera is built; an image of three bytes or fewer is passed on unchanged. The track depends on
  // the buffer in bytes, so a copy of this object would still point at the first one's buffer. The
  // helpers below return a temporary, which C++17 builds directly in the caller's variable.
  explicit LoadedTrack(bake::Bytes b, u8 channel = 0) : bytes(std::move(b)) {
    if (bytes.size() > 3) bytes[3] = channel;
    track = AnimTrack_Load(bytes.data(), (u32)bytes.size());
  }
  bake::Bytes bytes;
  AnimTrack* track;
};

// Eye from the origin to (10, 0, 0) between the two times (seconds).
LoadedTrack EyeTrack(f32 from = 0, f32 to = 1, u8 flags = 0) {
  // With the default times x is ten times the seconds played: 2.5 at 0.25 s and 5 at 0.5 s, which
  // is where the expected eye positions in the tests come from.
  return LoadedTrack(
      AnimWriter::Track(ANIMKEY_LINV, 4, flags,
                        {AnimWriter::LinV(from * kTick, {0, 0, 0}), AnimWriter::LinV(to * kTick, {10, 0, 0})}),
      CAMCHANNEL_EYE);
}
LoadedTrack FloatTrack(std::initializer_list<std::pair<f32, f32>> keys) {
  std::vector<AnimWriter::Key> k;
  // Each pair is a time in seconds and a value. The channel is left at 0, because the tests hand
  // these tracks to a camera by slot instead of having them found by channel.
  for (auto [t, v] : keys) k.push_back(AnimWriter::LinF(t * kTick, v));
  return LoadedTrack(AnimWriter::Track(ANIMKEY_LINF, 2, 0, k));
}
// Unlike in the two helpers above, the key times must already be in ticks here; callers multiply
// by kTick themselves.
LoadedTrack NoteTrack(std::vector<AnimWriter::Key> keys) {
  return LoadedTrack(AnimWriter::Track(ANIMKEY_NOTE, 9, 0, keys));
}

// A camera record: explicit eye and look-at, 45 degrees, 4/3.
Cam Rom(Q_t orient = {0, 0, 0, 0}) {
  Cam c;
  // Clears every field first, so whatever is not set below is zero and not stack garbage.
  memset(&c, 0, sizeof(c));
  c.kind = CAM_EYE_LOOKAT;
  c.eye = {0, 0, 5};
  c.up = {0, 1, 0};
  // The default of four zeros means the record gives no orientation, and the built camera stays in
  // look-at mode. Passing the identity {0, 0, 0, 1} makes it an orientation camera, whatever kind
  // says above.
  c.orient = orient;
  c.nearZ = 0.1f;
  c.farZ = 100.0f;
  // Radians here (pi / 4), but the built camera holds degrees.
  c.fov = 0.785398f;
  c.aspect = 4.0f / 3.0f;
  return c;
}

class CutsceneCameraTest : public EngineCompTest {
 protected:
  void SetUp() override {
    // A direct call into each factory's object file makes the linker keep it, even if nothing else
    // in the test refers to it.
    CameraComponentFactoryForceLink();
    CameraAnimatorComponentFactoryForceLink();
    CutsceneComponentFactoryForceLink();
    EngineCompTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so this one has to check
    // before it goes on.
    if (HasFatalFailure()) return;
    // The component names used in the archetypes below must hash to the classes' TYPE constants; a
    // mismatch stops the fixture here instead of showing up later as a missing component.
    ASSERT_EQ(H("camera"), (u32)CameraComponent::TYPE);
    ASSERT_EQ(H("cameraanimator"), (u32)CameraAnimatorComponent::TYPE);
    ASSERT_EQ(H("cutscene"), (u32)CutsceneComponent::TYPE);
    // Four archetypes: "cam" is switched by the messages "on" and "off"; "animcam" leaves those
    // unset, so its tests call TurnOn themselves; "scene" carries a definition and a camera of its
    // own; "plain" has no camera and serves as a parent or as a target to be passed over.
    Bake({{"cam",
           {Probe(),
            {"camera", (u32)CameraComponent::TYPE,
             [](W& w) {
               w.Word(0x750F694A, H("on"));
               w.Word(0xA3911CA7, H("off"));
             }}}},
          {"animcam",
           {Probe(),
            {"camera", (u32)CameraComponent::TYPE, nullptr},
            {"cameraanimator", (u32)CameraAnimatorComponent::TYPE,
             [](W& w) {
               w.Word(0x8541406C, H("start"));
               w.Word(0xF7BE9018, H("stop"));
               w.Word(0x8C1D1043, H("x"));
               w.Word(0xA050A7DC, 1);  // loops
               w.Word(0x6E023A40, 1);  // play to
               // With the loop mode set, this value becomes the cursor's play count, 2 in the
               // animator test, even though the play-to mode is set as well.
               w.Float(H("time"), 2.0f);
             }}}},
          {"scene",
           {Probe(),
            {"cutscene", (u32)CutsceneComponent::TYPE,
             [](W& w) {
               w.Word(0x8541406C, H("start"));
               w.Word(0xF7BE9018, H("stop"));
               w.Word(0x18069735, H("yes"));
               w.Word(0xE5057A82, H("out"));
               w.Word(0xB12E777F, 1);  // skippable when seen
               w.Word(0xA6EB8140, 1);  // player hidden
               w.Word(0x3356F7D1, 1);  // include children
               // Two entries have to be passed over when cameras are gathered: no container is
               // made for "nobody", and "plain" has a container without a camera. They stand
               // between the two real ones, so the order of the rest is tested too.
               w.List(0x871641F9, {H("extra_a"), H("nobody"), H("plain"), H("extra_b")}, 4);
             }},
            {"camera", (u32)CameraComponent::TYPE, nullptr}}},
          {"plain", {Probe()}}});
    // These are globals that outlive a test, so they get known values here and most are put back
    // in TearDown. The halo flag starts at 1 so that a test can see a camera clear it.
    Quickstep_isWideScreen = 0;
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::mvUnscaledDelta = 0.0f;
    HaloMgr::snTrailHistoryValid = 1;
    PlayerMgr::SetDontRender(0);
  }
  void TearDown() override {
    Quickstep_isWideScreen = 0;
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::mvUnscaledDelta = 0.0f;
    PlayerMgr::SetDontRender(0);
    EngineCompTest::TearDown();
  }
  template <class T>
  static T* Comp(ComponentContainer* c) {
    // A null container gives a null component, so one ASSERT_TRUE in the caller covers a failed
    // Make and a missing component alike. The cast relies on T::TYPE naming the class T.
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }
  // An on camera built from rom and the tracks.
  CameraComponent* MakeCamera(const char* name, const Cam& rom, std::vector<const AnimTrack*> stored,
                              std::vector<std::pair<int, const AnimTrack*>> named = {}) {
    // The container's id is the hash of the name, and the probe logs messages under that id.
    // Cameras that live in one test at the same time therefore need different names.
    auto* cam = Comp<CameraComponent>(Make("cam", (int)H(name)));
    if (!cam) return nullptr;
    // Slots that named does not mention stay null, which leaves them to the stored tracks and
    // their channels.
    const AnimTrack* slots[CAMTRACK_COUNT] = {};
    for (auto [slot, t] : named) slots[slot] = t;
    cam->HostCameraCreate(&rom, stored.data(), (int)stored.size(), slots);
    // Reaches the camera through the on message that the "cam" archetype sets. The camera is on
    // afterwards but its cursor is still paused; a test that wants motion calls AnimPlay.
    cam->Message((int)H("on"));
    return cam;
  }
};

// ---- Building ----------------------------------------------------------------------

TEST_F(CutsceneCameraTest, FieldOfViewBecomesDegreesForEitherScreen) {
  for (int wide : {0, 1}) {
    Quickstep_isWideScreen = wide;
    CameraComponent* cam = MakeCamera(wide ? "w" : "n", Rom(), {});
    ASSERT_TRUE(cam && cam->GetCamera());
    // The record's 45 degrees divided by its aspect of 4/3 give 33.75. The result is the same on a
    // wide screen, where just the aspect changes, to 16/9.
    EXPECT_NEAR(cam->GetCamera()->cam.fov, 33.75f, 1e-3f) << "wide " << wide;
    EXPECT_NEAR(cam->GetCamera()->cam.aspect, wide ? 1.77778f : 4.0f / 3.0f, 1e-4f);
  }
}

TEST_F(CutsceneCameraTest, ModeComesFromTheQuaternionAndTheRotationChannel) {
  LoadedTrack rot2(AnimWriter::Track(ANIMKEY_LINQ, 5, 0, {AnimWriter::LinQ(0, {0, 0, 0, 1})}), CAMCHANNEL_ROTATION);
  LoadedTrack rot4(AnimWriter::Track(ANIMKEY_LINQ, 5, 0, {AnimWriter::LinQ(0, {0, 0, 0, 1})}),
                   CAMCHANNEL_ROTATION_CONVERT);
  // A sound track on channel 7, which the camera is expected to bind to no slot.
  LoadedTrack other(AnimWriter::Track(ANIMKEY_LINV, 4, 0, {AnimWriter::LinV(0, {1, 2, 3})}), 7);
  struct Case {
    const char* name;
    Q_t orient;
    const AnimTrack* track;
    u32 kind;
  } cases[] = {
      {"c1", {0, 0, 0, 0}, nullptr, CAM_EYE_LOOKAT},       {"c2", {0, 0, 0, 1}, nullptr, CAM_EYE_ORIENT},
      {"c3", {0, 0.5f, 0, 0}, rot2.track, CAM_EYE_ORIENT}, {"c4", {0, 0, 0, 1}, rot4.track, CAM_CONVERT},
      {"c5", {0, 0, 0, 0}, other.track, CAM_EYE_LOOKAT},
  };
  // c1 and c2 show the quaternion alone choosing the mode, c3 and c4 differ in the channel of the
  // rotation track, and c4 shows that the convert channel wins over a plain orientation. c5 must
  // come out like c1, as its track is not bound.
  for (const Case& c : cases) {
    // For c1 and c2 this is a list holding one null track, not an empty list, so building must
    // also cope with a null entry.
    CameraComponent* cam = MakeCamera(c.name, Rom(c.orient), {c.track});
    ASSERT_TRUE(cam && cam->GetCamera());
    EXPECT_EQ(c.kind, cam->GetCamera()->cam.kind) << c.name;
    // Both rotation channels end up in the same slot; the channel's difference shows in the
    // camera's kind and not in the slot.
    EXPECT_EQ(c.track && c.track != other.track ? c.track : nullptr, cam->GetTrack(CAMTRACK_ROTATION)) << c.name;
    EXPECT_EQ(nullptr, cam->GetTrack(CAMTRACK_EYE)) << c.name << ": a channel-7 track is ignored";
  }
}

TEST_F(CutsceneCameraTest, CursorSpansAllTracksAndLoopsWhenAnyTrackWraps) {
  LoadedTrack eye = EyeTrack(0.5f, 2.0f);
  LoadedTrack vis = FloatTrack({{1.0f, 1.0f}, {3.0f, 1.0f}});
  LoadedTrack notes = NoteTrack({AnimWriter::Note(0.25f * kTick, 0)});
  CameraComponent* cam = MakeCamera("a", Rom(), {eye.track, notes.track}, {{CAMTRACK_VISIBILITY, vis.track}});
  ASSERT_TRUE(cam);
  EXPECT_EQ(notes.track, cam->GetNoteTrack());
  EXPECT_EQ(vis.track, cam->GetTrack(CAMTRACK_VISIBILITY));
  const TimeCtrl& tc = cam->GetTimeCtrl();
  // The span is the earliest start and the latest end over the three tracks: the notes begin first
  // at 0.25 s and the visibility track ends last at 3 s. The eye track, 0.5 s to 2 s, sets neither
  // bound.
  EXPECT_FLOAT_EQ(0.25f * kTick, tc.start);
  EXPECT_FLOAT_EQ(3.0f * kTick, tc.end);
  EXPECT_TRUE(tc.flags & TIMECTRL_PAUSED);
  EXPECT_EQ(1.0f, tc.count);

  LoadedTrack wrap = EyeTrack(0, 1, AnimWriter::TrackFlags(false, true));
  CameraComponent* looping = MakeCamera("b", Rom(), {wrap.track});
  ASSERT_TRUE(looping);
  // A count of 0 is the looping case, against the single play of 1 above. One wrapping track is
  // enough for it.
  EXPECT_EQ(0.0f, looping->GetTimeCtrl().count);
}

TEST_F(CutsceneCameraTest, PlaysTheEyeTrackAndMovesItsContainerUnderItsParent) {
  LoadedTrack eye = EyeTrack();
  ComponentContainer* parent = Make("plain", (int)H("parent"));
  // Vectors are rows here, so the translation stands in the last row: the parent sits at y = 100.
  Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 100, 0, 1}}};
  parent->SetMtx(&at);
  parent->UpdateCompMtx();
  // Built by hand because MakeCamera has no way to pass a parent.
  auto* cam = Comp<CameraComponent>(Make("cam", (int)H("child"), parent));
  ASSERT_TRUE(cam);
  cam->Init();
  EXPECT_TRUE(parent->GetChild()->IsMovable());
  const AnimTrack* stored[] = {eye.track};
  const Cam rom = Rom();
  cam->HostCameraCreate(&rom, stored, 1, nullptr);
  cam->Message((int)H("on"));
  cam->AnimPlay(1);
  // Half of the one-second track puts the eye at x = 5, and the parent adds 100 to y. The
  // container has to follow to the same place. The next step of 0.75 s runs past the end at 1 s,
  // so x stops at 10 and the animation is done.
  cam->Update(0.5f);
  const V_t& e = cam->GetCamera()->cam.eye;
  EXPECT_NEAR(5.0f, e.x, 1e-3f);
  EXPECT_NEAR(100.0f, e.y, 1e-3f) << "the eye is carried into the parent's space";
  EXPECT_NEAR(5.0f, parent->GetChild()->GetCompPos()->x, 1e-3f);
  EXPECT_NEAR(100.0f, parent->GetChild()->GetCompPos()->y, 1e-3f);
  cam->Update(0.75f);
  EXPECT_TRUE(cam->AnimIsDone());
  EXPECT_NEAR(10.0f, cam->GetCamera()->cam.eye.x, 1e-3f);
}

TEST_F(CutsceneCameraTest, OrientationModeTakesTheParentsRotation) {
  ComponentContainer* parent = Make("plain", (int)H("parent"));
  // A quarter turn about y, at (0, 0, 10).
  Mtx_t at = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 10, 1}}};
  parent->SetMtx(&at);
  parent->UpdateCompMtx();
  auto* cam = Comp<CameraComponent>(Make("cam", (int)H("child"), parent));
  ASSERT_TRUE(cam);
  // The eye (0, 0, 5) times the parent's matrix is 5 * (1, 0, 0) plus (0, 0, 10), which is (5, 0,
  // 10).
  const Cam rom = Rom({0, 0, 0, 1});
  cam->HostCameraCreate(&rom, nullptr, 0, nullptr);
  const Cam& c = cam->GetCamera()->cam;
  ASSERT_EQ(CAM_EYE_ORIENT, c.kind);
  // A quarter turn has sine and cosine of 45 degrees, 0.70711, in y and w. The absolute values are
  // compared because a quaternion and its negative are the same rotation.
  EXPECT_NEAR(0.70711f, std::fabs(c.orient.y), 1e-4f);
  EXPECT_NEAR(0.70711f, std::fabs(c.orient.w), 1e-4f);
  EXPECT_NEAR(5.0f, c.eye.x, 1e-4f) << "the record's eye (0, 0, 5) turned and moved";
  EXPECT_NEAR(10.0f, c.eye.z, 1e-4f);
  cam->TurnOn();
  // Update must start again from the record and not from the camera already turned into the
  // parent's space; otherwise the turn would be applied a second time.
  cam->Update(0.1f);
  EXPECT_NEAR(0.70711f, std::fabs(cam->GetCamera()->cam.orient.y), 1e-4f) << "not turned twice";
  EXPECT_NEAR(5.0f, cam->GetCamera()->cam.eye.x, 1e-4f);
}

TEST_F(CutsceneCameraTest, FrozenTimeRunsOnTheUnscaledDelta) {
  LoadedTrack eye = EyeTrack();
  CameraComponent* cam = MakeCamera("a", Rom(), {eye.track});
  ASSERT_TRUE(cam);
  cam->AnimPlay(1);
  TimeScale::mvMultiplier = 0.0f;
  TimeScale::mvUnscaledDelta = 0.25f;
  // The step passed in is 0, as it is while time is frozen. The cursor must advance by the
  // unscaled 0.25 s instead, which gives x = 2.5.
  cam->Update(0.0f);
  EXPECT_NEAR(2.5f, cam->GetCamera()->cam.eye.x, 1e-3f);
}

// ---- Visibility and notes ------------------------------------------------------------

TEST_F(CutsceneCameraTest, HiddenByItsVisibilityTrackAndClearsTheHaloFlagOnceWhenShown) {
  // Zero up to 1 s and one from 1.01 s, so the change falls between the updates that end at 0.5 s
  // and at 1.5 s and no interpolated value is ever sampled.
  LoadedTrack vis = FloatTrack({{0, 0.0f}, {1, 0.0f}, {1.01f, 1.0f}, {3, 1.0f}});
  CameraComponent* cam = MakeCamera("a", Rom(), {}, {{CAMTRACK_VISIBILITY, vis.track}});
  ASSERT_TRUE(cam);
  cam->AnimPlay(1);
  cam->Update(0.5f);
  EXPECT_TRUE(cam->GetFlags() & CameraComponent::FLAG_ON);
  EXPECT_FALSE(cam->IsActive());
  EXPECT_EQ(1, HaloMgr::snTrailHistoryValid);
  cam->Update(1.0f);
  EXPECT_TRUE(cam->IsActive());
  EXPECT_EQ(0, HaloMgr::snTrailHistoryValid);
  // Puts the flag back to 1, so that a second clearing by the next update would be noticed.
  HaloMgr::ResetHaloTrailHistory();
  cam->Update(0.5f);
  EXPECT_EQ(1, HaloMgr::snTrailHistoryValid) << "still showing: no new reset";
  cam->Message((int)H("off"));
  EXPECT_FALSE(cam->IsActive());
  EXPECT_EQ(nullptr, cam->GetCamera());
}

TEST_F(CutsceneCameraTest, NotesMessageTheContainerSetTheTimeScaleAndCallScriptOnce) {
  Load("function notefn()\n  if hits == nil then hits = 0 end\n  hits = hits + 1\nend");
  struct Case {
    f32 scale;
    // A negative scale freezes time (0), a positive one is taken as it is, and 0 leaves the
    // multiplier alone. The multiplier starts at 0.75, which differs from the results of the other
    // two cases.
    f32 expect;
  } cases[] = {{-1.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 0.75f}};
  for (const Case& c : cases) {
    TimeScale::mvMultiplier = 0.75f;
    // Equal to the step given to Update, so the note at 0.2 s is passed whichever of the two
    // drives the cursor.
    TimeScale::mvUnscaledDelta = 0.3f;
    LoadedTrack notes =
        NoteTrack({AnimWriter::Note(0.2f * kTick, NOTEFLAG_SCRIPT_CALL, H("notefn"), H("hit"), 0, 0, c.scale),
                   AnimWriter::Note(kTick, 0)});
    gLog.clear();
    CameraComponent* cam = MakeCamera(std::to_string(c.scale).c_str(), Rom(), {notes.track});
    ASSERT_TRUE(cam);
    cam->AnimPlay(1);
    cam->Update(0.3f);
    EXPECT_EQ(c.expect, TimeScale::mvMultiplier) << c.scale;
    EXPECT_EQ(std::vector<std::string>{std::to_string((int)H(std::to_string(c.scale).c_str())) + ":hit"}, gLog);
  }
  // The notes only queue their script calls, so the function runs here, after the loop: three
  // cases with one call each make 3.
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(3.0f, Number("hits")) << "one call per note";
}

// ---- Persistence ---------------------------------------------------------------------

TEST_F(CutsceneCameraTest, SavedBlockRestoresOnFlagCursorViewAndContainer) {
  LoadedTrack eye = EyeTrack();
  CameraComponent* cam = MakeCamera("a", Rom(), {eye.track});
  ASSERT_TRUE(cam);
  cam->AnimPlay(1);
  cam->Update(0.5f);
  // Stopped before saving, so the restored cursor is paused too and the later Update(0.1f) cannot
  // move it away from 0.5 s.
  cam->AnimStop();
  ASSERT_EQ(16u, cam->PersistenceSize());
  u8 block[16];
  EXPECT_EQ(block + 16, cam->PersistenceSave(block));

  ComponentContainer* other = Make("cam", (int)H("b"));
  auto* restored = Comp<CameraComponent>(other);
  const AnimTrack* stored[] = {eye.track};
  const Cam rom = Rom();
  // The second camera gets the same record and track by hand before the block is loaded, since the
  // restored cursor needs a track to be read against.
  restored->HostCameraCreate(&rom, stored, 1, nullptr);
  EXPECT_EQ(block + 16, restored->PersistenceLoad(block));
  EXPECT_TRUE(restored->GetFlags() & CameraComponent::FLAG_ON);
  EXPECT_TRUE(restored->GetFlags() & CameraComponent::FLAG_JUST_LOADED);
  EXPECT_FLOAT_EQ(cam->GetTimeCtrl().time, restored->GetTimeCtrl().time);
  restored->Update(0.1f);  // paused: the view still follows the restored cursor
  EXPECT_NEAR(5.0f, restored->GetCamera()->cam.eye.x, 1e-3f);
  EXPECT_NEAR(5.0f, other->GetCompPos()->x, 1e-3f);
  EXPECT_FALSE(restored->GetFlags() & CameraComponent::FLAG_JUST_LOADED);

  // A block of zeros says the camera was off. Loading it must switch off the camera that the first
  // block turned on, and its view goes too.
  u8 off[16] = {};
  restored->PersistenceLoad(off);
  EXPECT_EQ(nullptr, restored->GetCamera());
  EXPECT_FALSE(restored->GetFlags() & CameraComponent::FLAG_ON);
}

TEST_F(CutsceneCameraTest, ResetFollowsOnAtStartAndRewindsTheCursor) {
  LoadedTrack eye = EyeTrack();
  ComponentContainer* c = Make("animcam", (int)H("r"));
  auto* cam = Comp<CameraComponent>(c);
  auto* anim = Comp<CameraAnimatorComponent>(c);
  ASSERT_TRUE(cam && anim);
  anim->Init();
  const AnimTrack* stored[] = {eye.track};
  const Cam rom = Rom();
  cam->HostCameraCreate(&rom, stored, 1, nullptr);
  cam->TurnOn();
  cam->AnimPlay(1);
  cam->Update(0.5f);

  cam->PersistenceReset();  // on-at-start clear: off, cursor back at 0
  EXPECT_EQ(nullptr, cam->GetCamera());
  EXPECT_EQ(0.0f, cam->GetTimeCtrl().time);
  // Changed on this instance, so the same camera can be reset with both values of the setting.
  cam->mSettings.startsOn = 1;
  cam->PersistenceReset();
  EXPECT_NE(nullptr, cam->GetCamera());
  EXPECT_TRUE(cam->GetFlags() & CameraComponent::FLAG_ON);

  // The animator acts on the camera of its own container, which is why the results are read from
  // the camera's cursor.
  anim->PersistenceReset();  // on-at-start clear: a stop
  EXPECT_TRUE(cam->GetTimeCtrl().flags & TIMECTRL_PAUSED);
  anim->mSettings.startsOn = 1;
  anim->PersistenceReset();
  EXPECT_FALSE(cam->GetTimeCtrl().flags & TIMECTRL_PAUSED) << "started";
  EXPECT_EQ(0, anim->IsFinishedSent());
}

// ---- Animator ------------------------------------------------------------------------

TEST_F(CutsceneCameraTest, AnimatorPlaysLoopsSendsFinishedOncePerStartAndStops) {
  LoadedTrack eye = EyeTrack();
  ComponentContainer* c = Make("animcam", (int)H("ac"));
  auto* cam = Comp<CameraComponent>(c);
  auto* anim = Comp<CameraAnimatorComponent>(c);
  ASSERT_TRUE(cam && anim);
  anim->Init();
  ASSERT_EQ(cam, anim->GetCamera());
  EXPECT_EQ(CAMANIM_MODE_LOOPS | CAMANIM_MODE_PLAY_TO, anim->mSettings.modes);
  const AnimTrack* stored[] = {eye.track};
  const Cam rom = Rom();
  cam->HostCameraCreate(&rom, stored, 1, nullptr);
  cam->TurnOn();

  c->SendMsg((int)H("start"), 0);
  EXPECT_EQ(2.0f, cam->GetTimeCtrl().count) << "loops win over play-to";
  gLog.clear();
  for (int i = 0; i < 5; i++) {
    // The camera moves the cursor first, then the animator looks at it. Two loops of one second
    // are over within these 2.5 s, and the log must hold a single "x" however many updates follow
    // the end.
    cam->Update(0.5f);
    anim->Update(0.5f);
  }
  EXPECT_TRUE(cam->AnimIsDone());
  EXPECT_EQ(std::vector<std::string>{std::to_string((int)H("ac")) + ":x"}, gLog);

  u8 block[4];
  anim->PersistenceSave(block);
  // The saved word is big-endian and holds whether the finished message went out.
  EXPECT_EQ(1u, ReadBE32(block));

  gLog.clear();
  // A new start clears the finished mark, so loading the block afterwards visibly brings it back.
  c->SendMsg((int)H("start"), 0);
  EXPECT_EQ(0, anim->IsFinishedSent());
  c->SendMsg((int)H("stop"), 0);
  EXPECT_TRUE(cam->GetTimeCtrl().flags & TIMECTRL_PAUSED);
  anim->PersistenceLoad(block);
  EXPECT_EQ(1, anim->IsFinishedSent());
}

// ---- Definition ----------------------------------------------------------------------

TEST_F(CutsceneCameraTest, SkippableOnceSeenAlsoAcrossASave) {
  auto* cs = Comp<CutsceneComponent>(Make("scene", (int)H("s")));
  ASSERT_TRUE(cs);
  cs->Init();
  EXPECT_EQ(0, cs->IsSkippable());
  u8 block[4];
  cs->PersistenceSave(block);
  EXPECT_EQ(0u, ReadBE32(block));
  // Finishing is what marks the scene as seen, and with the archetype's setting a seen scene may
  // be skipped.
  cs->SendFinishedMessage();
  EXPECT_EQ(1, cs->IsSkippable());
  cs->PersistenceSave(block);

  auto* fresh = Comp<CutsceneComponent>(Make("scene", (int)H("t")));
  fresh->Init();
  fresh->PersistenceLoad(block);
  EXPECT_EQ(1, fresh->IsSkippable());
  // Loading can add the seen mark but not take it away. The cast is there because PersistenceLoad
  // takes a non-const pointer; it must not write through it.
  const u8 zero[4] = {};
  fresh->PersistenceLoad(const_cast<u8*>(zero));
  EXPECT_EQ(1, fresh->IsSkippable()) << "a zero word leaves it";
}

TEST_F(CutsceneCameraTest, FinishedAndFadeMessagesAndThePlayerVisibility) {
  ComponentContainer* c = Make("scene", (int)H("s"));
  auto* cs = Comp<CutsceneComponent>(c);
  ASSERT_TRUE(cs);
  c->SendMsg((int)H("start"), 0);
  EXPECT_EQ(1, PlayerMgr::HostGetDontRender()) << "hidden at once without a start fade-out";
  cs->SendFinishedMessage();
  EXPECT_EQ(0, PlayerMgr::HostGetDontRender());

  // With a start fade-out the player is hidden by the faded-out message and not by the start, so
  // he does not vanish in full view.
  cs->mSettings.startFadeOut = 1;
  gLog.clear();
  c->SendMsg((int)H("start"), 0);
  EXPECT_EQ(0, PlayerMgr::HostGetDontRender()) << "visible until the screen is covered";
  cs->SendFadeOutMessage();
  EXPECT_EQ(1, PlayerMgr::HostGetDontRender());
  cs->SendFinishedMessage();
  const std::string id = std::to_string((int)H("s"));
  EXPECT_EQ((std::vector<std::string>{id + ":start", id + ":out", id + ":yes"}), gLog);

  cs->ProblemsReport();
  cs->ProblemsReport();
  cs->ProblemsClear();
  // Reports are counted and not just flagged: two reports and one clear leave one open.
  EXPECT_EQ(1, cs->GetProblems());
}

TEST_F(CutsceneCameraTest, GathersOwnThenDescendantsDepthFirstThenExtrasAtMostTheLimit) {
  ComponentContainer* root = Make("scene", (int)H("root"));
  auto* cs = Comp<CutsceneComponent>(root);
  ASSERT_TRUE(cs);
  // Children are linked at the front: make them last to first.
  ComponentContainer* b = Make("cam", (int)H("b"), root);
  ComponentContainer* a = Make("plain", (int)H("a"), root);
  ComponentContainer* a2 = Make("cam", (int)H("a2"), a);
  ComponentContainer* a1 = Make("cam", (int)H("a1"), a);
  ComponentContainer* extraB = Make("cam", (int)H("extra_b"));
  ComponentContainer* extraA = Make("cam", (int)H("extra_a"));
  Make("plain", (int)H("plain"));
  ASSERT_EQ(a, root->GetChild());

  CameraComponent* out[CutsceneComponent::MAX_CAMERAS];
  const int n = cs->GetCameras(out, CutsceneComponent::MAX_CAMERAS);
  // The scene's own camera comes first. "a" has no camera but its children are still visited, a1
  // before a2, and then b. The extras follow in the order of the list, without "nobody" and
  // "plain".
  std::vector<CameraComponent*> expect = {Comp<CameraComponent>(root),   Comp<CameraComponent>(a1),
                                          Comp<CameraComponent>(a2),     Comp<CameraComponent>(b),
                                          Comp<CameraComponent>(extraA), Comp<CameraComponent>(extraB)};
  EXPECT_EQ(expect, std::vector<CameraComponent*>(out, out + n));

  // The limit cuts the same order short, leaving root, a1 and a2, and the return value is the
  // number written.
  EXPECT_EQ(3, cs->GetCameras(out, 3));
  EXPECT_EQ(Comp<CameraComponent>(a2), out[2]);
  cs->mSettings.includeChildren = 0;
  // Without the children the list is root, extra_a and extra_b.
  EXPECT_EQ(3, cs->GetCameras(out, CutsceneComponent::MAX_CAMERAS));
  EXPECT_EQ(Comp<CameraComponent>(extraA), out[1]);

  cs->mSettings.includeChildren = 1;
  // The 25 new cameras hang below b, so they come after it and b keeps index 3. With the six from
  // before there are more than the array holds.
  for (int i = 0; i < 25; i++) Make("cam", (int)H(("more" + std::to_string(i)).c_str()), b);
  EXPECT_EQ(CutsceneComponent::MAX_CAMERAS, cs->GetCameras(out, CutsceneComponent::MAX_CAMERAS));
  EXPECT_EQ(Comp<CameraComponent>(b), out[3]);
}

}  // namespace
