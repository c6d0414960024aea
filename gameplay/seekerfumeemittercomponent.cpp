// SeekerFumeEmitterComponent and its factory (see seekerfumeemittercomponent.h).

#include "gameplay/seekerfumeemittercomponent.h"

#include <cstdlib>

#include "character/personsim.h"
#include "components/datacaps.h"
#include "components/triggermgr.h"
#include "core/brixvect.h"
#include "core/dynarray.h"
#include "host/os.h"

// Launches fumes on a timer and tracks each one until it is dead or gone. Authored fields reach
// mSettings through the table, and Init copies them into mpDesc, which the fumes it launches
// share. Messages only flip mbOn and the counters; Update does the work, calling Emit when the
// timer runs out and then sweeping the list. mnEmitted counts one run against the number setting,
// while mnLive follows the length of mpFumes and decides IsDead. Init must come before any launch,
// and the fumes must be let go before mpDesc is freed.
#define SFE_OFF(f) (u32) offsetof(SeekerFumeEmitterSettings, f)

// clang-format off
const ComponentStructDescEntry SeekerFumeEmitterComponent::aStructDesc[] = {
    {0x8DDAF3EE /* isactive */,           CSD_INT,           SFE_OFF(isActive),           0, nullptr, 0},
    {0x8541406C,                          CSD_INT,           SFE_OFF(onMsg),              0, nullptr, 0},
    {0xF7BE9018,                          CSD_INT,           SFE_OFF(offMsg),             0, nullptr, 0},
    {0x8C1D1043 /* donemessage */,               CSD_INT,           SFE_OFF(doneMessage),        0, nullptr, 0},
    {0xC6789F78,                          CSD_INT,           SFE_OFF(clearMessage),       0, nullptr, 0},
    {0x7CB5A078 /* spread */,                    CSD_VECTOR,        SFE_OFF(spread),             0, nullptr, 0},
    {0x96901F54 /* number */,                    CSD_INT,           SFE_OFF(number),             0, nullptr, 0},
    {0x6F949845 /* time */,                      CSD_FLOAT,         SFE_OFF(time),               0, nullptr, 0},
    {0x2E05B6D2,                          CSD_VECTOR,        SFE_OFF(wobble),             0, nullptr, 0},
    {0x9A1632AD /* wobbletime */,                CSD_FLOAT,         SFE_OFF(wobbleTime),         0, nullptr, 0},
    {0xFCD4A2B2,                          CSD_FLOAT,         SFE_OFF(wobbleStopDistance), 0, nullptr, 0},
    {0x5A1D25A7 /* gravity */,                   CSD_FLOAT,         SFE_OFF(gravity),            0, nullptr, 0},
    {0x0F26FEF6 /* speed */,                     CSD_FLOAT,         SFE_OFF(speed),              0, nullptr, 0},
    {0x29BB6F44,                          CSD_FLOAT,         SFE_OFF(lockRadius),         0, nullptr, 0},
    {0xED2E4E40,                          CSD_FLOAT,         SFE_OFF(lockWaitTime),       0, nullptr, 0},
    {0x93875A49 /* range */,                     CSD_FLOAT,         SFE_OFF(range),              0, nullptr, 0},
    {0x3DE73088 /* lifetime */,                  CSD_FLOAT,         SFE_OFF(lifetime),           0, nullptr, 0},
    {0xE16F3A56 /* mesh */,                      CSD_INT,           SFE_OFF(mesh),               0, nullptr, 0},
    {0xCC55397A /* particles */,                 CSD_INT,           SFE_OFF(particles),          0, nullptr, 0},
    {0x7913BE01,                          CSD_FLOAT,         SFE_OFF(rayRadius),          0, nullptr, 0},
    {0xD4FFCF0F,                          CSD_INT,           SFE_OFF(trailBallLength),    0, nullptr, 0},
    {0x6FB37BEE /* isreturning */,               CSD_INT,           SFE_OFF(isReturning),        0, nullptr, 0},
    {0xFEE35EFF /* isnolockon */,                CSD_INT,           SFE_OFF(isNoLockOn),         0, nullptr, 0},
    {0x4E695934 /* isspinattackable */,          CSD_INT,           SFE_OFF(isSpinAttackable),   0, nullptr, 0},
    {0xA1A60010 /* isexplodeoncontact */,        CSD_INT,           SFE_OFF(isExplodeOnContact), 0, nullptr, 0},
    {0x7197611C /* explosion */,                 CSD_INT,           SFE_OFF(explosion),          0, nullptr, 0},
    {0x11C8546C /* damage */,                    CSD_FLOAT,         SFE_OFF(damage),             0, nullptr, 0},
    {0x1C422B26 /* damagetime */,                CSD_FLOAT,         SFE_OFF(damageTime),         0, nullptr, 0},
    {0xF651A171 /* traceaccuracy */,             CSD_FLOAT,         SFE_OFF(traceAccuracy),      0, nullptr, 0},
    {0x0435FA43,                          CSD_CONVERTEDLIST, SFE_OFF(factions),           0, SeekerFumeEmitterComponent::ParseFactionList, 0},
};
// clang-format on

