// IntermediateCode and IntermediateFunction: the compiler's symbols, the
// per-function instruction lists, stack allocation and the two-pass
// translation into code words (see intermediate.h). The compiler's symbols
// are made on first use, so a small script allocates only what it uses.
// Main thread only.
#include "script/intermediate.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/dynarray.h"
#include "host/os.h"
#include "script/symboltable.h"

namespace {

// Collects instructions function by function, then gives their symbols slots and turns each list
// into code words. StartFunction opens the current function, Add appends to it and EndFunction
// moves it to the finished list, which is what Compile walks. Slot numbers live in the index field
// of Symbol objects that functions can share, with -1 meaning no slot, so they are set just before
// a function is translated and cleared or overwritten before the next. The first failure while
// collecting is remembered, and Compile then refuses to translate.
Symbol* StackSymbol(const DynArray* symbols, int i) { return *(Symbol**)DynArray_Element(symbols, i); }

// A null source counts as empty. On failure the target keeps the part already copied, so the
// caller has to discard it.
bool AppendSymbols(DynArray* to, const DynArray* from) {
  int n = from ? DynArray_NumElements(from) : 0;
  for (int i = 0; i < n; ++i) {
    if (!DynArray_Add(to, DynArray_Element(from, i))) return false;
  }
  return true;
}

}  // namespace

// ---- IntermediateFunction ------------------------------------------------------

IntermediateFunction::IntermediateFunction(Symbol* name, DynArray* params, DynArray* locals)
    : mnStrings(0), mnCodeWords(0), mpName(name), mnParams(params ? DynArray_NumElements(params) : 0),
      mnLocals(locals ? DynArray_NumElements(locals) : 0), mnFrameSize(0), mnArgBase(0),
      mpStackSymbols(DynArray_New(sizeof(Symbol*))), mpFirst(nullptr), mpLast(nullptr), mpCode(nullptr), mszError() {
  for (int i = 0; i < MAX_STRINGS; ++i) {
    maStringPos[i] = -1;
    maStringLen[i] = 0;
  }
  // A partly filled list would give wrong slot numbers, so it is dropped whole; the null pointer
  // is what IsValid reports.
  if (mpStackSymbols && !(AppendSymbols(mpStackSymbols, params) && AppendSymbols(mpStackSymbols, locals))) {
    DynArray_Delete(mpStackSymbols);
    mpStackSymbols = nullptr;
  }
}

IntermediateFunction::~IntermediateFunction() {
  for (IntOpcode* op = mpFirst; op;) {
    IntOpcode* next = op->next;
    delete op;
    op = next;
  }
  DynArray_Delete(mpStackSymbols);
  delete[] mpCode;
}

// The instruction must not be in another list, since its next link is overwritten. The destructor
// deletes it.
void IntermediateFunction::Add(IntOpcode* op) {
  op->next = nullptr;
  if (mpLast)
    mpLast->next = op;
  else
    mpFirst = op;
  mpLast = op;
}

// Parameters and locals take the first slots, then temporaries in list order. With 2 parameters, 1
// local and 4 temporaries the frame size is 7, slots 7 to 9 are scratch and the argument base is
// 10.
int IntermediateFunction::AllocateStack() {
  int n = mpStackSymbols ? DynArray_NumElements(mpStackSymbols) : 0;
  for (int i = 0; i < n; ++i) StackSymbol(mpStackSymbols, i)->index = i;  // a repeated name keeps the later slot
  int next = n;
  for (IntOpcode* op = mpFirst; op; op = op->next) op->AllocateTemporarys(&next);
  mnFrameSize = next;
  mnArgBase = mnFrameSize + 3;
  return mnArgBase;
}

// Resets the slots to -1, so that code translated later does not take these symbols for operands
// on its own stack.
void IntermediateFunction::DeallocateStack() {
  int n = mpStackSymbols ? DynArray_NumElements(mpStackSymbols) : 0;
  for (int i = 0; i < n; ++i) StackSymbol(mpStackSymbols, i)->index = -1;
}

// Entries past the table's end are dropped. The warning prints once per pass, when the last entry
// is filled, because later calls return first.
void IntermediateFunction::RecordString(int position, int length) {
  if (mnStrings >= MAX_STRINGS) return;
  maStringPos[mnStrings] = position;
  maStringLen[mnStrings] = length;
  if (++mnStrings == MAX_STRINGS)
    OSReport("Warning!!! This function will not be valid becuase it has too many strings!!\n");
}

const char* IntermediateFunction::GetName() const { return mpName && mpName->name ? mpName->name : ""; }

