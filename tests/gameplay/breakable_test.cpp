// Breakable objects: a break once (message, then a collision hit), every
// piece thrown exactly once (also past the 32nd, and a piece whose body
// comes late), the outward throw of a piece straight above, the hit vector
// of a BreakableCollisionContainer, the removal rules by the player's
// distance and the time out of view, and the saved broken state.

#include <cmath>
#include <string>

#include "components/collisionlistenercomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "gameplay/breakablecomponent.h"
#include "player/playermgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Builds an object with a BreakableComponent, hangs pieces on it as children, breaks it by message
// or collision hit, and judges the result from the pieces' body velocities, the child count and
// the component's flags. Object makes the archetype and the container, Pieces adds the children
// before the break, and Frames has to run before a velocity is read because the throwing happens
// during updates. The debris test also moves the player, whose position is shared state and is
// therefore cleared around each test. The last test drives the save, load and reset calls on the
// component directly.
class BreakableTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    GameplayTest::SetUp();
    // A fatal assertion in the base set-up returns from that function alone, so without this check
    // the archetypes below would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    PlayerMgr::HostSetPos(nullptr);
    Provide(H("piece.ics"), BoxBlob(0.1f, 0.1f, 0.1f));
    PhysicalDynamicSettings d{};
    d.onAtStart = 1;
    d.dynamicAtStart = 1;
    d.collision = H("piece.ics");
    d.layer = H("layer_debris");
    d.mass = 2.0f;
    AddArchetype("piece", {P("d", PhysicalDynamicComponent::TYPE, d)}, false);
    // This shape is not provided here, unlike piece.ics, so a "latepiece" gets no body until a
    // test provides the shape itself.
    d.collision = H("late.ics");
    AddArchetype("latepiece", {P("d", PhysicalDynamicComponent::TYPE, d)}, false);
  }
  void TearDown() override {
    PlayerMgr::HostSetPos(nullptr);
    GameplayTest::TearDown();
  }
  // Outward speed 5, upward 4, no randomness or spin unless asked.
  static BreakableSettings Settings(float farDist = 0, float nearDist = 0, float hidden = 0) {
    // Zeroing the whole block first is what leaves random spread and spin off, so the velocities
    // can be compared with exact numbers. With the three removal values at 0 the debris stays: a
    // test below still counts its piece after six frames.
    BreakableSettings s{};
    s.breakMsg = H("smash");
    s.upSpeed = 4.0f;
    s.outSpeed = 5.0f;
    s.hitFactor = 2.0f;
    s.farDist = farDist;
    s.nearDist = nearDist;
    s.hiddenTime = hidden;
    return s;
  }
  // The id also goes into the archetype's name, so objects made with different ids in one test
  // keep their own settings.
  ComponentContainer* Object(const BreakableSettings& s, int id, V_t at = {0, 0, 0}, bool collision = false) {
    std::string name = "vase" + std::to_string(id);
    if (collision) {
      CollisionListenerSettings l{};
      AddArchetype(name.c_str(),
                   {P("b", (u32)BreakableComponent::TYPE, s), P("l", (u32)CollisionListenerComponent::TYPE, l)});
      // The factory has to be swapped between AddArchetype and Make, because the container's class
      // is settled when the object is made. Changing it later would leave this object an ordinary
      // container.
      ArchetypeMgr::Find((int)H(name.c_str()))
          ->factory.set(ComponentContainerMgr::FindFactory(BreakableCollisionFactory::ID));
    } else {
      AddArchetype(name.c_str(), {P("b", (u32)BreakableComponent::TYPE, s)});
    }
    return Make(name.c_str(), At(at.x, at.y, at.z), id);
  }
  // Pieces as the object's children are made: owned, deleted when unlocked.
  std::vector<ComponentContainer*> Pieces(ComponentContainer* object, const std::vector<V_t>& offsets,
                                          const char* archetype = "piece") {
    std::vector<ComponentContainer*> made;
    for (const V_t& o : offsets) {
      // The offset is used as the matrix position without adding the object's own. Tests that
      // check a throw's direction keep the object at the origin, so there the offset is also the
      // direction outwards.
      Mtx_t m = At(o.x, o.y, o.z);
      ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)H(archetype), 1, mNextId++, 0, object);
      EXPECT_NE(c, nullptr);
      // The expectation above does not stop the test, so a failed piece is skipped here before it
      // is dereferenced. The returned list is then shorter than the offsets.
      if (!c) continue;
      c->SetFlags(CCF_OWNEDBYPARENT);
      object->AddChildLink(c);
      made.push_back(c);
    }
    return made;
  }
  static std::vector<V_t> Ring(int n, float radius) {
    std::vector<V_t> v;
    for (int i = 0; i < n; i++) {
      // The angle stops one step short of a full turn, so the first position is not repeated. With
      // 39 pieces the step is about 9.2 degrees.
      const float a = 6.2831853f * (float)i / (float)n;
      v.push_back(V_t{radius * cosf(a), 0.0f, radius * sinf(a)});
    }
    return v;
  }
  static hkVector4 Velocity(ComponentContainer* piece) {
    auto* d = static_cast<PhysicalDynamicComponent*>(piece->GetComponentByType(PhysicalDynamicComponent::TYPE));
    // A piece without the component or without a body reads as standing still, so a zero here can
    // also mean that its body has not come yet.
    hkpRigidBody* b = d ? d->GetRigidBody() : nullptr;
    return b ? b->getLinearVelocity() : hkVector4(0, 0, 0);
  }
  static float Horizontal(ComponentContainer* piece) {
    hkVector4 v = Velocity(piece);
    // Height is left out because y carries the upward speed, while x and z hold just the outward
    // throw and any hit vector.
    return sqrtf(v(0) * v(0) + v(2) * v(2));
  }
  static int Children(ComponentContainer* c) {
    int n = 0;
    for (ComponentContainer* k = c->GetChild(); k; k = k->GetSibling()) n++;
    return n;
  }
  // Starts well above the small ids given to the objects, so pieces and objects do not share one.
  int mNextId = 1000;
};

