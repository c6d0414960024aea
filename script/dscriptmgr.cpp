// DScriptMgr: creation, native registration, immediate and delayed calls,
// timers, the script clock and the pause count (see dscriptmgr.h). Loading
// is in dscriptmgr_load.cpp, the built-ins in dscriptmgr_builtins.cpp.
// Main thread only.
#include "script/dscriptmgr.h"

#include <cmath>
#include <cstring>
#include <cstdio>

#include "core/brixqueue.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/reversecrc32mgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "script/scriptclass.h"
#include "script/timerfunction.h"

// The manager keeps a queue of delayed calls, an array of timers and a clock on top of the VM, and
// the queue pointer doubles as the mark that it has been created. Update advances the clock, then
// the timers, then the queue, so a call queued by a timer still runs in the same frame. A queued
// call holds locks on its function and object arguments from DelayedCall until ReleaseDelayCall,
// whether it is run or dropped. The name table further down only serves the record of native
// places.
Queue* DScriptMgr::mpDelayedCallQueue = nullptr;
DynArray* DScriptMgr::mpTimerFuncs = nullptr;
u32 DScriptMgr::mvTimestamp = 0;
int DScriptMgr::mvPauseRefCount = 0;

namespace {

// Values of these types refer to a VM object, which DelayedCall must lock while the call waits.
bool HoldsObject(const VM::VarType& v) {
  return v.type == VM::T_STRING || v.type == VM::T_TABLE || v.type == VM::T_FUNCTION;
}

// dt in whole milliseconds, truncated; 0 for a negative or NaN dt.
u32 Milliseconds(float dt) { return ScriptArgs_TruncUnsigned(dt * 1000.0f); }

TimerFunction* TimerAt(int i) { return *(TimerFunction**)DynArray_Element(DScriptMgr::mpTimerFuncs, i); }

}  // namespace

bool DScriptMgr::Create(unsigned objects, unsigned tables, unsigned entries) {
  if (IsCreated()) Destroy();
  if (!VM::Create(objects, tables, entries)) return false;
  mpDelayedCallQueue = Queue_New(MAX_DELAYED_CALLS, sizeof(DelayCall));
  mpTimerFuncs = DynArray_New(sizeof(TimerFunction*));
  if (!mpDelayedCallQueue || !mpTimerFuncs) {
    Queue_Delete(mpDelayedCallQueue);
    DynArray_Delete(mpTimerFuncs);
    // IsCreated reads the queue pointer, so leaving it set would report a manager whose VM is
    // gone.
    mpDelayedCallQueue = nullptr;
    mpTimerFuncs = nullptr;
    VM::Destroy();
    return false;
  }
  mvTimestamp = 0;
  mvPauseRefCount = 0;
  Keystone::ReverseCrc32MgrSingleton::Instance();
  RegisterBuiltins();
  return true;
}

void DScriptMgr::Destroy() {
  if (!IsCreated()) return;
  // Must come first: releasing the waiting calls unlocks VM objects, and the timers are taken out
  // of an array that is deleted below.
  Flush();
  TimerFunction::DestroyZephyrClass();
  DynArray_Delete(mpTimerFuncs);
  Queue_Delete(mpDelayedCallQueue);
  mpTimerFuncs = nullptr;
  mpDelayedCallQueue = nullptr;
  ScriptClass_ForgetAll();
  VM::Destroy();
}

bool DScriptMgr::IsCreated() { return mpDelayedCallQueue != nullptr; }

bool DScriptMgr::HostHasFunction(unsigned nameCrc) {
  VM::VarType* v = IsCreated() ? VM::GetVar(nameCrc) : nullptr;
  return v && VM::IsFunction(v);
}

void DScriptMgr::Update(float dt) {
  if (!IsCreated()) return;
  mvTimestamp += Milliseconds(dt);
  // The count is read again on each pass, so a timer appended during the loop is updated in this
  // frame too.
  for (int i = 0; i < DynArray_NumElements(mpTimerFuncs);) {
    TimerFunction* timer = TimerAt(i);
    timer->Update(dt);
    if (timer->IsFinished()) {
      DynArray_Remove(mpTimerFuncs, i);  // the last timer moves here and is examined next
      delete timer;
    } else {
      ++i;
    }
  }
  ExecuteDelayedCalls();
}