void IntermediateFunction::Report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(mszError, sizeof mszError, format, args);
  va_end(args);
  OSReport("IntermediateFunction::Compile - Error, %s\n", mszError);
}

// AllocateStack must have run, because the translation reads mnFrameSize and each operand's index.
// Code from an earlier call is discarded first.
bool IntermediateFunction::Compile() {
  delete[] mpCode;
  mpCode = nullptr;
  mnCodeWords = 0;
  mszError[0] = 0;
  u32* buffer = new (std::nothrow) u32[MAX_WORDS];
  if (!buffer) {
    Report("no memory to compile '%s'", GetName());
    return false;
  }
  // First pass: addresses (jump targets may be stale; only sizes matter).
  int total = 0;
  IntOpcode* bad = nullptr;
  for (IntOpcode* op = mpFirst; op && !bad; op = op->next) {
    // With no function set, the instruction does not record its strings, so each one is recorded
    // in the second pass only.
    op->function = nullptr;
    op->address = total;
    int words = op->Compile(buffer + total, MAX_WORDS - total, mnFrameSize);
    if (words < 0) bad = op;
    total += words;
  }
  // Second pass: the final words.
  mnStrings = 0;
  // An instruction's length does not depend on its jump target, so the addresses from the first
  // pass still hold. Lengths of 2, 0 (a label) and 1 give addresses 0, 2 and 2: a jump to the
  // label lands on the word after it.
  for (IntOpcode* op = mpFirst; op && !bad; op = op->next) {
    op->function = this;
    int words = op->Compile(buffer + mnCodeWords, MAX_WORDS - mnCodeWords, mnFrameSize);
    if (words < 0) bad = op;
    mnCodeWords += words;
  }
  if (!bad) {
    // A function without words still gets a one-word array, since a null mpCode means failure.
    mpCode = new (std::nothrow) u32[mnCodeWords > 0 ? mnCodeWords : 1];
    if (mpCode) {
      for (int i = 0; i < mnCodeWords; ++i) mpCode[i] = buffer[i];
    } else {
      Report("no memory to compile '%s'", GetName());
    }
  } else if (bad->outOfRoom) {
    Report("function '%s' is longer than %d code words", GetName(), MAX_WORDS);
  } else {
    Report("function '%s' uses more stack slots than its code can address (frame of %d)", GetName(), mnFrameSize);
  }
  delete[] buffer;
  // Keeps the count in step with the missing code; a failed second pass leaves a partial count.
  if (!mpCode) mnCodeWords = 0;
  return mpCode != nullptr;
}

// ---- IntermediateCode --------------------------------------------------------------

IntermediateCode::IntermediateCode()
    : mpFunctions(DynArray_New(sizeof(IntermediateFunction*))), mpCurrent(nullptr), mnNextTemp(0), mnNextParam(0),
      maTemps(), maParams(), mpNil(nullptr), mpTrue(nullptr), mpFalse(nullptr), mpOne(nullptr), mpFailure(nullptr),
      mszFailure() {
  if (!mpFunctions) Fail("no memory");
}

IntermediateCode::~IntermediateCode() {
  for (int i = 0; i < GetNumFunctions(); ++i) delete GetFunction(i);
  DynArray_Delete(mpFunctions);
  // Non-null only if a function was started and not ended; finished ones belong to mpFunctions, so
  // nothing is deleted twice.
  delete mpCurrent;
  for (Symbol* s : maTemps) delete s;
  for (Symbol* s : maParams) delete s;
  delete mpNil;
  delete mpTrue;
  delete mpFalse;
  delete mpOne;
}

void IntermediateCode::Fail(const char* reason) {
  // Only the first reason is kept, as later failures may just follow from it.
  if (mpFailure) return;
  mpFailure = reason;
  if (mpCurrent)
    snprintf(mszFailure, sizeof mszFailure, "function '%s': %s", mpCurrent->GetName(), reason);
  else
    snprintf(mszFailure, sizeof mszFailure, "%s", reason);
}

Symbol* IntermediateCode::MakeSymbol(Symbol** slot, int type, const char* name) {
  if (!*slot) {
    Symbol* s = new (std::nothrow) Symbol(type, name, -1);
    // A symbol whose name is null after construction is treated as out of memory. The slot then
    // stays null, so a later call tries again.
    if (s && !s->name) {
      delete s;
      s = nullptr;
    }
    if (!s) Fail("no memory");
    *slot = s;
  }
  return *slot;
}

