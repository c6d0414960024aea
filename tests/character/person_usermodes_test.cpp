// The prepared-animation modes (interaction, user animation, throw, first
// person) and the web shot. Models have no data: a play they accept calls
// its start callback at once with no animation (length 0), so every wait
// for an animation ends in the next frame. Notes are set on the model's
// main track by hand.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "character/personsim_local.h"
#include "core/brixvect.h"
#include "gameplay/grappletargetcomponent.h"
#include "gameplay/interactcomponent.h"
#include "gfx/animtreemasker.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "host/gx.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// The ids are distinct, so one shared list of received messages can be sorted back into stages by
// value alone.
constexpr u32 kInDone = 0x1001, kLoopDone = 0x1002, kOutDone = 0x1003, kNote = 0x1004;
constexpr u32 kGrappleOn = 0x2001, kGrappleOff = 0x2002;

// Counts all occurrences since gProbeMessages was last cleared, so a test has to clear the list
// before the part it measures.
int Count(int msg) { return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), msg); }

// The main track's notes of this frame, written where the model keeps them.
struct NotesAccess : AnimTreeMasker {
  // Naming the member through the derived struct gets past its access limit. The pointer still has
  // the type of the class that declares the member, AnimTreePair, so it applies to any masker
  // without a cast.
  static int AnimTreePair::*Field() { return &NotesAccess::mNotesFirst; }
};
// The value is stored directly and no play resets it here; a test that wants a frame without notes
// has to write 0.
void SetNotes(PersonSim* p, u32 notes) { p->mpCharacter->GetMasker()->*NotesAccess::Field() = (int)notes; }

// Drives the mode code one frame at a time. The tests set up modes, steps and notes by hand and
// read back the step counters, the mode and the messages a probe received.
class PersonUserModesTest : public PersonTest {
 protected:
  // Calls the mode's state code directly with a chosen frame time. The default of 0.5 makes timers
  // easy to count: a 2.0 second walk is used up in four frames.
  static void State(PersonSim* p, float dt = 0.5f) {
    p->mfFrameTime = dt;
    p->RunModeState();
  }
  // An interaction spot 3 ahead (+z) in a container whose probe hears the
  // stage messages.
  InteractComponent* Lever(InteractSettings s) {
    // The settings come in by value, so what is filled in here does not reach the caller's copy.
    // Animations, loops and flags stay as the caller set them.
    s.interactMode = H("use");
    s.spotOffset = V_t{0, 0, 3};
    s.spotRotation = Q_t{0, 0, 0, 1};
    s.inDoneMsg = kInDone;
    s.loopDoneMsg = kLoopDone;
    s.outDoneMsg = kOutDone;
    s.noteMsg = kNote;
    // The counter gives each lever its own archetype name, so several can be made in one test with
    // different settings.
    const std::string name = "lever" + std::to_string(++mLevers);
    AddArchetype(name.c_str(), {P("i", InteractComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&kIdentity, (int)H(name.c_str()), 0, 0, 0, nullptr);
    // Null when the container could not be made; GetComponentByType finds the component that the
    // settings above describe.
    return c ? static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE)) : nullptr;
  }
  // Runs frames until the person leaves mode (at most limit), counting the
  // frames that end with step waitStep of the mode.
  static int RunUntilLeft(PersonSim* p, int mode, const int* step, int waitStep, int limit = 100) {
    // The step is passed by pointer because it must be read again after each frame. The limit
    // turns a mode that never ends into a failed expectation instead of a hang.
    int seen = 0;
    for (int i = 0; i < limit && p->mnMode == mode; i++) {
      State(p);
      // The mode is tested again after the frame, because the step field can keep its last value
      // once the mode is left and would be counted once too often.
      if (p->mnMode == mode && *step == waitStep) seen++;
    }
    return seen;
  }
  // Number of levers made so far, used only to build unique names.
  int mLevers = 0;
};

// ---- Interaction ---------------------------------------------------------------------------------

TEST_F(PersonUserModesTest, InteractionWalksThenPlaysInLoopAndOutWithTheirMessages) {
  // Zeroed settings leave the flags at 0, so the walk to the spot is part of this run.
  InteractSettings s{};
  s.inAnim = 11;
  s.loopAnim = 12;
  s.outAnim = 13;
  s.loops = 3;
  InteractComponent* ic = Lever(s);
  ASSERT_NE(ic, nullptr);
  PersonSim* p = NewPerson();
  gProbeMessages.clear();
  ASSERT_EQ(p->UseInteractComponent(ic, (int)H("use")), 1);
  ASSERT_EQ(p->mnMode, PM_INTERACT);
  EXPECT_FLOAT_EQ(p->mfInteractTimer, 2.0f) << "3 away at \"walk\" 1.5";
  State(p);
  EXPECT_EQ(p->mnInteractStep, 0);
  EXPECT_EQ(p->mnCurMove, 5) << "\"walkfwd\"";
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->z, 1.5f, 1e-5f);
  // With the frame above this makes four frames of 0.5, exactly the 2.0 seconds of the walk timer.
  for (int i = 0; i < 3; i++) State(p);
  EXPECT_EQ(p->mnInteractStep, 100) << "the walk ends with its timer";

  // Starts at step 100, so the in-animation, the three loops and the out-animation all run inside
  // this call. A play of length 0 ends one frame in step 202, which makes the frame count equal
  // the play count.
  const int loops = RunUntilLeft(p, PM_INTERACT, &p->mnInteractStep, 202);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(loops, 3) << "three plays of the loop";
  EXPECT_EQ(Count(kInDone), 1);
  EXPECT_EQ(Count(kLoopDone), 1);
  EXPECT_EQ(Count(kOutDone), 1);
  // Finds the first arrival of a message. The counts of one above make the order test sound: a
  // missing message would give end() and could pass for a late one.
  const auto at = [](int m) { return std::find(gProbeMessages.begin(), gProbeMessages.end(), m); };
  EXPECT_TRUE(at(kInDone) < at(kLoopDone) && at(kLoopDone) < at(kOutDone));
}

