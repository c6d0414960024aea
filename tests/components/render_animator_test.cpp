// The animator component: the container's first animator owns the
// controller of its ROM instance's animation and places the container,
// later animators forward with their own settings, done messages, note
// keys, script commands, resets and persistence.

#include <cstring>

#include "components/animatorcomponent.h"
#include "components/meshcomponent.h"
#include "gfx/animctrl2.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"
#include "tests/components/render_fixture.h"
#include "tests/gfx/anim_test_util.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;
using namespace AnimWriter;

// Keys of the settings words handed to the override writer. One key can serve several component
// types: 0x8DDAF3EE is the animator's starts-on word here and the mesh's visible-at-start word in
// the store test at the end.
constexpr u32 kStartsOn = 0x8DDAF3EE, kOn = 0x8541406C, kDone = 0x8C1D1043;
constexpr u32 kModePlay = 0xA050A7DC, kModePlayTo = 0x6E023A40, kSetStart = 0xD14D703E;
constexpr u32 kTime = 0x6F949845, kStartTime = 0x84A5DA07;

// A ROM instance whose animation slides from x 0 to x 10 over one second
// (4800 ticks) and carries a note key with the message "hit" halfway.
struct SlidingInstance {
  // Two linear keys, so x grows evenly: at tick 2400, half a second in, it is 5.
  Loaded<AnimTrack, AnimTrack_Load> position{
      Track(ANIMKEY_LINV, 4, TrackFlags(false, false), {LinV(0, Vec(0, 0, 0)), LinV(4800, Vec(10, 0, 0))})};
  Loaded<AnimTrack, AnimTrack_Load> notes{
      Track(ANIMKEY_NOTE, 9, TrackFlags(false, false), {Note(2400, 0, 0, H("hit"))})};
  u8* record = nullptr;
  SlidingInstance() {
    // The record is zeroed first, so what the constructor does not write reads as zero.
    record = static_cast<u8*>(_Mem_AllocAlign(256, 4));
    memset(record, 0, 256);
    WriteBEF32(record + 52, 1.0f);  // the rotation (big-endian, as baked): identity
    // The record stores 32-bit pointers to the tracks, not copies, so the tracks have to live as
    // long as it does. They are members of the same struct, and the destructor frees the record
    // before they go.
    Ptr32<const AnimTrack> p = Ptr32<const AnimTrack>::From(position.get());
    memcpy(record + 56, &p, 4);
    p = Ptr32<const AnimTrack>::From(notes.get());
    memcpy(record + 72, &p, 4);
  }
  ~SlidingInstance() { Mem_Free(record); }
};

SlidingInstance* gInstance = nullptr;
// Both arguments are ignored, so each container of a test animates from the same record. gInstance
// must be set before a container asks for its instance.
RomInstance* Lookup(ComponentContainer*, u32) { return reinterpret_cast<RomInstance*>(gInstance->record); }

// On "go" plays the whole animation once and then sends "yes".
void PlayOnGo(W& w) {
  w.Word(kOn, H("go"));
  w.Word(kDone, H("yes"));
  w.Word(kModePlay, 1);
  w.Float(kTime, 1.0f);
}

// The fields callback writes the overrides of this one animator; the name is what Named and the
// scripts find it by.
CompSpec Animator(const char* name, std::function<void(W&)> fields) {
  return CompSpec{name, (u32)AnimatorComponent::TYPE, fields};
}

class AnimatorTest : public RenderCompTest {
 protected:
  void SetUp() override {
    AnimatorComponentFactoryForceLink();
    RenderCompTest::SetUp();
    // The instance has to exist before Lookup is installed, because Lookup dereferences gInstance
    // without a check.
    gInstance = new SlidingInstance;
    AnimatorComponent::HostSetRomInstanceLookup(Lookup);
  }
  void TearDown() override {
    // Teardown runs in reverse: first no new lookup can reach the instance, then the base fixture
    // cleans up, and last the tracks are freed, so nothing still animating is left with dangling
    // track pointers.
    AnimatorComponent::HostSetRomInstanceLookup(nullptr);
    RenderCompTest::TearDown();
    delete gInstance;
  }
  // The cast is unchecked: name must belong to an animator of the container.
  static AnimatorComponent* Named(ComponentContainer* c, const char* name) {
    return static_cast<AnimatorComponent*>(c->GetComponentByName((int)H(name)));
  }
  // With the default step, n steps advance the animation by n tenths of a second at normal speed.
  static void Steps(int n, float dt = 0.1f) {
    for (int i = 0; i < n; i++) Step(dt);
  }
};

