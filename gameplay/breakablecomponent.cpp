// BreakableComponent, its factory, BreakableCollisionContainer and its
// container factory (see breakablecomponent.h).

#include "gameplay/breakablecomponent.h"

#include <new>

#include "components/collisionlistenercomponent.h"
#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "gameplay/gameplayutil.h"
#include "host/os.h"
#include "player/playermgr.h"

// Replaces an object with thrown debris and later clears the debris away. Break creates the
// children and counts the pieces, Throw gives each one its impulse over one or more updates, and
// Remove deletes them by distance and visibility once all are thrown. The flags carry this
// sequence: FLAG_ALLTHROWN is set while no throw is pending, FLAG_BROKEN blocks a second break,
// and FLAG_REMOVED ends the removal checks. The container class at the end passes collision hits
// to Break, and its factory builds the container and then looks up both components.
const ComponentStructDescEntry BreakableComponent::aStructDesc[] = {
    {0xC374D6F5, CSD_INT, 0, 0, nullptr, 0},    {0xB6D1AAB8, CSD_FLOAT, 4, 0, nullptr, 0},
    {0xAECEA950, CSD_FLOAT, 8, 0, nullptr, 0},  {0x5113363F, CSD_FLOAT, 12, 0, nullptr, 0},
    {0xEDEBA451, CSD_FLOAT, 16, 0, nullptr, 0}, {0xF2B27263, CSD_FLOAT, 20, 0, nullptr, 0},
    {0x772D4A75, CSD_FLOAT, 24, 0, nullptr, 0}, {0x12E16620, CSD_FLOAT, 28, 0, nullptr, 0},
    {0x06DADD3B, CSD_FLOAT, 36, 0, nullptr, 0}, {0xE8329589, CSD_FLOAT, 32, 0, nullptr, 0}};

namespace {

ComponentFactoryOf<BreakableComponent> gBreakableCompFact;

// The piece's dynamic physical component, or null when the child is no piece.
PhysicalBaseComponent* PieceBody(ComponentContainer* child) {
  Component* c = child->GetComponentByType(PhysicalDynamicComponent::TYPE);
  return c ? static_cast<PhysicalBaseComponent*>(c) : nullptr;
}

}  // namespace

BreakableCollisionFactory BreakableCollisionFactory::sInstance;

void BreakableComponentFactoryForceLink() {}

// Frees only the flag array; the pieces are children of the container and are not touched here.
BreakableComponent::~BreakableComponent() { HostFreeThrown(); }

void BreakableComponent::Message(int msg) {
  if (msg != 0 && (u32)msg == mSettings.breakMsg) Break(nullptr);
}

void BreakableComponent::Break(const V_t* hitVector) {
  if (IsBroken() || !mpOwner) return;
  HostActed();  // broken
  mpOwner->CreateChildren();
  mFlags |= FLAG_ALLTHROWN;
  u32 pieces = 0;
  // Counts with the same PieceBody test that Throw uses for numbering, so the flag array fits the
  // indices used there.
  for (ComponentContainer* c = mpOwner->GetChild(); c; c = c->GetSibling()) pieces += PieceBody(c) != nullptr;
  mThrown = 0;
  // With no pieces FLAG_ALLTHROWN stays set, and Update goes straight to the removal checks.
  if (pieces) mFlags &= ~FLAG_ALLTHROWN;
  if (!HostAllocThrown(pieces)) OSReport("BreakableComponent::Break - Error, no memory for %u pieces\n", pieces);
  mOutOfView = 0.0f;
  mFlags |= FLAG_BROKEN;
  mFlags &= ~FLAG_REMOVED;
  mHitVector = hitVector ? *hitVector : V_t{0, 0, 0};
  OSReport("BreakableComponent: %08x broken into %u pieces of debris\n", (u32)mpOwner->GetName(), pieces);
}

