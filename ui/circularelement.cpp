// CircularElement (see circularelement.h). The ring is 33 pairs of inner
// and outer vertices, one triangle strip of 66 points.

#include "ui/circularelement.h"

#include <cmath>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

VM::VMObject* CircularElement::mpClass = nullptr;

CircularElement::CircularElement(Keystone::Crc32* top, Keystone::Crc32* fill, Keystone::Crc32* background, float x,
                                 float y, float firstRadius, float secondRadius, float startAngle, float endAngle,
                                 int layer, float alpha, int visible)
    : OverlayElement(top, x, y, 0.0f, 0.0f, layer, alpha, visible, 0), mFraction(1.0f), mMaximum(0.0f), mCurrent(0.0f),
      mFillTexture(fill ? (u32)*fill : 0u), mBackgroundTexture(background ? (u32)*background : 0u),
      mpVerts(static_cast<vec2f*>(_Mem_Alloc(NUM_VERTS * sizeof(vec2f)))),
      mpTexCoords(static_cast<vec2f*>(_Mem_Alloc(NUM_VERTS * sizeof(vec2f)))) {
  mHostNames.FromCall({mName, mFillTexture, mBackgroundTexture}, "texture");
  if (!mpVerts || !mpTexCoords) return;
  const float step = (endAngle - startAngle) * 0.03125f;
  float a = startAngle, t = 0.0f;
  for (int k = 0; k <= 32; k++) {
    const float c = cosf(a), s = sinf(a);
    mpVerts[2 * k] = {mX + c * firstRadius, mY + s * firstRadius};
    mpTexCoords[2 * k] = {t, 1.0f};
    mpVerts[2 * k + 1] = {mX + c * secondRadius, mY + s * secondRadius};
    mpTexCoords[2 * k + 1] = {t, 0.0f};
    a += step;
    t += 0.03125f;
  }
}

CircularElement::~CircularElement() {
  if (mpVerts) Mem_Free(mpVerts);
  if (mpTexCoords) Mem_Free(mpTexCoords);
}

bool CircularElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

namespace {

const ScriptClassRow kCircularelementClassRows[] = {
    {"setmaxvalue", nullptr, 2, CircularElement::DSetMaxValue},
    {"setcurrentvalue", nullptr, 2, CircularElement::DSetCurrentValue},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCircularelementClassRowsListed("circularelement", {kCircularelementClassRows, OverlayElement::BaseZephyrRows()});

}  // namespace

VM::VMObject* CircularElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "circularelement", {kCircularelementClassRows, BaseZephyrRows()});
}

void CircularElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void CircularElement::Update(Input* input, float dt, int paused) { OverlayElement::Update(input, dt, paused); }

int CircularElement::FillVertexCount() const {
  // A fraction above 1 (a current above the maximum, or a maximum of 0)
  // fills the whole ring; NaN and fractions at or below 0 fill nothing.
  if (!(mFraction > 0.0f)) return 0;
  int n = mFraction >= 1.0f ? NUM_VERTS : (int)(NUM_VERTS * mFraction);
  if (n <= 2) return 0;
  return (n & 1) ? n + 1 : n;
}

void CircularElement::DrawStrip(u32 texture, int count) const {
  glHostBindDataTexture(texture);
  glBegin(GL_TRIANGLE_STRIP);
  for (int i = 0; i < count; i++) {
    glTexCoord2f(mpTexCoords[i].x, mpTexCoords[i].y);
    glVertex3f(mpVerts[i].x, mpVerts[i].y, 0.0f);
  }
  glEnd();
}

void CircularElement::RenderElement() {
  if (!mpVerts || !mpTexCoords) return;
  HostDrew();
  const float colour[4] = {1, 1, 1, mAlpha};
  glColor4fv(colour);
  if (mBackgroundTexture) DrawStrip(mBackgroundTexture, NUM_VERTS);
  if (int n = FillVertexCount()) DrawStrip(mFillTexture, n);
  if (mName) DrawStrip(mName, NUM_VERTS);
}

// ---- Script methods ------------------------------------------------------------------
// Numbers are read as they stand; a table whose element is gone does nothing.

namespace {

CircularElement* ThisCircle() { return ScriptClass_This<CircularElement>(CircularElement::TYPE); }

// current / maximum; a maximum of 0 shows a full ring for a positive current.
float Fraction(float current, float maximum) {
  if (maximum != 0.0f) return current / maximum;
  return current > 0.0f ? 1.0f : 0.0f;
}

// Host: the log shows each change of the drawn fill.
void TakeValues(CircularElement* e, float maximum, float current) {
  if (maximum == e->mMaximum && current == e->mCurrent && Fraction(current, maximum) == e->mFraction)
    return VM::NativeDidNothing();  // already so
  const int before = e->FillVertexCount();
  e->mMaximum = maximum;
  e->mCurrent = current;
  e->mFraction = Fraction(current, maximum);
  const int after = e->FillVertexCount();
  if (after != before)
    OSReport("CircularElement: %08x fills %d of %d\n", (u32)e->mName, after, CircularElement::NUM_VERTS);
}

}  // namespace

void CircularElement::DSetMaxValue(int nArgs, int) {
  CircularElement* e = ThisCircle();
  if (!e) return;
  ScriptArgs a(nArgs, "CircularElement::DSetMaxValue");
  const float v = a.CheckNumber(1);
  if (!a.Ok()) return;
  TakeValues(e, v, v);
}

void CircularElement::DSetCurrentValue(int nArgs, int) {
  CircularElement* e = ThisCircle();
  if (!e) return;
  ScriptArgs a(nArgs, "CircularElement::DSetCurrentValue");
  const float v = a.CheckNumber(1);
  if (!a.Ok()) return;
  TakeValues(e, e->mMaximum, v > 0.0f ? v : 0.0f);
}