namespace {
// Constructing this static object is what makes the component type known to the factory system.
ComponentFactoryOf<SeekerFumeEmitterComponent> gSeekerFumeEmitterFact;
}  // namespace

// Empty on purpose: a call to it makes the linker keep this object file, and with it the static
// factory above.
void SeekerFumeEmitterComponentFactoryForceLink() {}

// Turns a list of any length into one bit set by converting it in pieces and joining the results
// with OR. A null or empty list gives 0.
u32 SeekerFumeEmitterComponent::ParseFactionList(const ComponentListHeader* list) {
  if (!list) return 0;
  u32 count = ComponentList_Count(list);
  u32 bits = 0;
  int chunk[32];
  // The inner loop advances i, so the outer one has no step of its own. A list of 70 names goes
  // through as 32, 32 and 6, which keeps the stack buffer at a fixed size.
  for (u32 i = 0; i < count;) {
    int n = 0;
    for (; n < 32 && i < count; ++n, ++i) chunk[n] = (int)ComponentList_Word(list, i);
    bits |= (u32)TriggerMgr::ParseCollisionFilterCrc32(chunk, n);
  }
  return bits;
}

SeekerFumeEmitterComponent::SeekerFumeEmitterComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults) {
  mFumeOwner.Set(owner, false);
}

SeekerFumeEmitterComponent::~SeekerFumeEmitterComponent() {
  // The fumes hold pointers to mpDesc, so they are killed and detached before it is deleted on the
  // next line.
  if (mpFumes) ClearSeekers();
  delete mpDesc;
  if (mpFumes) DynArray_Delete(mpFumes);
}

// Builds the list and the desc once and refills the desc on each call. The isActive setting is not
// applied here: the emitter stays off until PersistenceReset or the on message.
void SeekerFumeEmitterComponent::Init() {
  mbOn = 0;
  mnEmitted = mnLive = 0;
  mfTimer = 0.0f;
  // An owner given through SetOwner before Init is kept; only an empty reference falls back to the
  // container.
  if (!mFumeOwner.IsHeld()) mFumeOwner.Set(mpOwner, false);
  if (!mpFumes) mpFumes = DynArray_New(sizeof(HostRef<SeekerFume>));
  if (!mpDesc) mpDesc = new (std::nothrow) SeekerFumeDesc;
  // Without a desc the emitter stays silent, since Update tests mpDesc before it launches.
  if (!mpDesc) return;
  const SeekerFumeEmitterSettings& s = mSettings;
  SeekerFumeDesc& d = *mpDesc;
  // Starts from the struct's defaults, so fields not copied below don't carry values over from an
  // earlier Init.
  d = SeekerFumeDesc{};
  d.rayId = s.mesh;
  d.trailParticles = s.particles;
  d.wobble = s.wobble;
  d.wobbleTime = s.wobbleTime;
  d.wobbleStopDistance = s.wobbleStopDistance;
  d.lockWaitTime = s.lockWaitTime;
  d.lockRadius = s.lockRadius;
  d.speed = s.speed;
  d.gravity = s.gravity;
  d.lockOnRange = s.range;
  d.lifetime = s.lifetime;
  d.rayRadius = s.rayRadius;
  // A length that fails the cap check becomes 0 instead of being cut down to the cap, so the fume
  // gets no trail balls.
  d.trailBallLength = DataCap_CheckCount("SeekerFumeEmitterComponent", (u32)GetName(), "trailballlength",
                                         s.trailBallLength, FUME_MAX_TRAIL_BALLS)
                          ? s.trailBallLength
                          : 0;
  d.isReturning = s.isReturning;
  d.isNoLockOn = s.isNoLockOn;
  d.isSpinAttackable = s.isSpinAttackable;
  d.isExplodeOnContact = s.isExplodeOnContact;
  d.isFadeOnLimit = 1;
  d.expParticle = s.explosion;
  d.damageTime = s.damageTime;
  d.damage = s.damage;
  d.lockAngleCos = CONE_COS;
  d.traceAccuracy = s.traceAccuracy;
  d.targetFaction = s.factions;
}

