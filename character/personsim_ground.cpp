// PersonSim ground rays, matrices and position queries (see personsim.h).
// Matrices use rows: 0 right, 1 up, 2 forward, 3 translation; a facing a
// gives row 0 (sin a, 0, -cos a) and row 2 (cos a, 0, sin a).

#include <cmath>

#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsim_local.h"
#include "components/havokphysics.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/character.h"
#include "host/mtx.h"

namespace {

// Finds what a person stands on and derives the poses and positions others read. DoRayCast fills
// the ground height, normal, velocity and surface, while SetGroundNormal supplies height and
// normal for a person that casts no ray. CalcPlayerMtx turns position and facing into mMtx and
// mVisualMtx. The capsule, marker and segment queries work from mVisualMtx, so they are only as
// fresh as its last call.
constexpr float kWorldRayLength = 2000.0f;

// The ground flag from the surface of the hit body.
void TakeSurface(PersonSim* p, hkpRigidBody* body) {
  SurfacePropertiesComponent* s = HavokPhysics::GetObjectSurfaceComponent(body);
  p->mpGroundSurface.Set(s);
  p->mpHostGroundSurfaceRef.Set(SurfaceRefComponent::HostLenderOf(body));
  // A hit alone does not ground the person: a body without a surface component, or one whose
  // groundForPersons is 0, clears the flag.
  p->SetFlag(LO_GROUNDED, s && s->Settings()->groundForPersons != 0);
}

// The rotation rows of a facing: right (sin a, 0, -cos a), up, forward (cos a, 0, sin a).
void FacingRotation(Mtx_t* m, float a) {
  float s = sinf(a), c = cosf(a);
  // Row 3 is not written here, so the caller must fill in the translation. At a = 0 forward is (1,
  // 0, 0) and right is (0, 0, -1).
  m->m[0][0] = s, m->m[0][1] = 0, m->m[0][2] = -c, m->m[0][3] = 0;
  m->m[1][0] = 0, m->m[1][1] = 1, m->m[1][2] = 0, m->m[1][3] = 0;
  m->m[2][0] = c, m->m[2][1] = 0, m->m[2][2] = s, m->m[2][3] = 0;
}

}  // namespace

void PersonSim::HostGroundSurfaceUsed() const {
  // Any of the three sources may be absent, so each is tested by itself.
  if (SurfacePropertiesComponent* s = mpGroundSurface.Get()) s->HostActed();
  if (mpMaterialProperties) mpMaterialProperties->HostActed();
  if (SurfaceRefComponent* r = mpHostGroundSurfaceRef.Get()) r->HostActed();
}

hkpRigidBody* PersonSim::DoRayCast(int setGround) {
  // The ray starts proxyRadius above the position and so ends 1 + maxGroundDist below it. With
  // radius 0.5, maxGroundDist 2 and y = 10 it runs from 10.5 down 3.5 to 7.
  float L = 1.0f + mpDesc->maxGroundDist + mpDesc->proxyRadius;
  V_t from{mvPos.x, mvPos.y + mpDesc->proxyRadius, mvPos.z};
  V_t to{from.x, from.y - L, from.z};
  float fraction = 0;
  V_t normal{0, 1, 0};
  hkpRigidBody* hit = nullptr;
  hkpRigidBody* last = nullptr;
  if (HavokPhysics::GetWorld() && HavokPhysics::DoRayCast(&from, &to, PERSON_GROUND_LAYER, &fraction, &normal, &hit) &&
      hit) {
    last = hit;
    if (setGround) {
      // The fraction is of the whole ray: 0.2 of a length of 3.5 from 10.5 puts the ground at 9.8.
      mfGroundY = from.y - fraction * L;
      mvGroundNormal = normal;
    }
    mvGroundVel = V_HavokV(hit->getLinearVelocity());
    V_t w = V_HavokV(hit->getAngularVelocity());
    // A turning body carries the person along: the velocity at its position is linear + w x r,
    // with r measured from the centre of mass.
    if (!V_isZero(&w)) {
      V_t com = V_HavokV(hit->getCenterOfMassInWorld());
      V_t r, wr;
      V_SubV(&r, &mvPos, &com);
      V_Cross(&wr, &w, &r);
      V_AddV(&mvGroundVel, &mvGroundVel, &wr);
    }
    TakeSurface(this, hit);
  } else {
    if (setGround) {
      // A miss can only lower the stored ground, to the end of the ray; a ground already lower is
      // kept.
      if (from.y - L < mfGroundY) mfGroundY = from.y - L;
      V_Set(&mvGroundNormal, 0, 1, 0);
    }
    V_Set(&mvGroundVel, 0, 0, 0);
    ClrFlag(LO_GROUNDED);
    mpGroundSurface.Clear();
    mpHostGroundSurfaceRef.Clear();
  }
  if (setGround && mpCharacter && mnRootBone >= 0 && mpCharacter->mnCurrentLod < 3 && mnMode == PM_USERANIM) {
    V_t from2;
    V_AddV(&from2, &mvPos, &mvCenterOffset);
    V_t to2{from2.x, from2.y - L, from2.z};
    hkpRigidBody* hit2 = nullptr;
    // From here the result is that of the second ray, so null is returned if it misses, though the
    // first ray's ground data stays.
    last = nullptr;
    if (HavokPhysics::GetWorld() &&
        HavokPhysics::DoRayCast(&from2, &to2, PERSON_GROUND_LAYER, &fraction, &normal, &hit2) && hit2) {
      last = hit2;
      mfGroundY2 = from2.y - fraction * L;
      mvGroundNormal = normal;
      TakeSurface(this, hit2);
    }
  }
  return last;
}

