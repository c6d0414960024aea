// Light manager: pooled triggers, light states and broad-phase handles over a
// private physics world; overlap changes pushed to the light states. Pools
// are created with the manager and never grow; a full pool refuses with a
// report. Main thread only.
#include "gfx/lightmgr.h"

#include <new>

#include "components/havokphysics.h"
#include "core/bereader.h"
#include "gfx/lightstate.h"
#include "host/os.h"

// Pairs lights with the lit objects they reach. AddLight gives a light a trigger and NewLightState
// gives an object a state; each puts a box into the broad phase, and the overlaps come back as
// pairs that ProcessPairs turns into CallEnter or CallExit on the state. Moving a light or object
// only rewrites its box, and the next Update finds what changed. The pools stay dense by swapping
// the last used slot into a freed one, so stored indices must follow each swap. Create has to
// succeed before lights are added.
LightMgr* LightMgr::spLightMgr = nullptr;
LightMgrHkBroadPhaseHandle** LightMgr::sapBroadPhaseObjects = nullptr;
s16 LightMgr::snBroadPhaseObjects = 0;
// Runs parallel to sapBroadPhaseObjects: slot i of both arrays belongs to the same handle, and
// updateAabbs relies on that.
hkAabb* LightMgr::saBroadPhaseAABBs = nullptr;
LightTrigger** LightMgr::sapTriggers = nullptr;
s16 LightMgr::snTriggers = 0;
LightState** LightMgr::sapListeners = nullptr;
s16 LightMgr::snListeners = 0;
Light* LightMgr::sapSpecularLights[LightMgr::kMaxSpecular] = {};
s16 LightMgr::snSpecularLights = 0;
float LightMgr::saGlobalAmbient[4] = {0, 0, 0, 0};
hkpBroadPhase* LightMgr::spBroadPhase = nullptr;

// ---- Light record ------------------------------------------------------------

namespace {

// Where the record's fields start: flags (u32), position (4 floats), colour
// (4 floats), radii (2 floats), target (3 floats).
constexpr u32 kLightPositionAt = 4, kLightColourAt = 36, kLightRadiiAt = 68, kLightTargetAt = 76;

// Each read moves the reader on, so consecutive F32 calls walk through a field from the given
// offset.
HostBEReader LightFieldAt(const Light* l, u32 at) {
  HostBEReader r(l->data, sizeof l->data, "Light");
  r.Seek(at);
  return r;
}

}  // namespace

u32 Light_Flags(const Light* l) { return LightFieldAt(l, 0).U32(); }
void Light_SetFlags(Light* l, u32 flags) { WriteBE32(l->data, flags); }

void Light_Position(const Light* l, f32 out[4]) {
  HostBEReader r = LightFieldAt(l, kLightPositionAt);
  for (int i = 0; i < 4; i++) out[i] = r.F32();
}

// Always writes w as 1, so a moved light is treated as positional by glLightfv, which takes w 0 as
// directional.
void Light_SetPosition(Light* l, const V_t* p) {
  const f32 position[4] = {p->x, p->y, p->z, 1.0f};
  for (int i = 0; i < 4; i++) WriteBEF32(l->data + kLightPositionAt + 4 * i, position[i]);
}

void Light_Colour(const Light* l, f32 out[4]) {
  HostBEReader r = LightFieldAt(l, kLightColourAt);
  for (int i = 0; i < 4; i++) out[i] = r.F32();
}

f32 Light_InnerRadius(const Light* l) { return LightFieldAt(l, kLightRadiiAt).F32(); }
f32 Light_OuterRadius(const Light* l) {
  HostBEReader r = LightFieldAt(l, kLightRadiiAt);
  // Steps over the inner radius at byte 68 to reach the outer one at 72.
  r.F32();
  return r.F32();
}

V_t Light_Target(const Light* l) {
  HostBEReader r = LightFieldAt(l, kLightTargetAt);
  V_t t;
  t.x = r.F32();
  t.y = r.F32();
  t.z = r.F32();
  return t;
}

// The index sits in bits 16 to 30: flags of 0x00050008 give index 5.
static int LightIndex(const Light* l) { return (int)((Light_Flags(l) & LIGHT_INDEX_MASK) >> LIGHT_INDEX_SHIFT); }

// The trigger that holds l, or null: the index bits are stale once l is
// removed, so the trigger must name l too.
static LightTrigger* AttachedTrigger(const Light* l) {
  // The count is tested first so that a stale index past the used triggers is not followed.
  int index = LightIndex(l);
  return index < LightMgr::snTriggers && LightMgr::sapTriggers[index]->mpLight == l ? LightMgr::sapTriggers[index]
                                                                                    : nullptr;
}

