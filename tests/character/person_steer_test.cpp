// Steering: the wanted move and its classes, the analog snap, facing,
// jumps, interactions, user animations, cut-scene mode and rendering
// switches.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "components/componentcontainermgr.h"
#include "core/brixvect.h"
#include "gameplay/interactcomponent.h"
#include "tests/character/attack_step_fixture.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

TEST_F(PersonTest, DigitalMovesSnapOnTheScaledLength) {
  PersonSim* p = NewPerson();  // "hero": analog off, walk 1.5, max 4, threshold 0.5; facing +x
  struct {
    float length;
    float speed;
  } cases[] = {{0.05f, 0.0f}, {0.25f, 1.5f}, {0.4f, 1.5f}, {0.6f, 4.0f}};
  for (auto& c : cases) {
    V_t v{c.length, 0, 0};
    EXPECT_EQ(p->SetMoveDirection(&v), 1);
    EXPECT_NEAR(V_Length(&p->mvMoveDir), c.speed, 1e-5f) << c.length;
    EXPECT_EQ(p->mnMoveClass, 0);
  }
}

TEST_F(PersonTest, AnalogBackwardAndStrafeSpeeds) {
  PersonSim* p = NewPerson(Options{.desc = "analog"});
  V_t back{-1, 0, 0};
  p->SetMoveDirection(&back);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), sqrtf(0.5f) * 4.0f, 1e-5f) << "not half speed";
  // The class comes from the previous wanted move against the facing.
  p->SetMoveDirection(&back);
  EXPECT_EQ(p->mnMoveClass, 1);
  V_t side{0, 0, 1};
  p->SetMoveDirection(&side);
  p->SetMoveDirection(&side);
  EXPECT_EQ(p->mnMoveClass, 3);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), sqrtf(0.8f) * 4.0f, 1e-5f);
  EXPECT_EQ(p->mfTargetLean, 0.0f) << "no lean while strafing";

  p->mfSpeedFactor = 0.5f;
  V_t fwd{1, 0, 0};
  p->SetMoveDirection(&fwd);
  p->SetMoveDirection(&fwd);
  EXPECT_EQ(p->mnMoveClass, 0);
  EXPECT_NEAR(V_Length(&p->mvMoveDir), 2.0f, 1e-5f);
}

TEST_F(PersonTest, MoveRequestsByMode) {
  PersonSim* p = NewPerson();
  V_t v{1, 0, 0};
  p->mnMode = PM_HIT;
  p->mvMoveDir = v;
  EXPECT_EQ(p->SetMoveDirection(&v), 0);
  EXPECT_TRUE(V_isZero(&p->mvMoveDir));
  p->mnMode = PM_JUMP;
  EXPECT_EQ(p->SetMoveDirection(&v), 1);
  EXPECT_EQ(p->mvMoveDir.x, 4.0f);
  p->mnMode = PM_LEDGE;
  EXPECT_EQ(p->SetMoveDirection(&v), 0) << "no sideways ability";
  p->mnAbilities = 0x400;
  EXPECT_EQ(p->SetMoveDirection(&v), 1);
  EXPECT_EQ(p->mvMoveDir.x, 1.0f);
  p->mnMode = PM_IDLE;
  p->mfNoSteerTime = 0.5f;
  EXPECT_EQ(p->SetMoveDirection(&v), 0);
}

TEST_F(PersonTest, FacingByModeAndLock) {
  PersonSim* p = NewPerson();
  p->SetAngle(1.0f, 0);
  EXPECT_EQ(p->mfAngle, 1.0f);
  EXPECT_EQ(p->mfTurnTarget, 0.0f) << "idle remembers where it turned from";
  p->mnMode = PM_INTERACT;
  p->SetAngle(2.0f, 0);
  EXPECT_EQ(p->mfAngle, 1.0f);
  EXPECT_EQ(p->mfAimAngle, 2.0f) << "only the aim changes";
  p->mnMode = PM_RUN;
  p->SetFlag(LO_FACINGLOCK);
  p->SetAngle(2.5f, 0);
  EXPECT_EQ(p->mfAimAngle, 2.0f);
  p->ClrFlag(LO_FACINGLOCK);
  // Smooth turning with motion: the heading of the motion (still 0 here, the
  // matrix is rebuilt by the frame) or its opposite.
  p->SetFlag(HI_SMOOTHTURN);
  p->SetAngle(3.0f, 1);
  EXPECT_NEAR(fabsf(p->mfAngle), 3.14159265f, 1e-5f);
  p->SetAngle(0.5f, 1);
  EXPECT_NEAR(p->mfAngle, 0.0f, 1e-5f);
}

