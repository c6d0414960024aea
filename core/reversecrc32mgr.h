// Keystone::ReverseCrc32Mgr: the hash-to-name registry. This program keeps no
// names: Add does nothing and Get finds nothing. It exists as the singleton of
// longevity 5 (ReverseCrc32MgrSingleton), made on first use by the script
// manager, the scanner and the symbol table. Main thread only.
#pragma once

#include "core/crc32.h"
#include "core/singleton.h"

namespace Keystone {

class ReverseCrc32Mgr {
 public:
  // Would remember name under its hash; keeps nothing here.
  void Add(const char* name);
  // The name registered for crc: always null here.
  const char* Get(Crc32 crc) const;
};

typedef Singleton<ReverseCrc32Mgr, 5> ReverseCrc32MgrSingleton;

// A hash for messages: its registered name, else "0x%08X" written into hex.
const char* NameOrHex(u32 id, char (&hex)[16]);

}  // namespace Keystone
