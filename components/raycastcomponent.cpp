// RayCastComponent and its factory (see raycastcomponent.h). Main thread only.

#include "components/raycastcomponent.h"

#include <cstring>

#include "components/componentclass.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "host/os.h"

// Snaps the owner onto whatever a ray from it meets, once per update while switched on. Messages,
// a reset or a loaded image set the on flag; Update reads the owner's matrix, casts, builds a new
// set of axes around the surface normal and writes the matrix back. In forward mode the normal
// becomes row 2, in downward mode row 1.
const ComponentStructDescEntry RayCastComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},
    {0x93875A49, CSD_FLOAT, 12, 0, nullptr, 0},
    {0x6016D650, CSD_BITMASK, 16, RAYCAST_FLAG1, nullptr, 0},
    {0x0B170703, CSD_BITMASK, 16, RAYCAST_FORWARD, nullptr, 0},
    {0x39931633, CSD_INT, 20, 0, nullptr, 0}};

namespace {

// Runs after the rigid bodies (10), before the plain components (0).
class RayCastComponentFactory : public ComponentFactoryOf<RayCastComponent> {
 public:
  int GetPriority() override { return 5; }
};

RayCastComponentFactory gRayCastCompFact;

// Normalises v; its length before.
float Normalise(V_t* v) {
  // A zero vector is left as it is and gives 0, which lets callers detect a failed cross product.
  float len = V_Length(v);
  if (len > 0.0f) V_Scale(v, 1.0f / len);
  return len;
}

// An axis row (w 0) or the translation row (w 1).
void SetRow(Mtx_t* m, int r, const V_t& v) { Mtx_SetRow(m, r, v, r == 3 ? 1.0f : 0.0f); }

}  // namespace

void RayCastComponentFactoryForceLink() {}

RayCastComponent::RayCastComponent(int name, ComponentContainer* owner, const void* defaults)
    : Component(name, owner), mOn(0) {
  // Without defaults the settings are all zero. The component starts off either way; onAtStart
  // takes effect in PersistenceReset.
  if (defaults) {
    memcpy(&mSettings, defaults, sizeof mSettings);
  } else {
    memset(&mSettings, 0, sizeof mSettings);
  }
}

// The table is declared without a size and its length is passed as NUM_FIELDS, so the two must
// change together.
void RayCastComponent::LoadParams(const ComponentHeader* fields, int fromArchetype) {
  Component_InitStruct(&mSettings, fields, NUM_FIELDS, aStructDesc, GetName(), mpOwner ? mpOwner->GetName() : 0,
                       fromArchetype);
}

void RayCastComponent::Update(float dt) {
  Component::Update(dt);
  if (!mOn || !mpOwner) return;
  HostActed();  // casts
  const Mtx_t* w = mpOwner->GetCompMtx();
  const V_t p{w->m[3][0], w->m[3][1], w->m[3][2]};
  const V_t forward{w->m[2][0], w->m[2][1], w->m[2][2]};
  const bool alongForward = (mSettings.flags & RAYCAST_FORWARD) != 0;
  V_t to;
  if (alongForward) {
    V_AddVK(&to, &p, &forward, mSettings.range);
  } else {
    to = V_t{p.x, p.y - mSettings.range, p.z};
  }
  float f = 0;
  V_t n{0, 1, 0};
  hkpRigidBody* met = nullptr;
  // Leaving here on a miss keeps both the owner's matrix and the last reported name.
  if (!HavokPhysics::DoRayCast(&p, &to, mSettings.filterInfo, &f, &n, &met)) return;
  const u32 metName = (u32)HavokPhysics::GetObjectName(met);
  if (metName != mMetHost) {
    mMetHost = metName;
    OSReport("RayCastComponent: %08x meets %08x (normal %.2f %.2f %.2f)\n", (u32)mpOwner->GetName(), metName, n.x, n.y,
             n.z);
  }
  // Stops 0.01 short of the surface along the ray: range 10 and fraction 0.5 give 4.99.
  const float reach = mSettings.range * f - 0.01f;
  Mtx_t m;
  if (alongForward) {
    V_t point;
    V_AddVK(&point, &p, &forward, reach);
    V_t a;
    V_Cross(&a, &forward, &n);
    // A head-on ray gives no usable cross product, so an axis is made from the normal. If the
    // first substitute is tiny too, the normal is almost vertical and the second already has a
    // length close to 1.
    if (Normalise(&a) <= 0.01f) {
      a = V_t{n.z, 0, -n.x};
      if (Normalise(&a) <= 0.01f) a = V_t{0, n.z, -n.y};
    }
    V_t b;
    V_Cross(&b, &n, &a);
    SetRow(&m, 0, a);
    SetRow(&m, 1, b);
    SetRow(&m, 2, n);
    SetRow(&m, 3, point);
  } else {
    const V_t point{p.x, p.y - reach, p.z};
    V_t x, z;
    // x is level with the surface and z is the forward axis flattened onto it, so the heading is
    // kept. A normal of (0, 0.8, -0.6) and forward (0, 0, 1) give x (1, 0, 0) and z (0, 0.6, 0.8).
    V_Cross(&x, &n, &forward);
    if (V_Length(&x) > 0.01f) {
      Normalise(&x);
      V_Cross(&z, &x, &n);
      Normalise(&z);
    } else {
      // Forward runs along the normal here, so row 0, at right angles to it, supplies the heading
      // instead.
      const V_t row0{w->m[0][0], w->m[0][1], w->m[0][2]};
      V_Cross(&z, &row0, &n);
      Normalise(&z);
      V_Cross(&x, &n, &z);
      Normalise(&x);
    }
    SetRow(&m, 0, x);
    SetRow(&m, 1, n);
    SetRow(&m, 2, z);
    SetRow(&m, 3, point);
  }
  mpOwner->SetCompMtx(&m);
}

void RayCastComponent::Message(int msg) {
  // Message settings that were left unset are 0 and must not match.
  if (msg == 0) return;
  // If both settings hold the same message, it switches on and never off.
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    TurnOn();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    TurnOff();
  }
}

void* RayCastComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mOn); }

void* RayCastComponent::PersistenceLoad(void* p) { return Persist_GetU32(p, &mOn); }
