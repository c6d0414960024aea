// The prepared interpreter (see vm_local.h): a script function's words are
// decoded once, when the function is made, into fixed records with host-order
// operands and instruction-numbered jump targets; runs of instructions the
// compiler emits together are fused into one record that does the same
// writes in the same order. A fused record sits where its first instruction
// was and the records of the others stay, so a jump into the middle of a run
// still finds them. Dispatch is one indirect jump per record (labels as
// values). Nothing is checked per instruction: VM_Prepare refuses code whose
// operands, texts or jumps leave the code or whose slots are negative, and
// VM::RunCode runs a prepared function only when its highest slot lies in
// the frame; refused code runs on the checked interpreter. Reports, results
// and every write match the checked interpreter. Main thread only.
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "script/vm_ops.h"

// Prepared operations: one per instruction, then the fused runs.
// clang-format off
#define VM_FAST_D8(X, P) X(P##1) X(P##2) X(P##3) X(P##4) X(P##5) X(P##6) X(P##7) X(P##8)
#define VM_FAST_D15(X, P) VM_FAST_D8(X, P) X(P##9) X(P##10) X(P##11) X(P##12) X(P##13) X(P##14) X(P##15)
#define VM_FAST_OPS(X)                                                                                      \
  X(NOP) X(NIL) X(BOOL) X(NUMBER) X(STRING) X(USERDATA) X(MOVE) X(GETGLOBAL) X(SETGLOBAL) X(COPYGLOBAL)     \
  X(ADD) X(SUB) X(MUL) X(DIV) X(CONCAT) X(NOT) X(EQ) X(NE) X(LT) X(GT) X(AND) X(OR) X(NEWTABLE)            \
  X(GETFIELD) X(GETINDEX) X(SETFIELD) X(SETINDEX) X(FOREACH) X(NEXT) X(JUMP) X(JUMPIFTRUE) X(JUMPIFFALSE) \
  X(CALL) X(RETURN) X(RETURNVALUE) X(LINE)                                                                 \
  /* NUMBER x, k; ARITH a b -> c */                                                                         \
  X(KADD) X(KSUB) X(KMUL) X(KDIV)                                                                           \
  /* ARITH a b -> c; MOVE c -> y */                                                                         \
  X(ADDMOVE) X(SUBMOVE) X(MULMOVE) X(DIVMOVE)                                                               \
  /* NUMBER x, k; ARITH a b -> c; MOVE c -> y */                                                            \
  X(KADDMOVE) X(KSUBMOVE) X(KMULMOVE) X(KDIVMOVE)                                                           \
  /* the same when the constant is only the right operand (a slot op k) */                                  \
  X(KADDMOVER) X(KSUBMOVER) X(KMULMOVER) X(KDIVMOVER)                                                       \
  /* NUMBER x, k; ADD a b -> c; JUMP t (the loop step of FOR) */                                            \
  X(KADDJUMP)                                                                                               \
  /* the same when the target is a fused GT and jump: the FOR loop's test follows directly */               \
  X(KADDJUMPGT)                                                                                             \
  /* the same when that GT tests the slot the step wrote: it runs on the sum in hand */                     \
  X(FORSTEP)                                                                                                \
  /* CMP a b -> c; JUMPIFTRUE (x = 1) or JUMPIFFALSE (x = 0) c, t */                                        \
  X(EQJ) X(NEJ) X(LTJ) X(GTJ)                                                                               \
  /* Jumps whose distance is a constant of the handler, so the next record's address waits for no load:   */ \
  /* FORSTEP whose body starts 0 to 15 records back, compare and jump 1 to 8 records forward, JUMP 1 to 8   */ \
  /* records forward or back (the distance counts to the record run, past a LINE the jump does itself)      */ \
  X(FORSTEP0) VM_FAST_D15(X, FORSTEP)                                                                       \
  VM_FAST_D8(X, EQJ) VM_FAST_D8(X, NEJ) VM_FAST_D8(X, LTJ) VM_FAST_D8(X, GTJ)                               \
  VM_FAST_D8(X, JUMPF) VM_FAST_D8(X, JUMPB)
// clang-format on

enum FastOp : u8 {
#define VM_FAST_ENUM(name) F_##name,
  VM_FAST_OPS(VM_FAST_ENUM)
#undef VM_FAST_ENUM
      F_COUNT
};
static_assert((int)F_LINE == (int)VMOP_LINE && (int)F_ADD == (int)VMOP_ADD && (int)F_CALL == (int)VMOP_CALL,
              "one record op per instruction");

