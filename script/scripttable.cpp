// Table images and position tables (see dscriptmgr.h).
//
// Image: entries in the order VM::TableCall visits the table, then the word
// 0. Boolean and Number entries are {key, tag 0 or 1 in the first byte of a
// word whose other 3 bytes are 0, value word}; a table entry is {key, tag 2,
// its entries, the word 3}. Other types are not saved. All words big-endian.
// A key word of 0 or 3 ends a table when read, so the writer leaves entries
// with those keys out (a Number key 0, a Userdata key 3) rather than let them
// cut the rest of the table short.
//
// The writer keeps room for the closing words of every open table and the
// final 0, so a full buffer still holds a well-formed image. Both writer and
// reader stop nesting at MAX_NESTING levels, which bounds the recursion for
// tables that contain themselves. Main thread only.
#include <cstring>

#include "core/byteorder.h"
#include "script/dscriptmgr.h"

char* DScriptMgr::mpSaveBuffer = nullptr;
int DScriptMgr::mvSaveBufferSize = 0;
int DScriptMgr::mvSavePos = 0;
int DScriptMgr::mvLoadPos = 0;

namespace {

enum { TAG_BOOLEAN = 0, TAG_NUMBER = 1, TAG_TABLE = 2, END_TABLE = 3, END_IMAGE = 0, MAX_NESTING = 64 };

constexpr u32 kKeyX = 0x8CDC1683;           // Keystone::Crc32("x")
constexpr u32 kKeyY = 0xFBDB2615;           // "y"
constexpr u32 kKeyZ = 0x62D277AF;           // "z"
constexpr u32 kKeyAngle = 0x00814509;       // "angle"
constexpr float kDegToRad = 0.0174532924f;  // f32 0x3C8EFA35, degrees to radians

struct SaveState {
  int open;  // nested tables being written
  bool full;
};

// True when n more bytes fit in front of the closing words still owed.
bool Fits(const SaveState* s, int n) {
  int reserve = 4 * (s->open + 1);
  return DScriptMgr::mvSaveBufferSize - DScriptMgr::mvSavePos >= n + reserve;
}

void PutWord(u32 word) {
  WriteBE32(DScriptMgr::mpSaveBuffer + DScriptMgr::mvSavePos, word);
  DScriptMgr::mvSavePos += 4;
}

void PutKeyAndTag(u32 key, u8 tag) {
  PutWord(key);
  PutWord((u32)tag << 24);
}

void WriteEntry(int key, VM::VarType* value, void* user) {
  SaveState* s = static_cast<SaveState*>(user);
  if (s->full || (u32)key == END_IMAGE || (u32)key == END_TABLE) return;
  if (value->type == VM::T_BOOLEAN || value->type == VM::T_NUMBER) {
    if (!Fits(s, 12)) {
      s->full = true;
      return;
    }
    PutKeyAndTag((u32)key, value->type == VM::T_BOOLEAN ? TAG_BOOLEAN : TAG_NUMBER);
    PutWord(value->value);
  } else if (value->type == VM::T_TABLE) {
    VM::VMObject* nested = VM::GetTable(value);
    if (!nested || s->open + 1 >= MAX_NESTING) return;
    if (!Fits(s, 12)) {
      s->full = true;
      return;
    }
    PutKeyAndTag((u32)key, TAG_TABLE);
    ++s->open;
    VM::TableCall(nested, WriteEntry, s);
    --s->open;
    PutWord(END_TABLE);
  }
}

float NumberAt(const VM::VMObject* table, u32 key) {
  const VM::VarType* v = VM::GetTableVar(table, key);
  return v ? VM::GetNumber(v) : 0.0f;
}

void StoreNumber(VM::VMObject* table, u32 key, float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  VM::SetTableVar(table, key, &v);
}

// Reads one table at DScriptMgr::mvLoadPos. *stop is set when the image is
// cut short, nests too deep or the VM has no room: every level then ends.
VM::VMObject* ReadTable(const char* buffer, int size, int depth, bool* stop) {
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) {
    *stop = true;
    return nullptr;
  }
  int& pos = DScriptMgr::mvLoadPos;
  while (!*stop) {
    if (pos < 0 || pos > size - 4) {
      *stop = true;
      break;
    }
    u32 key = ReadBE32(buffer + pos);
    if (key == END_IMAGE || key == END_TABLE) break;
    if (pos > size - 8) {
      *stop = true;
      break;
    }
    u8 tag = (u8)buffer[pos + 4];
    pos += 8;
    VM::VarType v;
    if (tag == TAG_BOOLEAN || tag == TAG_NUMBER) {
      if (pos > size - 4) {
        *stop = true;
        break;
      }
      VM::Put(&v, tag == TAG_BOOLEAN ? VM::T_BOOLEAN : VM::T_NUMBER, ReadBE32(buffer + pos));
      pos += 4;
      VM::SetTableVar(table, key, &v);
    } else if (tag == TAG_TABLE) {
      if (depth + 1 >= MAX_NESTING) {
        *stop = true;
        break;
      }
      VM::VMObject* nested = ReadTable(buffer, size, depth + 1, stop);
      if (!nested) break;
      VM::SetTable(&v, nested);
      VM::SetTableVar(table, key, &v);
      if (!*stop) pos += 4;  // past the word that closed it
    }                        // any other tag: nothing stored, reading goes on
  }
  return table;
}

}  // namespace

void DScriptMgr::SaveTable(VM::VMObject* table, char* buffer, int size) {
  mpSaveBuffer = buffer;
  mvSaveBufferSize = size;
  mvSavePos = 0;
  if (!buffer || size < 4) return;
  SaveState state{0, false};
  VM::TableCall(table, WriteEntry, &state);
  PutWord(END_IMAGE);
}

VM::VMObject* DScriptMgr::LoadTable(const char* buffer, int position, int size) {
  mvLoadPos = position;
  bool stop = false;
  return buffer ? ReadTable(buffer, size, 0, &stop) : VM::NewTable(nullptr);
}

void DScriptMgr::Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle) {
  position->x = NumberAt(table, kKeyX);
  position->y = NumberAt(table, kKeyY);
  position->z = NumberAt(table, kKeyZ);
  if (angle) *angle = NumberAt(table, kKeyAngle) * kDegToRad;
}

VM::VMObject* DScriptMgr::PosAngle2Table(const V_t* position, float angle) {
  VM::VMObject* table = VM::NewTable(nullptr);
  if (!table) return nullptr;
  StoreNumber(table, kKeyX, position->x);
  StoreNumber(table, kKeyY, position->y);
  StoreNumber(table, kKeyZ, position->z);
  StoreNumber(table, kKeyAngle, angle);
  return table;
}
