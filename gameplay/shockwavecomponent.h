// ShockwaveComponent ("shockwave"): a ripple of concentric textured wall
// rings that runs outward over the ground after the fire message. While it
// runs, the container's trigger volume (trigger type "shockwave" added at
// Init) grows with the front, so listeners inside it react, and points in the
// band between the start radius and the front, under a height that shrinks
// as the front grows, are in its damage region. The wave ends after
// (end - start) / speed seconds or on the cancel message, with the trigger
// off at radius 0.
//
// A wave with no rings or no positive speed is inert: it never runs, draws
// nothing and is dead. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class TriggerComponent;

struct ShockwaveSettings {
  u32 isActive;  // not read
  u32 fireMsg;
  u32 cancelMsg;
  u32 unused3;
  s32 numRings;
  s32 numPoints;  // points per ring
  f32 waveHeight;
  f32 speed;     // front speed, units per second
  f32 exponent;  // applied to the ripple shape
  f32 damage;
  f32 startRadius;
  f32 endRadius;
  u32 texture;
};
static_assert(sizeof(ShockwaveSettings) == 52);

class ShockwaveComponent : public ComponentWith<ShockwaveComponent, ShockwaveSettings> {
 public:
  static constexpr int TYPE = (int)0xCA152581;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 13;
  static constexpr u32 MSG_START = 0x9F79558F;  // "start", to the trigger
  static constexpr u32 MSG_STOP = 0xB95616B6;   // "stop", to the trigger
  static constexpr u32 RENDER_BIN = 9;
  static constexpr float PHASE_END = 4.712389f;  // 3 pi / 2: a ring's ripple is over

  ShockwaveComponent(int name, ComponentContainer* owner, const void* defaults);
  ~ShockwaveComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int deferred) override;
  void Message(int msg) override;
  int IsDead() override { return mAlive ? 0 : 1; }

  void FireShockwave();
  void CancelShockwave();
  // 1 when the point (world) is in the band between the start radius and the
  // front and under the band's height.
  int InDamageRegion(const V_t* point) const;
  // Draws every ring now, in the fire matrix.
  void RenderInternal();
  static void RenderCB(void* self);

  int IsAlive() const { return (int)mAlive; }
  bool IsInert() const { return mInert; }
  float GetDamageValue() const { return mSettings.damage; }
  float GetRadius() const { return mRadius; }
  float GetDuration() const { return mDuration; }
  float GetRingSpacing() const { return mRingSpacing; }
  float GetRingPhase(int i) const { return mpRingPhases[i]; }
  // wave height x cos(phase)^exponent, 0 once cos(phase) is 0.01 or less.
  float RingHeight(int i) const;

 private:
  void Release();
  void ShrinkTrigger();

  f32* mpRingPhases = nullptr;
  V_t* mpCirclePoints = nullptr;
  f32 mRingSpacing = 0.0f;
  f32 mDuration = 0.0f;
  f32 mRange = 0.0f;
  f32 mElapsed = 0.0f;
  f32 mPhaseSpacing = 0.0f;
  u32 mAlive = 1;
  f32 mRadius = 0.0f;
  TriggerComponent* mpTrigger = nullptr;
  Mtx_t mFireMtx;
  bool mInert = true;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void ShockwaveComponentFactoryForceLink();
