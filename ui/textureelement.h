// The picture elements: TextureElement draws a resident texture (its name)
// in one of the texture modes; TextureStrElement streams its textures in
// itself and draws nothing, runs no effects and cannot die until they have
// arrived (the overlay keeps it on its preload list until then);
// SliderElement draws a horizontal track (its name) with a knob at a
// position from 0 to 1. Script classes "textureelement",
// "texturestrelement" and "sliderelement". Owned by the overlay's layers.
// Main thread only.
#pragma once

#include "ui/overlayelement.h"

class TexRomStr;

class TextureElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0xD70B70B8;  // "textureelement"

  TextureElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer, float alpha,
                 int visible, int anchor);
  ~TextureElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  static void DSetTextureMode(int nArgs, int resultSlot);
  static void DSetColor(int nArgs, int resultSlot);

  u32 mSecondTexture;
  s32 mMode;
  float mRed, mGreen, mBlue;
  static VM::VMObject* mpClass;
};

class TextureStrElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x6B1C338B;  // "texturestrelement"

  // Asks for the texture named name at once; unloaded is called by the
  // destructor with the element (may be null).
  TextureStrElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer, float alpha,
                    int visible, void (*unloaded)(OverlayElement*), int anchor);
  ~TextureStrElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  // Effects neither run nor age before the textures are there.
  void Update(Input* input, float dt, int paused) override;
  int IsReadyToDie() override;
  // The texture (and in modes 4 and 5 the second texture) resolved.
  int IsReady() override;

  static void DSetTextureMode(int nArgs, int resultSlot);
  static void DSetColor(int nArgs, int resultSlot);

  void (*mpfUnloaded)(OverlayElement*);
  TexRomStr* mpTexture;
  TexRomStr* mpSecond;
  u32 mSecondTexture;
  s32 mMode;
  float mRed, mGreen, mBlue;
  float mTilesX, mTilesY;
  bool mbHostReadyReported = false;  // Host: its first ready update is logged once
  static VM::VMObject* mpClass;
};

class SliderElement : public OverlayElement {
 public:
  // The anchor is always 0. track is the element's name.
  SliderElement(Keystone::Crc32* track, float x, float y, float height, float width, int layer, Keystone::Crc32* knob,
                float position, float knobHalfWidth, float alpha, int visible);
  ~SliderElement() override;

  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;

  static void DGetScale(int nArgs, int resultSlot);
  static void DSetScale(int nArgs, int resultSlot);
  static void DAddScale(int nArgs, int resultSlot);

  u32 mKnobTexture;
  float mPosition;
  float mKnobHalfWidth;
  static VM::VMObject* mpClass;
};
