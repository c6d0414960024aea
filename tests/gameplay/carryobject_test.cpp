// The carried object's state machine driven as an owner would: use refused
// while using and always for a slingshot, notes during use, an unequip
// without its animation, the owner's interact mode stopping and restarting
// the hold animation, ownership locks, and "lastinteracter".

#include <vector>

#include "character/personsim.h"
#include "gameplay/carryobjectcomponent.h"
#include "gfx/character.h"
#include "script/vm.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/modelrequests.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// The notes hook is a plain function pointer and cannot reach the fixture, so the value it returns
// lives at file level. A test sets it to make the animation appear to pass a note.
u32 gNotes = 0;
u32 Notes(Character*) { return gNotes; }

std::vector<int> gEvents;
void OnEvent(PersonSim*, int event, u32) { gEvents.push_back(event); }

// Gives an item one owner with a bare character and steps it by hand with Update, so a state
// change can be pinned to a single call. Results are read from the state, the owner's mask
// animation, the recorded events and the message log.
class CarryObjectTest : public EngineCompTest {
 protected:
  void SetUp() override {
    CarryObjectComponentFactoryForceLink();
    EngineCompTest::SetUp();
    gNotes = 0;
    gEvents.clear();
    CarryObjectComponent::spfMaskNotes = Notes;
    owner = new PersonSim;
    owner->mpCharacter = new Character(nullptr, 0, nullptr, nullptr, 0);
    owner->mnMode = PM_IDLE;
    owner->mbActive = 1;  // alive for the objects that hold it
  }
  void TearDown() override {
    // The objects go first because an item may still hold the owner. The character follows, as it
    // is reached through the owner, which is deleted last.
    Reset();
    delete owner->mpCharacter;
    delete owner;
    CarryObjectComponent::spfMaskNotes = saved;
    // Assigning a new vector gives the storage back, where clear() would keep it beyond the test.
    gEvents = std::vector<int>();
    CarryObjectComponent::DestroyZephyrClass();
    EngineCompTest::TearDown();
  }
  // An item of the kind with a hold and a use animation and, when asked, an unequip animation.
  CarryObjectComponent* Item(const char* kind, u32 unequip = 0) {
    // An unequip value of 0 stands for no such animation. The probe component records the messages
    // that reach the container, which is how a test sees MSG_USE.
    Bake({{"item", {Probe(), CompSpec{"carry", (u32)CarryObjectComponent::TYPE, [=](W& w) {
                                        w.Word(0xFBE36EA9, H(kind));
                                        w.Word(0x6E86B446, H("hold_anim"));
                                        w.Word(0xB4CDD9BE, H("use_anim"));
                                        w.Word(0x3622EB49, unequip);
                                      }}}}});
    ComponentContainer* c = Make("item", ++id);
    auto* item = static_cast<CarryObjectComponent*>(c->GetComponentByType(CarryObjectComponent::TYPE));
    item->SetEventCB(OnEvent);
    return item;
  }
  // Reads back the animation requested on the owner's character. The tests compare it with the
  // name hashes baked by Item, and 0 means that it was stopped.
  int MaskAnim() const { return OverrideRequest(owner->mpCharacter); }
  // Taken when the fixture is constructed, before SetUp replaces the hook, so TearDown can put the
  // earlier function back.
  u32 (*saved)(Character*) = CarryObjectComponent::spfMaskNotes;
  PersonSim* owner = nullptr;
  int id = 0;
};

TEST_F(CarryObjectTest, UseIsRefusedWhileUsingAndForASlingshot) {
  CarryObjectComponent* item = Item("rock");
  ASSERT_EQ(item->OwnershipAquire(owner), 1);
  item->Update(0.1f);
  EXPECT_EQ(MaskAnim(), (int)H("hold_anim"));
  // Use accepts the request, but the state and the animation are checked after the next Update,
  // which carries it out.
  EXPECT_EQ(item->Use(), 1);
  item->Update(0.1f);
  ASSERT_EQ(item->GetState(), CarryObjectComponent::ST_USING);
  EXPECT_EQ(MaskAnim(), (int)H("use_anim"));
  EXPECT_EQ(item->Use(), 0) << "state 11";
  gLog.clear();
  gNotes = CarryObjectComponent::NOTE_ACT;
  // A step of zero time shows that the note triggers the use, not the passing of time. The events
  // were last cleared in SetUp, so 4 and 5 are all that this item has sent.
  item->Update(0.0f);
  EXPECT_EQ(gLog, (std::vector<std::string>{std::to_string(id) + ":" + MsgName(CarryObjectComponent::MSG_USE)}))
      << "the container and its children";
  EXPECT_EQ(gEvents, (std::vector<int>{4, 5})) << "the animation's time (none here) is over";
  EXPECT_EQ(item->GetState(), CarryObjectComponent::ST_IDLE);

  CarryObjectComponent* sling = Item("slingshot");
  sling->OwnershipAquire(owner);
  EXPECT_EQ(sling->Use(), 0);
  sling->Update(0.1f);
  // Asked again after an update, to show that the refusal does not depend on the state the
  // slingshot is in.
  EXPECT_EQ(sling->Use(), 0);
}

