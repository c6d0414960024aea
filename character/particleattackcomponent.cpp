// ParticleAttackComponent and its factory (see particleattackcomponent.h).

#include "character/particleattackcomponent.h"

#include <cstring>

#include "character/attackphantomcomponent.h"
#include "components/componentcontainermgr.h"
#include "components/paramparticlescomponent.h"
#include "core/brixvect.h"

// Ties a particle stream to a row of attack phantoms. Init creates the particle container and one
// attack container per slot; until it has run, mnSlots is 0 and the container pointers are null.
// Each Update moves the particle container to the owner, then UpdatePhantoms reads the live
// positions, GroupSlots averages them into slot positions and PlaceContainers writes those into
// the attack containers. Message only flips FLAG_ACTIVE and forwards start or stop, and that flag
// decides from which end of the stream GroupSlots fills the slots. The offsets in this table must
// match ParticleAttackSettings.
const ComponentStructDescEntry ParticleAttackComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},     // active at start
    {0x8541406C, CSD_INT, 4, 0, nullptr, 0},     // start message
    {0xF7BE9018, CSD_INT, 8, 0, nullptr, 0},     // stop message
    {0x967DDDBB, CSD_INT, 12, 0, nullptr, 0},    // unused
    {0x11C8546C, CSD_FLOAT, 16, 0, nullptr, 0},  // "damage"
    {0x24450CD2, CSD_FLOAT, 20, 0, nullptr, 0},  // radius scale
    {0xD4283440, CSD_INT, 24, 0, nullptr, 0},    // slots
    {0x99D005DB, CSD_FLOAT, 28, 0, nullptr, 0},  // start age
    {0xA5DD3A82, CSD_FLOAT, 32, 0, nullptr, 0},  // end age
    {0x56249FE1, CSD_INT, 36, 0, nullptr, 0},    // particle archetype
    {0x6896F6AE, CSD_INT, 40, 0, nullptr, 0}};   // attack archetype

namespace {

ComponentFactoryOf<ParticleAttackComponent> gParticleAttackFact;

constexpr int kMsgStop = (int)0xB95616B6;  // "stop"
const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// n x age / lifetime as an index in 0..n (NaN and overflow never reach the
// conversion).
int AgeIndex(int n, float age, float lifetime) {
  // With n = 40, an age of 0.5 and a lifetime of 2, f is 10, so index 10 is where particles of
  // that age begin.
  const float f = (float)n * age / lifetime;
  if (!(f > 0.0f)) return 0;
  if (f >= (float)n) return n;
  return (int)f;
}

}  // namespace

void ParticleAttackComponentFactoryForceLink() {}

ParticleAttackComponent::~ParticleAttackComponent() {
  // The stop goes out while the reference is still held; after Release the pointer must not be
  // used again.
  if (mpParticleContainer) {
    mpParticleContainer->SendMsg(kMsgStop, 0);
    mpParticleContainer->Release();
  }
  // Walks the whole array, not just mnSlots; slots that were never filled still hold the null
  // container they were initialised with.
  for (ParticleAttackSlot& s : maSlots)
    if (s.container) s.container->Release();
}

