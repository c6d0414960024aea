// The texture-scroll components: offsets written into the shared mesh data
// and wrapped, the mesh forgotten and found again, the script class, the
// accelerating ramps with their snap and end message, and persistence.

#include <cmath>

#include "components/meshcomponent.h"
#include "components/texscrollcomponent.h"
#include "gfx/mesh3d_wii.h"
#include "tests/components/render_fixture.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Each test bakes a container holding a mesh component and a scrolling component, creates it, and
// then drives it with timed steps, messages, script calls or a saved image. The scrolling
// component writes its offsets into the data of the mesh that the fixture owns, and the fixture
// reads them back from there, so an offset check covers the whole path from speed to mesh. Baking
// has to come before creation, and the fixture's mesh exists before either. Ramp tests mostly
// check the component's own speed and state flags instead.
constexpr u32 kCube = 0xC0BE;
// The first of these keys serves the mesh, scroll and ramp specs alike, and the stop key serves
// both scrolling components.
constexpr u32 kOnAtStart = 0x8DDAF3EE, kStart = 0x8541406C, kStop = 0xF7BE9018;
constexpr u32 kUSpeed = 0x2329343A, kVSpeed = 0xA5BD4694, kReset = 0xBF49DA72;
constexpr u32 kDecelerate = 0x736130F5, kEnded = 0x8C1D1043, kAccelTime = 0x9C352490, kDecelTime = 0xB8739520;
constexpr u32 kStartU = 0x59D1ED84, kStartV = 0xC0D8BC3E, kFullU = 0x91AF66A7, kFullV = 0x08A6371D;
constexpr u32 kEndU = 0x5D1BB070, kEndV = 0xC412E1CA;

// The cast is unchecked: it relies on T::TYPE being the type the component was baked with, as the
// specs here do.
template <class T>
T* Of(ComponentContainer* c) {
  return static_cast<T*>(c->GetComponentByType(T::TYPE));
}

// The second word is the id under which SetUp creates the cube, which ties the baked component to
// the mesh whose offsets the tests read.
CompSpec Mesh() {
  return CompSpec{"mesh", (u32)MeshComponent::TYPE, [](W& w) {
                    w.Word(kOnAtStart, 1);
                    w.Word(0xACD1EBB8, kCube);
                  }};
}

class TexScrollTest : public RenderCompTest {
 protected:
  void SetUp() override {
    TexScrollFactoriesForceLink();
    RenderCompTest::SetUp();
    // Created after the base set-up and deleted before the base tear-down, so the mesh lives
    // entirely inside the environment the base class provides.
    cube = new TestMesh(kCube, SceneTest_Cube(false, 0));
  }
  void TearDown() override {
    delete cube;
    RenderCompTest::TearDown();
  }
  f32 U() const { return cube->data->uvOffset[0]; }
  f32 V() const { return cube->data->uvOffset[1]; }
  TestMesh* cube = nullptr;
};

