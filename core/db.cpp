// The file database's front end and its localised strings (see core/db.h).

#include "core/db.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "core/stringmgr.h"
#include "host/os.h"
#include "script/scriptcall.h"
#include "script/vm.h"

// Forwards file queueing, flushing and keyed lookups to the one Database behind DB_pDB, and keeps
// the localised strings that arrive through the same queue. DB_New has to succeed before a file
// can be queued or a path registered. A language goes from DB_RegisterLanguageFile, which stores
// its path, through DB_SetLanguage, which queues that path, to LoadStringFileCB, which hands the
// arrived data to the StringMgr and then runs the script function.
DBSingleton* DB_pDB = nullptr;

namespace {

// Searched for anywhere in a name, not just at its end, and with case: "a.txt" stays as it is,
// while "A.TXT" counts as a baked name and gets ".wii".
const char* const kPlainExtensions[] = {".at",  ".ddf", ".cnf",   ".ds",  ".txt", ".cre",
                                        ".lmc", ".tpl", ".brsar", ".arc", ".csv", ".wmv"};

struct LanguageFile {
  TextLanguage_t lang;
  const char* path;
};

// Languages without a row, such as 6 to 9, keep an empty path unless one is registered separately,
// and DB_SetLanguage then ignores them.
const LanguageFile kLanguageFiles[] = {
    {0, "global/scripts/wiistrus.txt"},  {1, "global/scripts/wiistrge.txt"}, {2, "global/scripts/wiistrsp.txt"},
    {3, "global/scripts/wiistrfr.txt"},  {4, "global/scripts/wiistrit.txt"}, {5, "global/scripts/wiistrdu.txt"},
    {10, "global/scripts/wiistrjp.txt"},
};

// The getters below pass literal slot numbers, which must stay equal to the DATASET_SLOT_
// constants of core/dataset.h.
void* Find(int slot, u32 key) { return DB_pDB ? Database_Find(DB_pDB->db, slot, key) : nullptr; }

// Guards the index into languageFiles, so it must pass before any access by language.
bool IsLanguage(TextLanguage_t lang) { return lang >= 0 && lang < TEXTLANGUAGE_COUNT; }

}  // namespace

bool DB_New(DBFixupFn fixup, DBFixdownFn fixdown) {
  if (DB_pDB) return true;
  void* block = _Mem_Alloc(sizeof(DBSingleton));
  if (!block) return false;
  // The empty braces zero the record, so every language name starts as an empty string.
  DBSingleton* s = new (block) DBSingleton{};
  s->strings = new (std::nothrow) StringMgr(DB_STRINGS_KILOBYTES, DB_STRINGS_MAX);
  s->db = s->strings ? Database_New(fixup, fixdown) : nullptr;
  if (!s->db) {
    delete s->strings;
    s->~DBSingleton();
    Mem_Free(s);
    return false;
  }
  // Published only once both parts exist, so no other function sees a half-built singleton.
  DB_pDB = s;
  return true;
}

void DB_Delete() {
  if (!DB_pDB) return;
  // The database goes first, while DB_pDB, the strings and the language names still exist: queued
  // string files carry pointers to those names, and their callback uses the strings.
  Database_Delete(DB_pDB->db);
  delete DB_pDB->strings;
  DB_pDB->~DBSingleton();  // releases the string-loaded function
  Mem_Free(DB_pDB);
  DB_pDB = nullptr;
}

Database* DB_GetDatabase() { return DB_pDB ? DB_pDB->db : nullptr; }

namespace {

bool IsPlainName(const char* name) {
  for (const char* ext : kPlainExtensions)
    if (strstr(name, ext)) return true;
  return false;
}

}  // namespace

