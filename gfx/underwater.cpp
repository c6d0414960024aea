// Underwater effect: grid, waves and the full-screen redraw of the copied
// frame. Main thread only.
#include "gfx/underwater.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/effectbuffer.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"

// Covers the screen with a flat triangle grid and bends the picture by moving its texture
// coordinates while the positions stay put. The constructor fills the arrays, Update rewrites the
// texture coordinates from the accumulated time, and RenderCB, queued by Render, hands those
// arrays to GL by pointer. Create comes first, since spThis holds the one shared instance until
// Destroy.
UnderwaterEffect* UnderwaterEffect::spThis = nullptr;

namespace {

f32* AllocFloats(u32 n) { return static_cast<f32*>(_Mem_AllocAlign(n * sizeof(f32), 5)); }

f32 Clamp01(f32 v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

UnderwaterEffect::UnderwaterEffect() {
  mCellWidth = ORTHO_W / (f32)(kColumns - 1);
  mCellHeight = ORTHO_H / (f32)(kRows - 1);
  mpPositions = AllocFloats(kVerts * 3);
  mpTexCoords = AllocFloats(kVerts * 2);
  mpWaves = AllocFloats(kVerts * 2);
  mpIndices = static_cast<u16*>(_Mem_AllocAlign(kIndices * sizeof(u16), 5));
  mpCurPositions = mpPositions;
  mpCurTexCoords = mpTexCoords;
  if (!Whole()) return;  // Create refuses the half-made effect
  u32 k = 0;
  for (u32 r = 0; r + 1 < kRows; r++) {
    for (u32 c = 0; c + 1 < kColumns; c++) {
      u16 v = (u16)(kColumns * r + c);
      // The literals 16 and 17 step to the next row, so they hold only while kColumns is 16. Row
      // 1, column 2 gives v = 18 and the triangles 18, 34, 19 and 19, 34, 35.
      const u16 tri[6] = {v, (u16)(v + 16), (u16)(v + 1), (u16)(v + 1), (u16)(v + 16), (u16)(v + 17)};
      for (u16 i : tri) mpIndices[k++] = i;
    }
  }
  for (u32 r = 0; r < kRows; r++) {
    for (u32 c = 0; c < kColumns; c++) {
      u32 v = kColumns * r + c;
      mpPositions[3 * v] = (f32)c * mCellWidth;
      mpPositions[3 * v + 1] = (f32)r * mCellHeight;
      mpPositions[3 * v + 2] = 0.0f;
      // The remainder less 50 runs from -50 to 50, so each wave value lies between -1 and 1.
      mpWaves[2 * v] = 0.02f * (f32)(rand() % 101 - 50);
      mpWaves[2 * v + 1] = 0.02f * (f32)(rand() % 101 - 50);
      mpTexCoords[2 * v] = (f32)c / 15.0f;
      mpTexCoords[2 * v + 1] = 1.0f - (f32)r / 11.0f;
    }
  }
}

UnderwaterEffect::~UnderwaterEffect() {
  Mem_Free(mpPositions);
  Mem_Free(mpTexCoords);
  Mem_Free(mpWaves);
  Mem_Free(mpIndices);
}

UnderwaterEffect* UnderwaterEffect::Create() {
  if (spThis) return spThis;
  UnderwaterEffect* effect = new (std::nothrow) UnderwaterEffect();
  if (!effect || !effect->Whole()) {
    OSReport("UnderwaterEffect::Create - Error, no memory for the effect\n");
    delete effect;
    return nullptr;
  }
  return spThis = effect;
}

void UnderwaterEffect::Destroy() {
  delete spThis;
  spThis = nullptr;
}

void UnderwaterEffect::Update(float dt) {
  mTime += dt;
  const f32 pi = 3.14159265f;
  for (u32 r = 0; r < kRows; r++) {
    for (u32 c = 0; c < kColumns; c++) {
      u32 v = kColumns * r + c;
      f32 a = mpWaves[2 * v], b = mpWaves[2 * v + 1];
      // One wave value sets the speed and the other the amplitude, which stays between 0.0005 and
      // 0.0045. The clamp keeps border vertices inside the texture when the wave pushes them past
      // 0 or 1.
      mpTexCoords[2 * v] = Clamp01((f32)c / 15.0f + (0.002f * b + 0.0025f) * std::cos(pi * a * mTime));
      mpTexCoords[2 * v + 1] = Clamp01(1.0f - (f32)r / 11.0f + (0.002f * a + 0.0025f) * std::sin(pi * b * mTime));
    }
  }
}

void UnderwaterEffect::Render() {
  // The queue gets a bare pointer to this object, so the effect must still exist when the callback
  // runs.
  RenderObj_AddCB(
      12, 0, [](void* user) { RenderCB(static_cast<UnderwaterEffect*>(user)); }, this, nullptr);
}

void UnderwaterEffect::RenderCB(UnderwaterEffect* e) {
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glEnable(GL_TEXTURE_2D);
  glEffectResetFrameBufferEXT();
  glEffectAcquireFameBufferEXT();
  glDepthMask(0);
  glColor3f(1, 1, 1);
  glDisableClientState(GL_COLOR_ARRAY_BIT);
  glEnableClientState(GL_TEXCOORD_ARRAY_BIT);
  glVertexPointer(3, 0, 0, e->mpCurPositions);
  glTexCoordPointer(2, 0, 0, e->mpCurTexCoords);
  glDrawElements(GL_TRIANGLES, e->mIndexCount, 0, e->mpIndices);
  glDisableClientState(GL_TEXCOORD_ARRAY_BIT);
  // These are fixed values, not the caller's earlier state.
  glDepthMask(1);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_CULL_FACE);
  GL_PopOrtho();
}
