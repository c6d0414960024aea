// VM code words: inline text packing, the listing of code, one instruction
// a line, for tests that compare compiled code, and the baker's renaming of
// the names code uses (see vm_remap.h). Main thread only.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "script/vm_local.h"
#include "script/vm_remap.h"

namespace {

// Indexed by opcode, so the order here must follow the VMOP_ values. An opcode added without a
// name leaves a null entry, which ListBytes would pass to %s.
const char* const kNames[VMOP_COUNT] = {
    "NOP",        "NIL",  "BOOL", "NUMBER",     "STRING",      "USERDATA", "MOVE",     "GETGLOBAL",   "SETGLOBAL",
    "COPYGLOBAL", "ADD",  "SUB",  "MUL",        "DIV",         "CONCAT",   "NOT",      "EQ",          "NE",
    "LT",         "GT",   "AND",  "OR",         "NEWTABLE",    "GETFIELD", "GETINDEX", "SETFIELD",    "SETINDEX",
    "FOREACH",    "NEXT", "JUMP", "JUMPIFTRUE", "JUMPIFFALSE", "CALL",     "RETURN",   "RETURNVALUE", "LINE"};

// Bounded appender: counts the full length, writes what fits.
struct Out {
  char* buf;
  size_t size;
  // Keeps growing once buf is full, so it can exceed size.
  size_t len;
  void Add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0) return;
    // vsnprintf returns the length it wanted, so a piece over 255 characters is held to what line
    // contains, and len grows by that much.
    size_t m = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    // Written as an addition because size - 1 would wrap for size 0. With size 8, len 5 and a
    // 4-character piece, room is 2: two characters are copied, len becomes 9 and the NUL goes to
    // buf[7].
    if (len + 1 < size) {
      size_t room = size - 1 - len;
      memcpy(buf + len, line, m < room ? m : room);
    }
    len += m;
    if (size) buf[len < size ? len : size - 1] = 0;
  }
};

// The operand words after an instruction word (inline text not counted).
int OperandWords(int op) {
  // Both code walks step by this count. An op that takes operand words but isn't named here would
  // have them read as instructions.
  return op == VMOP_COPYGLOBAL ? 2
         : (op == VMOP_NUMBER || op == VMOP_USERDATA || op == VMOP_GETGLOBAL || op == VMOP_SETGLOBAL ||
            op == VMOP_GETFIELD || op == VMOP_SETFIELD || op == VMOP_CALL)
             ? 1
             : 0;
}

