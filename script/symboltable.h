// Symbols of the Zephyr compiler and the per-file symbol table.
//
// One Symbol per distinct identifier text of a file, one per literal, plus the
// hidden locals the parser adds; the compiler's own temporaries, argument
// slots and constants are Symbols owned by the intermediate code. The table
// maps the case-sensitive Keystone::Crc32 of a name to its Symbol and owns
// what was entered in it, including symbols whose entry a later Add with the
// same key replaced (they stay valid until Flush, because the syntax tree may
// still point at them). Main thread only, one file at a time.
#pragma once

#include "host/types.h"

struct DynArray;
struct HashTab;

enum SymbolType {
  SYMBOL_VARIABLE = 0,
  SYMBOL_NIL = 1,
  SYMBOL_BOOL = 2,
  SYMBOL_NUMBER = 3,
  SYMBOL_STRING = 4,
  SYMBOL_USERDATA = 5,
  SYMBOL_TEMP = 6,
  SYMBOL_PARAM = 7,
};

class Symbol {
 public:
  // Copies name; value 0, no constant link, no slot (index -1). When the
  // copy cannot be allocated, name is null: the caller deletes the symbol.
  Symbol(int type, const char* name, int line);
  ~Symbol();
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  // Replaces the string value with a copy of text (type 4); false (and no
  // text) when out of memory.
  bool SetStringValue(const char* text);
  // A variable read and written by name at run time: type 0, no slot, no
  // constant link.
  bool IsGlobalVar() const { return type == SYMBOL_VARIABLE && index == -1 && constant == nullptr; }

  char* name;
  union {
    f32 number;  // type 3
    u32 word;    // type 2 (1 true, 0 false) and type 5
    char* text;  // type 4, owned
  } value;
  int type;
  int line;          // source line where the parser made it; -1 for the compiler's own
  Symbol* constant;  // for a variable named by a const declaration: its literal
  int index;         // stack slot while its function is compiled, else -1
};

class SymbolTable {
 public:
  SymbolTable();
  ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

  // Enters s under the case-sensitive CRC of its name, replacing the entry of
  // that key, and takes ownership of s. False when out of memory: s is then
  // still the caller's.
  bool Add(Symbol* s);
  // The symbol entered under crc or under the CRC of name; null if none.
  Symbol* Get(int crc);
  Symbol* Get(const char* name);
  // Deletes every symbol and the hash table.
  void Flush();

 private:
  static void DeleteSymbolCB(HashTab* tab, u32 key, void* value, void* user);
  bool MakeTable();

  HashTab* mpTable;
  DynArray* mpReplaced;  // Symbol*s whose entry a later Add replaced
};
