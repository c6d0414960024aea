// CounterElement (see counterelement.h).

#include "ui/counterelement.h"

#include <cstdio>
#include <cstring>

#include "gfx/gltextmgr.h"
#include "script/dscriptmgr.h"

VM::VMObject* CounterElement::mpClass = nullptr;

CounterElement::CounterElement(int layer, Keystone::Crc32* name, float x, float y, float width, float height,
                               const char* format, float textX, float textY, int alignmentHash,
                               Keystone::Crc32 textSize, float red, float green, float blue, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, 0),
      mCounter(0.0f),
      mFormat(),
      mTextSize((u32)textSize),
      mAlignment(glTextBase::CENTRE),  // an unknown alignment hash centres
      mTextX(textX),
      mTextY(textY),
      mTextRed(red),
      mTextGreen(green),
      mTextBlue(blue),
      mSecondTexture(0),
      mTextureMode(0) {
  if (format && FormatTakesOneFloat(format)) snprintf(mFormat, sizeof mFormat, "%s", format);
  switch ((u32)alignmentHash) {
    case 0x35D3B237: mAlignment = glTextBase::LEFT; break;
    case 0x66D24070: mAlignment = glTextBase::CENTRE; break;
    case 0x4F518D24: mAlignment = glTextBase::RIGHT; break;
    default: break;
  }
}

CounterElement::~CounterElement() = default;

bool CounterElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

VM::VMObject* CounterElement::GetZephyrClass() {
  if (!ElementClass_Make(&mpClass)) return mpClass;
  struct Method {
    const char* name;
    const char* debugName;
    int count;
    VM::NativeFn fn;
  };
  static const Method kMethods[] = {
      {"addfadeeffect", "counterelement_addfadeeffect", -1, DAddFadeEffect},
      {"addanimationeffect", "counterelement_addanimationeffect", -1, DAddAnimationEffect},
      {"geteffect", "counterelement_geteffect", 2, DGetEffect},
      {"cleareffects", "counterelement_cleareffects", 1, DClearEffects},
      {"getname", "counterelement_getname", 1, DGetName},
      {"getlayer", "counterelement_getlayer", 1, DGetLayer},
      {"getalpha", "counterelement_getalpha", 1, DGetAlpha},
      {"setpos", "counterelement_setpos", 3, DSetPos},
      {"setlayer", "counterelement_setlayer", 2, DSetLayer},
      {"setalpha", "counterelement_setalpha", 2, DSetAlpha},
      {"remove", "counterelement_remove", 1, DRemove},
      {"show", "counterelement_show", 1, DShow},
      {"hide", "counterelement_hide", 1, DHide},
      {"getcounter", "counterelement_getcounter", 1, DGetCounter},
      {"setcounter", "counterelement_setcounter", 2, DSetCounter},
      {"incrcounter", "counterelement_addcounter", 2, DIncrCounter},
      {"settexturemode", "counterelement_settexturemode", -1, DSetTextureMode},
  };
  for (const Method& m : kMethods) DScriptMgr::AddClassFunction(mpClass, m.name, m.debugName, m.count, m.fn, nullptr);
  return mpClass;
}

void CounterElement::DestroyZephyrClass() { ElementClass_Drop(&mpClass); }

void CounterElement::RenderElement() {
  vec2f c[4];
  for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
  const float white[4] = {1, 1, 1, mAlpha};
  DrawTextureMode(mTextureMode, (int)mName, (int)mSecondTexture, c, white, vec2f{1, 1});
  if (!mFormat[0]) {
    VM::Error("*** CounterElement::DIncrement - Error, invalid string. ***\n");
    return;
  }
  char text[64];
  snprintf(text, sizeof text, mFormat, (double)mCounter);
  glTextMgr::printNow(mX + mTextX, mY + mTextY, mTextRed, mTextGreen, mTextBlue, mAlpha,
                      (glTextBase::AlignFlags_t)mAlignment, Keystone::Crc32((int)mTextSize), "%s", text);
}

namespace {

CounterElement* ThisCounter() { return static_cast<CounterElement*>(ZephyrObject::GetThis(CounterElement::TYPE)); }

}  // namespace

void CounterElement::DGetCounter(int, int r) {
  CounterElement* e = ThisCounter();
  if (!e) {
    VM::Error("*** CounterElement::DGetCounter - Error, could not find Zephyr Object ***\n");
    return;
  }
  VM::ReturnNumber(r, e->mCounter);
}

void CounterElement::DSetCounter(int, int) {
  CounterElement* e = ThisCounter();
  if (!e) {
    VM::Error("*** CounterElement::DSetCounter - Error, could not find Zephyr Object ***\n");
  } else if (!VM::IsNumber(1)) {
    VM::Error("*** CounterElement::DSetCounter - Error, value passed in is not a number ***\n");
  } else {
    e->mCounter = VM::GetNumber(1);
  }
}

void CounterElement::DIncrCounter(int, int) {
  CounterElement* e = ThisCounter();
  if (!e) {
    VM::Error("Error: incrcounter() - could not find Zephyr Object ***\n");
  } else if (!VM::IsNumber(1)) {
    VM::Error("Error: incrcounter() - param 1 is not a number ***\n");
  } else {
    e->mCounter += VM::GetNumber(1);
  }
}

void CounterElement::DSetTextureMode(int nArgs, int) {
  if (CounterElement* e = ThisCounter()) ReadTextureModeArgs(nArgs, &e->mTextureMode, &e->mSecondTexture);
}
