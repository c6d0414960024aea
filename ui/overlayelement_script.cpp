// The 31 script methods shared by every overlay element class. Each finds its
// element through the table in argument 0; a table whose element is gone is
// reported through VM::Error and changes nothing. Positions and sizes cross
// the script boundary as screen fractions. Main thread only.

#include <cstdio>
#include <new>

#include "core/boot_all.h"
#include "core/hostnames.h"
#include "gfx/meadow.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "ui/elementeffect.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

namespace {

// Gives scripts access to overlay elements: reading and changing their rectangle, layer, opacity
// and visibility, and attaching effects. BaseZephyrRows lists the entry points; each one finds its
// element through This or ThisWithNumber, checks its arguments and then acts. Setters turn
// fractions into anchored pixels, and DidItMove lets the effects follow. Several calls that leave
// things as they were report it through VM::NativeDidNothing. New effects are handed over to the
// element, whose list holds four at most.
OverlayElement* This(const char* name) {
  return ScriptClass_This<OverlayElement>(OverlayElement::TYPE, "OverlayElement", name);
}

// The element and its number argument; null (each failure reported) otherwise.
OverlayElement* ThisWithNumber(int nArgs, const char* name, float* value) {
  // The element is looked up before the argument, so a table whose element is gone gives one
  // report and not two.
  OverlayElement* e = This(name);
  if (!e) return nullptr;
  char where[64];
  snprintf(where, sizeof where, "OverlayElement::%s", name);
  // The value is written only when the number check passes, so callers may read it only after a
  // non-null result.
  return OverlayElement::HostNumberArgs(nArgs, where, value, 1) ? e : nullptr;
}

bool Wide() { return Quickstep_isWideScreen != 0; }

// The script's delta in pixels: full-screen units for anchor 6 on a wide
// screen, design units otherwise.
float DeltaX(const OverlayElement* e, float d) { return d * ((e->mAnchor == 6 && Wide()) ? ORTHO_W : 640.0f); }
// With 480 design units, 0.25 is 120 pixels; for anchor 6 on a wide screen it is a quarter of
// ORTHO_H.
float DeltaY(const OverlayElement* e, float d) { return d * ((e->mAnchor == 6 && Wide()) ? ORTHO_H : 480.0f); }

// Host: the log shows each change a script makes through the "add" methods
// (pixels, or the opacity).
void ReportAdded(const OverlayElement* e, const char* field, float now) {
  // Prints the new value and not the amount added; the name appears as its hash.
  OSReport("OverlayElement: %08x %s now %g\n", (u32)e->mName, field, now);
}

// GetHDPosX expects pixels of ORTHO_W, hence the product first. On a wide screen 0.5 becomes 320
// for anchor 3 and W - 320 for anchor 4; on others it stays half of ORTHO_W.
void SetX(OverlayElement* e, float f) { e->mX = OverlayElement::GetHDPosX(e->mAnchor, f * ORTHO_W); }
// The vertical counterpart: on a wide screen 0.25 becomes 120 for anchor 1 and H - 360 for anchor
// 2.
void SetY(OverlayElement* e, float f) { e->mY = OverlayElement::GetHDPosY(e->mAnchor, f * ORTHO_H); }

// After a setter: the effects follow the element; a call that left the
// element as it was and moved no effect did nothing.
void DidItMove(OverlayElement* e, bool unchanged) {
  // UpdateEffects stands first in the condition so that it runs whether or not the element moved.
  // With the operands swapped, a real move would skip it and leave the effects behind.
  if (!e->UpdateEffects() && unchanged) VM::NativeDidNothing();
}

}  // namespace

// The script receives the 32-bit name hash widened to a pointer-sized userdata, not a string and
// not an address to follow.
void OverlayElement::DGetName(int, int r) {
  if (OverlayElement* e = This("DGetName"))
    VM::ReturnUserdata(r, reinterpret_cast<void*>((uintptr_t)e->mName));
  else
    VM::ReturnNil(r);
}

