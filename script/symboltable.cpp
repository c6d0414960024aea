// Symbols and the symbol table of the Zephyr compiler (see symboltable.h).
#include "script/symboltable.h"

#include <cstring>
#include <new>

#include "core/brixhash.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/reversecrc32mgr.h"

namespace {

// Keeps the compiler's symbols in a hash table keyed by the CRC of their names, and owns each one
// it accepts. Add makes the containers on first use and moves a symbol of the same name to a
// second list before the new one takes its key. Flush deletes the symbols of both along with the
// containers, after which the table can be filled again.
enum { SYMBOL_TABLE_BUCKETS = 251 };

// Null when out of memory (never throws).
char* CopyText(const char* text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) memcpy(copy, text, n);
  return copy;
}

u32 NameKey(const char* name) { return Keystone::Crc32(name ? name : "", false).Value(); }

}  // namespace

Symbol::Symbol(int type_, const char* name_, int line_)
    : name(CopyText(name_)), type(type_), line(line_), constant(nullptr), index(-1) {
  // Lets the destructor and SetStringValue delete the text of a string symbol that was never given
  // one.
  value.text = nullptr;
}

Symbol::~Symbol() {
  delete[] name;
  if (type == SYMBOL_STRING) delete[] value.text;
}

bool Symbol::SetStringValue(const char* text) {
  // The old text is freed before the new one is copied, so text must not point into the symbol's
  // present value.
  if (type == SYMBOL_STRING) delete[] value.text;
  value.text = CopyText(text);
  return value.text != nullptr;
}

SymbolTable::SymbolTable() : mpTable(nullptr), mpReplaced(nullptr) {}

SymbolTable::~SymbolTable() { Flush(); }

bool SymbolTable::MakeTable() {
  if (!mpTable) mpTable = HashTab_New(SYMBOL_TABLE_BUCKETS);
  if (!mpReplaced) mpReplaced = DynArray_New(sizeof(Symbol*));
  return mpTable && mpReplaced;
}

bool SymbolTable::Add(Symbol* s) {
  if (!s || !MakeTable()) return false;
  Keystone::ReverseCrc32MgrSingleton::Instance().Add(s->name);
  u32 key = NameKey(s->name);
  Symbol* old = (Symbol*)HashTab_Find(mpTable, key);
  // The replaced symbol stays alive until Flush: nodes built before may use it.
  if (old && !DynArray_Add(mpReplaced, &old)) return false;
  if (!HashTab_Insert(mpTable, key, s)) {
    // Takes back the entry just appended (index 2 of 3, say), so that Flush does not meet the old
    // symbol in both the list and the table. On false the caller still owns s.
    if (old) DynArray_Remove(mpReplaced, DynArray_NumElements(mpReplaced) - 1);
    return false;
  }
  return true;
}

Symbol* SymbolTable::Get(int crc) {
  if (!MakeTable()) return nullptr;
  // The cast restores the key's bits, so a CRC above 0x7FFFFFFF survives being passed as an int.
  return (Symbol*)HashTab_Find(mpTable, (u32)crc);
}

Symbol* SymbolTable::Get(const char* name) { return Get((int)NameKey(name)); }

void SymbolTable::DeleteSymbolCB(HashTab*, u32, void* value, void*) { delete (Symbol*)value; }

void SymbolTable::Flush() {
  if (mpTable) {
    // The symbols go first, while the table can still be walked.
    HashTab_Call(mpTable, DeleteSymbolCB, nullptr);
    HashTab_Delete(mpTable);
    mpTable = nullptr;
  }
  if (mpReplaced) {
    for (int i = 0; i < DynArray_NumElements(mpReplaced); ++i) delete *(Symbol**)DynArray_Element(mpReplaced, i);
    DynArray_Delete(mpReplaced);
    mpReplaced = nullptr;
  }
}