void ParticleAttackComponent::Init() {
  // An owner given through SetOwner before Init is kept; otherwise this component's own container
  // becomes the owner.
  if (!mAttackOwner.IsHeld()) mAttackOwner.Set(mpOwner, false);
  const Mtx_t* local = mpOwner ? mpOwner->GetMtx() : &kIdentity;
  mpParticleContainer = ComponentContainerMgr::CreateContainer(local, (int)mSettings.particles, 0, 0, 0, nullptr);
  mpParticles = mpParticleContainer ? static_cast<ParamParticlesComponent*>(
                                          mpParticleContainer->GetComponentByType(ParamParticlesComponent::TYPE))
                                    : nullptr;
  mnSlots = mSettings.slots < 0 ? 0 : (mSettings.slots > MAX_SLOTS ? MAX_SLOTS : mSettings.slots);
  float lifetime = 0, width = 0, growth = 0, unused = 0;
  if (mpParticles) {
    lifetime = mpParticles->GetLifetime();
    mpParticles->GetSize(&width, &unused);
    mpParticles->GetGrowth(&growth, &unused);
  }
  // Radius gained from one slot to the next. Width 0.2, growth 0.5, lifetime 2 and 5 slots give a
  // step of 0.2, so the radii run 0.2, 0.4 up to 1.0 before radiusScale. Zero slots must not reach
  // the division.
  const float step = mnSlots ? lifetime * growth / (float)mnSlots : 0.0f;
  for (int i = 0; i < mnSlots; i++) {
    ParticleAttackSlot& s = maSlots[i];
    s.radius = (width + (float)i * step) * mSettings.radiusScale;
    s.position = V_t{0, 0, 0};
    s.alive = 0;
    s.container = ComponentContainerMgr::CreateContainer(&kIdentity, (int)mSettings.attack, 1, 0, 0, nullptr);
    s.phantom =
        s.container
            ? static_cast<AttackPhantomComponent*>(s.container->GetComponentByType(AttackPhantomComponent::TYPE))
            : nullptr;
    if (s.phantom) s.phantom->SetRadius(s.radius);
  }
}

// Only records the owner. The phantoms learn of it when a start message arrives, so a change made
// while active waits for the next start.
void ParticleAttackComponent::SetOwner(void* owner, int isPerson) {
  mAttackOwner.Set(owner, isPerson != 0);
  mFlags = isPerson ? (mFlags | FLAG_OWNER_PERSON) : (mFlags & ~FLAG_OWNER_PERSON);
}

void ParticleAttackComponent::Message(int msg) {
  if ((u32)msg == mSettings.startMsg) {
    HostActed();
    mFlags |= FLAG_ACTIVE;
    void* owner = mAttackOwner.Get();
    // Worked out before the fallback below: once mpOwner stands in for a lost owner, the pointer
    // is a container and must not be passed on as a person.
    const int isPerson = owner && (mFlags & FLAG_OWNER_PERSON) ? 1 : 0;
    if (!owner) owner = mpOwner;
    for (int i = 0; i < mnSlots; i++) {
      AttackPhantomComponent* a = maSlots[i].phantom;
      if (!a) continue;
      a->SetOwner(owner, isPerson);
      a->Message(PHANTOM_ACTIVATE);
    }
    if (mpParticleContainer) mpParticleContainer->SendMsg(MSG_START, 0);
  } else if ((u32)msg == mSettings.stopMsg || msg == kMsgStop) {
    HostActed();
    // The phantoms get no message on a stop. Clearing the flag makes GroupSlots follow the tail of
    // the stream until no positions are left, and then every slot is dead and parked.
    mFlags &= ~FLAG_ACTIVE;
    if (mpParticleContainer) mpParticleContainer->SendMsg(kMsgStop, 0);
  }
}

void* ParticleAttackComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mFlags & FLAG_ACTIVE); }

void* ParticleAttackComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  // Only the active bit is restored; FLAG_OWNER_PERSON and the other bits keep their present
  // values.
  mFlags = on ? (mFlags | FLAG_ACTIVE) : (mFlags & ~FLAG_ACTIVE);
  return p;
}

void ParticleAttackComponent::PersistenceReset() {
  mFlags = mSettings.activeAtStart ? (mFlags | FLAG_ACTIVE) : (mFlags & ~FLAG_ACTIVE);
}

void ParticleAttackComponent::Update(float dt) {
  Component::Update(dt);
  if (mpParticleContainer && mpOwner) {
    // The emitter is moved before UpdatePhantoms asks for the particle positions.
    mpParticleContainer->SetMtx(mpOwner->GetCompMtx());
    mpParticleContainer->EnableMovable();
  }
  UpdatePhantoms();
}

