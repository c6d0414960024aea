// TextureElement, TextureStrElement and SliderElement (see textureelement.h).
// Textures are always bound by name hash; the streamed element's units only
// keep its textures resident.

#include "ui/textureelement.h"

#include <cstdio>

#include "core/streamunittypes.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/texobj.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"

// Draws the overlay's textured quads: a plain texture, a streamed one that waits for its data, and
// a slider made of a track and a knob. Each draw takes its four corners from the base element's
// GetPostEffectPos and hands them with a texture hash and a colour to the shared draw functions.
// Script methods change the mode, colour, tiling or knob position that the next draw reads. The
// streamed element also holds up to two units, and neither updates nor draws while one that its
// mode needs is unresolved.
VM::VMObject* TextureElement::mpClass = nullptr;
VM::VMObject* TextureStrElement::mpClass = nullptr;
VM::VMObject* SliderElement::mpClass = nullptr;

namespace {

// The highest mode drawn here. The streamed element accepts it, while the plain one draws only the
// modes below it.
constexpr int kModeTiles = 6;

// A null unit counts as unresolved, so callers need no null test of their own.
bool Resolved(const StreamDataEntry* u) { return u && (u->Flags() & SDE_RELOCATED); }

// Takes the pointer's address so that it can be cleared: a second call then does nothing, and a
// stale unit can't be tested for readiness.
void DropUnit(TexRomStr** u) {
  if (*u) (*u)->Delete(0);
  *u = nullptr;
}

// c must have room for four corners. The slider relies on their order: 0 to 1 runs along one edge
// and 2 to 3 along the opposite edge in the same direction.
void Corners(OverlayElement* e, vec2f* c) {
  for (int i = 0; i < 4; i++) e->GetPostEffectPos(i, &c[i].x, &c[i].y);
}

// "settexturemode" and "setcolor" methods of both texture classes, on the
// element of the class's own type.
template <class T>
T* ThisOf() {
  return ScriptClass_This<T>(T::TYPE);
}

// All three numbers are read and checked before the first store, so a bad argument leaves the old
// colour whole. Alpha is not touched, and the values are not clamped.
template <class T>
void SetColor(int nArgs, const char* where) {
  T* e = ThisOf<T>();
  if (!e) return;
  ScriptArgs a(nArgs, where);
  const float red = a.CheckNumber(1), green = a.CheckNumber(2), blue = a.CheckNumber(3);
  if (!a.Ok()) return;
  e->mRed = red;
  e->mGreen = green;
  e->mBlue = blue;
}

// Each texture class's own rows (the shared bodies above work on the
// element of the class's own type), listed when the program starts.
const ScriptClassRow kTextureelementClassRows[] = {{"settexturemode", nullptr, -1, TextureElement::DSetTextureMode},
                                                   {"setcolor", nullptr, 4, TextureElement::DSetColor}};
const ScriptClassRow kTexturestrelementClassRows[] = {
    {"settexturemode", nullptr, -1, TextureStrElement::DSetTextureMode},
    {"setcolor", nullptr, 4, TextureStrElement::DSetColor}};
// GetZephyrClass builds the class from these same tables, so a method added to a row table reaches
// both the listing and the class.
const ScriptClass_HostListAtStart kTextureListed("textureelement",
                                                 {kTextureelementClassRows, OverlayElement::BaseZephyrRows()});
const ScriptClass_HostListAtStart kTextureStrListed("texturestrelement",
                                                    {kTexturestrelementClassRows, OverlayElement::BaseZephyrRows()});

}  // namespace

// ---- TextureElement ------------------------------------------------------------------

TextureElement::TextureElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer,
                               float alpha, int visible, int anchor)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchor), mSecondTexture(0), mMode(0), mRed(1.0f),
      mGreen(1.0f), mBlue(1.0f) {
  mHostNames.FromCall(mName, "texture");
}

TextureElement::~TextureElement() = default;

bool TextureElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

VM::VMObject* TextureElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "textureelement", {kTextureelementClassRows, BaseZephyrRows()});
}

void TextureElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void TextureElement::Update(Input* input, float dt, int paused) { OverlayElement::Update(input, dt, paused); }

void TextureElement::RenderElement() {
  if (mMode >= kModeTiles) return;  // tiles belong to the streamed element
  HostDrew();
  vec2f c[4];
  Corners(this, c);
  const float colour[4] = {mRed, mGreen, mBlue, mAlpha};
  // The plain element has no tile counts, so it passes 1 by 1; the second hash goes along in
  // whatever mode is set.
  DrawTextureMode(mMode, (int)mName, (int)mSecondTexture, c, colour, vec2f{1, 1});
}

void TextureElement::DSetTextureMode(int nArgs, int) {
  TextureElement* e = ThisOf<TextureElement>();
  if (e && ReadTextureModeArgs(nArgs, &e->mMode, &e->mSecondTexture))
    e->mHostNames.FromCall(e->mSecondTexture, "texture");
}

void TextureElement::DSetColor(int nArgs, int) { SetColor<TextureElement>(nArgs, "TextureElement::DSetColor"); }

