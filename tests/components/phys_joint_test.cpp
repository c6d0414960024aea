// Joint components built from archetypes in container trees: chain links
// that wait for their shape and their parent, hang from an anchor and carry
// a weight; hinges (free, limited, ball-and-socket) and springs between a
// container's dynamic body and its parent's; nothing without a parent.

#include <cmath>

#include "components/physicalchaincomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicalhingecomponent.h"
#include "components/springcomponent.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;

constexpr float kPi = 3.14159265f;

// Every test hangs a body from a static anchor in a container tree: a joint component joins its
// own container's body to the parent's, so the tests make the parent first and pass it to the
// child. The collision for anchors and crates is provided here, while the chain tests provide
// link.ics themselves and so choose when the shape arrives. Positions given to a child are
// relative to its parent, and bodies and constraints appear only once frames have run.
class JointTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    PhysicalChainComponentFactoryForceLink();
    PhysicalHingeComponentFactoryForceLink();
    SpringComponentFactoryForceLink();
    Provide(H("anchor.ics"), BoxBlob(0.2f, 0.2f, 0.2f));
    Provide(H("crate.ics"), BoxBlob(0.3f, 0.3f, 0.3f));
    PhysicalSettings anchor{};
    anchor.onAtStart = 1;
    anchor.collision = H("anchor.ics");
    anchor.layer = H("layer_static");
    AddArchetype("anchor", {P("p", PhysicalComponent::TYPE, anchor)});
    PhysicalDynamicSettings crate{};
    crate.onAtStart = 1;
    crate.dynamicAtStart = 1;
    crate.collision = H("crate.ics");
    crate.layer = H("layer_debris");
    crate.mass = 1;
    crate.friction = 0.5f;
    crate.angularDamping = 0.1f;
    AddArchetype("weight", {P("d", PhysicalDynamicComponent::TYPE, crate)});
    // The link's settings name no shape; each test hands it one through OpenShape.
    PhysicalChainSettings link{};
    link.mass = 0.5f;
    link.tau = 0.6f;
    link.angularDamping = 0.2f;
    // The pivot is the top of a link whose box is 0.5 in half height. A link made 0.5 below its
    // parent therefore pivots on the parent's centre: under an anchor at y = 5 the first link
    // centres at 4.5 and the second at 4.
    link.pivot = V_t{0, 0.5f, 0};
    AddArchetype("link", {P("c", PhysicalChainComponent::TYPE, link)});
    PhysicalHingeSettings hinge{};
    hinge.frame = Q_t{0, 0, 0, 1};
    const struct {
      const char* name;
      u32 isHinge;
      float angle;
    } doors[] = {{"door90", 1, 90}, {"doorfree", 1, -1}, {"doorwide", 1, 400}, {"ball", 0, 90}};
    // One settings struct serves all four doors, because AddArchetype copies the block before the
    // next turn changes it.
    for (const auto& d : doors) {
      hinge.hinge = d.isHinge;
      hinge.angle = d.angle;
      AddArchetype(d.name,
                   {P("d", PhysicalDynamicComponent::TYPE, crate), P("h", PhysicalHingeComponent::TYPE, hinge)});
    }
    SpringSettings spring{};
    spring.useStrength = 1;
    spring.strength = 0.7f;
    // The far end lies 2 above the container, which is the anchor's centre for a bob made 2 below
    // it.
    spring.offset = V_t{0, 2, 0};
    AddArchetype("bob", {P("d", PhysicalDynamicComponent::TYPE, crate), P("s", SpringComponent::TYPE, spring)});
    // The strength of 0.7 stays set, so limpbob shows that this flag wins over it.
    spring.zeroStrength = 1;
    AddArchetype("limpbob", {P("d", PhysicalDynamicComponent::TYPE, crate), P("s", SpringComponent::TYPE, spring)});
  }
  // The container's archetype must hold a T, as callers use the result without a null check.
  template <class T>
  static T* Get(ComponentContainer* c) {
    return static_cast<T*>(c->GetComponentByType(T::TYPE));
  }
  static hkpRigidBody* DynBody(ComponentContainer* c) { return Get<PhysicalDynamicComponent>(c)->GetRigidBody(); }
};

