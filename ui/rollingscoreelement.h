// RollingScoreElement: a number shown as a right-aligned row of digits that
// roll like the drums of a mechanical counter. Each digit scrolls through a
// vertical strip texture of eleven cells (a blank, then 0 to 9; digits 3 and
// 6 use a separator strip), with the element's own texture drawn over each
// digit and a rolling sound while the digits travel. Script class
// "rollingscoreelement". Owned by the overlay's layers. Main thread only.
#pragma once

#include "ui/overlayelement.h"

class TexRomStr;
namespace FMOD {
class Event;
}  // namespace FMOD

// One digit: strip positions in texels (target and shown) and its corners,
// top-left, top-right, bottom-right, bottom-left.
struct RollingNumber {
  RollingNumber() : target(0.0f), current(0.0f), cornerX(), cornerY() {}
  float target;
  float current;
  float cornerX[4];
  float cornerY[4];
  // The height in texels of one strip cell, shared by every element: the
  // last construction that found its strip sets it.
  static float mfDigitHeight;
};

class RollingScoreElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x9FAE0FA8;  // "rollingscoreelement"
  static constexpr u32 ROLL_SOUND = 0x84674A4C;
  enum { SPIN_IDLE = 0, SPIN_AESTHETIC = 1, SPIN_TO_NUMBER = 2 };

  // gap is a fraction of the screen width; callback is accepted and not
  // used. The strip should be resident by the first update: until its
  // height is known the digits do not move.
  RollingScoreElement(Keystone::Crc32* separatorStrip, Keystone::Crc32* strip, float gap, int digitCount,
                      void (*callback)(OverlayElement*), Keystone::Crc32* name, float x, float y, float height,
                      float width, int layer, float alpha, int visible, int anchor);
  ~RollingScoreElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  // Rolls the digits to number (its magnitude; digits beyond the element's
  // are dropped) at speed texels per second; blanks above its highest digit.
  void SpinToDesiredNum(int number, float speed);
  void SpinAesthetic(float speed);
  void UpdatePositions();
  // The strip's height in texels, 0 while it is not resident.
  float StripHeight() const;

  static void DSpinAesthetic(int nArgs, int resultSlot);
  static void DSpinToDesiredNum(int nArgs, int resultSlot);
  static void DSpinToBlanks(int nArgs, int resultSlot);
  static void DStopSpinAndSnap(int nArgs, int resultSlot);

  s32 mSpinState;
  RollingNumber* mpDigits;
  s32 mDigitCount;
  TexRomStr* mpStrip;
  TexRomStr* mpFrame;
  TexRomStr* mpSeparator;
  u32 mStripHash, mFrameHash, mSeparatorHash;
  float mCellWidth;
  float mSpeed;
  float mGap;
  float mTexel;
  FMOD::Event* mpSound;
  static VM::VMObject* mpClass;

 private:
  void TakeStripHeight(float h);
  void StopSound();
};
