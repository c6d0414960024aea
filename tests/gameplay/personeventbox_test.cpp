// Person event boxes over real overlaps: the first arrival sends the enter
// message and the last departure the leave message; a visit between two
// updates sends nothing; the once setting and the state reset; the AI name
// filter; a movable container carries its box; the collision-shape volume
// over a baked shape sends the same messages; an unpaired departure never
// wraps the count; the saved words.

#include <algorithm>

#include "gameplay/personeventboxcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Fixture for the person event box. Alarm() builds a container holding the box component and a
// probe, Person() adds a character body clear of the box, and Frame() lets physics and the
// components run. What the box sends is read from gProbeMessages, which the tests clear once the
// setup frame is over, so that only later messages are counted.
class EventBoxTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    GameplayTest::SetUp();
  }
  // An alarm box at the origin (local box of half size 1) and its component.
  PersonEventBoxComponent* Alarm(PersonEventBoxSettings s, const char* name = "alarm") {
    // The settings come by value and their four message names are filled in here, so a test sets
    // only the flags that it is about.
    s.onMsg = H("arm");
    s.offMsg = H("disarm");
    s.enterMsg = H("enter");
    s.leaveMsg = H("leave");
    AddArchetype(name, {P("box", PersonEventBoxComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    mBox = Make(name);
    if (!mBox) return nullptr;
    PersonEventBoxComponent* box = Get<PersonEventBoxComponent>(mBox);
    // The box and the shape name are both given whichever volume is used. The useShape setting
    // chooses between them: without it the component makes a phantom, with it a body.
    box->HostSetLocalBox(V_t{-1, -1, -1}, V_t{1, 1, 1});
    box->HostSetShapeName(H("alarmshape"));
    mBox->PersistenceReset();
    return box;
  }
  // A character's volume on the layer, outside the box.
  static hkpRigidBody* Person(const char* layer, f32 x = 5) {
    // At the default x of 5 the near face is at about 4.7, well outside the alarm box, which ends
    // at x = 1.
    hkpShape* shape = new hkpBoxShape(hkVector4(0.3f, 0.3f, 0.3f), 0.05f);
    // A keyframed body is not moved by gravity or contacts, so it stays where the test puts it.
    hkpRigidBody* b =
        AddBody(shape, V_t{x, 0, 0}, hkpMotion::MOTION_KEYFRAMED, HavokPhysics::Crc32ToCollisionLayer(H(layer)));
    // The body keeps its own reference to the shape. The one from the constructor is given back
    // here, or the shape would leak.
    shape->removeReference();
    return b;
  }
  // Y and z are put back to 0, so x alone decides whether the body is inside.
  static void MoveTo(hkpRigidBody* b, f32 x) { b->setPosition(hkVector4(x, 0, 0)); }
  static int Count(const char* msg) {
    return (int)std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)H(msg));
  }
  // Two characters come in turn and go in turn: one enter, one leave.
  void TwoVisitors(const char* layer) {
    hkpRigidBody* a = Person(layer, 5);
    hkpRigidBody* b = Person(layer, 6);
    // This frame runs with both bodies outside. Whatever the box sends on starting up is then
    // cleared and cannot disturb the total checked at the end.
    Frame();
    gProbeMessages.clear();
    MoveTo(a, 0);
    Frame();
    EXPECT_EQ(Count("enter"), 1);
    MoveTo(b, 0.5f);
    Frame();
    EXPECT_EQ(Count("enter"), 1) << "the second arrival";
    MoveTo(a, 5);
    Frame();
    EXPECT_EQ(Count("leave"), 0) << "one is still inside";
    MoveTo(b, 6);
    Frame();
    EXPECT_EQ(Count("leave"), 1);
    // One enter and one leave make up the whole log, so neither the second arrival nor the first
    // departure sent anything else.
    EXPECT_EQ(gProbeMessages.size(), 2u);
  }
  ComponentContainer* mBox = nullptr;
};

TEST_F(EventBoxTest, FirstArrivalAndLastDepartureSendTheMessages) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  Frame();
  // With useShape left at 0 the volume is a phantom and there is no body. The collision-shape test
  // expects the reverse.
  ASSERT_NE(box->GetPhantom(), nullptr);
  EXPECT_EQ(box->GetBody(), nullptr);
  TwoVisitors("layer_trigger_player");
  EXPECT_EQ(box->GetCount(), 0u);
}

TEST_F(EventBoxTest, CollisionShapeVolumeSendsTheSameMessages) {
  // The blob is stored under the name that Alarm() gives as the shape name, and before the first
  // frame, in which the body is made.
  Provide(H("alarmshape"), BoxBlob(1, 1, 1));
  PersonEventBoxSettings s{};
  s.isActive = 1;
  s.useShape = 1;
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  Frame();
  ASSERT_NE(box->GetBody(), nullptr);
  EXPECT_EQ(box->GetPhantom(), nullptr);
  TwoVisitors("layer_player");
  // The off message is followed by a frame before the check, because the volume is dropped in an
  // update.
  mBox->SendMsg((int)H("disarm"), 0);
  Frame();
  EXPECT_EQ(box->GetBody(), nullptr);
}

TEST_F(EventBoxTest, AVisitBetweenTwoUpdatesSendsNothing) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  ASSERT_NE(Alarm(s), nullptr);
  hkpRigidBody* a = Person("layer_trigger_player");
  Frame();
  gProbeMessages.clear();
  MoveTo(a, 0);
  // Physics is stepped directly instead of through Frame(), so the overlap begins and ends before
  // the component gets its one update below.
  HavokPhysics::Update(1.0f / 60);
  MoveTo(a, 5);
  HavokPhysics::Update(1.0f / 60);
  ComponentFactoryMgr::Update(1.0f / 60);
  EXPECT_TRUE(gProbeMessages.empty());
}

