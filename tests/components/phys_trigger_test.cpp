// Trigger manager and trigger component: enter and exit by filter bits,
// inside lists, dense handle slots, listeners leaving and coming back,
// volumes switched by messages and saved state, following movable
// containers, and destruction while a listener is inside.

#include <string>

#include "core/hostnames.h"
#include "components/triggercomponent.h"
#include "core/byteorder.h"
#include "tests/components/phys_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace {

using namespace phystest;

// The cast to unsigned lets results be compared with hex literals that reach into the top bits,
// such as 0x40000000.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

// Events are appended in the order they happen, so "+1-1" reads as entering volume 1 and then
// leaving it.
struct Calls {
  std::string log;
};

// A null volume is logged as 0, because one test calls CallExit with null and would otherwise read
// a name through a null pointer.
void OnEnter(TriggerComponent* v, void* user) {
  static_cast<Calls*>(user)->log += "+" + std::to_string(v ? v->GetParent()->GetName() : 0);
}
void OnExit(TriggerComponent* v, void* user) {
  static_cast<Calls*>(user)->log += "-" + std::to_string(v ? v->GetParent()->GetName() : 0);
}

class TriggerTest : public PhysTest {
 protected:
  // A volume archetype: on at start, the given trigger bits, range 1.
  void Volume(const char* name, u32 bits, u32 enterMsg = 0, u32 exitMsg = 0, float range = 1.0f) {
    // Value initialisation zeroes the fields not set below, so the centre stays at the container's
    // origin.
    TriggerSettings s{};
    s.onAtStart = 1;
    s.onMsg = H("on");
    s.offMsg = H("off");
    s.triggerBits = bits;
    s.range = range;
    s.enterMsg = enterMsg;
    s.exitMsg = exitMsg;
    AddArchetype(name, {P("t", TriggerComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
  }
  // The cast is unchecked and callers use the result at once, so the container must come from an
  // archetype that has a trigger component.
  static TriggerComponent* Trig(ComponentContainer* c) {
    return static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::TYPE));
  }
  // Sets filter 0 and commits it before Add, because Add itself can call OnEnter when the listener
  // starts inside a matching volume. The caller must Destroy the listener, and calls, inside and
  // count must outlive it.
  TriggerListener* Listen(V_t at, u32 filter, Calls* calls, TriggerComponent** inside = nullptr, int* count = nullptr,
                          int capacity = 0) {
    TriggerListener* l = TriggerListener::Create(&at, 0.5f, OnEnter, OnExit, calls, inside, count, capacity);
    l->SetCollisionFilter(filter, 0);
    l->CommitCollisionFilter();
    l->Add();
    return l;
  }
};

TEST_F(TriggerTest, ParsingTriggerNames) {
  // Upper case matches, and both '|' and a comma with a space separate names; the result is the OR
  // of the three bits.
  EXPECT_EQ(Bits("person|ENEMIES, ally"), 0x1u | 0x08000000u | 0x20000000u);
  // An unknown name and the empty pieces between separators add no bits, so just the 1 of "person"
  // is left.
  EXPECT_EQ(Bits("nothing,,  ||person"), 1u);
  EXPECT_EQ(Bits(""), 0u);
  int hashes[] = {(int)H("player"), (int)H("bogus"), 0};
  HostNames_ResetReports();
  // The parser is given hashes only; remembering the spelling is what lets the report print
  // 'Bogus' instead of a bare number.
  HostNames_Remember(H("bogus"), "Bogus");
  testing::internal::CaptureStderr();
  EXPECT_EQ((u32)TriggerMgr::ParseCollisionFilterCrc32(hashes, 3), 0x40000000u | 0x40000u)
      << "a hash of 0 meets the first unnamed entry";
  // Parsing the same list again must not repeat the report, which the find and rfind comparison
  // below checks.
  TriggerMgr::ParseCollisionFilterCrc32(hashes, 3);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "names the trigger group 'Bogus', which is not on the disc";
  EXPECT_NE(std::string::npos, out.find(line)) << out;
  EXPECT_EQ(out.find(line), out.rfind(line)) << "once, and nothing for the hash 0" << out;
  char text[400];
  // 0x40000003 is 0x40000000 + 2 + 1, and the names come out from the lowest bit up: person,
  // explosion, player.
  TriggerMgr::ParseCollisionFilterToStr(0x40000003, text);
  EXPECT_STREQ(text, "person|explosion|player");
}

TEST_F(TriggerTest, EnterAndExitWhenFiltersShareAGroupAndATripBit) {
  Volume("enemyvol", Bits("enemies"));
  Volume("allyvol", Bits("ally"));
  ComponentContainer* enemy = Make("enemyvol", kIdentity, 1);
  Make("allyvol", kIdentity, 2);
  // The settings supply group bits only, so the trip bit "person" has to be added in code and
  // committed before this volume can match the listeners.
  Trig(enemy)->AddCollisionFilter(Bits("person"));
  Trig(enemy)->CommitCollisionFilter();
  Calls calls;
  TriggerListener* l = Listen({10, 0, 0}, Bits("person|enemies"), &calls);
  // This listener stays at x = 10 throughout. The first one starts and ends on the same spot, so
  // the unchanged log also shows that two overlapping listeners do not call each other.
  TriggerListener* other = Listen({10, 0, 0}, Bits("person|enemies"), &calls);
  TriggerMgr::Update(0.1f);
  EXPECT_EQ(calls.log, "") << "far away; two listeners never meet";
  V_t near{0.5f, 0, 0};
  l->UpdPos(&near);
  EXPECT_EQ(calls.log, "") << "boxes are judged in Update";
  // A step of zero time judges nothing, although the listener already overlaps the volume.
  TriggerMgr::Update(0.0f);
  EXPECT_EQ(calls.log, "");
  TriggerMgr::Update(0.1f);
  EXPECT_EQ(calls.log, "+1") << "no group bit shared with the ally volume";
  // Staying inside is no new enter, so a second step leaves the log alone.
  TriggerMgr::Update(0.1f);
  EXPECT_EQ(calls.log, "+1");
  V_t away{10, 0, 0};
  l->UpdPos(&away);
  TriggerMgr::Update(0.1f);
  EXPECT_EQ(calls.log, "+1-1");
  l->Destroy();
  other->Destroy();

  // "pointofinterest" is no trip bit.
  Volume("poivol", Bits("pointofinterest|enemies"));
  Make("poivol", kIdentity, 3);
  Calls poi;
  // The listener sits at the centre of volume 3 and of volume 1 from above, so distance cannot
  // explain the empty log: it shares the enemies group with both but no trip bit.
  TriggerListener* p = Listen({0, 0, 0}, Bits("pointofinterest|enemies"), &poi);
  EXPECT_EQ(poi.log, "");
  p->Destroy();
}

TEST_F(TriggerTest, InsideListsAndListenersLeavingAndComingBack) {
  Volume("vol", Bits("enemies"));
  ComponentContainer* a = Make("vol", kIdentity, 1);
  // With b at x = 1 and the listener at 0.5, the listener is within range 1 of both volumes.
  ComponentContainer* b = Make("vol", At(1, 0, 0), 2);
  for (ComponentContainer* c : {a, b}) {
    Trig(c)->AddCollisionFilter(Bits("person"));
    Trig(c)->CommitCollisionFilter();
  }
  Calls calls;
  TriggerComponent* inside[4];
  int count = 0;
  V_t at{0.5f, 0, 0};
  // The zero radius is raised to 0.1 by Create. The list holds four entries, exactly what two
  // volumes times two filters will fill.
  TriggerListener* l = TriggerListener::Create(&at, 0, OnEnter, OnExit, &calls, inside, &count, 4);
  EXPECT_EQ(l->mRadius, 0.1f);
  l->SetCollisionFilter(Bits("person|enemies"), 0);
  l->SetCollisionFilter(Bits("person|enemies"), 1);
  // Filter 1 counts only once mnFilters covers it; both filters hold the same bits, so each volume
  // matches twice.
  l->mnFilters = 2;
  l->CommitCollisionFilter();
  l->Add();
  // An entry such as "+1" is two characters, so 2 volumes x 2 filters x 2 characters gives 8.
  EXPECT_EQ(calls.log.size(), 8u) << "two volumes, two matching filters each: " << calls.log;
  EXPECT_EQ(count, 4);
  l->Remove();
  EXPECT_EQ(count, 0) << "leaving removes every entry";
  EXPECT_EQ(calls.log.substr(8).size(), 8u);
  // With one filter in use, coming back gives one entry per volume, hence 2 instead of 4.
  l->mnFilters = 1;
  l->Add();
  EXPECT_EQ(count, 2);
  // An exit for a volume not in the list still calls back.
  l->CallExit(nullptr);
  EXPECT_EQ(count, 2);
  // Destroying a listener that is still inside also empties the caller's list through the count
  // pointer.
  l->Destroy();
  EXPECT_EQ(count, 0);
}

TEST_F(TriggerTest, HandleSlotsStayDense) {
  TriggerMgrHkBroadPhaseHandle* h[10];
  for (int i = 0; i < 10; i++) {
    h[i] = TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::KIND_VOLUME, nullptr);
    // The index is stored in the box so that a box moved to another slot can be recognised.
    h[i]->GetAABB()->m_min.set((float)i, 0, 0);
  }
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 10);
  // The last live handle fills the hole: slot 9 moves to slot 3 and the count drops to 9. Code
  // that keeps a slot number across a Destroy would therefore point at the wrong handle.
  h[3]->Destroy();
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 9);
  EXPECT_EQ(h[9]->mSlot, 3);
  EXPECT_EQ(h[9]->GetAABB()->m_min(0), 9.0f) << "the box moved with its handle";
  EXPECT_EQ(TriggerMgr::sapBroadPhaseObjects[9], h[3]) << "the freed object waits for reuse";
  for (int i = 0; i < 10; i++)
    if (i != 3) h[i]->Destroy();
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 0);
  // All 400 taken: the next is refused.
  OSHostSetReportEnabled(false);
  // Fills the table to its limit. The cleanup loop can keep destroying slot 0 because the last
  // handle moves into it until the count is 0.
  for (int i = 0; i < TriggerMgr::MAX_HANDLES; i++)
    TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::KIND_VOLUME, nullptr);
  EXPECT_EQ(TriggerMgrHkBroadPhaseHandle::Create(TriggerMgrHkBroadPhaseHandle::KIND_VOLUME, nullptr), nullptr);
  while (TriggerMgr::scBroadPhaseObjects) TriggerMgr::sapBroadPhaseObjects[0]->Destroy();
}