void ParticleAttackComponent::UpdatePhantoms() {
  V_t positions[MAX_POSITIONS];
  const int n = mpParticles ? mpParticles->GetParticlePositionList(positions, MAX_POSITIONS) : 0;
  // The slots' containers are placed in the world: an emitter that is not
  // world-space gives its particles relative to itself, so they are moved
  // to where the stream is drawn.
  if (n > 0 && !(mpParticles->mSettings.flags & ParamParticlesComponent::WORLD_SPACE)) {
    const V_t& emitter = mpParticles->GetEmitterPos();
    for (int i = 0; i < n && i < MAX_POSITIONS; i++) V_AddV(&positions[i], &positions[i], &emitter);
  }
  GroupSlots(positions, n, mpParticles ? mpParticles->GetLifetime() : 0.0f);
  PlaceContainers();
}

void ParticleAttackComponent::GroupSlots(const V_t* positions, int n, float lifetime) {
  if (n > MAX_POSITIONS) n = MAX_POSITIONS;
  if (n < 0 || !positions) n = 0;
  if (n) memcpy(maPositions, positions, sizeof(V_t) * (size_t)n);
  mnPositions = n;
  if (n == 0 || !(lifetime > 0.0f) || mnSlots == 0) {
    mfGroupScale = 0;
    for (ParticleAttackSlot& s : maSlots) s.alive = 0;
    return;
  }
  const float endAge = mSettings.endAge < mSettings.startAge ? lifetime : mSettings.endAge;
  const int iStart = AgeIndex(n, mSettings.startAge, lifetime);
  const int iEnd = AgeIndex(n, endAge, lifetime);
  // Particles per slot, rounded to nearest. With n = 40, lifetime 2, ages 0 to 1 and 5 slots,
  // iStart is 0 and iEnd is 20, so g is 4. A g of 0 or less gives no groups and leaves
  // mfGroupScale at 0.
  const int g = (int)(0.5f + (float)(iEnd - iStart) / (float)mnSlots);  // 0..40
  mfGroupScale = g > 0 ? 1.0f / (float)g : 0.0f;
  const int groups = g > 0 ? n / g : 0;

  // The mean of up to g positions from first on, stepping by dir; a group
  // with none filled leaves the slot dead.
  auto place = [&](ParticleAttackSlot& s, int first, int dir) {
    V_t sum{0, 0, 0};
    int count = 0;
    for (int j = 0; j < g; j++) {
      const int k = first + dir * j;
      if (k < 0 || k >= n) break;
      V_AddV(&sum, &sum, &maPositions[k]);
      count++;
    }
    s.alive = count > 0;
    if (count) V_MulK(&s.position, &sum, 1.0f / (float)count);
  };

  // While active, slots fill from the start age towards older particles: in the example above slot
  // 0 averages positions 0 to 3 and slot 4 averages 16 to 19.
  if (mFlags & FLAG_ACTIVE) {
    int k = iStart;
    for (int i = 0; i < mnSlots && k <= iEnd; i++) {
      if (i >= groups) {
        maSlots[i].alive = 0;
        continue;
      }
      place(maSlots[i], k, 1);
      k += g;
    }
  } else {
    // After a stop the filling begins at the oldest particle and works back: with n = 40 and g = 4
    // the last slot averages positions 39 down to 36.
    int k = n - 1;
    for (int i = mnSlots - 1; i >= 0; i--) {
      if (i > mnSlots - groups) {
        place(maSlots[i], k, -1);
        k -= g;
      } else {
        maSlots[i].alive = 0;
      }
    }
  }
}

void ParticleAttackComponent::PlaceContainers() {
  for (int i = 0; i < mnSlots; i++) {
    ParticleAttackSlot& s = maSlots[i];
    if (!s.container) continue;
    // Works on a copy so that the container keeps its rotation; only the translation row is
    // replaced.
    Mtx_t m = *s.container->GetMtx();
    const V_t at = s.alive ? s.position : V_t{0, PARK_Y, 0};
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    s.container->SetMtx(&m);
    s.container->EnableMovable();
  }
}
