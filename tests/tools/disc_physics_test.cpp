// The proving ground's physics station as the baked disc sets it up: its
// chain's links placed as children of children; and, with the archetypes
// read through the binary archetype reader, the kicked ball flies north and
// comes down again, and the gate's hinge holds its leaf as it was set up
// until it is pushed, then stops it 75 degrees round either way. The
// collision hulls of the city's stream files are stood in for by hulls of
// the same boxes.

#include <cmath>
#include <cstring>

#include "components/impulsecomponent.h"
#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "components/physicaldynamicshapecomponent.h"
#include "components/physicalhingecomponent.h"
#include "core/byteorder.h"
#include "core/rominstance.h"
#include "core/vararray.h"
#include "tests/components/phys_fixture.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace phystest;

class DiscPhysicsTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    if (HasFatalFailure()) return;
    OSHostSetReportEnabled(getenv("QS_REPORTS") != nullptr);
    const std::vector<u8> file = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
  }

  // The settings block of the disc archetype's component of that name.
  template <class S>
  static S FromDisc(const char* archetype, const char* component, u32 type) {
    S s{};
    const Archetype* a = ArchetypeMgr::Find((int)H(archetype));
    EXPECT_NE(a, nullptr) << archetype;
    for (u32 i = 0; a && i < a->numComponents; i++) {
      const ArchetypeComponent* c = a->components[i].get();
      if (c->name == H(component) && c->type == type) memcpy(&s, c->settings.get(), sizeof s);
    }
    return s;
  }

  // A box hull as the city's "shape NAME HX HY HZ CX CY CZ" bakes it.
  static std::vector<u8> Hull(f32 hx, f32 hy, f32 hz, f32 cx, f32 cy, f32 cz) {
    bakelib::HullBlobWriter w;
    w.Box(hx, hy, hz, cx, cy, cz);
    w.CentreOfMass(cx, cy, cz);
    w.InertiaDiagonal((hy * hy + hz * hz) / 3, (hx * hx + hz * hz) / 3, (hx * hx + hy * hy) / 3);
    return w.Finish();
  }
};

TEST_F(DiscPhysicsTest, TheKickedBallFliesNorthAndComesDownAgain) {
  PhysicalDynamicShapeComponentFactoryForceLink();
  ImpulseComponentFactoryForceLink();
  Floor();
  AddArchetype(
      "ball",
      {P("shape", PhysicalDynamicShapeComponent::TYPE,
         FromDisc<PhysicalDynamicShapeSettings>("pg_ball", "shape", PhysicalDynamicShapeComponent::TYPE)),
       P("kick", ImpulseComponent::TYPE, FromDisc<ImpulseSettings>("pg_ball", "kick", ImpulseComponent::TYPE))});
  ComponentContainer* ball = Make("ball", At(0, 0.5f, 0), 1);
  ASSERT_NE(ball, nullptr);
  Frames(60);
  EXPECT_NEAR(ball->GetCompPos()->y, 0.5f, 0.01f) << "held where it stands until kicked";
  ball->SendMsg((int)H("ball_knock"), 0);
  Frames(6);
  EXPECT_GT(ball->GetCompPos()->z, 0.4f) << "kicked north";
  EXPECT_GT(ball->GetCompPos()->y, 0.55f) << "and up";
  Frames(240);
  EXPECT_NEAR(ball->GetCompPos()->y, 0.5f, 0.05f) << "back on the floor: the ball has its weight";
  EXPECT_GT(ball->GetCompPos()->z, 2.0f);
}

