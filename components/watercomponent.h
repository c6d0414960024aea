// WaterComponent: a rectangular water surface in its container's XZ plane.
// A height field on a regular grid is stepped with the discrete wave
// equation every 0.02 s of game time (a step that would be unstable for the
// wave speed and spacing is skipped), disturbed by random drops; normals
// are rebuilt every frame. Drawn as a flat-coloured translucent sheet (bin
// 9) and, with a reflection texture, as a second sheet with view-dependent
// reflection coordinates and a Fresnel-like alpha (bin 10). An edge whose
// flag is 0 gets an extra grid line outside it that is simulated but never
// drawn, so waves run on past the drawn edge.
//
// A surface without a positive size and spacing, or with more than 65,536
// grid vertices (the index list is 16-bit), is not made (reported); the
// component then does nothing. Persistent image: one big-endian word that
// nothing else reads. Main thread only.
#pragma once

#include "components/componentclass.h"

class TexRomStr;

struct WaterComponentSettings {
  s32 savedWordAtStart;
  s32 unused4;
  s32 unused8;
  f32 sizeX;
  f32 sizeZ;
  f32 spacing;  // wanted grid spacing
  f32 waveSpeed;
  f32 damping;       // factor applied every step
  s32 lowXEdge;      // 0: an extra column outside the low-x edge
  s32 highXEdge;     // 0: an extra column outside the high-x edge
  s32 highZEdge;     // 0: an extra row outside the high-z edge
  s32 lowZEdge;      // 0: an extra row outside the low-z edge
  f32 dropInterval;  // seconds
  f32 dropStrength;  // height added
  f32 unused56;
  s32 reflectionTexture;  // 0: no reflection pass
  f32 unused64;
  f32 colour[4];  // alpha 0: no colour pass
};
static_assert(sizeof(WaterComponentSettings) == 84, "the water settings record is 84 bytes");

class WaterComponent : public ComponentWith<WaterComponent, WaterComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xFB3314DA;
  static constexpr int NUM_FIELDS = 18;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];
  static constexpr f32 STEP = 0.02f;
  static constexpr u32 MAX_VERTICES = 0x10000;

  using ComponentWith::ComponentWith;
  ~WaterComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override { return Persist_GetU32(p, &mSavedWord); }
  void* PersistenceSave(void* p) override { return Persist_PutU32(p, mSavedWord); }
  void PersistenceReset() override { mSavedWord = (u32)mSettings.savedWordAtStart; }

  bool HasSurface() const { return mpHeights != nullptr; }
  u32 GetColumns() const { return mColumns; }
  u32 GetRows() const { return mRows; }
  f32 GetDx() const { return mDx; }
  f32 GetDz() const { return mDz; }
  u32 GetIndexCount() const { return mIndexCount; }
  const u16* GetIndices() const { return mpIndices; }
  f32 GetAccumulator() const { return mAccumulator; }
  // Grid vertex i (row-major, row r column c at r x columns + c).
  f32 GetHeight(u32 i) const { return mpHeights[i]; }
  const f32* GetPosition(u32 i) const { return mpPositions + 3 * i; }
  const f32* GetNormal(u32 i) const { return mpNormals + 3 * i; }
  const f32* GetTexCoord(u32 i) const { return mpTexCoords + 2 * i; }
  u8 GetVertexAlpha(u32 i) const { return mpColours[4 * i + 3]; }
  // Host: adds to the newest height of vertex i (for tests).
  void HostDisturb(u32 i, f32 h) { mpHeights[i] += h; }

 private:
  static void ColourDrawCB(void* user);
  static void ReflectionDrawCB(void* user);
  void ColourDraw();
  void ReflectionDraw();
  bool IsReflectionReady() const;
  bool MakeSurface();
  void FreeSurface();
  void SimulateStep();
  void UpdateNormals();
  void UpdateReflection();

  u32 mSavedWord = 0;
  f32 mAccumulator = 0.0f;
  bool mRippled = false;  // the first drop is logged
  f32 mDropTimer = 0.0f;
  u32 mColumns = 0;
  u32 mRows = 0;
  f32 mDx = 0.0f;
  f32 mDz = 0.0f;
  TexRomStr* mpReflection = nullptr;
  f32* mpHeights = nullptr;   // A: the newest heights
  f32* mpPrevious = nullptr;  // B
  f32* mpNormals = nullptr;
  f32* mpPositions = nullptr;
  u8* mpColours = nullptr;
  f32* mpTexCoords = nullptr;
  u32 mIndexCount = 0;
  u16* mpIndices = nullptr;
};

void WaterComponentFactoryForceLink();