TEST_F(JointTest, ChainLinksWaitForTheirShapeThenHangFromTheAnchor) {
  ComponentContainer* anchor = Make("anchor", At(0, 5, 0), 1);
  ComponentContainer* l1 = Make("link", At(0, -0.5f, 0), 2, anchor);
  ComponentContainer* l2 = Make("link", At(0, -0.5f, 0), 3, l1);
  ComponentContainer* loose = Make("link", At(4, 5, 0), 4);
  // The loose link is given the shape too, so that its lack of a body later can only come from
  // having no parent.
  for (ComponentContainer* c : {l1, l2, loose}) Get<PhysicalChainComponent>(c)->OpenShape(H("link.ics"));
  Frames(3);
  EXPECT_EQ(Get<PhysicalChainComponent>(l1)->GetRigidBody(), nullptr) << "the shape has not arrived";
  EXPECT_EQ(Get<PhysicalChainComponent>(l1)->GetConstraint(), nullptr);
  // Physics steps before components in a frame, so the single frame after this makes the bodies
  // and constraints but does not yet move them.
  Provide(H("link.ics"), BoxBlob(0.1f, 0.5f, 0.1f));
  Frame();
  PhysicalChainComponent* c1 = Get<PhysicalChainComponent>(l1);
  PhysicalChainComponent* c2 = Get<PhysicalChainComponent>(l2);
  ASSERT_NE(c1->GetRigidBody(), nullptr);
  ASSERT_NE(c1->GetConstraint(), nullptr) << "both appear on the first update after the shape";
  ASSERT_NE(c2->GetConstraint(), nullptr);
  // The two entities are the parent's body and the link's own, in that order; a weight would be a
  // third.
  EXPECT_EQ(c1->GetConstraint()->getChainedEntities().getSize(), 2) << "a link child is not a weight";
  EXPECT_EQ(c2->GetConstraint()->getChainedEntities()[0], c1->GetRigidBody());
  EXPECT_EQ(c1->GetRigidBody()->getCollidable()->getCollisionFilterInfo(), 6u);
  EXPECT_EQ(c1->GetRigidBody()->getMass(), 0.5f);
  EXPECT_EQ(Get<PhysicalChainComponent>(loose)->GetRigidBody(), nullptr) << "no parent: no body, no constraint";
  EXPECT_EQ(Get<PhysicalChainComponent>(loose)->GetConstraint(), nullptr);
  // An impulse of 2 on a mass of 0.5 adds 4 units a second sideways, so the distance check below
  // tests the joints on a swinging chain, not one at rest.
  c2->GetRigidBody()->applyLinearImpulse(hkVector4(2, 0, 0));
  Frames(180);
  V_t p2 = *l2->GetCompPos();
  const float d = std::sqrt(p2.x * p2.x + (p2.y - 5) * (p2.y - 5) + p2.z * p2.z);
  EXPECT_LT(d, 1.5f) << "the links stay on the anchor (1 apart when straight)";
  EXPECT_LT(p2.y, 4.6f) << "and hang below it";
  EXPECT_NEAR(l2->GetCompPos()->y, c2->GetRigidBody()->getPosition()(1), 1e-5f) << "the container follows its link";
}

TEST_F(JointTest, TheLastLinkCarriesAWeightOnceItsBodyExists) {
  ComponentContainer* anchor = Make("anchor", At(0, 5, 0), 1);
  ComponentContainer* l1 = Make("link", At(0, -0.5f, 0), 2, anchor);
  Make("weight", At(0, -0.5f, 0), 3, l1);
  Provide(H("link.ics"), BoxBlob(0.1f, 0.5f, 0.1f));
  Get<PhysicalChainComponent>(l1)->OpenShape(H("link.ics"));
  // The shape was there before the link opened it, so two frames are enough for the link, the
  // weight's body and the constraint over both.
  Frames(2);
  PhysicalChainComponent* c1 = Get<PhysicalChainComponent>(l1);
  ASSERT_NE(c1->GetConstraint(), nullptr);
  EXPECT_EQ(c1->GetConstraint()->getChainedEntities().getSize(), 3);
  Frames(120);
  // Entry 2 is the weight, after the anchor and the link. It starts at y = 4, and two seconds of
  // free fall would take it about 19.6 down, far below 3.
  EXPECT_GT(c1->GetConstraint()->getChainedEntities()[2]->getMotion()->getPosition()(1), 3.0f) << "held up";
}

