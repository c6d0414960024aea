// HintIconComponent: a textured square that faces the camera above its
// container (fully, or turning about the container's up axis only), bobs
// up and down and pulses in size, and is created, destroyed, faded in and
// faded out by messages. A fade that starts while the other runs continues
// from the same alpha. Drawn from render bin 9 while it exists.
//
// Persistent image: one big-endian word, 1 while it exists and is not
// fading out. Main thread only.
#pragma once

#include "components/componentclass.h"

struct HintIconComponentSettings {
  s32 upright;
  f32 yOffset;  // along the icon's up axis
  f32 size;     // edge length
  f32 fadeTime;
  s32 texture;
  s32 createMessage;
  s32 destroyMessage;
  s32 fadeOutMessage;
  s32 fadeInMessage;
  s32 existsAtStart;
  f32 bobAmplitude;
  f32 bobFrequency;  // radians per second
  f32 pulseAmplitude;
  f32 pulseFrequency;
};
static_assert(sizeof(HintIconComponentSettings) == 56, "the hint-icon settings record is 56 bytes");

class HintIconComponent : public ComponentWith<HintIconComponent, HintIconComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x027EB3B3;
  static constexpr int NUM_FIELDS = 14;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  HintIconComponent(int name, ComponentContainer* owner, const void* defaults);
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void OnCreateMessage();
  void OnDestroyMessage();
  void OnFadeInMessage();
  void OnFadeOutMessage();
  void ResetFading();
  // 1 - timer / fade time fading in, timer / fade time fading out, else 1.
  float GetFadeAlphaValue() const;
  bool Exists() const { return mExists != 0; }
  bool IsFadingIn() const { return mFadingIn != 0; }
  bool IsFadingOut() const { return mFadingOut != 0; }
  float GetBob() const { return mBob; }
  float GetSizePulse() const { return mSizePulse; }
  const Mtx_t* GetIconMtx() const { return &mIconMtx; }

 private:
  static void DrawCB(void* user);
  void Draw();
  void StartFade();

  u8 mFadingOut = 0;
  u8 mFadingIn = 0;
  u8 mExists = 0;
  f32 mFadeTimer = 0.0f;
  f32 mInvFadeTime = 0.0f;
  f32 mTime = 0.0f;
  f32 mSizePulse = 0.0f;
  f32 mBob = 0.0f;
  Mtx_t mIconMtx;
};

void HintIconComponentFactoryForceLink();
