// Element effects: the seven animations an overlay element can carry (at
// most four at a time, kept by the element sorted by kind). Each effect
// advances with the frame time and reports the element's corners relative to
// the element's (x, y); some drive the element's opacity or position
// directly. Effects are owned by their element; the expand, animation and
// rotation effects have script tables with methods of their own. Main thread
// only.
#pragma once

#include "script/scriptfunctionref.h"
#include "script/zephyrobject.h"
#include "ui/overlay_hostnames.h"

class OverlayElement;

class ElementEffects : public ZephyrObject {
 public:
  ElementEffects(int kind, int stop);
  ~ElementEffects() override;

  bool IsZephyrType(int) override { return false; }
  VM::VMObject* GetZephyrClass() override { return nullptr; }

  // Identity hash: Keystone::Crc32 of the class name; the base answers 0.
  virtual u32 GetName() { return 0; }
  virtual void Update(float dt) = 0;
  // Told after a script method set the element's position or size.
  // True when the effect changed to follow its element.
  virtual bool UpdatePosition() { return false; }
  // Corner 0..3 relative to the element's (x, y).
  virtual void GetVert(int corner, float* x, float* y) = 0;

  s8 mKind;
  s8 mbDone;
  s8 mbStop;
  s8 mbMayDie;
  ElementEffects* mpHostNextDead = nullptr;  // Host: the overlay's list of effects deleted after its pass
  HostKeptNames mHostNames;                  // Host: its callbacks' names, from the calls that handed them
};

class WobbleEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x16C45762;
  struct WobblePoint {
    float startX, startY, targetX, targetY, elapsed, duration;
  };
  WobbleEffect(OverlayElement* owner, float amplitude, float speed);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpOwner;
  float mAmplitude;
  float mSpeed;
  WobblePoint maPoints[4];
};

class ElasticEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x62C33645;
  ElasticEffect(OverlayElement* owner, float width, float height, float xStiffness, float yStiffness, float mass);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  bool UpdatePosition() override;
  void GetVert(int corner, float* x, float* y) override;

  OverlayElement* mpOwner;
  float mTargetW, mTargetH;
  float mStiffX, mStiffY, mMass;
  float mVelX, mVelY;
  float mDispX, mDispY;
  float mDrawW, mDrawH;
  float mVelThreshold;
  float mDispThreshold;
};

class TimerEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x41FC8658;
  TimerEffect(float width, float height, float* value, float rampTime, float holdTime, int count);
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  float mWidth, mHeight;
  float mRampTime, mHoldTime;
  s32 mCount;
  s32 mCycles;
  float mHoldClock;
  float* mpValue;
  s32 mPhase;
};

class FadeEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0xFEE674F4;
  static constexpr u32 DIR_IN = 0x5FEC8E4E;   // "in"
  static constexpr u32 DIR_OUT = 0xB9EA6D99;  // "out"
  // callback: a script function, locked while the effect holds it.
  FadeEffect(float width, float height, float* value, float time, int direction, VM::VMObject* callback);
  ~FadeEffect() override;
  u32 GetName() override { return NAME; }
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  float mWidth, mHeight;
  float mTime;
  float* mpValue;
  HostScriptFunctionRef mpCallback;
  s32 mDirection;  // 0 in, 1 out, -1 neither
};

class AnimationEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x1F13140E;
  AnimationEffect(OverlayElement* owner, int absolute, float x, float y, float time, int callback);
  u32 GetName() override { return NAME; }
  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  static void DStop(int nArgs, int resultSlot);

  OverlayElement* mpOwner;
  float mVelX, mVelY;
  float mTargetX, mTargetY;
  float mTime;
  float mElapsed;
  u32 mCallback;
  static VM::VMObject* mpClass;
};

class ExpandEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x8FAE9490;
  enum { IDLE = 0, EXPANDED = 1, GROWING = 2, SHRINKING = 3 };
  ExpandEffect(OverlayElement* owner, float xScale, float yScale, float growTime, float shrinkTime, int growCallback,
               int shrinkCallback);
  u32 GetName() override { return NAME; }
  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  static void DGrow(int nArgs, int resultSlot);
  static void DShrink(int nArgs, int resultSlot);
  static void DRemoveMyself(int nArgs, int resultSlot);
  static void DChangeMag(int nArgs, int resultSlot);
  static void DChangeCallbacks(int nArgs, int resultSlot);

  OverlayElement* mpOwner;
  s32 mState;
  float mScaleX, mScaleY;
  float mRateX, mRateY;
  float mGrowTime, mShrinkTime;
  float mClock;
  u32 mGrowCallback, mShrinkCallback;
  static VM::VMObject* mpClass;

 private:
  void ComputeRates(float t);
};

class RotationEffect : public ElementEffects {
 public:
  static constexpr u32 NAME = 0x9FAD55D4;
  static constexpr u32 NEAR_EDGE = 0xDEF1561E;  // pivot identifier: the near edge
  RotationEffect(OverlayElement* owner, float angle, float speed, float pivotX, float pivotY, int callback);
  u32 GetName() override { return NAME; }
  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void Update(float dt) override;
  void GetVert(int corner, float* x, float* y) override;

  static void DSetAngle(int nArgs, int resultSlot);
  static void DAddAngle(int nArgs, int resultSlot);
  static void DSetSpeed(int nArgs, int resultSlot);
  static void DSetPivotX(int nArgs, int resultSlot);
  static void DSetPivotY(int nArgs, int resultSlot);
  static void DRemoveEffect(int nArgs, int resultSlot);

  OverlayElement* mpOwner;
  float mProgress;
  float mAngle;
  float mSpeed;
  u32 mCallback;
  float mPivotX, mPivotY;
  float mLeft, mRight, mLower, mUpper;
  s32 mbFinished;
  static VM::VMObject* mpClass;
};
