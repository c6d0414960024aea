// Keystone::Crc32: the 32-bit name hash of every named thing (files, data-set
// items, descriptors, components, messages, script names, strings). The
// standard reflected CRC-32 (polynomial 0xEDB88320); letters A-Z are hashed
// as lower case unless folding is off. Null and empty input give 0, which
// means "no name". Any thread may call it.
#pragma once

#include "host/types.h"

namespace Keystone {

class Crc32 {
 public:
  Crc32() : mValue(0) {}
  explicit Crc32(int value) : mValue((u32)value) {}
  Crc32(const char* s);  // folding on
  Crc32(const char* s, bool fold);
  Crc32(const void* data, unsigned long length, bool fold);

  void Set(const void* data, unsigned long length, bool fold);
  operator int() const { return (int)mValue; }
  u32 Value() const { return mValue; }

  // Hash of a byte range without building an object.
  static u32 Compute(const void* data, unsigned long length, bool fold);
  // Continues a running hash (start with 0) over more bytes.
  static u32 Update(u32 crc, const void* data, unsigned long length, bool fold);

 private:
  u32 mValue;
};

}  // namespace Keystone
