// Limbs loading.

#include "gfx/cs_limbs.h"

#include "core/byteorder.h"

// Checks that the big-endian image holds all its limbs, then swaps the header and each limb in
// place, so an image must be loaded only once.
Limbs* Limbs_Load(void* data, u32 size) {
  if (!data || (reinterpret_cast<uintptr_t>(data) & 3) != 0 || size < sizeof(Limbs)) return nullptr;
  u8* p = static_cast<u8*>(data);
  u32 count = ReadBE16(p + 2);
  // size is at least 16 here, so the subtraction cannot wrap.
  if ((u64)count * sizeof(Limb) > size - sizeof(Limbs)) return nullptr;
  SwapBE16InPlace(p + 2);
  for (int k = 0; k < 3; k++) SwapBE32InPlace(p + 4 + 4 * k);
  for (u32 i = 0; i < count; i++) {
    u8* limb = p + sizeof(Limbs) + sizeof(Limb) * i;
    for (int w = 0; w < 17; w++) SwapBE32InPlace(limb + 4 * w);  // matrix and mesh reference
    SwapBE16InPlace(limb + 72);
  }
  return reinterpret_cast<Limbs*>(data);
}