void DB_QFile(int group, const char* name, DBFileCallback callback, void* user) {
  if (!DB_pDB || !name) return;
  // The hash is of the name as passed, before ".wii" is added, which matches the key
  // DB_HostQFixedFile records.
  if (gHostNamesRecording) HostNames_LookedUp("file", Keystone::Crc32(name).Value());
  if (IsPlainName(name)) {
    Database_QFile(DB_pDB->db, group, name, callback, user);
    return;
  }
  char full[DB_NAME_SIZE];
  // snprintf returns the length the full name needs: 59 characters plus ".wii" make 63 and fit, 60
  // make 64 and are refused.
  if (snprintf(full, sizeof full, "%s.wii", name) >= (int)sizeof full) {
    OSReport("DB_QFile - Error, name too long: %s\n", name);
    // Host: no file of the disc can be queued by it, and its loader would
    // wait for ever: the disc is damaged, named as the game queues it.
    char queued[2 * DB_NAME_SIZE];
    snprintf(queued, sizeof queued, "%s.wii", name);
    ContentMgr::HostReportBadFile(queued, "its name, as the game queues it, passes the 63 bytes a queued name holds");
    // The callback runs before DB_QFile returns, so a caller must have its state ready before
    // queueing.
    if (callback) callback(DB_pDB->db, nullptr, 0, user, DB_STATUS_FAILED);
    return;
  }
  Database_QFile(DB_pDB->db, group, full, callback, user);
}

void DB_HostQFixedFile(int group, const char* name, const char* list, DBFileCallback callback, void* user) {
  if (gHostNamesRecording && name)
    HostNames_Handed(Keystone::Crc32(name).Value(), HOSTNAMES_ENGINE, list, "a file it loads by its fixed name");
  DB_QFile(group, name, callback, user);
}

bool DB_HostQueuedName(const char* name, char* out, u32 size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!name) return false;
  // A negative snprintf result turns into a huge unsigned value, so the check below refuses it
  // too.
  const u32 n = (u32)snprintf(out, size, IsPlainName(name) ? "%s" : "%s.wii", name);
  if (n >= size || n >= (u32)DB_NAME_SIZE) {
    out[0] = 0;
    return false;
  }
  for (char* c = out; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
  return true;
}

