// VM interpreter: the value stack and call frames, VM::Call, the dispatch
// loop of VM::RunCode and the error reporter. Main thread only.
//
// Code comes from the disc, so every slot operand is checked against the
// stack, every fetch against the code's length, and every object an operand
// names against the object store. A fault in the code itself (a bad slot, a
// jump or text past the end, no return) ends the function with a Nil result;
// a bad value (indexing a non-table, calling a non-function) reports and
// goes on with Nil. All of it reports through VM::Error.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "script/dscriptmgr.h"
#include "script/scriptclass.h"
#include "script/vm_ops.h"
#include "script/zephyrobject.h"

VM::VarType VM::maFullStack[VM::STACK_SIZE];
int VM::mvBase = 0;
VM::VarType* VM::mpStack = VM::maFullStack;
int VM::mvStackMax = VM::STACK_SIZE;
VM::CallRecord VM::maCallStack[VM::CALL_DEPTH];
int VM::mvCallStackPos = -1;
int VM::mnSafeStackIndex = 0;
int VM::mnNativeArgs = -1;
bool VM::mbNativeIdle = false;
bool VM::mbNativeWorked = false;
int VM::mnNativeDepth = -1;
VM::VarType VM::msOutside;
char VM::mszError[VM::ERROR_SIZE];
unsigned VM::mnErrors = 0;

using namespace vmops;

namespace {

bool gRanForGoodSaid = false;  // by a function of the running engine call

// Host: the giver of a name that a native looks up, for the missing-name
// line: the script function that called it (user is the native's place on
// the call stack).
void DescribeNativeCall(char* out, u32 size, const void* user) {
  const int at = (int)(intptr_t)user;
  if (at < 0 || at > VM::mvCallStackPos) return;
  const VM::FunctionRec* native = VM::maCallStack[at].function;
  const VM::FunctionRec* caller = at > 0 ? VM::maCallStack[at - 1].function : nullptr;
  char a[16], b[16], c[16];
  const char* call = native ? HostNames_Written(native->nameCrc, a, sizeof a) : "a native";
  if (caller && !caller->native)
    snprintf(out, size, "the script function '%s' (%s), calling %s,", HostNames_Written(caller->nameCrc, b, sizeof b),
             HostNames_Written(caller->fileCrc, c, sizeof c), call);
  else
    snprintf(out, size, "a script, calling %s,", call);
}

// The names a native's call hands it: each argument holding a name (a
// quoted name's hash, a text's) and each such field of a table given, from
// the place (the native, the argument as scripts count it, the field).
struct HandedArgs {
  const char* cls;
  const char* name;
  u32 arg;
};

u32 NameOf(const VM::VarType* v) {
  if (v->type == VM::T_USERDATA) return v->value;
  if (v->type == VM::T_STRING) {
    const char* text = VM::GetStringText(VM::ObjectOf(v));
    return text && text[0] ? Keystone::Crc32(text).Value() : 0;
  }
  return 0;
}

void HandField(int key, VM::VarType* value, void* user) {
  const HandedArgs* h = static_cast<const HandedArgs*>(user);
  HostNames_Handed(NameOf(value), HOSTNAMES_NATIVE, h->cls, h->name, h->arg, (u32)key);
}

// An object's table (a person, an AI entry, a container) hands no names:
// its fields are the object's own.
bool ObjectTable(VM::VMObject* table) { return VM::GetTableVar(table, ZephyrObject::THIS_KEY) != nullptr; }

// A list of tables given (mov_playanimations' animations): each item's
// fields, as the argument's table fields.
void HandItemFields(int, VM::VarType* value, void* user) {
  if (VM::VMObject* item = VM::GetTable(value); item && !ObjectTable(item)) VM::TableCall(item, HandField, user);
}

void HandTable(VM::VMObject* table, HandedArgs* h) {
  if (ObjectTable(table)) return;
  VM::TableCall(table, HandField, h);
  VM::TableCall(table, HandItemFields, h);
}

void HandNativeArgs(const void* user) {
  const int at = (int)(intptr_t)user;
  if (at < 0 || at > VM::mvCallStackPos) return;
  const VM::FunctionRec* native = VM::maCallStack[at].function;
  HandedArgs h{};
  u32* places;
  if (!native || !DScriptMgr::HostNativePlace(native->nameCrc, &h.cls, &h.name, &places)) return;
  // A method's object is argument 0 and not counted; a global's first is 1.
  const int first = h.cls[0] ? 1 : 0;
  for (int i = first; i < VM::HostNativeArgCount(); i++) {
    const VM::VarType* v = VM::Slot(i);
    h.arg = (u32)(i - first + 1);
    if (VM::VMObject* table = VM::GetTable(v)) {
      HandTable(table, &h);
    } else if (const u32 name = NameOf(v)) {
      if (h.arg >= (u32)DScriptMgr::HOST_NATIVE_PLACES) {
        HostNames_Handed(name, HOSTNAMES_NATIVE, h.cls, h.name, h.arg);
        continue;
      }
      if (!places[h.arg]) places[h.arg] = HostNames_PlaceAt(HOSTNAMES_NATIVE, h.cls, h.name, h.arg, 0);
      HostNames_HandedFrom(name, places[h.arg]);
    }
  }
}

}  // namespace

