// HotspotComponent and its factory (see hotspotcomponent.h).

#include "gameplay/hotspotcomponent.h"

#include <cmath>

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/gameplayutil.h"
#include "host/mtx.h"
#include "host/os.h"

// clang-format off
const ComponentStructDescEntry HotspotComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,      0,  0,   nullptr, 0},  // "isActive"
    {0x8541406C, CSD_INT,      4,  0,   nullptr, 0},  // on message
    {0xF7BE9018, CSD_INT,      8,  0,   nullptr, 0},  // off message
    {0xE574F8AC, CSD_INT,      12, 0,   nullptr, 0},  // enter message
    {0x53A64EC3, CSD_COSANGLE, 16, 0,   nullptr, 0},  // right-hand cone
    {0xF5E7CEDD, CSD_COSANGLE, 20, 0,   nullptr, 0},  // left-hand cone
    {0xD1B53708, CSD_FLOAT,    24, 0,   nullptr, 0},  // outer radius
    {0xEDB80851, CSD_FLOAT,    28, 0,   nullptr, 0},  // inner radius
    {0xBD4E5FC5, CSD_FLOAT,    32, 0,   nullptr, 0},  // highest height difference
    {0x8143609C, CSD_FLOAT,    36, 0,   nullptr, 0},  // lowest height difference
    {0x8CDE5729, CSD_INT,      40, 0,   nullptr, 0},  // "type"
    {0x48730431, CSD_FLOAT,    44, 0,   nullptr, 0},  // distance scale
    {0xEC0A7F24, CSD_BITMASK,  48, 0x1, nullptr, 0},
    {0xCB361537, CSD_BITMASK,  48, 0x2, nullptr, 0},
    {0xC7E398DB, CSD_POSQUAT,  52, 0,   nullptr, 0}};  // person placement
// clang-format on
static_assert(sizeof(HotspotComponent::aStructDesc) / sizeof(ComponentStructDescEntry) == HotspotComponent::NUM_FIELDS);

namespace {

ComponentFactoryOf<HotspotComponent> gHotspotCompFact;

// Used in place of the owner's matrices when there is none, so the person offset then counts as a
// world position.
const Mtx_t kIdentityMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The yaw atan2(z, x) of a matrix's third axis.
float Yaw(const Mtx_t* m) { return atan2f(m->m[2][2], m->m[2][0]); }

V_t Translation(const Mtx_t* m) { return V_t{m->m[3][0], m->m[3][1], m->m[3][2]}; }

// An axis of the matrix on the ground plane, unit length unless too short.
V_t FlatAxis(const Mtx_t* m, int row) {
  // Dropping y keeps the cone test on the ground plane. An axis that points almost straight up
  // leaves next to nothing here, and its direction would be meaningless; the limit is a squared
  // length, so it stands for about 0.003.
  V_t a{m->m[row][0], 0.0f, m->m[row][2]};
  if (V_LengthSq(&a) > 1e-5f) V_Norm(&a);
  return a;
}

}  // namespace

void HotspotComponentFactoryForceLink() {}

void HotspotComponent::Init() {
  Gameplay_AddTriggerType(mpOwner, "hotspot|hotspot_cover", false);
  const Mtx_t* local = mpOwner ? mpOwner->GetMtx() : &kIdentityMtx;
  const Mtx_t* world = mpOwner ? mpOwner->GetCompMtx() : &kIdentityMtx;
  Mtx_MulV(local, &mSettings.personOffset, &mvPersonPos);
  mvContainerPos = Translation(world);
  mfContainerYaw = Yaw(local);
  Mtx_t placement, product;
  Mtx_QV(&placement, &mSettings.personRotation, &mSettings.personOffset);
  // Translations sit in row 3, so vectors multiply from the left: the person's placement applies
  // first and the container's matrix after it. Rotations do not commute in general, so swapping
  // the two can change the yaw taken below.
  PSMTX44Concat(placement.m, local->m, product.m);
  mfYawOffset = mfContainerYaw - Yaw(&product);
}

void HotspotComponent::Update(float dt) {
  Component::Update(dt);
  // Only the centre used by TstArea is refreshed each frame. The person's position and the yaw are
  // worked out when they are asked for.
  if (mpOwner && mpOwner->IsMovable()) mvContainerPos = Translation(mpOwner->GetCompMtx());
}

