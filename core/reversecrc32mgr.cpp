// Keystone::ReverseCrc32Mgr: the empty hash-to-name registry.

#include "core/reversecrc32mgr.h"

#include <cstdio>

namespace Keystone {

// Since Get returns null for each hash, NameOrHex falls through to the hex text, which lives in
// the caller's buffer.
void ReverseCrc32Mgr::Add(const char*) {}

const char* ReverseCrc32Mgr::Get(Crc32) const { return nullptr; }

const char* NameOrHex(u32 id, char (&hex)[16]) {
  if (const char* name = ReverseCrc32MgrSingleton::Instance().Get(Crc32((int)id))) return name;
  // 0x1A2B becomes "0x00001A2B", ten characters and a terminator.
  snprintf(hex, sizeof hex, "0x%08X", id);
  return hex;
}

}  // namespace Keystone