TEST_F(JointTest, HingesAndBallJointsByTheirSettings) {
  const struct {
    const char* door;
    hkpConstraintData::ConstraintType type;
  } cases[] = {{"door90", hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE},
               {"doorfree", hkpConstraintData::CONSTRAINT_TYPE_HINGE},
               {"doorwide", hkpConstraintData::CONSTRAINT_TYPE_HINGE},
               {"ball", hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET}};
  int id = 1;
  for (const auto& t : cases) {
    // The id grows by two a turn, so the pairs stand at x = 3, 9, 15 and 21, clear of one another.
    const float x = 3.0f * id;
    ComponentContainer* frame = Make("anchor", At(x, 3, 0), id++);
    ComponentContainer* door = Make(t.door, At(0.6f, 0, 0), id++, frame);
    Frames(2);
    PhysicalHingeComponent* h = Get<PhysicalHingeComponent>(door);
    ASSERT_NE(h->GetConstraint(), nullptr) << t.door;
    EXPECT_EQ(h->GetConstraint()->getData()->getType(), t.type) << t.door;
    // Entity A is the container's own body and B the parent's.
    EXPECT_EQ(h->GetConstraint()->getEntityA(), DynBody(door));
    EXPECT_EQ(h->GetConstraint()->getEntityB(), Get<PhysicalComponent>(frame)->GetRigidBody());
    if (t.type == hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE) {
      auto* lim = static_cast<hkpLimitedHingeConstraintData*>(h->GetConstraint()->getData());
      // The 90 degrees are the whole range, centred on a quarter turn: the limits are 45 and 135
      // degrees.
      EXPECT_NEAR(lim->getMinAngularLimit(), kPi / 2 - kPi / 4, 1e-5f) << "45 degrees either side of atan2(z, x)";
      EXPECT_NEAR(lim->getMaxAngularLimit(), kPi / 2 + kPi / 4, 1e-5f);
    }
    Frames(60);
    // A second of free fall would drop the door about 4.9, so staying within 1 of its starting
    // height shows that the joint holds.
    const float dy = DynBody(door)->getPosition()(1) - 3.0f;
    EXPECT_GT(dy, -1.0f) << t.door << " is held by its joint";
  }
  // This door has a dynamic body of its own, so only the missing parent keeps the hinge from being
  // made.
  ComponentContainer* alone = Make("door90", At(20, 3, 0), 50);
  Frames(2);
  EXPECT_EQ(Get<PhysicalHingeComponent>(alone)->GetConstraint(), nullptr) << "no parent, no hinge";
}

TEST_F(JointTest, SpringsHoldTheirBodyAtTheRestLength) {
  ComponentContainer* top = Make("anchor", At(0, 6, 0), 1);
  ComponentContainer* bob = Make("bob", At(0, -2, 0), 2, top);
  ComponentContainer* top2 = Make("anchor", At(5, 6, 0), 3);
  ComponentContainer* limp = Make("limpbob", At(0, -2, 0), 4, top2);
  Frames(2);
  SpringComponent* s = Get<SpringComponent>(bob);
  ASSERT_NE(s->GetConstraint(), nullptr);
  // The spring is wrapped in a malleable constraint, which carries the strength; the rest length
  // is read from the spring inside.
  auto* soft = static_cast<hkpMalleableConstraintData*>(s->GetConstraint()->getData());
  ASSERT_EQ(soft->getType(), hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE);
  EXPECT_FLOAT_EQ(soft->getStrength(), 0.7f);
  auto* spring = static_cast<hkpStiffSpringConstraintData*>(soft->getWrappedConstraintData());
  EXPECT_NEAR(spring->m_restLength, 2.0f, 1e-5f) << "from the container to the far end above it";
  ASSERT_NE(Get<SpringComponent>(limp)->GetConstraint(), nullptr);
  EXPECT_EQ(
      static_cast<hkpMalleableConstraintData*>(Get<SpringComponent>(limp)->GetConstraint()->getData())->getStrength(),
      0.0f)
      << "field 0 set: strength 0";
  // Both bobs start at y = 4. In two seconds a body that nothing holds falls about 19.6, while the
  // sprung one must stay above 2.
  Frames(120);
  EXPECT_GT(DynBody(bob)->getPosition()(1), 2.0f) << "the spring holds the bob up";
  EXPECT_LT(DynBody(limp)->getPosition()(1), DynBody(bob)->getPosition()(1)) << "a limp spring lets go";
}