// ---- TextureStrElement ---------------------------------------------------------------

TextureStrElement::TextureStrElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer,
                                     float alpha, int visible, void (*unloaded)(OverlayElement*), int anchor)
    : OverlayElement(name, x, y, height, width, layer, alpha, visible, anchor), mpfUnloaded(unloaded),
      mpTexture(nullptr), mpSecond(nullptr), mSecondTexture(0), mMode(0), mRed(1.0f), mGreen(1.0f), mBlue(1.0f),
      mTilesX(1.0f), mTilesY(1.0f) {
  // Drawing binds by mName; this unit is held to keep the texture resident and to tell when it has
  // arrived.
  mpTexture = TexRomStr::Create(mName, 0, 0);
  mHostNames.FromCall(mName, "texture");
}

TextureStrElement::~TextureStrElement() {
  // A second unit is only ever taken in modes 4 and 5, and a later mode
  // change must not leak it, so it is released whenever one is held.
  DropUnit(&mpTexture);
  DropUnit(&mpSecond);
  // Called last, with both units already released and their pointers null. The element is still
  // being destroyed at this point, so the callback may look at it but must not delete it.
  if (mpfUnloaded) mpfUnloaded(this);
}

bool TextureStrElement::IsZephyrType(int typeCrc) { return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc); }

VM::VMObject* TextureStrElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "texturestrelement", {kTexturestrelementClassRows, BaseZephyrRows()});
}

void TextureStrElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

// Modes 4 and 5 blend in the second texture's state as well: with no second unit held they count
// as not ready. In the other modes a second unit left from earlier is ignored.
int TextureStrElement::IsReady() {
  if (mMode == 4 || mMode == 5) return Resolved(mpTexture) && Resolved(mpSecond);
  return Resolved(mpTexture);
}

// An element whose units are still loading has to wait before it can go. Unlike IsReady this
// doesn't look at the mode: a second unit kept from an earlier mode 4 or 5 must be resolved too,
// but holding none is fine.
int TextureStrElement::IsReadyToDie() {
  return OverlayElement::IsReadyToDie() && Resolved(mpTexture) && (!mpSecond || Resolved(mpSecond));
}

void TextureStrElement::Update(Input* input, float dt, int paused) {
  // The base update is held back as well, so nothing it advances with dt starts before the texture
  // is there. The hold returns if a script later picks a second texture that is still loading.
  if (!IsReady()) return;
  if (!mbHostReadyReported) {
    mbHostReadyReported = true;
    OSReport("TextureStrElement: %08x streamed in\n", (u32)mName);
  }
  OverlayElement::Update(input, dt, paused);
}

void TextureStrElement::RenderElement() {
  // Readiness is tested here too, as a script can change the mode or the second unit after the
  // last Update.
  if (!IsReady() || mMode > kModeTiles) return;
  HostDrew();
  vec2f c[4];
  Corners(this, c);
  const float colour[4] = {mRed, mGreen, mBlue, mAlpha};
  DrawTextureMode(mMode, (int)mName, (int)mSecondTexture, c, colour, vec2f{mTilesX, mTilesY});
}

void TextureStrElement::DSetTextureMode(int nArgs, int) {
  TextureStrElement* e = ThisOf<TextureStrElement>();
  if (!e) return;
  ScriptArgs a(nArgs, "TextureStrElement::DSetTextureMode");
  const int mode = ModeCrc2Enum((int)a.RawWord(1));
  // nArgs counts the element's table as well, so 3 means table, mode and texture. Modes 4 and 5
  // with any other count keep the second texture already held.
  const u32 second = (mode == 4 || mode == 5) && nArgs == 3 ? a.RawWord(2) : 0;
  // Without both counts the tiling stays as it was.
  const bool tiles = mode == kModeTiles && nArgs >= 4;
  // The counts are checked only when they are used; otherwise a call that rightly leaves them out
  // could fail the Ok test below. With 4 arguments, counts of 3 and 2 give 3 by 2 tiles.
  const float tilesX = tiles ? a.CheckNumber(2) : 0.0f, tilesY = tiles ? a.CheckNumber(3) : 0.0f;
  // Nothing has been stored up to here, so a failed argument leaves mode, texture and tiling as
  // they were.
  if (!a.Ok()) return;
  e->mMode = mode;
  if ((mode == 4 || mode == 5) && nArgs == 3) {
    // The old unit must be released before its pointer is overwritten, or it would leak. Until the
    // new one resolves, IsReady is false and the element is not drawn.
    DropUnit(&e->mpSecond);
    e->mSecondTexture = second;
    e->mpSecond = TexRomStr::Create(e->mSecondTexture, 0, 0);
    e->mHostNames.FromCall(second, "texture");
  } else if (tiles) {
    e->mTilesX = tilesX;
    e->mTilesY = tilesY;
  }
}

void TextureStrElement::DSetColor(int nArgs, int) {
  SetColor<TextureStrElement>(nArgs, "TextureStrElement::DSetColor");
}

// ---- SliderElement -------------------------------------------------------------------