// A jump may land on a LINE: its record then stores the line itself and goes
// one record further (flag bits in `lines`: 1 for the fall-through, 2 for
// the target).
struct VMFastInsn {
  u8 op;
  u8 n;  // records this one covers
  u16 a, b, c;
  u16 x, y;  // extra slots: NUMBER's slot, MOVE's destination; sense of a fused jump; FORSTEP's bound
  u8 lines;
  u8 sense;  // FORSTEP: its test's jump sense (the test's fields are copied so the step reads one record)
  u16 z;     // FORSTEP: its test's result slot
  u32 k;     // constant word: number bits, key, name CRC, text word, line; fall-through line
  u32 k2;    // second word: COPYGLOBAL's destination; the target's line; FORSTEP's loop body record (the line
             // its test falls onto in the FORSTEP variants, which know the body's distance)
  s32 t;     // jump target record; CALL's result slot (-1 none); FORSTEP's test record
  s32 t2;    // FORSTEP's exit record (past the exit's LINE when the test does its line)
};
static_assert(sizeof(VMFastInsn) == 32, "a record's index scales by a shift");

struct VMPrepared {
  int slots;  // highest slot + 1
  int count;
  VMFastInsn insn[1];
};

bool gVMRunPrepared = true;

int VM_PreparedSlots(const VMPrepared* p) { return p->slots; }

namespace {

// VM::SetNumber's single 8-byte store, built in a vector register: a number
// read back from the slot is on the loop's critical path, and moving the
// float to an integer register to merge it with the type word adds latency.
inline void SetNum(VM::VarType* v, float x) {
#if defined(__SSE2__)
#if defined(__clang__)
  const __m128 value = _mm_set_ss(x);  // clang's back end cannot take the tied register below
#else
  __m128 value;
  asm("" : "=x"(value) : "0"(x));  // x's register as it stands: the lanes above it are not stored
#endif
  const __m128 type = _mm_castsi128_ps(_mm_cvtsi32_si128(VM::T_NUMBER));
  _mm_storel_pi(reinterpret_cast<__m64*>(v), _mm_unpacklo_ps(type, value));
#else
  VM::SetNumber(v, x);
#endif
}

// Words of the instruction at ip, or -1 when it does not fit in the code.
int InsnWords(const u8* code, int nWords, int ip) {
  u32 w = VM_Word(code, ip);
  int len;
  switch (VM_Op(w)) {
    case VMOP_NUMBER:
    case VMOP_USERDATA:
    case VMOP_GETGLOBAL:
    case VMOP_SETGLOBAL:
    case VMOP_GETFIELD:
    case VMOP_SETFIELD:
    case VMOP_CALL: len = 2; break;
    case VMOP_COPYGLOBAL: len = 3; break;
    case VMOP_STRING: {
      int text = ip + 1 < nWords ? VM_TextWords(code, nWords, ip + 1) : -1;
      if (text < 0) return -1;
      len = 1 + text;
      break;
    }
    default: len = 1; break;
  }
  return ip + len <= nWords ? len : -1;
}

struct Builder {
  int maxSlot = -1;
  bool ok = true;
  u16 Slot(int s) {
    if (s < 0 || s >= VM::STACK_SIZE) {
      ok = false;
      return 0;
    }
    if (s > maxSlot) maxSlot = s;
    return (u16)s;
  }
};

bool IsArith(u8 op) { return op >= F_ADD && op <= F_DIV; }
bool IsCompare(u8 op) { return op >= F_EQ && op <= F_GT; }

}  // namespace

