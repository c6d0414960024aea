// Dataset: one loaded data-set file. The image is a top-level VarArray
// (magic "vaps") whose items are themselves VarArrays, one per record type;
// each inner array's type id is its slot (0 to 23). The top array owns the
// image, which stays one block and is freed with the data set. Inner arrays
// are kept by slot; a later array of a type replaces an earlier one.
//
// Records are used in place; their own fields are converted and their
// references resolved by the type fix-ups that run after Dataset_NewROM.
// Main thread only (the file database's job).
#pragma once

#include "core/brixlist.h"
#include "core/vararray.h"
#include "host/types.h"

constexpr int DATASET_NUM_SLOTS = 24;
constexpr u32 DATASET_MAGIC = 0x76617073;  // "vaps"

// Slots looked up by the program.
constexpr int DATASET_SLOT_TEXTURES = 0;
constexpr int DATASET_SLOT_MESH3D = 3;
constexpr int DATASET_SLOT_MESH3DDATA = 4;
constexpr int DATASET_SLOT_CITYGRID = 5;
constexpr int DATASET_SLOT_ICS = 6;
constexpr int DATASET_SLOT_ANIMTRACK = 9;
constexpr int DATASET_SLOT_BONES = 12;
constexpr int DATASET_SLOT_SKELANIM = 13;
constexpr int DATASET_SLOT_INSTANCE = 14;
constexpr int DATASET_SLOT_LIMBS = 17;
constexpr int DATASET_SLOT_SKIN4ROM = 22;

struct Dataset {
  Node_t links;  // in its file entry's list of the database
  VarArray* top;
  VarArray* slots[DATASET_NUM_SLOTS];
};

// A zeroed, unlinked data set from the current heap; null when out of memory.
Dataset* Dataset_New();
// Wraps the size-byte image: the number of inner arrays, or -1 when the
// image is refused (not "vaps", any array inconsistent or outside the image,
// a type id of 24 or more) or memory is short. On -1 (reported) the data set
// stays empty and the image remains the caller's; otherwise the data set owns
// it.
int Dataset_NewROM(Dataset* ds, void* image, u32 size);
// The item with key in the slot's array; null when absent, when the slot is
// empty and when slot is outside 0..23.
void* Dataset_Find(Dataset* ds, int slot, u32 key);
// Every item with key in the slot's array, in table order, at most max.
int Dataset_FindAll(Dataset* ds, int slot, u32 key, int max, void** out);
// Collision hull set (slot 6) and mesh (slot 3) by name hash.
void* Dataset_GetICS(Dataset* ds, u32 key);
void* Dataset_GetMesh3d(Dataset* ds, u32 key);
// Unlinks the data set if linked, deletes every array (the top one frees the
// image) and frees the record. Nothing for null.
void Dataset_Delete(Dataset* ds);
// True when the first word (big-endian) is "vaps"; data needs 4 bytes.
bool Data_isDataset(const void* data);
// out = a + b + c, cut to outSize - 1 characters and always terminated
// (nothing when outSize is 0). Null parts count as empty.
void Dataset_GenName(char* out, u32 outSize, const char* a, const char* b, const char* c);