TEST_F(TexScrollTest, ScrollWrapsAndTheStopForgetsTheMesh) {
  Bake({{"belt", {Mesh(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) {
                                     w.Word(kOnAtStart, 1);
                                     w.Word(kStart, H("go"));
                                     w.Word(kStop, H("halt"));
                                     w.Word(kReset, H("zero"));
                                     // Opposite signs exercise both ends of the wrap: u leaves the
                                     // range past 1, v below 0.
                                     w.Float(kUSpeed, 0.5f);
                                     w.Float(kVSpeed, -0.25f);
                                   }}}}});
  ComponentContainer* c = MakeAt("belt", 1, 0, 0, 0);
  UVScrollComponent* s = Of<UVScrollComponent>(c);
  ASSERT_TRUE(s->IsScrolling());
  for (int i = 0; i < 9; i++) Step(0.2f);  // 1.8 s: u 0.9, v 0.55 (wrapped from -0.45)
  EXPECT_NEAR(U(), 0.9f, 1e-5);
  EXPECT_NEAR(V(), 0.55f, 1e-5);
  for (int i = 0; i < 5; i++) Step(0.2f);  // one more second: u 0.4 (wrapped once)
  EXPECT_NEAR(U(), 0.4f, 1e-5);
  c->SendMsg((int)H("halt"), 0);
  // Still scrolling, this second would carry u from 0.4 to 0.9, so the unchanged value below shows
  // that the stop took effect.
  Step(1.0f);
  EXPECT_NE(s->GetMesh(), nullptr);  // found on each use: offsets rewritten but still
  EXPECT_NEAR(U(), 0.4f, 1e-5);
  c->SendMsg((int)H("zero"), 0);
  // No step runs between the message and this check, so the reset itself has to write the zeros
  // into the mesh data.
  EXPECT_EQ(U(), 0.0f);
  EXPECT_EQ(V(), 0.0f);
  c->SendMsg((int)H("go"), 0);
  Step(0.5f);
  EXPECT_NEAR(U(), 0.25f, 1e-5);
  // The image is the scrolling word.
  u8 image[4];
  EXPECT_EQ(s->PersistenceSize(), 4u);
  s->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
  // The scroller is running again since the start message, so loading a zero word has a set flag
  // to clear.
  WriteBE32(image, 0);
  s->PersistenceLoad(image);
  EXPECT_FALSE(s->IsScrolling());
}

TEST_F(TexScrollTest, WithoutMessagesThereIsNoImageAndLoadResets) {
  Bake({{"belt", {Mesh(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) { w.Word(kOnAtStart, 1); }}}}});
  UVScrollComponent* s = Of<UVScrollComponent>(MakeAt("belt", 2, 0, 0, 0));
  EXPECT_EQ(s->PersistenceSize(), 0u);
  // The non-zero fill makes a stray write by the save visible; with an image size of 0, save and
  // load must also hand the pointer back without advancing it.
  u8 image[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(s->PersistenceSave(image), image);
  EXPECT_EQ(image[0], 0xAA);
  EXPECT_EQ(s->PersistenceLoad(image), image);
  EXPECT_TRUE(s->IsScrolling());
}

TEST_F(TexScrollTest, ScriptClassSetsAndReadsTheSpeeds) {
  Bake({{"belt", {Mesh(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) { w.Float(kUSpeed, 0.5f); }}}}});
  UVScrollComponent* s = Of<UVScrollComponent>(MakeAt("belt", 3, 0, 0, 0));
  // Traced through: u becomes 2, then 2.25. The text leaves v at its unset 0, and the modify call
  // takes it to -1, so the sum returned is 2.25 - 1 = 1.25.
  Load(
      "function speeds(s)\n"
      "  s:setu(2)\n"
      "  s:modifyu(0.25)\n"
      "  s:setv('fast')\n"
      "  s:modifyv(-1)\n"
      "  return s:getu() + s:getv()\n"
      "end\n");
  VM::VarType self;
  VM::SetTable(&self, s->GetZephyrTable());
  VM::VarType r = Call("speeds", {self});
  ASSERT_EQ(r.type, VM::T_NUMBER);
  EXPECT_FLOAT_EQ(VM::GetNumber(&r), 1.25f);
  EXPECT_FLOAT_EQ(s->GetU(), 2.25f);
  EXPECT_FLOAT_EQ(s->GetV(), -1.0f);
}

TEST_F(TexScrollTest, SetVTakesANumber) {
  Bake({{"belt", {Mesh(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) { w.Float(kUSpeed, 0.5f); }}}}});
  UVScrollComponent* s = Of<UVScrollComponent>(MakeAt("belt", 3, 0, 0, 0));
  Load("function setv(s, v) s:setv(v) end\n");
  VM::VarType self, v;
  VM::SetTable(&self, s->GetZephyrTable());
  VM::SetNumber(&v, 0.75f);
  Call("setv", {self, v});
  EXPECT_FLOAT_EQ(s->GetV(), 0.75f);
  EXPECT_FLOAT_EQ(s->GetU(), 0.5f) << "the other axis kept";
}

