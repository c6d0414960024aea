// TimerFunction: script timers (see timerfunction.h). Main thread only.
#include "script/timerfunction.h"

#include "script/dscriptmgr.h"

VM::VMObject* TimerFunction::Timer_pClassTable = nullptr;

TimerFunction::TimerFunction(VM::VMObject* fn, float period, int count, bool runsWhenPaused)
    : mPeriod(period),
      mElapsed(0.0f),
      mRemaining((s16)(count < -32768 ? -32768 : count > 32767 ? 32767 : count)),
      mFinished(0),
      mRunsWhenPaused(runsWhenPaused ? 1 : 0),
      mpFunction(fn) {
  VM::LockObject(mpFunction);
}

TimerFunction::~TimerFunction() { VM::UnlockObject(mpFunction); }

bool TimerFunction::IsZephyrType(int typeCrc) { return typeCrc == TYPE || typeCrc == DEFAULT_TYPE; }

VM::VMObject* TimerFunction::GetZephyrClass() {
  if (!Timer_pClassTable) {
    Timer_pClassTable = VM::NewTable(nullptr);
    if (!Timer_pClassTable) return nullptr;
    VM::LockObject(Timer_pClassTable);
    DScriptMgr::AddClassFunction(Timer_pClassTable, "destroy", "timer_destroy", 1, DDestroy, nullptr);
  }
  return Timer_pClassTable;
}

void TimerFunction::DestroyZephyrClass() {
  if (!Timer_pClassTable) return;
  VM::UnlockObject(Timer_pClassTable);
  Timer_pClassTable = nullptr;
}

void TimerFunction::Update(float dt) {
  bool paused = DScriptMgr::mvPauseRefCount > 0;
  if (paused && !mRunsWhenPaused) return;
  mElapsed += dt;
  if (mElapsed > mPeriod && !mFinished) {
    DScriptMgr::DelayedCall(mpFunction, 0, 0);
    mElapsed -= mPeriod;  // one firing a frame: a long frame catches up later
    if (mRemaining == 1)
      mFinished = 1;
    else if (mRemaining > 1)
      --mRemaining;
  }
}

void TimerFunction::DDestroy(int, int resultSlot) {
  TimerFunction* timer = static_cast<TimerFunction*>(GetThis(TYPE));
  if (timer) {
    DScriptMgr::FlushDelayedCall(timer->mpFunction);
    timer->mFinished = 1;
  }
  VM::ReturnNil(resultSlot);
}
