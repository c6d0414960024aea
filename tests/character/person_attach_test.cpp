// Attaching a person to a moving matrix, the objects attached to a person
// (requests, arrival, removal, dead object locks), health regeneration and
// the note-track callback.

#include <cstring>
#include <string>

#include "core/input.h"
#include "gameplay/objectlockcomponent.h"
#include "gfx/animkeys.h"
#include "player/playerinput.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// The object tests skip streaming: Arrive builds a container and passes it straight to
// AttachObjectCB, so the person's pending count and its array of records change as they do for a
// completed request. The tests then read those public fields directly. Removal happens either
// through an explicit call or, for objects whose lock is dead, inside Step. Places in the array
// are not stable, because a removal moves the last record into the gap.
class AttachTest : public PersonTest {
 protected:
  void SetUp() override {
    ObjectLockComponentFactoryForceLink();
    PersonTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the archetypes would be added to a fixture that is not ready.
    if (HasFatalFailure()) return;
    ObjectLockSettings lock{};
    lock.isActive = 1;  // locked by message from the state reset on
    AddArchetype("locked", {P("lock", ObjectLockComponent::TYPE, lock)}, false);
    AddArchetype("empty", {}, false);
    // The regeneration test is timed to these numbers: a wait of 1, which two updates of 0.5 use
    // up, a climb of 0.5 per unit of time plus 0.001 per update, and at least 2 units from the
    // start of the climb to its end.
    static const char kRegen[] = R"(<descriptors>
<person name="regen">
  <Properties archetype="personbody"/>
  <health enableregenerate="1" healthregenrate="0.5" timetoregen="1" minregentime="2" adjustment="0.001"/>
</person>
</descriptors>)";
    DescMgr::AddXML(kRegen, (int)strlen(kRegen), 1);
  }
  // A container the person holds as if it had arrived for a request.
  ComponentContainer* Arrive(PersonSim* p, const char* archetype, int marker, int bone, int arch = 0) {
    ComponentContainer* c = Make(archetype);
    if (!c) return nullptr;
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    // This request lives on the stack, not in maAttachRequests, so it is valid only until
    // AttachObjectCB returns.
    PersonSim::AttachRequest r{p, arch, marker, bone, {}};
    // The callback counts one request off, so the count is raised first: 0 becomes 1 here and is 0
    // again after the call.
    p->mnAttachPending++;
    PersonSim::AttachObjectCB(&r, c);
    // When the person already holds MAX_ATTACHED objects the container has been released by now,
    // so such a caller may compare this pointer but not follow it.
    return c;
  }
};

TEST_F(AttachTest, AttachTakesTheMatrixAndOffset) {
  PersonSim* p = NewPerson();
  ASSERT_NE(p, nullptr);
  Mtx_t m = kIdentity;
  m.m[3][0] = 10;
  V_t off{1, 2, 3};
  // The offset is added to the matrix's translation: (10, 0, 0) + (1, 2, 3) = (11, 2, 3).
  p->DoAttach(&m, 1, 0, 0, &off, 0);
  EXPECT_EQ(p->mvPrevAttachedPos.x, 11.0f);
  EXPECT_EQ(p->mvPrevAttachedPos.y, 2.0f);
  EXPECT_EQ(p->mvPrevAttachedPos.z, 3.0f);
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED) && p->TstFlag(HI_ATTACHTURN));
  EXPECT_FALSE(p->TstFlag(HI_ATTACHMOVE));
  // The angle runs from +x towards +z. Row 2 of the identity is (0, 0, 1), so the cosine is 0 and
  // the sine 1, which gives pi/2.
  EXPECT_NEAR(p->mfAttachAngle, 1.5707964f, 1e-6f) << "row 2 is +z";
  EXPECT_EQ(p->mpAttachMtx, &m);

  // Attaching again needs no detach in between. With these arguments the same offset is left out,
  // and the position is the bare translation (10, 0, 0).
  p->DoAttach(&m, 0, 1, 0, &off, 1);
  EXPECT_EQ(p->mvPrevAttachedPos.x, 10.0f);
  EXPECT_EQ(p->mvPrevAttachedPos.y, 0.0f);
  EXPECT_EQ(p->mvPrevAttachedPos.z, 0.0f);

  p->DoDetach();
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED | HI_ATTACHMOVE | HI_ATTACHTURN));
  EXPECT_TRUE(p->TstFlag(LO_PHYSICAL));
  EXPECT_EQ(p->mpAttachMtx, nullptr);

  // Not attached: nothing changes, LO_PHYSICAL included.
  p->ClrFlag(LO_PHYSICAL);
  // A real detach sets LO_PHYSICAL, so the flag is cleared and the angle given a recognisable
  // value first; a second detach that did any work would show in one of them.
  p->mfAttachAngle = 0.5f;
  p->DoDetach();
  EXPECT_FALSE(p->TstFlag(LO_PHYSICAL));
  EXPECT_EQ(p->mfAttachAngle, 0.5f);
}