// Rereads the flags and keeps the bits outside the mask, including a LIGHT_POSITION_W set just
// before by AddLight.
static void SetLightIndex(Light* l, int index) {
  Light_SetFlags(l, (Light_Flags(l) & ~(u32)LIGHT_INDEX_MASK) | ((u32)index << LIGHT_INDEX_SHIFT));
}

// Lights that fade out are left out while invisible.
static bool IsSkipped(const Light* l) {
  u32 f = Light_Flags(l);
  f32 c[4];
  Light_Colour(l, c);
  return (f & LIGHT_FADEABLE) && !(f & LIGHT_FORCED) && c[3] < 0.01f;
}

// ---- Trigger -------------------------------------------------------------------

void LightTrigger::AttachLight(Light* light) {
  mpLight = light;
  mnHostUsers = 1;
  mpHandle = LightMgrHkBroadPhaseHandle::Create(LIGHTHANDLE_TRIGGER, this);
  if (!mpHandle) return;
  Update();
  mpHandle->AddToBroadPhase();
}

// The handle goes first, while mpLight is still set. Its removal sends CallExit to the states,
// which ignore a trigger with a null light and would otherwise keep the pointer in their lists.
void LightTrigger::DetachLight(Light*) {
  if (mpHandle) mpHandle->Destroy();
  mpHandle = nullptr;
  mpLight = nullptr;
  mnHostUsers = 0;
}

void LightTrigger::Update() {
  if (!mpHandle || !mpLight) return;
  f32 p[4];
  Light_Position(mpLight, p);
  f32 r = Light_OuterRadius(mpLight);
  hkAabb* box = mpHandle->GetAABB();
  // A light at x = 10 with outer radius 3 spans 7 to 13. Only the stored box changes here; the
  // broad phase reads it when the handle is added or at the next LightMgr::Update.
  box->m_min.set(p[0] - r, p[1] - r, p[2] - r, 0.0f);
  box->m_max.set(p[0] + r, p[1] + r, p[2] + r, 0.0f);
}

// ---- Broad-phase handles -------------------------------------------------------

LightMgrHkBroadPhaseHandle* LightMgrHkBroadPhaseHandle::Create(s16 type, void* owner) {
  if (LightMgr::snBroadPhaseObjects >= LightMgr::kMaxHandles) {
    OSReport("LightMgr: no free broad-phase handle\n");
    return nullptr;
  }
  s16 slot = LightMgr::snBroadPhaseObjects++;
  // Handle objects are reused, and the slot's box may still hold old values, so the caller must
  // fill it before AddToBroadPhase.
  LightMgrHkBroadPhaseHandle* h = LightMgr::sapBroadPhaseObjects[slot];
  h->mType = type;
  h->mIndex = slot;
  h->mpOwner = owner;
  return h;
}

hkAabb* LightMgrHkBroadPhaseHandle::GetAABB() { return &LightMgr::saBroadPhaseAABBs[mIndex]; }

void LightMgrHkBroadPhaseHandle::AddToBroadPhase() {
  hkArray<hkpBroadPhaseHandlePair> pairs;
  // Overlaps that already exist are returned here, so states learn of them without waiting for the
  // next Update.
  LightMgr::spBroadPhase->addObject(this, *GetAABB(), pairs);
  LightMgr::ProcessPairs(pairs, true);
}

void LightMgrHkBroadPhaseHandle::Destroy() {
  hkArray<hkpBroadPhaseHandlePair> pairs;
  LightMgr::spBroadPhase->removeObject(this, pairs);
  // Must run before mpOwner is cleared, because ProcessPairs follows the owner of both handles.
  LightMgr::ProcessPairs(pairs, false);
  s16 last = --LightMgr::snBroadPhaseObjects;
  // Fills the gap with the last handle and its box. With five in use, freeing slot 1 moves slot 4
  // there and parks this handle in slot 4 for the next Create. Both mIndex values must change too,
  // or GetAABB would return another handle's box.
  if (mIndex != last) {
    LightMgrHkBroadPhaseHandle* moved = LightMgr::sapBroadPhaseObjects[last];
    LightMgr::sapBroadPhaseObjects[mIndex] = moved;
    LightMgr::saBroadPhaseAABBs[mIndex] = LightMgr::saBroadPhaseAABBs[last];
    moved->mIndex = mIndex;
    LightMgr::sapBroadPhaseObjects[last] = this;
    mIndex = last;
  }
  mpOwner = nullptr;
}

// ---- Manager -------------------------------------------------------------------

