// CircularElement: a ring segment (an arc between two radii) drawn as a
// background, a fill covering current / maximum of the ring, and a texture
// on top (the element's name). The ring is computed once at construction
// around the element's position; moving the element later does not move
// it. Script class "circularelement". Owned by the overlay's layers. Main
// thread only.
#pragma once

#include "ui/overlayelement.h"

class CircularElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x1E90B321;  // "circularelement"
  static constexpr int NUM_VERTS = 66;

  // x, y: the centre; radii in pixels, angles in radians. The anchor is 0
  // and the size 0. Without memory for the ring, the element draws nothing.
  CircularElement(Keystone::Crc32* top, Keystone::Crc32* fill, Keystone::Crc32* background, float x, float y,
                  float firstRadius, float secondRadius, float startAngle, float endAngle, int layer, float alpha,
                  int visible);
  ~CircularElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  // The number of fill vertices drawn for the current fraction (0 when
  // none): 66 x fraction, made even, at most 66.
  int FillVertexCount() const;

  static void DSetMaxValue(int nArgs, int resultSlot);
  static void DSetCurrentValue(int nArgs, int resultSlot);

  float mFraction;
  float mMaximum;
  float mCurrent;
  u32 mFillTexture;
  u32 mBackgroundTexture;
  vec2f* mpVerts;
  vec2f* mpTexCoords;
  static VM::VMObject* mpClass;

 private:
  void DrawStrip(u32 texture, int count) const;
};
