// PhysicalShapeComponent ("physicalshape"): a sphere or capsule for a
// container without collision data. As a rigid body it never falls: fixed
// when the container never moves, keyframed and following it when it does.
// In phantom mode it is a simple shape phantom that only reports overlaps.
// Messages switch it on and off and the state is saved. Its factory keeps,
// per pass, an active and an idle list beside the base list, so a shape whose
// container stands still costs nothing once placed.
//
// Main thread only.
#pragma once

#include "components/physicalcomponent.h"

class hkpShape;
class hkpSimpleShapePhantom;

// The shape of "radius" and "length": a capsule along the local z axis,
// centred on the origin, when length is non-zero, else a sphere. One
// reference for the caller.
hkpShape* PhysicalShape_CreateShape(float radius, float length);

struct PhysicalShapeSettings {
  u32 onAtStart;
  u32 onMsg;
  u32 offMsg;
  f32 radius;
  f32 length;
  u32 phantom;
  u32 collision;  // rigid body: layer-name hash; phantom: raw filter info
};
static_assert(sizeof(PhysicalShapeSettings) == 28);

class PhysicalShapeComponent : public PhysicalBaseComponent {
 public:
  static constexpr int TYPE = (int)0xE48E620F;
  enum { ST_IN_WORLD = 1, ST_ON = 2, ST_BEAM = 4, ST_SETTLING = 0x10 };

  typedef PhysicalShapeSettings Settings;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 7;

  PhysicalShapeComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PhysicalShapeComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  hkpRigidBody* GetRigidBody() const override { return mpBody; }

  void CreatePhysical();
  void DestroyPhysical();
  using Component::Beam;  // the base teleport notice stays reachable
  void Beam();
  hkpShape* CreateShape() const { return PhysicalShape_CreateShape(mSettings.radius, mSettings.length); }
  bool IsLoaded() const { return (mState & ST_IN_WORLD) != 0; }
  bool IsNeedUpdate() const;
  hkpSimpleShapePhantom* GetPhantom() const { return mpPhantom; }
  u32 GetState() const { return mState; }

 private:
  void ToBaseList();
  void DropPhantom();

  PhysicalShapeSettings mSettings;
  hkpRigidBody* mpBody;
  hkpSimpleShapePhantom* mpPhantom;
  u32 mState;
  float mfSettleTimer;
};

using PhysicalShapeComponentFactory = PhysicalListFactory<PhysicalShapeComponent>;

// Referenced by whoever needs the factory linked in (it registers itself).
void PhysicalShapeComponentFactoryForceLink();
