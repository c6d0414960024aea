// Ground rays on a physics floor, ground supplied from outside, moving
// ground, the person's matrices, level of detail, constrained moves and
// position queries, and persons attached to a matrix.

#include <cmath>

#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// The floor's top is at height 0 and the feet start at 0.5, so a ground height of 0 can only come
// from the ray's hit and not from the feet.
TEST_F(PersonTest, GroundRayFindsTheFloorAndItsSurface) {
  Floor();
  PersonSim* p = NewPerson(Options{.pos = V_t{0, 0.5f, 0}});
  Step(p);
  EXPECT_NEAR(p->mfGroundY, 0.0f, 1e-3f);
  EXPECT_NEAR(p->mvGroundNormal.y, 1.0f, 1e-5f);
  EXPECT_NE(p->mnRayCastResult, nullptr);
  ASSERT_NE(p->mpGroundSurface.Get(), nullptr);
  EXPECT_TRUE(p->TstFlag(LO_GROUNDED)) << "the surface counts as ground for persons";
  EXPECT_EQ(p->IsInWorld_RayCast(), 1);

  // Out of reach (1 + 1.5 + 0.4 below the ray's start): the height only falls.
  p->mvPos = V_t{0, 10, 0};
  // 9 lies above the missed ray's lower end, about 10 + 0.4 - 2.9 = 7.5, so the miss lowers the
  // height to that end. The 5 set further down is already below it and has to stay.
  p->mfGroundY = 9.0f;
  Step(p);
  EXPECT_EQ(p->mnRayCastResult, nullptr);
  EXPECT_FLOAT_EQ(p->mfGroundY, p->mvPos.y + 0.4f - 2.9f) << "the idle pull moved the feet first";
  EXPECT_FALSE(p->TstFlag(LO_GROUNDED));
  p->mfGroundY = 5.0f;
  Step(p);
  EXPECT_FLOAT_EQ(p->mfGroundY, 5.0f) << "never rises without a hit";

  // Off the floor entirely: in the world only while outside the physics world.
  p->mvPos = V_t{100, 0, 0};
  EXPECT_EQ(p->IsInWorld_RayCast(), 1);
  // The position and the missing floor are the same as before; the flag alone turns the answer
  // from 1 to 0.
  p->SetFlag(LO_INWORLD);
  EXPECT_EQ(p->IsInWorld_RayCast(), 0);
}

TEST_F(PersonTest, GroundFromOutsideOnlyWithoutRays) {
  PersonSim* p = NewPerson();
  V_t n{0, 0, 1};
  p->SetGroundNormal(&n, 3.0f);
  EXPECT_EQ(p->mfGroundY, 0.0f) << "ignored while the person casts rays";
  // LO_GROUNDED is set first so that the check below shows SetGroundNormal clearing it.
  p->SetFlag(LO_NORAY | LO_GROUNDED);
  p->SetGroundNormal(&n, 3.0f);
  EXPECT_EQ(p->mfGroundY, 3.0f);
  EXPECT_EQ(p->mfGroundY2, 3.0f);
  EXPECT_EQ(p->mvGroundNormal.z, 1.0f);
  EXPECT_FALSE(p->TstFlag(LO_GROUNDED));
  Step(p);
  EXPECT_EQ(p->mfGroundY, 3.0f) << "no ray replaces it";

  // With LO_NORAY the supplied height of 3 is kept; with both flags clear there is neither a ray
  // nor a kept height, and the ground follows the feet.
  p->ClrFlag(LO_NORAY | LO_GROUNDRAY);
  Step(p);
  EXPECT_EQ(p->mfGroundY, p->mvPos.y) << "ray switched off: the feet";
}

