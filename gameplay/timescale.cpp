// TimeScale (see timescale.h).

#include "gameplay/timescale.h"

#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/vm.h"

float TimeScale::mvMultiplier = 1.0f;
float TimeScale::mvUnscaledDelta = 0.0f;

void TimeScale::RegisterZephyrFunctions() { DScriptMgr::AddFunction("timescale_set", 1, DSetTimeScale, nullptr); }

// NaN fails both comparisons and so gives 1.0. What this stores is therefore never negative or
// NaN, and a stored 0 comes only from an exact -1; passing 0 restores normal speed instead of
// freezing.
void TimeScale::SetDeltaMultiplier(float m) { mvMultiplier = m == -1.0f ? 0.0f : m > 0.0f ? m : 1.0f; }

void TimeScale::DSetTimeScale(int nArgs, int resultSlot) {
  const VM::VarType* scale = ScriptArgs(nArgs, "TimeScale::DSet").Arg(0);
  if (VM::IsNumber(scale))
    SetDeltaMultiplier(VM::GetNumber(scale));
  else
    VM::Error("*** TimeScale::DSet - Error, syntax is timescale:set(number)\n");
  VM::ReturnNil(resultSlot);
}