// Requests into a mode are taken exactly when the mode's row has a State;
// otherwise they are refused before any side effect, so that no person is
// left in a mode that never moves on. A taken request leaves what the mode
// reads. Valid however many modes are built.
const u32 kUse = H("use");

// The fixture's archetype helpers, for the free helper below.
struct ArchetypeAccess : PersonTest {
  using PhysTest::AddArchetype;
  using PhysTest::P;
};

// An interaction point made by its factory: "use" starts it; the spot is at
// offset with the identity rotation (facing +z).
InteractComponent* MakeInteract(const char* archetype, InteractSettings s, V_t offset = {0, 0, 0}) {
  s.interactMode = kUse;
  s.spotOffset = offset;
  s.spotRotation = Q_t{0, 0, 0, 1};
  static int id = 100;
  if (!ArchetypeMgr::Find((int)H(archetype)))
    ArchetypeAccess::AddArchetype(archetype, {ArchetypeAccess::P("i", (u32)InteractComponent::TYPE, s)});
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&kIdentity, (int)H(archetype), 0, ++id, 0, nullptr);
  return c ? static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE)) : nullptr;
}

TEST_F(PersonTest, RequestsIntoModesAreTakenOnlyWhenTheModeIsBuilt) {
  InteractSettings looping{};
  looping.inAnim = 1, looping.loopAnim = 2, looping.outAnim = 3, looping.loops = 4;
  looping.flags = InteractComponent::FLAG_LOOPFOREVER;
  InteractSettings walkFree = looping;
  walkFree.flags |= InteractComponent::FLAG_NOWALK;
  InteractComponent* loop = nullptr;
  InteractComponent* walkless = nullptr;
  struct Case {
    const char* what;
    int target;
    bool deferred;  // taken as HI_STUNREQUEST, the switch on the next update
    std::function<int(PersonSim*)> request;
    std::function<void(PersonSim*)> taken;  // checks once taken
  } cases[] = {
      {"DoJump", PM_JUMP, false, [](PersonSim* p) { return p->DoJump(); }, nullptr},
      {"DoStunned", PM_STUNNED, true, [](PersonSim* p) { return p->DoStunned(3, 1.0f, 4, 2.0f); },
       [](PersonSim* p) {
         EXPECT_EQ(p->mnStunAnim, 3);
         EXPECT_EQ(p->mnStunB, 4);
       }},
      {"a stunning hit", PM_STUNNED, true,
       [](PersonSim* p) {
         V_t dir{1, 0, 0};
         AttackAttributesTable stun{1, {{H("stun"), 1.0f}}};
         p->HitByAttack(&dir, 0.0f, &stun, (int)ATTACK_RANGE, 0, 0);
         return p->TstFlag(HI_STUNREQUEST) ? 1 : 0;
       },
       nullptr},
      {"a looping interaction", PM_INTERACT, false,
       [&](PersonSim* p) { return p->UseInteractComponent(loop, (int)kUse); },
       [](PersonSim* p) {
         EXPECT_EQ(p->mnInteractLoopAnim, 2);
         EXPECT_EQ(p->mnInteractLoops, -1) << "loop forever";
         EXPECT_EQ(p->mbInteractLoopForever, 1);
         EXPECT_NEAR(p->mfInteractFacing, 1.5707963f, 1e-6f) << "the animation's direction";
         EXPECT_TRUE(p->IsInInteractState());
       }},
      {"a looping interaction without walking", PM_INTERACT, false,
       [&](PersonSim* p) { return p->UseInteractComponent(walkless, (int)kUse); },
       [](PersonSim* p) { EXPECT_NEAR(p->mfInteractFacing, 3.14159265f, 1e-6f) << "toward the point"; }},
      {"PlayUserAnim", PM_USERANIM, false, [](PersonSim* p) { return p->PlayUserAnim(5, 1, 2, 3, 0, 0.1f); },
       [](PersonSim* p) {
         EXPECT_EQ(p->mnUserAnim, 5);
         EXPECT_EQ(p->mnUserLoops, 3);
         EXPECT_EQ(p->PlayUserAnim(6, 0, 0, 1, 1, 0.1f), 1);
         EXPECT_EQ(p->mnPrevMode, PM_USERANIM) << "left and entered again";
       }},
      {"PlayRandomIdleAnim", PM_USERANIM, false,
       [](PersonSim* p) {
         p->PlayRandomIdleAnim();
         return p->mnMode == PM_USERANIM ? 1 : 0;
       },
       [](PersonSim* p) {
         EXPECT_EQ(p->mnUserAnim, 41);
         EXPECT_EQ(p->mfUserBlend, 5.0f);
       }},
      {"SetCutsceneMode(1)", PM_CUTSCENE, false,
       [](PersonSim* p) {
         p->SetCutsceneMode(1);
         return p->TstFlag(HI_CUTSCENE) ? 1 : 0;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    const bool built = PersonSim::HostModeHasState(c.target);
    loop = MakeInteract("loop", looping);
    walkless = MakeInteract("walkless", walkFree, {-1, 0, 0});
    ASSERT_TRUE(loop && walkless);
    PersonSim* p = NewPerson();
    ASSERT_EQ(p->mnMode, PM_IDLE);
    EXPECT_EQ(c.request(p), built ? 1 : 0) << c.what;
    EXPECT_EQ(p->TstFlag(HI_STUNREQUEST), c.deferred && built) << c.what;
    if (c.deferred) Step(p);
    EXPECT_EQ(p->mnMode, built ? c.target : PM_IDLE) << c.what;
    EXPECT_EQ((int)loop->IsActive() + (int)walkless->IsActive(), built && c.target == PM_INTERACT ? 1 : 0) << c.what;
    if (built && c.taken) c.taken(p);
  }

  // A descriptor's spawn effect starts the person in the spawn mode, or in
  // idle while that mode is not built.
  PersonSim* s = NewPerson(Options{.desc = "spawner"});
  EXPECT_EQ(s->mnMode, PersonSim::HostModeHasState(PM_SPAWN) ? PM_SPAWN : PM_IDLE);
  EXPECT_TRUE(PersonSim::HostModeHasState(PM_IDLE));
  EXPECT_FALSE(PersonSim::HostModeHasState(PM_NONE));
  EXPECT_FALSE(PersonSim::HostModeHasState(PM_NUM_MODES));
}

// The alert (mode 12): a wanted move too small to leave idle is zeroed
// with its lean; a move that would leave idle, a jump, a throw and an
// interaction each end the alert and are taken as from idle.
TEST_F(PersonTest, TheAlertZeroesSmallMovesAndEndsForAnyRequest) {
  struct Move {
    V_t v;
    int result;
    int mode;
  } moves[] = {{{0, 0, 0}, 0, PM_ALERT}, {{0.05f, 0, 0}, 0, PM_ALERT}, {{1, 0, 0}, 1, PM_IDLE}};
  for (const Move& m : moves) {
    SCOPED_TRACE(m.v.x);
    PersonSim* p = NewPerson();
    p->SwitchMode(PM_ALERT);
    p->mvMoveDir = V_t{2, 0, 1};
    p->mfTargetLean = 0.5f;
    EXPECT_EQ(p->SetMoveDirection(&m.v), m.result);
    EXPECT_EQ(p->mnMode, m.mode);
    if (m.mode == PM_ALERT) {
      EXPECT_TRUE(V_isZero(&p->mvMoveDir));
      EXPECT_EQ(p->mfTargetLean, 0.0f);
    } else {
      EXPECT_EQ(p->mvMoveDir.x, 4.0f) << "taken as from idle";
      EXPECT_EQ(p->mnPrevMode, PM_ALERT);
    }
  }

  InteractSettings looping{};
  looping.loopAnim = 2;
  const V_t target{5, 0, 0};
  struct Request {
    const char* what;
    int target;
    std::function<int(PersonSim*)> request;
  } requests[] = {
      {"DoJump", PM_JUMP, [](PersonSim* p) { return p->DoJump(); }},
      {"DoThrow", PM_THROW, [&](PersonSim* p) { return p->DoThrow(&target, 30); }},
      {"a looping interaction", PM_INTERACT,
       [&](PersonSim* p) { return p->UseInteractComponent(MakeInteract("loop", looping), (int)kUse); }},
  };
  for (const Request& r : requests) {
    SCOPED_TRACE(r.what);
    if (!PersonSim::HostModeHasState(r.target)) continue;
    PersonSim* p = NewPerson();
    p->SwitchMode(PM_ALERT);
    EXPECT_EQ(r.request(p), 1);
    EXPECT_EQ(p->mnMode, r.target);
    EXPECT_EQ(p->mnPrevMode, PM_IDLE) << "as from idle";
  }
}

// What the requests decide inside a mode, with the person put in it directly.
// An effect container that records each message with the container it
// came to, so that a test tells a person's four effects apart.
struct FxMessage {
  ComponentContainer* to;
  int msg;
};
std::vector<FxMessage> gFxMessages;
class FxProbe : public Component {
 public:
  static constexpr int TYPE = 0x50B0E0B3;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Message(int msg) override { gFxMessages.push_back({GetParent(), msg}); }
};
SimpleFactory<FxProbe> gFxProbeFactory;

const char kAlertFxDesc[] = R"(<descriptors><person name="alertfx">
  <Properties archetype="personbody"/>
  <speed max="4"/>
  <specialeffects body="alertfx" eyecenter="alertfx" eyeleft="alertfx" eyeright="alertfx"/>
  <knockback knockbackspeed="8" recoverspeed="2"/>
</person></descriptors>)";

// Every way out of the alert starts again, once each, the effects the
// alert stopped and no other: left from the loop (all four stopped), from
// step 2 before its time is up (the body and centre eye stopped) or before
// step 2 (none). The alert's own end sends its starts from step 202; a
// request from outside is taken as from idle; a knockdown, a user
// animation, a cut-scene, a forced idle, death and a model change leave
// the alert itself.
TEST_F(PersonTest, EveryWayOutOfTheAlertStartsAgainTheEffectsItStopped) {
  DescMgr::AddXML(kAlertFxDesc, (int)strlen(kAlertFxDesc), 1);
  AddArchetype("alertfx", {P("fx", FxProbe::TYPE, kNoSettings)}, false);
  InteractSettings looping{};
  looping.loopAnim = 2;
  AttackStepDef attack;
  const V_t target{5, 0, 0}, go{1, 0, 0};
  const auto state = [](PersonSim* p, float dt) {
    p->mfFrameTime = dt;
    p->RunModeState();
  };
  const V_t push{1, 0, 0};
  struct Way {
    const char* what;
    int mode;       // after it
    bool loopOnly;  // the alert's own end leaves from its loop only
    std::function<void(PersonSim*)> leave;
    bool fromIdle = true;  // a request taken as from idle
  } ways[] = {
      {"its own end", PM_IDLE, true,
       [&](PersonSim* p) {
         p->mbAlertEnd = 1;
         for (int i = 0; i < 5 && p->mnMode == PM_ALERT; i++) state(p, 0.1f);
       }},
      {"a move", PM_IDLE, false, [&](PersonSim* p) { p->SetMoveDirection(&go); }},
      {"a jump", PM_JUMP, false, [](PersonSim* p) { p->DoJump(); }},
      {"a throw", PM_THROW, false, [&](PersonSim* p) { p->DoThrow(&target, 30); }},
      {"an attack", PM_ATTACK, false, [&](PersonSim* p) { p->DoAttack(&attack.combo, nullptr, nullptr); }},
      {"an interaction", PM_INTERACT, false,
       [&](PersonSim* p) { p->UseInteractComponent(MakeInteract("loop", looping), (int)kUse); }},
      {"a hit", PM_HIT, false,
       [&](PersonSim* p) {
         p->DoHit(45, 0);
         Step(p);  // the alert's frame, then the hit request
       }},
      {"a knockdown", PM_KNOCKBACK, false, [&](PersonSim* p) { p->DoKnockdown(&push, 4.0f); }, false},
      {"a user animation", PM_USERANIM, false, [](PersonSim* p) { p->PlayUserAnim(5, 0, 0, 1, 1, 0); }, false},
      {"a cut-scene", PM_CUTSCENE, false, [](PersonSim* p) { p->SetCutsceneMode(1); }, false},
      {"a forced idle", PM_IDLE, false, [](PersonSim* p) { p->ForceToIdle(nullptr, nullptr); }, false},
      {"death", PM_DEAD, false,
       [](PersonSim* p) {
         p->mnDeathCause = (int)0x11ABFEA5;  // "attack_melee"
         p->CheckForDeath();
       },
       false},
      {"a model change", PM_IDLE, false, [](PersonSim* p) { p->SetCharacter(p->mpCharacterDesc, 0); }, false},
  };
  enum When { BEFORE_STEP_2, IN_STEP_2, IN_THE_LOOP };
  const char* const whenNames[] = {"before step 2", "in step 2", "in the loop"};
  for (const Way& w : ways) {
    for (When when : {BEFORE_STEP_2, IN_STEP_2, IN_THE_LOOP}) {
      if (w.loopOnly && when != IN_THE_LOOP) continue;
      SCOPED_TRACE(std::string(w.what) + ", " + whenNames[when]);
      PersonSim* p = NewPerson(Options{.desc = "alertfx"});
      ASSERT_TRUE(p->mpBodyEffect && p->mpEyeCenterEffect && p->mpEyeLeftEffect && p->mpEyeRightEffect);
      p->SwitchMode(PM_ALERT);
      if (when != BEFORE_STEP_2) {
        state(p, 0.1f);  // "alertin" starts at once (a model without data): step 2
        p->mfAlertTimer = 1.0f;
        state(p, 0.1f);  // the body and centre eye stopped, the time not up
        ASSERT_EQ(p->mnAlertStep, 2);
      }
      if (when == IN_THE_LOOP) {
        state(p, 1.0f);  // both side eyes stopped
        for (int i = 0; i < 3; i++) state(p, 0.1f);
        ASSERT_EQ(p->mnAlertStep, 102);
      }
      gFxMessages.clear();
      w.leave(p);
      EXPECT_EQ(p->mnMode, w.mode);
      if (w.mode != PM_IDLE) {
        EXPECT_EQ(p->mnPrevMode, w.fromIdle ? PM_IDLE : PM_ALERT);
      }
      const struct {
        const char* name;
        ComponentContainer* effect;
        bool stopped;
      } effects[] = {{"body", p->mpBodyEffect, when != BEFORE_STEP_2},
                     {"centre eye", p->mpEyeCenterEffect, when != BEFORE_STEP_2},
                     {"left eye", p->mpEyeLeftEffect, when == IN_THE_LOOP},
                     {"right eye", p->mpEyeRightEffect, when == IN_THE_LOOP}};
      for (const auto& e : effects) {
        int starts = 0, last = 0;
        for (const FxMessage& m : gFxMessages) {
          if (m.to != e.effect) continue;
          starts += m.msg == PERSON_MSG_START;
          last = m.msg;
        }
        EXPECT_EQ(starts, e.stopped ? 1 : 0) << e.name;
        if (e.stopped) {
          EXPECT_EQ(last, PERSON_MSG_START) << e.name;
        }
      }
      p->Destroy();
    }
  }
  std::vector<FxMessage>().swap(gFxMessages);  // its room came from the test heap
}

TEST_F(PersonTest, JumpsUserAnimationsAndCutscenesInTheirModes) {
  PersonSim* p = NewPerson();
  p->mnMode = PM_JUMP;
  EXPECT_EQ(p->DoJump(), 1);
  EXPECT_EQ(p->mbDoubleJumpRequest, 1) << "a second jump asks for the double jump";
  p->mnMode = PM_AIR;
  EXPECT_EQ(p->DoJump(), 0);
  p->mnMode = PM_IDLE;
  p->mnSubState = SUBSTATE_BLOCK;
  EXPECT_EQ(p->DoJump(), 0) << "not while blocking";
  p->mnSubState = SUBSTATE_NONE;

  for (int mode : {PM_AIR, PM_INTERACT, PM_KNOCKBACK, PM_DEAD, PM_PUSHBOXFREEFORM, PM_LEDGE, PM_STUNNED, PM_CUTSCENE}) {
    p->mnMode = mode;
    EXPECT_EQ(p->PlayUserAnim(5, 0, 0, 1, 1, 0), 0) << mode;
    p->PlayRandomIdleAnim();
    EXPECT_EQ(p->mnMode, mode);
  }
  p->mnMode = PM_USERANIM;
  p->mnUserAnim = 5;
  EXPECT_EQ(p->PlayUserAnim(6, 0, 0, 1, 0, 0.1f), 0) << "no restart";
  p->PlayRandomIdleAnim();
  EXPECT_EQ(p->mnUserAnim, 5) << "refused while in a user animation";
  EXPECT_EQ(p->CancelUserAnim(), 1);
  EXPECT_EQ(p->mbUserStop, 1);
  p->mbUserStop = 0;
  p->SetFlag(HI_BLENDANIM);
  EXPECT_EQ(p->CancelUserAnim(), 1);
  EXPECT_EQ(p->mbUserStop, 0) << "a blended animation is not stopped";
  p->mnMode = PM_IDLE;
  EXPECT_EQ(p->CancelUserAnim(), 0);

  p->mnMode = PM_CUTSCENE;
  p->SetFlag(HI_CUTSCENE);
  p->SetCutsceneMode(0);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mnPrevMode, PM_CUTSCENE);
  EXPECT_FALSE(p->TstFlag(HI_CUTSCENE));
}

