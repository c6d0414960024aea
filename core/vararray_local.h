// Internal to the baked-array units (vararray, dataset): the in-memory array
// record and the image check that data sets run over every inner array
// before they make any record.
#pragma once

#include "core/hashcompact.h"
#include "core/vararray.h"

constexpr u32 VARARRAY_ROM = 1;          // made over an image
constexpr u32 VARARRAY_OWNS_IMAGE = 2;   // frees the image when flushed
constexpr u32 VARARRAY_HASHCOMPACT = 4;  // the index is a HashCompact

struct VarArray {
  u32 typeId;  // image +20
  u32 flags;
  int count;
  int capacity;
  u32 extra;  // image +16, twice
  u32 extra2;
  u32 alignLog2;
  HashCompact* index;
  u8* data;
  void* image;
};

// Checks a raw image of size bytes as VarArray_NewROM does (items included)
// and, when fn is not null, calls it for each raw item in table order; false
// as soon as a check fails or fn returns 0. Nothing is changed.
bool VarArray_CheckROM(const void* image, u32 size, VarArrayCallFn fn, void* user);
// The type id (+20) of a raw image (24 bytes readable).
u32 VarArray_RawTypeID(const void* image);