TEST_F(AttachTest, ArrivalStartsAndRecordsTheRequest) {
  PersonSim* p = NewPerson();
  // Bone 4 and archetype 77 differ from each other and from the defaults, so a swapped or
  // forgotten field shows in the record.
  ComponentContainer* c = Arrive(p, "empty", PERSON_MARKER_SELF, 4, 77);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(p->mnAttached, 1);
  EXPECT_EQ(p->mnAttachPending, 0);
  EXPECT_EQ(p->maAttached[0].container, c);
  EXPECT_EQ(p->maAttached[0].archetype, 77);
  EXPECT_EQ(p->maAttached[0].bone, 4);
}

TEST_F(AttachTest, RemovalMovesTheLastRecordAndExaminesItAgain) {
  PersonSim* p = NewPerson();
  constexpr int kOther = 35;  // a resolved model marker
  ComponentContainer* a = Arrive(p, "empty", PERSON_MARKER_SELF, 1, 5);
  ComponentContainer* b = Arrive(p, "empty", kOther, 2, 5);
  ComponentContainer* c = Arrive(p, "empty", kOther, 3, 6);
  ASSERT_TRUE(a && b && c);
  // The records are a, b, c. Only a sits at this marker; c moves into place 0 and the array
  // becomes c, b, so the order of arrival is lost.
  p->RemoveAttachedObject(PERSON_MARKER_SELF, 0);
  ASSERT_EQ(p->mnAttached, 2);
  EXPECT_EQ(p->maAttached[0].container, c) << "the last record fills the freed place";
  EXPECT_EQ(p->maAttached[0].bone, 3);
  EXPECT_EQ(p->maAttached[1].container, b);

  // Both remaining records match: the moved one is examined again first.
  p->RemoveAttachedResolved(kOther, 0);
  // Removing c from place 0 moves b there and leaves a count of 1. A loop that went on to place 1
  // would stop with b still attached, so the same place has to be tested again.
  EXPECT_EQ(p->mnAttached, 0);
}

TEST_F(AttachTest, ArchetypeRemovesOnlyTheFirstMatchAndZeroRemovesAll) {
  PersonSim* p = NewPerson();
  for (int i = 0; i < 3; i++) ASSERT_NE(Arrive(p, "empty", PERSON_MARKER_SELF, i, 9), nullptr);
  // Read before the removal, which moves this third record into place 0.
  ComponentContainer* last = p->maAttached[2].container;
  p->RemoveAttachedObject(PERSON_MARKER_SELF, 9);
  ASSERT_EQ(p->mnAttached, 2);
  EXPECT_EQ(p->maAttached[0].container, last);
  p->RemoveAttachedObject(PERSON_MARKER_SELF, 8);
  EXPECT_EQ(p->mnAttached, 2) << "no archetype match";
  // Zero for both arguments takes the two records left, though they sit at PERSON_MARKER_SELF with
  // archetype 9.
  p->RemoveAttachedObject(0, 0);
  EXPECT_EQ(p->mnAttached, 0);
}