TEST_F(PersonTest, InteractionsWithoutALoopKeepTheMode) {
  PersonSim* p = NewPerson();
  InteractComponent* once = MakeInteract("once", InteractSettings{});
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(p->UseInteractComponent(once, (int)kUse), 1);
  EXPECT_TRUE(once->IsActive());
  EXPECT_EQ(once->GetLastInteracter(), p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "no loop animation: activated, mode kept";
  EXPECT_EQ(p->UseInteractComponent(once, (int)H("hold")), 0) << "another interact mode";

  // Inside the interaction a refused activation ends the loop.
  InteractSettings looping{};
  looping.loopAnim = 2;
  InteractComponent* loop = MakeInteract("loop", looping);
  p->mnMode = PM_INTERACT;
  p->mbInteractLoopForever = 1;
  EXPECT_EQ(p->UseInteractComponent(loop, (int)H("hold")), 0);
  EXPECT_EQ(p->mbInteractLoopForever, 0) << "ends after the current loop";
  EXPECT_FALSE(loop->IsActive());
  p->mbInteractLoopForever = 1;
  p->EndInteractComponent();
  EXPECT_EQ(p->mbInteractLoopForever, 0);
}

// A person destroyed, or destroyed and made again (as a pool does), is no
// longer the component's last interacter.
TEST_F(PersonTest, ADestroyedPersonIsNoLongerTheLastInteracter) {
  PersonSim* p = NewPerson();
  InteractComponent* ic = MakeInteract("once", InteractSettings{});
  ASSERT_EQ(p->UseInteractComponent(ic, (int)kUse), 1);
  ASSERT_EQ(ic->GetLastInteracter(), p);
  p->Destroy();
  EXPECT_EQ(ic->GetLastInteracter(), nullptr);
  const V_t at{0, 0, 0};
  p->Create(&at, 0, Desc("hero"), nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
  ASSERT_TRUE(p->mbActive);
  EXPECT_EQ(ic->GetLastInteracter(), nullptr) << "made again: another person";
  ASSERT_EQ(p->UseInteractComponent(ic, (int)kUse), 1);
  EXPECT_EQ(ic->GetLastInteracter(), p);
}

}  // namespace