TEST_F(AnimatorTest, AnimationPlacesTheContainerAndFiresNotesAndTheDoneMessage) {
  Bake({{"door", {Probe(), Animator("anim", PlayOnGo)}}});
  ComponentContainer* c = Make("door", 1);
  AnimatorComponent* a = Named(c, "anim");
  ASSERT_NE(a->GetController(), nullptr);
  EXPECT_TRUE(c->IsMovable());
  // Drops whatever creation logged, so the counts below start at the "go" message.
  gLog.clear();
  c->SendMsg((int)H("go"), 0);
  // Five steps of 0.1 reach 0.5 s, which is tick 2400 and x 5. The note sits exactly there and has
  // not fired yet, so the log holds just the "go" itself.
  Steps(5);
  EXPECT_NEAR(c->GetCompPos()->x, 5.0f, 1e-3);
  EXPECT_NEAR(a->GetTime(), 0.5f, 1e-3);
  EXPECT_EQ(gLog.size(), 1u);  // the note key at half time comes once the time passes it
  // Eleven steps make 1.1 s, past the end, so the time stops at 1 and x at 10. The log prefix is
  // the id given to Make.
  Steps(6);
  EXPECT_NEAR(c->GetCompPos()->x, 10.0f, 1e-3);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:go", "1:hit", "1:yes"}));
  // Sent once; a further SetTime arms it again, Stop does not.
  Steps(3);
  EXPECT_EQ(gLog.size(), 3u);
  a->Stop();
  Steps(2);
  EXPECT_EQ(gLog.size(), 3u);
  // The animation is stopped and already stands at 1, yet setting the time is enough to have the
  // done message sent again on the next step.
  a->SetTime(1.0f);
  Steps(1);
  EXPECT_EQ(gLog.back(), "1:yes");
  EXPECT_EQ(gLog.size(), 4u);
}

TEST_F(AnimatorTest, SecondAnimatorForwardsWithItsOwnSettingsAndDoneMessage) {
  Bake({{"crane", {Probe(), Animator("first", [](W& w) { w.Word(kDone, H("a")); }), Animator("second", [](W& w) {
                     w.Word(kOn, H("go"));
                     w.Word(kDone, H("b"));
                     w.Word(kModePlayTo, 1);
                     w.Float(kTime, 0.5f);
                   })}}});
  ComponentContainer* c = Make("crane", 2);
  AnimatorComponent* first = Named(c, "first");
  AnimatorComponent* second = Named(c, "second");
  // The second animator has no controller of its own and points at the first, so there is a single
  // time for the container and both report it.
  EXPECT_EQ(second->GetController(), nullptr);
  EXPECT_EQ(second->GetForward(), first);
  gLog.clear();
  // The first animator has no "go" setting, so it is the second that reacts, and the first's
  // controller that starts.
  c->SendMsg((int)H("go"), 0);
  EXPECT_TRUE(first->IsPlaying());
  // Eight steps would give 0.8 s, but the second's target of 0.5 holds the time there, at x 5, and
  // its own message "b" is sent.
  Steps(8);
  EXPECT_NEAR(second->GetTime(), 0.5f, 1e-3);
  EXPECT_NEAR(c->GetCompPos()->x, 5.0f, 1e-3);
  EXPECT_EQ(gLog.back(), "2:b");
  // A script "playto" on the second plays the first's controller with the first's done message.
  Load("function f(c) c.second:playto(1.0) end\nfunction t(c) return c.second:gettime() end\n"
       "function back(c) c.second:playto(0.0) end\nfunction s(c) c.second:stop() end");
  // From 0.5 to 1.0 takes five steps, so eight are enough to arrive and send the message.
  Call("f", {Table(c)});
  Steps(8);
  EXPECT_EQ(gLog.back(), "2:a");
  VM::VarType time = Call("t", {Table(c)});
  EXPECT_NEAR(VM::GetNumber(&time), 1.0f, 1e-3);
  // A script "stop" on the second stops the first's controller where it is.
  Call("back", {Table(c)});
  // Going from 1 back to 0 takes a second, so after two steps the controller is still under way
  // and the stop has something to interrupt.
  Steps(2);
  ASSERT_TRUE(first->IsPlaying());
  Call("s", {Table(c)});
  EXPECT_FALSE(first->IsPlaying());
  time = Call("t", {Table(c)});
  const float stoppedAt = VM::GetNumber(&time);
  // Both ends are excluded: the stop must neither jump to the target nor return to the start.
  EXPECT_GT(stoppedAt, 0.0f);
  EXPECT_LT(stoppedAt, 1.0f);
  Steps(4);
  time = Call("t", {Table(c)});
  EXPECT_NEAR(VM::GetNumber(&time), stoppedAt, 1e-6);
}