s64 gVMHostJumpBudget = VM_HOST_JUMP_BUDGET;
s64 gVMHostJumps = VM_HOST_JUMP_BUDGET;

void VM_HostRanForGood(const VM::FunctionRec* fn, VM::VarType* result) {
  if (result) VM::SetNil(result);
  // Reported by the first function only: those under the same call fault
  // after it as they unwind.
  if (gRanForGoodSaid) return;
  gRanForGoodSaid = true;
  char name[16], unknown[16];
  VM::Error("VM::RunCode - Error, ran for good: more than %lld jumps back (function %s)\n",
            (long long)gVMHostJumpBudget, HostNames_Written(fn->nameCrc, name, sizeof name));
  // Code that loops for good is damaged code: its file, when its name is
  // known, is a damaged disc file.
  const char* file = HostNames_Written(fn->fileCrc, unknown, sizeof unknown);
  if (file != unknown) ContentMgr::HostReportBadFile(file, "a script function in it runs for good");
}

void vmops::MissingCall(const VM::FunctionRec* caller, u32 name) {
  char giver[256], a[16], b[16];
  snprintf(giver, sizeof giver, "the script function '%s' (%s)", HostNames_Written(caller->nameCrc, a, sizeof a),
           HostNames_Written(caller->fileCrc, b, sizeof b));
  HostNames_ReportLack("script function", name, giver);
}

void vmops::MissingMethod(const VM::FunctionRec* caller, u32 method, const VM::VMObject* classTable) {
  // Once for each caller and method, while the table has room.
  static u64 told[512];
  static u32 nTold = 0;
  const u64 key = ((u64)caller->nameCrc << 32 | method) + 1;
  for (u32 at = (u32)(key ^ key >> 29) & 511;; at = (at + 1) & 511) {
    if (told[at] == key) return;
    if (told[at] != 0) continue;
    if (nTold >= 256) return;
    told[at] = key;
    nTold++;
    break;
  }
  char a[16], b[16], c[16];
  const char* cls = ScriptClass_HostPrefix(classTable);
  char object[64];
  if (cls)
    snprintf(object, sizeof object, "a '%s' object", cls);
  else
    snprintf(object, sizeof object, "an engine object");
  OSReport(
      "Script: Error, the script function '%s' (%s) calls the method '%s' of %s, which has no such method; "
      "the call does nothing\n",
      HostNames_Written(caller->nameCrc, a, sizeof a), HostNames_Written(caller->fileCrc, b, sizeof b),
      HostNames_Written(method, c, sizeof c), object);
}

void VM::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(mszError, sizeof mszError, format, args);
  va_end(args);
  mnErrors++;
  // A native's own report refuses its call; one from a script function the
  // native called leaves the native's count alone.
  if (mnNativeDepth >= 0 && mnNativeDepth == mvCallStackPos) mbNativeIdle = true;
}

void VM::HostEngineError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(mszError, sizeof mszError, format, args);
  va_end(args);
  mnErrors++;
}

void* VM::GetCurrentFunctionUserdata() {
  if (mvCallStackPos < 0) return nullptr;
  const FunctionRec* rec = maCallStack[mvCallStackPos].function;
  return rec ? rec->userdata : nullptr;
}

void VM::Call(unsigned nameCrc, int frameOffset, int nArgs, int resultSlot) {
  HostNames_LookedUp("script function", nameCrc);
  VarType* g = GetVar(nameCrc);
  VMObject* fn = g ? GetFunction(g) : nullptr;
  if (!fn) {
    if (!g) HostNames_ReportLack("script function", nameCrc);  // Host: a name from data that finds nothing
    Error("VM::Call - Error, function 0x%08X could not be found or isn't a valid function\n", nameCrc);
    if (resultSlot != -1) ReturnNil(mvBase + resultSlot);
    return;
  }
  Call(fn, frameOffset, nArgs, resultSlot);
}