TEST_F(PersonTest, TurningPlatformGivesThePointVelocityAtTheFeet) {
  // A half height of 0.5 around a centre at -0.5 puts the platform's top at 0.
  hkpShape* box = new hkpBoxShape(hkVector4(5, 0.5f, 5), 0.05f);
  hkpRigidBody* platform = AddBody(box, V_t{0, -0.5f, 0}, hkpMotion::MOTION_KEYFRAMED);
  box->removeReference();
  platform->setAngularVelocity(hkVector4(0, 1, 0));
  PersonSim* p = NewPerson(Options{.pos = V_t{2, 0.1f, 0}});
  // The ray is cast directly, without a Step, so neither the feet nor the platform have moved when
  // r is worked out below.
  p->DoRayCast(1);
  V_t com = V_HavokV(platform->getCenterOfMassInWorld());
  // w x r with w = (0, 1, 0) and r = feet - centre.
  V_t r{2 - com.x, 0.1f - com.y, 0 - com.z};
  // For w = (0, 1, 0) the cross product is (r.z, 0, -r.x): with the centre on the y axis, feet at
  // x = 2 move at -2 along z.
  EXPECT_NEAR(p->mvGroundVel.x, r.z, 1e-4f);
  EXPECT_NEAR(p->mvGroundVel.z, -r.x, 1e-4f);
  EXPECT_NEAR(p->mfGroundY, 0.0f, 1e-3f);
}

TEST_F(PersonTest, MatricesFromFacingLeanAndPerpendicularAttach) {
  PersonSim* p = NewPerson(Options{.pos = V_t{1, 2, 3}});
  const float a = 1.0f;
  p->mfAngle = a;
  p->CalcPlayerMtx();
  const Mtx_t* m = p->GetMtx();
  // Row 2 is the forward direction (cos a, 0, sin a), so angle 0 faces +x, and atan2 of its z and
  // x gives the angle back.
  EXPECT_FLOAT_EQ(m->m[0][0], sinf(a));
  EXPECT_FLOAT_EQ(m->m[0][2], -cosf(a));
  EXPECT_FLOAT_EQ(m->m[2][0], cosf(a));
  EXPECT_FLOAT_EQ(m->m[2][2], sinf(a));
  EXPECT_FLOAT_EQ(atan2f(m->m[2][2], m->m[2][0]), a);
  EXPECT_EQ(p->mfAngle2, a);
  // The drawn matrix: lean turn (sine 0.6) and 0.01 lower.
  p->mfLean = 0.6f;
  p->CalcPlayerMtx();
  const Mtx_t* v = p->GetVisualMtx();
  EXPECT_NEAR(v->m[3][1], 2.0f - 0.01f, 1e-6f);
  // A sine of 0.6 has the cosine 0.8, so the drawn side row is 0.8 of the plain side row plus 0.6
  // of the forward row.
  EXPECT_NEAR(v->m[0][0], 0.8f * sinf(a) + 0.6f * cosf(a), 1e-6f);
  // Smooth turning draws the visual facing, upright.
  p->SetFlag(HI_SMOOTHTURN);
  // The facing is still 1 and the lean still 0.6, so a forward x of cos 0 = 1 and a height of 2
  // show that both are left out.
  p->mfVisualAngle = 0;
  p->CalcPlayerMtx();
  EXPECT_FLOAT_EQ(v->m[2][0], 1.0f);
  EXPECT_FLOAT_EQ(v->m[3][1], 2.0f);
  // Perpendicular attach keeps a rotation set from outside.
  p->SetPerpendicularAttach(1);
  // This tips the up row onto z; a matrix rebuilt from the facing would have 0 there.
  p->mMtx.m[1][1] = 0, p->mMtx.m[1][2] = 1;
  p->CalcPlayerMtx();
  EXPECT_EQ(p->GetMtx()->m[1][2], 1.0f);
  EXPECT_EQ(p->GetVisualMtx()->m[1][2], 1.0f);
}

TEST_F(PersonTest, SmoothTurnIsLimitedByTurnSpeedAcrossPi) {
  PersonSim* p = NewPerson();
  p->SetFlag(HI_SMOOTHTURN);
  // The first step turns 0.01 * 9.43 = 0.0943. The second could turn 9.43, more than the 0.189
  // left, so it must stop at the target, given as -3 and not as 3.283.
  p->mfVisualAngle = 3.0f;
  p->mfAngle = -3.0f;  // 0.283 rad away through pi
  Step(p, 0.01f);
  EXPECT_NEAR(p->mfVisualAngle, 3.0f + 0.0943f, 1e-4f) << "the short way, at 9.43 rad/s";
  Step(p, 1.0f);
  EXPECT_NEAR(p->mfVisualAngle, -3.0f, 1e-5f);
}

