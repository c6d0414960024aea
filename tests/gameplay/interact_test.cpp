// Interaction points: the trigger marking that reaches listeners already
// inside, activation and renewal, the mode check, the loop-count rule, the
// spot on a turned and moved container, and the saved on flag.

#include <memory>

#include "character/personsim.h"
#include "components/triggercomponent.h"
#include "core/byteorder.h"
#include "gameplay/interactcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Turns filter names joined by '|' into one mask, so "interact|enemies" gives both bits.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

const u32 kUse = H("use");

// The callbacks append to the string passed as the user pointer, so the log keeps the order: "+-"
// would be one enter followed by one exit.
void OnEnter(TriggerComponent*, void* user) { *static_cast<std::string*>(user) += "+"; }
void OnExit(TriggerComponent*, void* user) { *static_cast<std::string*>(user) += "-"; }

class InteractTest : public GameplayTest {
 protected:
  // Settings of a "use" lever: activation "act" with a sound, deactivation
  // "deact", on "on", off "off", on at reset.
  static InteractSettings Lever() {
    // Zeroing leaves the loop count, both texts and the note and animation messages unset. Tests
    // that need one of them set it on their own copy.
    InteractSettings s{};
    s.interactMode = kUse;
    s.activationMsg = H("act");
    s.deactivationMsg = H("deact");
    s.sound = H("click");
    s.onMsg = H("on");
    s.offMsg = H("off");
    s.flags = InteractComponent::FLAG_ACTIVE;
    s.spotRotation = Q_t{0, 0, 0, 1};
    return s;
  }
  InteractComponent* Make(const InteractSettings& s, const Mtx_t& m = kIdentity, bool trigger = false) {
    // Settings belong to the archetype, so each call defines a new one under its own name. The
    // counter is also the container's id: the first call makes "lever1" with id 1.
    const std::string name = "lever" + std::to_string(++mnArchetypes);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 1.0f;
    // The interact bit is left out on purpose: if the active filter has it later, the component
    // must have put it there.
    t.triggerBits = Bits("enemies");
    if (trigger) {
      AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t), P("i", (u32)InteractComponent::TYPE, s),
                                  P("probe", ProbeComponent::TYPE, kNoSettings)});
    } else {
      AddArchetype(name.c_str(),
                   {P("i", (u32)InteractComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    }
    return Get<InteractComponent>(GameplayTest::Make(name.c_str(), m, mnArchetypes));
  }
  // A person the component may name (not simulated: alive and bound only).
  PersonSim* Person() {
    // The vector owns the persons. When it grows it moves the unique_ptrs and not the objects, so
    // pointers handed out earlier stay valid until TearDown.
    mPersons.emplace_back(new PersonSim);
    mPersons.back()->mbActive = 1;
    return mPersons.back().get();
  }
  void TearDown() override {
    // Swapping with an empty vector gives back the buffer too, which clear() would keep. It has to
    // happen before the base class tears the fixture down.
    std::vector<std::unique_ptr<PersonSim>>().swap(mPersons);  // its storage is in the test heap
    GameplayTest::TearDown();
  }
  static std::vector<int> Msgs(std::initializer_list<const char*> names) {
    std::vector<int> v;
    for (const char* n : names) v.push_back((int)H(n));
    return v;
  }

  int mnArchetypes = 0;
  std::vector<std::unique_ptr<PersonSim>> mPersons;
};

TEST_F(InteractTest, InitMarksTheTriggerForListenersAlreadyInside) {
  // The first pass, with a plain trigger, is the control: it shows that the enter in the second
  // pass comes from the interact component.
  for (bool interact : {false, true}) {
    std::string log;
    V_t at{0.5f, 0, 0};
    // The listener stands at x 0.5, within the range of 1 around the origin, so position never
    // decides the result. What differs between the passes is the filter.
    TriggerListener* l = TriggerListener::Create(&at, 0.5f, OnEnter, OnExit, &log, nullptr, nullptr, 0);
    // The plain trigger has the enemies bit in common with this listener and must still not report
    // it. One shared bit is therefore not enough here; the interact bit has to be there too.
    l->SetCollisionFilter(Bits("interact|enemies"), 0);
    l->CommitCollisionFilter();
    l->Add();
    // This frame runs before the container exists, so the trigger later appears around a listener
    // that is already in place.
    Frame();
    ComponentContainer* c;
    if (interact) {
      c = Make(Lever(), kIdentity, true)->GetParent();
    } else {
      TriggerSettings t{};
      t.onAtStart = 1;
      t.range = 1.0f;
      t.triggerBits = Bits("enemies");
      AddArchetype("plain", {P("t", TriggerComponent::TYPE, t)});
      // The id 50 stays clear of the ids that the fixture's Make counts up from 1.
      c = GameplayTest::Make("plain", kIdentity, 50);
    }
    EXPECT_EQ((Get<TriggerComponent>(c)->GetActiveFilter() & Bits("interact")) != 0, interact);
    Frame();
    EXPECT_EQ(log, interact ? "+" : "") << "interact " << interact;
    // The listener was given pointers to at and log, which end with this pass of the loop, so it
    // has to go first.
    l->Destroy();
  }
}

TEST_F(InteractTest, ActivationLastsWhileRenewedEveryFrame) {
  InteractComponent* ic = Make(Lever());
  ASSERT_NE(ic, nullptr);
  EXPECT_TRUE(ic->IsOn()) << "on at reset from flag 0x10";
  PersonSim* a = Person();
  PersonSim* b = Person();

  // A mode that does not match returns 0 and must leave no trace: no person recorded and no
  // activation.
  EXPECT_EQ(ic->Activate((int)H("hold"), a), 0);
  EXPECT_EQ(ic->GetLastInteracter(), nullptr);
  EXPECT_FALSE(ic->IsActive());

  EXPECT_EQ(ic->Activate((int)kUse, a), 1);
  EXPECT_EQ(ic->Activate((int)kUse, b), 1);
  EXPECT_EQ(gProbeMessages, Msgs({"act"})) << "one activation per run";
  EXPECT_EQ(ic->GetLastInteracter(), b) << "also renewals record their person";
  EXPECT_EQ(ic->Activate((int)H("normal"), a), 0);
  EXPECT_EQ(ic->GetLastInteracter(), b) << "a refused mode keeps the last interacter";

  Frame();
  EXPECT_TRUE(ic->IsActive()) << "renewed in the frame before the update";
  // One renewal carries the activation through one update. The first Frame uses up the renewals
  // made before it, this call covers the second, and the third finds none and sends "deact".
  ic->Activate((int)kUse, a);
  Frame();
  EXPECT_EQ(gProbeMessages, Msgs({"act"}));
  Frame();
  EXPECT_EQ(gProbeMessages, Msgs({"act", "deact"})) << "one update after the last renewal";
  EXPECT_FALSE(ic->IsActive());

  ic->Activate((int)kUse, nullptr);
  ic->Deactivate();
  // The second call finds nothing active and must not send another "deact".
  ic->Deactivate();
  EXPECT_EQ(gProbeMessages, Msgs({"act", "deact", "act", "deact"}));
  EXPECT_EQ(ic->GetLastInteracter(), nullptr) << "activated without a person";

  // Turning off is silent, also while active; turning on again does not reactivate.
  gProbeMessages.clear();
  ic->Activate((int)kUse, a);
  // The message goes to the container, where the probe logs it as well. That is why "off" and "on"
  // appear in the expected list although the component itself sends nothing.
  ic->GetParent()->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(ic->IsOn());
  EXPECT_FALSE(ic->IsActive());
  // Leaves time for a late "deact", which would show up between "off" and "on" in the log.
  Frames(2);
  ic->GetParent()->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(ic->IsOn());
  EXPECT_EQ(gProbeMessages, Msgs({"act", "off", "on"}));
}

TEST_F(InteractTest, StageMessagesAndASilentActivation) {
  InteractSettings s = Lever();
  s.activationMsg = 0;
  s.noteMsg = H("note");
  s.inDoneMsg = H("indone");
  s.outDoneMsg = H("outdone");
  InteractComponent* ic = Make(s);
  EXPECT_EQ(ic->Activate((int)kUse, nullptr), 1);
  EXPECT_TRUE(ic->IsActive());
  EXPECT_EQ(gProbeMessages, Msgs({})) << "no activation message: nothing sent";
  // These calls are not in the order of an animation. The log must follow the calls, with the
  // unset loop message leaving no entry.
  ic->SendInAnimationDoneMessage();
  ic->SendNoteMessage();
  ic->SendLoopAnimationDoneMessage();  // not set
  ic->SendOutAnimationDoneMessage();
  EXPECT_EQ(gProbeMessages, Msgs({"indone", "note", "outdone"}));
}

TEST_F(InteractTest, WithoutAModeOnlyModeZeroMatches) {
  InteractSettings s = Lever();
  // The modes are compared for equality, so zero is a mode like any other: "use" is refused and 0
  // is accepted.
  s.interactMode = 0;
  InteractComponent* ic = Make(s);
  EXPECT_EQ(ic->Activate((int)kUse, nullptr), 0);
  EXPECT_EQ(ic->Activate(0, nullptr), 1);
}

TEST_F(InteractTest, InitSettlesLoopCountAndTexts) {
  // A count of 0 becomes 1 and a count of 3 stays. The loop-forever flag wins over any count, so
  // both 0 and 5 turn into -1.
  struct {
    s32 loops;
    u32 flags;
    s32 expected;
  } cases[] = {
      {0, 0, 1}, {3, 0, 3}, {0, InteractComponent::FLAG_LOOPFOREVER, -1}, {5, InteractComponent::FLAG_LOOPFOREVER, -1}};
  for (auto k : cases) {
    InteractSettings s = Lever();
    s.loops = k.loops;
    s.flags = k.flags;
    EXPECT_EQ(Make(s)->GetLoopCount(), k.expected) << k.loops << " flags " << k.flags;
  }
  // Lever() leaves both texts at 0, which Init replaces with the defaults. A text that is set, as
  // below, must be kept.
  InteractComponent* ic = Make(Lever());
  EXPECT_EQ(ic->GetSettings().activateText, InteractComponent::DEFAULT_ACTIVATETEXT);
  EXPECT_EQ(ic->GetSettings().interactingText, InteractComponent::DEFAULT_INTERACTINGTEXT);
  InteractSettings s = Lever();
  s.activateText = H("pull");
  EXPECT_EQ(Make(s)->GetSettings().activateText, H("pull"));
}

TEST_F(InteractTest, SpotOnATurnedAndMovedContainer) {
  // A quarter turn about y (x to -z, z to x), then moved to (10, 0, 5).
  const Mtx_t m = {{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {10, 0, 5, 1}}};
  InteractSettings s = Lever();
  s.spotOffset = V_t{1, 0, 0};
  s.flags |= InteractComponent::FLAG_FACING;
  InteractComponent* ic = Make(s, m);
  Frame();
  V_t pos, facing;
  // The offset (1, 0, 0) turns into (0, 0, -1), and adding (10, 0, 5) gives (10, 0, 4). The facing
  // is the container's z axis, which the turn takes to (1, 0, 0).
  ic->GetAnimPos(&pos, &facing);
  EXPECT_NEAR(pos.x, 10, 1e-6f);
  EXPECT_NEAR(pos.z, 4, 1e-6f);
  EXPECT_NEAR(facing.x, 1, 1e-6f);
  EXPECT_NEAR(facing.z, 0, 1e-6f);
  // With the spot at x 10 facing along x, the sign of x - 10 decides: 11 and 10.5 are in front, 9
  // and 9.9 behind. The point at z 100 lies exactly on the dividing plane and counts as valid,
  // which also shows that distance plays no part.
  struct {
    V_t at;
    int valid;
  } cases[] = {{{11, 0, 5}, 1}, {{9, 0, 5}, 0}, {{10, 0, 100}, 1}, {{10.5f, 0, 4}, 1}, {{9.9f, 0, 4}, 0}};
  for (auto k : cases) EXPECT_EQ(ic->IsValid(&k.at), k.valid) << k.at.x << "," << k.at.z;
  s.flags &= ~InteractComponent::FLAG_FACING;
  InteractComponent* any = Make(s, m);
  for (auto k : cases) EXPECT_EQ(any->IsValid(&k.at), 1);
}

TEST_F(InteractTest, SavedOnFlag) {
  InteractComponent* ic = Make(Lever());
  u8 block[4];
  // The state is one big-endian word. Save and load both return the address just past it, so a
  // caller can chain the blocks of several components.
  EXPECT_EQ(ic->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 1u);
  ic->Activate((int)kUse, nullptr);
  const u8 zero[4] = {0, 0, 0, 0};
  // The cast is needed because the parameter is not const. The array is, so the load may read it
  // but must not write to it.
  EXPECT_EQ(ic->PersistenceLoad(const_cast<u8*>(zero)), zero + 4);
  EXPECT_FALSE(ic->IsOn());
  EXPECT_FALSE(ic->IsActive());
  Frame();
  EXPECT_EQ(gProbeMessages, Msgs({"act"})) << "a loaded 0 drops the activation silently";
  ic->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0u);
  // Any nonzero word should load as on. The 7 must not survive: the next save writes 1.
  const u8 on[4] = {0, 0, 0, 7};
  ic->PersistenceLoad(const_cast<u8*>(on));
  EXPECT_TRUE(ic->IsOn());
  ic->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 1u);

  InteractSettings s = Lever();
  s.flags = 0;
  InteractComponent* off = Make(s);
  EXPECT_FALSE(off->IsOn()) << "off at reset without flag 0x10";
}

}  // namespace
}  // namespace gptest
