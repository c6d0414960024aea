// Element effects (see elementeffect.h). Zero times, masses and speeds that
// the effects would divide by are given a defined meaning here: a zero
// duration completes at once, a zero mass settles at once.

#include "ui/elementeffect.h"

#include <cmath>
#include <cstdlib>

#include "core/inplay.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "ui/overlayelement.h"

namespace {

// Every effect kind, by its name hash, listed in the in-play report from the start.
[[maybe_unused]] const bool kEffectsListed = [] {
  // Lists the effect kinds at program start, then runs them: Update moves an effect's state on by
  // the frame time and GetVert turns that state into a corner, where 1 and 3 are at the far x and
  // 2 and 3 at the far y. Timer and fade effects write through a borrowed float pointer and the
  // animation effect writes its owner's position, so those targets must outlive the effect. An
  // ended effect is marked with mbDone; nothing here deletes it. Script natives find their object
  // with ScriptClass_This and either raise mbDone or change fields that later Update and GetVert
  // calls read.
  InPlay_Register(INPLAY_EFFECT, WobbleEffect::NAME, "WobbleEffect");
  InPlay_Register(INPLAY_EFFECT, ElasticEffect::NAME, "ElasticEffect");
  InPlay_Register(INPLAY_EFFECT, TimerEffect::NAME, "TimerEffect");
  InPlay_Register(INPLAY_EFFECT, FadeEffect::NAME, "FadeEffect");
  InPlay_Register(INPLAY_EFFECT, AnimationEffect::NAME, "AnimationEffect");
  InPlay_Register(INPLAY_EFFECT, ExpandEffect::NAME, "ExpandEffect");
  InPlay_Register(INPLAY_EFFECT, RotationEffect::NAME, "RotationEffect");
  return true;
}();

}  // namespace

namespace {

// The plain corner of a w x h rectangle.
void PlainCorner(int corner, float w, float h, float* x, float* y) {
  *x = (corner == 1 || corner == 3) ? w : 0.0f;
  *y = (corner == 2 || corner == 3) ? h : 0.0f;
}

// The function named hash, looked up as kept names hand it.
void CallGlobal(u32 hash, const HostKeptNames& kept) {
  // A zero hash means that no callback was given.
  if (!hash) return;
  // This object lives until the function returns, so the kept names are in place for the whole
  // call.
  HostNamesHandAgain again(kept.Names());
  HostScriptCall().Call(hash);
}

}  // namespace

// ---- ElementEffects -------------------------------------------------------------

ElementEffects::ElementEffects(int kind, int stop) : mKind((s8)kind), mbDone(0), mbStop((s8)stop), mbMayDie(1) {}
ElementEffects::~ElementEffects() = default;

// ---- WobbleEffect ---------------------------------------------------------------

WobbleEffect::WobbleEffect(OverlayElement* owner, float amplitude, float speed)
    : ElementEffects(1, 1), mpOwner(owner), mAmplitude(amplitude), mSpeed(speed), maPoints() {
  // Elapsed 1 against duration 0 makes every point count as arrived, which forces the Update below
  // to choose targets even with a time step of 0.
  for (WobblePoint& p : maPoints) {
    p.elapsed = 1.0f;
    p.duration = 0.0f;
  }
  // Every point picks its first target at once and starts there.
  Update(0.0f);
  // Update took the start from the zeroed targets, so without this copy all four points would fly
  // out from (0, 0).
  for (WobblePoint& p : maPoints) {
    p.startX = p.targetX;
    p.startY = p.targetY;
  }
}