// No placed object has the archetype's id here, so each request is refused
// by the container manager at once: its slot is free again, nothing waits,
// and one line says why.
TEST_F(AttachTest, ARequestForNoPlacedObjectLeavesNothingPending) {
  PersonSim* p = NewPerson();
  // The loop below looks for report text, so reports have to be on whatever an earlier test left
  // set.
  OSHostSetReportEnabled(true);
  for (int i = 0; i < PersonSim::MAX_ATTACH_REQUESTS; i++) {
    testing::internal::CaptureStderr();
    // A result of 1 means that a slot was found for the request, not that an object will come: the
    // manager refuses it during this very call. Only a lack of slots gives 0, as the next test
    // shows.
    EXPECT_EQ(p->RequestAttachObject((int)H("empty"), PERSON_MARKER_SELF, i, nullptr), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The first and last occurrence being the same means there is no second one. Both are npos
    // when the text is absent, so the next check is needed as well.
    EXPECT_EQ(err.find("no such placed object"), err.rfind("no such placed object")) << "one line: " << err;
    EXPECT_NE(err.find("no such placed object"), std::string::npos) << err;
  }
  EXPECT_EQ(p->mnAttachPending, 0);
  EXPECT_EQ(p->mnAttached, 0);
  // A null person is what marks a request slot as free.
  for (const PersonSim::AttachRequest& r : p->maAttachRequests) EXPECT_EQ(r.person, nullptr);
  // A request that waits after those six (held by hand: nothing is streamed
  // here) has a slot and attaches when its container comes.
  PersonSim::AttachRequest& r = p->maAttachRequests[0];
  // Slot and count are set together, since the callback clears the one and counts down the other.
  r = PersonSim::AttachRequest{p, (int)H("empty"), PERSON_MARKER_SELF, 7, {}};
  p->mnAttachPending = 1;
  ComponentContainer* c = Make("empty");
  ASSERT_NE(c, nullptr);
  c->SetFlags(CCF_DELETEWHENUNLOCKED);
  PersonSim::AttachObjectCB(&r, c);
  EXPECT_EQ(p->mnAttached, 1);
  EXPECT_EQ(p->maAttached[0].container, c);
  EXPECT_EQ(p->mnAttachPending, 0);
}

// Requests that wait (held here by hand: no creation is streamed in this
// fixture) take free slots, a seventh is refused.
TEST_F(AttachTest, RequestsTakeFreeSlotsAndASeventhIsRefused) {
  PersonSim* p = NewPerson();
  for (int i = 0; i < PersonSim::MAX_ATTACH_REQUESTS; i++) {
    p->maAttachRequests[i] = PersonSim::AttachRequest{p, (int)H("empty"), PERSON_MARKER_SELF, i, {}};
    p->mnAttachPending++;
  }
  // Bone 99 matches none of the bones 0 to 5 held in the slots, so a request that overwrote one
  // would be caught below.
  EXPECT_EQ(p->RequestAttachObject((int)H("empty"), PERSON_MARKER_SELF, 99, nullptr), 0);
  for (int i = 0; i < PersonSim::MAX_ATTACH_REQUESTS; i++) {
    const PersonSim::AttachRequest& r = p->maAttachRequests[i];
    EXPECT_TRUE(r.person == p && r.archetype == (int)H("empty") && r.marker == PERSON_MARKER_SELF && r.bone == i)
        << "a refused request changes nothing: slot " << i;
  }

  // The third completes first: its slot is the one a new request takes,
  // the others still waiting stay untouched.
  ComponentContainer* c = Make("empty");
  ASSERT_NE(c, nullptr);
  c->SetFlags(CCF_DELETEWHENUNLOCKED);
  // Withdraws whatever the manager may hold for this slot and callback, so the arrival made by
  // hand next is the only one.
  ComponentContainerMgr::CancelStreamingContainer(&p->maAttachRequests[2], PersonSim::AttachObjectCB);
  PersonSim::AttachObjectCB(&p->maAttachRequests[2], c);
  EXPECT_EQ(p->maAttached[0].bone, 2);
  EXPECT_EQ(p->maAttachRequests[2].person, nullptr);
  // The refusal writes a report line; it is captured and dropped to keep it out of the test's
  // output.
  testing::internal::CaptureStderr();
  ASSERT_EQ(p->RequestAttachObject((int)H("empty"), PERSON_MARKER_SELF, 42, nullptr), 1);
  testing::internal::GetCapturedStderr();
  // The other five slots are taken, so a result of 1 was possible only through slot 2.
  EXPECT_EQ(p->maAttachRequests[2].person, nullptr) << "took slot 2, then was refused and gave it back";
  EXPECT_EQ(p->maAttachRequests[3].bone, 3);
  // Nothing will ever complete these hand-made requests, so slots and count are cleared before the
  // person goes.
  for (PersonSim::AttachRequest& q : p->maAttachRequests) q = PersonSim::AttachRequest{};
  p->mnAttachPending = 0;
}

TEST_F(AttachTest, AContainerArrivingAtSixIsReleased) {
  PersonSim* p = NewPerson();
  for (int i = 0; i < PersonSim::MAX_ATTACHED; i++) ASSERT_NE(Arrive(p, "empty", PERSON_MARKER_SELF, i), nullptr);
  // The archetype "locked" sets this container apart from the six "empty" ones already held.
  ComponentContainer* extra = Arrive(p, "locked", PERSON_MARKER_SELF, 6);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(p->mnAttached, PersonSim::MAX_ATTACHED);
  // Only the address is compared, because the container itself has been released.
  for (int i = 0; i < PersonSim::MAX_ATTACHED; i++) EXPECT_NE(p->maAttached[i].container, extra);
  // An arrival that finds no room still counts its request off; otherwise the person would seem to
  // wait for it for good.
  EXPECT_EQ(p->mnAttachPending, 0);
}

TEST_F(AttachTest, DeadLockRemovesObjectsAtModelMarkersToo) {
  PersonSim* p = NewPerson();
  ComponentContainer* atMarker = Arrive(p, "locked", 35, 0, 1);  // a resolved model marker
  ComponentContainer* atSelf = Arrive(p, "locked", PERSON_MARKER_SELF, 0, 2);
  ComponentContainer* plain = Arrive(p, "empty", 35, 0, 3);
  ASSERT_TRUE(atMarker && atSelf && plain);
  for (ComponentContainer* c : {atMarker, atSelf}) {
    // The reset puts the lock into its locked state, and only then does ForceUnlock make it dead.
    // The person notices in its next Step, not at the unlock itself.
    c->PersistenceReset();
    static_cast<ObjectLockComponent*>(c->GetComponentByType(ObjectLockComponent::TYPE))->ForceUnlock();
  }
  Step(p);
  ASSERT_EQ(p->mnAttached, 1);
  EXPECT_EQ(p->maAttached[0].container, plain);
}

// Two objects of one archetype at one marker, the second one's lock dead:
// only that one goes.
TEST_F(AttachTest, DeadLockRemovesTheDeadTwinOnly) {
  PersonSim* p = NewPerson();
  ComponentContainer* live = Arrive(p, "locked", PERSON_MARKER_SELF, 0, 9);
  // Marker, bone and archetype equal those of the live one, which comes first in the array.
  // Removal by marker and archetype takes the first match and would drop the wrong twin, so the
  // record itself has to be picked.
  ComponentContainer* dead = Arrive(p, "locked", PERSON_MARKER_SELF, 0, 9);
  ASSERT_TRUE(live && dead);
  dead->PersistenceReset();
  static_cast<ObjectLockComponent*>(dead->GetComponentByType(ObjectLockComponent::TYPE))->ForceUnlock();
  ASSERT_FALSE(live->GetComponentByType(ObjectLockComponent::TYPE)->IsDead());
  Step(p);
  ASSERT_EQ(p->mnAttached, 1);
  EXPECT_EQ(p->maAttached[0].container, live);
}

TEST_F(AttachTest, TheHintContainerArrives) {
  PersonSim* p = NewPerson();
  ComponentContainer* c = Make("bodyfx");
  ASSERT_NE(c, nullptr);
  c->SetFlags(CCF_DELETEWHENUNLOCKED);
  p->SetFlag(HI_HINTPENDING);
  // Messages sent while the person was made are dropped, so the last check sees only what the
  // callback sends.
  gProbeMessages.clear();
  PersonSim::HintCreationCB(p, c);
  EXPECT_EQ(p->mpHintContainer.Get(), c);
  EXPECT_FALSE(p->TstFlag(HI_HINTPENDING));
  EXPECT_EQ(gProbeMessages, std::vector<int>{PERSON_MSG_START});
}

TEST_F(AttachTest, RegenerationWaitsClimbsHoldsAndEnds) {
  PersonSim* p = NewPerson(Options{.desc = "regen"});
  ASSERT_NE(p, nullptr);
  p->mfMaxHealth = 1.0f;
  p->mfHealth = 0.5f;
  p->SetFlag(HI_REGEN);
  // The steps run in order: 100 waits, 101 lasts one update, 102 climbs, 103 holds and 104 ends.
  // The test sets the first state by hand instead of waiting for damage to do so.
  p->mnRegenStep = 100;
  p->mfRegenDelay = p->mpDesc->timeToRegen;

  p->UpdateRegeneration(0.5f);
  EXPECT_EQ(p->mnRegenStep, 100) << "waits \"timetoregen\"";
  p->UpdateRegeneration(0.5f);
  EXPECT_EQ(p->mnRegenStep, 101);
  p->UpdateRegeneration(0.1f);
  EXPECT_EQ(p->mnRegenStep, 102);
  p->UpdateRegeneration(0.2f);
  // One update of 0.2 gives 0.5 + 0.1 + 0.001 = 0.601. The adjustment is added per update and is
  // not scaled by time.
  EXPECT_NEAR(p->mfHealth, 0.5f + 0.5f * 0.2f + 0.001f, 1e-6f) << "rate x dt plus the adjustment";
  // New damage in the middle of the climb starts over with the wait.
  p->Damage(0.1f, (int)ATTACK_MELEE);
  EXPECT_EQ(p->mnRegenStep, 100);
  EXPECT_EQ(p->mfRegenDelay, p->mpDesc->timeToRegen);
  const float hurt = p->mfHealth;
  p->UpdateRegeneration(0.5f);
  EXPECT_EQ(p->mfHealth, hurt);
  p->UpdateRegeneration(0.5f);
  p->UpdateRegeneration(0.1f);
  ASSERT_EQ(p->mnRegenStep, 102);
  // Each update adds 0.101, so ten are enough from any health of 0 or more; the limit of 20 only
  // ends the loop if the climb stalls.
  for (int i = 0; i < 20 && p->mnRegenStep == 102; i++) p->UpdateRegeneration(0.2f);
  EXPECT_EQ(p->mnRegenStep, 103);
  // The last climbing update can overshoot the maximum, and the hold keeps that value.
  EXPECT_GE(p->mfHealth, p->mfMaxHealth);
  float full = p->mfHealth;
  float left = p->mpDesc->minRegenTime - p->mfRegenTime;  // counted since the climb began
  // With more than 0.2 left, the next update is longer than 0.1 and still stops 0.1 short of the
  // minimum time, so the hold is really tested.
  ASSERT_GT(left, 0.2f);
  p->UpdateRegeneration(left - 0.1f);
  EXPECT_EQ(p->mnRegenStep, 103) << "holds until \"minregentime\"";
  p->UpdateRegeneration(0.1f);
  EXPECT_EQ(p->mnRegenStep, 104);
  EXPECT_EQ(p->mfHealth, full);
  p->UpdateRegeneration(0.1f);
  // The flag goes one update after step 104 is reached, not together with it.
  EXPECT_FALSE(p->TstFlag(HI_REGEN));

  // Below 0 it ends at once.
  p->SetFlag(HI_REGEN);
  // Starts in the middle of the climb, so the jump to 104 comes from the negative health alone,
  // and no health is added on the way.
  p->mnRegenStep = 102;
  p->mfHealth = -0.1f;
  p->UpdateRegeneration(0.1f);
  EXPECT_EQ(p->mnRegenStep, 104);
  EXPECT_EQ(p->mfHealth, -0.1f);
}

TEST_F(AttachTest, NotesSendMessagesAndRumbleOnlyWithLengthAndForce) {
  PersonSim* p = NewPerson();
  ASSERT_NE(p->mpContainer, nullptr);
  // The probe records messages it receives, so an empty list shows that the note's message did not
  // travel down to children.
  ASSERT_NE(Make("bodyfx", kIdentity, 0, p->mpContainer), nullptr);  // a probe child
  gProbeMessages.clear();
  KeyNote note{};
  note.messageId = 0x1234;
  PersonSim::NoteTrackCB(&note, p);
  EXPECT_TRUE(gProbeMessages.empty()) << "sent to the person container alone, not recursively";

  Input* channel = Input_New(INPUT_TYPE_REMOTE, 0);
  ASSERT_TRUE(channel);
  PlayerInput input;
  input.input = channel;
  p->mpPlayerInput = &input;
  struct Case {
    float length, force;
    bool rumbles;
  };
  // Rumble needs a length and a force: a zero in either, or a negative length, starts nothing.
  for (Case c : {Case{0, 1, false}, Case{1, 0, false}, Case{-1, 1, false}, Case{0.5f, 1, true}}) {
    // Cleared for each case, so time left from one cannot pass for rumble started by the next.
    channel->rumbleTimeLeft = 0;
    KeyNote n{};
    n.rumbleA = c.length;
    n.rumbleB = c.force;
    PersonSim::NoteTrackCB(&n, p);
    EXPECT_EQ(channel->rumbleTimeLeft > 0, c.rumbles) << c.length << " " << c.force;
  }
  EXPECT_FLOAT_EQ(channel->rumbleTimeLeft, 0.5f);
  // The person outlives this function's local PlayerInput, so the pointer is taken back before
  // that object and the channel go.
  p->mpPlayerInput = nullptr;
  Input_Delete(channel);
}

}  // namespace
