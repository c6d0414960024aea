// Mesh effect components: small components that draw a mesh with a twist,
// beside or instead of a MeshComponent. MeshAnimComponent plays a list of
// resident meshes as a flip-book; MeshBlinkingComponent shows a mesh at an
// offset and can blink it; MeshRotateComponent spins a mesh about its Y
// axis (or draws it at a matrix it is given); MeshShearingComponent wobbles
// a mesh with a damped shear. Each keeps its settings record inside itself
// and refreshes its container's world matrix at the start of Update. A mesh
// id of 0 means the container's ROM-instance mesh.
//
// Persistent images: one big-endian word each (the blinking component's
// holds two signed 16-bit words, visible then blinking). Main thread only.
#pragma once

#include "components/componentclass.h"

class Mesh3dStr;
struct Mesh3d_Wii;
class LightState;
struct Frustum6;

// ---- Flip-book ------------------------------------------------------------------------

struct MeshAnimComponentSettings {
  s32 playingAtStart;
  s32 startMessage;
  s32 stopMessage;
  Ptr32<const ComponentListHeader> meshes;  // mesh ids, the frames in order
  f32 frameTime;                            // seconds
  f32 wobble;                               // largest random roll about Z, radians
  s32 loop;
};
static_assert(sizeof(MeshAnimComponentSettings) == 28, "the flip-book settings record is 28 bytes");

class MeshAnimComponent : public ComponentWith<MeshAnimComponent, MeshAnimComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x9559F1E5;
  static constexpr int NUM_FIELDS = 7;
  static constexpr u32 MAX_FRAMES = 16;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  enum Bits : u32 { PLAYING = 1, KEEP_PLAYING = 2, CULLED = 4 };

  using ComponentWith::ComponentWith;
  // Frames past the sixteenth are dropped with a report.
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  int RenderFinishingMove();
  void Message(int msg) override;
  int IsDead() override { return !IsOn(); }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Ignored while a looping flip-book plays; else restarts at frame 0.
  void Start();
  void Stop() { mBits &= ~(PLAYING | KEEP_PLAYING); }
  bool IsOn() const { return (mBits & (PLAYING | KEEP_PLAYING)) != 0; }
  u32 GetFrame() const { return mFrame; }
  u32 GetNumFrames() const { return mNumFrames; }
  const Mtx_t* GetRenderMtx() const { return &mRenderMtx; }

 private:
  static void DrawCB(void* user);
  void Draw();
  int Queue(u16 flags);

  Mtx_t mRenderMtx;
  Mtx_t mRollMtx;
  Mesh3d_Wii* mapFrames[MAX_FRAMES] = {};
  u32 mNumFrames = 0;
  u32 mFrame = 0;
  f32 mTimer = 0.0f;
  u32 mBits = 0;
  bool mReported = false;  // the first step is reported once
};

// ---- Blinking -------------------------------------------------------------------------

struct MeshBlinkingComponentSettings {
  V_t position;
  Q_t orientation;
  s32 visibleAtStart;
  s32 showMessage;
  s32 hideMessage;
  s32 meshId;
  s32 startBlinkingMessage;
  s32 stopBlinkingMessage;
  f32 halfPeriod;  // seconds between toggles
  s32 visibleAfterBlinking;
};
static_assert(sizeof(MeshBlinkingComponentSettings) == 60, "the blinking settings record is 60 bytes");

class MeshBlinkingComponent : public ComponentWith<MeshBlinkingComponent, MeshBlinkingComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x42C6A842;
  static constexpr int NUM_FIELDS = 9;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  using ComponentWith::ComponentWith;
  ~MeshBlinkingComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int IsDead() override { return !mVisible; }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override { mVisible = mSettings.visibleAtStart ? 1 : 0; }

  void StopBlinking();
  int CullAgainstFrustum6(const Frustum6* frustum);
  bool IsVisible() const { return mVisible != 0; }
  bool IsBlinking() const { return mBlinking != 0; }
  Mesh3dStr* GetMesh3dStr() const { return mpMesh; }

 private:
  void UpdateRenderMtx();

  Mesh3dStr* mpMesh = nullptr;
  s16 mVisible = 1;
  s16 mBlinking = 0;
  bool mReported = false;  // the first blink is reported once
  f32 mTimer = 0.0f;
  Mtx_t mRenderMtx;
};

// ---- Rotating -------------------------------------------------------------------------

struct MeshRotateComponentSettings {
  s32 shownAtStart;
  s32 showMessage;
  s32 hideMessage;
  s32 meshId;
  f32 speed;  // radians per second
};
static_assert(sizeof(MeshRotateComponentSettings) == 20, "the rotating settings record is 20 bytes");

class MeshRotateComponent : public ComponentWith<MeshRotateComponent, MeshRotateComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xCDAA4403;
  static constexpr int NUM_FIELDS = 5;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  enum Bits : u8 { SHOWN = 1, LOAD_HANDLED = 2, OWN_MATRIX = 4 };

  MeshRotateComponent(int name, ComponentContainer* owner, const void* defaults);
  ~MeshRotateComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // A matrix to draw at (the spin stops), or null to spin at the own matrix again.
  void SetVisualMtx(const Mtx_t* m);
  void SetFlag(u8 bits) { mBits |= bits; }
  void ClrFlag(u8 bits) { mBits &= (u8)~bits; }
  bool TstFlag(u8 bits) const { return (mBits & bits) != 0; }
  float GetAngle() const { return mAngle; }
  const Mtx_t* GetVisualMtx() const { return mpVisual; }
  LightState* GetLightState() const { return mpLightState; }

 private:
  static void LitDrawCB(void* user);

  u8 mBits = OWN_MATRIX;
  f32 mAngle = 0.0f;
  bool mReported = false;  // the first turn is reported once
  Mesh3dStr* mpMesh = nullptr;
  LightState* mpLightState = nullptr;
  Mtx_t mOwnMtx;
  const Mtx_t* mpVisual;
};

// ---- Shearing -------------------------------------------------------------------------

struct MeshShearingComponentSettings {
  f32 amplitude;
  f32 damping;    // per second
  f32 frequency;  // radians per second
  s32 shearRow2;
  s32 shearRow0;
  s32 shearRow1;
  s32 wobblingAtStart;
  s32 startMessage;
  s32 stopMessage;
  s32 meshId;  // reached by no field: the mesh is the ROM instance's
};
static_assert(sizeof(MeshShearingComponentSettings) == 40, "the shearing settings record is 40 bytes");

class MeshShearingComponent : public ComponentWith<MeshShearingComponent, MeshShearingComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xDE1BF25B;
  static constexpr int NUM_FIELDS = 9;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  enum Bits : u32 { WOBBLING = 1, KEEP_WOBBLING = 2 };

  MeshShearingComponent(int name, ComponentContainer* owner, const void* defaults);
  ~MeshShearingComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int IsDead() override { return !IsOn(); }
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Restarts the wobble at time 0.
  void Start();
  void Stop() { mBits &= ~(WOBBLING | KEEP_WOBBLING); }
  bool IsOn() const { return (mBits & (WOBBLING | KEEP_WOBBLING)) != 0; }
  const Mtx_t* GetShearMtx() const { return &mShearMtx; }

 private:
  static void DrawCB(void* user);

  Mtx_t mRenderMtx;
  Mtx_t mShearMtx;
  Mesh3dStr* mpMesh = nullptr;
  u32 mBits = 0;
  f32 mTime = 0.0f;
  bool mReported = false;  // the first wobble is reported once
};

void MeshEffectFactoriesForceLink();