// The four points run on their own clocks. One that is still moving is left alone; one that has
// arrived starts from its old target towards a new one. The owner's size is read anew, so a resize
// shows up as points choose their next targets.
void WobbleEffect::Update(float dt) {
  const float w = mpOwner->mWidth, h = mpOwner->mHeight;
  const float base[4][2] = {{0, 0}, {0, h}, {w, h}, {w, 0}};
  for (int i = 0; i < 4; i++) {
    WobblePoint& p = maPoints[i];
    p.elapsed += dt;
    if (p.elapsed < p.duration) continue;
    p.startX = p.targetX;
    p.startY = p.targetY;
    // The random part is -50..50, and times 0.02 that is -1..1, so an amplitude of 5 moves the
    // target up to 5 units either way in steps of 0.1.
    p.targetX = base[i][0] + mAmplitude * 0.02f * (float)(rand() % 101 - 50);
    p.targetY = base[i][1] + mAmplitude * 0.02f * (float)(rand() % 101 - 50);
    float dx = p.targetX - p.startX, dy = p.targetY - p.startY;
    // Speed is distance per second: 10 units at speed 20 take 0.5 s. With speed 0 the duration is
    // 0 and the point jumps to a new target at each update.
    p.duration = mSpeed != 0.0f ? sqrtf(dx * dx + dy * dy) / mSpeed : 0.0f;
    p.elapsed = 0.0f;
  }
}

void WobbleEffect::GetVert(int corner, float* x, float* y) {
  // Corners are numbered row by row but the points go round the outline, (0,0), (0,h), (w,h),
  // (w,0), so corner 1 is point 3 and corner 2 is point 1.
  static const int kPoint[4] = {0, 3, 1, 2};
  const WobblePoint& p = maPoints[kPoint[corner & 3]];
  // A move of no duration sits at its target (0 / 0 otherwise).
  float f = p.duration > 0.0f ? p.elapsed / p.duration : 1.0f;
  *x = p.startX + (p.targetX - p.startX) * f;
  *y = p.startY + (p.targetY - p.startY) * f;
}

// ---- ElasticEffect --------------------------------------------------------------

ElasticEffect::ElasticEffect(OverlayElement* owner, float width, float height, float xStiffness, float yStiffness,
                             float mass)
    : ElementEffects(2, 1), mpOwner(owner), mTargetW(width), mTargetH(height), mStiffX(xStiffness), mStiffY(yStiffness),
      mMass(mass), mVelX(0), mVelY(0), mDispX(0.5f * width), mDispY(0.5f * height), mDrawW(0), mDrawH(0),
      mVelThreshold(20.0f), mDispThreshold(1.0f) {
  // Stays 0 until the spring comes to rest, when Update raises it together with mbDone.
  mbMayDie = 0;
}

// The displacement is the gap between the rest edge and the drawn edge on each side. It starts at
// half the size, so the element opens from a point at its centre; a negative displacement draws it
// larger than its rest size.
void ElasticEffect::Update(float dt) {
  // Speed and displacement must both be small: a spring swinging through its rest position has
  // almost no displacement but is still moving fast.
  bool settled = fabsf(mVelX) < mVelThreshold && fabsf(mVelY) < mVelThreshold && fabsf(mDispX) < mDispThreshold &&
                 fabsf(mDispY) < mDispThreshold;
  if (settled || mMass <= 0.0f) {
    if (!settled) {  // no mass: spring straight to the rest size
      mVelX = mVelY = mDispX = mDispY = 0.0f;
      mDrawW = mTargetW;
      mDrawH = mTargetH;
    }
    mbMayDie = 1;
    mbDone = 1;
    return;
  }
  // Long frames are cut to 0.04 s, as a large step could make the spring's swing grow instead of
  // dying down; below 25 frames a second it therefore runs slower than real time.
  float step = dt < 0.04f ? dt : 0.04f;
  // Velocity is updated first and the displacement then uses the new value, which keeps the
  // stepping stable. With width 100, stiffness 100, mass 1 and a step of 0.02, displacement 50
  // gives velocity -100 and displacement 48.
  mVelX += step * (-mStiffX * mDispX - 0.1f * mVelX) / mMass;
  mVelY += step * (-mStiffY * mDispY - 0.1f * mVelY) / mMass;
  mDispX += mVelX * step;
  mDispY += mVelY * step;
  // Both edges are inset by the displacement, so the rectangle stays centred: width 100 and
  // displacement 48 draw 4 units, from 48 to 52.
  mDrawW = 2.0f * (0.5f * mTargetW - mDispX);
  mDrawH = 2.0f * (0.5f * mTargetH - mDispY);
}