// Inverts GetHDPosX, so a script reads back the fraction it set, within float rounding. The anchor
// cases here and there have to stay matched.
void OverlayElement::DGetXPos(int, int r) {
  OverlayElement* e = This("DGetXPos");
  if (!e) return VM::ReturnNil(r);
  const float W = ORTHO_W;
  if (!Wide()) return VM::ReturnNumber(r, e->mX / W);
  switch (e->mAnchor) {
    case 0:
    case 1:
    // The 640-pixel area is centred for these anchors, so its left margin comes off first: x = W /
    // 2 gives 320 / 640 = 0.5.
    case 2: return VM::ReturnNumber(r, (e->mX - 0.5f * (W - 640.0f)) / 640.0f);
    // Anchor 4 measures from the right edge: x = W gives 1, x = W - 640 gives 0.
    case 4: return VM::ReturnNumber(r, (e->mX - W + 640.0f) / 640.0f);
    case 3: return VM::ReturnNumber(r, e->mX / 640.0f);
    case 6: return VM::ReturnNumber(r, e->mX / W);
    default: return;  // no result
  }
}

// Inverts GetHDPosY. The anchors group differently from the horizontal case: 0, 3 and 4 are
// centred, 1 counts from y = 0 and 2 from y = H.
void OverlayElement::DGetYPos(int, int r) {
  OverlayElement* e = This("DGetYPos");
  if (!e) return VM::ReturnNil(r);
  const float H = ORTHO_H;
  if (!Wide()) return VM::ReturnNumber(r, e->mY / H);
  switch (e->mAnchor) {
    case 0:
    case 3:
    case 4: return VM::ReturnNumber(r, (e->mY - 0.5f * (H - 480.0f)) / 480.0f);
    case 1: return VM::ReturnNumber(r, e->mY / 480.0f);
    case 2: return VM::ReturnNumber(r, (e->mY - H + 480.0f) / 480.0f);
    case 6: return VM::ReturnNumber(r, e->mY / H);
    default: return;
  }
}

void OverlayElement::DGetHeight(int, int r) {
  OverlayElement* e = This("DGetHeight");
  if (!e) return VM::ReturnNil(r);
  // A size has no anchor offset, so only the divisor changes: 120 pixels over 480 is 0.25. Anchor
  // 6 keeps full-screen units.
  VM::ReturnNumber(r, e->mHeight / ((!Wide() || e->mAnchor == 6) ? ORTHO_H : 480.0f));
}

void OverlayElement::DGetWidth(int, int r) {
  OverlayElement* e = This("DGetWidth");
  if (!e) return VM::ReturnNil(r);
  // Same choice as for the height, with 640 as the design width: 160 pixels read back as 0.25.
  VM::ReturnNumber(r, e->mWidth / ((!Wide() || e->mAnchor == 6) ? ORTHO_W : 640.0f));
}

void OverlayElement::DGetLayer(int, int r) {
  OverlayElement* e = This("DGetLayer");
  if (!e) return VM::ReturnNil(r);
  VM::ReturnNumber(r, (float)e->mLayer);
}

void OverlayElement::DGetAlpha(int, int r) {
  OverlayElement* e = This("DGetAlpha");
  if (!e) return VM::ReturnNil(r);
  VM::ReturnNumber(r, e->mAlpha);
}

void OverlayElement::DSetPos(int nArgs, int) {
  OverlayElement* e = This(nullptr);
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DSetPos");
  // Both numbers are read and checked before either is stored, so a bad y cannot leave the element
  // with a new x alone.
  const float x = a.CheckNumber(1), y = a.CheckNumber(2);
  if (!a.Ok()) return;
  const float x0 = e->mX, y0 = e->mY;
  SetX(e, x);
  SetY(e, y);
  // Counts as unchanged only when both coordinates come out exactly equal to the old ones.
  DidItMove(e, e->mX == x0 && e->mY == y0);
}

