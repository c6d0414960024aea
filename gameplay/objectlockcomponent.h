// ObjectLockComponent ("objectlock"): keeps its container (and with it the
// container's tree) from being deleted or streamed away. It holds one
// container lock while a lock message says so (flag 0x1) and another while
// player 0 is near (flag 0x2); the component is dead when it holds neither.
// A message lock with a locked-file id stamps that id on every container of
// the tree, and its release destroys the tree's meshes first.
//
// The distance lock is taken inside the lock distance and dropped beyond the
// release distance, or once the player has stayed between the middle and the
// release distance for the release delay (the timer runs by the frame time
// there and restarts from 0 anywhere else). Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"

struct ObjectLockSettings {
  u32 isActive;  // locked by message at start
  u32 lockMsg;
  u32 unlockMsg;
  u32 distanceLock;  // nonzero: distance locking on
  u32 lockedFile;    // stamped on the tree (0: none)
  f32 lockDistance;
  f32 releaseDistance;
  f32 middleDistance;
  f32 releaseDelay;
};
static_assert(sizeof(ObjectLockSettings) == 36);

class ObjectLockComponent : public ComponentWith<ObjectLockComponent, ObjectLockSettings> {
 public:
  static constexpr int TYPE = 0x0DAF3E71;  // Keystone::Crc32("objectlock")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 9;
  static constexpr int MAX_MESHES = 10;  // per kind and container, for DestroyMeshes
  static constexpr u32 LOCK_MESSAGE = 0x1;
  static constexpr u32 LOCK_DISTANCE = 0x2;

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  void Message(int msg) override;
  int IsDead() override { return (mLockFlags & (LOCK_MESSAGE | LOCK_DISTANCE)) ? 0 : 1; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void MessageLock();
  void MessageUnlock();
  void DistanceLock();
  void DistanceUnlock();
  // Drops the distance lock, then the message lock (as a message unlock).
  void ForceUnlock();
  // Stamps the locked-file id on c and every container below it.
  void SetContainerFileLock(ComponentContainer* c);
  // Pre-destroys up to MAX_MESHES "mesh" and "meshshockwave" components of c,
  // then those of every container below it.
  static void DestroyMeshes(ComponentContainer* c);

  u32 GetLockFlags() const { return mLockFlags; }
  f32 GetTimer() const { return mTimer; }

 private:
  u32 mLockFlags = 0;
  f32 mTimer = 0.0f;
};

class ObjectLockComponentFactory : public ComponentFactoryOf<ObjectLockComponent> {
 public:
  // ForceUnlock on every component of the 16 pass lists.
  void ForceUnlock();
};

// Releases every container locked by an object-lock component (the game
// flow's mission, title and game ends).
void ObjectLockComponent_ForceUnlockAll();

// Referenced by whoever needs the factory linked in (it registers itself).
void ObjectLockComponentFactoryForceLink();