// Takes the owner's size as the new rest size but keeps velocity and displacement, so a running
// spring carries on without a restart. The drawn size follows at the next Update.
bool ElasticEffect::UpdatePosition() {
  const bool changed = mTargetW != mpOwner->mWidth || mTargetH != mpOwner->mHeight;
  mTargetW = mpOwner->mWidth;
  mTargetH = mpOwner->mHeight;
  return changed;
}

void ElasticEffect::GetVert(int corner, float* x, float* y) {
  *x = mDispX + ((corner == 1 || corner == 3) ? mDrawW : 0.0f);
  *y = mDispY + ((corner == 2 || corner == 3) ? mDrawH : 0.0f);
}

// ---- TimerEffect ----------------------------------------------------------------

TimerEffect::TimerEffect(float width, float height, float* value, float rampTime, float holdTime, int count)
    : ElementEffects(3, 0), mWidth(width), mHeight(height), mRampTime(rampTime), mHoldTime(holdTime), mCount(count),
      mCycles(0), mHoldClock(0), mpValue(value), mPhase(0) {
  // Stays 0 until the last cycle ends. The value behind the pointer is reset here, so creating the
  // effect already changes it.
  mbMayDie = 0;
  *mpValue = 0.0f;
}

void TimerEffect::Update(float dt) {
  // A ramp time of 0 ramps in one step.
  float step = mRampTime > 0.0f ? dt / mRampTime : 1.0f;
  // The phases are 0 ramp up, 1 hold, 2 ramp down and 3 ended. With a ramp time of 0.5 and frames
  // of 0.1 s the step is 0.2, so a ramp takes about five updates.
  switch (mPhase) {
    case 0:
      *mpValue += step;
      if (*mpValue >= 1.0f) {
        *mpValue = 1.0f;
        mPhase = 1;
      }
      break;
    case 1:
      // The hold starts counting on the update after the value reached 1.
      mHoldClock += dt;
      if (mHoldClock >= mHoldTime) {
        mHoldClock = 0.0f;
        mPhase = 2;
      }
      break;
    case 2:
      *mpValue -= step;
      if (*mpValue <= 0.0f) {
        *mpValue = 0.0f;
        // A count of -1 repeats without end and leaves mCycles alone. Otherwise a cycle is counted
        // when the value is back at 0, so a count of 2 ends after the second ramp down.
        if (mCount != -1) {
          mCycles++;
          if (mCycles >= mCount) {  // counts of 0 and below blink once
            mPhase = 3;
            mbMayDie = 1;
            mbDone = 1;
            break;
          }
        }
        // There is no hold at 0: the next update starts ramping up again.
        mPhase = 0;
      }
      break;
    default: break;
  }
}

void TimerEffect::GetVert(int corner, float* x, float* y) { PlainCorner(corner, mWidth, mHeight, x, y); }

// ---- FadeEffect -----------------------------------------------------------------

FadeEffect::FadeEffect(float width, float height, float* value, float time, int direction, VM::VMObject* callback)
    : ElementEffects(4, 0), mWidth(width), mHeight(height), mTime(time), mpValue(value), mpCallback(callback) {
  mbMayDie = 0;
  // An unknown direction becomes -1; Update then leaves the value alone and the effect does not
  // end by itself.
  mDirection = (u32)direction == DIR_IN ? 0 : (u32)direction == DIR_OUT ? 1 : -1;
}

FadeEffect::~FadeEffect() = default;

// The fade starts from whatever the value holds, not from 0 or 1: fading in from 0.4 with a time
// of 2 takes 1.2 s.
void FadeEffect::Update(float dt) {
  bool ended = false;
  if (mDirection == 0) {
    // Times this close to 0 finish in one update, which also avoids dividing by zero.
    if (fabsf(mTime) < 0.01f) {
      *mpValue = 1.0f;
      ended = true;
    } else {
      *mpValue += dt / mTime;
      if (*mpValue >= 1.0f) {
        *mpValue = 1.0f;
        ended = true;
      }
    }
  } else if (mDirection == 1) {
    if (fabsf(mTime) < 0.01f) {
      *mpValue = 0.0f;
      ended = true;
    } else {
      *mpValue -= dt / mTime;
      if (*mpValue <= 0.0f) {
        *mpValue = 0.0f;
        ended = true;
      }
    }
  }
  // Testing mbDone lets the callback run at most once, even if Update is called again after the
  // end.
  if (!ended || mbDone) return;
  // Both flags are raised before the callback, so the script already finds the effect ended.
  mbMayDie = 1;
  mbDone = 1;
  if (mpCallback) HostScriptCall().Call(mpCallback.Get());
}

