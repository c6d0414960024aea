// The mesh effect components: flip-book frames, loops and restarts;
// blinking; spinning and external matrices; the damped shear, drawn.

#include <cmath>
#include <cstdio>
#include <string>

#include "components/mesheffect.h"
#include "core/hostnames.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// This id is used on both sides: TestMesh registers the cube under it, and baked settings or a ROM
// instance name it again. The two must agree for a component to find its mesh.
constexpr u32 kCube = 0xC0BE;
constexpr u32 kOnAtStart = 0x8DDAF3EE, kStart = 0x8541406C;
constexpr u32 kFrames = 0xB63A6DA6, kFrameTime = 0xD4538CAC, kLoop = 0xC806A61B;
constexpr u32 kMeshId = 0xACD1EBB8;
constexpr u32 kBlinkStart = 0xFEBBB42D, kBlinkStop = 0x772C6422, kHalfPeriod = 0x957FD4B0;
constexpr u32 kSpeed = 0xD53154E5;
constexpr u32 kAmplitude = 0x8056B5B7, kDamping = 0x440E3A6A, kFrequency = 0x267FB813, kRow0 = 0x96AB2C45;

// The cast has no run-time check: looking up by T::TYPE is what ties the result to T, so the
// container must hold a component baked with that same type.
template <class T>
T* Of(ComponentContainer* c) {
  return static_cast<T*>(c->GetComponentByType(T::TYPE));
}

class MeshEffectTest : public RenderCompTest {
 protected:
  void SetUp() override {
    MeshEffectFactoriesForceLink();
    RenderCompTest::SetUp();
  }
};

// Both books get the same four steps of 0.1 s over three frames of 0.1 s. The first step still
// shows frame 0, so the frames read 0, 1, 2, and the fourth step passes the end: one book stops
// there, the other wraps.
TEST_F(MeshEffectTest, FlipBookPlaysItsFramesThenStopsOrLoops) {
  TestMesh a(1, SceneTest_Cube(false, 0)), b(2, SceneTest_Cube(false, 0)), c3(3, SceneTest_Cube(false, 0));
  // The inner lambda captures loop by value because it is called after book has returned, when the
  // parameter is gone.
  auto book = [](int loop) {
    return [loop](W& w) {
      w.Word(kOnAtStart, 1);
      w.Word(kStart, H("go"));
      w.List(kFrames, {1, 2, 3}, 3);
      w.Float(kFrameTime, 0.1f);
      w.Word(kLoop, (u32)loop);
    };
  };
  Bake({{"once", {CompSpec{"book", (u32)MeshAnimComponent::TYPE, book(0)}}},
        {"loop", {CompSpec{"book", (u32)MeshAnimComponent::TYPE, book(1)}}}});
  MeshAnimComponent* once = Of<MeshAnimComponent>(MakeAt("once", 1, 0, 0, 0));
  MeshAnimComponent* loop = Of<MeshAnimComponent>(MakeAt("loop", 2, 0, 0, 0));
  ASSERT_EQ(once->GetNumFrames(), 3u);
  std::vector<u32> seen;
  for (int i = 0; i < 4; i++) {
    Step(0.1f);
    // The frame is recorded only while the book is on, so the fourth step, which ends it, adds
    // nothing to the list.
    if (once->IsOn()) seen.push_back(once->GetFrame());
  }
  EXPECT_EQ(seen, (std::vector<u32>{0, 1, 2}));
  // Dead here is a state, not a deletion: the same pointer takes a start message below and plays
  // again.
  EXPECT_TRUE(once->IsDead());
  EXPECT_TRUE(loop->IsOn());
  EXPECT_EQ(loop->GetFrame(), 0u);  // wrapped
  // A start while a looping book plays changes nothing; a stopped one restarts at 0.
  Step(0.1f);
  // The fifth step moved the loop from its wrapped frame 0 to 1, so a wrongly accepted restart
  // would show up as 0.
  loop->Message((int)H("go"));
  EXPECT_EQ(loop->GetFrame(), 1u);
  once->Message((int)H("go"));
  EXPECT_TRUE(once->IsOn());
  EXPECT_EQ(once->GetFrame(), 0u);
  // Queued in bin 9 while playing and on screen.
  Step(0.05f);
  BeginScene();
  EXPECT_EQ(once->Render(1), 2);
  // The bin has to be counted before RenderMgr_Render, which draws and empties it.
  EXPECT_EQ(BinCount(9), 1u);
  RenderMgr_Render();
}