void VM::Call(VMObject* fn, int frameOffset, int nArgs, int resultSlot) {
  if (mvCallStackPos < 0) {  // a call from the engine
    gVMHostJumps = gVMHostJumpBudget;
    gRanForGoodSaid = false;
  }
  int absResult = resultSlot == -1 ? -1 : mvBase + resultSlot;
  if (absResult != -1 && !AbsSlot(absResult)) {
    Error("VM::Call - Error, result slot %d is outside the stack\n", resultSlot);
    return;
  }
  VMObject* running = LiveObject(fn, OBJ_FUNCTION, OBJ_FUNCTION);
  if (!running) {
    Error("VM::Call - Error, attempt to call a value that is not a function\n");
    ReturnNil(absResult);
    return;
  }
  VM_HoldRunningInline(running);  // the run may drop the last other lock on fn
  CallResolved(static_cast<const FunctionRec*>(running->payload.get()), frameOffset, nArgs, absResult);
  VM_ReleaseRunningInline(running);
}

void VM::CallResolved(const FunctionRec* rec, int frameOffset, int nArgs, int absResult) {
  if (mvCallStackPos + 1 >= CALL_DEPTH) {
    Error("VM::Call - Error, calls nested deeper than %d (function 0x%08X)\n", CALL_DEPTH, rec->nameCrc);
    ReturnNil(absResult);
    return;
  }
  int base = mvBase;
  int newBase = base + frameOffset;
  int used = rec->nParams > nArgs ? rec->nParams : nArgs;
  // A native's declared count past the stack's end refuses nothing: the
  // slots past the end read as nil anyway.
  if (rec->native && used > STACK_SIZE - newBase) used = nArgs > STACK_SIZE - newBase ? nArgs : STACK_SIZE - newBase;
  if (frameOffset < 0 || nArgs < 0 || newBase >= STACK_SIZE || used > STACK_SIZE - newBase) {
    Error("VM::Call - Error, stack overflow calling function 0x%08X\n", rec->nameCrc);
    ReturnNil(absResult);
    return;
  }
  maCallStack[++mvCallStackPos] = CallRecord{rec, -1};
  VM_SetFrame(newBase);
  if (rec->native) {
    // Slots from the passed count up to the row's count are nil, value word
    // too: a native called with fewer arguments never reads what an earlier
    // call left there, and callbacks it makes start above them.
    for (int i = nArgs; i < used; i++) Put(&mpStack[i], T_NIL, 0);
    int saved = mnSafeStackIndex, savedArgs = mnNativeArgs, savedDepth = mnNativeDepth;
    const bool savedIdle = mbNativeIdle, savedWorked = mbNativeWorked;
    const u32 actedKey = rec->actedKey;  // the call may free its own record
    gVMHostJumps -= VM_HOST_NATIVE_JUMPS;
    mnSafeStackIndex = used;
    mnNativeArgs = nArgs;
    mnNativeDepth = mvCallStackPos;
    mbNativeIdle = false;
    mbNativeWorked = false;
    {
      HostNamesGiver giver(DescribeNativeCall, (const void*)(intptr_t)mvCallStackPos, HandNativeArgs);
      rec->native(nArgs, absResult);
    }
    // Counted once the call did its work (NativeDidNothing or an Error of
    // its own says it did not, unless NativeDidWork says it did).
    if (mbNativeWorked || !mbNativeIdle) InPlay_Count(INPLAY_NATIVE, actedKey);
    mbNativeIdle = savedIdle;
    mbNativeWorked = savedWorked;
    mnNativeDepth = savedDepth;
    mnSafeStackIndex = saved;
    mnNativeArgs = savedArgs;
  } else {
    for (int i = nArgs; i < rec->nParams; i++) SetNil(&mpStack[i]);  // missing arguments are nil
    RunCode(rec, absResult);
  }
  VM_SetFrame(base);
  mvCallStackPos--;
}