void FadeEffect::GetVert(int corner, float* x, float* y) { PlainCorner(corner, mWidth, mHeight, x, y); }

// ---- AnimationEffect ------------------------------------------------------------

VM::VMObject* AnimationEffect::mpClass = nullptr;

AnimationEffect::AnimationEffect(OverlayElement* owner, int absolute, float x, float y, float time, int callback)
    : ElementEffects(6, 0), mpOwner(owner), mTime(time), mElapsed(0), mCallback((u32)callback) {
  mHostNames.FromCall(mCallback, "script function");
  float dx = x, dy = y;
  // An absolute position is turned into a distance from where the owner is now; a relative one is
  // a distance already. With the owner at 100 and a converted target of 300, a time of 2 gives a
  // speed of 100 per second.
  if (absolute) {
    dx = OverlayElement::GetHDPosX(owner->mAnchor, x) - owner->mX;
    dy = OverlayElement::GetHDPosY(owner->mAnchor, y) - owner->mY;
  }
  // A time of 0 or less jumps to the target at the first update.
  mVelX = time > 0.0f ? dx / time : 0.0f;
  mVelY = time > 0.0f ? dy / time : 0.0f;
  // The end position is fixed here, so rounding and uneven frame times along the way do not shift
  // where the element stops.
  mTargetX = owner->mX + (time > 0.0f ? mVelX * time : dx);
  mTargetY = owner->mY + (time > 0.0f ? mVelY * time : dy);
}

bool AnimationEffect::IsZephyrType(int typeCrc) { return (u32)typeCrc == NAME || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

const ScriptClassRow kAnimationEffectRows[] = {
    {"stop", nullptr, 1, AnimationEffect::DStop},
};
// Listed when the program starts: a script may never get one of its objects.
const ScriptClass_HostListAtStart kAnimationEffectListedAtStart("animationeffect", {kAnimationEffectRows});

}  // namespace

VM::VMObject* AnimationEffect::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "animationeffect", kAnimationEffectRows);
}

void AnimationEffect::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void AnimationEffect::Update(float dt) {
  mElapsed += dt;
  if (mElapsed < mTime) {
    // The axes move one after the other with UpdateEffects after each, so the first of the two
    // calls sees the new x with the old y.
    mpOwner->mX += mVelX * dt;
    mpOwner->UpdateEffects();
    mpOwner->mY += mVelY * dt;
    mpOwner->UpdateEffects();
    return;
  }
  // Sets the exact target instead of adding a last step, which could overshoot.
  mpOwner->mX = mTargetX;
  mpOwner->mY = mTargetY;
  mpOwner->UpdateEffects();
  // The callback runs before mbDone is raised, with the owner already at its target.
  CallGlobal(mCallback, mHostNames);
  mElapsed = 0.0f;
  mbDone = 1;
}

void AnimationEffect::GetVert(int corner, float* x, float* y) {
  PlainCorner(corner, mpOwner->mWidth, mpOwner->mHeight, x, y);
  *x += mpOwner->mX;
  *y += mpOwner->mY;
}

void AnimationEffect::DStop(int, int) {
  // Leaves the element where it is: it does not jump to the target, and this call does not run the
  // callback.
  if (auto* e = ScriptClass_This<AnimationEffect>((int)NAME)) e->mbDone = 1;
}

// ---- ExpandEffect ---------------------------------------------------------------

VM::VMObject* ExpandEffect::mpClass = nullptr;