void BreakableComponent::Unbreak() {
  if (!IsBroken()) return;
  if (mpOwner) mpOwner->DeleteChildren();
  mFlags &= ~(FLAG_BROKEN | FLAG_REMOVED);
  // Cancels a throw that is still pending, since its pieces have just been deleted.
  mFlags |= FLAG_ALLTHROWN;
  HostFreeThrown();
}

void BreakableComponent::Update(float dt) {
  Component::Update(dt);
  if (!mpOwner) return;
  // Tested before Throw, so debris is not considered for removal in the same update that finishes
  // throwing it. The comparison needs FLAG_REMOVED clear as well as the other two set.
  if ((mFlags & (FLAG_BROKEN | FLAG_ALLTHROWN | FLAG_REMOVED)) == (FLAG_BROKEN | FLAG_ALLTHROWN)) Remove(dt);
  if (!(mFlags & FLAG_ALLTHROWN)) Throw();
}

void BreakableComponent::Remove(float dt) {
  // Without a player the debris stays.
  const V_t* player = PlayerMgr::GetPos(0);
  if (!player) return;
  const V_t* at = mpOwner->GetCompPos();
  const float dx = player->x - at->x, dy = player->y - at->y, dz = player->z - at->z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  bool remove = false;
  // Squared distances are compared, which avoids a root. With near 10 and far 50, a player 30 away
  // gives 900, between 100 and 2500, so only the hidden time can remove the debris.
  if (d2 > mSettings.farDist * mSettings.farDist) {
    remove = true;
  } else if (d2 > mSettings.nearDist * mSettings.nearDist && mpOwner->IsCulled()) {
    mOutOfView += dt;
    remove = mOutOfView > mSettings.hiddenTime;
  } else {
    // Coming near or being drawn again restarts the count, so the hidden time must pass without a
    // break.
    mOutOfView = 0.0f;
  }
  if (!remove) return;
  mpOwner->DeleteChildren();
  // FLAG_BROKEN stays set, so the object remains broken after its debris has gone.
  mFlags |= FLAG_REMOVED;
  HostFreeThrown();
}

void BreakableComponent::Throw() {
  // Assumes success; a piece without a body clears the flag again and brings Throw back on the
  // next update.
  mFlags |= FLAG_ALLTHROWN;
  const V_t* at = mpOwner->GetCompPos();
  u32 i = 0;
  for (ComponentContainer* c = mpOwner->GetChild(); c; c = c->GetSibling()) {
    PhysicalBaseComponent* physical = PieceBody(c);
    if (!physical) continue;
    // The number advances before any skip, so a piece keeps its index from one pass to the next.
    const u32 piece = i++;
    if (IsThrown(piece)) continue;
    hkpRigidBody* body = physical->GetRigidBody();
    if (!body) {
      mFlags &= ~FLAG_ALLTHROWN;  // again on the next update
      continue;
    }
    const V_t* p = c->GetCompPos();
    // Only the horizontal direction from the object to the piece is kept; the upward part comes
    // from its own settings.
    V_t out{p->x - at->x, 0.0f, p->z - at->z};
    V_SetLength(&out, &out, mSettings.outSpeed + mSettings.outSpeedRange * Gameplay_RandV());
    V_t v{out.x, mSettings.upSpeed + mSettings.upSpeedRange * Gameplay_RandV(), out.z};
    const float mass = body->getMass();
    // An impulse is mass times velocity, so heavy and light pieces get the same change of speed.
    // An outward x of 3, a hit x of 2 with factor 0.5 and a mass of 4 give (3 + 1) * 4 = 16.
    v.x = (v.x + mHitVector.x * mSettings.hitFactor) * mass;
    v.y = (v.y + mHitVector.y * mSettings.hitFactor) * mass;
    v.z = (v.z + mHitVector.z * mSettings.hitFactor) * mass;
    const float rx = Gameplay_RandV() * mSettings.spin;
    const float ry = Gameplay_RandV() * mSettings.spin;
    const float rz = Gameplay_RandV() * mSettings.spin;
    // A sleeping Havok body is not simulated, so it is woken first.
    body->activate();
    // Moving the point of impact away from the piece's position gives the impulse leverage, which
    // makes the piece spin.
    body->applyPointImpulse(hkVector4(v.x, v.y, v.z), hkVector4(p->x + rx, p->y + ry, p->z + rz));
    SetThrown(piece);
  }
  // Set after the loop, not inside it, so that pieces from number 32 on still count as not thrown
  // during this first pass.
  if (!mpHostThrown) mbHostLateThrown = true;
}