u32 DB_HostQueuedLength(const char* name) {
  return name ? (u32)strlen(name) + (IsPlainName(name) ? 0 : 4) : 0;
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

bool DB_AddFontset(int group, Fontset* set) {
  // All font sets share this entry name, so it cannot tell two sets of one group apart.
  return DB_pDB && Database_AddFontset(DB_pDB->db, group, set, "db_fontset");
}

Fontset* DB_GetFont(const char* name) {
  if (!DB_pDB || !name) return nullptr;
  return Database_FindFont(DB_pDB->db, (int)Keystone::Crc32(name).Value());
}

void* DB_GetTex(u32 key) {
  HostNames_LookedUp("texture", key);
  return Find(0, key);
}
void* DB_GetMesh3d(u32 key) {
  HostNames_LookedUp("mesh", key);
  return Find(3, key);
}
void* DB_GetCityGrid(u32 key) { return Find(5, key); }
void* DB_GetICS(u32 key) { return Find(6, key); }
void* DB_GetAnimTrack(u32 key) { return Find(9, key); }
void* DB_GetBones(u32 key) {
  HostNames_LookedUp("skeleton", key);
  void* bones = Find(12, key);
  // Key 0 and a missing database are not reported as a lack.
  if (!bones && key && DB_pDB) HostNames_ReportLack("skeleton", key);  // Host: named as the data wrote it
  return bones;
}
void* DB_GetSkelAnim(u32 key) {
  HostNames_LookedUp("animation", key);
  void* anim = Find(13, key);
  if (!anim && key && DB_pDB) HostNames_ReportLack("animation", key);  // Host: named as the data wrote it
  return anim;
}
void* DB_GetInstance(u32 key) { return Find(14, key); }
// A skeleton's limbs are asked for at every level (none at the billboard's
// is no lack); a mesh's skin is found by the mesh's name.
void* DB_GetLimbs(u32 key) { return Find(17, key); }
void* DB_GetSkin4Rom(u32 key) {
  HostNames_LookedUp("mesh", key);
  return Find(22, key);
}

// When it returns 0 for a missing database or a max below 1, out is left untouched.
int DB_GetAnimTrackAll(u32 key, int max, const void** out) {
  if (!DB_pDB || max <= 0) return 0;
  return Database_FindAll(DB_pDB->db, 9, key, max, const_cast<void**>(out));
}

void DBSingleton::LoadStringFileCB(Database*, void* data, u32 size, void* user, int status) {
  // user is the registered name. A string file the game asked for that
  // cannot be had (missing, empty, of no form), that its loader refuses
  // (the strings before it stay), or after which the game holds no string
  // at all (a blank file: no screen would have text) is a damaged disc.
  if (status == DB_STATUS_CANCELLED) return;
  // This callback has to report the file itself, because the database leaves the judging of a raw
  // file to its callback.
  if (status != DB_STATUS_LOADED || !data) {
    if (DB_pDB) ContentMgr::HostReportBadFile(static_cast<const char*>(user));
    return;
  }
  if (DB_pDB) {
    HostTextFault fault;
    int refused;
    {
      // The inner braces end source's lifetime right after the load, before the reports and the
      // script call.
      HostNamesSource source(static_cast<const char*>(user));
      refused = DB_pDB->strings->HostLoadFile(data, size, &fault);
    }
    if (refused && fault.what == StringMgr::HOST_NO_STRING)
      OSReport("DB: the string file %s holds no string\n", static_cast<const char*>(user));
    if (refused) ContentMgr::HostReportBadFile(static_cast<const char*>(user));
    const StringMgr::HostDropped& dropped = DB_pDB->strings->HostDroppedStrings();
    if (dropped.count)
      OSReport("DB: Error, the string file %s has %u strings past the game's room, dropped ('%s' to '%s')\n",
               static_cast<const char*>(user), dropped.count, dropped.first, dropped.last);
    // Reached after a refused file as well, so the script function cannot take its call as proof
    // that new strings were stored.
    if (VM::VMObject* fn = DB_pDB->stringLoadedCB.Get()) {
      HostScriptCall().Userdata(nullptr).Call(fn);
    }
  }
  // With status 1 the data belongs to this callback, so it is freed even when no database exists.
  Mem_Free(data);
}

void DB_RegisterLanguageFile(TextLanguage_t lang, const char* path) {
  if (!DB_pDB || !path) return;
  // At most 31 characters pass, which leaves room for the terminator in the strcpy below.
  // Registering a language again overwrites its path.
  if (!IsLanguage(lang) || strlen(path) >= (size_t)DB_LANGUAGE_NAME_SIZE) {
    OSReport("DB_RegisterLanguageFile - Error, cannot register %s for language %d\n", path, (int)lang);
    return;
  }
  strcpy(DB_pDB->languageFiles[lang], path);
}

void DB_RegisterLanguageFiles() {
  for (const LanguageFile& f : kLanguageFiles) DB_RegisterLanguageFile(f.lang, f.path);
}

// Here i is a position in the table, not a language: 6 gives the file of language 10.
const char* DB_HostLanguageFile(u32 i) {
  return i < sizeof kLanguageFiles / sizeof kLanguageFiles[0] ? kLanguageFiles[i].path : nullptr;
}

void DB_SetLanguage(TextLanguage_t lang) {
  if (!DB_pDB || !IsLanguage(lang) || !DB_pDB->languageFiles[lang][0]) return;
  char* name = DB_pDB->languageFiles[lang];
  // name is also the user pointer and points into the singleton, so it must stay valid until the
  // callback has run; registering another path meanwhile changes the name reported. The permanent
  // group keeps the request through DB_Flush(0).
  DB_HostQFixedFile(DB_GROUP_PERMANENT, name, "the language files", DBSingleton::LoadStringFileCB, name);
}

void DB_SetStringLoadedCB(void* fn) {
  if (!DB_pDB) return;
  // The cast is unchecked: fn must really point to a VM::VMObject or be null.
  DB_pDB->stringLoadedCB.Set(static_cast<VM::VMObject*>(fn));
}

const char* DB_GetString(u32 id) { return DB_pDB ? DB_pDB->strings->GetString(id) : nullptr; }

void DB_GetStringUnicode(u32 id, unsigned short* out, u32 n) {
  if (!out || n == 0) return;
  if (!DB_pDB) {
    out[0] = 0;
    return;
  }
  DB_pDB->strings->GetStringUnicode(id, out, n);
}