TEST_F(BreakableTest, FortyPiecesAreEachThrownExactlyOnce) {
  ComponentContainer* vase = Object(Settings(), 1);
  BreakableComponent* b = Get<BreakableComponent>(vase);
  ASSERT_NE(b, nullptr);
  // A whole object has this flag set, as nothing waits to be thrown. The break clears it, and it
  // comes back once the last piece has been thrown.
  EXPECT_EQ(b->GetFlags(), BreakableComponent::FLAG_ALLTHROWN);
  std::vector<ComponentContainer*> pieces = Pieces(vase, Ring(39, 4.0f));
  std::vector<ComponentContainer*> late = Pieces(vase, {{0, 0, -8}}, "latepiece");
  // The late piece becomes the 40th entry, so the loop at the end covers it together with the 39
  // of the ring.
  pieces.push_back(late[0]);
  vase->SendMsg((int)H("smash"), 0);
  EXPECT_TRUE(b->IsBroken());
  EXPECT_FALSE(b->GetFlags() & BreakableComponent::FLAG_ALLTHROWN);
  Frames(3);
  EXPECT_FALSE(b->GetFlags() & BreakableComponent::FLAG_ALLTHROWN) << "the late piece has no body yet";
  Provide(H("late.ics"), BoxBlob(0.1f, 0.1f, 0.1f));
  // These frames also pass over the 39 pieces already thrown. If waiting for the late one threw
  // them again, their speed would no longer be 5.
  Frames(3);
  EXPECT_TRUE(b->GetFlags() & BreakableComponent::FLAG_ALLTHROWN);
  for (size_t i = 0; i < pieces.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(Horizontal(pieces[i]), 5.0f, 1e-3f) << "one throw of 5 outwards";
  }
  // Horizontal gives a length without a sign, so the direction is checked here: the offset (0, 0,
  // -8) has the unit direction (0, 0, -1), times 5 gives -5.
  hkVector4 v = Velocity(late[0]);
  EXPECT_NEAR(v(2), -5.0f, 1e-3f) << "outwards from the object";
}