TEST_F(PersonUserModesTest, InteractionLoopEndings) {
  // One way for the loop stage to end, with the loop frames and messages it must leave behind. An
  // in-animation is never set, so the rows differ only in what happens from the loop on.
  struct Case {
    const char* what;
    u32 flags;
    s32 loops;
    u32 outAnim;
    bool endLoop;        // EndInteractComponent once the loop plays
    bool dropComponent;  // mpInteract cleared before the messages
    int wantLoops;       // frames seen waiting in the loop
    int wantOutDone;
  };
  // clang-format off
  const Case cases[] = {
      {"no walk, one loop",             InteractComponent::FLAG_NOWALK, 1,  13, false, false, 1, 1},
      {"-1 without loop-forever",       InteractComponent::FLAG_NOWALK, -1, 13, true,  false, 1, 1},
      {"no out-animation: idle at once", InteractComponent::FLAG_NOWALK, 2,  0,  false, false, 2, 0},
      {"no component: no messages",     InteractComponent::FLAG_NOWALK, 1,  13, false, true,  1, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    InteractSettings s{};
    s.loopAnim = 12;
    s.outAnim = c.outAnim;
    s.loops = c.loops;
    s.flags = c.flags;
    InteractComponent* ic = Lever(s);
    ASSERT_NE(ic, nullptr);
    PersonSim* p = NewPerson();
    gProbeMessages.clear();
    ASSERT_EQ(p->UseInteractComponent(ic, (int)H("use")), 1) << c.what;
    State(p);
    EXPECT_EQ(p->mnInteractStep, 100) << c.what << ": no walk with 0x80";
    State(p);  // no in-animation: on to the loop
    // The stage messages go through this handle. With it cleared the mode still has to run through
    // loop and out-animation to idle, but silently.
    if (c.dropComponent) p->mpInteract.Clear();
    if (c.endLoop) {
      // A loop count of -1 is enough to set the forever mark; the row sets no flag for it.
      EXPECT_EQ(p->mbInteractLoopForever, 1) << c.what;
      // A forever loop keeps going until the user lets go.
      for (int i = 0; i < 6; i++) State(p);
      EXPECT_EQ(p->mnMode, PM_INTERACT) << c.what;
      p->EndInteractComponent();
    }
    // The frame above may already have ended in the loop's waiting step, which RunUntilLeft would
    // not see because it counts only after running a frame.
    int loops = p->mnInteractStep == 202 ? 1 : 0;
    loops += RunUntilLeft(p, PM_INTERACT, &p->mnInteractStep, 202);
    // In the forever case the count depends on how long the test waited before letting go, so it
    // is not compared.
    if (!c.endLoop) {
      EXPECT_EQ(loops, c.wantLoops) << c.what;
    }
    EXPECT_EQ(p->mnMode, PM_IDLE) << c.what;
    // The loop message is expected even without an out-animation; only the out message falls away
    // in that case.
    EXPECT_EQ(Count(kLoopDone), c.dropComponent ? 0 : 1) << c.what;
    EXPECT_EQ(Count(kOutDone), c.wantOutDone) << c.what;
  }
}

TEST_F(PersonUserModesTest, InteractionMoveNamesPlayTableMoves) {
  InteractSettings s{};
  // With FLAG_MOVENAMES the animation fields hold hashes of move names, not animation ids, and are
  // looked up in the person's move table.
  s.inAnim = H("specialattack1");
  s.loopAnim = H("walkfwd");
  s.loops = 1;
  s.flags = InteractComponent::FLAG_NOWALK | InteractComponent::FLAG_MOVENAMES;
  InteractComponent* ic = Lever(s);
  PersonSim* p = NewPerson();
  ASSERT_EQ(p->UseInteractComponent(ic, (int)H("use")), 1);
  // The first frame passes the skipped walk and reaches step 100; the second starts the in-move
  // and waits in step 102.
  State(p);
  State(p);
  EXPECT_EQ(p->mnCurMove, 67) << "the in-animation by its move name";
  EXPECT_EQ(p->mnInteractStep, 102);
  // One frame ends the in-move, the next starts the loop.
  State(p);
  State(p);
  EXPECT_EQ(p->mnCurMove, 5) << "the loop by its move name";
}

TEST_F(PersonUserModesTest, InteractionNotesSendTheNoteMessage) {
  InteractSettings s{};
  s.loopAnim = 12;
  // A forever loop keeps the mode in its loop stage for as long as the notes are tested.
  s.loops = -1;
  s.flags = InteractComponent::FLAG_NOWALK;
  InteractComponent* ic = Lever(s);
  PersonSim* p = NewPerson();
  ASSERT_EQ(p->UseInteractComponent(ic, (int)H("use")), 1);
  // Three frames: past the walk, past the missing in-animation, into the loop's waiting step.
  for (int i = 0; i < 3; i++) State(p);
  ASSERT_EQ(p->mnInteractStep, 202);
  gProbeMessages.clear();
  // 0x00800000 & 0x0F000000 is 0, so this note must be ignored, while 0x04000000 below lies inside
  // the mask.
  SetNotes(p, 0x00800000);
  State(p);
  EXPECT_EQ(Count(kNote), 0) << "outside 0x0F000000";
  SetNotes(p, 0x04000000);
  State(p);  // the loop restarts: no waiting frame
  EXPECT_EQ(p->mnInteractStep, 202);
  // The notes still hold 0x04000000 from above, and this frame begins in the waiting step. One
  // message is expected over both frames, not one for each.
  State(p);
  EXPECT_EQ(Count(kNote), 1);
}

// ---- User animation ------------------------------------------------------------------------------

TEST_F(PersonUserModesTest, UserAnimationLoopsAndItsStops) {
  // A loop count of 0 plays until something stops it: a cancel request or the stick. wantPlays
  // counts the frames that end in step 102, one for each play.
  struct Case {
    const char* what;
    int loops;
    int stopAfter;  // frames; -1 never
    bool byStick;
    int wantPlays;
  };
  // clang-format off
  const Case cases[] = {
      {"three loops",        3, -1, false, 3},
      {"until cancelled",    0, 10, false, 6},
      {"until the stick",    0, 10, true,  7},
  };
  // clang-format on
  for (const Case& c : cases) {
    PersonSim* p = NewPerson();
    // Puts the ground at the person's own height, so the person stands on it while the animation
    // plays.
    p->mfGroundY = p->mvPos.y;
    ASSERT_EQ(p->PlayUserAnim(21, 0, 0, c.loops, 0, 5.0f), 1) << c.what;
    int plays = 0;
    for (int i = 0; i < 40 && p->mnMode == PM_USERANIM; i++) {
      if (c.byStick) {
        if (i == c.stopAfter) p->mvMoveDir = V_t{0.4f, 0, 0};  // 0.16 is not above 0.25
        // 0.6 squared is 0.36, above the 0.25 limit. This comes two frames later than the cancel
        // in the row above it, and the expected count is one play higher, 7 against 6.
        if (i == c.stopAfter + 2) p->mvMoveDir = V_t{0.6f, 0, 0};
      } else if (i == c.stopAfter) {
        EXPECT_EQ(p->CancelUserAnim(), 1);
      }
      State(p);
      if (p->mnMode == PM_USERANIM && p->mnUserStep == 102) plays++;
    }
    EXPECT_EQ(p->mnMode, PM_IDLE) << c.what;
    EXPECT_EQ(plays, c.wantPlays) << c.what;
  }
}

TEST_F(PersonUserModesTest, UserAnimationInAndOutAndTheBlendFlag) {
  PersonSim* p = NewPerson();
  p->mfGroundY = p->mvPos.y;
  // The second and third arguments add an in- and an out-animation around the main one; the test
  // above passes 0 for both and gets the main animation alone.
  ASSERT_EQ(p->PlayUserAnim(21, 20, 22, 1, 0, 5.0f), 1);
  EXPECT_EQ(p->mnUserStep, 0);
  std::vector<int> steps;
  for (int i = 0; i < 10 && p->mnMode == PM_USERANIM; i++) {
    State(p);
    // Recorded after every frame, including the one that leaves the mode. That is why 202 appears
    // twice: once waiting for the out-animation, once left over after the switch to idle.
    steps.push_back(p->mnUserStep);
  }
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(steps, (std::vector<int>{2, 100, 102, 202, 202})) << "in, main once, out";

  ASSERT_EQ(p->PlayUserAnim(21, 0, 0, 0, 0, 5.0f), 1);
  p->SetFlag(HI_BLENDANIM);
  // The return value is 1 even though the request has no effect, so it does not tell a caller that
  // the animation will stop.
  EXPECT_EQ(p->CancelUserAnim(), 1);
  EXPECT_EQ(p->mbUserStop, 0) << "a blended animation is not stopped by request";
  // The flag has to go when the mode is left, or it would shield the next user animation from
  // being cancelled as well.
  p->SwitchMode(PM_IDLE);
  EXPECT_FALSE(p->TstFlag(HI_BLENDANIM)) << "cleared on leaving";
}

// ---- Throw ---------------------------------------------------------------------------------------

TEST_F(PersonUserModesTest, ThrowLaunchSpeed) {
  const V_t from{0, 0, 0};
  V_t v;
  const V_t ahead{0, 0, 10};
  // The angle is in radians here, hence the factor pi/180. A level throw over 10 at 45 degrees
  // needs about sqrt(9.8 * 10) = 9.90.
  ASSERT_TRUE(PersonSim_ThrowVelocity(&from, &ahead, 45 * 0.017453292f, 1.0f / 60, &v));
  EXPECT_NEAR(sqrtf(V_Dot(&v, &v)), 9.90f, 0.005f);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
  EXPECT_NEAR(v.y, v.z, 1e-4f) << "45 degrees";
  // No ballistic answer: no launch at all rather than an infinite one.
  for (float deg : {0.0f, -10.0f, 90.0f})
    EXPECT_FALSE(PersonSim_ThrowVelocity(&from, &ahead, deg * 0.017453292f, 1.0f / 60, &v)) << deg;
  const V_t above{0, 5, 0};
  // Unlike a bad angle this counts as an answer: the function returns true with a zero velocity,
  // so no division by the missing horizontal distance may leak into the result.
  EXPECT_TRUE(PersonSim_ThrowVelocity(&from, &above, 45 * 0.017453292f, 1.0f / 60, &v));
  EXPECT_NEAR(v.y, 0.0f, 1e-6f) << "straight overhead: no horizontal distance, no speed";
}

TEST_F(PersonUserModesTest, ThrowIsRefusedInTheAirAndEndsAUserAnimationFirst) {
  PersonSim* p = NewPerson();
  p->mfGroundY = p->mvPos.y;
  const V_t target{0, 0, 10};
  p->SwitchMode(PM_JUMP);
  // A refusal returns 0 and must leave the current mode alone.
  EXPECT_EQ(p->DoThrow(&target, 45), 0);
  EXPECT_EQ(p->mnMode, PM_JUMP);
  p->SwitchMode(PM_IDLE);
  // Zero loops means this animation would not end by itself, so the throw has to end it.
  ASSERT_EQ(p->PlayUserAnim(21, 0, 0, 0, 0, 5.0f), 1);
  p->SetFlag(HI_BLENDANIM);
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  // A direct switch would have left PM_USERANIM here. Going through idle runs the user animation's
  // leaving code, which clears the blend flag tested next.
  EXPECT_EQ(p->mnPrevMode, PM_IDLE) << "the user animation ended first";
  EXPECT_FALSE(p->TstFlag(HI_BLENDANIM));
  EXPECT_EQ(p->mnMode, PM_THROW);
  // DoThrow takes degrees and stores radians: 45 * pi / 180 = 0.7853982.
  EXPECT_NEAR(p->mfThrowAngle, 0.7853982f, 1e-6f);
}

TEST_F(PersonUserModesTest, ThrowWithoutItsCreateNoteMakesNothingAndEndsInIdle) {
  PersonSim* p = NewPerson();
  // Any nonzero id will do. The object is made when a note arrives, and this test sets none, so
  // the id is never used to create anything.
  p->mnThrowObject = 0x1234;
  const V_t target{0, 0, 10};
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  for (int i = 0; i < 5 && p->mnMode == PM_THROW; i++) State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mpThrownObject.Get(), nullptr);

  p->mnThrowObject = 0;
  // The throw is still accepted with no object to throw; the mode then finds its own way back to
  // idle.
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  for (int i = 0; i < 3; i++) State(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "nothing to throw";
}

// ---- Web shot ------------------------------------------------------------------------------------

class PersonWebShotTest : public PersonUserModesTest {
 protected:
  void SetUp() override {
    PersonUserModesTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // tested here before going on.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kWebDescs, (int)strlen(kWebDescs), 1);
    GrappleTargetComponentFactoryForceLink();
  }
  // The numbers in the tests below come from this record. A webspeed of 30 moves the tip 3 in a
  // frame of 0.1, a horzangle of 90 leaves 45 degrees to each side, and 4 subdivisions with 2
  // faces give two strips of 10 vertices.
  static constexpr char kWebDescs[] = R"(<descriptors>
<person name="webber">
  <Properties archetype="personbody"/>
  <webshot webspeed="30" grapplespeed="10" webmaxlength="10" startslack="1" endslack="3" endspeed="4"
           horzangle="90" vertangle="120" radius="0.5" numsubdivisions="4" numfaces="2"/>
</person>
</descriptors>)";
  // A triggered target at pos.
  GrappleTargetComponent* Target(V_t pos) {
    GrappleTargetSettings s{};
    s.isActive = 1;
    s.attachMsg = kGrappleOn;
    s.releaseMsg = kGrappleOff;
    const std::string name = "target" + std::to_string(++mTargets);
    AddArchetype(name.c_str(),
                 {P("g", GrappleTargetComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    // A copy, because kIdentity is shared. Row 3 holds the translation.
    Mtx_t m = kIdentity;
    m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)H(name.c_str()), 0, 0, 0, nullptr);
    return c ? static_cast<GrappleTargetComponent*>(c->GetComponentByType(GrappleTargetComponent::TYPE)) : nullptr;
  }
  PersonSim* Webber() {
    PersonSim* p = NewPerson(Options{.desc = "webber"});
    // Both matrices are set by hand so that targets can be placed in plain world coordinates, with
    // +z straight ahead.
    p->mVisualMtx = kIdentity;  // facing +z
    p->mMtx = kIdentity;
    return p;
  }
  int mTargets = 0;
};

TEST_F(PersonWebShotTest, TargetChoice) {
  PersonSim* p = Webber();
  EXPECT_EQ(p->DoWebShot(), 0) << "no target";
  EXPECT_EQ(p->mbWebFlying, 0);
  EXPECT_EQ(p->mpGrappleTarget.Get(), nullptr);

  GrappleTargetComponent* far = Target(V_t{0, 0, 10.5f});
  ASSERT_NE(far, nullptr);
  // A new target goes to the head of the triggered list. The tie between equal distances at the
  // end of this test depends on that order.
  ASSERT_EQ(GrappleTargetComponent::mpTriggeredHead, far);
  EXPECT_EQ(p->DoWebShot(), 0) << "beyond \"webmaxlength\"";
  GrappleTargetComponent* edge = Target(V_t{0, 0, 10});
  GrappleTargetComponent* twin = Target(V_t{0, 10, 0});  // straight up: the vertical cosine is -0.5
  ASSERT_TRUE(edge && twin);
  ASSERT_EQ(p->DoWebShot(), 1) << "exactly at \"webmaxlength\"";
  EXPECT_EQ(p->mpGrappleTarget.Get(), edge) << "the same distance straight up is outside the horizontal cone";
  EXPECT_EQ(p->mbWebFlying, 1);
  EXPECT_FLOAT_EQ(p->mvWebTarget.z, 10.0f);

  // The last target is passed over until a landing with no web flying.
  p->mbWebFlying = 0;
  // The edge target is passed over as the last one used, 10.5 is too far and the one overhead is
  // outside the cone, so no candidate is left.
  EXPECT_EQ(p->DoWebShot(), 0);
  p->mbWebFlying = 1;
  p->SwitchMode(PM_LAND);
  EXPECT_EQ(p->mpGrappleTarget.Get(), edge) << "the web still flies";
  p->mbWebFlying = 0;
  // Entering PM_LAND again from PM_LAND still runs the entry code, which this time finds no web
  // flying and forgets the target.
  p->SwitchMode(PM_LAND);
  EXPECT_EQ(p->mpGrappleTarget.Get(), nullptr);
  EXPECT_EQ(p->DoWebShot(), 1);

  // Of two at the same distance, the later in the list (the older) wins.
  p->SetGrappleTarget(nullptr);
  // The distance is sqrt(36 + 64) = 10, the same as edge, and the horizontal cosine 0.8 is above
  // cos 45 = 0.707. Both targets qualify and only the list order decides.
  GrappleTargetComponent* side = Target(V_t{6, 0, 8});
  ASSERT_NE(side, nullptr);
  ASSERT_EQ(p->DoWebShot(), 1);
  EXPECT_EQ(p->mpGrappleTarget.Get(), edge);
}

TEST_F(PersonWebShotTest, AConeEdgeAndABlockedRayDisqualify) {
  PersonSim* p = Webber();
  // A 3-4-5 triangle: distance 5, cosine 0.8 against straight ahead.
  GrappleTargetComponent* side = Target(V_t{3, 0, 4});
  ASSERT_NE(side, nullptr);
  // The cone limits are changed on a local copy, so the record shared with other persons stays as
  // loaded. mpDesc must point back to that record before the copy goes out of scope.
  PersonSimDesc d = *p->mpDesc;
  p->mpDesc = &d;
  V_t flat{3, 0, 4};
  V_Norm(&flat);
  // Taken from V_Norm instead of written as 0.8, so that the limit comes from the same arithmetic
  // as a normalized direction. A cosine equal to the limit is refused; the target must lie
  // strictly inside.
  d.webHorzAngleHalfCos = flat.z;  // the target sits on the edge
  EXPECT_EQ(p->DoWebShot(), 0) << "on the horizontal edge";
  d.webHorzAngleHalfCos = 0.5f;
  V_t dir{3, 0, 4};
  V_Norm(&dir);
  d.webVertAngleHalfCos = dir.z;
  EXPECT_EQ(p->DoWebShot(), 0) << "on the vertical edge";
  d.webVertAngleHalfCos = 0.5f;
  ASSERT_EQ(p->DoWebShot(), 1);
  EXPECT_EQ(p->mpGrappleTarget.Get(), side);

  // Behind a floor the grapple ray hits.
  p->mbWebFlying = 0;
  // Makes side the last target used, so it is passed over and cannot hide the result for the new
  // one.
  p->SetGrappleTarget(side);
  Floor();
  p->mvPos = V_t{0, 1, 0};
  // From the person at height 1 this is 4 down and 4 ahead, a distance of about 5.7 with a cosine
  // of 0.707. Range and both cones accept it, so only the ray can refuse it.
  ASSERT_NE(Target(V_t{0, -3, 4}), nullptr);
  EXPECT_EQ(p->DoWebShot(), 0);
  p->mpDesc = Desc("webber");
}

TEST_F(PersonWebShotTest, FlightArrivesWithoutPassingAndThePullEnds) {
  PersonSim* p = Webber();
  GrappleTargetComponent* t = Target(V_t{0, 0, 10});
  ASSERT_NE(t, nullptr);
  p->SwitchMode(PM_AIR);
  ASSERT_EQ(p->DoWebShot(), 1);
  gProbeMessages.clear();
  p->mfFrameTime = 0.1f;  // 3 a frame
  int frames = 0;
  // Returns 1 while the tip is under way and 0 on arrival, so the body runs only for frames in
  // flight: tip at 3, 6 and 9. The count of 10 guards against a flight that never ends.
  while (p->UpdateFireWebShot() == 1 && frames < 10) {
    frames++;
    EXPECT_LE(p->mvWebTip.z, 10.0f) << "never past the target";
    EXPECT_FLOAT_EQ(p->mvWebEnd.z, p->mvWebTip.z);
    EXPECT_FLOAT_EQ(p->mvWebCtrl0.y, p->mvWebStart.y + 1.0f) << "\"startslack\"";
  }
  EXPECT_EQ(frames, 3) << "at 9 the rest, 1, is below one frame's 3";
  // The arriving call itself switches the mode, clears the flying mark, puts the tip exactly on
  // the target and sends the attach message.
  EXPECT_EQ(p->mnMode, PM_WEBSHOT);
  EXPECT_EQ(p->mbWebFlying, 0);
  EXPECT_FLOAT_EQ(p->mvWebTip.z, 10.0f);
  EXPECT_EQ(Count(kGrappleOn), 1);
  EXPECT_EQ(p->mbWebFirstPull, 1);

  // The first pull frame never ends the pull, even standing still.
  p->UpdateWebShot();
  EXPECT_EQ(p->mbWebStop, 0);
  EXPECT_NEAR(p->mpLocoMotion->GetVelocity()->z, 10.0f, 1e-4f) << "\"grapplespeed\" toward the rope end";
  // A marker that has not moved stalls the pull.
  p->UpdateWebShot();
  EXPECT_EQ(p->mbWebStop, 1);
  // UpdateWebShot only marks the stop. The state code acts on the mark: it sets the end speed,
  // leaves for PM_AIR and sends the release message.
  State(p);
  EXPECT_NEAR(sqrtf(V_Dot(p->mpLocoMotion->GetVelocity(), p->mpLocoMotion->GetVelocity())), 4.0f, 1e-4f)
      << "\"endspeed\"";
  EXPECT_EQ(p->mnMode, PM_AIR);
  EXPECT_EQ(Count(kGrappleOff), 1);
  EXPECT_EQ(p->mpGrappleTarget.Get(), t) << "kept after the pull";
}

// The web holds its target by handle, not by a lock: a target whose object
// goes (its cell streams out, its script destroys it) while the web flies or
// pulls reads null, is told nothing more, and the pull ends in the air with
// one report; frames after that run clean.
TEST_F(PersonWebShotTest, ATargetDeletedMidFlightOrMidPullEndsTheShotInTheAir) {
  for (bool midPull : {false, true}) {
    const char* when = midPull ? "mid-pull" : "mid-flight";
    PersonSim* p = Webber();
    // Five above the ground, so that the half second of frames below ends in PM_AIR and not in a
    // landing.
    p->mvPos = V_t{0, 5, 0};
    p->mfGroundY = 0;
    GrappleTargetComponent* t = Target(V_t{0, 5, 10});
    ASSERT_NE(t, nullptr);
    ComponentContainer* c = t->GetParent();
    // With this flag the last Release destroys the container. It returns 1 only if nobody else
    // holds a lock, which is how the test shows that the web holds none.
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    p->SwitchMode(PM_AIR);
    ASSERT_EQ(p->DoWebShot(), 1);
    gProbeMessages.clear();
    if (!midPull) {
      ASSERT_EQ(c->Release(), 1) << "the web keeps no lock on it";
    }
    p->mfFrameTime = 0.1f;
    // The tip flies to the stored point mvWebTarget, so it arrives even when the target itself is
    // gone.
    for (int i = 0; i < 10 && p->UpdateFireWebShot() == 1; i++) {}
    ASSERT_EQ(p->mnMode, PM_WEBSHOT) << "the tip reaches the point it was shot at";
    // In the mid-flight case there is nothing left to attach to on arrival, so no attach message
    // is sent.
    EXPECT_EQ(Count(kGrappleOn), midPull ? 1 : 0) << when;
    if (midPull) {
      ASSERT_EQ(c->Release(), 1);
    }
    EXPECT_EQ(p->mpGrappleTarget.Get(), nullptr);
    EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, nullptr) << "destroyed, out of the list";

    testing::internal::CaptureStderr();
    // The first of these frames finds the target gone and leaves the pull. The rest show that
    // neither the report nor bad numbers keep coming back.
    for (int i = 0; i < 30; i++) State(p, 1.0f / 60);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p->mnMode, PM_AIR) << when;
    size_t reports = 0;
    // Each search starts one character after the last hit, so every report is counted once.
    for (size_t at = out.find("RunModeState - Error"); at != std::string::npos; at = out.find("RunModeState - Error", at + 1))
      reports++;
    EXPECT_EQ(reports, 1u) << when << ": " << out;
    EXPECT_EQ(Count(kGrappleOff), 0) << when << ": a gone target is told nothing";
    EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));
    // The next round starts with a new person and an empty target list.
    p->Destroy();
  }
}