VMPrepared* VM_Prepare(const VM::FunctionRec* fn) {
  const u8* code = fn->code;
  const int nWords = fn->nWords;
  if (!code || nWords <= 0) return nullptr;
  // Instruction starts; every other word is -1.
  int* start = static_cast<int*>(VM_Alloc((u32)nWords * 4, 2));
  if (!start) return nullptr;
  int count = 0;
  bool ok = true;
  for (int ip = 0; ip < nWords && ok;) {
    int len = InsnWords(code, nWords, ip);
    if (len < 0) {
      ok = false;
      break;
    }
    start[ip] = count++;
    for (int i = 1; i < len; i++) start[ip + i] = -1;
    ip += len;
  }
  VMPrepared* p =
      ok ? static_cast<VMPrepared*>(VM_Alloc((u32)(sizeof(VMPrepared) + sizeof(VMFastInsn) * (size_t)count), 3))
         : nullptr;
  if (!p) {
    VM_Free(start);
    return nullptr;
  }
  memset(p, 0, sizeof(VMPrepared) + sizeof(VMFastInsn) * (size_t)count);
  p->count = count;
  Builder b;
  auto target = [&](int word) -> s32 {
    if (word < 0 || word >= nWords || start[word] < 0) {
      b.ok = false;
      return 0;
    }
    return start[word];
  };
  u8 last = F_NOP;
  for (int ip = 0, i = 0; ip < nWords && b.ok; i++) {
    const u32 w = VM_Word(code, ip);
    const int len = InsnWords(code, nWords, ip);
    const u32 w1 = len > 1 ? VM_Word(code, ip + 1) : 0;
    VMFastInsn& r = p->insn[i];
    r.n = 1;
    const int op = VM_Op(w);
    switch (op) {
      case VMOP_NIL:
      case VMOP_NEWTABLE:
      case VMOP_RETURNVALUE: r.a = b.Slot(VM_A24(w)); break;
      case VMOP_BOOL:
        r.a = b.Slot(VM_A(w));
        r.k = (u32)(s32)VM_B16(w);
        break;
      case VMOP_NUMBER:
      case VMOP_USERDATA:
      case VMOP_GETGLOBAL:
      case VMOP_SETGLOBAL:
        r.a = b.Slot(VM_A24(w));
        r.k = w1;
        break;
      case VMOP_STRING:
        r.a = b.Slot(VM_A24(w));
        r.k = (u32)(ip + 1);
        break;
      case VMOP_MOVE:
      case VMOP_NOT:
      case VMOP_NEXT:
        r.a = b.Slot(VM_A(w));
        r.b = b.Slot(VM_B16(w));
        break;
      case VMOP_COPYGLOBAL:
        r.k = w1;
        r.k2 = VM_Word(code, ip + 2);
        break;
      case VMOP_ADD:
      case VMOP_SUB:
      case VMOP_MUL:
      case VMOP_DIV:
      case VMOP_CONCAT:
      case VMOP_EQ:
      case VMOP_NE:
      case VMOP_LT:
      case VMOP_GT:
      case VMOP_AND:
      case VMOP_OR:
      case VMOP_GETINDEX:
      case VMOP_SETINDEX:
      case VMOP_FOREACH:
        r.a = b.Slot(VM_A(w));
        r.b = b.Slot(VM_B(w));
        r.c = b.Slot(VM_CSigned(w));
        break;
      case VMOP_GETFIELD:
      case VMOP_SETFIELD:
        r.a = b.Slot(VM_A(w));
        r.b = b.Slot(VM_B16(w));
        r.k = w1;
        break;
      case VMOP_JUMP: r.t = target(VM_A24(w)); break;
      case VMOP_JUMPIFTRUE:
      case VMOP_JUMPIFFALSE:
        r.a = b.Slot(VM_A(w));
        r.t = target(VM_B16(w));
        break;
      case VMOP_CALL:
        r.a = b.Slot(VM_A(w));
        r.b = (u16)VM_B(w);
        r.c = (u16)VM_C(w);
        r.t = (s32)w1;
        if (r.t != -1) b.Slot(r.t);
        break;
      case VMOP_LINE: r.k = (u32)VM_A24(w); break;
      default: break;
    }
    r.op = op < VMOP_COUNT ? (u8)op : (u8)F_NOP;
    last = r.op;
    ip += len;
  }
  VM_Free(start);
  // The code must end in a way that cannot run past it.
  if (!b.ok || (last != F_RETURN && last != F_RETURNVALUE && last != F_JUMP)) {
    VM_Free(p);
    return nullptr;
  }
  p->slots = b.maxSlot + 1;

  // Fuse runs, reading the records that follow as they were decoded (each
  // step rewrites only its own record).
  VMFastInsn* in = p->insn;
  auto lineAt = [&](s32 at, u32* line) {
    if (at >= count || in[at].op != F_LINE) return false;
    *line = in[at].k;
    return true;
  };
  for (int i = 0; i < count; i++) {
    VMFastInsn& r = in[i];
    const VMFastInsn* n1 = i + 1 < count ? &in[i + 1] : nullptr;
    const VMFastInsn* n2 = i + 2 < count ? &in[i + 2] : nullptr;
    if (r.op == F_NUMBER && n1 && IsArith(n1->op)) {
      VMFastInsn f = *n1;
      f.x = r.a;
      f.k = r.k;
      if (n2 && n2->op == F_MOVE && n2->a == n1->c) {
        const bool right = n1->a != r.a && n1->b == r.a;
        f.op = (u8)((right ? F_KADDMOVER : F_KADDMOVE) + (n1->op - F_ADD));
        f.y = n2->b;
        f.n = 3;
      } else if (n1->op == F_ADD && n2 && n2->op == F_JUMP) {
        f.op = F_KADDJUMP;
        if (n2->t < i && in[n2->t].op == F_GTJ) {
          const VMFastInsn& g = in[n2->t];
          // The step adds the constant to a slot of its own (index + step).
          const bool step = n1->a != r.a && n1->b == r.a;
          f.op = step && g.a == n1->c && g.b != n1->c && g.b != r.a ? F_FORSTEP : F_KADDJUMPGT;
          // Where the test goes, so the step finds its next record in its own.
          f.k2 = (u32)(n2->t + g.n + (g.lines & 1 ? 1 : 0));
          f.t2 = g.t + (g.lines & 2 ? 1 : 0);
          f.y = g.b;
          f.z = g.c;
          f.sense = (u8)g.x;
          f.lines = g.lines;
        }
        f.t = n2->t;
        f.n = 3;
      } else {
        f.op = (u8)(F_KADD + (n1->op - F_ADD));
        f.n = 2;
      }
      r = f;
    } else if (IsArith(r.op) && n1 && n1->op == F_MOVE && n1->a == r.c) {
      r.y = n1->b;
      r.op = (u8)(F_ADDMOVE + (r.op - F_ADD));
      r.n = 2;
    } else if (IsCompare(r.op) && n1 && (n1->op == F_JUMPIFTRUE || n1->op == F_JUMPIFFALSE) && n1->a == r.c) {
      r.x = n1->op == F_JUMPIFTRUE ? 1 : 0;
      r.t = n1->t;
      r.op = (u8)(F_EQJ + (r.op - F_EQ));
      r.n = 2;
    }
    // A fused jump or a plain one that lands on (or falls onto) a LINE does
    // the line's store itself.
    if (r.op == F_JUMP || r.op == F_KADDJUMP || (r.op >= F_EQJ && r.op <= F_GTJ)) {
      u32 line;
      if (lineAt(r.t, &line)) {
        r.lines |= 2;
        r.k2 = line;
      }
      if (r.op != F_JUMP && r.op != F_KADDJUMP && lineAt(i + r.n, &line)) {
        r.lines |= 1;
        r.k = line;  // the compare's records use no constant
      }
    }
    // So does an assignment's arithmetic that falls onto the next statement's LINE.
    if (r.op >= F_ADDMOVE && r.op <= F_KDIVMOVER) {
      u32 line;
      if (lineAt(i + r.n, &line)) {
        r.lines |= 1;
        r.k2 = line;
      }
    }
  }
  // Jumps by a short constant distance take the handler that has it built
  // in. A pass of its own: the fusing above looks for the plain ops.
  for (int i = 0; i < count; i++) {
    VMFastInsn& r = in[i];
    if (r.op == F_FORSTEP) {
      const int back = i - (int)r.k2;
      if (back >= 0 && back <= 15) {
        r.op = (u8)(F_FORSTEP0 + back);
        r.k2 = in[r.t].k;  // the body's record is no longer needed: the line the test falls onto
      }
    } else if ((r.op >= F_EQJ && r.op <= F_GTJ) || r.op == F_JUMP) {
      const int d = r.t + (r.lines & 2 ? 1 : 0) - i;
      if (r.op != F_JUMP && d >= 1 && d <= 8)
        r.op = (u8)(F_EQJ1 + (r.op - F_EQJ) * (F_NEJ1 - F_EQJ1) + (d - 1));
      else if (r.op == F_JUMP && d >= 1 && d <= 8)
        r.op = (u8)(F_JUMPF1 + (d - 1));
      else if (r.op == F_JUMP && d <= -1 && d >= -8)
        r.op = (u8)(F_JUMPB1 + (-d - 1));
    }
  }
  return p;
}