// A negative grow time is stored as 0. The rates are prepared for growing, since the effect starts
// idle and can only grow from there.
ExpandEffect::ExpandEffect(OverlayElement* owner, float xScale, float yScale, float growTime, float shrinkTime,
                           int growCallback, int shrinkCallback)
    : ElementEffects(5, 1), mpOwner(owner), mState(IDLE), mScaleX(xScale), mScaleY(yScale), mRateX(0), mRateY(0),
      mGrowTime(growTime > 0.0f ? growTime : 0.0f), mShrinkTime(shrinkTime), mClock(0),
      mGrowCallback((u32)growCallback), mShrinkCallback((u32)shrinkCallback) {
  mHostNames.FromCall({mGrowCallback, mShrinkCallback}, "script function");
  ComputeRates(mGrowTime);
}

// Works out how far each side moves per second, which is half the extra size spread over t. Width
// 100 at scale 1.5 gives 25 units a side, or 50 per second for t = 0.5. When t is not above 0, the
// rate stays the whole distance.
void ExpandEffect::ComputeRates(float t) {
  mRateX = 0.5f * (mScaleX - 1.0f) * mpOwner->mWidth;
  mRateY = 0.5f * (mScaleY - 1.0f) * mpOwner->mHeight;
  if (t > 0.0f) {
    mRateX /= t;
    mRateY /= t;
  }
}