TEST_F(PersonWebShotTest, ATipArrivingAtOnceForgetsAnEarlierRope) {
  PersonSim* p = Webber();
  // Closer than the 3 the tip travels in one frame, so the shot arrives on its first update
  // without a frame in flight that would have moved the rope end.
  ASSERT_NE(Target(V_t{0, 0, 2}), nullptr);
  p->mvWebEnd = V_t{50, 50, 50};  // left from an earlier shot
  ASSERT_EQ(p->DoWebShot(), 1);
  p->mfFrameTime = 0.1f;  // 3 a frame
  ASSERT_EQ(p->UpdateFireWebShot(), 0);
  EXPECT_FLOAT_EQ(p->mvWebEnd.x, 0.0f) << "the rope of this shot, at the hand";
  EXPECT_FLOAT_EQ(p->mvWebEnd.y, 0.0f);
  // Two calls, because the first pull frame never ends the pull.
  p->UpdateWebShot();
  p->UpdateWebShot();
  EXPECT_EQ(p->mbWebStop, 1) << "already at the rope's end";
}

TEST_F(PersonWebShotTest, StopWebShotEndsThePullWithEndSpeed) {
  PersonSim* p = Webber();
  ASSERT_NE(Target(V_t{0, 0, 10}), nullptr);
  ASSERT_EQ(p->DoWebShot(), 1);
  // At 6 a frame the first update leaves a rest of 4, less than one step, and the second arrives.
  p->mfFrameTime = 0.2f;
  ASSERT_EQ(p->UpdateFireWebShot(), 1);
  ASSERT_EQ(p->UpdateFireWebShot(), 0);
  p->UpdateWebShot();
  // Only a request; the next state frame ends the pull and sets the end speed of 4.
  p->StopWebShot();
  State(p);
  EXPECT_EQ(p->mnMode, PM_AIR);
  EXPECT_NEAR(sqrtf(V_Dot(p->mpLocoMotion->GetVelocity(), p->mpLocoMotion->GetVelocity())), 4.0f, 1e-4f);
}

