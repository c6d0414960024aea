// BillboardComponent and its factory (see billboardcomponent.h).

#include "components/billboardcomponent.h"

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gfx/scene.h"
#include "host/mtx.h"
#include "host/os.h"

// Rebuilds the container's world matrix on each Update so that it faces a camera, then hands it
// back through SetCompMtx. Position is read from row 3 and written back as it was, while rows 0 to
// 2 become side, up and forward. The upright setting goes through Billboard_UprightFacing and
// always uses the game camera eye; the matrix stored by SetUserCamera matters only to the full
// mode.
const ComponentStructDescEntry BillboardComponent::aStructDesc[NUM_FIELDS] = {
    {0x61DD1C13, CSD_INT, 0, 0, nullptr, 0},  // upright
    {0xEC462584, CSD_INT, 4, 0, nullptr, 0},  // "scale": keep the container's own matrix
};

namespace {

ComponentFactoryOf<BillboardComponent> gBillboardFactory;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Horizontal distances below this count as none.
constexpr f32 kMinHorizontalSq = 1e-10f;

}  // namespace

void BillboardComponentFactoryForceLink() {}

bool Billboard_UprightFacing(const V_t* p, const V_t* containerY, bool normalise, Mtx_t* out) {
  V_t d{Meadow_CamEye.x - p->x, 0.0f, Meadow_CamEye.z - p->z};
  if (V_LengthSq(&d) < kMinHorizontalSq) return false;
  V_Norm(&d);
  V_t up = *containerY;
  V_Norm(&up);
  V_t side;
  V_Cross(&side, &up, &d);
  if (normalise) V_Norm(&side);
  Mtx_SetRow(out, 0, side, 0.0f);
  Mtx_SetRow(out, 1, up, 0.0f);
  if (normalise) {
    V_t forward;
    // With a tilted up axis the horizontal d is not perpendicular to up, so forward is derived
    // again from side and up to keep the rows orthogonal.
    V_Cross(&forward, &side, &up);
    Mtx_SetRow(out, 2, forward, 0.0f);
  } else {
    Mtx_SetRow(out, 2, d, 0.0f);
  }
  Mtx_SetRow(out, 3, *p, 1.0f);
  return true;
}

BillboardComponent::BillboardComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mUserCameraMtx(kIdentity) {}

void BillboardComponent::SetUserCamera(int on, const Mtx_t* camera) {
  mUserCamera = on;
  // The matrix is copied, so a moving camera has to be passed in again. Switching on with a null
  // camera keeps the matrix stored before, at first the identity.
  if (on && camera) mUserCameraMtx = *camera;
}

void BillboardComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpOwner) return;
  HostActed();  // turns to face
  const Mtx_t* world = mpOwner->GetCompMtx();
  const V_t p = Mtx_Row(world, 3);
  Mtx_t m;
  if (mSettings.upright) {
    const V_t y = Mtx_Row(world, 1);
    // On false m is unset, so leave before SetCompMtx.
    if (!Billboard_UprightFacing(&p, &y, true, &m)) return;
  } else {
    const V_t target = mUserCamera ? Mtx_Row(&mUserCameraMtx, 3) : Meadow_CamEye;
    V_t d;
    V_SubV(&d, &target, &p);
    V_Norm(&d);
    const V_t yAxis{0, 1, 0};
    V_t side, up;
    V_Cross(&side, &yAxis, &d);
    V_Norm(&side);
    V_Cross(&up, &d, &side);
    V_Norm(&up);
    m = kIdentity;
    Mtx_SetRow(&m, 0, side, 0.0f);
    Mtx_SetRow(&m, 1, up, 0.0f);
    Mtx_SetRow(&m, 2, d, 0.0f);
    if (mSettings.keepOwnMatrix) {
      Mtx_t facing = m;
      PSMTX44Concat(facing.m, world->m, m.m);
    }
    // Needed without keepOwnMatrix, where row 3 is still the identity's origin.
    Mtx_SetRow(&m, 3, p, 1.0f);
  }
  mpOwner->SetCompMtx(&m);
  if (!mReported) {
    OSReport("BillboardComponent: %08x faces the camera (%s)\n", (u32)mpOwner->GetName(),
             mSettings.upright ? "upright" : "fully");
    mReported = true;
  }
}