namespace {

// VM::Call of a prepared script function from prepared code, when none of
// its checks can fail: the result slot lies in the caller's frame (its slots
// do), and the depth, the stack and the callee's slots leave room. Does what
// VM::Call does then, without the calls between; false: nothing done.
inline bool CallPrepared(VM::VMObject* callee, const VM::FunctionRec* rec, int frameOffset, int nArgs, int res) {
  const int base = VM::mvBase;
  const int newBase = base + frameOffset;
  if (!rec->prepared || !gVMRunPrepared || VM::mvCallStackPos + 1 >= VM::CALL_DEPTH || newBase >= VM::STACK_SIZE)
    return false;
  const int room = VM::STACK_SIZE - newBase;
  if (rec->nParams > room || nArgs > room || VM_PreparedSlots(rec->prepared) > room) return false;
  VM_HoldRunningInline(callee);
  VM::maCallStack[++VM::mvCallStackPos] = VM::CallRecord{rec, -1};
  VM_SetFrame(newBase);
  for (int i = nArgs; i < rec->nParams; i++) VM::SetNil(&VM::mpStack[i]);  // missing arguments are nil
  VM_RunPrepared(rec, res == -1 ? -1 : base + res);
  VM_SetFrame(base);
  VM::mvCallStackPos--;
  VM_ReleaseRunningInline(callee);
  return true;
}

}  // namespace