TEST_F(BreakableTest, ASecondBreakDoesNothingAndAPieceAboveFliesAlongX) {
  ComponentContainer* vase = Object(Settings(), 1, {0, 0, 0}, true);
  ASSERT_NE(dynamic_cast<BreakableCollisionContainer*>(vase), nullptr) << "the archetype's container factory";
  // Straight above, the horizontal offset is (0, 0) and has no direction to normalise. The throw
  // falls back to +X, hence 5 and 0 below.
  ComponentContainer* above = Pieces(vase, {{0, 2, 0}})[0];
  vase->SendMsg((int)H("smash"), 0);
  Frames(3);
  // Had this hit counted, its z of 3 times the factor 2 would have shown as 6 in the piece's z
  // speed.
  V_t hit{0, 0, 3};
  static_cast<CollisionListenerComponent*>(vase->GetComponentByType(CollisionListenerComponent::TYPE))->Hit(&hit);
  Frames(3);
  BreakableComponent* b = Get<BreakableComponent>(vase);
  EXPECT_EQ(b->GetHitVector().z, 0.0f) << "the hit came after the break";
  EXPECT_EQ(Children(vase), 1);
  hkVector4 v = Velocity(above);
  EXPECT_NEAR(v(0), 5.0f, 1e-3f);
  EXPECT_NEAR(v(2), 0.0f, 1e-3f);
}

TEST_F(BreakableTest, ACollisionHitBreaksWithItsVectorAddedToEachPiece) {
  ComponentContainer* vase = Object(Settings(), 1, {0, 0, 0}, true);
  // Opposite offsets tell the two parts of the throw apart: the outward part changes sign, 5 and
  // -5, while the hit adds the same 6 to z for both.
  std::vector<ComponentContainer*> pieces = Pieces(vase, {{3, 0, 0}, {-3, 0, 0}});
  Frames(2);
  EXPECT_FALSE(Get<BreakableComponent>(vase)->IsBroken());
  V_t hit{0, 0, 3};
  static_cast<CollisionListenerComponent*>(vase->GetComponentByType(CollisionListenerComponent::TYPE))->Hit(&hit);
  Frames(3);
  EXPECT_TRUE(Get<BreakableComponent>(vase)->IsBroken());
  hkVector4 a = Velocity(pieces[0]), c = Velocity(pieces[1]);
  EXPECT_NEAR(a(0), 5.0f, 1e-3f);
  EXPECT_NEAR(a(2), 6.0f, 1e-3f) << "hit vector x setting 6";
  EXPECT_NEAR(c(0), -5.0f, 1e-3f);
  EXPECT_NEAR(c(2), 6.0f, 1e-3f);
}

TEST_F(BreakableTest, ACollisionContainerMissingAComponentNeverCrashes) {
  CollisionListenerSettings l{};
  AddArchetype("listeneronly", {P("l", (u32)CollisionListenerComponent::TYPE, l)});
  AddArchetype("breakableonly", {P("b", (u32)BreakableComponent::TYPE, Settings())});
  for (const char* name : {"listeneronly", "breakableonly"}) {
    SCOPED_TRACE(name);
    ArchetypeMgr::Find((int)H(name))->factory.set(ComponentContainerMgr::FindFactory(BreakableCollisionFactory::ID));
    ComponentContainer* c = Make(name, kIdentity, mNextId++);
    ASSERT_NE(dynamic_cast<BreakableCollisionContainer*>(c), nullptr);
    V_t hit{1, 0, 0};
    // The archetype with just the breakable has no listener to hit, so for it the test is the
    // creation and the frames.
    if (auto* l = static_cast<CollisionListenerComponent*>(c->GetComponentByType(CollisionListenerComponent::TYPE)))
      l->Hit(&hit);
    Frames(2);
  }
}