int PersonSim::IsInWorld_RayCast() {
  V_t from{mvPos.x, mvPos.y + mpDesc->proxyRadius, mvPos.z};
  V_t to{from.x, from.y - kWorldRayLength, from.z};
  float fraction;
  V_t normal;
  hkpRigidBody* hit = nullptr;
  if (HavokPhysics::GetWorld() && HavokPhysics::DoRayCast(&from, &to, PERSON_GROUND_LAYER, &fraction, &normal, &hit))
    return 1;
  // Without a hit, only a person flagged LO_INWORLD is reported as out of the world.
  return TstFlag(LO_INWORLD) ? 0 : 1;
}

void PersonSim::CalcPlayerMtx() {
  // A perpendicular person keeps the rotation already in mMtx; only its translation is renewed.
  if (!TstFlag(HI_PERPENDICULAR)) FacingRotation(&mMtx, mfAngle);
  mMtx.m[3][0] = mvPos.x, mMtx.m[3][1] = mvPos.y, mMtx.m[3][2] = mvPos.z, mMtx.m[3][3] = 1;
  if (TstFlag(HI_PERPENDICULAR)) {
    mVisualMtx = mMtx;
  } else if (TstFlag(HI_SMOOTHTURN)) {
    FacingRotation(&mVisualMtx, mfVisualAngle);
    Mtx_t& m = mVisualMtx;
    m.m[3][0] = mvPos.x, m.m[3][1] = mvPos.y, m.m[3][2] = mvPos.z, m.m[3][3] = 1;
  } else {
    float l = mfLean;
    // The lean is the sine of a turn about the up axis: 0.6 gives c = 0.8 and right = 0.8 right +
    // 0.6 forward. The clamp keeps the root real for a lean beyond 1.
    float c = sqrtf(1.0f - l * l > 0 ? 1.0f - l * l : 0.0f);
    Mtx_t t = {{{c, 0, l, 0}, {0, 1, 0, 0}, {-l, 0, c, 0}, {0, -0.01f, 0, 1}}};
    PSMTX44Concat(t.m, mMtx.m, mVisualMtx.m);
  }
  mfAngle2 = mfAngle;
}

void PersonSim::SetGroundNormal(const V_t* normal, float height) {
  // Only a person with LO_NORAY takes a ground from outside.
  if (!TstFlag(LO_NORAY)) return;
  mvGroundNormal = *normal;
  mfGroundY = mfGroundY2 = height;
  V_Set(&mvGroundVel, 0, 0, 0);
  ClrFlag(LO_GROUNDED);
}

int PersonSim::IsInAir() {
  if (TstFlag(LO_AIRSAFETY | LO_ATTACHED)) return 0;
  return mpLocoMotion && mpLocoMotion->IsInAir(0.2f, 0.25f) ? 1 : 0;
}

static void CapsulePosition(PersonSim* p, int zone, V_t* out) {
  if (!p->mpCharacter) {
    *out = p->mvPos;
    return;
  }
  V_t local;
  p->mpCharacter->GetCapsulePosition(&local, zone);
  Mtx_MulV(&p->mVisualMtx, &local, out);
}

void PersonSim::GetHeadPosition(V_t* out) { CapsulePosition(this, PERSON_ZONE_HEAD, out); }
void PersonSim::GetBodyPosition(V_t* out) { CapsulePosition(this, PERSON_ZONE_BODY, out); }

const Mtx_t* PersonSim::GetMarkerMtx(int marker) {
  // This test comes first, so without a character even PERSON_MARKER_SELF gives null.
  if (!mpCharacter) return nullptr;
  if (marker == PERSON_MARKER_SELF) return &mVisualMtx;
  return mpCharacter->FindMarkerMtx(marker);
}

int PersonSim::IntersectSegmentCapsules(const V_t* from, const V_t* to, float* t, int* zone, V_t* normal) {
  if (!mpCharacter) return 0;
  return mpCharacter->IntersectSegmentCapsules(&mVisualMtx, from, to, t, zone, normal);
}

void PersonSim::GetConstrainedVectorPerSecond(const V_t* vel, float dt, V_t& out) {
  if (!mpMoveConstraintCB) {
    out = *vel;
    return;
  }
  V_t d = *vel;
  float len = V_Norm(&d);
  float s = dt * len;
  V_t target;
  V_AddVK(&target, &mvPos, &d, s);
  float f = mpMoveConstraintCB(this, &target);
  if (f >= 1.0f) {
    out = *vel;
    return;
  }
  // The allowed share of the step is shortened by 0.51 and never runs backwards. At speed 60 and
  // dt 0.1 the step is 6; f = 0.5 leaves 2.49, a speed of 24.9.
  float s2 = s * f - 0.51f;
  if (s2 < 0) s2 = 0;
  // A zero time step has no speed: the constrained step is then still.
  V_MulK(&out, &d, dt > 0 ? s2 / dt : 0.0f);
}

void PersonSim::PushedByAI(const V_t* vel) {
  mbPushed = 1;
  // A new push replaces the last one and restarts its time; pushes do not add up.
  mvPush = *vel;
  mfPushTime = 0.2f;
}