// Needs a list and an index within it. Callers must test the result, because the manager can
// delete a fume while its handle is still listed.
SeekerFume* SeekerFumeEmitterComponent::Fume(int i) const {
  return static_cast<const HostRef<SeekerFume>*>(DynArray_Element(mpFumes, i))->Get();
}

void SeekerFumeEmitterComponent::Emit() {
  // Reloaded before anything can fail, so a failed launch also waits a full interval. The
  // overshoot is dropped: at -0.1 with a time of 0.5, the next launch is due 0.5 seconds from now,
  // not 0.4.
  mfTimer = mSettings.time;
  void* owner = FumeOwner();
  // The first test keeps the fallback container from being cast to PersonSim, whatever IsPerson
  // reports.
  const int ownerIsPerson = owner != mpOwner && mFumeOwner.IsPerson();
  const Mtx_t* m = ownerIsPerson ? static_cast<PersonSim*>(owner)->GetMtx() : mpOwner->GetCompMtx();
  V_t dir{m->m[2][0], m->m[2][1], m->m[2][2]};
  // The random term runs from -50 to 50, and 0.02 scales it to -1 to 1, so a spread of 0.2 shifts
  // x by up to 0.2. The shift is along the x and z axes, not sideways to the facing.
  dir.x += 0.02f * (float)(std::rand() % 101 - 50) * mSettings.spread.x;
  (void)(std::rand() % 101);  // drawn for y as well; the fumes leave horizontally
  dir.y = 0.0f;
  dir.z += 0.02f * (float)(std::rand() % 101 - 50) * mSettings.spread.z;
  V_Norm(&dir);
  // Only the manager deletes fumes: without it one would never be updated,
  // never die and never be freed.
  if (!SeekerFumeMgr::mpMgr) {
    // mnEmitted is left alone, so the emitter tries again after each interval while the report
    // appears once.
    if (!mbNoManagerReported)
      OSReport("SeekerFumeEmitterComponent::Emit - Error, %08x: no fume manager, nothing emitted\n", (u32)GetName());
    mbNoManagerReported = 1;
    return;
  }
  // The fume starts at the container's matrix even when a person owns it; the person's matrix
  // supplies only the direction.
  auto* fume =
      new (std::nothrow) SeekerFume(mpOwner->GetCompMtx(), &dir, mpDesc, owner, mfDmgMultiplier, ownerIsPerson);
  if (!fume) return;
  // The lock makes the manager keep a dead fume until Update or ClearSeekers has seen it and lets
  // go.
  fume->Lock();
  HostRef<SeekerFume> ref(fume);
  DynArray_Add(mpFumes, &ref);
  mnEmitted++;
  mnLive++;
  OSReport("SeekerFumeEmitterComponent: %08x fired fume %d of %d\n", (u32)(mpOwner ? mpOwner->GetName() : 0), mnEmitted,
           mSettings.number);
}

