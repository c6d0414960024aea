// OverlayElement (see overlayelement.h): construction with the wide-screen
// remap, the effect list, the corners after effects and the base's update.
// The shared script methods live in overlayelement_script.cpp, the drawers
// and ParseString in overlayelement_draw.cpp.

#include "ui/overlayelement.h"

#include <new>
#include <typeinfo>

#include "core/boot_all.h"
#include "core/inplay.h"
#include "gfx/meadow.h"
#include "host/os.h"
#include "ui/elementeffect.h"
#include "ui/overlay.h"

OverlayElement::OverlayElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchor)
    : mX(x), mY(y), mHeight(height), mWidth(width), mName(name ? (u32)*name : 0u), mAlpha(alpha), mapEffects(),
      mAnchor((s16)anchor), mLayer((s16)layer), mNumEffects(0), mbVisible((s8)visible), mbDieWhenDone(0),
      mbFreezeOnPause(1) {
  mX = GetHDPosX(mAnchor, mX);
  mY = GetHDPosY(mAnchor, mY);
  mWidth = GetHDPosW(mAnchor, mWidth);
  mHeight = GetHDPosH(mAnchor, mHeight);
  Overlay* o = Overlay::mpOverlay;
  if (o && (o->IsPaused() || o->mSystemConditions != 0)) mbFreezeOnPause = 0;
}

OverlayElement::~OverlayElement() {
  for (int i = 0; i < mNumEffects; i++) delete mapEffects[i];
  mNumEffects = 0;
}

bool OverlayElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || ZephyrObject::IsZephyrType(typeCrc); }

// ---- Wide-screen remap -------------------------------------------------------------

float OverlayElement::GetHDPosX(int anchor, float x) {
  if (!Quickstep_isWideScreen) return x;
  const float W = ORTHO_W;
  switch (anchor) {
    case 0:
    case 1:
    case 2: return (x / W) * 640.0f + 0.5f * (W - 640.0f);
    case 3: return (x / W) * 640.0f;
    case 4: return W - 640.0f * (1.0f - x / W);
    default: return x;
  }
}

float OverlayElement::GetHDPosY(int anchor, float y) {
  if (!Quickstep_isWideScreen) return y;
  const float H = ORTHO_H;
  switch (anchor) {
    case 0:
    case 3:
    case 4: return (y / H) * 480.0f + 0.5f * (H - 480.0f);
    case 1: return (y / H) * 480.0f;
    case 2: return H - 480.0f * (1.0f - y / H);
    default: return y;
  }
}

float OverlayElement::GetHDPosW(int anchor, float width) {
  if (!Quickstep_isWideScreen || anchor == 6) return width;
  return 640.0f * (width / ORTHO_W);
}

float OverlayElement::GetHDPosH(int anchor, float height) {
  if (!Quickstep_isWideScreen || anchor == 6) return height;
  return 480.0f * (height / ORTHO_H);
}

// ---- Effects -----------------------------------------------------------------------

void OverlayElement::DeleteEffectAt(int i) {
  delete mapEffects[i];
  for (int k = i; k + 1 < mNumEffects; k++) mapEffects[k] = mapEffects[k + 1];
  mNumEffects--;
  mapEffects[(int)mNumEffects] = nullptr;
}

bool OverlayElement::AddEffect(ElementEffects* effect) {
  if (!effect) return false;
  if (mNumEffects >= MAX_EFFECTS) {  // the list never grows past four
    delete effect;
    return false;
  }
  int i = 0;
  while (i < mNumEffects && mapEffects[i]->mKind >= effect->mKind) i++;
  for (int k = mNumEffects; k > i; k--) mapEffects[k] = mapEffects[k - 1];
  mapEffects[i] = effect;
  mNumEffects++;
  HostReportEffect(effect);
  return true;
}

// Host: the log shows every effect an element takes (its name hash).
void OverlayElement::HostReportEffect(ElementEffects* effect) {
  OSReport("OverlayElement: %08x takes effect %08x\n", (u32)mName, (u32)effect->GetName());
  InPlay_Count(INPLAY_EFFECT, effect->GetName());
}

void OverlayElement::AddFadeEffect(float time, int direction, int dieWhenDone, VM::VMObject* callback) {
  mbDieWhenDone = (s8)dieWhenDone;
  FadeEffect* fade = new (std::nothrow) FadeEffect(mWidth, mHeight, &mAlpha, time, direction, callback);
  if (!fade) return;
  for (int i = 0; i < mNumEffects && mapEffects[i]->mKind >= fade->mKind; i++) {
    if (mapEffects[i]->GetName() == FadeEffect::NAME) {  // an element holds one fade at most
      ElementEffects* old = mapEffects[i];
      mapEffects[i] = fade;
      DiscardEffect(old);
      HostReportEffect(fade);
      return;
    }
  }
  AddEffect(fade);
}

void OverlayElement::ClearEffects() {
  const int n = mNumEffects;
  mNumEffects = 0;
  for (int i = 0; i < n; i++) {
    ElementEffects* e = mapEffects[i];
    mapEffects[i] = nullptr;
    DiscardEffect(e);
  }
}

bool OverlayElement::UpdateEffects() {
  bool changed = false;
  for (int i = 0; i < mNumEffects; i++) changed = mapEffects[i]->UpdatePosition() || changed;
  return changed;
}

// An effect's callback may remove this element or change its effect list;
// whatever it deletes lives until the overlay's pass ends, so the effect
// can still be read here. The pass over this element ends when the element
// was removed or the effect left the list.
void OverlayElement::Update(Input*, float dt, int paused) {
  float step = (paused && mbFreezeOnPause) ? 0.0f : dt;
  int i = 0;
  while (i < mNumEffects && !mbHostRemoved) {
    ElementEffects* e = mapEffects[i];
    if (e->mbDone) {
      DeleteEffectAt(i);
      continue;
    }
    e->Update(step);
    if (mbHostRemoved) return;
    if (i >= mNumEffects || mapEffects[i] != e) {
      // The callback changed the list: find the effect again; when it left
      // the list the pass ends.
      i = 0;
      while (i < mNumEffects && mapEffects[i] != e) i++;
      if (i >= mNumEffects) return;
    }
    if (e->mbStop) break;
    i++;
  }
}

void OverlayElement::DiscardEffect(ElementEffects* e) {
  if (Overlay::mpOverlay)
    Overlay::mpOverlay->HostDiscardEffect(e);
  else
    delete e;
}

void OverlayElement::HostDrew() { InPlay_Count(INPLAY_ELEMENT, InPlay_TypeKey(typeid(*this))); }

int OverlayElement::IsReadyToDie() {
  if (!mbDieWhenDone) return 0;
  for (int i = 0; i < mNumEffects; i++)
    if (!mapEffects[i]->mbMayDie) return 0;
  return 1;
}

void OverlayElement::Remove() {
  if (Overlay::mpOverlay) Overlay::mpOverlay->RemoveElement(this);
}

void OverlayElement::GetPostEffectPos(int corner, float* x, float* y) {
  float sx = 0, sy = 0;
  int n = 0;
  for (int i = 0; i < mNumEffects; i++) {
    if (mapEffects[i]->GetName() == AnimationEffect::NAME) continue;
    float ex, ey;
    mapEffects[i]->GetVert(corner, &ex, &ey);
    sx += ex;
    sy += ey;
    n++;
  }
  if (n == 0) {
    *x = (corner == 1 || corner == 3) ? mX + mWidth : mX;
    *y = (corner == 2 || corner == 3) ? mY + mHeight : mY;
    return;
  }
  *x = mX + sx / (float)n;
  *y = mY + sy / (float)n;
}