// With no frame time baked, the first update already leaves frame 0, unlike the timed book, which
// still shows it after one step. Listing mesh 1 twice makes two separate frames, so the index goes
// 0, 1 and back to 0.
TEST_F(MeshEffectTest, FlipBookWithoutFrameTimeStepsOneFramePerUpdate) {
  TestMesh a(1, SceneTest_Cube(false, 0));
  Bake({{"book", {CompSpec{"book", (u32)MeshAnimComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.Word(kLoop, 1);
                             w.List(kFrames, {1, 1}, 2);
                           }}}}});
  MeshAnimComponent* m = Of<MeshAnimComponent>(MakeAt("book", 3, 0, 0, 0));
  Step();
  EXPECT_EQ(m->GetFrame(), 1u);
  Step();
  EXPECT_EQ(m->GetFrame(), 0u);
}

// A frame that names no mesh is named once, with the archetype's setting,
// however many books the archetype makes; the book plays its other frames.
TEST_F(MeshEffectTest, AFlipBookFrameThatNamesNothingIsNamedOnce) {
  TestMesh a(1, SceneTest_Cube(false, 0));
  Bake({{"book", {CompSpec{"book", (u32)MeshAnimComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.List(kFrames, {1, 99}, 2);
                           }}}}});
  // Reports are remembered across calls, so they are cleared first; otherwise an earlier one could
  // suppress the line expected here. The capture then spans both MakeAt calls, which is what shows
  // that the second book adds no line.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  MeshAnimComponent* m = Of<MeshAnimComponent>(MakeAt("book", 5, 0, 0, 0));
  MakeAt("book", 6, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  char line[160], buf[16];
  // The missing frame 99 is written as eight hex digits: 99 is 0x63.
  snprintf(line, sizeof line, "the setting 'flip_meshes' of the archetype '%s' names the mesh '0x00000063'",
           HostNames_Written(H("book"), buf, sizeof buf));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  // The frame without a mesh keeps its place in the count.
  EXPECT_EQ(m->GetNumFrames(), 2u);
}

TEST_F(MeshEffectTest, BlinkingTogglesAndStopsHiddenOrShown) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"lamp", {CompSpec{"blink", (u32)MeshBlinkingComponent::TYPE, [](W& w) {
                             w.Word(kOnAtStart, 1);
                             w.Word(kMeshId, kCube);
                             w.Word(kBlinkStart, H("on"));
                             w.Word(kBlinkStop, H("off"));
                             w.Float(kHalfPeriod, 0.5f);
                           }}}}});
  ComponentContainer* c = MakeAt("lamp", 4, 0, 0, 0);
  MeshBlinkingComponent* b = Of<MeshBlinkingComponent>(c);
  c->SendMsg((int)H("on"), 0);
  std::vector<int> shown;
  for (int i = 0; i < 4; i++) {
    // Two steps of 0.25 s make one half period of 0.5 s. The lamp is shown at 0.25, toggles to
    // hidden at 0.5, stays so at 0.75 and returns at 1.0, giving 1, 0, 0, 1.
    Step(0.25f);
    BeginScene();
    // Render returns 1 whether the lamp is shown or hidden, so only the count in bin 5 tells the
    // two apart.
    EXPECT_EQ(c->Render(1), 1);
    shown.push_back((int)BinCount(5));
    RenderMgr_Render();
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 0, 0, 1}));
  // The saved state is two big-endian 16-bit words. It is taken while the lamp is shown and
  // blinking, so that loading it after the stop must bring both back.
  u8 image[4];
  b->PersistenceSave(image);
  EXPECT_EQ(ReadBE16(image), 1u);
  EXPECT_EQ(ReadBE16(image + 2), 1u);
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(b->IsVisible());
  EXPECT_FALSE(b->IsBlinking());
  b->PersistenceLoad(image);
  EXPECT_TRUE(b->IsVisible());
  EXPECT_TRUE(b->IsBlinking());
}

