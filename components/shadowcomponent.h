// ShadowComponent ("shadow"): a blob shadow. While on, a short ray straight
// down from its container finds the ground, and a horizontal textured quad
// is laid just above it, smaller and fainter the higher the container is.
// Above the ray's reach the last shadow stays.
//
// Persistent image: one big-endian word, the on flag. Main thread only.
#pragma once

#include "components/componentclass.h"

struct ShadowComponentSettings {
  s32 onAtStart;
  s32 onMessage;
  s32 offMessage;
  f32 size;  // at ground contact
  s32 texture;
};
static_assert(sizeof(ShadowComponentSettings) == 20, "the shadow settings record is 20 bytes");

class ShadowComponent : public ComponentWith<ShadowComponent, ShadowComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x7576822D;  // Keystone::Crc32("shadow")
  static constexpr int NUM_FIELDS = 5;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  // The ray's reach below the container and the quad's lift off the ground.
  static constexpr f32 RAY_LENGTH = 5.0f;
  static constexpr f32 LIFT = 0.05f;

  using ComponentWith::ComponentWith;
  void Update(float dt) override;
  // While on, queues the quad in bin 8 (pass 0: draws it now) and gives 2; 0 when off.
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, mOn); }
  void PersistenceReset() override {
    mOn = mSettings.onAtStart;
    mCast = false;
  }

  bool IsOn() const { return mOn != 0; }
  float GetSize() const { return mSize; }
  float GetAlpha() const { return mAlpha; }
  const V_t& GetPosition() const { return mPosition; }

 private:
  static void DrawCB(void* user);
  void Draw();

  s32 mOn = 0;
  bool mCast = false;  // a shadow laid since it was last switched on (logged once)
  f32 mSize = 0.0f;
  f32 mAlpha = 0.0f;
  V_t mPosition{0, 0, 0};
};

void ShadowComponentFactoryForceLink();
