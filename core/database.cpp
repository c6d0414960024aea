// The file database and its job (see core/database.h).
//
// At most one file is in states 2 and 3 at a time (the current entry). Its
// CDVD slot tracks the read: state 2 while reading, 3 when the bytes are
// in. The slot's file is closed once, when the entry is dispatched. A read
// that is in flight is never abandoned: a flushed entry waits for its bytes
// and then drops them, and deleting the database first takes the request
// back from the queue or waits until the reader is done with the buffer.

#include "core/database.h"

#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "core/brixqueue.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/job.h"
#include "core/streammgr.h"
#include "gfx/fontset.h"
#include "host/os.h"

struct DBExtension {
  char extension[10];
  DBExtensionHandler handler;
  void* user;
};

struct Database {
  int state;
  Job* job;
  Heap* fileHeap;
  int pending;
  u32 pendingBytes;
  Queue* queue;
  DBFileQEntry current;
  List_t entries;  // DatabaseEntry, load order
  DBFixupFn fixup;
  DBFixdownFn fixdown;
  int numExtensions;
  DBExtension extensions[DB_MAX_EXTENSIONS];
};

namespace {

// Group-name hashes of long-lived groups: their files go to the low end of
// the file heap.
constexpr u32 kLowEndGroups[] = {0x1CA26569, 0x0AAAC184, 0xBA67EEB6, 0xF18A5954, 0xA37CDFF7, 0x47027A08, 0xD0D7CE44,
                                 0x9D78180C, 0xBECBCF93, 0xA39C0A1E, 0x93C0F23E, 0x85C856D3, 0x350579E1, 0x7EE8CE03,
                                 0x2C1E48A0, 0xC860ED5F, 0x5FB55913, 0x121A8F5B, 0x31A958C4, 0x2CFE9D49};

constexpr u32 kReadGranule = 8192;

bool IsLowEndGroup(int group) {
  for (u32 g : kLowEndGroups) {
    if ((u32)group == g) return true;
  }
  return false;
}

void Finish(DBFileQEntry* e, Database* db, void* data, u32 size, int status) {
  if (e->callback) e->callback(db, data, size, e->user, status);
}

void ClearCurrent(DBFileQEntry* e) { memset(e, 0, sizeof *e); }

// Whether a queued name is a baked file's: DB_QFile gives those ".wii".
bool IsBakedName(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && strcmp(name + n - 4, ".wii") == 0;
}

// A file of none of the forms the database hands out: status 4 to its
// callback. A baked file, or one queued without a callback (nobody else
// sees it), is reported as damaged; a caller of a raw file judges its own.
void Refuse(Database* db, DBFileQEntry* e, const char* why) {
  OSReport("Database - Error, %s %s\n", e->name, why);
  if (!e->callback || IsBakedName(e->name)) ContentMgr::HostReportBadFile(e->name);
  Finish(e, db, nullptr, 0, DB_STATUS_FAILED);
}

void DeleteDataset(Database* db, Dataset* ds) {
  if (db->fixdown) db->fixdown(ds, nullptr);
  Dataset_Delete(ds);
}

// Exactly one slot holds a non-empty array and slot 15 is present: such a
// data set is handed to the callback and not kept.
bool IsSingleArray(const Dataset* ds) {
  int filled = 0;
  for (VarArray* a : ds->slots) filled += a && VarArray_NumElements(a) > 0;
  return filled == 1 && ds->slots[15] != nullptr;
}

void RemoveEntry(Database* db, DatabaseEntry* e) {
  Node_Remove(&e->links);
  if (e->type == DB_ENTRY_DATASET) DeleteDataset(db, static_cast<Dataset*>(e->data));
  if (e->type == DB_ENTRY_FONTSET) Fontset_Delete(static_cast<Fontset*>(e->data));
  Mem_Free(e);
}

// Hands a complete file to its handler, a data set or the callback.
void Dispatch(Database* db, DBFileQEntry* e) {
  if (!e->data || e->bytesRead < e->size) {
    Mem_Free(e->data);
    e->data = nullptr;
    Finish(e, db, nullptr, 0, DB_STATUS_FAILED);
    return;
  }
  for (int i = 0; i < db->numExtensions; i++) {
    DBExtension& x = db->extensions[i];
    if (!strstr(e->name, x.extension)) continue;
    if (e->callback) {
      e->callback(db, e->data, e->size, e->user, DB_STATUS_LOADED);
    } else {
      x.handler(e, x.extension, x.user);
    }
    return;
  }
  if (e->size >= 4 && Data_isDataset(e->data) && !IsBakedName(e->name)) {
    // A data set under a raw file's name is no file of that name's form: its
    // callback expects the bytes, never a data set (which it would free as
    // bytes, the data set then read after it).
    Mem_Free(e->data);
    Refuse(db, e, "is a data set, not the raw file its name asks for");
    return;
  }
  if (e->size >= 4 && Data_isDataset(e->data)) {
    Dataset* ds = Dataset_New();
    if (!ds || Dataset_NewROM(ds, e->data, e->size) < 0) {
      if (ds) ContentMgr::HostReportBadFile(e->name);
      Dataset_Delete(ds);  // an image it refused stays ours
      Mem_Free(e->data);
      Finish(e, db, nullptr, 0, DB_STATUS_FAILED);
      return;
    }
    if (db->fixup && !db->fixup(ds, nullptr)) {
      ContentMgr::HostReportBadFile(e->name);
      Dataset_Delete(ds);  // frees the image
      Finish(e, db, nullptr, 0, DB_STATUS_FAILED);
      return;
    }
    Finish(e, db, ds, e->size, DB_STATUS_LOADED);
    if (IsSingleArray(ds)) {
      DeleteDataset(db, ds);
      return;
    }
    DatabaseEntry* entry = DatabaseEntry_New(e->group, DB_ENTRY_DATASET, ds, e->name);
    if (!entry) {
      DeleteDataset(db, ds);
      return;
    }
    List_AddTail(&db->entries, &entry->links);
    return;
  }
  // A baked file (".wii") is a data set; one that is not, or a file that
  // nobody would own (no handler, no callback, not a data set), is damaged.
  if (!e->callback || IsBakedName(e->name)) {
    Mem_Free(e->data);
    Refuse(db, e, "is not a data set");
    return;
  }
  e->callback(db, e->data, e->size, e->user, DB_STATUS_LOADED);
}

// Takes the current entry's read back from the stream queue, or waits until
// the reader has finished with its buffer.
void SettleRead(DBFileQEntry* e) {
  CDVD* slot = e->slot;
  if (!slot || slot->state != CDVD_READING) return;
  StreamMgr* mgr = StreamMgr::mpMgr;
  IopStreamer* q = mgr ? StreamMgr::GetStreamer() : nullptr;
  if (!q || q->RemoveRequest(DBFileQEntry_StreamCallback, slot)) return;
  while (slot->state == CDVD_READING) {
    q->ReceiveRequests();
    q->SendRequests();
    if (slot->state == CDVD_READING) OSSleepTicks(OSMillisecondsToTicks(1));
  }
}

}  // namespace

