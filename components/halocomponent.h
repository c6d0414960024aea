// HaloComponent: a glow registered with the halo manager at an offset from
// its container, fading in and out over half a second as it is switched,
// vanishing at once with its container's rendering. When its "halodesc"
// names a reflection texture, a short ray down finds the ground height the
// manager mirrors the glow at.
//
// The halo record is the manager's (big-endian, as the level data bakes
// halos); the manager reads it, the matrix and the ground height every
// frame until the component goes.
//
// Persistent image: one big-endian word, the on flag. Main thread only.
#pragma once

#include "components/componentclass.h"

struct RomHalo;

struct HaloComponentSettings {
  V_t position;  // offset from the container
  Q_t orientation;
  s32 onAtStart;
  s32 onMessage;
  s32 offMessage;
  s32 type;  // the "halodesc" name
};
static_assert(sizeof(HaloComponentSettings) == 44, "the halo settings record is 44 bytes");

class HaloComponent : public ComponentWith<HaloComponent, HaloComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x8286F985;
  static constexpr int NUM_FIELDS = 5;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  // The fade's length in seconds, the reflection ray's reach and the
  // reflection plane's drop below the ground it finds.
  static constexpr f32 FADE_TIME = 0.5f;
  static constexpr f32 RAY_LENGTH = 5.0f;
  static constexpr f32 GROUND_DROP = 0.02f;

  using ComponentWith::ComponentWith;
  // Takes the halo from the manager and frees its record.
  ~HaloComponent() override;
  // Without memory for the record the component shows nothing (reported).
  void Init() override;
  void Update(float dt) override;
  void Message(int msg) override;
  void Beam(const Mtx_t* m) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, (u32)(s32)mOn); }
  void PersistenceReset() override { Switch(mSettings.onAtStart != 0); }

  void TurnOn(float from, float to) { Set(1, from, to); }
  void TurnOff(float from, float to) { Set(0, from, to); }
  bool IsOn() const { return mOn != 0; }
  bool HasReflection() const { return mHasReflection != 0; }
  // The record's fade value, 0 without a record.
  float GetFade() const;
  float GetGroundHeight() const { return mGroundHeight; }
  const Mtx_t* GetHaloMtx() const { return &mHaloMtx; }
  const RomHalo* GetRecord() const { return mpRecord; }

 private:
  void Set(s16 on, f32 from, f32 to) {
    mOn = on;
    mFadeFrom = from;
    mFadeTo = to;
  }
  // The on and off messages' fades.
  void Switch(bool on) { on ? TurnOn(0, 1) : TurnOff(1, 0); }
  void UpdateMtx();

  s16 mOn = 0;
  s16 mHasReflection = 0;
  f32 mFadeFrom = 0.0f;
  f32 mFadeTo = 0.0f;
  RomHalo* mpRecord = nullptr;
  Mtx_t mHaloMtx;
  f32 mGroundHeight = 0.0f;
};

void HaloComponentFactoryForceLink();