bool ExpandEffect::IsZephyrType(int typeCrc) { return (u32)typeCrc == NAME || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

// The number in a row is one more than the count of arguments its native reads, which start at
// index 1: changemag has 3 and reads arguments 1 and 2.
const ScriptClassRow kExpandEffectRows[] = {
    {"grow", "expandeffect_start", 1, ExpandEffect::DGrow},
    {"shrink", "expandeffect_goback", 1, ExpandEffect::DShrink},
    {"removemyself", nullptr, 1, ExpandEffect::DRemoveMyself},
    {"changemag", nullptr, 3, ExpandEffect::DChangeMag},
    {"changecallbacks", nullptr, 3, ExpandEffect::DChangeCallbacks},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kExpandEffectListed("expandeffect", {kExpandEffectRows});

}  // namespace

VM::VMObject* ExpandEffect::GetZephyrClass() { return ScriptClass_Build(&mpClass, "expandeffect", kExpandEffectRows); }

void ExpandEffect::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void ExpandEffect::Update(float dt) {
  if (mState == GROWING) {
    // The state changes on the update after the clock has reached the grow time, not on the one
    // that reaches it.
    if (mClock < mGrowTime) {
      mClock += dt;
      return;
    }
    mState = EXPANDED;
    // Clock and rates switch to the shrink time together, so their product, the drawn offset,
    // stays the same: 25 units are 50 x 0.5 while growing and 12.5 x 2 with a shrink time of 2.
    mClock = mShrinkTime <= 0.0f ? 0.0f : mShrinkTime;
    ComputeRates(mShrinkTime);
    // The state is already EXPANDED, so the callback may call shrink at once.
    CallGlobal(mGrowCallback, mHostNames);
  } else if (mState == SHRINKING) {
    if (mClock > 0.0f) {
      mClock -= dt;
      return;
    }
    mClock = 0.0f;
    // Set before the callback so that grow is accepted from inside it.
    mState = IDLE;
    CallGlobal(mShrinkCallback, mHostNames);
    // Computed after the callback, so a scale that it changes already applies to the next grow.
    ComputeRates(mGrowTime);
  }
}

void ExpandEffect::GetVert(int corner, float* x, float* y) {
  // GetVert moves opposite edges outward by the same offset, which keeps the element centred; at
  // clock 0 it has its plain size.
  float ox = mRateX * mClock, oy = mRateY * mClock;
  *x = (corner == 1 || corner == 3) ? mpOwner->mWidth + ox : -ox;
  *y = (corner == 2 || corner == 3) ? mpOwner->mHeight + oy : -oy;
}

void ExpandEffect::DGrow(int, int) {
  auto* e = ScriptClass_This<ExpandEffect>((int)NAME);
  // Grow is ignored unless idle, so it cannot turn a running shrink around.
  if (e && e->mState == IDLE) e->mState = GROWING;
}

void ExpandEffect::DShrink(int, int) {
  auto* e = ScriptClass_This<ExpandEffect>((int)NAME);
  // Shrinking out of a half-finished grow keeps the clock and the grow rates, so it runs back from
  // the current size without a jump, in about the time it had grown.
  if (e && (e->mState == EXPANDED || e->mState == GROWING)) e->mState = SHRINKING;
}

void ExpandEffect::DRemoveMyself(int, int) {
  if (auto* e = ScriptClass_This<ExpandEffect>((int)NAME)) e->mbDone = 1;
}

void ExpandEffect::DChangeMag(int nArgs, int) {
  auto* e = ScriptClass_This<ExpandEffect>((int)NAME);
  if (!e) return;
  ScriptArgs a(nArgs, "ExpandEffect::DChangeMag");
  const float x = a.CheckNumber(1), y = a.CheckNumber(2);
  // Both numbers are checked before either is stored, so a bad call leaves the old scales in
  // place.
  if (!a.Ok()) return;
  // The rates are not recomputed here: the new scale shows from the next end of a grow or a
  // shrink.
  e->mScaleX = x;
  e->mScaleY = y;
}

// A nil callback is none.
void ExpandEffect::DChangeCallbacks(int nArgs, int) {
  auto* e = ScriptClass_This<ExpandEffect>((int)NAME);
  if (!e) return;
  ScriptArgs a(nArgs, "ExpandEffect::DChangeCallbacks");
  const u32 grow = a.RawWord(1), shrink = a.RawWord(2);
  if (!a.Ok()) return;
  e->mGrowCallback = grow;
  e->mShrinkCallback = shrink;
  // The names are replaced along with the hashes, as CallGlobal hands the two over together.
  e->mHostNames.FromCall({grow, shrink}, "script function");
}

// ---- RotationEffect -------------------------------------------------------------

VM::VMObject* RotationEffect::mpClass = nullptr;

// The pivot arguments are offsets from the centre: width 100 with pivotX 10 puts it at 60. A speed
// of 0 starts at progress 1, so the full angle shows at once. The corners use the owner's size as
// it is now.
RotationEffect::RotationEffect(OverlayElement* owner, float angle, float speed, float pivotX, float pivotY,
                               int callback)
    : ElementEffects(7, 0), mpOwner(owner), mProgress(speed == 0.0f ? 1.0f : 0.0f), mAngle(angle), mSpeed(speed),
      mCallback((u32)callback), mPivotX(0.5f * owner->mWidth + pivotX), mPivotY(0.5f * owner->mHeight + pivotY),
      mLeft(0), mRight(owner->mWidth), mLower(0), mUpper(owner->mHeight), mbFinished(0) {
  mHostNames.FromCall(mCallback, "script function");
}

bool RotationEffect::IsZephyrType(int typeCrc) { return (u32)typeCrc == NAME || ZephyrObject::IsZephyrType(typeCrc); }

namespace {

const ScriptClassRow kRotationEffectRows[] = {
    {"setangle", nullptr, 2, RotationEffect::DSetAngle},   {"addangle", nullptr, 2, RotationEffect::DAddAngle},
    {"setspeed", nullptr, 2, RotationEffect::DSetSpeed},   {"setpivotx", nullptr, 2, RotationEffect::DSetPivotX},
    {"setpivoty", nullptr, 2, RotationEffect::DSetPivotY}, {"removeeffect", nullptr, 1, RotationEffect::DRemoveEffect},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kRotationEffectListed("rotationeffect", {kRotationEffectRows});

}  // namespace

VM::VMObject* RotationEffect::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "rotationeffect", kRotationEffectRows);
}

void RotationEffect::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void RotationEffect::Update(float dt) {
  if (mbFinished) return;
  if (mProgress < 1.0f) {
    // Speed is the share of the turn made per second: 0.5 takes 2 s, whatever the angle.
    mProgress += dt * mSpeed;
    if (mProgress > 1.0f) mProgress = 1.0f;
    // The callback waits for the update after progress has reached 1.
    return;
  }
  // A rotation with speed 0 does not call back and stays unfinished.
  if (mSpeed != 0.0f) {
    CallGlobal(mCallback, mHostNames);
    // Stops further updates and callbacks but leaves mbDone alone, so the element keeps its final
    // angle until the script removes the effect.
    mbFinished = 1;
  }
}

