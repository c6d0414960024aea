// CounterElement: a background texture (the element's name, drawn in its
// texture mode) with a number printed over it through a printf format.
// Script class "counterelement". Owned by the overlay's layers. Main thread
// only.
#pragma once

#include "ui/overlayelement.h"

class CounterElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x6DC06127;  // "counterelement"
  static constexpr int FORMAT_SIZE = 32;

  // The anchor is always 0. A format that does not print exactly one float
  // is not kept (the counter then prints nothing).
  CounterElement(int layer, Keystone::Crc32* name, float x, float y, float width, float height, const char* format,
                 float textX, float textY, int alignmentHash, Keystone::Crc32 textSize, float red, float green,
                 float blue, float alpha, int visible);
  ~CounterElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;

  static void DGetCounter(int nArgs, int resultSlot);
  static void DSetCounter(int nArgs, int resultSlot);
  static void DIncrCounter(int nArgs, int resultSlot);
  static void DSetTextureMode(int nArgs, int resultSlot);

  float mCounter;
  char mFormat[FORMAT_SIZE];
  u32 mTextSize;
  s32 mAlignment;
  float mTextX, mTextY;
  float mTextRed, mTextGreen, mTextBlue;
  u32 mSecondTexture;
  s32 mTextureMode;
  static VM::VMObject* mpClass;
};