void OverlayElement::DSetXPos(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DSetXPos", &v)) {
    // The old value is kept because the comparison is made on the remapped pixels, not on the
    // script's fraction.
    const float was = e->mX;
    SetX(e, v);
    DidItMove(e, e->mX == was);
  }
}

void OverlayElement::DSetYPos(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DSetYPos", &v)) {
    const float was = e->mY;
    SetY(e, v);
    DidItMove(e, e->mY == was);
  }
}

void OverlayElement::DSetHeight(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DSetHeight", &v)) {
    const float was = e->mHeight;
    e->mHeight = v * ORTHO_H;
    // Same result as GetHDPosH: ORTHO_H cancels out, so 0.25 becomes 120 on a wide screen unless
    // the anchor is 6.
    if (Wide() && e->mAnchor != 6) e->mHeight *= 480.0f / ORTHO_H;
    DidItMove(e, e->mHeight == was);
  }
}

void OverlayElement::DSetWidth(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DSetWidth", &v)) {
    const float was = e->mWidth;
    e->mWidth = v * ORTHO_W;
    // As for the height, against 640: 0.25 becomes 160 pixels.
    if (Wide() && e->mAnchor != 6) e->mWidth *= 640.0f / ORTHO_W;
    DidItMove(e, e->mWidth == was);
  }
}

void OverlayElement::DSetLayer(int nArgs, int) {
  float v;
  OverlayElement* e = ThisWithNumber(nArgs, "DSetLayer", &v);
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DSetLayer");
  // The first check only proves that the argument is a number; v itself is not used, and the layer
  // is read again as an integer.
  const int layer = a.CheckInt(1);
  if (!a.Ok()) return;
  Overlay* o = Overlay::mpOverlay;
  // Layers run from 0 to 8; a number outside that range is not an error and changes nothing.
  if (layer < 0 || layer > 8) return VM::NativeDidNothing();  // ignored
  // Its own layer, already drawn last there: the move would change nothing.
  if (!o || (layer == e->mLayer && o->HostIsLastInLayer(e))) return VM::NativeDidNothing();
  // The layer field follows only a move that happened, so the element stays
  // findable in the layer it is in.
  if (o->ChangeLayer(e, layer))
    e->mLayer = (s16)layer;
  else
    VM::NativeDidNothing();
}

void OverlayElement::DSetAlpha(int nArgs, int) {
  float v;
  // The value is passed on as given, with no clamp to 0..1.
  if (OverlayElement* e = ThisWithNumber(nArgs, "DSetAlpha", &v)) VM::HostNativeSet(&e->mAlpha, v);
}

void OverlayElement::DAddXPos(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DAddXPos", &v)) {
    // The delta is scaled but not sent through GetHDPosX: mX already holds the anchor's offset,
    // which the remap would add a second time. A delta of 0.1 is 64 pixels in design units.
    e->mX += DeltaX(e, v);
    e->UpdateEffects();
    ReportAdded(e, "x", e->mX);
  }
}

void OverlayElement::DAddYPos(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DAddYPos", &v)) {
    // Scaled like DAddXPos but against the height, so 0.1 is 48 pixels in design units.
    e->mY += DeltaY(e, v);
    e->UpdateEffects();
    ReportAdded(e, "y", e->mY);
  }
}

void OverlayElement::DAddHeight(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DAddHeight", &v)) {
    // A height shares the vertical scale of y, so DeltaY serves both.
    e->mHeight += DeltaY(e, v);
    ReportAdded(e, "height", e->mHeight);
  }
}

void OverlayElement::DAddWidth(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DAddWidth", &v)) {
    e->mWidth += DeltaX(e, v);
    ReportAdded(e, "width", e->mWidth);
  }
}

void OverlayElement::DAddAlpha(int nArgs, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber(nArgs, "DAddAlpha", &v)) {
    // Opacity has no screen unit, so the amount is added unscaled.
    e->mAlpha += v;
    ReportAdded(e, "alpha", e->mAlpha);
  }
}