DatabaseEntry* DatabaseEntry_New(int group, int type, void* data, const char* name) {
  DatabaseEntry* e = static_cast<DatabaseEntry*>(_Mem_Alloc(sizeof(DatabaseEntry)));
  if (!e) return nullptr;
  memset(e, 0, sizeof *e);
  e->group = group;
  e->refs = 1;
  e->type = type;
  strncpy(e->name, name ? name : "", sizeof e->name - 1);
  e->nameHash = Keystone::Crc32(e->name).Value();
  e->data = data;
  return e;
}

Database* Database_New(DBFixupFn fixup, DBFixdownFn fixdown) {
  Database* db = static_cast<Database*>(_Mem_Alloc(sizeof(Database)));
  if (!db) return nullptr;
  memset(db, 0, sizeof *db);
  db->fileHeap = Heap_NewInMem2(DB_FILE_HEAP_SIZE, "DB File Heap", 7);
  db->queue = Queue_New(DB_MAX_QUEUED, sizeof(DBFileQEntry));
  db->job = (db->fileHeap && db->queue)
                ? Job__New([](Job* j, void* d) { Database_Run(j, static_cast<Database*>(d)); }, 0)
                : nullptr;
  if (!db->job) {
    Queue_Delete(db->queue);
    if (db->fileHeap) Heap_Delete(db->fileHeap);
    Mem_Free(db);
    return nullptr;
  }
  List_Init(&db->entries);
  db->job->pData = db;
  db->job->pClean = [](Job* j, void* d) { Database_Clean(j, static_cast<Database*>(d)); };
  db->fixup = fixup;
  db->fixdown = fixdown;
  return db;
}

void Database_Delete(Database* db) {
  if (db) Job_Delete(db->job);
}