// Each record keeps its own dispatch jump (no tail merging), so the branch
// predictor learns each handler's successor separately.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
void VM_RunPrepared(const VM::FunctionRec* fn, int resultSlot) {
  const VMFastInsn* const base = fn->prepared->insn;
  const VMFastInsn* ip = base;
  VM::VarType* const f = VM::mpStack;
  VM::VarType* const result = VM::AbsSlot(resultSlot);
  int noCall;
  int* const line = VM::mvCallStackPos >= 0 ? &VM::maCallStack[VM::mvCallStackPos].line : &noCall;
  // The last slot a global that nothing defines was fetched into, and its name.
  const VM::VarType* undefinedSlot = nullptr;
  u32 undefinedName = 0;
  // The last slot a method an engine object lacks was fetched into, its
  // name and the object's class table.
  const VM::VarType* missingSlot = nullptr;
  u32 missingMethod = 0;
  const VM::VMObject* missingClass = nullptr;

  static void* const kLabels[F_COUNT] = {
#define VM_FAST_LABEL(name) &&L_##name,
      VM_FAST_OPS(VM_FAST_LABEL)
#undef VM_FAST_LABEL
  };
#define DISPATCH() goto* kLabels[ip->op]
#define STEP(count) \
  do {              \
    ip += (count);  \
    DISPATCH();     \
  } while (0)
// A jump back spends one of the engine call's jumps (see VM_HostRanForGood).
#define SPEND_JUMP()                                             \
  do {                                                           \
    if (--gVMHostJumps < 0) return VM_HostRanForGood(fn, result); \
  } while (0)
// To record t, storing the target's line when the record carries it.
#define JUMP_TO(r)            \
  do {                        \
    if ((r)->t <= ip - base) SPEND_JUMP(); \
    if ((r)->lines & 2) {     \
      *line = (int)(r)->k2;   \
      ip = base + (r)->t + 1; \
    } else {                  \
      ip = base + (r)->t;     \
    }                         \
    DISPATCH();               \
  } while (0)
// Past a fused compare and jump (two records), storing the line it falls
// onto when the record carries it. The count is a constant so the next
// record's address does not wait for a load.
#define FALL(r)            \
  do {                     \
    if ((r)->lines & 1) {  \
      *line = (int)(r)->k; \
      ip += 3;             \
    } else {               \
      ip += 2;             \
    }                      \
    DISPATCH();            \
  } while (0)
// STEP, doing the LINE the record falls onto when it carries it.
#define STEP_LINE(count)   \
  do {                     \
    if (ip->lines & 1) {   \
      *line = (int)ip->k2; \
      ip += (count) + 1;   \
    } else {               \
      ip += (count);       \
    }                      \
    DISPATCH();            \
  } while (0)
#define NUM(s) VM::GetNumber(&f[s])

  DISPATCH();

L_NOP:
  STEP(1);
L_NIL:
  VM::SetNil(&f[ip->a]);
  STEP(1);
L_BOOL:
  VM::Put(&f[ip->a], VM::T_BOOLEAN, ip->k);
  STEP(1);
L_NUMBER:
  VM::Put(&f[ip->a], VM::T_NUMBER, ip->k);
  STEP(1);
L_STRING : {
  VM::VMObject* s = VM::NewObject();
  if (s) {
    s->kind = VM::OBJ_LITERAL;
    s->payload = const_cast<u8*>(fn->code + 4 * ip->k);
    VM::SetString(&f[ip->a], s);
  } else {
    VM::SetNil(&f[ip->a]);
  }
  STEP(1);
}
L_USERDATA:
  VM::Put(&f[ip->a], VM::T_USERDATA, ip->k);
  STEP(1);
L_MOVE:
  f[ip->b] = f[ip->a];
  STEP(1);
L_GETGLOBAL : {
  const VM::VarType* g = VM::GetVar(ip->k);
  if (!g) undefinedSlot = &f[ip->a], undefinedName = ip->k;
  vmops::Fetched(&f[ip->a], g);
  STEP(1);
}
L_SETGLOBAL:
  VM::SetVar(ip->k, &f[ip->a]);
  STEP(1);
L_COPYGLOBAL : {
  VM::VarType v{VM::T_NIL, 0, 0};
  vmops::Fetched(&v, VM::GetVar(ip->k));
  VM::SetVar(ip->k2, &v);
  STEP(1);
}
L_ADD:
  SetNum(&f[ip->c], NUM(ip->a) + NUM(ip->b));
  STEP(1);
L_SUB:
  SetNum(&f[ip->c], NUM(ip->a) - NUM(ip->b));
  STEP(1);
L_MUL:
  SetNum(&f[ip->c], NUM(ip->a) * NUM(ip->b));
  STEP(1);
L_DIV:
  SetNum(&f[ip->c], NUM(ip->a) / NUM(ip->b));
  STEP(1);
L_CONCAT:
  vmops::Concat(&f[ip->a], &f[ip->b], &f[ip->c]);
  STEP(1);
L_NOT:
  VM::SetBool(&f[ip->b], !VM::GetAsBool(&f[ip->a]));
  STEP(1);
L_EQ:
  VM::SetBool(&f[ip->c], vmops::Equal(&f[ip->a], &f[ip->b]) ? 1 : 0);
  STEP(1);
L_NE:
  VM::SetBool(&f[ip->c], vmops::Equal(&f[ip->a], &f[ip->b]) ? 0 : 1);
  STEP(1);
L_LT:
  VM::SetBool(&f[ip->c], vmops::Less(&f[ip->a], &f[ip->b], -1) ? 1 : 0);
  STEP(1);
L_GT:
  VM::SetBool(&f[ip->c], vmops::Less(&f[ip->a], &f[ip->b], 1) ? 1 : 0);
  STEP(1);
L_AND:
  VM::SetBool(&f[ip->c], VM::GetAsBool(&f[ip->a]) && VM::GetAsBool(&f[ip->b]) ? 1 : 0);
  STEP(1);
L_OR:
  VM::SetBool(&f[ip->c], VM::GetAsBool(&f[ip->a]) || VM::GetAsBool(&f[ip->b]) ? 1 : 0);
  STEP(1);
L_NEWTABLE : {
  VM::VMObject* t = VM::NewTable(nullptr);
  if (t)
    VM::SetTable(&f[ip->a], t);
  else
    VM::SetNil(&f[ip->a]);
  STEP(1);
}
L_GETFIELD : {
  VM::VMObject* tab = vmops::TableOperand(&f[ip->a]);
  const VM::VarType* found = tab ? VM_TableFind(tab, ip->k) : nullptr;
  if (!found && tab && tab->classTable.raw != 0)
    missingSlot = &f[ip->b], missingMethod = ip->k, missingClass = tab->classTable.get();
  vmops::Fetched(&f[ip->b], found);
  STEP(1);
}
L_GETINDEX : {
  VM::VMObject* tab = vmops::TableOperand(&f[ip->a]);
  vmops::Fetched(&f[ip->c], tab ? VM_TableFind(tab, VM_KeyOf(&f[ip->b])) : nullptr);
  STEP(1);
}
L_SETFIELD:
  if (VM::VMObject* tab = vmops::TableOperand(&f[ip->a])) VM_TableStore(tab, ip->k, &f[ip->b]);
  STEP(1);
L_SETINDEX:
  if (VM::VMObject* tab = vmops::TableOperand(&f[ip->a])) VM_TableStore(tab, VM_KeyOf(&f[ip->b]), &f[ip->c]);
  STEP(1);
L_FOREACH:
  vmops::Foreach(&f[ip->a], &f[ip->b], &f[ip->c]);
  STEP(1);
L_NEXT:
  VM::TableGetNext((int)(&f[ip->a] - VM::mpStack), (int)(&f[ip->b] - VM::mpStack));
  STEP(1);
L_JUMP:
  JUMP_TO(ip);
L_JUMPIFTRUE:
  if (VM::GetAsBool(&f[ip->a])) {
    ip = base + ip->t;
    DISPATCH();
  }
  STEP(1);
L_JUMPIFFALSE:
  if (!VM::GetAsBool(&f[ip->a])) {
    ip = base + ip->t;
    DISPATCH();
  }
  STEP(1);
L_CALL : {
  const int res = ip->t;
  if (VM::VMObject* callee = VM::GetFunction(&f[ip->a])) {
    const VM::FunctionRec* rec = static_cast<const VM::FunctionRec*>(callee->payload.get());
    if (!CallPrepared(callee, rec, ip->b, ip->c, res)) VM::Call(callee, ip->b, ip->c, res);
  } else {
    if (&f[ip->a] == undefinedSlot && f[ip->a].type == VM::T_NIL) vmops::MissingCall(fn, undefinedName);
    if (&f[ip->a] == missingSlot && f[ip->a].type == VM::T_NIL) vmops::MissingMethod(fn, missingMethod, missingClass);
    VM::Error("VM::RunCode - Error, attempt to call a %s value\n", VM::TypeName(f[ip->a].type));
    if (res != -1) VM::SetNil(&f[res]);
  }
  STEP(1);
}
L_RETURN:
  if (result) VM::SetNil(result);
  return;
L_RETURNVALUE:
  if (result) *result = f[ip->a];
  return;
L_LINE:
  *line = (int)ip->k;
  STEP(1);

// The constant is taken from the record rather than read back from the
// slot just written, and a moved result is stored from the register, so a
// loop's chain through its slots carries one store and one load per step.
#define KOPERAND(s) ((s) == ip->x ? VM::WordFloat(ip->k) : NUM(s))
#define VM_FAST_ARITH(NAME, OP)                          \
  L_K##NAME : VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);   \
  SetNum(&f[ip->c], KOPERAND(ip->a) OP KOPERAND(ip->b)); \
  STEP(2);                                               \
  L_##NAME##MOVE : {                                     \
    const float r_ = NUM(ip->a) OP NUM(ip->b);           \
    SetNum(&f[ip->c], r_);                               \
    SetNum(&f[ip->y], r_);                               \
    STEP_LINE(2);                                        \
  }                                                      \
  L_K##NAME##MOVE : {                                    \
    const float r_ = KOPERAND(ip->a) OP KOPERAND(ip->b); \
    VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);             \
    SetNum(&f[ip->c], r_);                               \
    SetNum(&f[ip->y], r_);                               \
    STEP_LINE(3);                                        \
  }                                                      \
  L_K##NAME##MOVER : {                                   \
    const float r_ = NUM(ip->a) OP VM::WordFloat(ip->k); \
    VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);             \
    SetNum(&f[ip->c], r_);                               \
    SetNum(&f[ip->y], r_);                               \
    STEP_LINE(3);                                        \
  }
  VM_FAST_ARITH(ADD, +)
  VM_FAST_ARITH(SUB, -)
  VM_FAST_ARITH(MUL, *)
  VM_FAST_ARITH(DIV, /)
