// Data-set fix-ups and the file-type handlers that the game registers with
// the file database.
//
// A freshly loaded data set has host-order indices but baked records: each
// record type's fix-up converts its records in place (checking each one
// first) and turns their name hashes and indices into pointers to records of
// the same data set; fix-downs undo registrations before the data set goes.
// Record types are fixed up in a fixed order, so that what a type links to
// is ready before it: textures (slot 0), mesh data (4), meshes (3), ROM
// instances (14), animation tracks (9), skins (22), bone arrays (12),
// skeletal animations (13), city grids (5), limbs (17), collision hull sets
// (6). A type on that list has a fix-up once its owner registers one; until
// then a data set holding records of it is refused. Slots off the list are
// kept as baked.
//
// Main thread only (the file database's job).
#pragma once

#include "core/database.h"
#include "host/types.h"

struct Dataset;

// The per-record form (that of VarArray_Call): the record, its key, its size
// in bytes and the data set as user. 1 to go on; a fix-up returns 0 to
// refuse a record it cannot use, and with it the data set.
typedef int (*DatasetFixFn)(void* record, u32 key, u32 size, void* dataset);

// Sets the fix-up and fix-down of the record type in slot (either may be
// null; a null fix-up means the type has none yet). False for a slot that is
// not on the fix-up list.
bool Dataset_RegisterFixType(int slot, DatasetFixFn fixup, DatasetFixFn fixdown);

// The database's fix-up: every record type present, in the fixed order.
// False (reported) when a type present has no fix-up, two records of a type
// share bytes, memory is short or a fix-up refuses a record; what was done
// is then undone by the fix-downs, and the caller deletes the data set.
bool Dataset_Fixup(Dataset* ds, void* user);
// The database's fix-down, before the data set is deleted: every registered
// fix-down, in the fixed order.
void Dataset_Fixdown(Dataset* ds, void* user);

// Per-type fix-ups of the types that exist now (registered from the start).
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

// File-type handlers. Each hands the file to its manager and frees the data.
// ".ddf": binary (first word 0x1BADBABE) to DescMgr::LoadFile, else text to
// DescMgr::AddXML with the entry's group.
void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char* extension, void* user);
// ".at": binary to ArchetypeMgr::LoadFile, else text to ArchetypeMgr::ParseFile.
void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char* extension, void* user);
// ".ds": DScriptMgr::LoadScript under the entry's name.
void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char* extension, void* user);
// ".cre": ScrollCredits::LoadCredits.
void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char* extension, void* user);
// Registers the four handlers with the database in the game's order: ".ds",
// ".ddf", ".at", ".cre". False when there is no database or no room.
bool Dataset_RegisterExtensions();
