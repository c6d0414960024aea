// The data-set fix-up table and the passes over it. The per-record fix-ups
// and the file-type handlers live with the folders that own the records and
// the files, which register them (game/datahandlers.h gathers them).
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

// Host: puts the table back as the program starts it, with only core's own
// fix-ups (ROM instances, city grids); each folder above then registers its
// own (game/datahandlers.h). Tests call it between cases.
void Dataset_HostResetFixTypes();
