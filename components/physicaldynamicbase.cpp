// PhysicalDynamicBase (see physicaldynamicbase.h). Main thread only.

#include "components/physicaldynamicbase.h"

#include <cstring>

#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/byteorder.h"
#include "host/os.h"

// Holds the state machine shared by the dynamic bodies, kept as bits in mState. ST_ON is what is
// wanted and ST_IN_WORLD is what is so; the subclass's Update brings the two together. Turning
// keyframed, loading and resetting take the body out of the world at once, and a later Update adds
// it again if ST_ON is set, first moving it to the container's pose when ST_POSE_PENDING is set.
// The action has its own world bit, so adding or removing it twice does nothing.
void PhysicalDynamic_Stop(hkpRigidBody* body) {
  body->activate();
  body->setLinearVelocity(hkVector4(0, 0, 0));
  body->setAngularVelocity(hkVector4(0, 0, 0));
}

void PhysicalDynamicBase::CountMovingHost(const char* type) {
  if ((mState & ST_DYNAMIC) && Physical_CountMovingHost(this, mpBody, &mbMovedHost))
    OSReport("%s: %08x moves freely\n", type, mpOwner ? (u32)mpOwner->GetName() : 0u);
}

void PhysicalDynamicBase::AddActionToWorld() {
  hkpWorld* world = HavokPhysics::GetWorld();
  if (mpAction && world && !(mState & ST_ACTION_IN_WORLD)) {
    world->addAction(mpAction);
    mState |= ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicBase::RemoveActionFromWorld() {
  if (mpAction && (mState & ST_ACTION_IN_WORLD)) {
    // The action may have left its world already; then only the bit is cleared.
    if (mpAction->getWorld()) mpAction->getWorld()->removeAction(mpAction);
    mState &= ~ST_ACTION_IN_WORLD;
  }
}

void PhysicalDynamicBase::ReleaseAction() {
  // The world must let go of the action before the reference taken in AddAction is dropped.
  RemoveActionFromWorld();
  if (mpAction) mpAction->removeReference();
  mpAction = nullptr;
}

void PhysicalDynamicBase::RemoveAction() {
  // An action held outside the world is kept; only one that is in the world is released.
  if (!mpAction || !(mState & ST_ACTION_IN_WORLD)) return;
  ReleaseAction();
}

void PhysicalDynamicBase::StopAndRemove() {
  if (!mpBody) return;
  PhysicalDynamic_Stop(mpBody);
  if (mState & ST_IN_WORLD) {
    // The action goes first, so it is not left in the world without its body. ST_ON stays set, and
    // the next Update may add both again.
    RemoveActionFromWorld();
    if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
    mState &= ~ST_IN_WORLD;
  }
}

void PhysicalDynamicBase::SetDynamic(int dynamic) {
  // Asking for the current mode changes nothing, not even ST_POSE_PENDING, which is why the toggle
  // below is enough.
  if (((mState & ST_DYNAMIC) != 0) == (dynamic != 0)) return;
  mState ^= ST_DYNAMIC;
  if (mpOwner) mpOwner->EnableOcclusion(!dynamic);
  if (mpBody) {
    mpBody->setMotionType(dynamic ? hkpMotion::MOTION_DYNAMIC : hkpMotion::MOTION_KEYFRAMED,
                          HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    if (!dynamic && (mState & ST_IN_WORLD)) {
      RemoveActionFromWorld();
      if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
      mState &= ~ST_IN_WORLD;
    }
  }
  mState |= ST_POSE_PENDING;
}

void PhysicalDynamicBase::ActivateDynamic() {
  SetDynamic(1);
  // Also wakes a body that was dynamic already, where SetDynamic returns early.
  if (mpBody) mpBody->activate();
}

void PhysicalDynamicBase::Beam() {
  if (mpBody && mpOwner) Physical_Beam(mpBody, mpOwner->GetCompMtx());
}

void PhysicalDynamicBase::HandleStateMessage(u32 msg, u32 onMsg, u32 offMsg, u32 dynamicMsg, u32 keyframedMsg) {
  if (msg == onMsg) {
    mState |= ST_ON;
  } else if (msg == offMsg) {
    mState &= ~ST_ON;
  }
  // Tested apart from on and off, so one message id can both switch the body on and make it
  // dynamic.
  if (msg == dynamicMsg) {
    ActivateDynamic();
  } else if (msg == keyframedMsg) {
    SetDynamic(0);
  }
}

void PhysicalDynamicBase::HandlePersistanceFlags(int poseValid, const Mtx_t* pose) {
  StopAndRemove();
  if (mpBody && poseValid) {
    Physical_Beam(mpBody, pose);
    return;
  }
  mState |= ST_POSE_PENDING;
  if (poseValid && mpOwner) {
    // With no body yet, the pose goes to the container, and this bit makes the subclass's Update
    // skip the base update until the body is made from that matrix.
    mState |= ST_MTX_RESTORED;
    mpOwner->SetCompMtx(pose);
  }
}

void* PhysicalDynamicBase::PersistenceSave(void* p) {
  u8* b = static_cast<u8*>(p);
  memset(b, 0, PERSIST_SIZE);  // a save without a pose holds zeros there, not stale bytes
  b[28] = (mState & ST_ON) ? 1 : 0;
  b[29] = (mState & ST_DYNAMIC) ? 1 : 0;
  if (mpBody && (mState & ST_DYNAMIC) && !(mState & ST_POSE_PENDING)) {
    Q_t q = Q_HavokQ(mpBody->getRotation());
    V_t v = V_HavokV(mpBody->getPosition());
    const f32 f[7] = {q.x, q.y, q.z, q.w, v.x, v.y, v.z};
    // The quaternion fills bytes 0 to 15 and the position 16 to 27; v.y, at index 5, lands at byte
    // 20.
    for (int i = 0; i < 7; i++) WriteBEF32(b + 4 * i, f[i]);
    b[30] = 1;
  }
  return b + PERSIST_SIZE;
}

void* PhysicalDynamicBase::PersistenceLoad(void* p) {
  const u8* b = static_cast<const u8*>(p);
  if (b[28]) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  // Must come before the pose is judged below, since a pose is taken only for a body that is now
  // dynamic.
  SetDynamic(b[29] ? 1 : 0);
  Q_t q{ReadBEF32(b), ReadBEF32(b + 4), ReadBEF32(b + 8), ReadBEF32(b + 12)};
  V_t v{ReadBEF32(b + 16), ReadBEF32(b + 20), ReadBEF32(b + 24)};
  Mtx_t pose;
  Mtx_QV(&pose, &q, &v);
  HandlePersistanceFlags(b[30] && (mState & ST_DYNAMIC), &pose);
  return static_cast<u8*>(p) + PERSIST_SIZE;
}

void PhysicalDynamicBase::ResetState(bool onAtStart, bool dynamicAtStart) {
  if (onAtStart) {
    mState |= ST_ON;
  } else {
    mState &= ~ST_ON;
  }
  SetDynamic(dynamicAtStart ? 1 : 0);
  StopAndRemove();
  mState |= ST_POSE_PENDING;
}