// Each setter called without its number (after a call that left name hashes
// and functions in the slot) or with a text: one report, speeds unchanged.
TEST_F(TexScrollTest, ShortOrWrongArgumentsChangeNothing) {
  Bake({{"belt", {Mesh(), CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) { w.Float(kUSpeed, 0.5f); }}}}});
  UVScrollComponent* s = Of<UVScrollComponent>(MakeAt("belt", 3, 0, 0, 0));
  NativeArgs_RegisterStale();
  const char* const calls[] = {"s:setu()", "s:setv()", "s:modifyu()", "s:modifyv()", "s:setu('fast')"};
  std::string src;
  // Each call gets a function of its own, short0 to short4, so that its error report can be
  // counted separately.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i], "s");
  Load(src);
  VM::VarType self;
  VM::SetTable(&self, s->GetZephyrTable());
  for (size_t i = 0; i < std::size(calls); i++) {
    // Read afresh for each call, because the counter keeps the reports of the calls before it.
    const unsigned before = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str(), {self});
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << calls[i];
    EXPECT_FLOAT_EQ(s->GetU(), 0.5f) << calls[i];
    EXPECT_FLOAT_EQ(s->GetV(), 0.0f) << calls[i];
  }
}

CompSpec Ramp(float accelTime, float decelTime, float fullU, float fullV, float endU) {
  // Captured by value: the writer function is returned inside the spec and runs after Ramp's
  // parameters are gone.
  return CompSpec{"ramp", (u32)UVAccelerateScrollComponent::TYPE, [=](W& w) {
                    w.Word(kOnAtStart, 1);
                    w.Word(kStop, H("halt"));
                    w.Word(kDecelerate, H("slow"));
                    w.Word(kEnded, H("yes"));
                    w.Float(kAccelTime, accelTime);
                    w.Float(kDecelTime, decelTime);
                    w.Float(kStartU, 0.0f);
                    w.Float(kStartV, 0.0f);
                    w.Float(kFullU, fullU);
                    w.Float(kFullV, fullV);
                    w.Float(kEndU, endU);
                    w.Float(kEndV, 0.0f);
                  }};
}

TEST_F(TexScrollTest, AccelerationReachesFullSpeedThenDeceleratesToRest) {
  Bake({{"ramp", {Probe(), Mesh(), Ramp(2.0f, 1.0f, 1.0f, 0.2f, 0.0f)}}});
  ComponentContainer* c = MakeAt("ramp", 4, 0, 0, 0);
  UVAccelerateScrollComponent* r = Of<UVAccelerateScrollComponent>(c);
  EXPECT_EQ(r->GetState(), (u32)(UVAccelerateScrollComponent::RUNNING | UVAccelerateScrollComponent::ACCELERATING));
  // Twenty steps make up the 2 s ramp, at 0.5 per second for u and 0.1 for v. Rounding may leave
  // the sum just short of the target, hence the tolerance here and the extra step before the exact
  // comparisons, which rely on the snap.
  for (int i = 0; i < 20; i++) Step(0.1f);
  EXPECT_NEAR(r->GetSpeed()[0], 1.0f, 1e-5);
  EXPECT_NEAR(r->GetSpeed()[1], 0.2f, 1e-5);
  Step(0.1f);
  EXPECT_EQ(r->GetState(), (u32)UVAccelerateScrollComponent::RUNNING);
  EXPECT_EQ(r->GetSpeed()[0], 1.0f);
  gLog.clear();
  c->SendMsg((int)H("slow"), 0);
  // The slowdown takes 1 s, or ten steps; the two further steps allow for rounding and give a
  // repeated end message the chance to show up in the count.
  for (int i = 0; i < 12; i++) Step(0.1f);
  EXPECT_EQ(r->GetSpeed()[0], 0.0f);
  EXPECT_EQ(r->GetSpeed()[1], 0.0f);
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "4:yes"), 1);
  // At rest the texture stands still but the component still runs.
  const f32 u = U();
  Step(0.5f);
  EXPECT_EQ(U(), u);
  EXPECT_TRUE(r->GetState() & UVAccelerateScrollComponent::RUNNING);
  // Unlike the slowdown, which leaves the running flag set, the stop message clears the whole
  // state word.
  c->SendMsg((int)H("halt"), 0);
  EXPECT_EQ(r->GetState(), 0u);
}