SliderElement::SliderElement(Keystone::Crc32* track, float x, float y, float height, float width, int layer,
                             Keystone::Crc32* knob, float position, float knobHalfWidth, float alpha, int visible)
    : OverlayElement(track, x, y, height, width, layer, alpha, visible, 0), mKnobTexture(knob ? (u32)*knob : 0u),
      mPosition(position), mKnobHalfWidth(knobHalfWidth) {
  // A null knob gives texture hash 0. The position is kept as passed: the 0..1 clamp sits in the
  // script setters, so a value outside that range puts the knob beyond the track's ends.
  mHostNames.FromCall({mName, mKnobTexture}, "texture");
}

SliderElement::~SliderElement() = default;

namespace {

const ScriptClassRow kSliderelementClassRows[] = {
    {"getscale", nullptr, 1, SliderElement::DGetScale},
    {"setscale", nullptr, 2, SliderElement::DSetScale},
    {"addscale", nullptr, 2, SliderElement::DAddScale},
    {"remove", nullptr, 1, SliderElement::DRemove},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kSliderelementClassRowsListed("sliderelement", {OverlayElement::BaseZephyrRows(), kSliderelementClassRows});

}  // namespace

VM::VMObject* SliderElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "sliderelement", {BaseZephyrRows(), kSliderelementClassRows});
}

void SliderElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void SliderElement::RenderElement() {
  HostDrew();
  vec2f c[4];
  Corners(this, c);
  float colour[4] = {1, 1, 1, mAlpha};
  // The track goes first so that the knob lands on top; both use white with the element's alpha.
  DrawQuad((int)mName, c, colour);
  // The knob spans the track's height at the position along its edges.
  const float p = mPosition, h = mKnobHalfWidth;
  // Interpolating along each edge on its own keeps the knob on a track whose corners have been
  // moved. With corners at x 100 and 300 and a position of 0.25 the centre is 100 + 0.25 * 200 =
  // 150.
  const vec2f t = {c[0].x + p * (c[1].x - c[0].x), c[0].y + p * (c[1].y - c[0].y)};
  const vec2f b = {c[2].x + p * (c[3].x - c[2].x), c[2].y + p * (c[3].y - c[2].y)};
  // The half width is applied along x only, in the corners' units: a centre of 150 and a half
  // width of 10 span 140 to 160. At position 0 or 1 half of the knob sticks out past the track.
  vec2f knob[4] = {{t.x - h, t.y}, {t.x + h, t.y}, {b.x - h, b.y}, {b.x + h, b.y}};
  DrawQuad((int)mKnobTexture, knob, colour);
}

namespace {

// The slider has no type key of its own: the element is checked by class.
SliderElement* ThisSlider(const char* method) {
  // The lookup accepts an overlay element, and the cast then turns other kinds into null. A null
  // from the lookup passes through the cast, so both cases reach the one report.
  auto* e = dynamic_cast<SliderElement*>(ScriptClass_This<OverlayElement>(OverlayElement::TYPE));
  if (!e) ScriptClass_NotFound("SliderElement", method);
  return e;
}

// Keeping NaN out also matters to MoveKnob, whose equality test would never match a stored NaN.
float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0

// Host: the log shows each move of the knob.
void MoveKnob(SliderElement* e, float position) {
  // Compared after clamping, so setting 1.5 on a knob already at 1 counts as a repeat and is not
  // logged.
  if (position == e->mPosition) return VM::NativeDidNothing();  // already so
  e->mPosition = position;
  OSReport("SliderElement: %08x at %g\n", (u32)e->mName, position);
}

// The slider and its number argument; null (reported) otherwise.
SliderElement* SliderWithNumber(int nArgs, const char* name, float* v, int r) {
  // The result is set before any check, so failures and successful moves alike return nil.
  VM::ReturnNil(r);
  SliderElement* e = ThisSlider(name);
  if (!e) return nullptr;
  char where[64];
  snprintf(where, sizeof where, "SliderElement::%s", name);
  return OverlayElement::HostNumberArgs(nArgs, where, v, 1) ? e : nullptr;
}

}  // namespace

// What scripts call the scale is the knob's position along the track, not a size.
void SliderElement::DGetScale(int, int r) {
  SliderElement* e = ThisSlider("DGetScale");
  if (!e) return VM::ReturnNil(r);
  VM::ReturnNumber(r, e->mPosition);
}

void SliderElement::DSetScale(int nArgs, int r) {
  float v;
  // v is filled in by the helper and is read only when an element comes back.
  if (SliderElement* e = SliderWithNumber(nArgs, "DSetScale", &v, r)) MoveKnob(e, Clamp01(v));
}

void SliderElement::DAddScale(int nArgs, int r) {
  float v;
  // The sum is clamped and the excess is not remembered: 0.9 plus 0.25 stores 1, and taking 0.25
  // off again gives 0.75, not 0.9.
  if (SliderElement* e = SliderWithNumber(nArgs, "DModScale", &v, r)) MoveKnob(e, Clamp01(e->mPosition + v));
}
