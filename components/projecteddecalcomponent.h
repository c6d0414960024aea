// ProjectedDecalComponent: a light spot or beam on the ground. Every frame
// it casts a ray from its container (or from a placement in the
// container's upright frame) and lays an additive quad where the ray hits,
// shaped like the footprint of a cone or of a beam on the surface. It
// exists, vanishes and fades out by messages as the plain decal does.
//
// Persistent image: one big-endian word, 1 while it exists and is not
// fading out, else 0. Main thread only.
#pragma once

#include "components/decalcomponent.h"

struct ProjectedDecalComponentSettings {
  V_t rayPosition;  // the ray placement in the aiming frame
  Q_t rayOrientation;
  u32 bits;  // PD_CONE, PD_UPRIGHT
  s32 fadeOutAtCreate;
  s32 texture;
  s32 colour;  // packed
  s32 createMessage;
  s32 destroyMessage;
  s32 fadeOutMessage;
  f32 fadeTime;
  f32 size;  // cone base width or beam width
  s32 existsAtStart;
  f32 range;
  s32 filterInfo;
};
static_assert(sizeof(ProjectedDecalComponentSettings) == 76, "the projected-decal settings record is 76 bytes");

class ProjectedDecalComponent : public DecalFadingComponent<ProjectedDecalComponent, ProjectedDecalComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x2B2929E9;
  static constexpr int NUM_FIELDS = 14;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  enum SettingBits : u32 { PD_CONE = 1, PD_UPRIGHT = 2 };

  using DecalFadingComponent::DecalFadingComponent;
  void Init() override;
  void Update(float dt) override;
  // Queues the footprint in bin 10 while it exists and the last ray hit
  // (pass 0: draws it now); always 0.
  int Render(int pass) override;
  bool IsHit() const { return mHit != 0; }
  const Mtx_t* GetDecalMtx() const { return &mDecalMtx; }
  const f32* GetExtents() const { return mExtents; }

 private:
  // The ray's origin and unit direction.
  void Aim(V_t* origin, V_t* direction);
  // The footprint extents for a hit at distance d whose normal meets the
  // ray at angle a; false when the cone grazes the surface (no finite
  // footprint).
  bool Footprint(f32 d, f32 a);
  // The ray, the hit flag and, on a hit, the decal matrix and extents.
  void Cast();
  static void DrawCB(void* user);
  void Draw();

  Mtx_t mDecalMtx;
  f32 mExtents[4] = {0, 0, 0, 0};
  u32 mHit = 0;
  f32 mColour[4] = {0, 0, 0, 0};
};

void ProjectedDecalComponentFactoryForceLink();
