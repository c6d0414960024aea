// The last stage of the Zephyr compiler: three-address intermediate code and
// its translation into VM code words.
//
// The syntax tree emits, per script function, a list of IntOpcodes whose
// operands are Symbols. IntermediateCode owns the functions and the
// compiler's own symbols (temporaries "_t%d", argument slots "_p%d", and
// "_nil", "_true", "_false", "_one"). Compiling a function gives every
// parameter, local and temporary a slot of its frame and translates the list
// in two passes: the first learns each instruction's address, the second
// writes the words with every jump target known.
//
// Frame of a compiled function: parameters, locals (in the parser's order; a
// name listed twice keeps the later slot), the temporaries in order of first
// use, three scratch slots, then the 16 argument slots for the calls it makes.
//
// Limits: 11,264 code words per function, 512 temporaries per statement, 16
// argument slots in use at once, and every slot must fit the instruction
// field it is written into (A and B 8 bits, a three-operand destination 7
// bits). A function past a limit fails to compile with a report; nothing is
// ever written outside a buffer. Main thread only, one file at a time.
#pragma once

#include "host/types.h"

struct DynArray;
class IntermediateFunction;
class Symbol;

enum IntOpcodeType {
  INTOP_COPY = 0,
  INTOP_ADD,
  INTOP_SUB,
  INTOP_MUL,
  INTOP_DIV,
  INTOP_CONCAT,
  INTOP_NOT,
  INTOP_EQ,
  INTOP_NE,
  INTOP_LT,
  INTOP_GT,
  INTOP_AND,
  INTOP_OR,
  INTOP_NEWTABLE,
  INTOP_GETFIELD,
  INTOP_SETFIELD,
  INTOP_GETINDEX,
  INTOP_SETINDEX,
  INTOP_FOREACH,
  INTOP_NEXT,
  INTOP_JUMP,
  INTOP_JUMPIFTRUE,
  INTOP_JUMPIFFALSE,
  INTOP_CALL,
  INTOP_RETURN,
  INTOP_LINE,
  INTOP_LABEL,
};

// One three-address instruction of a function's list.
class IntOpcode {
 public:
  IntOpcode(int op, Symbol* a, Symbol* b, Symbol* c);
  IntOpcode(int op, int n, Symbol* a, Symbol* b, Symbol* c);
  IntOpcode(int op, IntOpcode* target, Symbol* a);

  // Writes this instruction's words at out (room words available); scratch
  // slots start at frameSize. Returns the word count, or -1 when the words do
  // not fit in room or a slot does not fit its field (nothing past room is
  // written).
  int Compile(u32* out, int room, int frameSize);
  // Numbers the temporaries among a, b, c that have no slot yet from *next on.
  void AllocateTemporarys(int* next);

  IntOpcode* next;
  int opcode;
  Symbol* a;
  Symbol* b;
  Symbol* c;
  int n;              // argument count of a call, line of a line marker
  IntOpcode* target;  // label a jump goes to
  int address;        // first word in the function's code (first pass)
  u32* out;           // translation state of the instruction being compiled
  int count;
  int room;
  int nextScratch;
  bool failed;                     // a slot did not fit its field
  bool outOfRoom;                  // the words did not fit
  IntermediateFunction* function;  // set for the second pass only

 private:
  void Emit(u32 word);
  // The field checks: false (and the instruction fails) when v is out of range.
  u32 FieldA(int v);
  u32 FieldB(int v);
  u32 FieldC(int v);
  u32 FieldA24(int v);
  u32 FieldB16(int v);
  void GetSymbolToIndex(Symbol* s, int slot);
  int GetSymbolAsIndex(Symbol* s);
  int SetSymbolBegin(Symbol* s);
  void SetSymbolEnd(Symbol* s, int slot);
};

class IntermediateFunction {
 public:
  static constexpr int MAX_STRINGS = 256;
  static constexpr int MAX_WORDS = 11264;

  // Copies the parameter and local lists (Symbol* DynArrays, either may be
  // null) into the stack symbols. IsValid is false when out of memory.
  IntermediateFunction(Symbol* name, DynArray* params, DynArray* locals);
  ~IntermediateFunction();
  IntermediateFunction(const IntermediateFunction&) = delete;
  IntermediateFunction& operator=(const IntermediateFunction&) = delete;

  bool IsValid() const { return mpStackSymbols != nullptr; }
  // Appends op to the list and takes it.
  void Add(IntOpcode* op);
  // Slots for the stack symbols and temporaries; returns the argument base.
  int AllocateStack();
  void DeallocateStack();
  // Translates the list into mpCode. False, with a report kept in mszError,
  // when a limit is passed or memory runs out (no code then).
  bool Compile();
  // Records an inline string written at word position (second pass).
  void RecordString(int position, int length);
  const char* GetName() const;
  void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int maStringPos[MAX_STRINGS];
  int maStringLen[MAX_STRINGS];
  int mnStrings;
  int mnCodeWords;
  Symbol* mpName;
  int mnParams;
  int mnLocals;
  int mnFrameSize;
  int mnArgBase;
  DynArray* mpStackSymbols;  // Symbol*: parameters, then locals
  IntOpcode* mpFirst;
  IntOpcode* mpLast;
  u32* mpCode;  // owned, mnCodeWords words (host order)
  char mszError[160];
};

class IntermediateCode {
 public:
  static constexpr int MAX_TEMPS = 512;
  static constexpr int MAX_PARAMS = 16;

  IntermediateCode();
  ~IntermediateCode();
  IntermediateCode(const IntermediateCode&) = delete;
  IntermediateCode& operator=(const IntermediateCode&) = delete;

  void StartFunction(Symbol* name, DynArray* params, DynArray* locals);
  void EndFunction();
  void StartStatement();
  // Appends op to the current function and takes it; null (an instruction
  // that could not be made) marks the code as failed.
  void Add(IntOpcode* op);
  // Null past a limit or when out of memory; the code is then marked as
  // failed and is never translated.
  Symbol* GetNewTemp();
  Symbol* GetNewParam();
  Symbol* GetCurrentParam();
  Symbol* GetNil();
  Symbol* GetBool(int value);
  Symbol* GetOne();
  // Position of the next argument slot (saved and restored around a call).
  int GetParamPos() const { return mnNextParam; }
  void SetParamPos(int pos) { mnNextParam = pos; }
  // Marks the code as failed with a reason (reported once by Compile).
  void Fail(const char* reason);

  void Optimize();
  // Compiles every function. False, with a report, when the tree could not
  // be turned into code or a function could not be compiled.
  bool Compile();
  int GetNumFunctions() const;
  IntermediateFunction* GetFunction(int i) const;
  bool HasFailed() const { return mpFailure != nullptr; }
  // What stopped the translation ("function 'f': <limit>"), "" when nothing did.
  const char* GetFailure() const { return mszFailure; }

 private:
  Symbol* MakeSymbol(Symbol** slot, int type, const char* name);
  // table[i] named by format, made on first use; null (and the code failed
  // with limit) when i is not below max.
  Symbol* MakeNumbered(Symbol** table, int i, int max, int type, const char* format, const char* limit);

  DynArray* mpFunctions;  // IntermediateFunction*, in the order they ended
  IntermediateFunction* mpCurrent;
  int mnNextTemp;
  int mnNextParam;
  Symbol* maTemps[MAX_TEMPS];  // made on first use
  Symbol* maParams[MAX_PARAMS];
  Symbol* mpNil;
  Symbol* mpTrue;
  Symbol* mpFalse;
  Symbol* mpOne;
  const char* mpFailure;
  char mszFailure[192];
};
