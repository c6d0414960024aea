// MeshComponent ("mesh"): draws one streamed mesh at its container's world
// matrix. Shown and hidden by messages, fades in and out towards a fixed
// alpha, picks a render bin by keyword, carries a light state for meshes
// with normals and lists the shadow maps that fall on it. Other components
// of the container find it by type and work on its mesh (GetMesh3dStr).
//
// Its factory keeps, per pass, an active and an idle list beside the base
// pass list: a new component stays on the pass list until its mesh
// resolves, then moves to the active list when it needs per-frame work
// (IsNeedUpdate) or to the idle list, which is never updated.
//
// Persistent image (only with a show, hide or fade-out message): one
// big-endian word, 1 visible, 0 hidden or fading out to nothing.
// Main thread only.
#pragma once

#include "components/componentclass.h"

class Mesh3dStr;
class StreamDataEntry;
class LightState;
struct Frustum6;

struct MeshComponentSettings {
  s32 visibleAtStart;
  s32 showMessage;
  s32 hideMessage;
  s32 meshId;
  s32 fadeOutMessage;
  s32 fadeOutEndedMessage;
  f32 fadeOutTime;
  f32 fadedAlpha;
  s32 fadeOutWhenShown;
  s32 fadeInMessage;
  s32 fadeInEndedMessage;
  f32 fadeInTime;
  s32 fadeInWhenShown;
  s32 renderBinKeyword;
  s32 noReceiveShadows;
  s32 noCastShadows;
};
static_assert(sizeof(MeshComponentSettings) == 64, "the mesh settings record is 64 bytes");

class MeshComponent : public Component {
 public:
  static constexpr int TYPE = (int)0xE16F3A56;  // Keystone::Crc32("mesh")
  static constexpr int NUM_FIELDS = 16;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  enum FadeState : u8 { FADE_NONE = 0, FADE_IN = 1, FADE_OUT = 2, FADE_HELD = 3 };
  enum StateBits : u8 { OWNS_SETTINGS = 1, LOAD_HANDLED = 2, VISIBLE = 4 };

  MeshComponent(int name, ComponentContainer* owner, const MeshComponentSettings* defaults);
  ~MeshComponent() override;

  int GetType() override { return TYPE; }
  // Copies the current record into an owned one and applies the overrides;
  // without memory the overrides are dropped (reported).
  void LoadParams(const ComponentHeader* header, int fromArchetype) override;
  void Init() override;
  // Whether hash is a render-bin keyword (0, no keyword, is not).
  static bool IsRenderBinKeyword(u32 hash);
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  int IsDead() override { return !(mStateBits & VISIBLE); }
  unsigned PersistenceSize() override;
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
  bool IsLoaded() const;
  bool IsNeedUpdate();
  bool IsVisible() const { return (mStateBits & VISIBLE) != 0; }
  u8 GetFadeState() const { return mFadeState; }
  u8 GetRenderBin() const { return mRenderBin; }
  float GetAlpha() const;
  LightState* GetLightState() const { return mpLightState; }
  void RenderNow();
  int CullAgainstFrustum6(const Frustum6* frustum);
  void PreDestroy();

 private:
  void Show();
  void StartFadeOut();
  void StartFadeIn();
  void StartShownFade();
  static void LitDrawCB(void* user);
  static void FadingDrawCB(void* user);
  void LitDraw();
  void FadingDraw();

  MeshComponentSettings* mpSettings;
  Mesh3dStr* mpMesh = nullptr;
  u8 mFadeState = FADE_NONE;
  u8 mRenderBin = 0;
  u8 mStateBits = VISIBLE;
  u8 mRenderFlags = 0;
  f32 mFadeTimer = 0.0f;
  LightState* mpLightState = nullptr;
};

class MeshComponentFactory : public ComponentFactory {
 public:
  MeshComponentFactory();
  bool Create() override;
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override;
  void Update(float dt, int pass) override;

  Component* GetActiveHead(int pass) const { return mapActive[pass]; }
  Component* GetIdleHead(int pass) const { return mapIdle[pass]; }

 private:
  Component* mapActive[NUM_PASSES] = {};
  Component* mapIdle[NUM_PASSES] = {};
};

void MeshComponentFactoryForceLink();