TEST_F(TexScrollTest, AnAxisThatOvershootsFirstSnapsBoth) {
  Bake({{"ramp", {Mesh(), Ramp(2.0f, 1.0f, 1.0f, 0.2f, 0.0f)}}});
  UVAccelerateScrollComponent* r = Of<UVAccelerateScrollComponent>(MakeAt("ramp", 5, 0, 0, 0));
  // Resumed with v almost at full speed: v (0.1/s) passes 0.2 while u is at 0.05.
  u8 image[12];
  // The image is big-endian: the state word, then the u speed at byte 4 and the v speed at byte 8.
  WriteBE32(image, UVAccelerateScrollComponent::RUNNING | UVAccelerateScrollComponent::ACCELERATING);
  WriteBEF32(image + 4, 0.0f);
  WriteBEF32(image + 8, 0.19f);
  r->PersistenceLoad(image);
  // This step would take v from 0.19 to 0.21, past its target, but u only from 0 to 0.1. Both must
  // still land exactly on their full speeds, since the phase ends for the two axes together.
  Step(0.2f);
  EXPECT_FALSE(r->GetState() & UVAccelerateScrollComponent::ACCELERATING);
  EXPECT_EQ(r->GetSpeed()[0], 1.0f);
  EXPECT_EQ(r->GetSpeed()[1], 0.2f);
}

TEST_F(TexScrollTest, ZeroPhaseTimesEndAtTheFirstStep) {
  // With phase times of 0 a rate of speed change over time has no finite value, so the target
  // speeds must be reached without infinities or NaN getting into the offset.
  Bake({{"ramp", {Mesh(), Ramp(0.0f, 0.0f, 1.0f, 0.5f, 0.25f)}}});
  UVAccelerateScrollComponent* r = Of<UVAccelerateScrollComponent>(MakeAt("ramp", 6, 0, 0, 0));
  Step(0.1f);
  EXPECT_EQ(r->GetSpeed()[0], 1.0f);
  EXPECT_EQ(r->GetSpeed()[1], 0.5f);
  r->Decelerate();
  Step(0.1f);
  // A non-zero end speed shows that slowing down ends at the baked value and not simply at rest.
  EXPECT_EQ(r->GetSpeed()[0], 0.25f);
  EXPECT_FALSE(std::isnan(U()));
}

TEST_F(TexScrollTest, AccelerateImageRestoresThePhase) {
  Bake({{"ramp", {Mesh(), Ramp(2.0f, 1.0f, 1.0f, 0.2f, 0.0f)}}});
  UVAccelerateScrollComponent* r = Of<UVAccelerateScrollComponent>(MakeAt("ramp", 7, 0, 0, 0));
  // Half of the 2 s ramp, so the saved u speed is 0.5 and the accelerating flag is still set.
  Step(1.0f);
  u8 image[12];
  EXPECT_EQ(r->PersistenceSave(image), image + 12);
  EXPECT_EQ(ReadBE32(image), (u32)(UVAccelerateScrollComponent::RUNNING | UVAccelerateScrollComponent::ACCELERATING));
  EXPECT_NEAR(ReadBEF32(image + 4), 0.5f, 1e-5);
  // Puts the speed back to its start value of 0, so that the 0.5 found after the load can only
  // have come from the image.
  r->PersistenceReset();
  EXPECT_EQ(r->GetSpeed()[0], 0.0f);
  r->PersistenceLoad(image);
  EXPECT_NEAR(r->GetSpeed()[0], 0.5f, 1e-5);
  Step(1.0f);  // the acceleration was recomputed: full speed after the other second
  EXPECT_NEAR(r->GetSpeed()[0], 1.0f, 1e-5);
}

}  // namespace
}  // namespace comptest
