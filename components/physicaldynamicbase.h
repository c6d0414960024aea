// PhysicalDynamicBase: what the dynamic physical components share: one rigid
// body that is simulated or keyframed, on or off, in or out of the world,
// with at most one kit action that enters and leaves the world with it, and
// the 32-byte persistent image (f32 quaternion and position, big-endian,
// then on, dynamic and pose-valid bytes). Subclasses make the body and read
// their own settings.
//
// Main thread only.
#pragma once

#include "components/physicalcomponent.h"

class hkpAction;

class PhysicalDynamicBase : public PhysicalBaseComponent {
 public:
  static constexpr unsigned PERSIST_SIZE = 32;
  enum {
    ST_DYNAMIC = 0x01,
    ST_IN_WORLD = 0x02,
    ST_ON = 0x04,
    ST_POSE_PENDING = 0x08,
    ST_FOLLOWING = 0x10,  // keyframed toward the container's pose
    ST_MTX_RESTORED = 0x20,
    ST_ACTION_IN_WORLD = 0x40
  };

  unsigned PersistenceSize() override { return PERSIST_SIZE; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  void CreatePhysical() { mState |= ST_ON; }
  void DestroyPhysical() { mState &= ~ST_ON; }
  void SetDynamic(int dynamic);
  void ActivateDynamic();
  void RemoveAction();
  using Component::Beam;  // the base teleport notice stays reachable
  void Beam();
  // Stops and removes the body, then puts it (or, without a body, the
  // container) at the saved pose when it is valid.
  void HandlePersistanceFlags(int poseValid, const Mtx_t* pose);
  u32 GetState() const { return mState; }

 protected:
  PhysicalDynamicBase(int name, ComponentContainer* owner) : PhysicalBaseComponent(name, owner) {}

  // Stops the body, then takes it (and the action) out of the world.
  void StopAndRemove();
  void AddActionToWorld();
  void RemoveActionFromWorld();
  // Takes the action out of the world and drops the reference on it.
  void ReleaseAction();
  // The on, off, dynamic and keyframed messages.
  void HandleStateMessage(u32 msg, u32 onMsg, u32 offMsg, u32 dynamicMsg, u32 keyframedMsg);
  // The start state from the settings; the body leaves the world.
  void ResetState(bool onAtStart, bool dynamicAtStart);

  // Host: an act of the type while the dynamic body moves; the first logs
  // "<type>: <container> moves freely" once.
  void CountMovingHost(const char* type);

  hkpRigidBody* mpBody = nullptr;
  hkpAction* mpAction = nullptr;
  u32 mState = 0;
  bool mbMovedHost = false;
};

// Wakes the body and zeroes its velocities.
void PhysicalDynamic_Stop(hkpRigidBody* body);
