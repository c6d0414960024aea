// DecalComponent: a square textured quad in its container's local XY plane,
// alpha-blended, made to exist, vanish and fade out by messages. The fade
// (DecalFading) is shared with the projected decal.
//
// Persistent image: one big-endian word, 1 while it exists and is not
// fading out, else 0. Main thread only.
#pragma once

#include "components/componentclass.h"

// Existence and fading of a decal. A fade-out counts its timer down from
// the fade time and ends the decal; fading in is never started here but is
// honoured by the alpha.
struct DecalFading {
  u32 exists = 0;
  u32 fadingOut = 0;
  u32 fadingIn = 0;
  f32 timer = 0.0f;

  void OnCreate(bool fadeOutAtOnce, f32 fadeTime);
  void OnDestroy();
  void StartFadeOut(f32 fadeTime);
  void Reset() {
    fadingOut = fadingIn = 0;
    timer = 0.0f;
  }
  // The timer step while it exists and fades.
  void Update(f32 dt);
  // 1 unless fading; a fade time that is not positive has already ended.
  f32 Alpha(f32 fadeTime) const;
  // The persistence reset of both decal kinds.
  void ResetFromSettings(bool fadeOutAtOnce, bool existsAtStart, f32 fadeTime);
  void* Save(void* p) const;
  void* Load(void* p);
};

// The four floats of a packed colour word: red bits 0-7 to alpha bits 24-31.
void Decal_UnpackColour(u32 packed, f32 out[4]);

// The messages, death and persistence both decal kinds share. S has the
// fields fadeOutAtCreate, existsAtStart, fadeTime and the create, destroy
// and fade-out messages.
template <class T, class S>
class DecalFadingComponent : public ComponentWith<T, S> {
 public:
  using ComponentWith<T, S>::ComponentWith;
  void Message(int msg) override {
    const S& s = this->mSettings;
    if (msg == 0) return;
    if (msg == s.createMessage) {
      this->HostActed();
      OnCreateMessage();
    } else if (msg == s.destroyMessage) {
      this->HostActed();
      OnDestroyMessage();
    } else if (msg == s.fadeOutMessage && mFade.exists) {
      this->HostActed();
      OnFadeOutMessage();
    }
  }
  int IsDead() override { return !mFade.exists; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override { return mFade.Load(p); }
  void* PersistenceSave(void* p) override { return mFade.Save(p); }
  void PersistenceReset() override {
    const S& s = this->mSettings;
    mFade.ResetFromSettings(s.fadeOutAtCreate != 0, s.existsAtStart != 0, s.fadeTime);
  }

  void OnCreateMessage() { mFade.OnCreate(this->mSettings.fadeOutAtCreate != 0, this->mSettings.fadeTime); }
  void OnDestroyMessage() { mFade.OnDestroy(); }
  void OnFadeOutMessage() { mFade.StartFadeOut(this->mSettings.fadeTime); }
  void ResetFading() { mFade.Reset(); }
  float GetFadeAlphaValue() const { return mFade.Alpha(this->mSettings.fadeTime); }
  const DecalFading& GetFading() const { return mFade; }

 protected:
  DecalFading mFade;
};

struct DecalComponentSettings {
  s32 fadeOutAtCreate;
  s32 texture;
  s32 colour;  // packed
  s32 createMessage;
  s32 destroyMessage;
  s32 fadeOutMessage;
  f32 fadeTime;
  f32 size;  // edge length
  s32 existsAtStart;
};
static_assert(sizeof(DecalComponentSettings) == 36, "the decal settings record is 36 bytes");

class DecalComponent : public DecalFadingComponent<DecalComponent, DecalComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xD41B234D;
  static constexpr int NUM_FIELDS = 9;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using DecalFadingComponent::DecalFadingComponent;
  void Init() override;
  void Update(float dt) override;
  // The shared messages, each change of existence or fading logged.
  void Message(int msg) override;
  // Queues the quad in bin 9 (pass 0: draws it now); always 0.
  int Render(int pass) override;
  const f32* GetColour() const { return mColour; }

 private:
  static void DrawCB(void* user);
  void Draw();

  f32 mColour[4] = {0, 0, 0, 0};
};

void DecalComponentFactoryForceLink();