// Launches first, then checks for the end of the run, then sweeps. Since mnLive drops only in the
// sweep, the done message goes out on the Update after the last fume was removed.
void SeekerFumeEmitterComponent::Update(float dt) {
  Component::Update(dt);
  if (mbOn && mpDesc && mpFumes) {
    mfTimer -= dt;
    // At most one fume leaves per Update, however large dt is.
    if (mfTimer <= 0.0f && mnEmitted < mSettings.number) Emit();
    if (mSettings.doneMessage && IsDead()) {
      mpOwner->SendMsg((int)mSettings.doneMessage, 0);
      // Switching off here keeps the done message from being sent again on the next Update.
      mbOn = 0;
    }
  }
  // Runs while switched off too, so fumes already in flight are still collected. Going backwards
  // keeps the indices still to be visited valid after a removal.
  for (int i = mpFumes ? DynArray_NumElements(mpFumes) - 1 : -1; i >= 0; --i) {
    SeekerFume* f = Fume(i);  // null: flushed by the manager
    if (f && !f->IsDead()) continue;
    if (f) f->Unlock();
    DynArray_Remove(mpFumes, i);
    mnLive--;
  }
}

int SeekerFumeEmitterComponent::IsDead() {
  if (mnLive > 0) return 0;
  // With a number of 3, two fired and none alive, this gives 0 while on and 1 once switched off.
  return mbOn && mnEmitted < mSettings.number ? 0 : 1;
}

// Starts a fresh run without touching live fumes. A repeated on message after 3 of 5 launches
// allows 5 more, and the zero timer lets the first go on the next Update.
void SeekerFumeEmitterComponent::TurnOn() {
  mbOn = 1;
  mnEmitted = 0;
  mfTimer = 0.0f;
}

// Fumes in flight carry on. No done message follows, as Update sends it only while on.
void SeekerFumeEmitterComponent::TurnOff() { mbOn = 0; }

void SeekerFumeEmitterComponent::ClearSeekers() {
  for (int i = mpFumes ? DynArray_NumElements(mpFumes) - 1 : -1; i >= 0; --i) {
    if (SeekerFume* f = Fume(i)) {
      f->Kill();
      f->Unlock();
      // Cuts the fume's link to mpDesc, which may be freed before the manager deletes the fume.
      f->ClearDesc();
    }
    DynArray_Remove(mpFumes, i);
  }
  mnLive = 0;
}

void SeekerFumeEmitterComponent::Message(int msg) {
  // A message setting left at 0 means none, so 0 must never match one.
  if (!msg) return;
  if ((u32)msg == mSettings.onMsg || (u32)msg == mSettings.offMsg) HostActed();
  // These tests are not exclusive: if one message is both on and off, the emitter ends up off.
  if ((u32)msg == mSettings.onMsg) TurnOn();
  if ((u32)msg == mSettings.offMsg) TurnOff();
  // With no live fume the clear message does nothing, and an emitter that is on stays on.
  if ((u32)msg == mSettings.clearMessage && mnLive > 0) {
    HostActed();
    ClearSeekers();
    TurnOff();
  }
}

void SeekerFumeEmitterComponent::SetOwner(void* owner, short isPerson) { mFumeOwner.Set(owner, isPerson != 0); }

void* SeekerFumeEmitterComponent::FumeOwner() const {
  if (void* owner = mFumeOwner.Get()) return owner;
  return mpOwner;
}

void* SeekerFumeEmitterComponent::PersistenceSave(void* p) { return Persist_PutU32(p, (u32)mbOn); }

void* SeekerFumeEmitterComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  // Any nonzero word counts as on. The launch count is not saved, so mnEmitted keeps its present
  // value.
  mbOn = on ? 1 : 0;
  return p;
}

// The live fumes are killed and forgotten here: left locked, the manager
// would keep them for ever, pointing at a desc this emitter may free.
void SeekerFumeEmitterComponent::PersistenceReset() {
  ClearSeekers();
  mnEmitted = 0;
  mfTimer = 0.0f;
  mbOn = mSettings.isActive ? 1 : 0;
}