TEST_F(TriggerTest, VolumeSettingsFilterAndRadius) {
  Volume("msgvol", 0, H("in"), 0, 0.0f);
  Volume("listvol", Bits("enemies|person"));
  ComponentContainer* m = Make("msgvol", kIdentity, 1);
  ComponentContainer* l = Make("listvol", kIdentity, 2);
  EXPECT_EQ(Trig(m)->GetActiveFilter(), TriggerComponent::PLAYERCALLBACK_BIT) << "an enter message asks for the player";
  EXPECT_EQ(Trig(l)->GetActiveFilter(), Bits("enemies")) << "the list gives group bits only";
  EXPECT_EQ(Trig(m)->GetRadius(), 0.1f);
  // The floor of 0.1 applies to the radius taken from the settings; SetRadius takes 0 as given.
  Trig(m)->SetRadius(0);
  EXPECT_EQ(Trig(m)->GetRadius(), 0.0f);
  hkpBroadPhase* bp = TriggerMgr::spBroadPhase;
  // This count already includes the volume's own handle, since it is on at start; that is why
  // switching off gives before - 1.
  int before = bp->getNumObjects();
  m->SendMsg((int)H("on"), 0);
  EXPECT_EQ(bp->getNumObjects(), before) << "on twice: one handle";
  m->SendMsg((int)H("off"), 0);
  m->SendMsg((int)H("off"), 0);
  EXPECT_EQ(bp->getNumObjects(), before - 1);
  EXPECT_TRUE(Trig(m)->IsDead());
}