LightMgr::LightMgr() {
  hkpWorldCinfo info;
  info.setBroadPhaseWorldSize(5000.0f);
  mpWorld = new hkpWorld(info);
  HavokPhysics::RegisterHavokAgents(mpWorld->getCollisionDispatcher());
  // Borrowed from the world, so it is valid only until the destructor releases mpWorld.
  spBroadPhase = mpWorld->getBroadPhase();
  // Create checks that every pool object was made (Whole).
  sapBroadPhaseObjects = new (std::nothrow) LightMgrHkBroadPhaseHandle*[kMaxHandles]();
  saBroadPhaseAABBs = new (std::nothrow) hkAabb[kMaxHandles];
  sapTriggers = new (std::nothrow) LightTrigger*[kMaxTriggers]();
  sapListeners = new (std::nothrow) LightState*[kMaxListeners]();
  // A failed array is skipped here instead of stopping construction, so Create can detect it and
  // delete the partly built manager.
  if (sapBroadPhaseObjects)
    for (int i = 0; i < kMaxHandles; i++) sapBroadPhaseObjects[i] = new (std::nothrow) LightMgrHkBroadPhaseHandle();
  if (sapTriggers)
    for (int i = 0; i < kMaxTriggers; i++) sapTriggers[i] = new (std::nothrow) LightTrigger();
  if (sapListeners)
    for (int i = 0; i < kMaxListeners; i++) sapListeners[i] = new (std::nothrow) LightState((short)i);
  snBroadPhaseObjects = snTriggers = snListeners = snSpecularLights = 0;
}

// Also runs for a partly built manager, hence the null tests on the arrays. The loops cover the
// full pools, not just the used slots, since every pool object was made up front.
LightMgr::~LightMgr() {
  for (int i = 0; sapListeners && i < kMaxListeners; i++) delete sapListeners[i];
  for (int i = 0; sapTriggers && i < kMaxTriggers; i++) delete sapTriggers[i];
  for (int i = 0; sapBroadPhaseObjects && i < kMaxHandles; i++) delete sapBroadPhaseObjects[i];
  delete[] sapListeners;
  delete[] sapTriggers;
  delete[] saBroadPhaseAABBs;
  delete[] sapBroadPhaseObjects;
  mpWorld->removeReference();
  sapListeners = nullptr;
  sapTriggers = nullptr;
  saBroadPhaseAABBs = nullptr;
  sapBroadPhaseObjects = nullptr;
  spBroadPhase = nullptr;
  snBroadPhaseObjects = snTriggers = snListeners = snSpecularLights = 0;
}

namespace {

// A null array counts as not made: the loop is skipped and the last line returns false.
template <class T>
bool AllMade(T* const* objects, int n) {
  for (int i = 0; objects && i < n; i++)
    if (!objects[i]) return false;
  return objects != nullptr;
}

}  // namespace

LightMgr* LightMgr::Create() {
  if (spLightMgr) return spLightMgr;
  LightMgr* mgr = new (std::nothrow) LightMgr();
  if (!mgr || !saBroadPhaseAABBs || !AllMade(sapBroadPhaseObjects, kMaxHandles) ||
      !AllMade(sapTriggers, kMaxTriggers) || !AllMade(sapListeners, kMaxListeners)) {
    OSReport("LightMgr::Create - Error, no memory for the light manager\n");
    delete mgr;
    return nullptr;
  }
  // Published only once everything exists, so after a failure spLightMgr stays null and a later
  // call tries again.
  return spLightMgr = mgr;
}

void LightMgr::Destroy() {
  delete spLightMgr;
  spLightMgr = nullptr;
}

void LightMgr::ProcessPairs(const hkArray<hkpBroadPhaseHandlePair>& pairs, bool enter) {
  for (int i = 0; i < pairs.getSize(); i++) {
    auto* a = static_cast<LightMgrHkBroadPhaseHandle*>(pairs[i].m_a);
    auto* b = static_cast<LightMgrHkBroadPhaseHandle*>(pairs[i].m_b);
    // Two lights or two lit objects have nothing to tell each other. The remaining pairs come in
    // either order and are swapped so that a is the state.
    if (a->mType == b->mType) continue;
    if (a->mType != LIGHTHANDLE_STATE) {
      auto* t = a;
      a = b;
      b = t;
    }
    auto* state = static_cast<LightState*>(a->mpOwner);
    auto* trigger = static_cast<LightTrigger*>(b->mpOwner);
    if (enter)
      state->CallEnter(trigger);
    else
      state->CallExit(trigger);
  }
}

void LightMgr::Update(float dt) {
  // Written as a negated comparison so that a NaN time step is refused as well as zero and
  // negative ones.
  if (!spLightMgr || !(dt > 0.0f)) return;
  spLightMgr->mpWorld->stepDeltaTime(dt);
  hkArray<hkpBroadPhaseHandlePair> added, removed;
  // Only the first snBroadPhaseObjects entries are passed, which is why the handle pool must have
  // no gaps.
  spBroadPhase->updateAabbs(reinterpret_cast<hkpBroadPhaseHandle**>(sapBroadPhaseObjects), saBroadPhaseAABBs,
                            snBroadPhaseObjects, added, removed);
  ProcessPairs(added, true);
  ProcessPairs(removed, false);
}