// In-play acts of the joints: none while the joined body is held
// keyframed, nor for a body without its joint; once the body swings or
// stretches under its constraint, each update is an act.
TEST_F(JointTest, JointsActOnlyOnceTheirBodyMovesUnderThem) {
  auto acts = [](int type) { return InPlay_Acts(INPLAY_COMPONENT, (u32)type); };
  // dynamicAtStart stays 0, so the body begins keyframed and only the "go" message lets it fall.
  PhysicalDynamicSettings held{};
  held.onAtStart = 1;
  held.dynamicMsg = H("go");
  held.collision = H("crate.ics");
  held.layer = H("layer_debris");
  held.mass = 1;
  PhysicalHingeSettings hinge{};
  hinge.hinge = 1;
  hinge.angle = -1;
  hinge.pivot = V_t{-0.6f, 0, 0};  // at the anchor: the door hangs off it
  hinge.frame = Q_t{0, 0, 0, 1};
  SpringSettings spring{};
  spring.useStrength = 1;
  spring.strength = 0.7f;
  // The bob is made at (-1.5, -2, 0) from its anchor, so the far end still falls on the anchor's
  // centre, now 2.5 away along a slant.
  spring.offset = V_t{1.5f, 2, 0};  // to one side: the bob swings
  AddArchetype("helddoor", {P("d", PhysicalDynamicComponent::TYPE, held), P("h", PhysicalHingeComponent::TYPE, hinge)});
  AddArchetype("heldbob", {P("d", PhysicalDynamicComponent::TYPE, held), P("s", SpringComponent::TYPE, spring)});
  // The counts run on from whatever was there before, so the checks compare against these starting
  // values.
  const u32 hinges = acts(PhysicalHingeComponent::TYPE), springs = acts(SpringComponent::TYPE);
  ComponentContainer* door = Make("helddoor", At(0.6f, 0, 0), 2, Make("anchor", At(0, 3, 0), 1));
  ComponentContainer* bob = Make("heldbob", At(-1.5f, -2, 0), 4, Make("anchor", At(5, 6, 0), 3));
  Make("doorfree", At(10, 3, 0), 5);  // falls, with no parent to hinge on
  Frames(30);
  // With both joints known to exist, the unchanged counts below come from the bodies being held
  // and not from a missing constraint.
  ASSERT_NE(Get<PhysicalHingeComponent>(door)->GetConstraint(), nullptr);
  ASSERT_NE(Get<SpringComponent>(bob)->GetConstraint(), nullptr);
  EXPECT_EQ(acts(PhysicalHingeComponent::TYPE), hinges) << "held, or no hinge";
  EXPECT_EQ(acts(SpringComponent::TYPE), springs) << "held";
  door->SendMsg((int)H("go"), 0);
  bob->SendMsg((int)H("go"), 0);
  Frames(30);
  // Thirty updates follow the release; asking for 20 acts leaves room for a few in which the body
  // hardly moves.
  EXPECT_GE(acts(PhysicalHingeComponent::TYPE) - hinges, 20u) << "the door swings down on its hinge";
  EXPECT_GE(acts(SpringComponent::TYPE) - springs, 20u) << "the bob drops on its spring";
}

}  // namespace
