// FlockComponent ("flock"): a small flock of birds inside the box of its
// object (the ROM instance's local bounds; a zero box without one). The
// birds steer by the rule chosen by `type` and cycle through a list of
// wing-beat meshes; they move only after the flock was drawn, so a flock off
// screen costs nothing. Three states by message: active (simulated, drawn),
// frozen (drawn only) and off (neither; the birds are scattered again).
//
// A mesh list that resolves no mesh draws nothing and cycles no frames; a
// bird count of 0 or below makes no birds. Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixisect.h"
#include "core/brixmath.h"

class LightState;
struct Mesh3d_Wii;

struct FlockSettings {
  u32 isActive;
  u32 activeMsg;
  u32 offMsg;
  u32 frozenMsg;
  u32 startMidHeight;
  u32 flee;
  u32 unused6;
  u32 unused7;
  u32 unused8;
  s32 number;
  f32 frameTime;  // seconds per wing-beat frame
  f32 attract;
  f32 match;  // pull to the flock's average velocity
  f32 minDist;
  f32 separation;  // strength of pushing apart and of fleeing
  f32 maxSpeed;
  f32 maxVertSpeed;
  f32 boxPush;
  f32 random;
  u32 type;
  Ptr32<const ComponentListHeader> meshes;
};
static_assert(sizeof(FlockSettings) == 84);

struct FlockBird {
  V_t pos;
  u32 zero;
  V_t vel;
  u32 frame;
};
static_assert(sizeof(FlockBird) == 32);

class FlockComponent : public ComponentWith<FlockComponent, FlockSettings> {
 public:
  static constexpr int TYPE = (int)0x769B31E2;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 21;
  static constexpr u32 STATE_ACTIVE = 0xC10FCF22;
  static constexpr u32 STATE_FROZEN = 0x5A639644;
  static constexpr u32 STATE_OFF = 0x145060FF;
  static constexpr u32 RULE_AVOID = 0x9B09D2A9;
  static constexpr u32 RULE_RANDOM = 0x163BDAD5;
  static constexpr u32 RULE_RANDOM2 = 0x9E312EC8;
  static constexpr u32 RULE_SMOOTH = 0x65CC261C;
  static constexpr u32 RENDER_BIN = 9;

  FlockComponent(int name, ComponentContainer* owner, const void* defaults);
  ~FlockComponent() override;
  void Init() override;
  // Whether hash is a motion rule (0, none, is not: the flock stays still).
  static bool IsRule(u32 hash) {
    return hash == RULE_AVOID || hash == RULE_RANDOM || hash == RULE_RANDOM2 || hash == RULE_SMOOTH;
  }
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void ResetBirdPositions();
  static void RenderCallback(void* flock);

  u32 GetState() const { return mState; }
  int GetNumBirds() const { return mNumBirds; }
  FlockBird* GetBird(int i) { return &mpBirds[i]; }
  u32 GetNumMeshes() const { return mNumMeshes; }
  float GetFrameTimer() const { return mFrameTimer; }
  bool IsDrawn() const { return mDrawn != 0; }
  const V_t& GetBoxMin() const { return mBoxMin; }
  const V_t& GetBoxMax() const { return mBoxMax; }
  LightState* GetLightState() const { return mpLightState; }

 private:
  void Release();
  // One step of the rule; true when a bird's place or speed changed.
  bool Move(float dt);
  void DrawBirds();

  FlockBird* mpBirds = nullptr;
  Mtx_t* mpMatrices = nullptr;
  int mNumBirds = 0;
  V_t mBoxMin{0, 0, 0};
  V_t mBoxMax{0, 0, 0};
  u32 mNumMeshes = 0;
  Mesh3d_Wii** mpMeshes = nullptr;
  f32 mFrameTimer = 0.0f;
  OBB mBox{};
  u32 mDrawn = 0;
  bool mbBirdsShown = false;  // Host: its first draw of birds is logged
  LightState* mpLightState = nullptr;
  V_t mFleeTarget{0, 0, 0};
  bool mFleeing = false;  // flee on and a player 0 to flee
  u32 mState = STATE_OFF;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void FlockComponentFactoryForceLink();
