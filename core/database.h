// The file database: one queue of whole-file loads. A job (a child of the
// job that created the database) takes one file at a time through five
// states: 0 start, 1 waiting for a queued file, 2 opening, 3 reading and
// dispatching, 4 bookkeeping. A file goes into "DB File Heap" (8 MB of
// MEM2) and then to a registered file-type handler, into a data set that
// stays registered for lookups, or as raw bytes to the caller's callback.
// Registered data sets live until a flush of their group removes them.
// A file of none of these forms is damaged: a missing or empty file, a
// baked file (".wii") that is not a data set, a data set under a raw file's
// name, or a file no handler, callback or data set would own. Its callback
// gets status 4; it is reported as damaged (ContentMgr::HostReportBadFile)
// when it is baked or was queued without a callback (the caller of a raw
// file judges its own: a callback given status 4 for a file the game needs
// reports it).
//
// With a streaming manager the read goes through its request queue and
// completes inside StreamMgr::Update; without one the file is read at once.
// Main thread only.
#pragma once

#include "core/brixlist.h"
#include "host/types.h"

struct Database;
struct Dataset;
struct Fontset;
struct Heap;
struct Job;
struct Queue;
struct CDVD;

// Callback status codes.
constexpr int DB_STATUS_LOADED = 1;     // data and size given
constexpr int DB_STATUS_ALREADY = 2;    // same group and name registered; no data
constexpr int DB_STATUS_CANCELLED = 3;  // flushed while queued; no data
constexpr int DB_STATUS_FAILED = 4;     // missing file or no memory; no data

// The permanent group: DB_Flush(0) keeps it.
constexpr int DB_GROUP_PERMANENT = 10000;
constexpr int DB_NAME_SIZE = 64;
constexpr int DB_MAX_QUEUED = 32;
constexpr int DB_MAX_EXTENSIONS = 10;
constexpr u32 DB_FILE_HEAP_SIZE = 0x800000u;

constexpr u32 DBFILE_FLAG_CANCELLED = 1;

// The loaded data goes to the callback, which then owns it (status 1).
typedef void (*DBFileCallback)(Database* db, void* data, u32 size, void* user, int status);
// A fix-up returns false when it refuses the data set (having undone its own
// work); the file then fails like a missing one.
typedef bool (*DBFixupFn)(Dataset* ds, void* user);
typedef void (*DBFixdownFn)(Dataset* ds, void* user);

struct DBFileQEntry {
  u32 flags;  // DBFILE_FLAG_*
  int group;
  CDVD* slot;
  u32 size;
  u32 bytesRead;
  void* data;
  DBFileCallback callback;  // may be null
  void* user;
  Heap* heap;
  char name[DB_NAME_SIZE];  // lower-cased
};

// A handler owns the entry's data once called.
typedef void (*DBExtensionHandler)(const DBFileQEntry* entry, const char* extension, void* user);

// DatabaseEntry types.
constexpr int DB_ENTRY_DATASET = 0;
constexpr int DB_ENTRY_FONTSET = 1;

struct DatabaseEntry {
  Node_t links;
  int group;
  u16 zero;
  u16 refs;
  int type;  // 0 data set, 1 font set
  char name[128];
  u32 nameHash;
  void* data;
};

// Null when memory is short (nothing is left allocated).
Database* Database_New(DBFixupFn fixup, DBFixdownFn fixdown);
// Deletes the job, whose clean function frees everything.
void Database_Delete(Database* db);
// Queues a file; a full queue or a name too long to hold drops it, its
// callback given status 4 at once (its loader would wait for ever), and a
// name too long is reported as a damaged disc file (no file has it).
void Database_QFile(Database* db, int group, const char* name, DBFileCallback callback, void* user);
int Database_Pending(Database* db);
u32 Database_PendingBytes(Database* db);
void Database_Flush(Database* db, int group);
// The first data set (load order) whose slot holds key, or null; font sets
// are skipped.
void* Database_Find(Database* db, int slot, u32 key);
// Registers a font set under name in a group; a flush of the group deletes
// it (Fontset_Delete). False (the set stays the caller's) without memory.
bool Database_AddFontset(Database* db, int group, Fontset* set, const char* name);
// The first font set (load order) whose name hash is crc, or null.
Fontset* Database_FindFont(Database* db, int crc);
int Database_FindAll(Database* db, int slot, u32 key, int max, void** out);
void Database_Callback(Database* db, int slot, int (*fn)(void*, u32, u32, void*), void* user);
// False when the table (10) is full.
bool Database_RegisterExtension(Database* db, const char* extension, DBExtensionHandler handler, void* user);
// The registered entry of that group and name, or null.
DatabaseEntry* Database_FindEntry(Database* db, int group, const char* name);
int Database_State(Database* db);
Job* Database_Job(Database* db);

DatabaseEntry* DatabaseEntry_New(int group, int type, void* data, const char* name);
void DBFileQEntry_Init(DBFileQEntry* entry, int group, const char* name, DBFileCallback callback, void* user,
                       Heap* heap);
void DBFileQEntry_Stream(DBFileQEntry* entry);
void DBFileQEntry_StreamCallback(void* slot);

// The job's functions.
void Database_Run(Job* job, Database* db);
void Database_Clean(Job* job, Database* db);
