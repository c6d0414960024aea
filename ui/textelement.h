// TextElement: one block of text (a localised or script-made string with up
// to four numbers) word-wrapped to the element's width, placed at its
// position by an alignment, in one font and colour with its own text scale.
// The text is fixed at creation; colour, scale and numbers change through
// the script class "textelement". Owned by the overlay's layers. Main
// thread only.
#pragma once

#include <cstddef>

#include "ui/overlayelement.h"

class TextElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0xADFF2049;  // "textelement"
  static constexpr int TEXT_SIZE = 256;
  static constexpr int MAX_ARGS = 4;

  // text may be null (empty text); args is read for min(argCount, 4) values
  // when argCount is positive. A count above 4 keeps the first four values
  // and draws nothing until the count is set to 4 or fewer. An unknown
  // alignment hash gives flags 0.
  TextElement(float x, float y, int layer, const char* text, float width, float height, int alignmentHash,
              Keystone::Crc32 font, float red, float green, float blue, float alpha, int visible, int anchor,
              int argCount, const float* args);
  ~TextElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;

  // Alignment flags of an alignment hash; 0 for an unknown one.
  static u32 AlignmentFlags(u32 hash);
  // Formats text with the first count of args into out (always terminated).
  // Only integer conversions (d i u x X o c, with flags, width, precision
  // and an h, hh or l modifier) take an argument, and only while arguments
  // remain; "%%" gives "%". Every other directive is copied as it stands,
  // so text from data can never make the formatter read past the arguments.
  static void FormatText(char* out, size_t outSize, const char* text, int count, const u32* args);

  static void DSetColor(int nArgs, int resultSlot);
  static void DSetScale(int nArgs, int resultSlot);
  static void DSetArgs(int nArgs, int resultSlot);
  static void DVal16(int nArgs, int resultSlot);
  static void DGetFontHeight(int nArgs, int resultSlot);
  static void DSetTempScale(int nArgs, int resultSlot);
  static void DRestore(int nArgs, int resultSlot);

  float mRed, mGreen, mBlue;
  u32 mFont;
  float mScaleX, mScaleY;
  float mSavedScaleX, mSavedScaleY;
  u32 mAlignment;
  char mText[TEXT_SIZE];
  s32 mArgCount;
  float mLineHeight;
  u32 maArgs[MAX_ARGS];
  static VM::VMObject* mpClass;
};