void OverlayElement::DRemove(int, int) {
  // Remove hands the element to the overlay, so it stays the last use of e.
  if (OverlayElement* e = This("DRemove")) e->Remove();
}

void OverlayElement::DAddWobbleEffect(int nArgs, int) {
  OverlayElement* e = This("DAddWobbleEffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DAddWobbleEffect");
  const float amplitude = a.CheckNumber(1), speed = a.CheckNumber(2);
  // AddEffect takes ownership: it deletes the effect when the list is full and returns false for
  // the null that a failed nothrow new gives, so nothing is left to free here.
  if (a.Ok()) e->AddEffect(new (std::nothrow) WobbleEffect(e, amplitude, speed));
}

void OverlayElement::DAddElasticEffect(int nArgs, int) {
  OverlayElement* e = This("DAddElasticEffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DAddElasticEffect");
  const float kx = a.CheckNumber(1), ky = a.CheckNumber(2), mass = a.CheckNumber(3);
  // The effect is given the width and height as they are at this moment, in pixels.
  if (a.Ok()) e->AddEffect(new (std::nothrow) ElasticEffect(e, e->mWidth, e->mHeight, kx, ky, mass));
}

void OverlayElement::DAddTimerEffect(int nArgs, int) {
  OverlayElement* e = This("DAddTimerEffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DAddTimerEffect");
  const float ramp = a.CheckNumber(1), hold = a.CheckNumber(2);
  const int count = a.CheckInt(3);
  if (!a.Ok()) return;
  // From now on IsReadyToDie goes by the effects: it returns 1 once each one in the list has
  // mbMayDie set, or when the list is empty.
  e->mbDieWhenDone = 1;
  // Takes the address of mAlpha, not its value, which lets the effect work on the element's
  // opacity directly.
  e->AddEffect(new (std::nothrow) TimerEffect(e->mWidth, e->mHeight, &e->mAlpha, ramp, hold, count));
}

// The adders of any count refuse fewer arguments than they read; more than
// they take is reported and the effect is still added, without callbacks.
void OverlayElement::DAddFadeEffect(int nArgs, int) {
  OverlayElement* e = This("DAddFadeEffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DAddFadeEffect");
  // The count includes the table in argument 0, so 3 means table, time and direction.
  a.Need(3);
  const float time = a.CheckNumber(1);
  const u32 direction = a.RawWord(2);
  if (!a.Ok()) return;
  // Host: a direction neither in nor out fades nothing; said once.
  if (direction != FadeEffect::DIR_IN && direction != FadeEffect::DIR_OUT && VM::IsUserdata(a.Arg(2)))
    HostNames_ReportLack("fade direction", direction);
  // These defaults stand when there are too many arguments. AddFadeEffect stores the flag
  // unconditionally, so such a call also clears an mbDieWhenDone set earlier.
  int flag = 0;
  VM::VMObject* callback = nullptr;
  if (nArgs > 5) {
    VM::Error("*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n");
  } else {
    flag = VM::GetAsBool(a.Arg(3));
    callback = VM::GetFunction(a.Arg(4));
  }
  // Unlike the other adders this goes through the element, which swaps out a fade it already holds
  // instead of queueing a second one.
  e->AddFadeEffect(time, (int)direction, flag, callback);
  VM::NativeDidWork();  // added, whatever the count's report says
}

void OverlayElement::DAddAnimationEffect(int nArgs, int) {
  OverlayElement* e = This("addanimationeffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::addanimationeffect");
  // Table, flag, x, y and time are required; a sixth argument, the callback, is the last one
  // accepted.
  a.Need(5);
  const int absolute = a.CheckInt(1);
  const float x = a.CheckNumber(2), y = a.CheckNumber(3), time = a.CheckNumber(4);
  if (!a.Ok()) return;
  u32 callback = 0;
  if (nArgs > 6)
    VM::Error("*** OverlayElement::addanimationeffect - Error, Wrong argument number. ***\n");
  else
    callback = a.Arg(5)->value;
  // The script gives x and y as screen fractions, so they are turned into pixels of ORTHO_W and
  // ORTHO_H for the effect.
  e->AddEffect(new (std::nothrow) AnimationEffect(e, absolute, x * ORTHO_W, y * ORTHO_H, time, (int)callback));
  VM::NativeDidWork();  // added, whatever the count's report says
}

