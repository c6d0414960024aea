// Component settings records: override walk and field conversion (see
// componentsettings.h).

#include "components/componentsettings.h"

#include <cmath>
#include <cstring>

#include "host/os.h"

namespace {

// Lays big-endian override records over a settings block in host order, guided by a table that
// gives each field's name, type and offset. Component_InitStruct walks the records, looks up each
// name, compares the bytes the type needs with those the record carries, and then converts.
// Numbers, text and colours are copied into the block, but a list field receives a pointer into
// the record itself, so the records must outlive the settings. The size, swap and store helpers
// work from the same type codes, so a new code has to be considered in each of them.
void PutWord(u8* dst, u32 w) { memcpy(dst, &w, 4); }
void PutFloat(u8* dst, f32 f) { memcpy(dst, &f, 4); }

// Numeric 32-bit words a field of that type holds (0: text or list pointer).
u32 NumericWords(u32 type) {
  // CSD_CONVERTEDLIST takes the default: its field holds the converter's result, not a pointer, so
  // it counts as one number and is swapped like the others.
  switch (type) {
    case CSD_STRING:
    case CSD_LIST:
    case CSD_MULTILIST: return 0;
    case CSD_VECTOR:
    case CSD_RGB: return 3;
    case CSD_POSQUAT: return 7;
    case CSD_BOUNDBOX: return 6;
    case CSD_RGBA: return 4;
    default: return 1;
  }
}

// Bytes of header data a field of that type needs: the list types their
// count word and the items it announces, the others their numeric words
// (a colour is one packed word). Text is bounded where it is read.
u64 NeededBytes(const ComponentStructDescEntry* e, const u8* data, u32 have) {
  switch (e->type) {
    case CSD_STRING: return 0;
    case CSD_LIST:
    case CSD_CONVERTEDLIST:
    case CSD_MULTILIST: {
      // Without a whole count word the count cannot be read; answering 4 exceeds have, so the
      // caller skips the field.
      if (have < 4) return 4;
      u64 element = e->type == CSD_MULTILIST && e->elementSize ? e->elementSize : 4;
      // A count of 3 needs 4 + 3 * 4 = 16 bytes, or 4 + 3 * 12 = 40 with 12-byte multilist
      // records. The product is 64-bit because 0x40000000 * 4 would wrap to 0 in 32 bits and pass
      // the size check.
      return 4 + (u64)ReadBE32(data) * element;
    }
    case CSD_RGB:
    case CSD_RGBA: return 4;
    default: return 4 * (u64)NumericWords(e->type);
  }
}

}  // namespace

const ComponentHeader* ComponentHeader_Next(const ComponentHeader* h) {
  // The flag is tested before the distance, so the last record's distance is never used for
  // stepping, though it still bounds that record's data.
  if (h->flags & COMPONENTHEADER_LAST) return nullptr;
  u16 d = ReadBE16(h->distance);
  if (d < sizeof(ComponentHeader)) return nullptr;
  return reinterpret_cast<const ComponentHeader*>(reinterpret_cast<const u8*>(h) + d);
}

const ComponentStructDescEntry* Component_FindField(const ComponentStructDescEntry* table, unsigned count, u32 name) {
  for (unsigned i = 0; i < count; i++) {
    if (table[i].name == name) return &table[i];
  }
  return nullptr;
}

u32 Component_FieldSize(u32 type) {
  if (type == CSD_STRING) return CSD_STRING_SIZE;
  u32 n = NumericWords(type);
  return n ? 4 * n : 4;
}

bool Component_TableFits(const ComponentStructDescEntry* table, unsigned count, u32 size) {
  for (unsigned i = 0; i < count; i++) {
    // Testing the offset first keeps size - offset from wrapping below zero. In a 32-byte block a
    // 12-byte CSD_VECTOR fits at offset 20 but not at 24.
    if (table[i].offset > size || Component_FieldSize(table[i].type) > size - table[i].offset) return false;
  }
  return true;
}

void Component_SwapSettings(void* settings, u32 size, const ComponentStructDescEntry* table, unsigned count) {
  u8* block = static_cast<u8*>(settings);
  // The outer loop goes over words, not entries, so that each word is decided once. Text and
  // pointer lists have n = 0 and match no word.
  for (u32 word = 0; word + 4 <= size; word += 4) {
    for (unsigned i = 0; i < count; i++) {
      u32 n = NumericWords(table[i].type);
      if (word >= table[i].offset && word < table[i].offset + 4 * n && (word - table[i].offset) % 4 == 0) {
        SwapBE32InPlace(block + word);
        // Two CSD_BITMASK entries can name the same word; a second swap would undo the first.
        break;
      }
    }
  }
}