TEST(WebRopeTest, CurveEndsAndRibbonWidth) {
  const V_t c0{0, 1, 0}, a{0, 0, 0}, b{0, 0, 4}, c1{0, 1, 4};
  // Four segments need five points, both ends included.
  V_t pts[5];
  PersonSim_WebCurve(&c0, &a, &b, &c1, 4, pts);
  EXPECT_FLOAT_EQ(pts[0].z, 0.0f);
  EXPECT_FLOAT_EQ(pts[4].z, 4.0f);
  EXPECT_NEAR(pts[2].z, 2.0f, 1e-5f);
  // At the middle the spline weighs its points -1, 9, 9, -1 over 16, so the two outer heights of 1
  // give -2/16 = -0.125.
  EXPECT_NEAR(pts[2].y, -0.125f, 1e-5f) << "the outer points above pull the middle down";
  V_t w;
  PersonSim_WebRibbonWidth(pts, 4, 0, 0, 2, &w);
  EXPECT_NEAR(sqrtf(V_Dot(&w, &w)), 1.0f, 1e-4f);
  PersonSim_WebRibbonWidth(pts, 4, 4, 1, 2, &w);
  EXPECT_NEAR(sqrtf(V_Dot(&w, &w)), 1.0f, 1e-4f) << "the last point keeps the axis before it";

  const V_t up[2] = {{0, 0, 0}, {0, 2, 0}};
  // The width must come out as zero, not as the result of normalizing a vector without length.
  PersonSim_WebRibbonWidth(up, 1, 0, 0, 1, &w);
  EXPECT_FLOAT_EQ(V_Dot(&w, &w), 0.0f) << "a vertical segment has no width";
}

