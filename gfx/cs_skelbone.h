// SkelBone: one bone of a skeleton pose (local rotation, position and scale,
// parent index, bone type), and the bone-name table that bone types index.
// Bone types are how skeletons and animations of different rigs find each
// other's bones. Any thread (the table is constant).
#pragma once

#include "core/brixmath.h"

constexpr u8 SKELBONE_ROOT = 255;  // parent index of a root bone
constexpr int SKELBONE_NUM_TYPES = 239;
constexpr int SKELBONE_NAME_MAX = 16;  // longest name and its terminator fit

struct SkelBone {
  Q_t rotation;  // local
  V_t position;  // local
  V_t scale;
  u8 parent;  // SKELBONE_ROOT or an earlier bone
  u8 unused41;
  u16 type;  // index into apzSkelBoneNames
};
static_assert(sizeof(SkelBone) == 44);

// Lower-case bone names by type; type 0 is "unknown".
extern const char* const apzSkelBoneNames[SKELBONE_NUM_TYPES];

// Copies the type's name into out (SKELBONE_NAME_MAX bytes); an out-of-range
// type gives "unknown".
void SkelBone_TypeToString2(int type, char* out);
// The type of an exact (case-sensitive) name, or -1.
int SkelBone_StringToType(const char* name);