TEST_F(BreakableTest, DebrisGoesByThePlayersDistanceAndTheTimeOutOfView) {
  struct {
    const char* what;
    float distance;  // of the player, 0: no player
    bool culled;
    float seconds;
    bool removed;
  } cases[] = {{"within 20", 10, true, 10, false},
               {"between, drawn", 30, false, 10, false},
               {"between, hidden under 3 s", 30, true, 2.5f, false},
               {"between, hidden over 3 s", 30, true, 3.5f, true},
               {"beyond 50", 60, false, 0.1f, true},
               {"no player", 0, true, 10, false}};
  int id = 1;
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A distance of 200 between objects keeps each player position, at most 60 from its own
    // object, well away from the others left standing.
    ComponentContainer* vase = Object(Settings(50, 20, 3), id, {(float)id * 200, 0, 0});
    Pieces(vase, {{1, 0, 0}});
    // The player of the previous case must be gone before the break, or this debris could be
    // removed by distance before it has all been thrown, which the assertion below requires.
    PlayerMgr::HostSetPos(nullptr);
    vase->SendMsg((int)H("smash"), 0);
    Frames(3);
    BreakableComponent* b = Get<BreakableComponent>(vase);
    ASSERT_TRUE(b->GetFlags() & BreakableComponent::FLAG_ALLTHROWN);
    V_t player{(float)id * 200 + k.distance, 0, 0};
    PlayerMgr::HostSetPos(k.distance > 0 ? &player : nullptr);
    if (k.culled) vase->SetFlags(CCF_CULLED);
    // Adding a half rounds to the nearest frame, as the cast alone could lose one to float error.
    // 2.5 s gives 25 frames of 0.1 s, short of the 3 s limit, and 3.5 s gives 35, past it.
    const int frames = (int)(k.seconds * 10 + 0.5f);
    Frames(frames, 0.1f);
    EXPECT_EQ(Children(vase), k.removed ? 0 : 1);
    EXPECT_EQ((b->GetFlags() & BreakableComponent::FLAG_REMOVED) != 0, k.removed);
    id++;
  }
}

TEST_F(BreakableTest, TheBrokenStateIsSavedWithoutDebrisAndAResetMakesItWhole) {
  ComponentContainer* vase = Object(Settings(), 1);
  Pieces(vase, {{1, 0, 0}, {-1, 0, 0}});
  BreakableComponent* b = Get<BreakableComponent>(vase);
  // Has to stop the test on failure, since the buffers below hold exactly four bytes.
  ASSERT_EQ(b->PersistenceSize(), 4u);
  u8 whole[4], broken[4], again[4];
  b->PersistenceSave(whole);
  u8 zero[4] = {0, 0, 0, 0};
  // The saved word is 4 with its most significant byte first, so just the last byte is set.
  const u8 four[4] = {0, 0, 0, 4};
  EXPECT_EQ(memcmp(whole, zero, 4), 0);
  vase->SendMsg((int)H("smash"), 0);
  Frames(2);
  EXPECT_EQ(b->PersistenceSave(broken), broken + 4);
  EXPECT_EQ(memcmp(broken, four, 4), 0);

  EXPECT_EQ(b->PersistenceLoad(broken), broken + 4);
  // Checked with no frame in between: loading removes the two pieces at once, not in a later
  // update.
  EXPECT_EQ(Children(vase), 0) << "no debris";
  EXPECT_TRUE(b->IsBroken());
  b->PersistenceSave(again);
  EXPECT_EQ(memcmp(broken, again, 4), 0);
  Pieces(vase, {{2, 0, 0}});  // what a new break would make
  vase->SendMsg((int)H("smash"), 0);
  Frames(2);
  EXPECT_EQ(Horizontal(vase->GetChild()), 0.0f) << "no second break";

  // Also has to take away the piece added after the load, which the child count below confirms.
  b->PersistenceReset();
  EXPECT_FALSE(b->IsBroken());
  EXPECT_EQ(b->GetFlags(), BreakableComponent::FLAG_ALLTHROWN);
  EXPECT_EQ(Children(vase), 0);
  b->PersistenceLoad(zero);
  EXPECT_FALSE(b->IsBroken());
}

}  // namespace
}  // namespace gptest
