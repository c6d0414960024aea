// The file database's front end (see core/db.h).

#include "core/db.h"

#include "core/brixheap.h"
#include "host/os.h"

#include <cstdio>
#include <cstring>

DBSingleton* DB_pDB = nullptr;

namespace {

const char* const kPlainExtensions[] = {".at",  ".ddf", ".cnf",   ".ds",  ".txt", ".cre",
                                        ".lmc", ".tpl", ".brsar", ".arc", ".csv", ".wmv"};

void* Find(int slot, u32 key) {
  return DB_pDB ? Database_Find(DB_pDB->db, slot, key) : nullptr;
}

}  // namespace

bool DB_New(DBFixFn fixup, DBFixFn fixdown) {
  if (DB_pDB) return true;
  DBSingleton* s = static_cast<DBSingleton*>(_Mem_Alloc(sizeof(DBSingleton)));
  if (!s) return false;
  s->db = Database_New(fixup, fixdown);
  if (!s->db) {
    Mem_Free(s);
    return false;
  }
  DB_pDB = s;
  return true;
}

void DB_Delete() {
  if (!DB_pDB) return;
  Database_Delete(DB_pDB->db);
  Mem_Free(DB_pDB);
  DB_pDB = nullptr;
}

Database* DB_GetDatabase() { return DB_pDB ? DB_pDB->db : nullptr; }

void DB_QFile(int group, const char* name, DBFileCallback callback, void* user) {
  if (!DB_pDB || !name) return;
  for (const char* ext : kPlainExtensions) {
    if (strstr(name, ext)) {
      Database_QFile(DB_pDB->db, group, name, callback, user);
      return;
    }
  }
  char full[DB_NAME_SIZE];
  if (snprintf(full, sizeof full, "%s.wii", name) >= (int)sizeof full) {
    OSReport("DB_QFile - Error, name too long: %s\n", name);
    return;
  }
  Database_QFile(DB_pDB->db, group, full, callback, user);
}

int DB_Pending() { return DB_pDB ? Database_Pending(DB_pDB->db) : 0; }

void DB_Flush(int group) {
  if (DB_pDB) Database_Flush(DB_pDB->db, group);
}

void DB_Callback(int slot, int (*fn)(void*, u32, u32, void*), void* user) {
  if (DB_pDB) Database_Callback(DB_pDB->db, slot, fn, user);
}

bool DB_RegisterExtension(const char* extension, DBExtensionHandler handler, void* user) {
  return DB_pDB && Database_RegisterExtension(DB_pDB->db, extension, handler, user);
}

void* DB_GetTex(u32 key) { return Find(0, key); }
void* DB_GetMesh3d(u32 key) { return Find(3, key); }
void* DB_GetCityGrid(u32 key) { return Find(5, key); }
void* DB_GetICS(u32 key) { return Find(6, key); }
void* DB_GetAnimTrack(u32 key) { return Find(9, key); }
void* DB_GetBones(u32 key) { return Find(12, key); }
void* DB_GetSkelAnim(u32 key) { return Find(13, key); }
void* DB_GetInstance(u32 key) { return Find(14, key); }
void* DB_GetLimbs(u32 key) { return Find(17, key); }
void* DB_GetSkin4Rom(u32 key) { return Find(22, key); }

int DB_GetAnimTrackAll(u32 key, int max, const void** out) {
  if (!DB_pDB || max <= 0) return 0;
  return Database_FindAll(DB_pDB->db, 9, key, max, const_cast<void**>(out));
}