namespace {

// The natives' places by function record name, kept while the record of
// places is on: open-addressed, half full at most.
struct NativePlace {
  // 0 marks a free slot, so looking up a CRC of 0 finds nothing.
  u32 crc;
  char cls[40];
  char name[56];
  u32 places[DScriptMgr::HOST_NATIVE_PLACES];  // the arguments' place ids, 0 until known
};
// Must stay a power of two, because the probe uses kNativePlaces - 1 as a bit mask.
constexpr u32 kNativePlaces = 4096;
NativePlace gNativePlaces[kNativePlaces];
u32 gnNativePlaces = 0;

NativePlace* NativePlaceOf(u32 crc, bool claim) {
  // Linear probing from the low 12 bits of the product: CRC 1 starts at slot 2481, tries 2482 if
  // that is taken, and 4095 wraps to 0. A search stops at the first free slot, so entries must not
  // be removed singly, and the half-full limit guarantees that a free slot exists.
  for (u32 at = (crc * 2654435761u) & (kNativePlaces - 1);; at = (at + 1) & (kNativePlaces - 1)) {
    NativePlace& p = gNativePlaces[at];
    if (p.crc == crc && crc) return &p;
    if (p.crc) continue;
    // Once 2048 slots are claimed new names are turned away, while those already kept are still
    // found.
    if (!claim || gnNativePlaces >= kNativePlaces / 2) return nullptr;
    gnNativePlaces++;
    p.crc = crc;
    return &p;
  }
}

void KeepNativePlace(u32 crc, const char* cls, const char* name) {
  if (!gHostNamesRecording) return;
  if (NativePlace* p = NativePlaceOf(crc, true)) {
    // Registering a name again overwrites its class and name but keeps the place ids. Longer texts
    // are cut to 39 and 55 characters.
    snprintf(p->cls, sizeof p->cls, "%s", cls);
    snprintf(p->name, sizeof p->name, "%s", name);
  }
}

}  // namespace

bool DScriptMgr::HostNativePlace(u32 nameCrc, const char** cls, const char** name, u32** places) {
  // Asking never claims a slot, and the pointers handed out refer to the static table itself, so
  // place ids written through them are kept.
  NativePlace* p = NativePlaceOf(nameCrc, false);
  if (!p) return false;
  *cls = p->cls;
  *name = p->name;
  *places = p->places;
  return true;
}

void DScriptMgr::AddFunction(const char* name, int nArgs, VM::NativeFn fn, void* user) {
  u32 crc = Keystone::Crc32(name).Value();
  KeepNativePlace(crc, "", name);
  InPlay_Register(INPLAY_NATIVE, crc, name);
  VM::VMObject* f = VM::NewFunction(crc, nArgs, fn, user);
  if (f) VM::SetVarFunction(crc, f);
}

void DScriptMgr::AddClassFunction(VM::VMObject* classTable, const char* key, const char* fullName, int nArgs,
                                  VM::NativeFn fn, void* user, const char* actedName, const char* cls) {
  const char* acted = actedName ? actedName : fullName;
  if (gHostNamesRecording) {
    // The class from the record name "<class>_<key>" when not given.
    char own[40] = "";
    const size_t full = strlen(fullName), k = strlen(key);
    // For "Door_Open" with key "Open" the lengths are 9 and 4, the character at 4 is the
    // underscore, and the class becomes "Door". The length test comes first because the
    // subtraction is unsigned and would wrap for a shorter full name.
    if (!cls && full > k + 1 && fullName[full - k - 1] == '_' && strcmp(fullName + full - k, key) == 0)
      snprintf(own, sizeof own, "%.*s", (int)(full - k - 1), fullName);
    KeepNativePlace(Keystone::Crc32(fullName).Value(), cls ? cls : own, key);
  }
  const u32 actedKey = Keystone::Crc32(acted).Value();
  HostNames_Remember(Keystone::Crc32(fullName).Value(), fullName);  // a native refusing a name is named by it
  InPlay_Register(INPLAY_NATIVE, actedKey, acted);
  VM::VMObject* f = VM::NewFunction(Keystone::Crc32(fullName).Value(), nArgs, fn, user, actedKey);
  if (!f) return;
  VM::VarType v;
  VM::SetFunction(&v, f);
  // The table entry uses the short key and the function record the full name, so several classes
  // can have a method with the same key.
  VM::SetTableVar(classTable, Keystone::Crc32(key).Value(), &v);
}

void DScriptMgr::Call(unsigned nameCrc, int nArgs, int resultSlot) { VM::Call(nameCrc, 0, nArgs, resultSlot); }

void DScriptMgr::Call(VM::VMObject* fn, int nArgs, int resultSlot) { VM::Call(fn, 0, nArgs, resultSlot); }

