// TimerFunction: script timers (see timerfunction.h). Main thread only.
#include "script/timerfunction.h"

#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"

// Runs the clock of each script timer and supplies the class table through which scripts stop one.
// Update and DDestroy both end a timer by setting mFinished, after which Update queues nothing
// more. The class table is shared by the timers: GetZephyrClass builds it and DestroyZephyrClass
// releases it.
VM::VMObject* TimerFunction::Timer_pClassTable = nullptr;

// Clamped before narrowing, since a bare cast would turn 40000 into -25536, a count that never
// runs out.
TimerFunction::TimerFunction(VM::VMObject* fn, float period, int count, bool runsWhenPaused)
    : mPeriod(period), mElapsed(0.0f), mRemaining((s16)(count < -32768  ? -32768
                                                        : count > 32767 ? 32767
                                                                        : count)),
      mFinished(0), mRunsWhenPaused(runsWhenPaused ? 1 : 0), mpFunction(fn) {}

TimerFunction::~TimerFunction() = default;

bool TimerFunction::IsZephyrType(int typeCrc) { return typeCrc == TYPE || typeCrc == DEFAULT_TYPE; }

namespace {

const ScriptClassRow kTimerClassRows[] = {{"destroy", nullptr, 1, TimerFunction::DDestroy}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kTimerClassRowsListed("timer", {kTimerClassRows});

}  // namespace

VM::VMObject* TimerFunction::GetZephyrClass() {
  return ScriptClass_Build(&Timer_pClassTable, "timer", kTimerClassRows);
}

void TimerFunction::DestroyZephyrClass() { ScriptClass_Release(&Timer_pClassTable); }

void TimerFunction::Update(float dt) {
  bool paused = DScriptMgr::mvPauseRefCount > 0;
  if (paused && !mRunsWhenPaused) return;
  mElapsed += dt;
  if (mElapsed > mPeriod && !mFinished) {
    if (VM::VMObject* fn = mpFunction.Get()) HostScriptCall().Delayed(fn);
    mElapsed -= mPeriod;  // one firing a frame: a long frame catches up later
    // A count of 3 steps to 2, then 1, and the third firing finishes the timer; 0 or less matches
    // neither branch.
    if (mRemaining == 1)
      mFinished = 1;
    else if (mRemaining > 1)
      --mRemaining;
  }
}

void TimerFunction::DDestroy(int, int resultSlot) {
  TimerFunction* timer = ScriptClass_This<TimerFunction>(TYPE);
  if (timer) {
    // Marking the timer finished does not withdraw a call already queued, so that is flushed
    // separately.
    if (VM::VMObject* fn = timer->mpFunction.Get()) DScriptMgr::FlushDelayedCall(fn);
    timer->mFinished = 1;
  }
  VM::ReturnNil(resultSlot);
}