TEST_F(PersonWebShotTest, RopeDrawingLeavesTheLayerAsItWas) {
  PersonSim* p = Webber();
  p->mvWebCtrl0 = V_t{0, 1, 0};
  p->mvWebStart = V_t{0, 0, 0};
  p->mvWebEnd = V_t{0, 0, 4};
  p->mvWebCtrl1 = V_t{0, 1, 4};
  ASSERT_TRUE(wiiglInit());
  struct Caps {
    int lighting, fog, cull, blend, alpha, tex;
  };
  const auto read = [] {
    return Caps{glIsEnabled(GL_LIGHTING), glIsEnabled(GL_FOG),        glIsEnabled(GL_CULL_FACE),
                glIsEnabled(GL_BLEND),    glIsEnabled(GL_ALPHA_TEST), glIsEnabled(GL_TEXTURE_2D)};
  };
  // Run once with every capability off and once with every one on. Drawing code that left a fixed
  // state behind could match one of the two, but not both.
  for (int on = 0; on < 2; on++) {
    for (u32 cap : {GL_LIGHTING, GL_FOG, GL_CULL_FACE, GL_BLEND, GL_ALPHA_TEST, GL_TEXTURE_2D})
      on ? glEnable(cap) : glDisable(cap);
    const Caps before = read();
    GXHostClearRecords();
    GXHostSetRecording(true);
    PersonSim::WebRenderCB(p);
    GXHostSetRecording(false);
    const Caps after = read();
    // Comparing bytes works because Caps is six ints with no padding between them.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "each capability as it was, on " << on;
    int strips = 0;
    for (const GXHostRecord& r : GXHostRecords()) {
      if (r.kind != GX_REC_DRAW) continue;
      strips++;
      EXPECT_EQ(r.nverts, 10u) << "(4 + 1) x 2 per face";
    }
    EXPECT_EQ(strips, 2) << "one strip per face";
  }

  // "numsubdivisions" 0 draws one segment rather than stepping by 1/0.
  PersonSimDesc d = *p->mpDesc;
  d.webNumSubdivisions = 0;
  p->mpDesc = &d;
  GXHostClearRecords();
  GXHostSetRecording(true);
  PersonSim::WebRenderCB(p);
  GXHostSetRecording(false);
  for (const GXHostRecord& r : GXHostRecords())
    if (r.kind == GX_REC_DRAW) {
      // One segment has two points, each with two vertices.
      EXPECT_EQ(r.nverts, 4u);
    }

  // Counts past their caps, as a record made without the readers may hold
  // them, draw the capped rope.
  d.webNumSubdivisions = 0x7FFFFFFF;
  d.webNumFaces = 0x7FFFFFFF;
  GXHostClearRecords();
  GXHostSetRecording(true);
  PersonSim::WebRenderCB(p);
  GXHostSetRecording(false);
  int capped = 0;
  for (const GXHostRecord& r : GXHostRecords()) {
    if (r.kind != GX_REC_DRAW) continue;
    capped++;
    EXPECT_EQ(r.nverts, 2u * (PERSON_WEB_MAX_SUBDIVISIONS + 1));
  }
  EXPECT_EQ(capped, PERSON_WEB_MAX_FACES);
  // The person outlives this scope's copy, so the shared record goes back in before the test
  // returns.
  p->mpDesc = Desc("webber");
  GXHostClearRecords();
  wiiglHostShutdown();
}

