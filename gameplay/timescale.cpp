// TimeScale (see timescale.h).

#include "gameplay/timescale.h"

#include "script/dscriptmgr.h"
#include "script/vm.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

void TimeScale::RegisterZephyrFunctions() { DScriptMgr::AddFunction("timescale_set", 1, DSetTimeScale, nullptr); }

void TimeScale::SetDeltaMultiplier(float m) { mvMultiplier = m == -1.0f ? 0.0f : m > 0.0f ? m : 1.0f; }

void TimeScale::DSetTimeScale(int, int resultSlot) {
  if (VM::IsNumber(0))
    SetDeltaMultiplier(VM::GetNumber(0));
  else
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  VM::ReturnNil(resultSlot);
}
