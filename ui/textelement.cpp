// TextElement (see textelement.h). The text doubles as a printf format for
// the integer arguments; it comes from string tables and scripts, so it is
// expanded by FormatText, which gives each conversion at most one of the
// element's own arguments, and the text manager only ever sees "%s".

#include "ui/textelement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/boot_all.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

VM::VMObject* TextElement::mpClass = nullptr;

namespace {

struct AlignEntry {
  u32 hash;
  u32 flags;
};
constexpr AlignEntry kAlignments[] = {
    {0x66D24070, 1},  {0x35D3B237, 2},  {0x4F518D24, 4},  {0x5FC8489C, 9},  {0x0432BEA9, 10}, {0xD0CC869E, 12},
    {0x7E24CB86, 17}, {0x430AB19F, 18}, {0x2FB421BE, 20}, {0xB78B5206, 33}, {0x8AA5281F, 34}, {0xE61BB83E, 36},
};

}  // namespace

TextElement::TextElement(float x, float y, int layer, const char* text, float width, float height, int alignmentHash,
                         Keystone::Crc32 font, float red, float green, float blue, float alpha, int visible, int anchor,
                         int argCount, const float* args)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, anchor), mRed(red), mGreen(green),
      mBlue(blue), mFont(0), mScaleX(1.0f), mScaleY(1.0f), mSavedScaleX(1.0f), mSavedScaleY(1.0f),
      mAlignment(AlignmentFlags((u32)alignmentHash)), mText(), mArgCount(argCount > 0 ? argCount : 0),
      mLineHeight(0.0f), maArgs() {
  if (Quickstep_isWideScreen && anchor == 0) mHeight *= ORTHO_H / ORTHO_SD_H;
  const int given = args ? (mArgCount < MAX_ARGS ? mArgCount : MAX_ARGS) : 0;
  for (int i = 0; i < given; i++) maArgs[i] = ScriptArgs_TruncUnsigned(args[i]);
  mFont = (u32)font;
  mSavedScaleX = mScaleX;
  mSavedScaleY = mScaleY;
  mLineHeight = glTextMgr::CalcHeight(1.0f);
  if (!text) return;
  if (argCount != 0)
    ParseString(mText, sizeof mText, text, args, given);
  else
    snprintf(mText, sizeof mText, "%s", text);
}

TextElement::~TextElement() = default;

u32 TextElement::AlignmentFlags(u32 hash) {
  for (const AlignEntry& a : kAlignments)
    if (a.hash == hash) return a.flags;
  return 0;
}

bool TextElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

namespace {

const ScriptClassRow kTextelementClassRows[] = {
    {"setcolor", nullptr, 4, TextElement::DSetColor},
    {"setscale", nullptr, 3, TextElement::DSetScale},
    {"setargs", nullptr, -1, TextElement::DSetArgs},
    {"val16", nullptr, -1, TextElement::DVal16},
    {"getfontheight", nullptr, 1, TextElement::DGetFontHeight},
    {"settempscale", nullptr, 3, TextElement::DSetTempScale},
    {"restore", nullptr, 1, TextElement::DRestore},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kTextelementClassRowsListed("textelement", {kTextelementClassRows, OverlayElement::BaseZephyrRows()});

}  // namespace

VM::VMObject* TextElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "textelement", {kTextelementClassRows, BaseZephyrRows()});
}

void TextElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void TextElement::FormatText(char* out, size_t outSize, const char* text, int count, const u32* args) {
  if (!out || outSize == 0) return;
  size_t n = 0;
  int used = 0;
  auto append = [&](const char* s, size_t len) {
    for (size_t i = 0; i < len && n + 1 < outSize; i++) out[n++] = s[i];
  };
  for (const char* s = text; s && *s;) {
    if (*s != '%') {
      append(s++, 1);
      continue;
    }
    if (s[1] == '%') {
      append(s, 1);
      s += 2;
      continue;
    }
    // Parse one directive: flags, width, precision, h/hh/l, conversion.
    const char* p = s + 1;
    while (*p && strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    const char* modifier = p;
    if (p[0] == 'h' && p[1] == 'h')
      p += 2;
    else if (*p == 'h' || *p == 'l')
      p++;
    const bool integer = *p && strchr("diuxXoc", *p);
    const size_t len = (size_t)(p - s) + (*p ? 1 : 0);
    if (!integer || used >= count || len > 24) {
      append(s, len);  // not ours to format: shown as it stands
      s += len;
      continue;
    }
    // The directive without its length modifier; arguments are 32-bit.
    char spec[32];
    size_t k = (size_t)(modifier - s);
    memcpy(spec, s, k);
    spec[k++] = *p;
    spec[k] = '\0';
    char piece[64];
    const u32 v = args[used++];
    if (*p == 'd' || *p == 'i')
      snprintf(piece, sizeof piece, spec, (int)(s32)v);
    else if (*p == 'c')
      snprintf(piece, sizeof piece, spec, (int)(u8)v);
    else
      snprintf(piece, sizeof piece, spec, (unsigned)v);
    append(piece, strlen(piece));
    s += len;
  }
  out[n] = '\0';
}

void TextElement::RenderElement() {
  if (mArgCount > MAX_ARGS) return;
  HostDrew();
  char text[TEXT_SIZE * 2];
  FormatText(text, sizeof text, mText, mArgCount, maArgs);
  float sx, sy;
  glTextMgr::GetScale(sx, sy);
  glTextMgr::SetScale(mScaleX, mScaleY);
  // Host: a wrapped line steps down by the element's height or by one line
  // of its font, whichever is more. Scripts pass the height unconverted (a
  // fraction of the screen), which alone would print the next line over the
  // first.
  const Keystone::Crc32 font((int)mFont);
  glTextMgr::SetSize(font);
  u8 glyphW = 0, glyphH = 0;
  glTextMgr::GetSize(glyphW, glyphH);
  const float lineStep = std::max(mHeight, (f32)glyphH * mScaleY);
  glTextMgr::printWrapNow(mX, mY, lineStep, mWidth, mRed, mGreen, mBlue, mAlpha, (glTextBase::AlignFlags_t)mAlignment,
                          font, "%s", text);
  glTextMgr::SetScale(sx, sy);
}

// ---- Script methods ------------------------------------------------------------------
// These take their numbers as they stand, without a type check; a table
// whose element is gone does nothing.

namespace {

TextElement* ThisText() { return ScriptClass_This<TextElement>(TextElement::TYPE); }

// Arguments from script slots 1.. for "setargs" (converted) and "val16" (raw words).
void ReadArgs(int nArgs, bool raw) {
  const ScriptArgs a(nArgs, raw ? "TextElement::DVal16" : "TextElement::DSetArgs");
  TextElement* e = ThisText();
  if (!e) return;
  const int count = nArgs - 1 > 0 ? nArgs - 1 : 0;
  bool same = count == e->mArgCount;
  for (int i = 0; i < TextElement::MAX_ARGS; i++) {
    const u32 v = i >= count ? 0 : raw ? a.Arg(i + 1)->value : ScriptArgs_TruncUnsigned(VM::GetNumber(a.Arg(i + 1)));
    same = same && e->maArgs[i] == v;
    e->maArgs[i] = v;
  }
  e->mArgCount = count;
  if (same) VM::NativeDidNothing();  // the HUD sets its numbers every frame: a repeat does no work
}

}  // namespace

void TextElement::DSetColor(int nArgs, int) {
  const ScriptArgs a(nArgs, "TextElement::DSetColor");
  if (TextElement* e = ThisText()) {
    const float r = VM::GetNumber(a.Arg(1)), g = VM::GetNumber(a.Arg(2)), b = VM::GetNumber(a.Arg(3));
    if (e->mRed == r && e->mGreen == g && e->mBlue == b) return VM::NativeDidNothing();  // already so
    e->mRed = r;
    e->mGreen = g;
    e->mBlue = b;
  }
}

void TextElement::DSetScale(int nArgs, int) {
  const ScriptArgs a(nArgs, "TextElement::DSetScale");
  if (TextElement* e = ThisText()) {
    const float x = VM::GetNumber(a.Arg(1)), y = VM::GetNumber(a.Arg(2));
    if (e->mScaleX == x && e->mSavedScaleX == x && e->mScaleY == y && e->mSavedScaleY == y)
      return VM::NativeDidNothing();  // already so
    e->mScaleX = e->mSavedScaleX = x;
    e->mScaleY = e->mSavedScaleY = y;
  }
}

void TextElement::DSetArgs(int nArgs, int) { ReadArgs(nArgs, false); }

void TextElement::DVal16(int nArgs, int) { ReadArgs(nArgs, true); }

void TextElement::DGetFontHeight(int, int r) {
  TextElement* e = ThisText();
  if (!e) return VM::ReturnNil(r);
  VM::ReturnNumber(r, e->mScaleY * e->mLineHeight / ORTHO_H);
}

void TextElement::DSetTempScale(int nArgs, int) {
  const ScriptArgs a(nArgs, "TextElement::DSetTempScale");
  if (TextElement* e = ThisText()) {
    e->mScaleX *= VM::GetNumber(a.Arg(1));
    e->mScaleY *= VM::GetNumber(a.Arg(2));
  }
}

void TextElement::DRestore(int, int) {
  if (TextElement* e = ThisText()) {
    e->mScaleX = e->mSavedScaleX;
    e->mScaleY = e->mSavedScaleY;
  }
}
