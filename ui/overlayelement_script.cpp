// The 31 script methods shared by every overlay element class. Each finds its
// element through the table in argument 0; a table whose element is gone is
// reported through VM::Error and changes nothing. Positions and sizes cross
// the script boundary as screen fractions. Main thread only.

#include <cstdio>
#include <new>

#include "core/boot_all.h"
#include "gfx/meadow.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "ui/elementeffect.h"
#include "ui/overlay.h"
#include "ui/overlayelement.h"

namespace {

OverlayElement* This(const char* name) {
  return ScriptClass_This<OverlayElement>(OverlayElement::TYPE, "OverlayElement", name);
}

// The element and its number argument; null (both failures reported) otherwise.
OverlayElement* ThisWithNumber(const char* name, float* value) {
  OverlayElement* e = This(name);
  if (!e) return nullptr;
  if (!VM::IsNumber(1)) {
    VM::Error("*** OverlayElement::%s - Error, value passed in is not a number ***\n", name);
    return nullptr;
  }
  *value = VM::GetNumber(1);
  return e;
}

bool Wide() { return Quickstep_isWideScreen != 0; }

// The script's delta in pixels: full-screen units for anchor 6 on a wide
// screen, design units otherwise.
float DeltaX(const OverlayElement* e, float d) { return d * ((e->mAnchor == 6 && Wide()) ? ORTHO_W : 640.0f); }
float DeltaY(const OverlayElement* e, float d) { return d * ((e->mAnchor == 6 && Wide()) ? ORTHO_H : 480.0f); }

void SetX(OverlayElement* e, float f) { e->mX = OverlayElement::GetHDPosX(e->mAnchor, f * ORTHO_W); }
void SetY(OverlayElement* e, float f) { e->mY = OverlayElement::GetHDPosY(e->mAnchor, f * ORTHO_H); }

u32 RawOrZero(int slot) { return VM::IsNil(VM::Slot(slot)) ? 0u : VM::Slot(slot)->value; }

}  // namespace

void OverlayElement::DGetName(int, int r) {
  if (OverlayElement* e = This("DGetName"))
    VM::ReturnUserdata(r, reinterpret_cast<void*>((uintptr_t)e->mName));
  else
    VM::ReturnNil(r);
}

void OverlayElement::DGetXPos(int, int r) {
  OverlayElement* e = This("DGetXPos");
  if (!e) return VM::ReturnNil(r);
  const float W = ORTHO_W;
  if (!Wide()) return VM::ReturnNumber(r, e->mX / W);
  switch (e->mAnchor) {
    case 0:
    case 1:
    case 2: return VM::ReturnNumber(r, (e->mX - 0.5f * (W - 640.0f)) / 640.0f);
    case 4: return VM::ReturnNumber(r, (e->mX - W + 640.0f) / 640.0f);
    case 3: return VM::ReturnNumber(r, e->mX / 640.0f);
    case 6: return VM::ReturnNumber(r, e->mX / W);
    default: return;  // no result
  }
}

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
  VM::ReturnNumber(r, e->mHeight / ((!Wide() || e->mAnchor == 6) ? ORTHO_H : 480.0f));
}

void OverlayElement::DGetWidth(int, int r) {
  OverlayElement* e = This("DGetWidth");
  if (!e) return VM::ReturnNil(r);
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

void OverlayElement::DSetPos(int, int) {
  OverlayElement* e = This(nullptr);
  if (!e) return;
  SetX(e, VM::GetNumber(1));
  SetY(e, VM::GetNumber(2));
  e->UpdateEffects();
}

void OverlayElement::DSetXPos(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DSetXPos", &v)) {
    SetX(e, v);
    e->UpdateEffects();
  }
}

void OverlayElement::DSetYPos(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DSetYPos", &v)) {
    SetY(e, v);
    e->UpdateEffects();
  }
}

void OverlayElement::DSetHeight(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DSetHeight", &v)) {
    e->mHeight = v * ORTHO_H;
    if (Wide() && e->mAnchor != 6) e->mHeight *= 480.0f / ORTHO_H;
    e->UpdateEffects();
  }
}

void OverlayElement::DSetWidth(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DSetWidth", &v)) {
    e->mWidth = v * ORTHO_W;
    if (Wide() && e->mAnchor != 6) e->mWidth *= 640.0f / ORTHO_W;
    e->UpdateEffects();
  }
}

void OverlayElement::DSetLayer(int, int) {
  float v;
  OverlayElement* e = ThisWithNumber("DSetLayer", &v);
  if (!e) return;
  int layer = (int)v;
  if (layer < 0 || layer > 8) return;
  // The layer field follows only a move that happened, so the element stays
  // findable in the layer it is in.
  if (Overlay::mpOverlay && Overlay::mpOverlay->ChangeLayer(e, layer)) e->mLayer = (s16)layer;
}

void OverlayElement::DSetAlpha(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DSetAlpha", &v)) e->mAlpha = v;
}

void OverlayElement::DAddXPos(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DAddXPos", &v)) {
    e->mX += DeltaX(e, v);
    e->UpdateEffects();
  }
}

void OverlayElement::DAddYPos(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DAddYPos", &v)) {
    e->mY += DeltaY(e, v);
    e->UpdateEffects();
  }
}

void OverlayElement::DAddHeight(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DAddHeight", &v)) e->mHeight += DeltaY(e, v);
}

void OverlayElement::DAddWidth(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DAddWidth", &v)) e->mWidth += DeltaX(e, v);
}