// For 60 degrees this stores about 1.0472 as CSD_ANGLE, 0.5 as CSD_COSANGLE and 0.8660 (the cosine
// of 30) as CSD_COSHALFANGLE. Any other type lands in the half-angle case, so callers must pass
// one of these three.
void Component_StoreAngle(void* field, u32 type, f32 degrees) {
  u8* dst = static_cast<u8*>(field);
  switch (type) {
    case CSD_ANGLE: PutFloat(dst, degrees * 0.017453292f); break;
    case CSD_COSANGLE: PutFloat(dst, (f32)cos((double)degrees * M_PI / 180.0)); break;
    default:  // CSD_COSHALFANGLE
      PutFloat(dst, (f32)cos(0.5 * (double)degrees * M_PI / 180.0));
      break;
  }
}

void Component_StoreColour(void* field, u32 type, u32 packed) {
  u8* dst = static_cast<u8*>(field);
  int n = type == CSD_RGBA ? 4 : 3;
  // The lowest byte becomes the first component: 0x00FF8000 gives 0, 0.502 and 1. For CSD_RGB the
  // top byte is ignored and only 12 bytes are written.
  for (int i = 0; i < n; i++) PutFloat(dst + 4 * i, (f32)((packed >> (8 * i)) & 0xFF) / 255.0f);
}

void Component_InitStruct(void* settings, const ComponentHeader* first, unsigned count,
                          const ComponentStructDescEntry* table, int componentName, int containerId,
                          int fromArchetype) {
  u8* block = static_cast<u8*>(settings);
  // first must be the record after the component's own header, since a component header ends the
  // walk at once.
  for (const ComponentHeader* h = first; h && !ComponentHeader_IsComponent(h); h = ComponentHeader_Next(h)) {
    const ComponentStructDescEntry* e = Component_FindField(table, count, ComponentHeader_Name(h));
    if (!e) continue;
    const u8* data = static_cast<const u8*>(ComponentHeader_Data(h));
    // The record's distance bounds its data: a field that needs more keeps
    // the value it has.
    u32 have = ComponentHeader_DataSize(h);
    u64 need = NeededBytes(e, data, have);
    if (need > have) {
      OSReport(
          "Component_InitStruct - Error, field %08x of component %08x (container %08x%s) holds %u bytes, "
          "needs %llu: skipped\n",
          ComponentHeader_Name(h), (u32)componentName, (u32)containerId, fromArchetype ? "" : ", no archetype", have,
          (unsigned long long)need);
      continue;
    }
    u8* dst = block + e->offset;
    switch (e->type) {
      case CSD_STRING: {
        u32 n = (u32)strnlen(reinterpret_cast<const char*>(data), ComponentHeader_DataSize(h));
        // Text of 32 characters or more keeps its first 31, which leaves room for the terminator.
        // Bytes after the terminator keep their old contents.
        if (n > CSD_STRING_SIZE - 1) n = CSD_STRING_SIZE - 1;
        memcpy(dst, data, n);
        dst[n] = 0;
        break;
      }
      case CSD_LIST:
      case CSD_MULTILIST: {
        Ptr32<const ComponentListHeader> p;
        p.set(reinterpret_cast<const ComponentListHeader*>(data));
        memcpy(dst, &p, 4);
        break;
      }
      case CSD_CONVERTEDLIST:
        PutWord(dst, e->converter ? e->converter(reinterpret_cast<const ComponentListHeader*>(data)) : 0);
        break;
      case CSD_BITMASK: {
        u32 w;
        memcpy(&w, dst, 4);
        // The word is read back first because other flags may share it: with mask 4, a word of 3
        // becomes 7 for non-zero data, and 7 becomes 3 again for zero.
        w = ReadBE32(data) ? (w | e->mask) : (w & ~e->mask);
        PutWord(dst, w);
        break;
      }
      case CSD_ANGLE:
      case CSD_COSANGLE:
      case CSD_COSHALFANGLE: Component_StoreAngle(dst, e->type, ReadBEF32(data)); break;
      case CSD_RGB:
      case CSD_RGBA: Component_StoreColour(dst, e->type, ReadBE32(data)); break;
      default:
        for (u32 i = 0; i < NumericWords(e->type); i++) PutWord(dst + 4 * i, ReadBE32(data + 4 * i));
        break;
    }
  }
}

// Only CSD_INT fields and CSD_LIST items are compared; a match in a CSD_WORD, multilist or
// converted-list field is not found. A null list counts as empty.
bool Component_SettingsHold(const void* settings, unsigned count, const ComponentStructDescEntry* table, u32 word) {
  const u8* block = static_cast<const u8*>(settings);
  for (unsigned i = 0; i < count; i++) {
    const ComponentStructDescEntry& e = table[i];
    if (e.type == CSD_INT) {
      u32 v;
      memcpy(&v, block + e.offset, 4);
      if (v == word) return true;
    } else if (e.type == CSD_LIST) {
      Ptr32<const ComponentListHeader> p;
      memcpy(&p, block + e.offset, 4);
      const ComponentListHeader* l = p.get();
      for (u32 n = l ? ComponentList_Count(l) : 0, k = 0; k < n; k++)
        if (ComponentList_Word(l, k) == word) return true;
    }
  }
  return false;
}