void OverlayElement::DAddExpandEffect(int nArgs, int) {
  OverlayElement* e = This("addexpandeffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::addexpandeffect");
  a.Need(5);
  float n[4];
  // Script arguments 1 to 4 land in n[0] to n[3]; one check after the loop covers them together.
  for (int i = 0; i < 4; i++) n[i] = a.CheckNumber(1 + i);
  if (!a.Ok()) return;
  u32 grow = 0, shrink = 0;
  // Seven is the table, four numbers and two callbacks. Beyond that both callbacks stay 0.
  if (nArgs > 7) {
    VM::Error("*** OverlayElement::addexpandeffect - Error, Wrong argument number. ***\n");
  } else {
    grow = a.Arg(5)->value;
    shrink = a.Arg(6)->value;
  }
  e->AddEffect(new (std::nothrow) ExpandEffect(e, n[0], n[1], n[2], n[3], (int)grow, (int)shrink));
  VM::NativeDidWork();  // added, whatever the count's report says
}

void OverlayElement::DAddRotationEffect(int nArgs, int) {
  OverlayElement* e = This("DAddRotationEffect");
  if (!e) return;
  ScriptArgs a(nArgs, "OverlayElement::DAddRotationEffect");
  a.Need(5);
  const float angle = a.CheckNumber(1), speed = a.CheckNumber(2);
  if (!a.Ok()) return;
  // A pivot is either a number, used as it stands, or an identifier: NEAR_EDGE gives minus half
  // the size and any other gives plus half. For a width of 100 that is -50 or 50.
  auto pivot = [&a](int i, float size) {
    const VM::VarType* v = a.Arg(i);
    if (VM::IsNumber(v)) return VM::GetNumber(v);
    return v->value == RotationEffect::NEAR_EDGE ? -0.5f * size : 0.5f * size;
  };
  e->AddEffect(new (std::nothrow)
                   RotationEffect(e, angle, speed, pivot(3, e->mWidth), pivot(4, e->mHeight), (int)a.Arg(5)->value));
}

void OverlayElement::DGetEffect(int nArgs, int r) {
  OverlayElement* e = This(nullptr);
  ScriptArgs a(nArgs, "OverlayElement::DGetEffect");
  const int i = a.CheckInt(1);
  // Scripts count effects from 1, the list from 0. The element test comes first and guards the
  // reads after it. An index is not a lasting handle: AddEffect inserts by kind and a finished
  // effect's removal shifts the rest down.
  VM::VMObject* t = (e && a.Ok() && i >= 1 && i <= e->mNumEffects) ? e->mapEffects[i - 1]->GetZephyrTable() : nullptr;
  if (t)
    VM::ReturnTable(r, t);
  else
    VM::ReturnNil(r);
}

void OverlayElement::DClearEffects(int, int) {
  OverlayElement* e = This("DClearEffects");
  if (!e) return;
  // Tested before clearing, since ClearEffects returns nothing that would tell whether the list
  // had held an effect.
  if (e->mNumEffects == 0) return VM::NativeDidNothing();  // none to clear
  e->ClearEffects();
}

void OverlayElement::DShow(int, int) {
  // Writes exactly 1 because the base's IsVisisble compares with 1 and does not just test for
  // non-zero.
  if (OverlayElement* e = This("DShow")) VM::HostNativeSet(&e->mbVisible, (s8)1);
}

void OverlayElement::DHide(int, int) {
  if (OverlayElement* e = This("DHide")) VM::HostNativeSet(&e->mbVisible, (s8)0);
}

