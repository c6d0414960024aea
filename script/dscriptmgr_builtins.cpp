// The script manager's built-in natives and their registration, in the order
// scripts have always seen them. Wrong argument types report through
// VM::Error (not shown). Main thread only.
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/crc32.h"
#include "core/dynarray.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/timerfunction.h"

namespace {

// Implements the native functions that scripts call by name, and the table that binds each name to
// its handler. A handler taking arguments wraps its count in ScriptArgs, checks types through the
// VM, computes, and writes its answer to resultSlot. Bad arguments go to VM::Error. Most handlers
// keep no state, but createtimer adds to the manager's timer list and reads its pause count, and
// timestamp reads the manager's clock value.
void IgnoreVar(int, VM::VarType*, void*) {}

}  // namespace

// Each row gives the script name, the argument count and the handler; print alone registers -1
// instead of a count.
void DScriptMgr::RegisterBuiltins() {
  AddFunction("print", -1, DPrint, nullptr);
  AddFunction("random", 0, DRandom, nullptr);
  AddFunction("irandom", 1, DIRandom, nullptr);
  AddFunction("timestamp", 0, DTimestamp, nullptr);
  AddFunction("crc32", 1, DCrc32, nullptr);
  AddFunction("vdist", 2, DVDist, nullptr);
  AddFunction("mod", 2, DMod, nullptr);
  AddFunction("fmod", 2, DFMod, nullptr);
  AddFunction("createtimer", 3, DCreateTimer, nullptr);
  AddFunction("zephyr_printstats", 0, DPrintStats, nullptr);
  AddFunction("zephyr_resetstats", 0, DResetStats, nullptr);
  AddFunction("zephyr_printallvars", 0, DPrintAllVars, nullptr);
  AddFunction("iscreated", 1, ZephyrObject::DIsCreated, nullptr);
  AddFunction("istable", 1, ZephyrObject::DIsTable, nullptr);
  AddFunction("isuserdata", 1, ZephyrObject::DIsUserdata, nullptr);
  AddFunction("pausescripttimer", 1, ZephyrObject::DPauseScriptTimer, nullptr);
}

// The arguments are dropped and nothing is written out; the caller just gets nil.
void DScriptMgr::DPrint(int, int resultSlot) { VM::ReturnNil(resultSlot); }

// The remainder runs from 0 to 10000, so the result moves in steps of 0.0001 and both ends, 0 and
// 1, can occur. A remainder of 2500 gives about 0.25.
void DScriptMgr::DRandom(int, int resultSlot) { VM::ReturnNumber(resultSlot, (float)(rand() % 10001) * 0.0001f); }

void DScriptMgr::DIRandom(int nArgs, int resultSlot) {
  const ScriptArgs a(nArgs, "DScriptMgr::DIRandom");
  if (!VM::IsNumber(a.Arg(0))) {
    VM::Error("Syntax is irandom(max)");
    return;
  }
  // Truncation comes before the range check, so 0.5 becomes 0 and is refused, while 2.9 acts as 2.
  int max = ScriptArgs_Trunc(VM::GetNumber(a.Arg(0)));
  if (max <= 0) {
    VM::Error("Parameter to irandom, must be a integer greater than 0");
    return;
  }
  int r = rand();
  // Both forms yield 1 to max inclusive. Small ranges divide a wider remainder by 11 rather than
  // using the lowest part of r directly: with max 3 and r 25, 25 % 33 is 25, 25 / 11 is 2, and the
  // result is 3. With max 100 and r 250 the result is 51.
  int value = max <= 10 ? (r % (11 * max)) / 11 + 1 : r % max + 1;
  VM::ReturnNumber(resultSlot, (float)value);
}

// A float carries 24 significant bits, so large timestamps lose their finest steps.
void DScriptMgr::DTimestamp(int, int resultSlot) { VM::ReturnNumber(resultSlot, (float)mvTimestamp / 1000.0f); }

