// OverlayElement: the abstract base of every screen-space element of the
// overlay: a rectangle in logical screen pixels (y up) with a name hash, an
// opacity, a layer, a wide-screen anchor, a visibility flag and up to four
// effects kept sorted by kind, highest first. Also the texture-mode drawers,
// the text formatter ParseString and the 31 shared script methods.
//
// Elements are owned by the overlay's layers and own their effects. Main
// thread only.
//
// Units: overlayelement.cpp (the element), overlayelement_script.cpp (the
// script methods every element class shares).
#pragma once

#include <cstddef>

#include "core/crc32.h"
#include "script/scriptclass.h"
#include "script/zephyrobject.h"
#include "ui/overlay_hostnames.h"

class ElementEffects;
struct Input;

struct vec2f {
  float x, y;
};

class OverlayElement : public ZephyrObject {
 public:
  static constexpr int TYPE = (int)0xE8AC6B8E;  // "overlayelement"
  static constexpr int MAX_EFFECTS = 4;

  ~OverlayElement() override = 0;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override = 0;
  // Draws the element; each class counts a draw that shows something (HostDrew).
  virtual void RenderElement() = 0;
  // Updates the effects (the input is ignored by the base).
  virtual void Update(Input* input, float dt, int paused);
  // Die-when-done set and every effect allows dying.
  virtual int IsReadyToDie();
  virtual int IsReady() { return 1; }
  virtual int IsVisisble() { return mbVisible == 1; }

  // Host: one draw of the element's class in the in-play report, called
  // once its draw has passed every check that would leave the screen as it was.
  void HostDrew();

  // True when an effect changed to follow the element.
  bool UpdateEffects();
  void Remove();
  // Takes the effect; false (effect deleted) when the list is full.
  bool AddEffect(ElementEffects* effect);
  void AddFadeEffect(float time, int direction, int dieWhenDone, VM::VMObject* callback);
  // Empties the effect list; during the layer pass the effects are deleted
  // when it ends (a callback of one of them may be running).
  void ClearEffects();
  void GetPostEffectPos(int corner, float* x, float* y);

  // The 31 shared methods, for the front of a class table built with
  // ScriptClass_Build (debug names "<prefix>_<method>").
  static ScriptClassRows BaseZephyrRows();

  // "settexturemode" arguments: the mode from argument 1; the second texture
  // from argument 2 when two are given, else 0x427D1D44. False (reported,
  // nothing written) when the mode is missing.
  static bool ReadTextureModeArgs(int nArgs, s32* mode, u32* secondTexture);
  // Host: arguments 1..n of a method that takes numbers, into out; false
  // when one is missing (the reader's report) or is not a number
  // ("*** <where> - Error, value passed in is not a number ***").
  static bool HostNumberArgs(int nArgs, const char* where, float* out, int n);

  static float GetHDPosX(int anchor, float x);
  static float GetHDPosY(int anchor, float y);
  static float GetHDPosW(int anchor, float width);
  static float GetHDPosH(int anchor, float height);

  // Shared script methods.
  static void DGetName(int nArgs, int resultSlot);
  static void DGetXPos(int nArgs, int resultSlot);
  static void DGetYPos(int nArgs, int resultSlot);
  static void DGetHeight(int nArgs, int resultSlot);
  static void DGetWidth(int nArgs, int resultSlot);
  static void DGetLayer(int nArgs, int resultSlot);
  static void DGetAlpha(int nArgs, int resultSlot);
  static void DSetPos(int nArgs, int resultSlot);
  static void DSetXPos(int nArgs, int resultSlot);
  static void DSetYPos(int nArgs, int resultSlot);
  static void DSetHeight(int nArgs, int resultSlot);
  static void DSetWidth(int nArgs, int resultSlot);
  static void DSetLayer(int nArgs, int resultSlot);
  static void DSetAlpha(int nArgs, int resultSlot);
  static void DAddXPos(int nArgs, int resultSlot);
  static void DAddYPos(int nArgs, int resultSlot);
  static void DAddHeight(int nArgs, int resultSlot);
  static void DAddWidth(int nArgs, int resultSlot);
  static void DAddAlpha(int nArgs, int resultSlot);
  static void DRemove(int nArgs, int resultSlot);
  static void DAddWobbleEffect(int nArgs, int resultSlot);
  static void DAddElasticEffect(int nArgs, int resultSlot);
  static void DAddTimerEffect(int nArgs, int resultSlot);
  static void DAddFadeEffect(int nArgs, int resultSlot);
  static void DAddAnimationEffect(int nArgs, int resultSlot);
  static void DAddExpandEffect(int nArgs, int resultSlot);
  static void DAddRotationEffect(int nArgs, int resultSlot);
  static void DGetEffect(int nArgs, int resultSlot);
  static void DClearEffects(int nArgs, int resultSlot);
  static void DShow(int nArgs, int resultSlot);
  static void DHide(int nArgs, int resultSlot);

  float mX;
  float mY;
  float mHeight;
  float mWidth;
  u32 mName;
  float mAlpha;
  ElementEffects* mapEffects[MAX_EFFECTS];
  s16 mAnchor;
  s16 mLayer;
  s8 mNumEffects;
  s8 mbVisible;
  s8 mbDieWhenDone;
  s8 mbFreezeOnPause;
  s8 mbHostRemoved = 0;  // Host: removed during the layer pass, deleted at its end
  // Host: the names its draw looks up (textures, a prompt's string), from
  // the calls that handed them; the overlay hands them again around the draw.
  HostKeptNames mHostNames;

 protected:
  // x and width in pixels of ORTHO_W, y and height of ORTHO_H (height first).
  OverlayElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer, float alpha,
                 int visible, int anchor);

 private:
  void DeleteEffectAt(int i);
  // Host: deletes e now, or at the end of the overlay's layer pass.
  static void DiscardEffect(ElementEffects* e);
  void HostReportEffect(ElementEffects* effect);
};

// Texture modes 0..6 by identifier hash; 7 for any other (draws nothing).
int ModeCrc2Enum(int hash);
// Builds the point set of a texture mode from the corners (c0..c3) and draws
// it; mode 6 takes extent (s, t), modes 4 and 5 the second texture. Modes 7
// and above draw nothing.
void DrawTextureMode(int mode, int texture, int secondTexture, const vec2f* corners, const float* colour, vec2f extent);
void DrawQuad(int texture, vec2f* points, float* colour);
void DrawTiles(int texture, vec2f* points, float* colour);
void DrawQuadMirror(int texture, vec2f* points, float* colour);
void DrawVertMirror(int texture, vec2f* points, float* colour);
void DrawHorzMirror(int texture, vec2f* points, float* colour);
void DrawTopBottomSeparate(int texture, int secondTexture, vec2f* points, float* colour);
void DrawLeftRightSeparate(int texture, int secondTexture, vec2f* points, float* colour);

// Whether a printf format holds exactly one conversion, a float one (f, F,
// e, E, g or G with flags, width and precision), besides "%%" literals.
bool FormatTakesOneFloat(const char* format);

// Copies text into out (outSize bytes, always terminated), replacing each
// "@", digit d and four-character float format with values[d] formatted by
// it. A sequence whose digit is not below numValues, or whose format is not a
// single float conversion, is copied as it stands.
void ParseString(char* out, size_t outSize, const char* text, const float* values, int numValues);
