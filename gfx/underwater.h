// Underwater effect: the finished frame copied into a texture and drawn back
// over the screen through a 16 x 12 grid whose texture coordinates drift on
// per-vertex sine and cosine waves. Drawn from render bin 12. Main thread only.
#pragma once

#include "host/types.h"

class UnderwaterEffect {
 public:
  static constexpr u32 kColumns = 16;
  static constexpr u32 kRows = 12;
  static constexpr u32 kVerts = kColumns * kRows;
  static constexpr u32 kIndices = (kColumns - 1) * (kRows - 1) * 6;

  // The effect, made once; null (reported) when memory runs out.
  static UnderwaterEffect* Create();
  static void Destroy();
  void Update(float dt);
  void Render();
  static void RenderCB(UnderwaterEffect* effect);

  static UnderwaterEffect* spThis;

  f32* mpPositions = nullptr;
  f32* mpTexCoords = nullptr;
  f32* mpCurPositions = nullptr;
  f32* mpCurTexCoords = nullptr;
  f32* mpWaves = nullptr;
  u32 mColumns = kColumns;
  u32 mRows = kRows;
  f32 mCellWidth = 0.0f;
  f32 mCellHeight = 0.0f;
  u32 mIndexCount = kIndices;
  u16* mpIndices = nullptr;
  f32 mTime = 0.0f;

 private:
  UnderwaterEffect();
  ~UnderwaterEffect();
  bool Whole() const { return mpPositions && mpTexCoords && mpWaves && mpIndices; }
};
static_assert(UnderwaterEffect::kIndices == 990);