// ---- First person --------------------------------------------------------------------------------

TEST_F(PersonWebShotTest, SlingshotFiresHidesReloadsAndShows) {
  PersonSim* p = Webber();
  AddArchetype("sling", {P("probe", ProbeComponent::TYPE, kNoSettings)});
  // The slingshot messages go to the weapon in the right hand, so the probe sits in that container
  // and not on the person.
  p->mapWeapons[WEAPON_RIGHTHAND] =
      ComponentContainerMgr::CreateContainer(&kIdentity, (int)H("sling"), 0, 0, 0, nullptr);
  ASSERT_NE(p->mapWeapons[WEAPON_RIGHTHAND], nullptr);
  p->SwitchMode(PM_FIRSTPERSON);
  p->mbFPSlingshot = 1;
  gProbeMessages.clear();
  State(p, 0.1f);
  EXPECT_EQ(p->mnCurMove, 103) << "\"slingshot_idle\"";
  // A request flag that the state code uses up: it starts the attack move, goes to step 1 and
  // clears the flag, so one press fires once.
  p->mbFPFire = 1;
  State(p, 0.1f);
  EXPECT_EQ(p->mnCurMove, 104) << "\"slingshot_attack\"";
  EXPECT_EQ(p->mnFPStep, 1);
  EXPECT_EQ(p->mbFPFire, 0);
  // In step 1 the note 0x2000 marks the moment of the shot, and 0x4000 below moves on to step 2,
  // the reload.
  SetNotes(p, 0x2000);
  State(p, 0.1f);
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)0x58120999, (int)0xA499CB2B})) << "fired, then hidden";
  SetNotes(p, 0x4000);
  State(p, 0.1f);
  EXPECT_EQ(p->mnFPStep, 2);
  gProbeMessages.clear();
  // Notes set by hand would otherwise still be there in the reload step.
  SetNotes(p, 0);
  State(p, 0.1f);
  EXPECT_EQ(p->mnFPStep, 0);
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)0x8D4DA644, (int)0x320ED901})) << "reloaded, then shown";
  // Step 3 is set by hand to test the way out, which leads to idle.
  p->mnFPStep = 3;
  State(p, 0.1f);
  EXPECT_EQ(p->mnMode, PM_IDLE);
}

TEST_F(PersonWebShotTest, WebAimEntersThePullTwice) {
  PersonSim* p = Webber();
  ASSERT_NE(Target(V_t{0, 0, 5}), nullptr);
  p->SwitchMode(PM_FIRSTPERSON);
  State(p, 0.1f);
  EXPECT_EQ(p->mnCurMove, 1) << "\"idle\"";
  // The target is chosen here; the fire flag below makes the first-person state carry the flight
  // forward.
  ASSERT_EQ(p->DoWebShot(), 1);
  p->mbFPWebFire = 1;
  gProbeMessages.clear();
  // The tip can travel 30 in this frame and the target is 5 away.
  State(p, 1.0f);  // the tip arrives in one frame
  EXPECT_EQ(p->mnMode, PM_WEBSHOT);
  // Entering PM_WEBSHOT sends the attach message and leaving it sends the release message.
  // Switching to the mode while already in it does both, hence on, off, on.
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)kGrappleOn, (int)kGrappleOff, (int)kGrappleOn}))
      << "the arrival enters the pull, the aim enters it once more";
}

}  // namespace
