// The file database's global front end over the one Database (DB_pDB). Every
// call does nothing, or returns 0 or null, while no database exists.
// Main thread only.
#pragma once

#include "core/database.h"
#include "host/types.h"

struct DBSingleton {
  Database* db;
};

extern DBSingleton* DB_pDB;

// Only when none exists: the database (and its job, a child of the job
// running now). False when it cannot be made.
bool DB_New(DBFixFn fixup, DBFixFn fixdown);
// Deletes the database, its job and everything loaded.
void DB_Delete();
Database* DB_GetDatabase();

// Queues a file by name. Names holding none of the plain-file extensions
// (".at", ".ddf", ".cnf", ".ds", ".txt", ".cre", ".lmc", ".tpl", ".brsar",
// ".arc", ".csv", ".wmv") get ".wii" appended (baked files).
void DB_QFile(int group, const char* name, DBFileCallback callback, void* user);
int DB_Pending();
void DB_Flush(int group);
void DB_Callback(int slot, int (*fn)(void*, u32, u32, void*), void* user);
bool DB_RegisterExtension(const char* extension, DBExtensionHandler handler, void* user);

// Lookups by key over every registered data set, first loaded first.
void* DB_GetTex(u32 key);
void* DB_GetMesh3d(u32 key);
void* DB_GetCityGrid(u32 key);
void* DB_GetICS(u32 key);
void* DB_GetAnimTrack(u32 key);
void* DB_GetBones(u32 key);
void* DB_GetSkelAnim(u32 key);
void* DB_GetInstance(u32 key);
void* DB_GetLimbs(u32 key);
void* DB_GetSkin4Rom(u32 key);
int DB_GetAnimTrackAll(u32 key, int max, const void** out);
