// WindowComponent ("window"): a pane of glass in its container's x-y plane
// (the ROM instance's local box) that shatters into falling, spinning,
// fading shards. It breaks on its message, on Shatter (an attack), or when
// an explosion volume reaches its listener (made when setting 3 is set).
// The shards are built on the next update: the pane is cut into jagged
// concentric rings around the impact point, 28 four-cornered shards a ring,
// thrown along the impact direction (player 0's forward axis when nothing
// gave one) with the impact strength, and drawn by the component in render
// bin 9 until "life" has passed; then the window is gone (IsDead) and the
// table is freed on the next update. Saved state: 1 unless intact; a window
// loaded broken is gone and draws nothing. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

class TexRomStr;
class TriggerComponent;
class TriggerListener;

struct WindowSettings {
  u32 breakMsg;
  u32 brokenMsg;  // sent to the own container when the window breaks
  u32 unused2;
  u32 explodable;  // nonzero: explosions break it
  s32 layers;      // rings of shards
  f32 unused5, unused6, unused7;
  f32 life;  // seconds from the shards' creation to the end
  f32 unused9;
  f32 delay;  // base delay of the outer shards
  u32 unused11;
  u32 color;    // 0x00BBGGRR
  u32 texture;  // texture id of the shards
};
static_assert(sizeof(WindowSettings) == 56);

// One shard: position and corners relative to the pane centre, world orientation.
struct WindowShard {
  V_t position;
  f32 delay;
  V_t velocity;
  f32 age;
  V_t c0;
  f32 b0;  // brightness base
  V_t c1;
  f32 b1;  // brightness drift
  V_t c2;
  f32 pad2;
  V_t c3;
  f32 pad3;
};
static_assert(sizeof(WindowShard) == 96, "a shard record is 96 bytes");

class WindowComponent : public ComponentWith<WindowComponent, WindowSettings> {
 public:
  static constexpr int TYPE = (int)0x8BE4F9DD;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 14;
  static constexpr int SHARDS_PER_LAYER = 28;
  static constexpr int OUTLINE_POINTS = 32;
  static constexpr u32 LISTENER_FILTER = 0xF8000002;  // the group bits and "explosion"
  static constexpr float MAX_DELAY = 1.5f;
  static constexpr int RENDER_BIN = 9;
  enum { ST_INTACT = 0, ST_HIT = 1, ST_SHATTERING = 2, ST_GONE = 3 };

  using ComponentWith::ComponentWith;
  ~WindowComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int IsDead() override { return mState == ST_GONE ? 1 : 0; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mState = ST_INTACT; }

  // An attack's break at a world point (null: no point known).
  void Shatter(const V_t* point);
  static void WindowListenerCBEnter(TriggerComponent* volume, void* user);
  static void RenderCB(void* user);
  // A shard's alpha at that age: 1 until 80 % of life, then linearly to 0.
  static float ShardAlpha(float age, float life);

  int GetState() const { return mState; }
  const V_t& GetImpactDirection() const { return mImpactDir; }
  const V_t& GetImpactOffset() const { return mImpactOffset; }
  float GetStrength() const { return mStrength; }
  const WindowShard* GetShards() const { return mpShards; }
  int GetNumShards() const { return mNumShards; }
  float GetWidth() const { return mWidth; }
  float GetHeight() const { return mHeight; }
  // The pane centre in the world, from the container's world matrix.
  V_t PaneCentre() const;

 private:
  void Break();
  void BuildParticleTable();
  void BuildOneLayer(V_t* outline, float hw, float hh, float top, float right, float bottom, float left, float cx,
                     float cy, const V_t& o);
  void FreeShards();
  void RenderShatteredInternal();

  float mWidth = 0, mHeight = 0;
  float mMinX = 0, mMinY = 0;
  u32 mState = ST_INTACT;
  TexRomStr* mpTexture = nullptr;
  float mElapsed = 0;
  V_t mImpactDir{0, 0, 0};
  float mStrength = 20.0f;
  Mtx_t mPaneMtx{};
  V_t mImpactOffset{0, 0, 0};
  WindowShard* mpShards = nullptr;
  int mNumShards = 0;
  Mtx_t maRot[4]{};
  TriggerListener* mpListener = nullptr;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void WindowComponentFactoryForceLink();