void DBFileQEntry_Init(DBFileQEntry* e, int group, const char* name, DBFileCallback callback, void* user, Heap* heap) {
  memset(e, 0, sizeof *e);
  e->group = group;
  e->callback = callback;
  e->user = user;
  e->heap = heap;
  for (int i = 0; i < DB_NAME_SIZE - 1 && name[i]; i++) {
    char c = name[i];
    e->name[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
  CDVD* slot = CDVD_Open(e->name, 0);
  if (slot) {
    e->size = CDVD_Length(slot);
    CDVD_Close(slot);
  }
}

void Database_QFile(Database* db, int group, const char* name, DBFileCallback callback, void* user) {
  if (!db || !name) return;
  if (strlen(name) >= (size_t)DB_NAME_SIZE) {
    OSReport("Database_QFile - Error, name too long: %s\n", name);
    // Host: as for a full queue, its loader would wait for ever; and no
    // file of the disc has that name: a damaged disc.
    ContentMgr::HostReportBadFile(name, "its name passes the 63 bytes a queued name holds");
    if (callback) callback(db, nullptr, 0, user, DB_STATUS_FAILED);
    return;
  }
  DBFileQEntry e;
  DBFileQEntry_Init(&e, group, name, callback, user, db->fileHeap);
  if (!Queue_Put(db->queue, &e)) {
    // Dropped silently, its loader would wait for ever.
    OSReport("Database_QFile - Error, queue full, %s not loaded\n", e.name);
    if (callback) callback(db, nullptr, 0, user, DB_STATUS_FAILED);
    return;
  }
  db->pending++;
  db->pendingBytes += e.size;
}

int Database_Pending(Database* db) { return db ? db->pending : 0; }
u32 Database_PendingBytes(Database* db) { return db ? db->pendingBytes : 0; }
int Database_State(Database* db) { return db ? db->state : 0; }
Job* Database_Job(Database* db) { return db ? db->job : nullptr; }

void DBFileQEntry_Stream(DBFileQEntry* e) {
  CDVD* slot = e->slot;
  slot->state = CDVD_READING;
  u32 bytes = (e->size + kReadGranule - 1) / kReadGranule * kReadGranule;
  Align_t align = IsLowEndGroup(e->group) ? 0xF0000007u : 7u;
  e->data = Heap_AllocAlign(e->heap, bytes, align);
  slot->destination = e->data;
  if (!e->data) {
    slot->state = CDVD_COMPLETE;  // dispatch reports the failure
    return;
  }
  IopStreamer* q = StreamMgr::mpMgr ? StreamMgr::GetStreamer() : nullptr;
  if (!q) {
    u32 n = CFile::GetInstance()->Read(slot->file, static_cast<char*>(e->data), e->size);
    slot->bytesRead = slot->bytesRead + n < e->size ? slot->bytesRead + n : e->size;
    slot->state = CDVD_COMPLETE;  // a short read fails at dispatch
    return;
  }
  if (!q->AddRequest(slot->file, 0, 0, e->size, e->data, DBFileQEntry_StreamCallback, slot, 0)) {
    slot->state = CDVD_COMPLETE;
  }
}

void DBFileQEntry_StreamCallback(void* user) {
  CDVD* slot = static_cast<CDVD*>(user);
  slot->bytesRead = slot->length;
  slot->state = CDVD_COMPLETE;
}

void Database_Run(Job*, Database* db) {
  DBFileQEntry* e = &db->current;
  switch (db->state) {
    case 0:
      ClearCurrent(e);
      db->state = 1;
      break;
    case 1: {
      if (!Queue_Get(db->queue, e)) break;
      if (e->flags & DBFILE_FLAG_CANCELLED) {
        db->state = 4;
        Finish(e, db, nullptr, 0, DB_STATUS_CANCELLED);
        break;
      }
      DatabaseEntry* found = Database_FindEntry(db, e->group, e->name);
      if (found) {
        found->refs++;
        db->state = 4;
        Finish(e, db, nullptr, 0, DB_STATUS_ALREADY);
        break;
      }
      db->state = 2;
      break;
    }
    case 2: {
      e->slot = CDVD_Open(e->name, 0);
      if (!e->slot) {
        db->state = 4;
        // A file the disc lacks is refused as an empty one is: its loader
        // would wait for it for ever (a flushed entry is wanted by nobody).
        if (e->flags & DBFILE_FLAG_CANCELLED)
          Finish(e, db, nullptr, 0, DB_STATUS_FAILED);
        else
          Refuse(db, e, "is missing");
        break;
      }
      e->size = CDVD_Length(e->slot);
      e->bytesRead = 0;
      if (e->size == 0 || (e->flags & DBFILE_FLAG_CANCELLED)) {
        CDVD_Close(e->slot);
        e->slot = nullptr;
        db->state = 4;
        // An empty file is no file of any form: its loader would wait for
        // it for ever. Without a callback nobody else can tell.
        if (!(e->flags & DBFILE_FLAG_CANCELLED)) Refuse(db, e, "is empty");
        break;
      }
      DBFileQEntry_Stream(e);
      db->state = 3;
      break;
    }
    case 3: {
      e->bytesRead = CDVD_Pos(e->slot);
      if (!CDVD_isDone(e->slot)) break;
      if (e->flags & DBFILE_FLAG_CANCELLED) {
        Mem_Free(e->data);  // flushed while it was read
      } else {
        Dispatch(db, e);
      }
      e->data = nullptr;
      CDVD_Close(e->slot);
      e->slot = nullptr;
      e->callback = nullptr;
      e->user = nullptr;
      db->state = 4;
      break;
    }
    case 4:
      if (db->pending > 0) db->pending--;
      db->pendingBytes = e->bytesRead < db->pendingBytes ? db->pendingBytes - e->bytesRead : 0;
      e->bytesRead = 0;
      db->state = 1;
      break;
    default: break;
  }
}

void Database_Clean(Job*, Database* db) {
  DBFileQEntry* e = &db->current;
  if (e->slot) {
    SettleRead(e);
    Mem_Free(e->data);
    e->data = nullptr;
    CDVD_Close(e->slot);
    e->slot = nullptr;
  }
  Database_Flush(db, 0);
  // The permanent group goes too: its data lives in the file heap.
  while (!List_IsEmpty(&db->entries)) {
    RemoveEntry(db, reinterpret_cast<DatabaseEntry*>(List_First(&db->entries)));
  }
  Queue_Delete(db->queue);
  Heap_Delete(db->fileHeap);
  Mem_Free(db);
}

DatabaseEntry* Database_FindEntry(Database* db, int group, const char* name) {
  for (Node_t* n = db->entries.first; n->next; n = n->next) {
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    if (e->group == group && strcmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

void Database_Flush(Database* db, int group) {
  if (!db) return;
  for (Node_t* n = db->entries.first; n->next;) {
    Node_t* next = n->next;
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    bool selected = group == 0 ? e->group != DB_GROUP_PERMANENT : e->group == group;
    if (selected) {
      u16 refs = e->refs;
      if (e->refs > 0) e->refs--;
      if (group == 0 || refs <= 1) RemoveEntry(db, e);
    }
    n = next;
  }
  if (group == 0) {
    int queued = Queue_Count(db->queue);
    Queue_Flush(db->queue);
    db->pending -= queued < db->pending ? queued : db->pending;
    db->pendingBytes = 0;
    return;
  }
  for (int i = 0; i < Queue_Count(db->queue); i++) {
    DBFileQEntry* q = static_cast<DBFileQEntry*>(Queue_PeekEntry(db->queue, i));
    if (q->group == group) q->flags |= DBFILE_FLAG_CANCELLED;
  }
  if ((db->state == 2 || db->state == 3) && db->current.group == group) {
    db->current.flags |= DBFILE_FLAG_CANCELLED;
  }
}

bool Database_AddFontset(Database* db, int group, Fontset* set, const char* name) {
  if (!db || !set) return false;
  DatabaseEntry* e = DatabaseEntry_New(group, DB_ENTRY_FONTSET, set, name);
  if (!e) return false;
  List_AddTail(&db->entries, &e->links);
  return true;
}

Fontset* Database_FindFont(Database* db, int crc) {
  if (!db) return nullptr;
  for (Node_t* n = db->entries.first; n->next; n = n->next) {
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    if (e->type != DB_ENTRY_FONTSET) continue;
    Fontset* set = static_cast<Fontset*>(e->data);
    if (set->nameCrc == (u32)crc) return set;
  }
  return nullptr;
}

void* Database_Find(Database* db, int slot, u32 key) {
  for (Node_t* n = db->entries.first; n->next; n = n->next) {
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    if (e->type != DB_ENTRY_DATASET) continue;
    if (void* item = Dataset_Find(static_cast<Dataset*>(e->data), slot, key)) return item;
  }
  return nullptr;
}

int Database_FindAll(Database* db, int slot, u32 key, int max, void** out) {
  int count = 0;
  for (Node_t* n = db->entries.first; n->next && count < max; n = n->next) {
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    if (e->type != DB_ENTRY_DATASET) continue;
    count += Dataset_FindAll(static_cast<Dataset*>(e->data), slot, key, max - count, out + count);
  }
  return count;
}

void Database_Callback(Database* db, int slot, int (*fn)(void*, u32, u32, void*), void* user) {
  if (slot < 0 || slot >= DATASET_NUM_SLOTS) return;
  for (Node_t* n = db->entries.first; n->next; n = n->next) {
    DatabaseEntry* e = reinterpret_cast<DatabaseEntry*>(n);
    if (e->type != DB_ENTRY_DATASET) continue;
    VarArray* array = static_cast<Dataset*>(e->data)->slots[slot];
    if (array) VarArray_Call(array, fn, user);
  }
}

bool Database_RegisterExtension(Database* db, const char* extension, DBExtensionHandler handler, void* user) {
  if (!db || !extension || !handler || db->numExtensions >= DB_MAX_EXTENSIONS) return false;
  DBExtension& x = db->extensions[db->numExtensions++];
  memset(x.extension, 0, sizeof x.extension);
  strncpy(x.extension, extension, sizeof x.extension - 1);
  x.handler = handler;
  x.user = user;
  return true;
}
