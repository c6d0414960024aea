// ParamParticlesComponent: a particle emitter whose particles are closed
// form. Each particle has a fixed slot in the emission cycle (slot k is born
// k / rate into it) and stores only its initial velocity, plus its initial
// position when the emitter has an area or works in world space; at age a
// it stands at start + velocity a + acceleration a^2 / 2. Nothing is
// integrated per frame. It draws textured quads that grow with age and take
// their colour from a four-key gradient (optionally facing the camera), or
// distortion quads for heat haze, from render bin 9.
//
// One-shot emitters give birth to every slot when started and are dead
// once the last particle has aged out; continuous emitters rebirth their
// slots cyclically until stopped, then let the live particles finish. The
// global script functions "particles_start", "particles_stop",
// "particles_setlocalposnormal" and "particles_settexture" act on the
// calling script's emitter. An emitter without slots or without a positive
// rate has no particles (reported).
//
// Persistent image: one big-endian word, 1 for a continuous emitter that
// is on. Main thread only.
#pragma once

#include "components/componentclass.h"

struct ParamParticlesComponentSettings {
  V_t position;  // emitter placement in the container
  Q_t orientation;
  s32 startMessage;
  s32 stopMessage;
  s32 diedOutMessage;  // sent to the container when a started emission has died out
  s32 max;             // particle slots
  f32 rate;            // particles per second
  f32 lifetime;        // seconds
  f32 speed;           // along the emitter's z axis
  f32 spinSpeed;       // radians per second
  V_t spread;          // velocity spread per axis
  V_t area;            // emission area half-extents
  V_t acceleration;
  f32 halfWidth;  // at birth
  f32 halfHeight;
  f32 halfWidthGrowth;  // over the lifetime
  f32 halfHeightGrowth;
  u32 colourKeys[4];  // at ages 0, 1/3, 2/3, 1 of the lifetime: red bits 0-7 ... alpha 24-31
  s32 texture;
  s32 blend;
  u32 flags;
};
static_assert(sizeof(ParamParticlesComponentSettings) == 140, "the particle settings record is 140 bytes");

class ParamParticlesComponent : public ComponentWith<ParamParticlesComponent, ParamParticlesComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xBFDF3DDE;
  static constexpr int NUM_FIELDS = 30;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  // Settings flags.
  enum Flags : u32 {
    CONTINUOUS = 2,
    BILLBOARD = 4,
    ELLIPSOID = 8,
    WORLD_SPACE = 16,
    HEAT_HAZE = 32,
    RENDER_FLAG_2 = 128,
    RENDER_FLAG_4 = 256,
    START_AT_CREATION = 512,
  };
  // State bits.
  enum State : u16 {
    PARTICLE_32 = 1,
    SPINNING = 2,
    HAS_SPREAD = 4,
    HAS_AREA = 8,
    STARTED = 16,
    STOPPING = 32,
    FINISHED = 64,
    RESTART_PENDING = 128,
    FRESH_CYCLE = 256,
  };

  struct Particle16 {
    V_t velocity;
    u32 noDraw;  // sign bit: the slot is not drawn
  };
  struct Particle32 {
    V_t velocity;
    u32 noDraw;
    V_t position;
    u32 pad;
  };
  static_assert(sizeof(Particle16) == 16 && sizeof(Particle32) == 32);

  ParamParticlesComponent(int name, ComponentContainer* owner, const void* defaults);
  ~ParamParticlesComponent() override;
  bool IsZephyrType(int type) override;
  void Init() override;
  // Whether hash is a blend keyword (0, none, is not: it draws unblended).
  static bool IsBlendKeyword(u32 hash);
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int IsDead() override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;
  bool IsZephyrObject() override { return true; }

  void Start();
  void Stop();
  // Continuous emitters only: emitting and not stopping, or a restart pending.
  bool IsOn() const;
  void SetLocalMtx(const Mtx_t* m);
  // Refreshes the emitter's world position and velocity from the local matrix.
  void UpdateMtx();
  void EstimateRadius();
  // Positions of up to n particles, one per age band of T / n (the first
  // drawable slot whose age lies in the band); the number written.
  int GetParticlePositionList(V_t* out, int n) const;
  float GetLifetime() const { return mSettings.lifetime; }
  void GetSize(float* w, float* h) const {
    *w = mSettings.halfWidth;
    *h = mSettings.halfHeight;
  }
  void GetGrowth(float* w, float* h) const {
    *w = mSettings.halfWidthGrowth;
    *h = mSettings.halfHeightGrowth;
  }
  void SetTexture(u32 texture) { mTexture = texture; }
  u32 GetTexture() const { return mTexture; }
  u16 GetState() const { return mState; }
  float GetTime() const { return mTime; }
  float GetPeriod() const { return mPeriod; }
  float GetRadius() const { return mRadius; }
  float GetMotionAllowance() const { return mMotionAllowance; }
  const V_t& GetEmitterPos() const { return mEmitterPos; }
  int NumSlots() const { return mpParticles ? mSettings.max : 0; }
  // Slot k's age this frame, and whether it is drawn.
  float SlotAge(int k) const;
  bool IsSlotDrawn(int k) const;
  // Slot k's position (emitter-relative unless the emitter is world-space).
  V_t SlotPosition(int k) const;

  static void RegisterZephyrFunctions();
  static void DStart(int nArgs, int resultSlot);
  static void DStop(int nArgs, int resultSlot);
  static void DSetLocalPosNormal(int nArgs, int resultSlot);
  static void DSetTexture(int nArgs, int resultSlot);

 private:
  static void DrawCB(void* user);
  void RenderInternal();
  void Birth(int k);
  void Restart();
  Particle16* Slot(int k) const;

  u8* mpParticles = nullptr;
  Mtx_t mLocalMtx;
  V_t mEmitterPos{0, 0, 0};
  f32 mTime = 0.0f;
  V_t mEmitVelocity{0, 0, 0};
  u16 mState = FRESH_CYCLE;
  u32 mTexture = 0;
  f32 mAngle;
  f32 mRadius = 0.0f;
  f32 mMotionAllowance = 0.0f;
  f32 mPeriod = 0.0f;  // T
};

void ParamParticlesComponentFactoryForceLink();