void OverlayElement::DAddAlpha(int, int) {
  float v;
  if (OverlayElement* e = ThisWithNumber("DAddAlpha", &v)) e->mAlpha += v;
}

void OverlayElement::DRemove(int, int) {
  if (OverlayElement* e = This("DRemove")) e->Remove();
}

void OverlayElement::DAddWobbleEffect(int, int) {
  if (OverlayElement* e = This("DAddWobbleEffect"))
    e->AddEffect(new (std::nothrow) WobbleEffect(e, VM::GetNumber(1), VM::GetNumber(2)));
}

void OverlayElement::DAddElasticEffect(int, int) {
  if (OverlayElement* e = This("DAddElasticEffect"))
    e->AddEffect(new (std::nothrow)
                     ElasticEffect(e, e->mWidth, e->mHeight, VM::GetNumber(1), VM::GetNumber(2), VM::GetNumber(3)));
}

void OverlayElement::DAddTimerEffect(int, int) {
  OverlayElement* e = This("DAddTimerEffect");
  if (!e) return;
  e->mbDieWhenDone = 1;
  e->AddEffect(new (std::nothrow) TimerEffect(e->mWidth, e->mHeight, &e->mAlpha, VM::GetNumber(1), VM::GetNumber(2),
                                              ScriptArgs_Trunc(VM::GetNumber(3))));
}

void OverlayElement::DAddFadeEffect(int nArgs, int) {
  OverlayElement* e = This("DAddFadeEffect");
  if (!e) return;
  int flag = 0;
  VM::VMObject* callback = nullptr;
  if (nArgs < 3 || nArgs > 5) {
    VM::Error("*** OverlayElement::addfadeeffect - Error, Wrong argument number. ***\n");
  } else {
    if (nArgs >= 4) flag = VM::GetAsBool(3);
    if (nArgs == 5) callback = VM::GetFunction(4);
  }
  e->AddFadeEffect(VM::GetNumber(1), (int)VM::Slot(2)->value, flag, callback);
}

void OverlayElement::DAddAnimationEffect(int nArgs, int) {
  OverlayElement* e = This("addanimationeffect");
  if (!e) return;
  int callback = 0;
  if (nArgs != 5 && nArgs != 6)
    VM::Error("*** OverlayElement::addanimationeffect - Error, Wrong argument number. ***\n");
  else if (nArgs == 6)
    callback = (int)VM::Slot(5)->value;
  e->AddEffect(new (std::nothrow) AnimationEffect(e, ScriptArgs_Trunc(VM::GetNumber(1)), VM::GetNumber(2) * ORTHO_W,
                                                  VM::GetNumber(3) * ORTHO_H, VM::GetNumber(4), callback));
}

void OverlayElement::DAddExpandEffect(int nArgs, int) {
  OverlayElement* e = This("addexpandeffect");
  if (!e) return;
  u32 grow = 0, shrink = 0;
  if (nArgs < 5 || nArgs > 7) {
    VM::Error("*** OverlayElement::addexpandeffect - Error, Wrong argument number. ***\n");
  } else {
    if (nArgs >= 6) grow = RawOrZero(5);
    if (nArgs == 7) shrink = RawOrZero(6);
  }
  e->AddEffect(new (std::nothrow) ExpandEffect(e, VM::GetNumber(1), VM::GetNumber(2), VM::GetNumber(3),
                                               VM::GetNumber(4), (int)grow, (int)shrink));
}

void OverlayElement::DAddRotationEffect(int, int) {
  OverlayElement* e = This("DAddRotationEffect");
  if (!e) return;
  auto pivot = [](int slot, float size) {
    const VM::VarType* v = VM::Slot(slot);
    if (VM::IsNumber(v)) return VM::GetNumber(v);
    return v->value == RotationEffect::NEAR_EDGE ? -0.5f * size : 0.5f * size;
  };
  e->AddEffect(new (std::nothrow) RotationEffect(e, VM::GetNumber(1), VM::GetNumber(2), pivot(3, e->mWidth),
                                                 pivot(4, e->mHeight), (int)RawOrZero(5)));
}

void OverlayElement::DGetEffect(int, int r) {
  OverlayElement* e = This(nullptr);
  int i = ScriptArgs_Trunc(VM::GetNumber(1));
  VM::VMObject* t = (e && i >= 1 && i <= e->mNumEffects) ? e->mapEffects[i - 1]->GetZephyrTable() : nullptr;
  if (t)
    VM::ReturnTable(r, t);
  else
    VM::ReturnNil(r);
}

void OverlayElement::DClearEffects(int, int) {
  if (OverlayElement* e = This("DClearEffects")) e->ClearEffects();
}

void OverlayElement::DShow(int, int) {
  if (OverlayElement* e = This("DShow")) e->mbVisible = 1;
}

void OverlayElement::DHide(int, int) {
  if (OverlayElement* e = This("DHide")) e->mbVisible = 0;
}

void OverlayElement::ReadTextureModeArgs(int nArgs, s32* mode, u32* secondTexture) {
  *mode = ModeCrc2Enum((int)VM::Slot(1)->value);
  *secondTexture = nArgs == 3 ? VM::Slot(2)->value : 0x427D1D44u;
}

ScriptClassRows OverlayElement::BaseZephyrRows() {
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
  static_assert(sizeof kRows / sizeof kRows[0] == 31);
  return kRows;
}
