// Keystone::ReverseCrc32Mgr: the empty hash-to-name registry.

#include "core/reversecrc32mgr.h"

namespace Keystone {

void ReverseCrc32Mgr::Add(const char*) {}

const char* ReverseCrc32Mgr::Get(Crc32) const { return nullptr; }

}  // namespace Keystone
