// AiWorldDb and AiWorldDbEntry: see aiworlddb.h.

#include "ai/aiworlddb.h"

#include <cstdint>
#include <new>

#include "ai/aiclassdesc.h"
#include "ai/ainpcvariables.h"
#include "ai/aispatialreader.h"
#include "character/personsim.h"
#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/brixhash.h"
#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "gameplay/hotspotcomponent.h"
#include "gfx/character.h"
#include "host/mtx.h"
#include "host/os.h"
#include "script/scriptclass.h"

namespace {

constexpr int kEyeMarker = 131;

// The pools: one page per entry or record, a used flag per page.
alignas(AiWorldDbEntry) unsigned char gEntryPages[AiWorldDbEntry::MAX_ENTRIES][sizeof(AiWorldDbEntry)];
bool gEntryUsed[AiWorldDbEntry::MAX_ENTRIES];
AiWorldDbShared gSharedPages[AiWorldDbEntry::MAX_SHARED];
bool gSharedUsed[AiWorldDbEntry::MAX_SHARED];
HashTab* gSharedTab = nullptr;
VM::VMObject* gEntryClass = nullptr;

AiWorldDbEntry* EntryPage(int i) { return reinterpret_cast<AiWorldDbEntry*>(gEntryPages[i]); }

// By address value: p may point anywhere (a script's userdata), and pointer
// arithmetic outside the pool array is undefined.
int EntryIndex(const void* p) {
  const uintptr_t b = reinterpret_cast<uintptr_t>(p), first = reinterpret_cast<uintptr_t>(&gEntryPages[0][0]);
  if (b < first || b - first >= sizeof(gEntryPages)) return -1;
  const size_t off = b - first;
  if (off % sizeof(AiWorldDbEntry)) return -1;
  return (int)(off / sizeof(AiWorldDbEntry));
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float Dist(const V_t* a, const V_t* b) {
  V_t d{a->x - b->x, a->y - b->y, a->z - b->z};
  return V_Length(&d);
}

// Seen when the ray is clear or its first hit is the target's own body.
int RayClear(const V_t* from, const V_t* to, hkpRigidBody* body) {
  hkpRigidBody* hit = nullptr;
  if (!HavokPhysics::DoRayCast(from, to, AiWorldDb::RAY_FILTER, nullptr, nullptr, &hit)) return 1;
  return body && hit == body ? 1 : 0;
}

}  // namespace

// ---- Entries ----------------------------------------------------------------------

ZephyrObject* AiWorldDbShared::Object() const {
  if (PersonSim* p = person.Get()) return p;
  return other.Get();
}

AiWorldDbEntry* AiWorldDbEntry::Make(char kind, float range, int key, ZephyrObject* object, const V_t* position) {
  if (!gSharedTab) {
    OSReport("AiWorldDbEntry::Create -> ERROR: no pools\n");
    return nullptr;
  }
  int page = -1;
  for (int i = 0; i < MAX_ENTRIES && page < 0; i++)
    if (!gEntryUsed[i]) page = i;
  if (page < 0) {
    OSReport("AiWorldDbEntry::Create -> ERROR: all %d entries are taken\n", MAX_ENTRIES);
    return nullptr;
  }
  AiWorldDbShared* shared = AiWorldDb::FindShared((u32)key);
  if (!shared) {
    int rec = -1;
    for (int i = 0; i < MAX_SHARED && rec < 0; i++)
      if (!gSharedUsed[i]) rec = i;
    if (rec < 0) {
      OSReport("AiWorldDbEntry::Create -> ERROR: all %d shared records are taken\n", MAX_SHARED);
      return nullptr;
    }
    shared = &gSharedPages[rec];
    *shared = AiWorldDbShared{};
    shared->key = (u32)key;
    shared->kind = (u8)kind;
    // A person is held in its present life: a pool slot that is made again
    // holds someone else.
    if (object && object->IsZephyrType(PersonSim::ZEPHYR_TYPE)) {
      shared->person.Set(static_cast<PersonSim*>(object));
    } else {
      shared->other.Set(object);
    }
    if (position) shared->position = *position;
    if (!HashTab_Insert(gSharedTab, (u32)key, shared)) {
      OSReport("AiWorldDbEntry::Create -> ERROR: no memory for the record\n");
      return nullptr;
    }
    gSharedUsed[rec] = true;
  }
  shared->refCount++;
  gEntryUsed[page] = true;
  AiWorldDbEntry* e = new (gEntryPages[page]) AiWorldDbEntry();
  e->mpShared = shared;
  e->mnFlags = position ? (F_FIXEDPOS | F_KEEP) : 0;
  e->mfRange = range;
  e->ZephyrActivate();
  return e;
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float range, int key, ZephyrObject* object) {
  return Make(kind, range, key, object, nullptr);
}

AiWorldDbEntry* AiWorldDbEntry::Create(char kind, float range, int key, const V_t* position) {
  return Make(kind, range, key, nullptr, position);
}

void AiWorldDbEntry::UnLock() {
  if (mnLockCount == 0) return;
  if (mnHostScriptLocks > mnLockCount - 1) mnHostScriptLocks = mnLockCount - 1;
  if (--mnLockCount) return;
  ZephyrDeactivate();
  AiWorldDbShared* s = mpShared;
  if (mnFlags & F_USED) {
    mnFlags &= ~F_USED;
    s->userCount--;
  }
  mnFlags |= F_RELEASED;
  if (--s->refCount == 0) {
    if (gSharedTab) HashTab_Remove(gSharedTab, s->key);
    *s = AiWorldDbShared{};
    gSharedUsed[s - gSharedPages] = false;
  }
  int page = EntryIndex(this);
  this->~AiWorldDbEntry();
  if (page >= 0) gEntryUsed[page] = false;
}

bool AiWorldDbEntry::ScriptLock() {
  if (mnLockCount == 0xFF) return false;
  mnLockCount++;
  mnHostScriptLocks++;
  return true;
}

bool AiWorldDbEntry::ScriptUnLock() {
  if (!mnHostScriptLocks) return false;
  mnHostScriptLocks--;
  UnLock();
  return true;
}

bool AiWorldDbEntry::IsValid() const { return (mnFlags & F_FIXEDPOS) || mpShared->Object(); }

PersonSim* AiWorldDbEntry::GetPerson() const {
  return mpShared->kind == KIND_PERSON ? mpShared->person.Get() : nullptr;
}

HotspotComponent* AiWorldDbEntry::GetHotspot() const {
  return mpShared->kind == KIND_HOTSPOT ? dynamic_cast<HotspotComponent*>(mpShared->other.Get()) : nullptr;
}

const V_t* AiWorldDbEntry::GetPosition() {
  switch (mpShared->kind) {
    case KIND_PERSON: {
      PersonSim* p = GetPerson();
      return p ? &p->mvPos : nullptr;
    }
    case KIND_HOTSPOT: {
      HotspotComponent* h = GetHotspot();
      return h ? h->GetPersonPos() : nullptr;
    }
    case KIND_EXPLOSION: return (mnFlags & F_FIXEDPOS) ? &mpShared->position : nullptr;
    default: return nullptr;
  }
}

float AiWorldDbEntry::GetSpeed() {
  PersonSim* p = GetPerson();
  return p ? V_Length(&p->mvVel) : 0.0f;
}

VM::VMObject* AiWorldDbEntry::GetObjZephyrTable() {
  PersonSim* p = GetPerson();
  return p ? p->GetZephyrTable() : nullptr;
}

void* AiWorldDbEntry::GetSpatialReader() {
  if (PersonSim* p = GetPerson()) return dynamic_cast<AiSpatialReader*>(p->mpOwner);
  if (mpShared->kind == 2) return dynamic_cast<AiSpatialReader*>(GetObject());
  return nullptr;
}

bool AiWorldDbEntry::IsZephyrType(int typeCrc) { return typeCrc == CLASS_HASH || ZephyrObject::IsZephyrType(typeCrc); }

VM::VMObject* AiWorldDbEntry::GetZephyrClass() { return ScriptClass_Build(&gEntryClass, "aidbentry", nullptr, 0); }

AiWorldDbEntry* AiWorldDbEntry::FromUserdata(void* p) {
  int i = EntryIndex(p);
  return i >= 0 && gEntryUsed[i] ? EntryPage(i) : nullptr;
}

// ---- Pools ------------------------------------------------------------------------

void AiWorldDb::MemPoolCreate() {
  if (gSharedTab) return;
  gSharedTab = HashTab_New(97);
  for (bool& u : gEntryUsed) u = false;
  for (bool& u : gSharedUsed) u = false;
}

void AiWorldDb::MemPoolDestroy() {
  HashTab_Delete(gSharedTab);
  gSharedTab = nullptr;
  ScriptClass_Release(&gEntryClass);
}

int AiWorldDb::NumEntriesUsed() {
  int n = 0;
  for (bool u : gEntryUsed) n += u;
  return n;
}

int AiWorldDb::NumSharedUsed() {
  int n = 0;
  for (bool u : gSharedUsed) n += u;
  return n;
}

AiWorldDbShared* AiWorldDb::FindShared(u32 key) {
  return gSharedTab ? static_cast<AiWorldDbShared*>(HashTab_Find(gSharedTab, key)) : nullptr;
}

// ---- Database ---------------------------------------------------------------------

AiWorldDb::~AiWorldDb() { Clear(); }

void AiWorldDb::Init(AiNpcVariables* vars) {
  mpVars = vars;
  mpFirst = mpLast = nullptr;
  mpListener = nullptr;
  // A class that names no vision mode sees as Normal.
  mpfInFOV = &AiWorldDb::InFOVNormal;
  mpfSetupVisionMtx = &AiWorldDb::SetupVisionMtxNormal;
  mnFlags = 0;
}

void AiWorldDb::SetVisionMode(int modeHash) {
  switch (modeHash) {
    case VISION_NORMAL:
      mpfInFOV = &AiWorldDb::InFOVNormal;
      mpfSetupVisionMtx = &AiWorldDb::SetupVisionMtxNormal;
      break;
    case VISION_SIMPLE:
      mpfInFOV = &AiWorldDb::InFOVSimple;
      mpfSetupVisionMtx = &AiWorldDb::SetupVisionMtxSimple;
      break;
    case VISION_SPHERE:
      mpfInFOV = &AiWorldDb::InFOVSphere;
      mpfSetupVisionMtx = &AiWorldDb::SetupVisionMtxSphere;
      break;
    default: break;
  }
}

void AiWorldDb::CreateListener(const V_t* position, float range, unsigned friends, unsigned enemies, unsigned neutral) {
  mpListener =
      TriggerListener::Create(position, range, ListenWorldDBEnter, ListenWorldDBExit, this, nullptr, nullptr, 0);
  if (!mpListener) return;
  mpListener->SetCollisionFilter(friends, 0);
  mpListener->SetCollisionFilter(enemies, 1);
  mpListener->SetCollisionFilter(neutral, 2);
  mpListener->CommitCollisionFilter();
  mpListener->mnFilters = 3;
  mpListener->Add();
}

void AiWorldDb::EyeFromPerson(float raise) {
  PersonSim* p = mpVars ? mpVars->mpPersonSim : nullptr;
  if (!p) return;
  mVisionMtx = *p->GetMtx();
  mVisionMtx.m[3][0] += mVisionMtx.m[1][0] * raise;
  mVisionMtx.m[3][1] += mVisionMtx.m[1][1] * raise;
  mVisionMtx.m[3][2] += mVisionMtx.m[1][2] * raise;
}

void AiWorldDb::InitVisionMtx() { EyeFromPerson(1.0f); }

void AiWorldDb::SetupVisionMtxNormal() {
  PersonSim* p = mpVars ? mpVars->mpPersonSim : nullptr;
  if (!p) return;
  const Mtx_t* marker = nullptr;
  if (p->mpCharacter && p->mpCharacter->mnCurrentLod < 1) marker = p->GetMarkerMtx(kEyeMarker);
  if (marker) {
    PSMTX44Concat(marker->m, p->GetMtx()->m, mVisionMtx.m);
  } else {
    EyeFromPerson(1.8f);
  }
}

// The eye is not used by the simple test.
void AiWorldDb::SetupVisionMtxSimple() {}

void AiWorldDb::SetupVisionMtxSphere() { EyeFromPerson(1.8f); }

float AiWorldDb::RangeLimit() const { return mpVars && mpVars->mpClass ? mpVars->mpClass->range : 50.0f; }

void AiWorldDb::Append(AiWorldDbEntry* e) {
  e->mpNext = nullptr;
  e->mpPrev = mpLast;
  if (mpLast) {
    mpLast->mpNext = e;
  } else {
    mpFirst = e;
  }
  mpLast = e;
}

void AiWorldDb::Clear() {
  if (mpListener) mpListener->Destroy();
  mpListener = nullptr;
  while (mpFirst) DBEntryRemove(mpFirst);
}

void AiWorldDb::DBEntryRemove(AiWorldDbEntry* e) {
  if (e->mpPrev) {
    e->mpPrev->mpNext = e->mpNext;
  } else {
    mpFirst = e->mpNext;
  }
  if (e->mpNext) {
    e->mpNext->mpPrev = e->mpPrev;
  } else {
    mpLast = e->mpPrev;
  }
  e->mpNext = e->mpPrev = nullptr;
  e->ZephyrDeactivate();
  e->UnLock();
}

namespace {

// The identity of the thing behind a trigger: its container's. It stays
// readable while the container is being deleted, when its triggers leave.
u32 TriggerKey(TriggerComponent* trigger) {
  ComponentContainer* c = trigger->GetParent();
  return c ? c->HostIdentity() : 0;
}

}  // namespace

void AiWorldDb::DBEntryAdd(TriggerComponent* trigger) {
  const u32 key = TriggerKey(trigger);
  // A container without an identity (no room in the handle table, reported
  // there) cannot be told from another one: it is not perceived.
  if (!key) return;
  u32 bits = trigger->GetActiveFilter();
  // A trigger's owner is the person whose container it is in.
  ZephyrObject* object = static_cast<PersonSim*>(trigger->GetOwner());
  char kind = AiWorldDbEntry::KIND_NONE;
  if (bits & 0x1) {
    kind = AiWorldDbEntry::KIND_PERSON;
  } else if (bits & 0x10) {
    kind = AiWorldDbEntry::KIND_NONE;
  } else if (bits & 0x2) {
    kind = AiWorldDbEntry::KIND_EXPLOSION;
  } else if (bits & 0x600) {
    kind = AiWorldDbEntry::KIND_HOTSPOT;
    ComponentContainer* c = trigger->GetParent();
    object = c ? c->GetComponentByType(HotspotComponent::TYPE) : nullptr;
  } else if (bits & 0x800) {
    kind = AiWorldDbEntry::KIND_OBJECT;
  }
  const V_t* at = mpListener ? &mpListener->mPos : trigger->GetPos();
  float d = Dist(at, trigger->GetPos());
  AiWorldDbEntry* e = object ? AiWorldDbEntry::Create(kind, d, (int)key, object)
                             : AiWorldDbEntry::Create(kind, d, (int)key, trigger->GetPos());
  if (!e) return;
  e->Lock();
  Append(e);
}

void AiWorldDb::DBEntryAddExternal(AiWorldDbEntry* given) {
  PersonSim* me = mpVars ? mpVars->mpPersonSim : nullptr;
  const V_t* from = given->GetPosition();
  float d = from && me ? Dist(from, &me->mvPos) : 0.0f;
  float factor = given->mfRange / (0.001f + d);
  for (AiWorldDbEntry* e = mpFirst; e; e = e->mpNext) {
    if (e->mpShared->key != given->mpShared->key) continue;
    e->mfAwareness[AWARE_GLOBAL] = Clamp01(e->mfAwareness[AWARE_GLOBAL] + factor * given->mfAwareness[AWARE_GLOBAL]);
    return;
  }
  // The given entry holds its record: the new entry shares it.
  AiWorldDbShared* s = given->mpShared;
  AiWorldDbEntry* e = (given->mnFlags & AiWorldDbEntry::F_FIXEDPOS)
                          ? AiWorldDbEntry::Create((char)s->kind, d, (int)s->key, &s->position)
                          : AiWorldDbEntry::Create((char)s->kind, d, (int)s->key, s->Object());
  if (!e) return;
  e->Lock();
  e->mnFlags |= AiWorldDbEntry::F_LEARNED;
  e->mfLife = 10.0f;
  for (int i = 0; i < 4; i++) e->mfAwareness[i] = Clamp01(factor * given->mfAwareness[i]);
  Append(e);
}

void AiWorldDb::ListenWorldDBEnter(TriggerComponent* trigger, void* user) {
  AiWorldDb* db = static_cast<AiWorldDb*>(user);
  PersonSim* me = db->mpVars ? db->mpVars->mpPersonSim : nullptr;
  if (me && trigger->GetOwner() == me) return;
  db->DBEntryAdd(trigger);
}

void AiWorldDb::ListenWorldDBExit(TriggerComponent* trigger, void* user) {
  AiWorldDb* db = static_cast<AiWorldDb*>(user);
  PersonSim* me = db->mpVars ? db->mpVars->mpPersonSim : nullptr;
  if (me && trigger->GetOwner() == me) return;
  const u32 key = TriggerKey(trigger);
  if (!key) return;
  for (AiWorldDbEntry* e = db->mpFirst; e; e = e->mpNext) {
    if (e->mpShared->key != key) continue;
    if (!(e->mnFlags & AiWorldDbEntry::F_KEEP)) db->DBEntryRemove(e);
    return;
  }
}

void AiWorldDb::Update() {
  mnUpdates++;
  PersonSim* me = mpVars ? mpVars->mpPersonSim : nullptr;
  float dt = mpVars ? mpVars->mfFrameTime : 0.0f;
  if (mpListener) {
    if (mnFlags & 1) {
      mnFlags &= ~1;
      mpListener->CommitCollisionFilter();
    }
    if (me) {
      mpListener->mPos = me->mvPos;
      mpListener->UpdateAABB();
    }
  }
  if (mpfSetupVisionMtx) (this->*mpfSetupVisionMtx)();

  AiWorldDbEntry* next = nullptr;
  for (AiWorldDbEntry* e = mpFirst; e; e = next) {
    next = e->mpNext;
    if (e->mnFlags & AiWorldDbEntry::F_LEARNED) {
      if (e->mfLife < 0.0f) {
        DBEntryRemove(e);
        continue;
      }
      e->mfLife -= dt;
    }
    if ((e->mnFlags & AiWorldDbEntry::F_KEEP) && e->mfAwareness[AWARE_GLOBAL] <= 0.0f && e->mfAge > 0.0f) {
      DBEntryRemove(e);
      continue;
    }
    e->mfAge += dt;
    e->mfAwareness[AWARE_GLOBAL] = Clamp01(e->mfAwareness[AWARE_GLOBAL] - 0.1f * dt);
    for (int i = AWARE_VISION; i <= AWARE_LIGHT; i++) e->mfAwareness[i] = Clamp01(e->mfAwareness[i] - 0.2f * dt);

    AiWorldDbShared* s = e->mpShared;
    switch (s->kind) {
      case AiWorldDbEntry::KIND_PERSON: {
        PersonSim* target = e->GetPerson();
        if (!target || !me || !mpfInFOV) break;
        V_t head, dir;
        target->GetHeadPosition(&head);
        float distance = 10000000.0f;
        float gain = 0.0f;
        if ((this->*mpfInFOV)(&target->mvPos, &head, nullptr, &distance, &dir)) {
          gain = distance < 20.0f ? 10.0f : (distance < 50.0f ? 2.0f : 1.0f);
          e->mfAwareness[AWARE_VISION] = Clamp01(e->mfAwareness[AWARE_VISION] + gain * dt);
        }
        if (distance < 1.5f) gain += 0.5f;
        e->mfAwareness[AWARE_GLOBAL] = Clamp01(e->mfAwareness[AWARE_GLOBAL] + gain * dt);
        e->mfRange = distance;
        break;
      }
      case AiWorldDbEntry::KIND_EXPLOSION:
        if (e->mnState & AiWorldDbEntry::STATE_EXPLOSION_DONE) break;
        e->mnState |= AiWorldDbEntry::STATE_EXPLOSION_DONE;
        e->mfAwareness[AWARE_GLOBAL] = e->mfRange < 10.0f ? 1.0f : (e->mfRange < 50.0f ? 0.6f : 0.3f);
        break;
      case AiWorldDbEntry::KIND_HOTSPOT: {
        HotspotComponent* h = e->GetHotspot();
        if (!h || !me) break;
        float d = Dist(h->GetPersonPos(), &me->mvPos);
        float radius = h->GetSettings().outerRadius;
        e->mfAwareness[AWARE_GLOBAL] = 1.0f - (radius > 0.0f ? Clamp01((0.01f + d) / radius) : 1.0f);
        e->mfRange = d;
        break;
      }
      default: break;
    }
  }
}

// ---- Vision -----------------------------------------------------------------------

int AiWorldDb::InFOVNormal(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance, V_t* direction) {
  PersonSim* me = mpVars ? mpVars->mpPersonSim : nullptr;
  if (!me) return 0;
  const AiClassDesc* c = mpVars->mpClass;
  float d = Dist(target, &me->mvPos);
  *distance = d;
  if (d < 1.0f) {
    V_t up = Mtx_Row(me->GetMtx(), 1);
    V_t from{me->mvPos.x + up.x, me->mvPos.y + up.y, me->mvPos.z + up.z};
    return RayClear(&from, target, body);
  }
  const float range = RangeLimit();
  const V_t eye = Mtx_Row(&mVisionMtx, 3);
  const V_t ax = Mtx_Row(&mVisionMtx, 0), ay = Mtx_Row(&mVisionMtx, 1), az = Mtx_Row(&mVisionMtx, 2);
  const V_t* points[2] = {target, second};
  for (const V_t* pt : points) {
    if (!pt) continue;
    V_t dir{pt->x - eye.x, pt->y - eye.y, pt->z - eye.z};
    float len = V_Length(&dir);
    if (len > 0.0f) V_Set(&dir, dir.x / len, dir.y / len, dir.z / len);
    if (direction) *direction = dir;
    if (len > range) return 0;
    V_t local{V_Dot(&dir, &ax), V_Dot(&dir, &ay), V_Dot(&dir, &az)};
    float hl = Brix::sqrt(local.x * local.x + local.z * local.z);
    float vl = Brix::sqrt(local.y * local.y + local.z * local.z);
    float hz = hl > 0.0f ? local.z / hl : 0.0f;
    float vz = vl > 0.0f ? local.z / vl : 0.0f;
    float hfov = c ? c->hfov : 0.0f;
    float vlimit = local.y > 0.0f ? (c ? c->vfovUpper : 0.866f) : (c ? c->vfovLower : 0.5f);
    if (hz >= hfov && vz >= vlimit) {
      float reach = len < range ? len : range;
      V_t end{eye.x + dir.x * reach, eye.y + dir.y * reach, eye.z + dir.z * reach};
      if (RayClear(&eye, &end, body)) return 1;
    }
  }
  return 0;
}

int AiWorldDb::InFOVSimple(const V_t* target, const V_t*, hkpRigidBody*, float* distance, V_t* direction) {
  PersonSim* me = mpVars ? mpVars->mpPersonSim : nullptr;
  if (!me) return 0;
  V_t dir{target->x - me->mvPos.x, target->y - me->mvPos.y, target->z - me->mvPos.z};
  float len = V_Length(&dir);
  *distance = len;
  if (len > 0.0f) V_Set(&dir, dir.x / len, dir.y / len, dir.z / len);
  if (direction) *direction = dir;
  V_t fwd = Mtx_Row(me->GetMtx(), 2);
  float hfov = mpVars->mpClass ? mpVars->mpClass->hfov : 0.0f;
  return V_Dot(&dir, &fwd) > hfov ? 1 : 0;
}

int AiWorldDb::InFOVSphere(const V_t* target, const V_t* second, hkpRigidBody* body, float* distance, V_t* direction) {
  PersonSim* me = mpVars ? mpVars->mpPersonSim : nullptr;
  if (!me) return 0;
  V_t dir{target->x - me->mvPos.x, target->y - me->mvPos.y, target->z - me->mvPos.z};
  float len = V_Length(&dir);
  *distance = len;
  if (len > 0.0f) V_Set(&dir, dir.x / len, dir.y / len, dir.z / len);
  if (direction) *direction = dir;
  if (len > RangeLimit()) return 0;
  const V_t eye = Mtx_Row(&mVisionMtx, 3);
  if (RayClear(&eye, target, body)) return 1;
  return second && RayClear(&eye, second, body) ? 1 : 0;
}
