// TimerFunction: a script timer made by the built-in "createtimer". Every
// period seconds it queues its function as a delayed call, a given number of
// times or for ever; the script manager updates it once a frame and destroys
// it once it is finished. Scripts see it as a table whose one method,
// "destroy", stops it. A timer made while scripts were paused also runs while
// they are paused; any other timer stands still then. Main thread only.
#pragma once

#include "script/scriptfunctionref.h"
#include "script/zephyrobject.h"

class TimerFunction : public ZephyrObject {
 public:
  static constexpr int TYPE = 0x1D953005;  // Keystone::Crc32("TimerFunction")

  // fn is locked by the timer (null for none), and left alone once its VM
  // is gone. count 0 or less fires for ever.
  TimerFunction(VM::VMObject* fn, float period, int count, bool runsWhenPaused);
  ~TimerFunction() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;

  // Advances the clock by dt and queues the function when a period is over.
  void Update(float dt);
  bool IsFinished() const { return mFinished != 0; }
  VM::VMObject* GetFunction() const { return mpFunction.Get(); }

  // timer:destroy(): drops the timer's most recently queued call and marks
  // it finished. Nil result.
  static void DDestroy(int nArgs, int resultSlot);
  static void DestroyZephyrClass();

  static VM::VMObject* Timer_pClassTable;

 private:
  f32 mPeriod;
  f32 mElapsed;
  s16 mRemaining;
  s8 mFinished;
  s8 mRunsWhenPaused;
  HostScriptFunctionRef mpFunction;
};
