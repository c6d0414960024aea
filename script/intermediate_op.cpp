// IntOpcode: one intermediate instruction and its translation into VM code
// words (see intermediate.h). Operands on the stack are used in place;
// globals and constants are loaded into the scratch slots that follow the
// frame, and a result bound for a global is written through a scratch slot
// and stored with VMOP_SETGLOBAL. Every field is range-checked: an operand
// that does not fit fails the instruction instead of writing a wrong slot.
// Main thread only.
#include <cstring>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "script/intermediate.h"
#include "script/symboltable.h"
#include "script/vm.h"

namespace {

constexpr int kScratchSlots = 3;

u32 NameCrc(const Symbol* s) { return Keystone::Crc32(s->name).Value(); }

bool OnStack(const Symbol* s) { return s && s->index != -1; }

// The constant a symbol stands for: itself, or the literal a const
// declaration linked it to.
const Symbol* ConstantOf(const Symbol* s) { return s->constant ? s->constant : s; }

}  // namespace

IntOpcode::IntOpcode(int op, Symbol* a_, Symbol* b_, Symbol* c_) : IntOpcode(op, 0, a_, b_, c_) {}

IntOpcode::IntOpcode(int op, int n_, Symbol* a_, Symbol* b_, Symbol* c_)
    : next(nullptr), opcode(op), a(a_), b(b_), c(c_), n(n_), target(nullptr), address(0), out(nullptr), count(0),
      room(0), nextScratch(0), failed(false), outOfRoom(false), function(nullptr) {}

IntOpcode::IntOpcode(int op, IntOpcode* target_, Symbol* a_) : IntOpcode(op, 0, a_, nullptr, nullptr) {
  target = target_;
}

void IntOpcode::AllocateTemporarys(int* next_) {
  Symbol* operands[3] = {a, b, c};
  for (Symbol* s : operands) {
    if (s && s->type == SYMBOL_TEMP && s->index == -1) s->index = (*next_)++;
  }
}

void IntOpcode::Emit(u32 word) {
  if (count >= room) {
    outOfRoom = true;
    return;
  }
  out[count++] = word;
}

u32 IntOpcode::FieldA(int v) {
  if (v < 0 || v > 0xFF) failed = true;
  return (u32)(v & 0xFF) << 8;
}

u32 IntOpcode::FieldB(int v) {
  if (v < 0 || v > 0xFF) failed = true;
  return (u32)(v & 0xFF) << 16;
}

// A destination or value slot in bits 24-31, which the VM reads as signed.
u32 IntOpcode::FieldC(int v) {
  if (v < 0 || v > 0x7F) failed = true;
  return (u32)(v & 0xFF) << 24;
}

u32 IntOpcode::FieldA24(int v) {
  if (v < 0 || v > 0x7FFFFF) failed = true;
  return (u32)(v & 0xFFFFFF) << 8;
}

u32 IntOpcode::FieldB16(int v) {
  if (v < 0 || v > 0x7FFF) failed = true;
  return (u32)(v & 0xFFFF) << 16;
}

void IntOpcode::GetSymbolToIndex(Symbol* s, int slot) {
  if (OnStack(s)) {
    Emit(VMOP_MOVE | FieldA(s->index) | FieldB16(slot));
    return;
  }
  if (s && s->IsGlobalVar()) {
    Emit(VMOP_GETGLOBAL | FieldA24(slot));
    Emit(NameCrc(s));
    return;
  }
  const Symbol* k = s ? ConstantOf(s) : nullptr;
  switch (k ? k->type : SYMBOL_NIL) {
    case SYMBOL_BOOL: Emit(VMOP_BOOL | FieldA(slot) | FieldB16(k->value.word ? 1 : 0)); break;
    case SYMBOL_NUMBER:
      Emit(VMOP_NUMBER | FieldA24(slot));
      Emit(VM::FloatWord(k->value.number));
      break;
    case SYMBOL_STRING: {
      const char* text = k->value.text ? k->value.text : "";
      Emit(VMOP_STRING | FieldA24(slot));
      int at = count;
      int words = outOfRoom ? -1 : VM::PackText(text, reinterpret_cast<int*>(out + count), room - count);
      if (words < 0) {
        outOfRoom = true;
        break;
      }
      count += words;
      if (function) function->RecordString(address + at, (int)(strlen(text) / 4));
      break;
    }
    case SYMBOL_USERDATA:
      Emit(VMOP_USERDATA | FieldA24(slot));
      Emit(k->value.word);
      break;
    default: Emit(VMOP_NIL | FieldA24(slot)); break;
  }
}

int IntOpcode::GetSymbolAsIndex(Symbol* s) {
  if (OnStack(s)) return s->index;
  int slot = nextScratch++;
  GetSymbolToIndex(s, slot);
  return slot;
}

int IntOpcode::SetSymbolBegin(Symbol* s) {
  if (OnStack(s)) return s->index;
  // A global's result goes through a scratch slot; so does a result that
  // has nowhere to go (the tree never makes a constant a destination).
  return nextScratch++;
}

void IntOpcode::SetSymbolEnd(Symbol* s, int slot) {
  if (s && s->IsGlobalVar()) {
    Emit(VMOP_SETGLOBAL | FieldA24(slot));
    Emit(NameCrc(s));
  }
}

