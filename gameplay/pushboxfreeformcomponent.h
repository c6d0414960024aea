// PushBoxFreeFormComponent ("pushboxfreeform"): a dynamic box a character
// grabs and pushes freely over the floor. The box's body (its container's
// PhysicalDynamicComponent) stays frozen while nobody pushes; each pushing
// frame turns the person's push into a horizontal velocity, keeps the frame
// the person stands in, and casts a phantom down from just above the box to
// find the containers the box rests on: each is locked and sent the arrive
// message while the box is on it, and sent the leave message and released
// when the box goes. The surface under the box picks the push sound, which
// starts on the second consecutive pushing frame. Grabbing zeroes the body's
// inverse inertia, so the box cannot tip.
//
// A container without a PhysicalDynamicComponent leaves the box in state 0
// (initialising) for good. Main thread only.
#pragma once

#include "character/personref.h"
#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"
#include "host/physkit.h"

class PersonSim;
class PhysicalDynamicComponent;
class MaterialPropertiesComponent;
class SurfacePropertiesComponent;
namespace FMOD {
class Event;
}

struct PushBoxFreeFormSettings {
  u32 isActive;  // on at start; the saved word
  u32 onMsg;
  u32 offMsg;
  u32 activateText;
  u32 pushText;
  u32 arriveMsg;  // to a container the box comes to rest on
  u32 leaveMsg;   // to a container the box leaves
  f32 halfSize;   // s
  f32 unused32;
  f32 margin;  // between the box face and the person
  u32 grabMsg;
  u32 releaseMsg;
};
static_assert(sizeof(PushBoxFreeFormSettings) == 48);

class PushBoxFreeFormComponent : public ComponentWith<PushBoxFreeFormComponent, PushBoxFreeFormSettings> {
 public:
  static constexpr int TYPE = (int)0xE25833AF;         // "pushboxfreeform"
  static constexpr int ZEPHYR_TYPE = (int)0x3217A5AD;  // "pushboxfreeformcomponent"
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 12;
  static constexpr int MAX_HITS = 16;
  static constexpr u32 PUSH_SOUND_ATTRIBUTE = 0x72206C83;
  static constexpr u32 PHANTOM_FILTER = 7;  // layer_dynamic_ncc, group 0
  enum : u32 { F_ON = 0x1, F_GRABBED = 0x2, F_START_SOUND = 0x4, F_PUSHED = 0x8, F_TOO_CLOSE = 0x10 };
  enum { ST_INITIALISING = 0, ST_RESTING = 1, ST_PUSHING = 2 };

  PushBoxFreeFormComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PushBoxFreeFormComponent() override;
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 20; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrObject() override { return true; }
  bool IsZephyrType(int type) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  // What the character's push-box mode calls.
  const Mtx_t* GetInteractPos(const V_t* personPos);
  // The pushing person, held by life: once it goes the box is free again.
  void SetInUse(PersonSim* person) { mpUser.Set(person); }
  void SetPersonCollision(PersonSim* person);
  void GrabBox();
  // 1 when the push moves the box this frame.
  int ApplyPushForce(const V_t* push);
  void ReleaseBox();

  void TurnOn();
  void TurnOff();
  void StopPushSfx();
  void UnlockAllHitObject();
  void UpdateInitializing();
  void UpdatePushing();
  void UpdateShapeCastAndSupportingObjects();
  // The distinct objects of other containers among the first 16 contacts of
  // the phantom cast from from to to.
  int DoShapeCast(const V_t* from, const V_t* to);

  int GetState() const { return mState; }
  u32 GetFlags() const { return mFlags; }
  hkpRigidBody* GetBody() const { return mpBody; }
  int GetSupportingCount() const { return mSupportingCount; }
  ComponentContainer* GetSupporting(int i) const { return mapSupporting[i]; }
  SurfacePropertiesComponent* GetSurface() const { return mpSurface; }
  // The push sound of the surface under the box (0: silent).
  u32 GetPushSound() const;
  const V_t* GetPushVelocity() const { return &mPushVel; }

 private:
  V_t Position() const;
  void WritePoseToContainer();
  void ReleaseSupporting(bool tellThem);

  Mtx_t mPushFrame;
  V_t mPushVel = {0, 0, 0};
  PersonRef mpUser;
  hkpRigidBody* mpBody = nullptr;
  s32 mSupportingCount = 0;
  hkpSimpleShapePhantom* mpPhantom = nullptr;
  hkpWorldObject* mapHits[MAX_HITS] = {};
  ComponentContainer* mapSupporting[MAX_HITS] = {};
  PhysicalDynamicComponent* mpDynamic = nullptr;
  MaterialPropertiesComponent* mpMaterial = nullptr;
  SurfacePropertiesComponent* mpSurface = nullptr;
  FMOD::Event* mpPushSound = nullptr;
  u32 mFlags = 0;
  f32 mPushDistance = 0.0f;
  s32 mState = ST_INITIALISING;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PushBoxFreeFormComponentFactoryForceLink();