// One dispatch switch. Operand slots go through AT(), which leaves the switch
// for the fault exit when a slot lies outside the stack.
void VM::RunCode(const FunctionRec* fn, int resultSlot) {
  if (fn->prepared && VM_PreparedSlots(fn->prepared) <= mvStackMax && gVMRunPrepared) {
    VM_RunPrepared(fn, resultSlot);
    return;
  }
  const u8* code = fn->code;
  const int nWords = fn->nWords;
  VarType* const frame = mpStack;
  const int room = mvStackMax;
  VarType* result = AbsSlot(resultSlot);
  const char* fault = nullptr;
  int ip = 0;
  // The last slot a global that nothing defines was fetched into, and its name.
  const VarType* undefinedSlot = nullptr;
  u32 undefinedName = 0;
  // The last slot a method an engine object lacks was fetched into, its
  // name and the object's class table.
  const VarType* missingSlot = nullptr;
  u32 missingMethod = 0;
  const VMObject* missingClass = nullptr;

#define AT(var, slot)                   \
  VarType* var;                         \
  {                                     \
    int s_ = (slot);                    \
    if (s_ < 0 || s_ >= room) {         \
      fault = "slot outside the stack"; \
      goto fail;                        \
    }                                   \
    var = &frame[s_];                   \
  }
#define NEXT(var)                                 \
  u32 var;                                        \
  {                                               \
    if (ip >= nWords) {                           \
      fault = "operand past the end of the code"; \
      goto fail;                                  \
    }                                             \
    var = VM_Word(code, ip++);                    \
  }

  for (;;) {
    if (ip < 0 || ip >= nWords) {
      fault = "ran outside its code";
      goto fail;
    }
    const u32 w = VM_Word(code, ip++);
    switch (VM_Op(w)) {
      case VMOP_NIL: {
        AT(d, VM_A24(w));
        SetNil(d);
        break;
      }
      case VMOP_BOOL: {
        AT(d, VM_A(w));
        Put(d, T_BOOLEAN, (u32)(s32)VM_B16(w));
        break;
      }
      case VMOP_NUMBER: {
        AT(d, VM_A24(w));
        NEXT(bits);
        Put(d, T_NUMBER, bits);
        break;
      }
      case VMOP_STRING: {
        AT(d, VM_A24(w));
        int words = VM_TextWords(code, nWords, ip);
        if (words < 0) {
          fault = "string text past the end of the code";
          goto fail;
        }
        VMObject* s = NewObject();
        if (s) {
          s->kind = OBJ_LITERAL;
          s->payload = const_cast<u8*>(code + 4 * ip);
          SetString(d, s);
        } else {
          SetNil(d);
        }
        ip += words;
        break;
      }
      case VMOP_USERDATA: {
        AT(d, VM_A24(w));
        NEXT(word);
        Put(d, T_USERDATA, word);
        break;
      }
      case VMOP_MOVE: {
        AT(s, VM_A(w));
        AT(d, VM_B16(w));
        *d = *s;
        break;
      }
      case VMOP_GETGLOBAL: {
        AT(d, VM_A24(w));
        NEXT(crc);
        const VarType* g = GetVar(crc);
        if (!g) undefinedSlot = d, undefinedName = crc;
        Fetched(d, g);
        break;
      }
      case VMOP_SETGLOBAL: {
        AT(s, VM_A24(w));
        NEXT(crc);
        SetVar(crc, s);
        break;
      }
      case VMOP_COPYGLOBAL: {
        NEXT(from);
        NEXT(to);
        VarType v{T_NIL, 0, 0};
        Fetched(&v, GetVar(from));
        SetVar(to, &v);
        break;
      }
      case VMOP_ADD:
      case VMOP_SUB:
      case VMOP_MUL:
      case VMOP_DIV: {
        AT(a, VM_A(w));
        AT(b, VM_B(w));
        AT(d, VM_CSigned(w));
        float x = GetNumber(a), y = GetNumber(b);
        float r = VM_Op(w) == VMOP_ADD ? x + y : VM_Op(w) == VMOP_SUB ? x - y : VM_Op(w) == VMOP_MUL ? x * y : x / y;
        SetNumber(d, r);
        break;
      }
      case VMOP_CONCAT: {
        AT(a, VM_A(w));
        AT(b, VM_B(w));
        AT(d, VM_CSigned(w));
        Concat(a, b, d);
        break;
      }
      case VMOP_NOT: {
        AT(s, VM_A(w));
        AT(d, VM_B16(w));
        SetBool(d, !GetAsBool(s));
        break;
      }
      case VMOP_EQ:
      case VMOP_NE:
      case VMOP_LT:
      case VMOP_GT:
      case VMOP_AND:
      case VMOP_OR: {
        AT(a, VM_A(w));
        AT(b, VM_B(w));
        AT(d, VM_CSigned(w));
        bool r;
        switch (VM_Op(w)) {
          case VMOP_EQ: r = Equal(a, b); break;
          case VMOP_NE: r = !Equal(a, b); break;
          case VMOP_LT: r = Less(a, b, -1); break;
          case VMOP_GT: r = Less(a, b, 1); break;
          case VMOP_AND: r = GetAsBool(a) && GetAsBool(b); break;
          default: r = GetAsBool(a) || GetAsBool(b); break;
        }
        SetBool(d, r ? 1 : 0);
        break;
      }
      case VMOP_NEWTABLE: {
        AT(d, VM_A24(w));
        VMObject* t = NewTable(nullptr);
        if (t)
          SetTable(d, t);
        else
          SetNil(d);
        break;
      }
      case VMOP_GETFIELD: {
        AT(t, VM_A(w));
        AT(d, VM_B16(w));
        NEXT(key);
        VMObject* tab = TableOperand(t);
        const VarType* found = tab ? GetTableVar(tab, key) : nullptr;
        if (!found && tab && tab->classTable.raw != 0)
          missingSlot = d, missingMethod = key, missingClass = tab->classTable.get();
        Fetched(d, found);
        break;
      }
      case VMOP_GETINDEX: {
        AT(t, VM_A(w));
        AT(k, VM_B(w));
        AT(d, VM_CSigned(w));
        VMObject* tab = TableOperand(t);
        Fetched(d, tab ? GetTableVar(tab, MakeTableKey(k)) : nullptr);
        break;
      }
      case VMOP_SETFIELD: {
        AT(t, VM_A(w));
        AT(v, VM_B16(w));
        NEXT(key);
        if (VMObject* tab = TableOperand(t)) SetTableVar(tab, key, v);
        break;
      }
      case VMOP_SETINDEX: {
        AT(t, VM_A(w));
        AT(k, VM_B(w));
        AT(v, VM_CSigned(w));
        if (VMObject* tab = TableOperand(t)) SetTableVar(tab, MakeTableKey(k), v);
        break;
      }
      case VMOP_FOREACH: {
        AT(it, VM_A(w));
        AT(t, VM_B(w));
        AT(v, VM_CSigned(w));
        Foreach(it, t, v);
        break;
      }
      case VMOP_NEXT: {
        AT(it, VM_A(w));
        AT(v, VM_B16(w));
        TableGetNext((int)(it - mpStack), (int)(v - mpStack));
        break;
      }
      case VMOP_JUMP:
        if (VM_A24(w) < ip && --gVMHostJumps < 0) return VM_HostRanForGood(fn, result);
        ip = VM_A24(w);
        break;
      case VMOP_JUMPIFTRUE:
      case VMOP_JUMPIFFALSE: {
        AT(c, VM_A(w));
        if ((GetAsBool(c) != 0) == (VM_Op(w) == VMOP_JUMPIFTRUE)) {
          if (VM_B16(w) < ip && --gVMHostJumps < 0) return VM_HostRanForGood(fn, result);
          ip = VM_B16(w);
        }
        break;
      }
      case VMOP_CALL: {
        AT(f, VM_A(w));
        NEXT(r);
        int res = (s32)r;
        if (res != -1 && (res < 0 || res >= room)) {
          fault = "result slot outside the stack";
          goto fail;
        }
        if (VMObject* callee = GetFunction(f)) {
          Call(callee, VM_B(w), VM_C(w), res);
        } else {
          if (f == undefinedSlot && f->type == T_NIL) MissingCall(fn, undefinedName);
          if (f == missingSlot && f->type == T_NIL) MissingMethod(fn, missingMethod, missingClass);
          Error("VM::RunCode - Error, attempt to call a %s value\n", TypeName(f->type));
          if (res != -1) SetNil(&frame[res]);
        }
        break;
      }
      case VMOP_RETURN:
        if (result) SetNil(result);
        return;
      case VMOP_RETURNVALUE: {
        AT(s, VM_A24(w));
        if (result) *result = *s;
        return;
      }
      case VMOP_LINE:
        if (mvCallStackPos >= 0) maCallStack[mvCallStackPos].line = VM_A24(w);
        break;
      default: break;  // VMOP_NOP and every op above VMOP_LINE
    }
  }
#undef AT
#undef NEXT

fail:
  Error("VM::RunCode - Error, %s (function 0x%08X, word %d)\n", fault, fn->nameCrc, ip - 1);
  if (result) SetNil(result);
}