bool BreakableComponent::IsThrown(u32 i) const {
  if (i < 32) return (mThrown >> i) & 1;
  // Piece 37 is bit 5 of word 1.
  if (mpHostThrown && i < mHostNumPieces) return (mpHostThrown[i >> 5] >> (i & 31)) & 1;
  // Without their flags (no memory) the later pieces get one throwing step.
  return mbHostLateThrown;
}

void BreakableComponent::SetThrown(u32 i) {
  if (i < 32) mThrown |= 1u << i;
  if (mpHostThrown && i < mHostNumPieces) mpHostThrown[i >> 5] |= 1u << (i & 31);
}

bool BreakableComponent::HostAllocThrown(u32 pieces) {
  HostFreeThrown();
  mbHostLateThrown = false;
  if (pieces <= 32) return true;
  // Rounds up, so 40 pieces take two words; the empty parentheses below set them to zero.
  const u32 words = (pieces + 31) / 32;
  mpHostThrown = new (std::nothrow) u32[words]();
  if (!mpHostThrown) return false;
  mHostNumPieces = pieces;
  return true;
}

void BreakableComponent::HostFreeThrown() {
  delete[] mpHostThrown;
  mpHostThrown = nullptr;
  mHostNumPieces = 0;
}

void* BreakableComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mFlags & FLAG_BROKEN); }

void* BreakableComponent::PersistenceLoad(void* p) {
  u32 broken = 0;
  p = Persist_GetU32(p, &broken);
  if (broken) {
    // FLAG_REMOVED goes with the broken flag because a loaded object has no debris left to check.
    mFlags |= FLAG_BROKEN | FLAG_REMOVED;
    if (mpOwner) mpOwner->DeleteChildren();
    HostFreeThrown();
  } else {
    Unbreak();
  }
  return p;
}

void BreakableCollisionContainer::FindComponents() {
  mpBreakable = static_cast<BreakableComponent*>(GetComponentByType(BreakableComponent::TYPE));
  mpListener = static_cast<CollisionListenerComponent*>(GetComponentByType(CollisionListenerComponent::TYPE));
}

void BreakableCollisionContainer::Update(float dt) {
  // A listener that keeps reporting the hit does no harm, since Break returns at once when already
  // broken.
  if (mpBreakable && mpListener && mpListener->IsHit()) mpBreakable->Break(mpListener->GetLastHitVector());
  ComponentContainer::Update(dt);
}

ComponentContainer* BreakableCollisionFactory::Create(const Mtx_t* local, Archetype* archetype, RomInstanceStr* entry,
                                                      CityGridInstance* instance, int id, ComponentContainer* parent,
                                                      int deleteWhenUnlocked, int persistent, int globalSave,
                                                      unsigned context) {
  auto* c = new (std::nothrow) BreakableCollisionContainer(local, archetype, entry, instance, id, parent,
                                                           deleteWhenUnlocked, persistent, globalSave, context);
  if (!c) return nullptr;
  const ComponentHeader* headers =
      entry && entry->RomInstance() ? RomInstance_Components(entry->RomInstance()) : nullptr;
  // A container whose Init fails is deleted here, so the caller gets either a finished container
  // or null.
  if (!c->Init(headers)) {
    delete c;
    return nullptr;
  }
  // Looked up after Init has been given the component headers; the pointers are then kept for
  // every Update.
  c->FindComponents();
  return c;
}