#undef VM_FAST_ARITH

L_KADDJUMP : {
  const float r_ = KOPERAND(ip->a) + KOPERAND(ip->b);
  VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);
  SetNum(&f[ip->c], r_);
  JUMP_TO(ip);
}
L_KADDJUMPGT : {
  const float r_ = KOPERAND(ip->a) + KOPERAND(ip->b);
  VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);
  SetNum(&f[ip->c], r_);
  if (ip->t <= ip - base) SPEND_JUMP();
  ip = base + ip->t;
  goto L_GTJ;
}
// The FOR step: the GT and jump at record t, whose left operand is the slot
// just written, run on the sum in hand; `back` goes to the body.
#define VM_FAST_FORSTEP(NAME, fallLine, back)           \
  L_##NAME : {                                          \
    const float r_ = NUM(ip->a) + VM::WordFloat(ip->k); \
    VM::Put(&f[ip->x], VM::T_NUMBER, ip->k);            \
    SetNum(&f[ip->c], r_);                              \
    const int r2_ = r_ > NUM(ip->y) ? 1 : 0;            \
    VM::SetBool(&f[ip->z], r2_);                        \
    if (r2_ == ip->sense) {                             \
      if (ip->lines & 2) *line = (int)base[ip->t].k2;   \
      ip = base + ip->t2;                               \
    } else {                                            \
      SPEND_JUMP();                                     \
      if (ip->lines & 1) *line = (int)(fallLine);       \
      back;                                             \
    }                                                   \
    DISPATCH();                                         \
  }
  VM_FAST_FORSTEP(FORSTEP, base[ip->t].k, ip = base + ip->k2)
  VM_FAST_FORSTEP(FORSTEP0, ip->k2, (void)0)
