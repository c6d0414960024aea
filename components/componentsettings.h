// Component settings records: the field tables that describe every component
// class's settings block, the list values that settings point to, and the
// override records (ComponentHeader) that a ROM instance lays over an
// archetype's block.
//
// Byte order: a ComponentHeader list is kept exactly as baked (big-endian) and
// is read only through the ComponentHeader_* accessors. A list value
// (ComponentListHeader) is kept in disc order wherever it lives (inside a ROM
// instance's overrides or among the archetype manager's shared lists), so a
// settings block may point into either; read it through ComponentList_*.
// Every other settings field is in host order.
//
// Tables are trusted program data; override data comes from the disc and is
// walked so that a bad link ends the list instead of looping. Main thread only.
#pragma once

#include "core/byteorder.h"
#include "core/ptr32.h"
#include "host/types.h"

// Settings type codes.
enum {
  CSD_WORD = 0,
  CSD_FLOAT = 1,
  CSD_INT = 2,
  CSD_VECTOR = 3,
  CSD_WORD4 = 4,
  CSD_STRING = 5,
  CSD_LIST = 6,
  CSD_POSQUAT = 7,
  CSD_BOUNDBOX = 8,
  CSD_MULTILIST = 9,
  CSD_BITMASK = 10,
  CSD_ANGLE = 11,
  CSD_COSANGLE = 12,
  CSD_COSHALFANGLE = 13,
  CSD_RGB = 14,
  CSD_RGBA = 15,
  CSD_CONVERTEDLIST = 16
};

// A text field (CSD_STRING) reserves this many bytes, terminator included
// (the archetype text tag is "string32"); longer text is cut.
constexpr u32 CSD_STRING_SIZE = 32;

// A list value: u32 count, then the items (name CRCs, or records of 32-bit
// words), all big-endian.
struct ComponentListHeader {
  u8 count[4];
};
static_assert(sizeof(ComponentListHeader) == 4);

inline u32 ComponentList_Count(const ComponentListHeader* l) { return ReadBE32(l->count); }
// Word i of the items (for a multilist: record r, column c is word r * columns + c).
inline u32 ComponentList_Word(const ComponentListHeader* l, u32 i) {
  return ReadBE32(reinterpret_cast<const u8*>(l) + 4 + 4 * (size_t)i);
}
inline f32 ComponentList_Float(const ComponentListHeader* l, u32 i) {
  return ReadBEF32(reinterpret_cast<const u8*>(l) + 4 + 4 * (size_t)i);
}

// Turns a list of name CRCs into the 32-bit value stored by CSD_CONVERTEDLIST.
typedef u32 (*ComponentListConverter)(const ComponentListHeader* list);

// One field of a settings table.
struct ComponentStructDescEntry {
  u32 name;                          // Keystone::Crc32 of the field name
  u32 type;                          // CSD_*
  u32 offset;                        // byte offset in the settings block
  u32 mask;                          // CSD_BITMASK: the bits set or cleared
  ComponentListConverter converter;  // CSD_CONVERTEDLIST only
  u32 elementSize;                   // CSD_MULTILIST: bytes per record
};

// One baked override record (big-endian), followed by its data.
struct ComponentHeader {
  u8 name[4];
  u8 kind;  // 0: component header; else field header
  u8 flags;
  u8 distance[2];
};
static_assert(sizeof(ComponentHeader) == 8);

constexpr u8 COMPONENTHEADER_LAST = 0x80;

inline u32 ComponentHeader_Name(const ComponentHeader* h) { return ReadBE32(h->name); }
inline bool ComponentHeader_IsComponent(const ComponentHeader* h) { return h->kind == 0; }
// The record's data: 8 bytes past it.
inline const void* ComponentHeader_Data(const ComponentHeader* h) {
  return reinterpret_cast<const u8*>(h) + sizeof(ComponentHeader);
}
// Bytes of data the record carries (its distance less the header).
inline u32 ComponentHeader_DataSize(const ComponentHeader* h) {
  u32 d = ReadBE16(h->distance);
  return d > sizeof(ComponentHeader) ? d - (u32)sizeof(ComponentHeader) : 0;
}
// A component header's data word: the component's type CRC.
inline u32 ComponentHeader_Type(const ComponentHeader* h) { return ReadBE32(ComponentHeader_Data(h)); }
// The next record; null after the last one, and also when the distance is
// too short to step past this record (a corrupt list ends there).
const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h);

// Applies the field headers from first (up to the next component header or
// the end of the list) to settings by the table. Unknown names are skipped;
// a later override of a field wins. A field whose data (bounded by its
// record's distance) is shorter than its type needs, or a list whose count
// announces more items than the data holds, is skipped with a report and
// keeps its value. componentName, containerId and fromArchetype only
// identify the caller in reports.
void Component_InitStruct(void* settings, const ComponentHeader* first, unsigned count,
                          const ComponentStructDescEntry* table, int componentName, int containerId, int fromArchetype);

// Host: whether a settings block holds word in a 32-bit number field or a
// list of words (where a component keeps the messages it takes).
bool Component_SettingsHold(const void* settings, unsigned count, const ComponentStructDescEntry* table, u32 word);

// ---- Shared by the archetype readers and the baker --------------------------

// The first entry of the table with that name CRC, or null.
const ComponentStructDescEntry* Component_FindField(const ComponentStructDescEntry* table, unsigned count, u32 name);
// Bytes a field of that type occupies in the block (the list types: the
// 4-byte pointer; CSD_STRING: CSD_STRING_SIZE).
u32 Component_FieldSize(u32 type);
// Swaps, in place, every 32-bit numeric word of a settings block between
// disc and host order (symmetric). Text fields and list pointers are left
// alone; a word shared by several entries is swapped once.
void Component_SwapSettings(void* settings, u32 size, const ComponentStructDescEntry* table, unsigned count);
// True when every entry of the table lies inside a block of size bytes.
bool Component_TableFits(const ComponentStructDescEntry* table, unsigned count, u32 size);

// Stores a value read in degrees or as a packed colour by the field's type:
// radians, cosine, half-angle cosine, or the colour's bytes / 255.
void Component_StoreAngle(void* field, u32 type, f32 degrees);
void Component_StoreColour(void* field, u32 type, u32 packed);
