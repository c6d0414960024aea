// MusicBarElement: a rhythm prompt. Button symbols (scrollableButton) scroll
// from right to left across a bar towards a hit zone near its left end; the
// player presses the shown button as a symbol crosses the zone, or holds it
// until a hold prompt's tail arrives. Each prompt is judged great (2), good
// (1) or bad (0) and reported to a script function at the end of the frame;
// an empty bar reports 3 every frame. Waits in the overlay's preload list
// until its textures have streamed in. Script class "musicbarelement".
//
// Owned by the overlay; owns its prompts and texture stream units. Script
// functions held by the bar and its prompts are locked while held. Main
// thread only.
#pragma once

#include "script/scriptfunctionref.h"
#include "ui/overlayelement.h"

class StreamDataEntry;

namespace FMOD {
class Event;
}

enum VALID_BUTTONS {
  VALID_BUTTON_NONE = 0,
  VALID_BUTTON_UP = 1,
  VALID_BUTTON_LEFT = 2,
  VALID_BUTTON_DOWN = 3,
  VALID_BUTTON_RIGHT = 4,
  VALID_BUTTON_Z = 5,
  VALID_BUTTON_B = 6,
  VALID_BUTTON_A = 7,
  VALID_BUTTON_C = 8,
};

// One prompt on the bar. Plain class; the bar owns it.
class scrollableButton {
 public:
  // callback is locked here and unlocked when cleared or at deletion.
  scrollableButton(float baseX, float y, float width, float height, u32 symbol, u32 tail, u32 glow, float speed,
                   float scale, float offset, s8 button, float hold, VM::VMObject* callback);
  ~scrollableButton();
  scrollableButton(const scrollableButton&) = delete;
  scrollableButton& operator=(const scrollableButton&) = delete;

  void Update(float scroll, float dt);
  // Draws the tail, end cap and symbol clipped to [clipLeft, clipRight].
  void Render(float clipLeft, float clipRight);
  void ClearCallback();
  // Queues the callback (when set) with n for the end of the frame.
  void Report(float n);
  // Starts the hit animation.
  void Hit(int growMode);
  bool IsJudged() const { return alpha != 1.0f; }
  bool IsHold() const { return hold > 0.0f; }
  float Centre() const { return quad[5]; }

  float baseX;
  float y;
  float width, height;
  u32 symbolTexture, tailTexture, glowTexture;
  float speed;
  float scale;
  float scaleFloor, scalePeak;
  float offset;
  s8 button;
  float hold;
  float alpha;
  float quad[7];  // left, right, bottom, top; left, centre, right x
  s32 hit;
  s32 growMode;
  float scaleRates[2];
  s32 finished;
  HostScriptFunctionRef callback;
};

class MusicBarElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x00D08F09;  // the class's type hash
  static constexpr int MAX_BUTTONS = 8;
  static constexpr int MAX_PROMPTS = 256;
  static constexpr u32 SND_MISS = 0xEC67394D;
  static constexpr u32 SND_HOLD = 0x5FA47A02;
  static constexpr u32 SND_DEFAULT = 0xF009C860;
  // Table keys of "setbuttonsequence".
  static constexpr u32 KEY_BUTTON = 0x3A06AC3D;
  static constexpr u32 KEY_TIME = 0x6F949845;
  static constexpr u32 KEY_HOLD = 0x1FCA0D07;
  // Results of CheckButtonInput.
  enum { RESULT_BAD = 0, RESULT_GOOD = 1, RESULT_GREAT = 2, RESULT_NONE = 4, RESULT_HOLD = 5 };

  // Pixel geometry; callback (may be null) is locked while held; unloaded
  // is called with the element by the destructor.
  MusicBarElement(Keystone::Crc32* barTexture, Keystone::Crc32* name, float x, float y, float width, float height,
                  Keystone::Crc32* zoneTexture, Keystone::Crc32* tailTexture, Keystone::Crc32* glowTexture,
                  float scrollSpeed, float buttonScale, int layer, float alpha, int visible, VM::VMObject* callback,
                  void (*unloaded)(OverlayElement*));
  ~MusicBarElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;
  int IsReadyToDie() override;
  int IsReady() override;

  void AddValidButton(VALID_BUTTONS button, u32 texture, int sound);
  // Appends a prompt of button b after a gap of t and with a hold of h (bar
  // widths of travel; below 0 counts as 0). False when the list is full.
  bool AddButton(int b, float t, float h);
  int CheckButtonInput(Input* input, int buttonBit);
  int PlaySFX(int result, int sound);
  void SetCallback(VM::VMObject* fn);
  // Host: stops the hold sound when stop is set, and clears the handle once
  // the sound is stopped or has ended.
  void HostDropHoldSound(bool stop);

  static void DSetButtonSequence(int nArgs, int resultSlot);
  static void DAddValidButton(int nArgs, int resultSlot);
  static void DSetCB(int nArgs, int resultSlot);

  void (*mpUnloadedFunc)(OverlayElement*);
  u32 mBarTexture;
  u32 mZoneTexture;
  u32 mButtonTexture;
  u32 mTailTexture;
  u32 mGlowTexture;
  StreamDataEntry* mapUnits[5];  // bar, name, zone, tail, glow
  u32 maButtonTextures[MAX_BUTTONS];
  u32 maButtonSounds[MAX_BUTTONS];
  StreamDataEntry* mapButtonUnits[MAX_BUTTONS];
  float mZoneX;
  float mZoneCentre;
  float mZoneY;
  float mZoneWidth;
  float mZoneHeight;
  float mButtonSize[2];
  float mScrollSpeed;
  float mButtonScale;
  float mPulse[3];      // zone scale, lower and upper bound
  float mPulseRate[2];  // while holding (bounces), while falling back
  s32 mbHolding;
  u32 mValidMask;
  s32 mbPulsing;
  FMOD::Event* mpHoldSound;  // null when no hold sound plays
  float mSequenceTime;
  float mScroll;
  s32 mState;
  HostScriptFunctionRef mpCallback;
  scrollableButton* mButtons[MAX_PROMPTS];  // oldest first
  HostKeptNames mHostButtonNames;           // Host: the valid buttons' textures, from the calls that added them
  s32 mnButtons;
  bool mbHostEmptyReported = false;  // Host: the end of a sequence is logged once

  static VM::VMObject* mpClass;

 private:
  void RemoveFirst();
  void RemoveAt(int i);
  void Pulse();
  void ResetPulse();
  void UpdatePulse(float dt);
};