#define VM_FAST_FORSTEP_BACK(d) VM_FAST_FORSTEP(FORSTEP##d, ip->k2, ip -= d)
  VM_FAST_D15(VM_FAST_FORSTEP_BACK, )
#undef VM_FAST_FORSTEP_BACK
#undef VM_FAST_FORSTEP
#undef KOPERAND

// A compare and jump; its variants jump a constant d records forward.
#define VM_FAST_COMPARE(NAME, EXPR) \
  L_##NAME##J : {                   \
    const int r_ = (EXPR) ? 1 : 0;  \
    VM::SetBool(&f[ip->c], r_);     \
    if (r_ == ip->x) JUMP_TO(ip);   \
    FALL(ip);                       \
  }                                 \
  VM_FAST_D8(VM_FAST_COMPARE_BY_##NAME, )
#define VM_FAST_COMPARE_BY(NAME, EXPR, d)     \
  L_##NAME##J##d : {                          \
    const int r_ = (EXPR) ? 1 : 0;            \
    VM::SetBool(&f[ip->c], r_);               \
    if (r_ == ip->x) {                        \
      if (ip->lines & 2) *line = (int)ip->k2; \
      ip += d;                                \
      DISPATCH();                             \
    }                                         \
    FALL(ip);                                 \
  }