TEST_F(TriggerTest, ACorruptTriggerListKeepsTheArchetypeBits) {
  Volume("listvol", Bits("enemies|person"));
  bakelib::OverrideWriter w;
  // The override finds its component by the name "t" and the type that Volume gave it.
  w.Component(H("t"), TriggerComponent::TYPE);
  w.List(0xCEE85D67, {}, 0xFFFFFFFFu);  // the trigger list: a count far past its data
  w.Float(0x93875A49, 3.0f);            // the range, applied
  const std::vector<u8>& bytes = w.Finish();
  // Built by hand so that the override bytes can be handed to Init; the test then has to call
  // PreDelete and delete itself.
  ComponentContainerGeneral* c = new ComponentContainerGeneral(&kIdentity, ArchetypeMgr::Find((int)H("listvol")),
                                                               nullptr, nullptr, 9, nullptr, 0, 0, 0, 0);
  testing::internal::CaptureStderr();
  bool made = c->Init(reinterpret_cast<const ComponentHeader*>(bytes.data()));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made) << "the container is still made";
  // The refused list leaves the archetype's bits in place, and reading goes on to the next field,
  // so the range becomes 3 instead of 1.
  EXPECT_EQ(Trig(c)->Settings()->triggerBits, Bits("enemies|person"));
  EXPECT_EQ(Trig(c)->Settings()->range, 3.0f);
  EXPECT_EQ(err.rfind("Component_InitStruct - Error, field cee85d67", 0), 0u) << err;
  c->PreDelete();
  delete c;
}

