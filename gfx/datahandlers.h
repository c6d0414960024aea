// The graphics records' data-set fix-ups: textures, mesh data, meshes,
// animation tracks, bone arrays, skeletal animations and limbs, and the call
// that registers them in the data-set fix-up table (core/db_fix.h). Each has
// the table's per-record form and returns 0 to refuse a record, and with it
// the data set. Main thread only (the file database's job).
#pragma once

#include "host/types.h"

// Host: registers every fix-up below with Dataset_RegisterFixType.
void Gfx_RegisterDataHandlers();

// Tracks: checked, converted and prepared.
int Dataset_FixAnimTracks(void* record, u32 key, u32 size, void* dataset);
// Bone arrays: checked and converted.
int Dataset_FixBones(void* record, u32 key, u32 size, void* dataset);
// Skeletal animations: checked and converted; each track index other than
// 0xFFFFFFFF becomes the track at that element of the data set's slot 9
// (null when out of range or the data set has none); then the interval.
int Dataset_FixBoneAnims(void* record, u32 key, u32 size, void* dataset);
// Textures: checked and registered with the GL layer under their key;
// the fix-down unregisters them.
int Dataset_RegTex(void* record, u32 key, u32 size, void* dataset);
int Dataset_FreeTex(void* record, u32 key, u32 size, void* dataset);
// Mesh data: loaded, and every texture entry bound to the texture
// registered under its id (none when no texture is).
int Dataset_FixMesh3dData(void* record, u32 key, u32 size, void* dataset);
// Meshes: loaded with the mesh data of this data set named by their id; a
// mesh whose mesh data lie elsewhere keeps a null mesh-data pointer.
int Dataset_FixMesh3d(void* record, u32 key, u32 size, void* dataset);
int Dataset_CleanupMesh3d(void* record, u32 key, u32 size, void* dataset);
// Limbs: checked and converted; mesh references stay ids.
int Dataset_FixLimbs(void* record, u32 key, u32 size, void* dataset);