TEST_F(PersonTest, LevelOfDetailByCameraDistance) {
  struct {
    float x;
    int lod;
  } cases[] = {{16.9f, 0}, {17.0f, 1}, {29.9f, 1}, {30.0f, 2}, {45.0f, 3}};
  // The fixture puts the camera at the origin, so x is the distance. The pairs around 17 and 30
  // show that a limit itself belongs to the coarser level.
  for (auto& c : cases) {
    PersonSim* p = NewPerson(Options{.pos = V_t{c.x, 0, 0}});
    p->ClrFlag(LO_GROUNDRAY);
    Step(p);
    EXPECT_EQ(p->GetCharacter()->mnCurrentLod, c.lod) << c.x;
  }
  // At a distance of 1 a living person would be at level 0, so the 2 comes from being dead.
  PersonSim* dead = NewPerson(Options{.pos = V_t{1, 0, 0}});
  dead->Kill((int)ATTACK_MELEE);
  Step(dead);
  Step(dead);
  EXPECT_EQ(dead->GetCharacter()->mnCurrentLod, 2);
}

TEST_F(PersonTest, ConstrainedMovesAndQueries) {
  PersonSim* p = NewPerson();
  V_t vel{2, 0, 0}, out;
  p->GetConstrainedVectorPerSecond(&vel, 1.0f, out);
  EXPECT_EQ(out.x, 2.0f) << "no constraint";
  // The callback is given the point to be reached, 0 + 2 * 1 = 2. Its answer is no factor on the
  // velocity, which would give 1; the result ends just under the 0.5 itself.
  p->SetMoveConstraintCB([](PersonSim*, const V_t* target) { return target->x == 2.0f ? 0.5f : 1.0f; });
  p->GetConstrainedVectorPerSecond(&vel, 1.0f, out);
  EXPECT_NEAR(out.x, 0.49f, 1e-6f);
  EXPECT_EQ(out.y, 0.0f);

  p->SetFlag(LO_ATTACHED);
  EXPECT_EQ(p->IsInAir(), 0);
  p->ClrFlag(LO_ATTACHED);

  V_t head;
  p->GetHeadPosition(&head);
  EXPECT_NEAR(head.y, -0.01f, 1e-6f) << "a model without capsules gives its origin";
  EXPECT_EQ(p->GetMarkerMtx(97), nullptr) << "a model without a skeleton has no markers";
  EXPECT_EQ(p->GetMarkerMtx(PERSON_MARKER_SELF), p->GetVisualMtx());

  V_t push{0, 0, 3};
  p->PushedByAI(&push);
  Step(p, 0.1f);
  EXPECT_NEAR(p->mvPos.z, 0.3f, 1e-5f) << "the push joins the locomotion's velocity";
  Step(p, 0.1f);
  EXPECT_EQ(p->mbPushed, 0) << "0.2 s";
}

TEST_F(PersonTest, AttachedPersonsFollowTheirMatrix) {
  PersonSim* p = NewPerson();
  Mtx_t a = kIdentity;
  const float angle = 1.0f;
  a.m[0][0] = sinf(angle), a.m[0][2] = -cosf(angle);
  a.m[2][0] = cosf(angle), a.m[2][2] = sinf(angle);
  a.m[3][0] = 2, a.m[3][1] = 3, a.m[3][2] = 4;
  // The person keeps a pointer to this local matrix, which must outlive the steps that read it.
  p->mpAttachMtx = &a;
  p->SetFlag(LO_ATTACHED);
  p->ClrFlag(LO_GROUNDRAY);
  Step(p);
  EXPECT_EQ(p->mvPos.x, 2.0f);
  EXPECT_EQ(p->mvPos.z, 4.0f);
  EXPECT_NEAR(p->mfAttachAngle, angle, 1e-6f);
  EXPECT_EQ(p->mfAngle, 0.0f) << "the facing follows only with HI_ATTACHTURN";
  p->SetFlag(HI_ATTACHTURN);
  Step(p);
  EXPECT_NEAR(p->mfAngle, angle, 1e-6f);
  EXPECT_NEAR(p->mfVisualAngle, angle, 1e-6f);
  EXPECT_NEAR(p->GetMtx()->m[2][2], sinf(angle), 1e-6f);
  EXPECT_EQ(p->IsInAir(), 0);
}

}  // namespace