TEST_F(TriggerTest, VolumesFollowMovableContainersOnly) {
  TriggerSettings s{};
  s.onAtStart = 1;
  s.range = 1;
  s.triggerBits = Bits("enemies");
  s.centre = V_t{0, 2, 0};
  AddArchetype("vol", {P("t", TriggerComponent::TYPE, s)});
  ComponentContainer* fixed = Make("vol", At(5, 0, 0), 1);
  ComponentContainer* moving = Make("vol", At(5, 0, 0), 2);
  moving->EnableMovable();
  ASSERT_FALSE(fixed->IsMovable());
  EXPECT_EQ(Trig(fixed)->GetPos()->y, 2.0f) << "the centre in the container's space";
  EXPECT_EQ(Trig(fixed)->GetPos()->x, 5.0f);
  for (ComponentContainer* c : {fixed, moving}) {
    Trig(c)->AddCollisionFilter(Bits("person"));
    Trig(c)->CommitCollisionFilter();
  }
  Mtx_t there = At(20, 0, 0);
  // Both containers are moved to x = 20, but just the movable one takes its volume along.
  fixed->SetCompMtx(&there);
  V_t p{20, 0, 0};
  moving->SetPos(&p);
  Frame();
  EXPECT_EQ(Trig(fixed)->GetPos()->x, 5.0f);
  EXPECT_EQ(Trig(moving)->GetPos()->x, 20.0f);
  Calls calls;
  // The point is the moved centre, (20, 0, 0) plus (0, 2, 0). The fixed volume is 15 away, so "+2"
  // stands alone.
  TriggerListener* l = Listen({20, 2, 0}, Bits("person|enemies"), &calls);
  EXPECT_EQ(calls.log, "+2");
  l->Destroy();
}

// The player's listener: its calls pass the volume's messages to the container.
void PlayerEnter(TriggerComponent* v, void*) { v->SendEnterMessage(); }
void PlayerExit(TriggerComponent* v, void*) { v->SendExitMessage(); }

TEST_F(TriggerTest, MessagesToTheContainerAndDestructionWhileInside) {
  Volume("door", Bits("player"), H("entered"), H("left"));
  ComponentContainer* c = Make("door", kIdentity, 7);
  V_t at{0, 0, 0};
  TriggerListener* l = TriggerListener::Create(&at, 0.5f, PlayerEnter, PlayerExit, nullptr, nullptr, nullptr, 0);
  // An enter message gives the volume the playercallback bit, so this is the trip bit the two
  // share, and "player" is the shared group.
  l->SetCollisionFilter(Bits("playercallback|player"), 0);
  l->CommitCollisionFilter();
  l->Add();
  EXPECT_EQ(gProbeMessages, std::vector<int>{(int)H("entered")});
  l->Remove();
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)H("entered"), (int)H("left")}));
  l->Add();
  // Cleared after Add, which has just sent "entered" again; what remains can come only from the
  // destruction.
  gProbeMessages.clear();
  c->Release();
  ComponentContainerMgr::Flush();
  EXPECT_EQ(ComponentContainerMgr::FindContainer(7), nullptr);
  EXPECT_TRUE(gProbeMessages.empty()) << "no exit message while the volume is destroyed";
  EXPECT_EQ(TriggerMgr::scBroadPhaseObjects, 1) << "only the listener's handle is left";
  l->Destroy();
}

TEST_F(TriggerTest, OnOffStatePersists) {
  Volume("saved", Bits("player"));
  ComponentContainer* c = Make("saved", kIdentity, 9, nullptr, 1);
  EXPECT_TRUE(Trig(c)->IsOn()) << "on at start";
  c->SendMsg((int)H("off"), 0);
  u8 block[4];
  Trig(c)->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0u);
  // Reset returns to the on-at-start setting, so the load that follows really has to change the
  // state from on to off.
  Trig(c)->PersistenceReset();
  EXPECT_TRUE(Trig(c)->IsOn());
  Trig(c)->PersistenceLoad(block);
  EXPECT_FALSE(Trig(c)->IsOn());
  c->Release();
}

}  // namespace
