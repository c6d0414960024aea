// ObjectLockComponent and its factory (see objectlockcomponent.h).

#include "gameplay/objectlockcomponent.h"

#include "components/meshcomponent.h"
#include "core/brixvect.h"
#include "gameplay/meshshockwavecomponent.h"
#include "player/playermgr.h"

// clang-format off
const ComponentStructDescEntry ObjectLockComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT,    0, 0, nullptr, 0},   // isActive
    {0xD21B0463, CSD_INT,    4, 0, nullptr, 0},   // lock message
    {0xD050838C, CSD_INT,    8, 0, nullptr, 0},   // unlock message
    {0x7EE6FD34, CSD_INT,   12, 0, nullptr, 0},   // distance locking on
    {0x3A416C07, CSD_INT,   16, 0, nullptr, 0},   // locked-file id
    {0xD39C6DD9, CSD_FLOAT, 20, 0, nullptr, 0},   // lock distance
    {0x12E16620, CSD_FLOAT, 24, 0, nullptr, 0},   // release distance
    {0x06DADD3B, CSD_FLOAT, 28, 0, nullptr, 0},   // middle distance
    {0xE8329589, CSD_FLOAT, 32, 0, nullptr, 0}};  // release delay
// clang-format on

namespace {
ObjectLockComponentFactory gObjectLockCompFact;
}  // namespace

void ObjectLockComponentFactoryForceLink() {}

// The flag makes this idempotent: repeated lock messages take one container lock, which one
// Release in MessageUnlock gives back.
void ObjectLockComponent::MessageLock() {
  if ((mLockFlags & LOCK_MESSAGE) || !mpOwner) return;
  mpOwner->Lock();
  mLockFlags |= LOCK_MESSAGE;
  if (mSettings.lockedFile) SetContainerFileLock(mpOwner);
}

void ObjectLockComponent::MessageUnlock() {
  if (!(mLockFlags & LOCK_MESSAGE) || !mpOwner) return;
  // The meshes go while the container lock is still held, because Release may delete the container
  // and everything in it.
  if (mSettings.lockedFile) DestroyMeshes(mpOwner);
  // The flag is cleared before Release, which may delete this component along with its container;
  // no member is touched afterwards.
  mLockFlags &= ~LOCK_MESSAGE;
  mpOwner->Release();
}

void ObjectLockComponent::DistanceLock() {
  if ((mLockFlags & LOCK_DISTANCE) || !mpOwner) return;
  mpOwner->Lock();
  mLockFlags |= LOCK_DISTANCE;
}

void ObjectLockComponent::DistanceUnlock() {
  if (!(mLockFlags & LOCK_DISTANCE) || !mpOwner) return;
  mLockFlags &= ~LOCK_DISTANCE;
  mTimer = 0.0f;
  mpOwner->Release();
}

void ObjectLockComponent::ForceUnlock() {
  // A release that would delete the container waits for the manager's update.
  ComponentContainer* owner = mpOwner;
  // The owner is held in a local, so LeaveBusy does not depend on this component's members after
  // the two releases.
  if (owner) owner->EnterBusy();
  DistanceUnlock();
  MessageUnlock();
  if (owner) owner->LeaveBusy();
}

// Goes down through children only, so siblings of the container first passed in are not stamped.
// Unlike DestroyMeshes, it needs a non-null container.
void ObjectLockComponent::SetContainerFileLock(ComponentContainer* c) {
  c->SetLockedFile(mSettings.lockedFile);
  for (ComponentContainer* child = c->GetChild(); child; child = child->GetSibling()) SetContainerFileLock(child);
}

void ObjectLockComponent::DestroyMeshes(ComponentContainer* c) {
  if (!c) return;
  Component* found[MAX_MESHES];
  int n = c->GetAllComponentsByType(MeshComponent::TYPE, found, MAX_MESHES);
  for (int i = 0; i < n; i++) static_cast<MeshComponent*>(found[i])->PreDestroy();
  n = c->GetAllComponentsByType(MeshShockwaveComponent::TYPE, found, MAX_MESHES);
  for (int i = 0; i < n; i++) static_cast<MeshShockwaveComponent*>(found[i])->PreDestroy();
  for (ComponentContainer* child = c->GetChild(); child; child = child->GetSibling()) DestroyMeshes(child);
}

// The gap between the distances stops the lock from flickering at a border. With lock 10, middle
// 15, release 20 and delay 2, a player at 9 takes the lock, at 12 keeps it, at 17 loses it after 2
// units of accumulated dt, and at 21 loses it at once.
void ObjectLockComponent::Update(float dt) {
  Component::Update(dt);
  if (!mSettings.distanceLock || !mpOwner) return;
  const V_t* player = PlayerMgr::GetPos(0);
  // Without a player position a held distance lock stays held; only the delay starts over.
  if (!player) {
    mTimer = 0.0f;
    return;
  }
  const V_t* at = mpOwner->GetCompPos();
  V_t d = {player->x - at->x, player->y - at->y, player->z - at->z};
  const f32 dist = V_Length(&d);
  if (!(mLockFlags & LOCK_DISTANCE)) {
    mTimer = 0.0f;
    if (dist < mSettings.lockDistance) DistanceLock();
  } else if (dist > mSettings.releaseDistance) {
    DistanceUnlock();
  } else if (dist > mSettings.middleDistance) {
    mTimer += dt;
    if (mTimer >= mSettings.releaseDelay) DistanceUnlock();
  } else {
    mTimer = 0.0f;
  }
}

void ObjectLockComponent::Message(int msg) {
  // Zero stands for no message, so a lock or unlock setting left at 0 can't be triggered.
  if (msg == 0) return;
  if ((u32)msg == mSettings.lockMsg) {
    HostActed();
    MessageLock();
  } else if ((u32)msg == mSettings.unlockMsg) {
    HostActed();
    MessageUnlock();
  }
}

// Only the message lock is saved; Update works out the distance lock again from the player's
// position.
void* ObjectLockComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mLockFlags & LOCK_MESSAGE); }

void* ObjectLockComponent::PersistenceLoad(void* p) {
  u32 locked = 0;
  p = Persist_GetU32(p, &locked);
  // Going through the lock methods keeps the container's lock count in step with the flag; loading
  // a state that already holds changes nothing.
  if (locked) {
    MessageLock();
  } else {
    MessageUnlock();
  }
  return p;
}

// Restores the message lock only; the distance flag and its timer stay as they are.
void ObjectLockComponent::PersistenceReset() {
  if (mSettings.isActive) {
    MessageLock();
  } else {
    MessageUnlock();
  }
}

void ObjectLockComponentFactory::ForceUnlock() {
  for (int pass = 0; pass < NUM_PASSES; pass++) {
    Component* head = GetHead(pass);
    // The list head is not a component, so the walk starts after it. GetNext is read after
    // ForceUnlock has run on c, which relies on the busy bracket there to keep c alive.
    for (Component* c = head ? head->GetNext() : nullptr; c; c = c->GetNext())
      static_cast<ObjectLockComponent*>(c)->ForceUnlock();
  }
}

void ObjectLockComponent_ForceUnlockAll() { gObjectLockCompFact.ForceUnlock(); }
