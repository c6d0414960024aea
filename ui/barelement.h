// BarElement: a gauge whose bar texture fills part of a frame in one of four
// directions (up, right, down, left), with an optional flashing colour. The
// frame is the element's own texture in its texture mode. Script class
// "barelement". Owned by the overlay's layers; it streams its two textures
// (where a stream file holds them) and waits for them before its effects
// run or it may die; its destructor releases the units, then calls the
// unload callback. Main thread only.
#pragma once

#include "ui/overlayelement.h"

class StreamDataEntry;

class BarElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x4FD93E76;  // "barelement"
  enum { GROW_UP = 0, GROW_RIGHT = 1, GROW_DOWN = 2, GROW_LEFT = 3 };

  // Width before height. unloadCallback must not be null. An unknown
  // direction hash is reported and grows right.
  BarElement(Keystone::Crc32* name, float x, float y, float width, float height, int layer, Keystone::Crc32* barTexture,
             float barX, float barY, float barWidth, float barHeight, float value, int directionHash, float alpha,
             int visible, void (*unloadCallback)(OverlayElement*), int anchor);
  ~BarElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;
  int IsReadyToDie() override;
  int IsReady() override;

  // The filled fraction of the bar: value / max (0 for a max of 0 or less).
  float FillFraction() const;
  void SetMaxValue(float max);

  static void DGetScale(int nArgs, int resultSlot);
  static void DSetScale(int nArgs, int resultSlot);
  static void DAddScale(int nArgs, int resultSlot);
  static void DSetTextureMode(int nArgs, int resultSlot);
  static void DSetBarAtFront(int nArgs, int resultSlot);
  static void DSetFlash(int nArgs, int resultSlot);
  static void DSetMaxValue(int nArgs, int resultSlot);
  static void DGetMaxValue(int nArgs, int resultSlot);

  void (*mpfUnload)(OverlayElement*);
  u32 mBarTexture;
  float mValue;
  float mBarX, mBarY;
  float mBarWidth, mBarHeight;
  float mMax;
  s32 mDirection;
  u32 mSecondTexture;
  s32 mbBarAtFront;
  s32 mTextureMode;
  float mFlashPhase;
  float mFlashRate;
  s32 mbFlash;
  float mFlashRed, mFlashGreen, mFlashBlue;
  StreamDataEntry* mpBarStream;
  StreamDataEntry* mpFrameStream;
  static VM::VMObject* mpClass;

 private:
  void RenderBar(const vec2f* c);
};
