// The halo component (see halocomponent.h).

#include "components/halocomponent.h"

#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "gfx/halomgr.h"
#include "host/mtx.h"
#include "host/os.h"

// The third column is the byte offset in HaloComponentSettings. The first entry covers position
// and orientation together, 28 bytes, which is why the next one starts at 28. Moving a settings
// field means changing its offset here.
const ComponentStructDescEntry HaloComponent::aStructDesc[NUM_FIELDS] = {
    {0x462CE4F5, CSD_POSQUAT, 0, 0, nullptr, 0},  // "position"
    {0x8DDAF3EE, CSD_INT, 28, 0, nullptr, 0},     // on at start
    {0x8541406C, CSD_INT, 32, 0, nullptr, 0},     // on message
    {0xF7BE9018, CSD_INT, 36, 0, nullptr, 0},     // off message
    {0x8CDE5729, CSD_INT, 40, 0, nullptr, 0},     // "type": the halo desc
};

namespace {
ComponentFactoryOf<HaloComponent> gHaloFactory;
// The reflection ray's collision filter: layer "layer_car".
constexpr unsigned kRayFilter = 20;
}  // namespace

void HaloComponentFactoryForceLink() {}

HaloComponent::~HaloComponent() {
  // The record is null if Init never ran or found no memory. Otherwise it leaves the manager
  // before it is freed, since the manager reads it every frame.
  if (!mpRecord) return;
  HaloMgr::RemoveHalo(mpRecord);
  Mem_Free(mpRecord);
}

void HaloComponent::UpdateMtx() {
  Mtx_t offset;
  Mtx_QV(&offset, &mSettings.orientation, &mSettings.position);
  // The local offset applies first, then the container's matrix. The resulting position is in row
  // 3, where Update and Beam read it.
  PSMTX44Concat(offset.m, mpOwner->GetCompMtx()->m, mHaloMtx.m);
}

void HaloComponent::Init() {
  UpdateMtx();
  mGroundHeight = 0.0f;
  const HaloDesc* desc = static_cast<const HaloDesc*>(DescMgr::FindID(mSettings.type, (int)HALODESC_TYPE));
  mHasReflection = desc && desc->reflectionTexture ? 1 : 0;
  mpRecord = static_cast<RomHalo*>(_Mem_Alloc(sizeof(RomHalo)));
  if (!mpRecord) {
    OSReport("HaloComponent: no memory for the halo\n");
    return;
  }
  // Position 0, the fade value, direction +Z, the desc.
  const f32 words[7] = {0, 0, 0, mSettings.onAtStart ? 1.0f : 0.0f, 0, 0, 1};
  // Seven floats fill bytes 0 to 27 and the desc name follows at 28. The fade value is the fourth
  // float, at byte 12, where GetFade reads it.
  for (int i = 0; i < 7; i++) WriteBEF32(mpRecord->data + 4 * i, words[i]);
  WriteBE32(mpRecord->data + 28, (u32)mSettings.type);
  HaloMgr::AddHalo(mpRecord, &mHaloMtx, &mGroundHeight);
}

float HaloComponent::GetFade() const { return mpRecord ? ReadBEF32(mpRecord->data + 12) : 0.0f; }

void HaloComponent::Message(int msg) {
  // A message setting left at 0 would otherwise match message 0.
  if (msg == 0) return;
  if (msg == mSettings.onMessage) {
    HostActed();
    TurnOn(0, 1);
    OSReport("HaloComponent: %08x on\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if (msg == mSettings.offMessage) {
    HostActed();
    TurnOff(1, 0);
    OSReport("HaloComponent: %08x off\n", (u32)(mpOwner ? mpOwner->GetName() : 0));
  } else if (msg == MSG_RENDER_ON && mOn) {
    TurnOn(1, 1);
  } else if (msg == MSG_RENDER_OFF && mOn) {
    // Equal ends hide the glow without a fade. mOn stays set, so a later MSG_RENDER_ON can bring
    // it back.
    TurnOn(0, 0);
  }
}

void HaloComponent::Update(float dt) {
  Component::Update(dt);
  if (mpOwner->IsMovable()) UpdateMtx();
  if (mHasReflection) {
    V_t from{mHaloMtx.m[3][0], mHaloMtx.m[3][1], mHaloMtx.m[3][2]};
    V_t to{from.x, from.y - RAY_LENGTH, from.z};
    f32 fraction = 1.0f;
    if (!HavokPhysics::DoRayCast(&from, &to, kRayFilter, &fraction, nullptr, nullptr)) fraction = 1.0f;
    // From height 10, a hit at fraction 0.4 gives 10 - (2 + 0.02) = 7.98; a miss counts as the
    // full reach and gives 4.98.
    mGroundHeight = from.y - (RAY_LENGTH * fraction + GROUND_DROP);
  }
  if (mpRecord) RomHalo_FadeOn(mpRecord, mFadeFrom, mFadeTo, FADE_TIME, dt);
}

void HaloComponent::Beam(const Mtx_t*) {
  UpdateMtx();
  OSReport("HaloComponent: %08x beamed to (%.2f, %.2f, %.2f)\n", (u32)(mpOwner ? mpOwner->GetName() : 0),
           mHaloMtx.m[3][0], mHaloMtx.m[3][1], mHaloMtx.m[3][2]);
}

void* HaloComponent::PersistenceLoad(void* p) {
  u32 on;
  p = Persist_GetU32(p, &on);
  Switch(on != 0);
  return p;
}