void HotspotComponent::Message(int msg) {
  if (msg == 0) return;
  if ((u32)msg == mSettings.onMsg) {
    // A repeated message changes nothing, so it is neither counted as an action nor logged.
    if (!mOn) {
      HostActed();
      TurnOn();
      OSReport("HotspotComponent: %08x switched on\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    }
  } else if ((u32)msg == mSettings.offMsg) {
    if (mOn) {
      HostActed();
      TurnOff();
      OSReport("HotspotComponent: %08x switched off\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
    }
  }
}

// Pair each call with one Unlock: both move the count and the container's hold together. Whether
// the hotspot is on plays no part.
void HotspotComponent::Lock() {
  mnLockCount++;
  if (mpOwner) mpOwner->Lock();
}

void HotspotComponent::Unlock() {
  mnLockCount--;
  if (mpOwner) mpOwner->Release();
}

// No caller in the engine: kept as the class's own, it counts nothing.
void HotspotComponent::Enter() {
  mEntered = 1;
  if (mSettings.enterMsg && mpOwner) mpOwner->SendMsg((int)mSettings.enterMsg, 0);
}

int HotspotComponent::TstArea(const V_t* position) const {
  V_t d;
  V_SubV(&d, position, &mvContainerPos);
  // The height band is tested first because the next step throws y away, leaving the radii and the
  // cone to work on ground distance alone.
  if (d.y > mSettings.maxHeight || d.y < mSettings.minHeight) return 0;
  d.y = 0.0f;
  const float length = V_Norm(&d);
  if (length < mSettings.innerRadius || length > mSettings.outerRadius) return 0;
  const Mtx_t* world = mpOwner ? mpOwner->GetCompMtx() : &kIdentityMtx;
  const V_t x = FlatAxis(world, 0);
  const V_t z = FlatAxis(world, 2);
  // Both vectors lie flat with unit length, so this is the cosine of the angle between the
  // container's Z axis and the direction to the position.
  const float f = V_Dot(&d, &z);
  // A larger cosine means a narrower cone. With a right limit of 0.5 (60 degrees) and a left limit
  // of 0.866 (30 degrees), a place 45 degrees off has f = 0.707: it passes on the +X side and
  // fails on the -X side. A place straight ahead uses the left limit.
  if (f < (V_Dot(&d, &x) > 0.0f ? mSettings.rightLimit : mSettings.leftLimit)) return 0;
  HostActed();  // a place found in its area
  OSReport("HotspotComponent: %08x holds (%.2f, %.2f, %.2f) in its area\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           (double)position->x, (double)position->y, (double)position->z);
  return 1;
}

const V_t* HotspotComponent::GetPersonPos() {
  // The result points to a member, so a later call for a movable container overwrites what an
  // earlier caller still holds.
  if (mpOwner && mpOwner->IsMovable()) Mtx_MulV(mpOwner->GetCompMtx(), &mSettings.personOffset, &mvPersonPos);
  return &mvPersonPos;
}

float HotspotComponent::GetPersonAngle() {
  if (mpOwner && mpOwner->IsMovable()) mfContainerYaw = Yaw(mpOwner->GetCompMtx());
  // The yaw lies within pi and the offset, a difference of two yaws, within 2 pi. Their sum
  // therefore stays within 3 pi, and one full turn is enough to bring it back: 3.5 becomes about
  // -2.783.
  float a = mfContainerYaw + mfYawOffset;
  if (a > (float)M_PI) {
    a -= 2.0f * (float)M_PI;
  } else if (a < -(float)M_PI) {
    a += 2.0f * (float)M_PI;
  }
  return a;
}

// Writes two big-endian 16-bit values, on and then entered, which PersistenceLoad reads back in
// that order.
void* HotspotComponent::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  WriteBE16(b, (u16)(mOn ? 1 : 0));
  WriteBE16(b + 2, (u16)(s16)mEntered);
  return b + 4;
}

void* HotspotComponent::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  mOn = ReadBES16(b) ? 1 : 0;
  mEntered = (s8)ReadBES16(b + 2);
  // The taken mark is not part of the saved state, so a load clears it. The lock count stays,
  // because loading gives back no hold on the container.
  mTaken = 0;
  return static_cast<u8*>(p) + 4;
}

void HotspotComponent::PersistenceReset() {
  // The flags are cleared before isActive is looked at, so a hotspot that starts inactive ends up
  // off even if a message had switched it on.
  mOn = mEntered = mTaken = 0;
  if (mSettings.isActive) TurnOn();
}
