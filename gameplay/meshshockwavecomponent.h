// MeshShockwaveComponent ("meshshockwave"): an expanding ring drawn with a
// mesh scaled with the front (its height too when asked) and fading out
// between the fade radius and the end radius. The fire message (or a reset
// with isactive) runs it from the start radius until the front reaches the
// end radius or the cancel message. While it runs, the container's area
// attack phantom reads its live radius, height, inner radius and damage; a
// UV-scroll component of the container scrolls its mesh.
//
// A wave with an end radius of 0 or below ends at its first update and
// never divides by it. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class Mesh3dStr;

// Words 36 and 48 have no settings entry: only the archetype's defaults block
// fills them.
struct MeshShockwaveSettings {
  u32 isActive;  // fire at reset
  u32 fireMsg;
  u32 cancelMsg;
  f32 height;  // of the damage region at the end radius
  f32 speed;   // front speed, units per second
  f32 damage;
  f32 startRadius;
  f32 fadeRadius;
  f32 endRadius;
  u32 unused36;
  f32 innerRadius;  // width of the damage band behind the front
  u32 scaleHeight;  // nonzero: the mesh's height scales like its width
  u32 mesh;         // name hash; 0: the ROM instance's mesh
};
static_assert(sizeof(MeshShockwaveSettings) == 52);

class MeshShockwaveComponent : public ComponentWith<MeshShockwaveComponent, MeshShockwaveSettings> {
 public:
  static constexpr int TYPE = (int)0x7FB6A6E3;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 11;
  static constexpr u32 RENDER_BIN = 9;

  MeshShockwaveComponent(int name, ComponentContainer* owner, const void* defaults);
  ~MeshShockwaveComponent() override;
  void Init() override;
  void Update(float dt) override;
  // Deferred: queues the scaled mesh when it is in view; returns the cull
  // result (0 without a mesh). Immediate: draws now and returns 1.
  int Render(int deferred) override;
  void Message(int msg) override;
  int IsDead() override { return mRunning ? 0 : 1; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void FireShockwave();
  void CancelShockwave();
  int InDamageRegion(const V_t* point) const;
  // Lets the mesh unit go (the object lock drops the object's meshes early).
  void PreDestroy();
  static void RenderInternal(void* self);
  // 1.0 up to the fade radius, then down to 0.0 at the end radius.
  float GetAlpha() const;

  // The area attack phantom keeps the reference and reads it every frame.
  float& GetRadius() { return mRadius; }
  const float& GetRadius() const { return mRadius; }
  float GetInnerRadius() const { return mSettings.innerRadius; }
  float GetEndRange() const { return mSettings.endRadius; }
  float GetHeight() const { return mHeight; }
  float GetDamageValue() const { return mSettings.damage; }
  Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
  const Mtx_t* GetRenderMtx() const { return &mRenderMtx; }
  int IsAlive() const { return (int)mRunning; }

 private:
  // radius / end radius; 1 when the end radius is not positive.
  float Fraction() const;

  Mesh3dStr* mpMesh = nullptr;
  u32 mRunning = 0;
  f32 mRadius = 0.0f;
  f32 mHeight = 0.0f;
  Mtx_t mRenderMtx;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void MeshShockwaveComponentFactoryForceLink();