// Prints each instruction's word index first, the same unit jump operands use, so "JUMP 12" leads
// to the line starting 0012. Stops at the first instruction whose operands or text run past
// nWords.
void ListBytes(const u8* code, int nWords, Out* out) {
  int ip = 0;
  while (ip < nWords) {
    const int at = ip;
    const u32 w = VM_Word(code, ip++);
    const int op = VM_Op(w);
    const int need = OperandWords(op);
    out->Add("%04d  %s", at, op < VMOP_COUNT ? kNames[op] : "OP");
    // Must come before x and y are read, since those reads have no check of their own.
    if (ip + need > nWords) {
      out->Add(" <truncated>\n");
      return;
    }
    u32 x = need ? VM_Word(code, ip) : 0;
    u32 y = need == 2 ? VM_Word(code, ip + 1) : 0;
    ip += need;
    switch (op) {
      case VMOP_NIL:
      case VMOP_NEWTABLE:
      case VMOP_RETURNVALUE:
      case VMOP_JUMP:
      case VMOP_LINE: out->Add(" %d", VM_A24(w)); break;
      case VMOP_BOOL:
      case VMOP_JUMPIFTRUE:
      case VMOP_JUMPIFFALSE: out->Add(" %d, %d", VM_A(w), VM_B16(w)); break;
      case VMOP_NUMBER: out->Add(" %d, %g", VM_A24(w), (double)VM::WordFloat(x)); break;
      case VMOP_STRING: {
        int words = VM_TextWords(code, nWords, ip);
        if (words < 0) {
          out->Add(" %d, <unterminated>\n", VM_A24(w));
          return;
        }
        // A STRING has no counted operands, so ip is at its text here, and %s stops inside the
        // code because VM_TextWords found the NUL there.
        out->Add(" %d, \"%s\"", VM_A24(w), reinterpret_cast<const char*>(code + 4 * ip));
        ip += words;
        break;
      }
      case VMOP_USERDATA:
      case VMOP_GETGLOBAL:
      case VMOP_SETGLOBAL: out->Add(" %d, 0x%08X", VM_A24(w), x); break;
      case VMOP_COPYGLOBAL: out->Add(" 0x%08X -> 0x%08X", x, y); break;
      case VMOP_MOVE:
      case VMOP_NOT:
      case VMOP_NEXT: out->Add(" %d -> %d", VM_A(w), VM_B16(w)); break;
      case VMOP_GETFIELD: out->Add(" %d[0x%08X] -> %d", VM_A(w), x, VM_B16(w)); break;
      case VMOP_SETFIELD: out->Add(" %d[0x%08X] = %d", VM_A(w), x, VM_B16(w)); break;
      case VMOP_GETINDEX: out->Add(" %d[%d] -> %d", VM_A(w), VM_B(w), VM_CSigned(w)); break;
      case VMOP_SETINDEX: out->Add(" %d[%d] = %d", VM_A(w), VM_B(w), VM_CSigned(w)); break;
      // The result slot is a full signed word: 0xFFFFFFFF lists as -1, a call whose result is
      // dropped.
      case VMOP_CALL: out->Add(" %d(%d, %d) -> %d", VM_A(w), VM_B(w), VM_C(w), (int)(s32)x); break;
      case VMOP_RETURN:
      case VMOP_NOP: break;
      default:
        if (op < VMOP_COUNT)
          out->Add(" %d %d -> %d", VM_A(w), VM_B(w), VM_CSigned(w));  // three-slot ops
        else
          out->Add(" %d", op);
        break;
    }
    out->Add("\n");
  }
}

}  // namespace

int VM_TextWords(const u8* code, int nWords, int ip) {
  if (ip < 0 || ip >= nWords) return -1;
  const u8* text = code + 4 * ip;
  const void* nul = memchr(text, 0, (size_t)(nWords - ip) * 4);
  if (!nul) return -1;
  int length = (int)(static_cast<const u8*>(nul) - text);
  // Rounds up with the NUL counted: an empty text takes 1 word, 3 characters take 1, and 4 take 2.
  return (length + 4) / 4;
}

int VM::PackText(const char* text, int* out, int maxWords) {
  size_t length = strlen(text);
  // The first test keeps length + 4 within int for the casts. On -1 nothing has been written to
  // out.
  if (length > 0x7FFFFFF0u || (int)((length + 4) / 4) > maxWords) return -1;
  int words = (int)((length + 4) / 4);
  for (int i = 0; i < words; i++) {
    // The zeros supply the NUL and the padding after it. "AB" packs to 0x41420000, first character
    // in the high byte, so storing the word big-endian restores text order.
    u8 bytes[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; k++) {
      size_t at = (size_t)i * 4 + k;
      if (at < length) bytes[k] = (u8)text[at];
    }
    out[i] = (int)ReadBE32(bytes);
  }
  return words;
}

// The words come in host order while ListBytes reads big-endian bytes, hence the temporary copy.
// Returns the listing's length, which is size or more when out was too small, 0 for no code and -1
// when the copy can't be allocated.
int VM::ListCode(const int* code, int nWords, char* out, size_t size) {
  Out o{out, size, 0};
  if (size) out[0] = 0;
  if (nWords <= 0 || !code) return 0;
  u8* bytes = static_cast<u8*>(VM_Alloc((u32)nWords * 4, 2));
  if (!bytes) return -1;
  for (int i = 0; i < nWords; i++) WriteBE32(bytes + 4 * i, (u32)code[i]);
  ListBytes(bytes, nWords, &o);
  VM_Free(bytes);
  return (int)o.len;
}