#define EQ_EXPR vmops::Equal(&f[ip->a], &f[ip->b])
#define NE_EXPR !vmops::Equal(&f[ip->a], &f[ip->b])
#define LT_EXPR vmops::Less(&f[ip->a], &f[ip->b], -1)
#define GT_EXPR vmops::Less(&f[ip->a], &f[ip->b], 1)
#define VM_FAST_COMPARE_BY_EQ(d) VM_FAST_COMPARE_BY(EQ, EQ_EXPR, d)
#define VM_FAST_COMPARE_BY_NE(d) VM_FAST_COMPARE_BY(NE, NE_EXPR, d)
#define VM_FAST_COMPARE_BY_LT(d) VM_FAST_COMPARE_BY(LT, LT_EXPR, d)
#define VM_FAST_COMPARE_BY_GT(d) VM_FAST_COMPARE_BY(GT, GT_EXPR, d)
  VM_FAST_COMPARE(EQ, EQ_EXPR)
  VM_FAST_COMPARE(NE, NE_EXPR)
  VM_FAST_COMPARE(LT, LT_EXPR)
  VM_FAST_COMPARE(GT, GT_EXPR)
#undef VM_FAST_COMPARE_BY_EQ
#undef VM_FAST_COMPARE_BY_NE
#undef VM_FAST_COMPARE_BY_LT
#undef VM_FAST_COMPARE_BY_GT
#undef EQ_EXPR
#undef NE_EXPR
#undef LT_EXPR
#undef GT_EXPR
#undef VM_FAST_COMPARE_BY

// JUMP by a constant distance, storing the target's line when it carries it.
#define VM_FAST_JUMP_BY(NAME, step)         \
  L_##NAME : {                              \
    if (ip->lines & 2) *line = (int)ip->k2; \
    ip step;                                \
    DISPATCH();                             \
  }
#define VM_FAST_JUMPF(d) VM_FAST_JUMP_BY(JUMPF##d, += d)
#define VM_FAST_JUMPB(d) VM_FAST_JUMP_BY(JUMPB##d, -= d; SPEND_JUMP())
  VM_FAST_D8(VM_FAST_JUMPF, )
  VM_FAST_D8(VM_FAST_JUMPB, )
#undef VM_FAST_JUMPF
#undef VM_FAST_JUMPB
#undef VM_FAST_JUMP_BY
#undef VM_FAST_COMPARE
#undef NUM
#undef FALL
#undef STEP_LINE
#undef JUMP_TO
#undef SPEND_JUMP
#undef STEP
#undef DISPATCH
}
#undef VM_FAST_D15
#undef VM_FAST_D8
