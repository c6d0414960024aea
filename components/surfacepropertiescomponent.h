// Surface and material description components, data only, never updated:
// SurfacePropertiesComponent ("surfaceproperties", 88-byte settings) holds
// what characters and effects ask of a surface they touch;
// MaterialPropertiesComponent ("materialproperties") a table turning a
// material, a property type and a strength into an attribute;
// SurfaceRefComponent ("surfaceref") names the archetype of a single-instance
// container that carries the real pair for many objects. Objects without
// either find the pair on the default archetype 0xA2677D32.
//
// Main thread only.
#pragma once

#include "components/component.h"
#include "core/brixmath.h"
#include "core/ptr32.h"

class hkpWorldObject;

constexpr u32 SURFACE_DEFAULT_ARCHETYPE = 0xA2677D32;

struct SurfacePropertiesSettings {
  f32 grapplePos[3];
  f32 grappleQuat[4];
  u32 field28;
  u32 walkOnly;
  u32 wallJumpAllowed;
  u32 field40;
  u32 field44;
  u32 groundForPersons;
  u32 pushable;
  f32 field56;
  u32 field60;
  u32 bloodReceiver;
  u32 damagesPersons;
  f32 field72;
  f32 contactDamage;
  u32 field80;
  u32 materialId;
};
static_assert(sizeof(SurfacePropertiesSettings) == 88);

class SurfacePropertiesComponent : public Component {
 public:
  static constexpr int TYPE = 0x48587B0F;

  SurfacePropertiesComponent(int name, ComponentContainer* owner, void* defaults);
  ~SurfacePropertiesComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  void Init() override;

  // The container's own, else through its "surfaceref", else the default
  // archetype's; null only when none of those carries one.
  static SurfacePropertiesComponent* FromComponentContainer(ComponentContainer* container);
  // The grapple pose, in world space when the component has a container.
  void GetGrappleMtx(Mtx_t* out) const;
  int IsBloodReceiver() const { return (int)Settings()->bloodReceiver; }
  u32 GetMaterialName() const { return Settings()->materialId; }
  const SurfacePropertiesSettings* Settings() const;

 private:
  SurfacePropertiesSettings* mpSettings;
  bool mbOwned;
};

struct MaterialPropertiesSettings {
  Ptr32<ComponentListHeader> rows;  // u32 material, u32 type, f32 threshold, u32 attribute
};
static_assert(sizeof(MaterialPropertiesSettings) == 4);

class MaterialPropertiesComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xF2C18A3A;

  MaterialPropertiesComponent(int name, ComponentContainer* owner, void* defaults);
  ~MaterialPropertiesComponent() override;
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;

  // As SurfacePropertiesComponent::FromComponentContainer; may be null.
  static MaterialPropertiesComponent* FromComponentContainer(ComponentContainer* container);
  // The row of the material and type with the largest threshold <= value
  // (the first of equals); -1 when none.
  int GetMaterialIndex(u32 material, u32 type, float value) const;
  // That row's attribute, 0 when none.
  u32 GetMaterialAttribute(int material, int type, float value) const;
  // The property types of the material's rows, in row order, at most max.
  int GetPropertyTypes(int material, int* out, int max) const;

 private:
  const ComponentListHeader* Rows() const;
  MaterialPropertiesSettings* mpSettings;
  bool mbOwned;
};

class SurfaceRefComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xB83F0EA7;

  SurfaceRefComponent(int name, ComponentContainer* owner, void* defaults);
  int GetType() override { return TYPE; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override;
  u32 GetArchetypeName() const { return mArchetype; }
  // Host: the surface ref that lends the surface of the body's container
  // (the container has no surface of its own); null when none does. Its
  // work is that surface being used: a user counts it with the surface.
  static SurfaceRefComponent* HostLenderOf(const hkpWorldObject* body);

 private:
  u32 mArchetype;
};