TEST_F(CarryObjectTest, AnUnequipWithoutItsAnimationFinishes) {
  CarryObjectComponent* item = Item("rock");
  item->OwnershipAquire(owner);
  // With no animation to wait for, the unequip still takes two updates, one into ST_FINISHING and
  // one into ST_FINISHED, and sends the single event 6.
  EXPECT_EQ(item->Unequip(1), 1);
  item->Update(0.1f);
  EXPECT_EQ(item->GetState(), CarryObjectComponent::ST_FINISHING);
  item->Update(0.1f);
  EXPECT_EQ(item->GetState(), CarryObjectComponent::ST_FINISHED);
  EXPECT_EQ(gEvents, (std::vector<int>{6}));
}

TEST_F(CarryObjectTest, InteractModeStopsTheHoldOnceAndItRestartsAfter) {
  CarryObjectComponent* item = Item("rock");
  item->OwnershipAquire(owner);
  item->Update(0.1f);
  EXPECT_EQ(item->GetState(), CarryObjectComponent::ST_HOLDING);
  owner->mnMode = PM_INTERACT;
  item->Update(0.1f);
  EXPECT_EQ(MaskAnim(), 0) << "stopped";
  // If the item stopped the override in every interact update, this animation would be cut off and
  // read as 0 instead of 7.
  owner->mpCharacter->PlayMaskOverrideAnim(7, nullptr, 0.0f, nullptr, nullptr, 0, 1);  // something else the mode plays
  item->Update(0.1f);
  EXPECT_EQ(MaskAnim(), 7) << "stopped once only";
  owner->mnMode = PM_IDLE;
  // One update is enough to start the hold again and to be back in ST_HOLDING.
  item->Update(0.1f);
  EXPECT_EQ(MaskAnim(), (int)H("hold_anim")) << "the hold starts over from state 0";
  EXPECT_EQ(item->GetState(), CarryObjectComponent::ST_HOLDING);
}

TEST_F(CarryObjectTest, OwnershipLocksAndTheScriptFindsTheOwner) {
  CarryObjectComponent* item = Item("rock");
  ComponentContainer* c = item->GetParent();
  // Counts are compared with this starting value, so locks held for other reasons do not matter.
  const int locks = c->GetLockCount();
  Load("function who(c) return c:lastinteracter() end");
  VM::VarType self;
  VM::SetTable(&self, item->GetZephyrTable());
  EXPECT_EQ(Call("who", {self}).type, VM::T_NIL);
  EXPECT_EQ(item->OwnershipAquire(owner), 1);
  EXPECT_EQ(c->GetLockCount(), locks + 1);
  PersonSim* other = new PersonSim;
  other->mbActive = 1;
  EXPECT_EQ(item->OwnershipAquire(other), 0);
  // Taking an item one already owns succeeds without a second lock. Otherwise the single release
  // further down would leave the count one too high.
  EXPECT_EQ(item->OwnershipAquire(owner), 1);
  EXPECT_EQ(c->GetLockCount(), locks + 1);
  VM::VarType r = Call("who", {self});
  ASSERT_EQ(r.type, VM::T_TABLE);
  EXPECT_EQ(VM::GetTable(&r), owner->GetZephyrTable());
  EXPECT_EQ(item->OwnershipRelease(other), 0);
  // Both of its calls were refused, so the item keeps no link to this person and it can go before
  // the real owner lets go.
  delete other;
  EXPECT_EQ(item->OwnershipRelease(owner), 1);
  EXPECT_EQ(c->GetLockCount(), locks);
  item->PersistenceReset();
  EXPECT_EQ(item->GetTimer(), 10.0f);

  // An owner returned to the pool without letting go: "lastinteracter" is
  // nil, and the next owner takes the lock it left.
  EXPECT_EQ(item->OwnershipAquire(owner), 1);
  owner->mbActive = 0;
  EXPECT_EQ(Call("who", {self}).type, VM::T_NIL);
  EXPECT_EQ(item->GetOwner(), nullptr);
  PersonSim* next = new PersonSim;
  next->mbActive = 1;
  // The inactive owner's lock is still counted, so the new owner must take it over, giving locks +
  // 1 and not locks + 2. One release then brings the count back to the start.
  EXPECT_EQ(item->OwnershipAquire(next), 1);
  EXPECT_EQ(c->GetLockCount(), locks + 1);
  EXPECT_EQ(item->OwnershipRelease(next), 1);
  EXPECT_EQ(c->GetLockCount(), locks);
  delete next;
}

}  // namespace
}  // namespace comptest