bool OverlayElement::ReadTextureModeArgs(int nArgs, s32* mode, u32* secondTexture) {
  ScriptArgs a(nArgs, "OverlayElement::settexturemode");
  const u32 name = a.RawWord(1);
  // Three arguments are the table, the mode and the second texture; with another count the default
  // is used.
  const u32 second = nArgs == 3 ? a.RawWord(2) : 0x427D1D44u;
  if (!a.Ok()) return false;
  *mode = ModeCrc2Enum((int)name);
  *secondTexture = second;
  // An unknown mode still succeeds: it is stored as 7, which draws nothing. The outputs are
  // written only after the check, so a failed call leaves the caller's values alone.
  return true;
}

bool OverlayElement::HostNumberArgs(int nArgs, const char* where, float* out, int n) {
  ScriptArgs a(nArgs, where);
  // One more than n, because the table in argument 0 is counted too.
  if (!a.Need(n + 1)) return false;
  for (int i = 1; i <= n; i++) {
    if (!VM::IsNumber(a.Arg(i))) {
      VM::Error("*** %s - Error, value passed in is not a number ***\n", where);
      return false;
    }
    // Script argument i goes to out[i - 1]. If argument 2 fails, out[0] has already been written,
    // so a caller must not use the array after false.
    out[i - 1] = a.CheckNumber(i);
  }
  return true;
}

ScriptClassRows OverlayElement::BaseZephyrRows() {
  // The third column counts arguments with the table included: "setpos" has 3 for table, x and y.
  // The rows with -1 take a varying number and check it themselves through Need. Static storage
  // keeps the rows valid after the function returns.
  static const ScriptClassRow kRows[] = {
      {"getname", nullptr, 1, DGetName},
      {"getxpos", nullptr, 1, DGetXPos},
      {"getypos", nullptr, 1, DGetYPos},
      {"getheight", nullptr, 1, DGetHeight},
      {"getwidth", nullptr, 1, DGetWidth},
      {"getlayer", nullptr, 1, DGetLayer},
      {"getalpha", nullptr, 1, DGetAlpha},
      {"setpos", nullptr, 3, DSetPos},
      {"setxpos", nullptr, 2, DSetXPos},
      {"setypos", nullptr, 2, DSetYPos},
      {"setheight", nullptr, 2, DSetHeight},
      {"setwidth", nullptr, 2, DSetWidth},
      {"setlayer", nullptr, 2, DSetLayer},
      {"setalpha", nullptr, 2, DSetAlpha},
      {"addxpos", nullptr, 2, DAddXPos},
      {"addypos", nullptr, 2, DAddYPos},
      {"addheight", nullptr, 2, DAddHeight},
      {"addwidth", nullptr, 2, DAddWidth},
      {"addalpha", nullptr, 2, DAddAlpha},
      {"remove", nullptr, 1, DRemove},
      {"addwobbleeffect", nullptr, 3, DAddWobbleEffect},
      {"addelasticeffect", nullptr, 4, DAddElasticEffect},
      {"addtimereffect", nullptr, 4, DAddTimerEffect},
      {"addfadeeffect", nullptr, -1, DAddFadeEffect},
      {"addanimationeffect", nullptr, -1, DAddAnimationEffect},
      {"addexpandeffect", nullptr, -1, DAddExpandEffect},
      {"addrotationeffect", nullptr, -1, DAddRotationEffect},
      {"geteffect", nullptr, 2, DGetEffect},
      {"cleareffects", nullptr, 1, DClearEffects},
      {"show", nullptr, 1, DShow},
      {"hide", nullptr, 1, DHide},
  };
  // Ties the table to the count of 31 that the header states; adding or dropping a row stops the
  // build until both are updated.
  static_assert(sizeof kRows / sizeof kRows[0] == 31);
  return ScriptClassRows(kRows, "overlayelement");  // one row each in the in-play report, for every class
}
