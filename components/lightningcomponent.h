// LightningComponent: electric bolts fired from its container. Each bolt
// (Lightning) is an additive textured ribbon of segments along its local Z
// axis (wide along Y) that grows from its start at a rate, wanders by
// random jitter, holds, then fades segment by segment; a bolt with no hold
// time is continuous and never fades. The component owns a fixed number of
// bolts and fires them one after another at a rate, in a shape around the
// container (random directions on a sphere, around a ring, radially in a
// disc), once each or cycling; it sends a message when the first bolt of a
// start has fully grown.
//
// Persistent image: one big-endian word, the on flag. Main thread only.
#pragma once

#include "components/componentclass.h"

struct LightningComponentParams {
  s32 onAtStart;
  s32 startMessage;
  s32 stopMessage;
  s32 hitMessage;  // a bolt has fully grown
  s32 texture;
  f32 maxHalfWidth;
  f32 minHalfWidth;
  f32 growthRate;  // segments per second
  f32 fadeRate;    // fade steps per second
  f32 jitterSpeedX;
  f32 jitterSpeedY;
  f32 jitterSpeedWidth;
  f32 waveFrequency[3];
  f32 wavePhase[3];
  f32 waveAmplitude[3];  // only the first is read
  f32 followX;           // share of the previous point's offset
  f32 followY;
  f32 unused92;
  f32 unused96;
  f32 maxStepX;  // between neighbouring points
  f32 maxStepY;
  f32 holdTime;  // 0 or less: continuous
  f32 fadeTime;  // a colour byte loses 255 / fadeTime per second
  f32 length;    // also the cull radius
  s32 segments;  // S: a bolt has S + 1 points
  u32 colour;    // red, green, blue, alpha from the most significant byte
  s32 numBolts;
  f32 fireRate;  // bolts per second
  f32 startDistance;
  u32 shape;     // LS_*
  u32 axes;      // LA_*
  u32 features;  // LF_*
};
static_assert(sizeof(LightningComponentParams) == 152, "the lightning settings record is 152 bytes");

enum LightningShape : u32 { LS_SPHERE = 1, LS_RING = 2, LS_DISC = 4 };
enum LightningAxes : u32 { LA_UNUSED = 1, LA_SWAP = 2 };
enum LightningFeatures : u32 {
  LF_JITTER = 1,
  LF_JITTER_LAST = 2,
  LF_FADE = 8,
  LF_LOCAL = 16,
  LF_AREA = 32,
  LF_REPEAT = 64,
};

// One bolt. Its points are {half-width, x, y, z} in the bolt's frame; point
// i is drawn as vertex pair i + 1 ((x, y + w, z) and (x, y - w, z)), pair 0
// staying transparent and unused.
class Lightning {
 public:
  struct Point {
    f32 halfWidth, x, y, z;
  };

  // Null when memory runs out (nothing kept). The settings must outlive it.
  static Lightning* New(const LightningComponentParams* params);
  static void Delete(Lightning* bolt);

  // Lays out a new bolt in the frame and makes it active.
  void Fire(const Mtx_t* frame);
  void Update(float dt);
  void Render();
  bool IsFired() const { return mActive != 0; }
  int GetSegmentLastNum() const { return mSegments; }
  bool TstFeature(u32 bits) const { return (mpParams->features & bits) != 0; }
  const Point* GetPoints() const { return mpPoints; }
  // The colour bytes of segment i's vertex pair (8 bytes: two vertices).
  const u8* GetSegmentColour(int i) const { return mpColours + 8 * (size_t)(i + 1); }
  const Mtx_t* GetMtx() const { return &mMtx; }

 private:
  Lightning() = default;
  void CreateSegment(int i);
  void WritePair(int i);
  void Jitter(float dt);
  int NumPoints() const { return mpParams->segments + 1; }

  u16 mnVerts = 0;
  u16 mFadeDecrement = 0;  // per second
  int mSegments = 0;       // segments created
  int mTexCounter = 0;
  int mFadeIndex = 0;
  u8 mActive = 0;
  u8 mFadingEnabled = 0;
  f32* mpPositions = nullptr;  // 3 floats per vertex
  f32* mpTexCoords = nullptr;  // 2 floats per vertex
  u8* mpColours = nullptr;     // 4 bytes per vertex
  f32 mHoldTimer = 0.0f;
  f32 mGrowthTimer = 0.0f;
  f32 mFadeTimer = 0.0f;
  Point* mpPoints = nullptr;
  Mtx_t mMtx;
  const LightningComponentParams* mpParams = nullptr;
};

class LightningComponent : public ComponentWith<LightningComponent, LightningComponentParams> {
 public:
  static constexpr int TYPE = (int)0x8149A690;
  static constexpr int NUM_FIELDS = 46;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  // The bolt index is 8-bit and a bolt's segment count is too: settings
  // beyond make no bolts (reported).
  static constexpr int MAX_BOLTS = 255;
  static constexpr int MAX_SEGMENTS = 254;
  enum StateBits : u8 { ALIVE = 1, ALL_FIRED = 2, HIT_SENT = 4 };

  using ComponentWith::ComponentWith;
  ~LightningComponent() override;
  // Makes the bolts; a bolt that cannot be made ends the list there.
  void Init() override;
  void Update(float dt) override;
  // While bolts are alive queues them in bin 9 when their sphere is in
  // view and gives the cull class; pass 0 draws now and gives 1.
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, (u32)(s32)(s8)mOn); }
  void PersistenceReset() override { mSettings.onAtStart ? TurnOn() : TurnOff(); }

  // Each does nothing when already in that state.
  void TurnOn();
  void TurnOff();
  void SetFlags(u8 bits) { mState |= bits; }
  void ClrFlags(u8 bits) { mState &= (u8)~bits; }
  bool TstFlags(u8 bits) const { return (mState & bits) != 0; }
  void AttachLightning() {}
  bool IsOn() const { return mOn != 0; }
  int GetNumBolts() const { return mNumBolts; }
  Lightning* GetBolt(int i) const { return i < mNumBolts ? mapBolts[i] : nullptr; }
  int GetCurrentBolt() const { return mCurrent; }
  float GetTimer() const { return mTimer; }

 private:
  // The frame of the next bolt, before the container's matrix.
  void ShapeFrame(Mtx_t* frame);
  bool FollowsContainer();
  static void DrawCB(void* user);
  void Draw();

  u8 mState = 0;
  u8 mCurrent = 0;
  u8 mOn = 0;
  f32 mTimer = 0.0f;
  int mNumBolts = 0;
  Lightning** mapBolts = nullptr;
};

void LightningComponentFactoryForceLink();