TEST_F(MeshEffectTest, RotatingMeshFollowsAGivenMatrixAndResumesItsSpin) {
  TestMesh cube(kCube, SceneTest_Cube(true, 0));
  Bake({{"fan", {CompSpec{"spin", (u32)MeshRotateComponent::TYPE, [](W& w) {
                            w.Word(kOnAtStart, 1);
                            w.Word(kMeshId, kCube);
                            w.Float(kSpeed, 90.0f);  // degrees per second
                          }}}}});
  ComponentContainer* c = MakeAt("fan", 5, 0, 0, 0);
  MeshRotateComponent* r = Of<MeshRotateComponent>(c);
  Step(1.0f);
  // 90 degrees per second for one second is a quarter turn, held in radians.
  EXPECT_NEAR(r->GetAngle(), (float)M_PI / 2, 1e-5);
  EXPECT_NE(r->GetLightState(), nullptr);
  const Mtx_t held = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}}};
  // The component keeps the pointer, not a copy, so held must outlive its use. The spin stands
  // still meanwhile, and clearing the pointer resumes from the kept angle: pi/2 plus one more
  // second gives pi, with no catching up.
  r->SetVisualMtx(&held);
  Step(1.0f);
  EXPECT_NEAR(r->GetAngle(), (float)M_PI / 2, 1e-5);
  EXPECT_EQ(r->GetVisualMtx(), &held);
  BeginScene();
  EXPECT_EQ(c->Render(1), 1);
  EXPECT_EQ(BinCount(8), 1u);
  RenderMgr_Render();
  r->SetVisualMtx(nullptr);
  Step(1.0f);
  EXPECT_NEAR(r->GetAngle(), (float)M_PI, 1e-5);
  // The rotating mesh never keeps its container alive.
  EXPECT_TRUE(r->IsDead());
}

TEST_F(MeshEffectTest, ShearFollowsTheDampedSineAndIsDrawn) {
  TestMesh cube(kCube, SceneTest_Cube(false, 0));
  Bake({{"jelly",
         {CompSpec{"shear", (u32)MeshShearingComponent::TYPE,
                   [](W& w) {
                     w.Float(kAmplitude, 0.2f);
                     w.Float(kDamping, 2.0f);
                     w.Float(kFrequency, 10.0f);
                     w.Word(kRow0, 1);
                     w.Word(kOnAtStart, 1);
                   }}}},
        {"wobbly", {CompSpec{"shear", (u32)MeshShearingComponent::TYPE, [](W& w) {
                               w.Float(kAmplitude, 1.5f);
                               w.Float(kFrequency, 1.0f);
                               w.Word(kRow0, 1);
                               w.Word(kOnAtStart, 1);
                             }}}}});
  // Without a ROM instance the shear has no mesh: it culls 0 and never wobbles.
  MeshShearingComponent* s = Of<MeshShearingComponent>(MakeAt("jelly", 6, 0, 0, 0));
  Step(1.0f);
  EXPECT_FALSE(s->GetShearMtx()->m[0][1] != 0.0f);
  // Reset ends the first container, so s must be fetched again from the new one before it is used.
  Reset();
  // With its container's ROM-instance mesh.
  LoadInstance(7, "jelly", kCube);
  LoadInstance(8, "wobbly", kCube);
  ComponentContainer* c = MakeFromInstance(7);
  ASSERT_NE(c, nullptr);
  s = Of<MeshShearingComponent>(c);
  Step(1.0f);
  // At one second the shear is 0.2 * e^-1 * sin(10), about -0.04, with the sine taken in radians.
  EXPECT_NEAR(s->GetShearMtx()->m[0][1], 0.2f * expf(-1.0f) * sinf(10.0f), 1e-6);
  // The jelly container is removed first so that the reference image shows the wobbly one alone.
  Reset();
  ASSERT_NE(MakeFromInstance(8), nullptr);
  Frame(1.0f);
  ExpectMatchesReference("mesh_sheared");
  EXPECT_EQ(BinCount(8), 0u);  // drawn and emptied
}

}  // namespace
}  // namespace comptest