TEST_F(EventBoxTest, OnceSendsEachMessageOnceAndAResetOnlyRenewsTheEnter) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  s.once = 1;
  ASSERT_NE(Alarm(s), nullptr);
  hkpRigidBody* a = Person("layer_trigger_player");
  Frame();
  gProbeMessages.clear();
  // The first visit sends both messages and the second neither, which leaves each count at 1.
  for (int visit = 0; visit < 2; visit++) {
    MoveTo(a, 0);
    Frame();
    MoveTo(a, 5);
    Frame();
  }
  EXPECT_EQ(Count("enter"), 1);
  EXPECT_EQ(Count("leave"), 1);
  // After the reset a third visit brings enter to 2 while leave stays at 1.
  mBox->PersistenceReset();
  MoveTo(a, 0);
  Frame();
  MoveTo(a, 5);
  Frame();
  EXPECT_EQ(Count("enter"), 2) << "the reset renews the enter message";
  EXPECT_EQ(Count("leave"), 1) << "but not the leave message";
}

TEST_F(EventBoxTest, TheNameFilterWaitsForItsObjectAlone) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  s.ai = 1;
  s.nameFilter = H("gus");
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  hkpRigidBody* other = Person("layer_trigger_ai");
  // The four bodies wait at x = 5, 7, 6 and 8, apart from one another and outside the box.
  hkpRigidBody* third = Person("layer_trigger_ai", 7);
  hkpRigidBody* gus = Person("layer_trigger_ai", 6);
  HavokPhysics::SetObjectName(gus, (int)H("gus"));
  hkpRigidBody* player = Person("layer_trigger_player", 8);
  Frame();
  gProbeMessages.clear();
  MoveTo(other, 0);
  MoveTo(player, 0);
  Frame();
  EXPECT_TRUE(gProbeMessages.empty()) << "not the named object; the player is not watched";
  MoveTo(gus, 0.2f);
  Frame();
  EXPECT_EQ(Count("enter"), 1);
  // One unnamed character arrives and another goes in the same frame while the named one stays.
  // Neither move may send a leave.
  MoveTo(third, -0.2f);
  MoveTo(other, 5);
  Frame();
  EXPECT_EQ(Count("leave"), 0);
  MoveTo(gus, 6);
  Frame();
  EXPECT_EQ(Count("leave"), 1) << "the named object left, whoever stays";
  EXPECT_EQ(box->GetCount(), 0u) << "the counter is not used";
}

TEST_F(EventBoxTest, AMovableContainerCarriesItsBox) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  hkpRigidBody* a = Person("layer_trigger_player", 10);
  mBox->EnableMovable();
  Frame();
  gProbeMessages.clear();
  const V_t there{10, 0, 0};
  // The person already stands at x = 10 and the box is brought to it. The enter message therefore
  // comes from the volume moving, and the bounds become 10 - 1 = 9 and 10 + 1 = 11.
  mBox->SetPos(&there);
  Frames(2);
  EXPECT_EQ(Count("enter"), 1);
  const hkAabb& b = box->GetPhantom()->getAabb();
  EXPECT_NEAR(b.m_min(0), 9.0f, 1e-5f);
  EXPECT_NEAR(b.m_max(0), 11.0f, 1e-5f);
  MoveTo(a, 20);
  Frames(2);
  EXPECT_EQ(Count("leave"), 1);
}

TEST_F(EventBoxTest, AnUnpairedDepartureNeverWrapsTheCount) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  Frame();
  gProbeMessages.clear();
  // No arrival came before this. Taking one from an unsigned 0 would give a huge count, and the
  // next arrival would then not be seen as the first.
  box->CountDeparture(nullptr);
  EXPECT_EQ(box->GetCount(), 0u);
  Frame();
  hkpRigidBody* a = Person("layer_trigger_player");
  MoveTo(a, 0);
  Frame();
  EXPECT_EQ(Count("enter"), 1) << "the next arrival is the first";
}

TEST_F(EventBoxTest, SavedWordsAreTheOnBitAndTheEnterSentFlag) {
  PersonEventBoxSettings s{};
  s.isActive = 1;
  PersonEventBoxComponent* box = Alarm(s);
  ASSERT_NE(box, nullptr);
  hkpRigidBody* a = Person("layer_trigger_player");
  Frame();
  MoveTo(a, 0);
  Frame();
  u8 saved[8];
  // The filler differs from every expected byte, so a byte that the save left unwritten would show
  // in the comparison.
  memset(saved, 0xAA, sizeof saved);
  EXPECT_EQ(box->PersistenceSave(saved), saved + 8);
  // Two big-endian words: 4 is the on bit, and 1 says that the enter message has been sent, as the
  // person is inside by now.
  const u8 want[8] = {0, 0, 0, 4, 0, 0, 0, 1};
  EXPECT_EQ(memcmp(saved, want, 8), 0);
  // A block of zeros must clear both flags, although the box is on and has sent its enter message.
  u8 off[8] = {};
  EXPECT_EQ(box->PersistenceLoad(off), off + 8);
  EXPECT_EQ(box->GetFlags() & (PersonEventBoxComponent::ON | PersonEventBoxComponent::ENTER_SENT), 0u);
  Frame();
  EXPECT_EQ(box->GetPhantom(), nullptr) << "off: the next update drops the volume";
  box->PersistenceLoad(saved);
  u8 again[8] = {};
  box->PersistenceSave(again);
  EXPECT_EQ(memcmp(saved, again, 8), 0);
}

}  // namespace
}  // namespace gptest