// "setat" puts the animation at a time, "setspeed" scales its rate and
// "playtoshortest" plays to a time from where it stands.
TEST_F(AnimatorTest, ScriptSetsTheTimeAndTheSpeedAndPlaysToTheShortest) {
  Bake({{"door", {Probe(), Animator("anim", PlayOnGo)}}});
  ComponentContainer* c = Make("door", 6);
  AnimatorComponent* a = Named(c, "anim");
  ASSERT_NE(a->GetController(), nullptr);
  Load("function at(c, t) c.anim:setat(t) end\nfunction spd(c, s) c.anim:setspeed(s) end\n"
       "function shortest(c, t) c.anim:playtoshortest(t) end");
  // The error count runs on across calls, so the test compares it with its value before the first
  // call.
  const unsigned errors = VM::GetErrorCount();
  VM::VarType v;
  VM::SetNumber(&v, 0.5f);
  Call("at", {Table(c), v});
  // setat does not start playback: the step places the container at x 5 and leaves the time at
  // 0.5.
  Steps(1);
  EXPECT_NEAR(a->GetTime(), 0.5f, 1e-3);
  EXPECT_NEAR(c->GetCompPos()->x, 5.0f, 1e-3);
  VM::SetNumber(&v, 2.0f);
  Call("spd", {Table(c), v});
  VM::SetNumber(&v, 1.0f);
  Call("shortest", {Table(c), v});
  EXPECT_TRUE(a->IsPlaying());
  // Two steps at speed 2 add 2 x 0.1 x 2 = 0.4, from 0.5 to 0.9. The next two would reach 1.3 but
  // stop at the target 1.0.
  Steps(2);
  EXPECT_NEAR(a->GetTime(), 0.9f, 1e-3) << "at twice the rate";
  Steps(2);
  EXPECT_NEAR(a->GetTime(), 1.0f, 1e-3);
  EXPECT_NEAR(c->GetCompPos()->x, 10.0f, 1e-3);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

TEST_F(AnimatorTest, ResetStopsOrStartsByTheStartsOnSetting) {
  Bake({{"off",
         {Animator("anim",
                   [](W& w) {
                     // Play mode and time are set, but without the starts-on word the reset leaves
                     // the animation stopped at 0.
                     w.Word(kModePlay, 1);
                     w.Float(kTime, 1.0f);
                   })}},
        {"on", {Animator("anim", [](W& w) {
           w.Word(kStartsOn, 1);
           w.Word(kModePlay, 1);
           w.Float(kTime, 1.0f);
           w.Word(kSetStart, 1);
           w.Float(kStartTime, 0.25f);
         })}}});
  ComponentContainer* off = Make("off", 3);
  ComponentContainer* on = Make("on", 4);
  Steps(2);
  EXPECT_FALSE(Named(off, "anim")->IsPlaying());
  EXPECT_NEAR(Named(off, "anim")->GetTime(), 0.0f, 1e-6);
  EXPECT_TRUE(Named(on, "anim")->IsPlaying());
  // The start time 0.25 plus two steps of 0.1; no message was sent to start it.
  EXPECT_NEAR(Named(on, "anim")->GetTime(), 0.45f, 1e-3);
  EXPECT_NEAR(Named(on, "anim")->GetStartPos(), 0.25f, 1e-6);
}

TEST_F(AnimatorTest, WithoutAnimationEveryCommandDoesNothing) {
  // Replaces the fixture's lookup before Make, since the container is built with whichever lookup
  // is installed.
  AnimatorComponent::HostSetRomInstanceLookup([](ComponentContainer*, u32) -> RomInstance* { return nullptr; });
  Bake({{"still", {Probe(), Animator("anim", [](W& w) {
                     w.Word(kOn, H("go"));
                     w.Word(kModePlay, 1);
                   })}}});
  ComponentContainer* c = Make("still", 5);
  AnimatorComponent* a = Named(c, "anim");
  EXPECT_EQ(a->GetController(), nullptr);
  c->SendMsg((int)H("go"), 0);
  a->SetSpeed(2.0f);
  Steps(2);
  EXPECT_FALSE(a->IsPlaying());
  EXPECT_EQ(a->GetTime(), 0.0f);
  EXPECT_EQ(a->GetTimeAsTicks(), 0.0f);
  // With a controller the size is 20, as the round-trip test checks; the 12 bytes of difference go
  // with the animation.
  EXPECT_EQ(a->PersistenceSize(), 8u);
}

// Each command called without its number (after a call that left name
// hashes and functions in the slot) or with a text: one report, the
// animation neither started nor moved.
TEST_F(AnimatorTest, ShortOrWrongArgumentsChangeNothing) {
  Bake({{"door", {Animator("anim", PlayOnGo)}}});
  ComponentContainer* c = Make("door", 4);
  AnimatorComponent* a = Named(c, "anim");
  NativeArgs_RegisterStale();
  const char* const calls[] = {"c.anim:playto()", "c.anim:playtoshortest()", "c.anim:setat()", "c.anim:setspeed()",
                               "c.anim:setat('end')"};
  std::string src;
  // Each call gets a function of its own, short0 to short4, taking the container as c.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i], "c");
  Load(src);
  for (size_t i = 0; i < std::size(calls); i++) {
    const unsigned before = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str(), {Table(c)});
    // Stepping after the failed call would expose an animation it had started, as the time would
    // leave 0.
    Steps(2);
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << calls[i];
    EXPECT_FALSE(a->IsPlaying()) << calls[i];
    EXPECT_EQ(a->GetTime(), 0.0f) << calls[i];
  }
}