// Turns the corner about the pivot by the part of the angle reached so far, in degrees. For a 100
// x 100 element turned 90 about its centre (50, 50), corner (0, 0) lands on (0, 100).
void RotationEffect::GetVert(int corner, float* x, float* y) {
  float theta = 3.1415927f * (mAngle * mProgress) / 180.0f;
  float s = sinf(theta), c = cosf(theta);
  float X = (corner == 1 || corner == 3) ? mRight : mLeft;
  float Y = (corner == 2 || corner == 3) ? mUpper : mLower;
  *x = X * c + Y * s + mPivotX * (1.0f - c) - mPivotY * s;
  *y = -X * s + Y * c + mPivotY * (1.0f - c) + mPivotX * s;
}

namespace {

RotationEffect* ThisRotation() { return ScriptClass_This<RotationEffect>((int)RotationEffect::NAME); }

// The rotation and its number argument; null (reported) otherwise.
RotationEffect* ThisRotationWith(int nArgs, const char* where, float* v) {
  RotationEffect* e = ThisRotation();
  if (!e) return nullptr;
  ScriptArgs a(nArgs, where);
  *v = a.CheckNumber(1);
  return a.Ok() ? e : nullptr;
}

// A number v: half the size plus v; the near-edge identifier: 0; anything
// else: the size. False (reported) when the argument is missing.
bool PivotFromArg(int nArgs, const char* where, float size, float* pivot) {
  ScriptArgs a(nArgs, where);
  // Nothing is written to pivot on this path, so callers may read it only after a true result.
  if (!a.Need(2)) return false;
  const VM::VarType* v = a.Arg(1);
  if (VM::IsNumber(v))
    *pivot = 0.5f * size + VM::GetNumber(v);
  else
    *pivot = v->value == RotationEffect::NEAR_EDGE ? 0.0f : size;
  return true;
}

}  // namespace

void RotationEffect::DSetAngle(int nArgs, int) {
  float v;
  // Progress is kept, so a change in mid-turn shows at once: at progress 0.5, going from 90 to 180
  // moves the drawn angle from 45 to 90.
  if (RotationEffect* e = ThisRotationWith(nArgs, "RotationEffect::DSetAngle", &v)) e->mAngle = v;
}
void RotationEffect::DAddAngle(int nArgs, int) {
  float v;
  if (RotationEffect* e = ThisRotationWith(nArgs, "RotationEffect::DAddAngle", &v)) {
    // On a finished rotation the whole addition shows at the next GetVert, without a new turn: 90
    // plus 45 draws 135. The sum is not wrapped at 360.
    e->mAngle += v;
    // Host: the log shows each turn a script adds (its element's name hash).
    OSReport("RotationEffect: %08x turned to %g\n", (u32)e->mpOwner->mName, e->mAngle);
  }
}
void RotationEffect::DSetSpeed(int nArgs, int) {
  float v;
  // Changes the pace from the current progress on. It does not clear mbFinished, so a finished
  // rotation neither turns nor calls back again.
  if (RotationEffect* e = ThisRotationWith(nArgs, "RotationEffect::DSetSpeed", &v)) e->mSpeed = v;
}
void RotationEffect::DSetPivotX(int nArgs, int) {
  RotationEffect* e = ThisRotation();
  float pivot;
  // A number is taken from the middle of the owner's current width: at width 200, -20 gives a
  // pivot of 80.
  if (e && PivotFromArg(nArgs, "RotationEffect::DSetPivotX", e->mpOwner->mWidth, &pivot)) e->mPivotX = pivot;
}
void RotationEffect::DSetPivotY(int nArgs, int) {
  RotationEffect* e = ThisRotation();
  float pivot;
  if (e && PivotFromArg(nArgs, "RotationEffect::DSetPivotY", e->mpOwner->mHeight, &pivot)) e->mPivotY = pivot;
}
void RotationEffect::DRemoveEffect(int, int) {
  // Ends the effect without running its callback.
  if (RotationEffect* e = ThisRotation()) e->mbDone = 1;
}
