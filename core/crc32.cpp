// Keystone::Crc32: table-driven reflected CRC-32 with optional A-Z folding.

#include "core/crc32.h"

#include <cstring>

namespace Keystone {

namespace {

// Entry i is what byte i becomes after eight shift-and-xor steps, so Update handles a whole byte
// per lookup; being constexpr, kTable is ready before any static constructor hashes a name.
struct Table {
  u32 entry[256];
  constexpr Table() : entry() {
    for (u32 i = 0; i < 256; i++) {
      u32 c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[i] = c;
    }
  }
};

constexpr Table kTable;

}  // namespace

u32 Crc32::Update(u32 crc, const void* data, unsigned long length, bool fold) {
  if (!data) return crc;
  const u8* p = static_cast<const u8*>(data);
  // Inverted here and again on return, so a result can be passed back in to continue; zero bytes
  // return crc unchanged.
  u32 c = ~crc;
  for (unsigned long i = 0; i < length; i++) {
    u8 b = p[i];
    // Only ASCII capitals change: 'A' (0x41) is hashed as 0x61.
    if (fold && b >= 'A' && b <= 'Z') b = (u8)(b + ('a' - 'A'));
    c = kTable.entry[(c ^ b) & 0xFF] ^ (c >> 8);
  }
  return ~c;
}

u32 Crc32::Compute(const void* data, unsigned long length, bool fold) { return Update(0, data, length, fold); }

Crc32::Crc32(const char* s) : Crc32(s, true) {}

// Null is tested first because strlen cannot take it; the terminator is not hashed.
Crc32::Crc32(const char* s, bool fold) : mValue(s ? Compute(s, strlen(s), fold) : 0) {}

Crc32::Crc32(const void* data, unsigned long length, bool fold) : mValue(Compute(data, length, fold)) {}

void Crc32::Set(const void* data, unsigned long length, bool fold) { mValue = Compute(data, length, fold); }

}  // namespace Keystone