// Crc32 folds A-Z as it hashes: the same as hashing a lower-cased copy, with
// no length limit.
void DScriptMgr::DCrc32(int nArgs, int resultSlot) {
  const ScriptArgs a(nArgs, "DScriptMgr::DCrc32");
  // The string test must come first, since only then is the argument's object read as text.
  const char* text = VM::IsString(a.Arg(0)) ? VM::GetStringText(VM::ObjectOf(a.Arg(0))) : nullptr;
  if (!text) {
    VM::Error("DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
    return;
  }
  // The hash is stored as a userdata word, not a number, because a float could not hold all 32
  // bits exactly. The scanner gives single-quoted names the same token kind and case folding, so
  // the two forms agree.
  if (VM::VarType* v = VM::AbsSlot(resultSlot)) VM::Put(v, VM::T_USERDATA, Keystone::Crc32(text).Value());
}

void DScriptMgr::DVDist(int nArgs, int resultSlot) {
  const ScriptArgs args(nArgs, "DScriptMgr::DVDist");
  VM::VMObject* a = VM::GetTable(args.Arg(0));
  VM::VMObject* b = VM::GetTable(args.Arg(1));
  if (!a || !b) {
    VM::Error("DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)");
    VM::ReturnNil(resultSlot);
    return;
  }
  V_t p, q;
  // Only positions matter here, so no angle is requested.
  Table2PosAngle(a, &p, nullptr);
  Table2PosAngle(b, &q, nullptr);
  float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  VM::ReturnNumber(resultSlot, sqrtf(dx * dx + dy * dy + dz * dz));
}

// The integer remainder of the truncated operands with the sign of a,
// computed in double so that no operand can overflow; 0 for a divisor that
// truncates to 0.
void DScriptMgr::DMod(int nArgs, int resultSlot) {
  const ScriptArgs args(nArgs, "DScriptMgr::DMod");
  if (!VM::IsNumber(args.Arg(0)) || !VM::IsNumber(args.Arg(1)))
    VM::Error("DScriptMgr::DMod, Error, syntax is mod(number, number)");
  double a = std::trunc((double)VM::GetNumber(args.Arg(0)));
  double b = std::trunc((double)VM::GetNumber(args.Arg(1)));
  // The b != b test catches a NaN divisor. For mod(-7.9, 3.2) the operands become -7 and 3, giving
  // -1.
  VM::ReturnNumber(resultSlot, b == 0.0 || b != b ? 0.0f : (float)std::fmod(a, b));
}

void DScriptMgr::DFMod(int nArgs, int resultSlot) {
  const ScriptArgs a(nArgs, "DScriptMgr::DFMod");
  if (!VM::IsNumber(a.Arg(0)) || !VM::IsNumber(a.Arg(1)))
    VM::Error("DScriptMgr::DFMod, Error, syntax is fmod(number, number)");
  // Fractions are kept, unlike in mod: fmod(-7.5, 2) gives -1.5.
  VM::ReturnNumber(resultSlot, (float)std::fmod((double)VM::GetNumber(a.Arg(0)), (double)VM::GetNumber(a.Arg(1))));
}

// A timer whose first argument is not a function would fail at every firing,
// so it is refused at creation.
void DScriptMgr::DCreateTimer(int nArgs, int resultSlot) {
  const ScriptArgs a(nArgs, "DScriptMgr::DCreateTimer");
  VM::VMObject* fn = VM::GetFunction(a.Arg(0));
  if (!fn) {
    VM::Error("DScriptMgr::DCreateTimer, Error, syntax is createtimer(function, period, count)");
    VM::ReturnNil(resultSlot);
    return;
  }
  float period = VM::GetNumber(a.Arg(1));
  int count = ScriptArgs_Trunc(VM::GetNumber(a.Arg(2)));
  // The last argument tells the new timer whether scripts are paused at this moment.
  TimerFunction* timer = new (std::nothrow) TimerFunction(fn, period, count, mvPauseRefCount > 0);
  VM::VMObject* table = timer ? timer->GetZephyrTable() : nullptr;
  // The table is obtained before the timer joins the list, so a timer without one never gets in.
  // Until the add succeeds this function owns the timer and must delete it; deleting null is
  // harmless.
  if (!table || !DynArray_Add(mpTimerFuncs, &timer)) {
    delete timer;
    VM::Error("DScriptMgr::DCreateTimer - Error, could not create the timer\n");
    VM::ReturnNil(resultSlot);
    return;
  }
  VM::ReturnTable(resultSlot, table);
}

void DScriptMgr::DPrintStats(int, int) { VM::PrintStats(); }

void DScriptMgr::DResetStats(int, int) { VM::ResetStats(); }

// Visits the variables with a callback that does nothing, so the callback prints none of them.
void DScriptMgr::DPrintAllVars(int, int) { VM::VarCall(IgnoreVar, nullptr); }