void DScriptMgr::DelayedCall(unsigned nameCrc, int nArgs, int firstArgSlot) {
  HostNames_LookedUp("script function", nameCrc);
  VM::VarType* g = VM::GetVar(nameCrc);
  VM::VMObject* fn = g ? VM::GetFunction(g) : nullptr;
  if (!fn) {
    // Only a missing global counts as a lacking name; one that holds another type exists and just
    // gets the error below.
    if (!g) HostNames_ReportLack("script function", nameCrc);  // Host: a name from data that finds nothing
    const char* name = Keystone::ReverseCrc32MgrSingleton::Instance().Get(Keystone::Crc32((int)nameCrc));
    char hex[16];
    if (!name) {
      snprintf(hex, sizeof hex, "0x%08X", nameCrc);
      name = hex;
    }
    VM::Error("DScriptMgr::DelayedCall - Error, function '%s' could not be found or isn't a valid function\n", name);
    return;
  }
  DelayedCall(fn, nArgs, firstArgSlot);
}

void DScriptMgr::DelayedCall(VM::VMObject* fn, int nArgs, int firstArgSlot) {
  if (!IsCreated() || Queue_Count(mpDelayedCallQueue) >= MAX_DELAYED_CALLS) return;
  if (!VM::GetFunctionRec(fn)) {
    VM::Error("DScriptMgr::DelayedCall - Error, not a valid function\n");
    return;
  }
  // Checked before the first lock is taken, so a refused call leaves nothing to undo.
  if (nArgs < 0 || nArgs > MAX_DELAYED_ARGS) {
    VM::Error("DScriptMgr::DelayedCall - Error, %d arguments (at most %d)\n", nArgs, MAX_DELAYED_ARGS);
    return;
  }
  DelayCall call{};
  call.nArgs = nArgs;
  for (int i = 0; i < nArgs; ++i) {
    call.args[i] = *VM::Slot(firstArgSlot + i);
    // The copy outlives the caller's slots, so this lock is what keeps the object alive until the
    // call has run.
    if (HoldsObject(call.args[i])) VM::LockObject(VM::ObjectOf(&call.args[i]));
  }
  VM::LockObject(fn);
  call.fn = fn;
  Queue_Put(mpDelayedCallQueue, &call);
}

// The counterpart of the locking in DelayedCall. It must run exactly once for each call taken from
// the queue.
void DScriptMgr::ReleaseDelayCall(DelayCall* call) {
  VM::UnlockObject(call->fn.get());
  for (int i = 0; i < call->nArgs; ++i) VM::DecreaseObjectRef(&call->args[i]);
}

// The arguments go to the current frame's free slots, so the queue may also
// be run from inside a native without touching its arguments.
void DScriptMgr::RunDelayedCall(DelayCall* call) {
  HostScriptCall c;
  for (int i = 0; i < call->nArgs; ++i) c.Value(call->args[i]);
  c.Call(call->fn.get());
  // Released only after the call returns, so the function and its arguments stay locked while the
  // script runs.
  ReleaseDelayCall(call);
}

void DScriptMgr::ExecuteDelayedCalls() {
  if (!IsCreated()) return;
  // Each entry is copied here and leaves the queue before it runs, so a script that queues or
  // flushes calls does not disturb the running one.
  DelayCall call;
  while (Queue_Get(mpDelayedCallQueue, &call)) RunDelayedCall(&call);
}

void DScriptMgr::FlushDelayedCall(VM::VMObject* fn) {
  if (!IsCreated()) return;
  for (int i = Queue_Count(mpDelayedCallQueue) - 1; i >= 0; --i) {
    DelayCall* call = (DelayCall*)Queue_PeekEntry(mpDelayedCallQueue, i);
    if (call->fn.get() == fn) {
      // The pointer leads into the queue's own storage, so the entry is copied before it is
      // deleted and the locks are released from the copy.
      DelayCall removed = *call;
      Queue_DeleteEntry(mpDelayedCallQueue, i);
      ReleaseDelayCall(&removed);
      return;
    }
  }
}

void DScriptMgr::DestroyTimers() {
  while (int n = DynArray_NumElements(mpTimerFuncs)) {
    TimerFunction* timer = TimerAt(n - 1);
    // Taken off the list before it is deleted, so the array never holds a pointer to a dead timer.
    DynArray_Remove(mpTimerFuncs, n - 1);
    delete timer;
  }
}

void DScriptMgr::Flush() {
  if (!IsCreated()) return;
  // Waiting calls are dropped without running, but each must still be released or its objects
  // would stay locked in the VM.
  DelayCall call;
  while (Queue_Get(mpDelayedCallQueue, &call)) ReleaseDelayCall(&call);
  DestroyTimers();
}

void DScriptMgr::Pause(int pause) {
  // Pauses nest: after two pauses one resume leaves the count at 1. Update does not test the count
  // itself, so the clock advances either way.
  if (pause)
    ++mvPauseRefCount;
  else if (mvPauseRefCount > 0)
    --mvPauseRefCount;
}

void DScriptMgr::UnloadScript(const char* fileName, int mode) {
  VM::FlushVars(Keystone::Crc32(fileName).Value(), mode);
}