// The chain's links are children of children: each link's placed instance
// names the link below as its child, and all stream with the post's cell.
TEST_F(DiscPhysicsTest, TheChainsLinksAreBakedAsChildrenOfChildrenInTheirPostsCell) {
  std::vector<u8> file = Test_ReadFile(BakedDisc() + "/cities/proving/proving_r.wii");
  VarArray* instances = VarArray_NewROM(file.data(), 0, (u32)file.size());
  ASSERT_NE(instances, nullptr);
  const auto Find = [&](const char* name) {
    u32 size = 0;
    const RomInstance* inst = static_cast<const RomInstance*>(VarArray_Find(instances, H(name), &size));
    EXPECT_TRUE(inst && RomInstance_Check(inst, size)) << name;
    return inst && RomInstance_Check(inst, size) ? inst : nullptr;
  };
  const RomInstance* post = Find("pg_chain_post");
  ASSERT_NE(post, nullptr);
  const struct {
    const char* link;
    const char* below;
  } links[] = {{"pg_chain_post", "pg_chain_1"}, {"pg_chain_1", "pg_chain_2"}, {"pg_chain_2", "pg_chain_3"}};
  for (const auto& l : links) {
    SCOPED_TRACE(l.link);
    const RomInstance* inst = Find(l.link);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(RomInstance_NumChildren(inst), 1u);
    EXPECT_EQ(RomInstance_Child(inst, 0), H(l.below));
    const RomInstance* below = Find(l.below);
    ASSERT_NE(below, nullptr);
    ASSERT_NE(RomInstance_CellInfo(below), nullptr);
    EXPECT_EQ(ReadBE32(RomInstance_CellInfo(below)), ReadBE32(RomInstance_CellInfo(post)));
  }
  EXPECT_EQ(RomInstance_NumChildren(Find("pg_chain_3")), 0u) << "the last link";
  VarArray_Delete(instances);
}

// The leaf's turn about the upright from where it was set up, in degrees.
float LeafTurn(const ComponentContainer* leaf) {
  const Mtx_t* m = const_cast<ComponentContainer*>(leaf)->GetCompMtx();
  return std::atan2(-m->m[0][2], m->m[0][0]) * 180.0f / 3.14159265f;
}

TEST_F(DiscPhysicsTest, TheGateHoldsItsLeafUntilPushedAndStopsIt75DegreesRound) {
  PhysicalHingeComponentFactoryForceLink();
  Floor();
  Provide(H("post.ics"), Hull(0.1f, 0.8f, 0.1f, 0, 0.8f, 0));
  Provide(H("leaf.ics"), Hull(0.7f, 0.6f, 0.06f, 0.7f, 0.6f, 0));
  PhysicalSettings post{};
  post.onAtStart = 1;
  post.collision = H("post.ics");
  post.layer = H("layer_static");
  AddArchetype("post", {P("p", PhysicalComponent::TYPE, post)});
  PhysicalDynamicSettings leaf =
      FromDisc<PhysicalDynamicSettings>("pg_gate", "physical", PhysicalDynamicComponent::TYPE);
  EXPECT_EQ(leaf.collision, 0u) << "the leaf's hull is its placed instance's";
  leaf.collision = H("leaf.ics");
  AddArchetype("gate", {P("physical", PhysicalDynamicComponent::TYPE, leaf),
                        P("hinge", PhysicalHingeComponent::TYPE,
                          FromDisc<PhysicalHingeSettings>("pg_gate", "hinge", PhysicalHingeComponent::TYPE))});
  ComponentContainer* gatePost = Make("post", At(0, 0, 0), 1);
  ComponentContainer* gate = Make("gate", At(0.25f, 0.2f, 0), 2, gatePost);
  ASSERT_NE(gate, nullptr);
  Frames(120);
  ASSERT_NE(
      static_cast<PhysicalHingeComponent*>(gate->GetComponentByType(PhysicalHingeComponent::TYPE))->GetConstraint(),
      nullptr);
  EXPECT_NEAR(LeafTurn(gate), 0.0f, 1.0f) << "left alone, the leaf stays as it was set up";
  hkpRigidBody* body =
      static_cast<PhysicalDynamicComponent*>(gate->GetComponentByType(PhysicalDynamicComponent::TYPE))->GetRigidBody();
  ASSERT_NE(body, nullptr);
  for (float spin : {10.0f, -10.0f}) {
    SCOPED_TRACE(spin);
    body->activate();
    body->setAngularVelocity(hkVector4(0, spin, 0));
    float most = 0;
    for (int i = 0; i < 150; i++) {
      Frame();
      if (std::fabs(LeafTurn(gate)) > std::fabs(most)) most = LeafTurn(gate);
    }
    EXPECT_GT(most * spin, 0.0f) << "turned the way it was pushed";
    EXPECT_GT(std::fabs(most), 65.0f) << "as far as its limit";
    EXPECT_LT(std::fabs(most), 80.0f) << "and no further";
  }
}

}  // namespace