int IntOpcode::Compile(u32* out_, int room_, int frameSize) {
  out = out_;
  room = room_;
  count = 0;
  nextScratch = frameSize;
  failed = false;
  outOfRoom = false;
  switch (opcode) {
    case INTOP_COPY:
      if (OnStack(b)) {
        GetSymbolToIndex(a, b->index);
      } else if (b && b->IsGlobalVar()) {
        int x = GetSymbolAsIndex(a);
        Emit(VMOP_SETGLOBAL | FieldA24(x));
        Emit(NameCrc(b));
      }  // a constant target stores nothing
      break;
    case INTOP_ADD:
    case INTOP_SUB:
    case INTOP_MUL:
    case INTOP_DIV:
    case INTOP_CONCAT:
    case INTOP_EQ:
    case INTOP_NE:
    case INTOP_LT:
    case INTOP_GT:
    case INTOP_AND:
    case INTOP_OR: {
      static const u8 kOps[] = {0,       VMOP_ADD, VMOP_SUB, VMOP_MUL, VMOP_DIV, VMOP_CONCAT, 0,
                                VMOP_EQ, VMOP_NE,  VMOP_LT,  VMOP_GT,  VMOP_AND, VMOP_OR};
      int x = GetSymbolAsIndex(a);
      int y = GetSymbolAsIndex(b);
      int d = SetSymbolBegin(c);
      Emit(kOps[opcode] | FieldA(x) | FieldB(y) | FieldC(d));
      SetSymbolEnd(c, d);
      break;
    }
    case INTOP_NOT: {
      int x = GetSymbolAsIndex(a);
      int d = SetSymbolBegin(b);
      Emit(VMOP_NOT | FieldA(x) | FieldB16(d));
      SetSymbolEnd(b, d);
      break;
    }
    case INTOP_NEWTABLE: {
      int d = SetSymbolBegin(a);
      Emit(VMOP_NEWTABLE | FieldA24(d));
      SetSymbolEnd(a, d);
      break;
    }
    case INTOP_GETFIELD: {
      int x = GetSymbolAsIndex(a);
      int d = SetSymbolBegin(c);
      Emit(VMOP_GETFIELD | FieldA(x) | FieldB16(d));
      Emit(b ? NameCrc(b) : 0);
      SetSymbolEnd(c, d);
      break;
    }
    case INTOP_SETFIELD: {
      int x = GetSymbolAsIndex(a);
      int v = GetSymbolAsIndex(c);
      Emit(VMOP_SETFIELD | FieldA(x) | FieldB16(v));
      Emit(b ? NameCrc(b) : 0);
      break;
    }
    case INTOP_GETINDEX: {
      int x = GetSymbolAsIndex(a);
      int d = SetSymbolBegin(c);
      int k = GetSymbolAsIndex(b);
      Emit(VMOP_GETINDEX | FieldA(x) | FieldB(k) | FieldC(d));
      SetSymbolEnd(c, d);
      break;
    }
    case INTOP_SETINDEX: {
      int x = GetSymbolAsIndex(a);
      int k = GetSymbolAsIndex(b);
      int v = GetSymbolAsIndex(c);
      Emit(VMOP_SETINDEX | FieldA(x) | FieldB(k) | FieldC(v));
      break;
    }
    case INTOP_FOREACH: {
      int x = GetSymbolAsIndex(a);
      int y = GetSymbolAsIndex(b);
      int d = SetSymbolBegin(c);
      Emit(VMOP_FOREACH | FieldA(x) | FieldB(y) | FieldC(d));
      SetSymbolEnd(c, d);
      break;
    }
    case INTOP_NEXT: {
      int x = GetSymbolAsIndex(a);
      int d = SetSymbolBegin(b);
      Emit(VMOP_NEXT | FieldA(x) | FieldB16(d));
      SetSymbolEnd(b, d);
      break;
    }
    case INTOP_JUMP: Emit(VMOP_JUMP | FieldA24(target ? target->address : 0)); break;
    case INTOP_JUMPIFTRUE:
    case INTOP_JUMPIFFALSE: {
      int x = GetSymbolAsIndex(a);
      u32 op = opcode == INTOP_JUMPIFTRUE ? VMOP_JUMPIFTRUE : VMOP_JUMPIFFALSE;
      Emit(op | FieldA(x) | FieldB16(target ? target->address : 0));
      break;
    }
    case INTOP_CALL: {
      // Host: a called global that nothing defines is named as written.
      if (a && a->IsGlobalVar()) HostNames_Remember(NameCrc(a), a->name);
      int f = GetSymbolAsIndex(a);
      int r = GetSymbolAsIndex(c);
      int first = b ? b->index : -1;
      if (n < 0 || n > 0xFF) failed = true;
      Emit(VMOP_CALL | FieldA(f) | FieldB(first) | (u32)(n & 0xFF) << 24);
      Emit((u32)r);
      break;
    }
    case INTOP_RETURN:
      if (a) {
        int x = GetSymbolAsIndex(a);
        Emit(VMOP_RETURNVALUE | FieldA24(x));
      } else {
        Emit(VMOP_RETURN);
      }
      break;
    case INTOP_LINE:
      Emit(VMOP_LINE | (u32)(n & 0xFFFFFF) << 8);  // only a marker: a huge line wraps
      break;
    default: break;  // INTOP_LABEL and anything above emit nothing
  }
  // The scratch slots lie below the argument slots; an instruction that
  // needed more would overwrite them.
  if (nextScratch > frameSize + kScratchSlots) failed = true;
  return failed || outOfRoom ? -1 : count;
}