// A function still open is deleted, not added to the finished list.
void IntermediateCode::StartFunction(Symbol* name, DynArray* params, DynArray* locals) {
  delete mpCurrent;
  mpCurrent = new (std::nothrow) IntermediateFunction(name, params, locals);
  if (mpCurrent && !mpCurrent->IsValid()) {
    delete mpCurrent;
    mpCurrent = nullptr;
  }
  if (!mpCurrent) Fail("no memory");
  mnNextTemp = 0;
  mnNextParam = 0;
}

void IntermediateCode::EndFunction() {
  if (mpCurrent && !(mpFunctions && DynArray_Add(mpFunctions, &mpCurrent))) {
    // Fail must come before the delete, because it reads the function's name through mpCurrent.
    Fail("no memory");
    delete mpCurrent;
  }
  mpCurrent = nullptr;
}

// The next statement reuses the same Symbols from _t0 on, and with them their slots, so the frame
// grows with the neediest statement, not with the sum of all.
void IntermediateCode::StartStatement() { mnNextTemp = 0; }

void IntermediateCode::Add(IntOpcode* op) {
  if (!op) {
    Fail("no memory");
    return;
  }
  // The call ends its argument list, so the next one starts at _p0. Code that nests calls must
  // save the position and set it again afterwards.
  if (op->opcode == INTOP_CALL) mnNextParam = 0;
  if (!mpCurrent) {
    delete op;
    return;
  }
  mpCurrent->Add(op);
}

Symbol* IntermediateCode::MakeNumbered(Symbol** table, int i, int max, int type, const char* format,
                                       const char* limit) {
  if (i >= max) {
    Fail(limit);
    return nullptr;
  }
  char name[16];
  snprintf(name, sizeof name, format, i);
  return MakeSymbol(&table[i], type, name);
}

Symbol* IntermediateCode::GetNewTemp() {
  return MakeNumbered(maTemps, mnNextTemp++, MAX_TEMPS, SYMBOL_TEMP, "_t%d",
                      "a statement needs more than 512 temporaries");
}

Symbol* IntermediateCode::GetCurrentParam() {
  return MakeNumbered(maParams, mnNextParam, MAX_PARAMS, SYMBOL_PARAM, "_p%d",
                      "a call needs more than 16 argument slots");
}

// Position 15 yields _p15 and moves on to 16, where it stays; from there each request fails until
// the position is reset.
Symbol* IntermediateCode::GetNewParam() {
  Symbol* s = GetCurrentParam();
  if (mnNextParam < MAX_PARAMS) ++mnNextParam;
  return s;
}

Symbol* IntermediateCode::GetNil() { return MakeSymbol(&mpNil, SYMBOL_NIL, "_nil"); }

Symbol* IntermediateCode::GetBool(int value) {
  Symbol* s = value ? MakeSymbol(&mpTrue, SYMBOL_BOOL, "_true") : MakeSymbol(&mpFalse, SYMBOL_BOOL, "_false");
  if (s) s->value.word = value ? 1 : 0;
  return s;
}

Symbol* IntermediateCode::GetOne() {
  Symbol* s = MakeSymbol(&mpOne, SYMBOL_NUMBER, "_one");
  if (s) s->value.number = 1.0f;
  return s;
}

void IntermediateCode::Optimize() {}  // the code is used as the tree emits it

bool IntermediateCode::Compile() {
  if (mpFailure) {
    OSReport("IntermediateCode::Compile - Error, %s\n", mszFailure);
    return false;
  }
  bool ok = true;
  for (int i = 0; i < GetNumFunctions() && ok; ++i) {
    IntermediateFunction* f = GetFunction(i);
    int base = f->AllocateStack();
    // Argument slots follow this function's frame, so they move with it: with base 10, _p2 gets
    // slot 12. Those never made are skipped.
    for (int k = 0; k < MAX_PARAMS; ++k) {
      if (maParams[k]) maParams[k]->index = base + k;
    }
    ok = f->Compile();
    if (!ok) snprintf(mszFailure, sizeof mszFailure, "%s", f->mszError);
    f->DeallocateStack();
    // The next function uses the same temporaries, and AllocateTemporarys numbers only those at
    // -1; an old slot would survive into a frame it was not counted in.
    for (Symbol* s : maTemps) {
      if (s) s->index = -1;
    }
  }
  for (Symbol* s : maParams) {
    if (s) s->index = -1;
  }
  return ok;
}

int IntermediateCode::GetNumFunctions() const { return mpFunctions ? DynArray_NumElements(mpFunctions) : 0; }

IntermediateFunction* IntermediateCode::GetFunction(int i) const {
  IntermediateFunction** slot = mpFunctions ? (IntermediateFunction**)DynArray_Element(mpFunctions, i) : nullptr;
  return slot ? *slot : nullptr;
}
