// Limbs: the rigid meshes hung on a skeleton's bones. A character part
// draws each limb whose part mask meets its selection with the bone's
// matrix times the limb's own. Used in place after Limbs_Load. Main thread.
#pragma once

#include "core/brixmath.h"
#include "core/ptr32.h"

struct Limbs {
  u16 unused0;
  u16 count;
  u32 setNames[3];  // name ids of the three selection sets (masks 1, 2, 4)
  // count x Limb follow
};
static_assert(sizeof(Limbs) == 16);

struct Limb {
  Mtx_t offset;          // from the bone
  Ptr32<void> meshUnit;  // the limb's mesh stream unit (its id until resolved)
  u32 unused68;
  u16 bone;     // bone index; checked against the skeleton by the user
  u8 partMask;  // selection sets that draw this limb
  u8 unused75[5];
};
static_assert(sizeof(Limb) == 80);

// Checks a limbs image of size bytes (4-byte aligned, limbs within size) and
// converts it in place to host order. Null, with nothing changed, when a
// check fails.
Limbs* Limbs_Load(void* data, u32 size);

inline int Limbs_NumLimbs(const Limbs* limbs) { return limbs->count; }
inline Limb* Limbs_Limb(Limbs* limbs, int i) { return reinterpret_cast<Limb*>(limbs + 1) + i; }
inline const Limb* Limbs_Limb(const Limbs* limbs, int i) { return reinterpret_cast<const Limb*>(limbs + 1) + i; }
// Name id of selection set k (0 to 2).
inline u32 Limbs_SetName(const Limbs* limbs, int k) { return limbs->setNames[k]; }
