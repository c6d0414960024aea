// RainMgr: rain around the viewer. A ring of falling streaks re-spawned at
// a fixed rate, splashes where streaks cross a height, and a rain fog that
// fades in (to 0.5) and out (to 0) at 0.25 per second. Its tuning is a
// "rain" descriptor (RainDesc). Enabled gates update and render (zones and
// scripts); on, with the fog fade, is the rain itself.
//
// The singleton sits behind mpMgr; scripts reach it through the global
// "rainmgr" (an instance table of the class "rainmgr", remade by every
// construction). A manager whose descriptor is missing (no "default"
// either) or unusable ("max" or "maxpersec" not positive) is reported once,
// holds no buffers and stays disabled.
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"
#include "script/vm.h"

// The "rain" descriptor record (offsets as the field table states; they do
// not follow the text's order).
struct RainDesc {
  u32 fallTexture;   // 0 drops "falltexture"
  u32 hitTexture;    // 4 drops "hittexture"
  f32 dropWidth;     // 8 drops "width": half-width along the camera's right
  f32 dropHeight;    // 12 drops "height": length factor along the fall
  f32 startHeight;   // 16 drops "startheight"
  f32 alphaFactor;   // 20 drops "alphafactor" (not used)
  f32 splashWidth;   // 24 splashes "width"
  f32 splashHeight;  // 28 splashes "height"
  f32 planeHeight;   // 32 splashes "planeheight"
  f32 splashLife;    // 36 splashes "life"
  V_t fallDir;       // 40 falldir "dir"
  f32 maxPerSec;     // 52 drops "maxpersec"
  V_t fallDirRand;   // 56 falldir_rand "dir"
  f32 speed;         // 68 falldir "speed"
  f32 innerRadius;   // 72 area "innerradius"
  f32 outerRadius;   // 76 area "outerradius"
  s32 splashMax;     // 80 splashes "max"
  s32 dropMax;       // 84 drops "max"
};
static_assert(sizeof(RainDesc) == 88, "the rain descriptor record is 88 bytes");

constexpr u32 RAINDESC_TYPE = 0xB7528AAD;  // Keystone::Crc32("rain")

class RainMgr {
 public:
  static constexpr u32 CLASS_GLOBAL = 0xBE50E28C;  // Keystone::Crc32("rainmgr")
  static constexpr float FOG_RATE = 0.25f;
  static constexpr float FOG_MAX = 0.5f;

  struct Streak {
    V_t start;  // offset from the rain centre
    u32 splashed;
    V_t dir;  // unit fall direction
    u32 unused;
  };
  static_assert(sizeof(Streak) == 32);
  struct Splash {
    V_t pos;  // world position
    f32 life;
  };
  static_assert(sizeof(Splash) == 16);

  // Makes the singleton once (descId 0 or not found: the "default" rain).
  static void Create(int descId);
  // Frees both buffers (delayed), unlocks the class table, deletes the manager.
  static void Destroy();
  static void Init() {}  // nothing to do: Create made everything
  // UpdateInternal when enabled.
  static void Update(float dt);
  // Queues the draw in render bin 9 when enabled, on and updated once.
  static void Render();
  static void Enable();
  static void Disable();
  // When enabled: fades out and ends disabled once faded.
  static void TurnOffAndDisable();

  explicit RainMgr(int descId);
  ~RainMgr();
  RainMgr(const RainMgr&) = delete;
  RainMgr& operator=(const RainMgr&) = delete;

  void UpdateInternal(float dt);
  void RenderInternal();
  // Host: true when the descriptor gave usable buffers.
  bool HostHasData() const { return mpStreaks != nullptr; }

  // Script natives of "rainmgr".
  static void DEnable(int nArgs, int resultSlot);
  static void DDisable(int nArgs, int resultSlot);
  static void DRestart(int nArgs, int resultSlot);
  static void DChange(int nArgs, int resultSlot);
  static void DTurnOn(int nArgs, int resultSlot);
  static void DTurnOff(int nArgs, int resultSlot);
  static void DIsRainCell(int nArgs, int resultSlot);
  static void DIsRaining(int nArgs, int resultSlot);
  static void DSetFog(int nArgs, int resultSlot);

  static RainMgr* mpMgr;

  RainDesc mDesc;
  Streak* mpStreaks;
  Splash* mpSplashes;
  s32 mSplashCount;
  u32 mDescId;
  u32 mEnabled;
  u32 mFirstCycle;
  u32 mOn;
  u32 mTurnOffPending;
  u32 mDisableWhenFaded;
  u32 mUpdated;
  f32 mTime;
  f32 mFogFactor;
  f32 mFogRate;
  f32 mCycleLength;
  u32 mFalling = 0;  // enabled and on at the last update: changes are reported

 private:
  void NoteFalling();
  void TurnOn();
  void TurnOff();
  void Respawn(Streak* s);
  void AddSplash(f32 x, f32 z);
};

extern VM::VMObject* RainMgr_pClassTable;

// Draws the manager (user); queued by Render in bin 9.
void RainMgr_RenderCB(void* user);

// Registers the "rain" descriptor type; false when the desc manager refuses it.
bool RainDesc_Register();
