// CounterElement (see counterelement.h).

#include "ui/counterelement.h"

#include <cstdio>
#include <cstring>

#include "gfx/gltextmgr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

// Shows a texture with a formatted number printed over it, and lets scripts read, set and add to
// that number. The format is checked once in the constructor and kept as text; the number is
// turned into characters again at each draw, so a new value needs no further step to appear. Both
// script writers pass through Count, which stores the value, logs a change and reports a repeat as
// doing nothing.
VM::VMObject* CounterElement::mpClass = nullptr;

CounterElement::CounterElement(int layer, Keystone::Crc32* name, float x, float y, float width, float height,
                               const char* format, float textX, float textY, int alignmentHash,
                               Keystone::Crc32 textSize, float red, float green, float blue, float alpha, int visible)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, 0), mCounter(0.0f), mFormat(),
      mTextSize((u32)textSize), mAlignment(glTextBase::CENTRE),  // an unknown alignment hash centres
      mTextX(textX), mTextY(textY), mTextRed(red), mTextGreen(green), mTextBlue(blue), mSecondTexture(0),
      mTextureMode(0) {
  // The stored text later serves as a printf format with one double argument, so a format that
  // fails the check must not get in: it would make snprintf read arguments that were not passed. A
  // null or refused format leaves mFormat empty, which RenderElement tests for.
  if (format && FormatTakesOneFloat(format)) snprintf(mFormat, sizeof mFormat, "%s", format);
  mHostNames.FromCall(mName, "texture");
  switch ((u32)alignmentHash) {
    case 0x35D3B237: mAlignment = glTextBase::LEFT; break;
    case 0x66D24070: mAlignment = glTextBase::CENTRE; break;
    case 0x4F518D24: mAlignment = glTextBase::RIGHT; break;
    default: break;
  }
}

CounterElement::~CounterElement() = default;

bool CounterElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

namespace {

// Only this table is given to the script class, without the base rows, so a method inherited from
// the base is reachable by scripts only if it has a row here.
const ScriptClassRow kCounterelementClassRows[] = {
    {"addfadeeffect", nullptr, -1, CounterElement::DAddFadeEffect},
    {"addanimationeffect", nullptr, -1, CounterElement::DAddAnimationEffect},
    {"geteffect", nullptr, 2, CounterElement::DGetEffect},
    {"cleareffects", nullptr, 1, CounterElement::DClearEffects},
    {"getname", nullptr, 1, CounterElement::DGetName},
    {"getlayer", nullptr, 1, CounterElement::DGetLayer},
    {"getalpha", nullptr, 1, CounterElement::DGetAlpha},
    {"setpos", nullptr, 3, CounterElement::DSetPos},
    {"setlayer", nullptr, 2, CounterElement::DSetLayer},
    {"setalpha", nullptr, 2, CounterElement::DSetAlpha},
    {"remove", nullptr, 1, CounterElement::DRemove},
    {"show", nullptr, 1, CounterElement::DShow},
    {"hide", nullptr, 1, CounterElement::DHide},
    {"getcounter", nullptr, 1, CounterElement::DGetCounter},
    {"setcounter", nullptr, 2, CounterElement::DSetCounter},
    {"incrcounter", "counterelement_addcounter", 2, CounterElement::DIncrCounter},
    {"settexturemode", nullptr, -1, CounterElement::DSetTextureMode},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCounterelementClassRowsListed("counterelement", {kCounterelementClassRows});

}  // namespace

VM::VMObject* CounterElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "counterelement", kCounterelementClassRows);
}

void CounterElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void CounterElement::RenderElement() {
  HostDrew();
  vec2f c[4];
  for (int i = 0; i < 4; i++) GetPostEffectPos(i, &c[i].x, &c[i].y);
  const float white[4] = {1, 1, 1, mAlpha};
  DrawTextureMode(mTextureMode, (int)mName, (int)mSecondTexture, c, white, vec2f{1, 1});
  // An empty format still shows the texture, since that is already drawn, but every draw then
  // reports the error and prints no number.
  if (!mFormat[0]) {
    VM::Error("*** CounterElement::DIncrement - Error, invalid string. ***\n");
    return;
  }
  char text[64];
  // With the format "%.1f" a counter of 2.5 becomes "2.5". The buffer holds 63 characters and the
  // terminator; longer text is cut.
  snprintf(text, sizeof text, mFormat, (double)mCounter);
  // The finished text goes through "%s" so that a percent sign in it is not read as another
  // conversion. It is placed from mX and mY plus the text offset, for example 100 + 12 = 112, not
  // from the corners used for the texture, but it shares the element's alpha.
  glTextMgr::printNow(mX + mTextX, mY + mTextY, mTextRed, mTextGreen, mTextBlue, mAlpha,
                      (glTextBase::AlignFlags_t)mAlignment, Keystone::Crc32((int)mTextSize), "%s", text);
}

namespace {

CounterElement* ThisCounter(const char* method = nullptr) {
  return ScriptClass_This<CounterElement>(CounterElement::TYPE, "CounterElement", method);
}

// Host: the log shows each change of the number.
void Count(CounterElement* e, float v) {
  // The counter starts at 0, so setting a new counter to 0 ends here without a log line. NaN
  // equals nothing, itself included, and is stored each time.
  if (v == e->mCounter) return VM::NativeDidNothing();  // already so
  e->mCounter = v;
  OSReport("CounterElement: %08x counts %g\n", (u32)e->mName, v);
}

}  // namespace

void CounterElement::DGetCounter(int, int r) {
  CounterElement* e = ThisCounter("DGetCounter");
  if (!e) return;
  VM::ReturnNumber(r, e->mCounter);
}

void CounterElement::DSetCounter(int nArgs, int) {
  CounterElement* e = ThisCounter("DSetCounter");
  float v;
  if (e && HostNumberArgs(nArgs, "CounterElement::DSetCounter", &v, 1)) Count(e, v);
}

void CounterElement::DIncrCounter(int nArgs, int) {
  CounterElement* e = ScriptClass_ThisOr<CounterElement>(CounterElement::TYPE,
                                                         "Error: incrcounter() - could not find Zephyr Object ***\n");
  ScriptArgs a(nArgs, "CounterElement::DIncrCounter");
  if (!e || !a.Need(2)) return;
  // The type is tested here first, so a wrong argument gets this method's own message and leaves
  // the counter unchanged.
  if (!VM::IsNumber(a.Arg(1))) {
    VM::Error("Error: incrcounter() - param 1 is not a number ***\n");
    return;
  }
  // The sum is kept as a float: at 16777216, adding 1 rounds back to 16777216, and Count treats it
  // as no change.
  Count(e, e->mCounter + a.CheckNumber(1));
}

void CounterElement::DSetTextureMode(int nArgs, int) {
  CounterElement* e = ThisCounter();
  // The reader writes straight into the element's mode and second texture; the texture's name is
  // recorded only when it reports success.
  if (e && ReadTextureModeArgs(nArgs, &e->mTextureMode, &e->mSecondTexture))
    e->mHostNames.FromCall(e->mSecondTexture, "texture");
}