TEST_F(AnimatorTest, PersistenceRoundTripsTheTimeState) {
  Bake({{"door", {Animator("anim", PlayOnGo)}}});
  ComponentContainer* c = Make("door", 6);
  AnimatorComponent* a = Named(c, "anim");
  c->SendMsg((int)H("go"), 0);
  Steps(3);
  ASSERT_EQ(a->PersistenceSize(), 20u);
  u8 image[20];
  EXPECT_EQ(a->PersistenceSave(image), image + 20);
  EXPECT_EQ(ReadBE32(image), 0u);
  // The second word holds the pending done message, still "yes" because playback has not reached
  // its end.
  EXPECT_EQ(ReadBE32(image + 4), H("yes"));
  float t = a->GetTime();
  a->PersistenceReset();
  EXPECT_NEAR(a->GetTime(), 0.0f, 1e-6);
  EXPECT_EQ(a->PersistenceLoad(image), image + 20);
  // A step of zero length applies the loaded state without advancing it: with t about 0.3 the
  // container returns to x 3.
  Step(0.0f);
  EXPECT_NEAR(a->GetTime(), t, 1e-4);
  EXPECT_NEAR(c->GetCompPos()->x, 10.0f * t, 1e-3);
}

}  // namespace
}  // namespace comptest

namespace comptest {
namespace {

TEST_F(AnimatorTest, ContainerStoreKeepsTheMeshAndTheAnimationAcrossDeletion) {
  MeshComponentFactoryForceLink();
  // The id has to equal the mesh id word in the archetype below.
  TestMesh cube(0xC0BE, SceneTest_Cube(false, 0));
  Bake({{"door",
         {CompSpec{"mesh", (u32)MeshComponent::TYPE,
                   [](W& w) {
                     w.Word(0x8DDAF3EE, 1);       // visible at start
                     w.Word(0xACD1EBB8, 0xC0BE);  // mesh id
                     w.Word(0xA3911CA7, H("off"));
                   }},
          Animator("anim", PlayOnGo)}}});
  ComponentContainer* c = Make("door", 40, nullptr, 1, 1);
  c->SendMsg((int)H("go"), 0);
  c->SendMsg((int)H("off"), 0);
  Steps(4);
  float t = Named(c, "anim")->GetTime();
  // The mesh adds 4 bytes and the animator 20.
  ASSERT_EQ(c->PersistenceSize(), 4u + 20u);
  c->Release();  // saved into the mission store and deleted
  // The same id, 40, is used again so that the new container picks up what the first one saved.
  c = Make("door", 40, nullptr, 1, 1);
  auto* mesh = static_cast<MeshComponent*>(c->GetComponentByType(MeshComponent::TYPE));
  // The archetype makes the mesh visible at start, so being hidden can come just from the stored
  // state.
  EXPECT_FALSE(mesh->IsVisible());
  Step(0.0f);
  EXPECT_NEAR(Named(c, "anim")->GetTime(), t, 1e-4);
  EXPECT_NEAR(c->GetCompPos()->x, 10.0f * t, 1e-3);
  c->Release();
}

}  // namespace
}  // namespace comptest