void LightMgr::Flush() {}  // empty on purpose: owners remove their lights and triggers

void LightMgr::AddLight(Light* light) {
  u32 flags = Light_Flags(light);
  if (flags & LIGHT_SPECULAR) {
    if (snSpecularLights >= kMaxSpecular) {
      OSReport("LightMgr: too many specular lights\n");
      return;
    }
    // Specular lights get no trigger and no owner count: one added twice takes two entries, and
    // each removal takes out one.
    sapSpecularLights[snSpecularLights++] = light;
    return;
  }
  if (IsSkipped(light)) return;
  if (LightTrigger* shared = AttachedTrigger(light)) {
    shared->mnHostUsers++;
    return;
  }
  if (snTriggers >= kMaxTriggers) {
    OSReport("LightMgr: too many lights\n");
    return;
  }
  if (!(flags & LIGHT_POSITION_W)) {
    Light_SetFlags(light, flags | LIGHT_POSITION_W);
    // Byte 16 is the w of the position that starts at byte 4.
    WriteBEF32(light->data + 16, 1.0f);
  }
  int index = snTriggers;
  // The index in the light's own flags lets later calls find its trigger without a search.
  SetLightIndex(light, index);
  sapTriggers[index]->AttachLight(light);
  snTriggers++;
}

void LightMgr::RemoveLight(Light* light) {
  if (Light_Flags(light) & LIGHT_SPECULAR) {
    for (int i = 0; i < snSpecularLights; i++) {
      if (sapSpecularLights[i] != light) continue;
      // Shifts instead of swapping, so the remaining lights keep their order, which decides the GL
      // light each one takes.
      for (int j = i + 1; j < snSpecularLights; j++) sapSpecularLights[j - 1] = sapSpecularLights[j];
      sapSpecularLights[--snSpecularLights] = nullptr;
      return;
    }
    return;
  }
  if (IsSkipped(light)) return;
  LightTrigger* detached = AttachedTrigger(light);
  // Stops here while other owners remain; only the last removal goes on to detach.
  if (!detached || --detached->mnHostUsers > 0) return;
  int index = LightIndex(light);
  detached->DetachLight(light);
  int last = --snTriggers;
  // The last trigger moves into the gap and its light is given the new index, otherwise
  // AttachedTrigger would no longer find it. Its handle needs no change because it points to the
  // trigger object, not to a slot. The detached trigger is parked in the freed slot for reuse.
  if (index != last) {
    sapTriggers[index] = sapTriggers[last];
    SetLightIndex(sapTriggers[index]->mpLight, index);
    sapTriggers[last] = detached;
  }
}

bool LightMgr::HostLightsSomething(const Light* light) {
  for (int i = 0; i < snListeners; i++) {
    const LightState* s = sapListeners[i];
    for (int k = 0; k < s->mnApplied; k++)
      if (s->mapAppliedLights[k] == light) return true;
  }
  return false;
}

void LightMgr::UpdateLight(Light* light, const V_t* position) {
  Light_SetPosition(light, position);
  // The record is moved even when the light is not attached, but only an attached light has a box
  // to refresh.
  if (LightTrigger* t = AttachedTrigger(light)) t->Update();
}

LightState* LightMgr::NewLightState(int dynamicObject, const V_t* position, float radius, const Mesh3dData_Wii* mesh) {
  if (!spLightMgr) return nullptr;
  if (snListeners >= kMaxListeners) {
    OSReport("LightMgr: no free light state\n");
    return nullptr;
  }
  LightState* s = sapListeners[snListeners];
  // States are reused, so the flag is set or cleared each time. This must precede Create, whose
  // first overlaps already go through CallEnter, which picks the static or dynamic list by this
  // flag.
  if (dynamicObject)
    s->mFlags |= LightState::kFlagDynamicObject;
  else
    s->mFlags &= ~LightState::kFlagDynamicObject;
  s->Create(position, radius, mesh);
  snListeners++;
  return s;
}

void LightMgr::DeleteLightState(LightState* state) {
  if (!state) return;
  // Leaves the broad phase while the state is still in its used slot; the swap below then keeps
  // mPoolIndex equal to the slot for both states.
  state->Remove();
  int slot = state->mPoolIndex;
  int last = --snListeners;
  if (slot != last) {
    LightState* moved = sapListeners[last];
    sapListeners[slot] = moved;
    moved->mPoolIndex = (s16)slot;
    sapListeners[last] = state;
    state->mPoolIndex = (s16)last;
  }
}

// Returns the live array, not a copy, so later SetAmbientColor calls show through the pointer.
float* LightMgr::GetAmbientColorPtr() { return saGlobalAmbient; }

void LightMgr::SetAmbientColor(const float* rgb) {
  for (int i = 0; i < 3; i++) saGlobalAmbient[i] = rgb[i];
}