// Returns -1, with out left empty, when fn yields no function record. A native has no words to
// walk, so it gets a single line.
int VM::ListFunction(const VMObject* fn, char* out, size_t size) {
  Out o{out, size, 0};
  if (size) out[0] = 0;
  const FunctionRec* rec = GetFunctionRec(fn);
  if (!rec) return -1;
  if (rec->native)
    o.Add("native 0x%08X\n", rec->nameCrc);
  else
    ListBytes(rec->code, rec->nWords, &o);
  return (int)o.len;
}

namespace {

// Calls each(op, first operand word) for every instruction of code with
// operand words; false for code that runs past nWords.
template <class Each>
bool EachOperand(const u8* code, int nWords, Each each) {
  for (int ip = 0; ip < nWords;) {
    const int op = VM_Op(VM_Word(code, ip++));
    const int need = OperandWords(op);
    if (ip + need > nWords) return false;
    // ip is the first operand, so the instruction word itself is at ip - 1. Calls made before a
    // later instruction proves truncated are not undone.
    if (need > 0) each(op, ip, need);
    ip += need;
    if (op == VMOP_STRING) {
      const int words = VM_TextWords(code, nWords, ip);
      if (words < 0) return false;
      ip += words;
    }
  }
  return true;
}

}  // namespace

// Rewrites global names and constant field keys in place, both words of a COPYGLOBAL included;
// USERDATA names stay as they are. Returns the number of words changed, or -1 for code that runs
// past its end, in which case earlier words may already be rewritten.
int VM_HostRemapCodeKeys(u8* code, int nWords, u32 (*remap)(u32 key, void* user), void* user) {
  int changed = 0;
  const bool whole = EachOperand(code, nWords, [&](int op, int ip, int need) {
    if (op != VMOP_GETGLOBAL && op != VMOP_SETGLOBAL && op != VMOP_COPYGLOBAL && op != VMOP_GETFIELD &&
        op != VMOP_SETFIELD)
      return;
    for (int k = 0; k < need; k++) {
      const u32 key = VM_Word(code, ip + k), to = remap(key, user);
      if (to == key) continue;
      WriteBE32(code + 4 * (ip + k), to);
      changed++;
    }
  });
  return whole ? changed : -1;
}

bool VM_HostCodeNames(const u8* code, int nWords, void (*each)(u32 name, void* user), void* user) {
  return EachOperand(code, nWords, [&](int op, int ip, int) {
    if (op == VMOP_USERDATA) each(VM_Word(code, ip), user);
  });
}

// Matches each CALL's function slot against the last 16 GETFIELD results, in code order without
// following jumps. Entries aren't cleared when a slot is reused, so one call can report several
// keys, and a key can be reported repeatedly.
bool VM_HostCodeCalledFields(const u8* code, int nWords, void (*each)(u32 name, void* user), void* user) {
  // The field last fetched into each slot (few slots hold one at a time).
  struct Fetch {
    int slot;
    u32 key;
  };
  Fetch fetched[16] = {};
  int nFetched = 0;
  return EachOperand(code, nWords, [&](int op, int ip, int) {
    const u32 w = VM_Word(code, ip - 1);
    if (op == VMOP_GETFIELD) {
      // A ring: the 17th fetch replaces the first.
      fetched[nFetched % 16] = {VM_B16(w), VM_Word(code, ip)};
      nFetched++;
    } else if (op == VMOP_CALL) {
      // The nFetched bound keeps unused zeroed entries from matching a call through slot 0.
      for (int i = 0; i < 16 && i < nFetched; i++)
        if (fetched[i].slot == (int)VM_A(w)) each(fetched[i].key, user);
    }
  });
}
