// The file database's global front end over the one Database (DB_pDB). Every
// call does nothing, or returns 0 or null, while no database exists.
//
// The front end also owns the localised strings: one StringMgr (128 KB,
// 2,000 strings) and a file name per language. DB_SetLanguage queues the
// language's file in the permanent group; when it arrives its strings are
// stored (a later file replaces the ids it holds and keeps the others) and
// the string-loaded script function, if any, is called.
// Main thread only.
#pragma once

#include "core/database.h"
#include "core/language.h"
#include "host/types.h"
#include "script/scriptfunctionref.h"

class StringMgr;

constexpr int DB_LANGUAGE_NAME_SIZE = 32;  // a language file name holds 31 characters
constexpr u32 DB_STRINGS_KILOBYTES = 128;
constexpr u32 DB_STRINGS_MAX = 2000;

struct DBSingleton {
  HostScriptFunctionRef stringLoadedCB;  // a script function, locked while held; empty for none
  Database* db;
  StringMgr* strings;  // null when it could not be made
  char languageFiles[TEXTLANGUAGE_COUNT][DB_LANGUAGE_NAME_SIZE];

  // The load callback of DB_SetLanguage: on status 1 the strings of a binary
  // (first word 0x1BADBABE) or text file, then the string-loaded script
  // function with one Userdata 0 argument; the data is freed.
  static void LoadStringFileCB(Database* db, void* data, u32 size, void* user, int status);
};

extern DBSingleton* DB_pDB;

// Only when none exists: the database (and its job, a child of the job
// running now), the string manager and empty language names. False when
// the database cannot be made.
bool DB_New(DBFixupFn fixup, DBFixdownFn fixdown);
// Deletes the database, its job, everything loaded and the strings.
void DB_Delete();
Database* DB_GetDatabase();

// Queues a file by name. Names holding none of the plain-file extensions
// (".at", ".ddf", ".cnf", ".ds", ".txt", ".cre", ".lmc", ".tpl", ".brsar",
// ".arc", ".csv", ".wmv") get ".wii" appended (baked files).
void DB_QFile(int group, const char* name, DBFileCallback callback, void* user);
// Host: DB_QFile of a file the engine loads by a name of its own, from the
// list the words name ("the boot files"): the record of places
// (core/hostnames.h) is told where the name came from.
void DB_HostQFixedFile(int group, const char* name, const char* list, DBFileCallback callback, void* user);
// Host: the name DB_QFile queues name under (".wii" appended as above,
// lower-cased), which the database reports a damaged file by, into out
// (size bytes); false (out empty) when it does not fit a queued name.
bool DB_HostQueuedName(const char* name, char* out, u32 size);
// Host: the length of name as DB_QFile queues it, whether or not it fits
// (a queued name holds at most DB_NAME_SIZE - 1 bytes).
u32 DB_HostQueuedLength(const char* name);
int DB_Pending();
void DB_Flush(int group);
void DB_Callback(int slot, int (*fn)(void*, u32, u32, void*), void* user);
bool DB_RegisterExtension(const char* extension, DBExtensionHandler handler, void* user);

// Registers a font set in a group as the entry "db_fontset"; the group's
// flush deletes it. False (the set stays the caller's) without a database
// or memory.
bool DB_AddFontset(int group, Fontset* set);
// The first font set whose name hash is Crc32(name), or null.
Fontset* DB_GetFont(const char* name);

// ---- Localised strings ---------------------------------------------------------
// Keeps path as the string file of lang. Refused (reported) for a language
// outside 0..11 or a path of more than 31 characters.
void DB_RegisterLanguageFile(TextLanguage_t lang, const char* path);
// Registers the game's seven string files: "global/scripts/wiistr??.txt" for
// languages 0 to 5 ("us", "ge", "sp", "fr", "it", "du") and 10 ("jp").
void DB_RegisterLanguageFiles();
// Host: the path of the i-th language file the game registers, null past
// the last (the disc builder checks each).
const char* DB_HostLanguageFile(u32 i);
// Queues the string file of lang (group 10000, LoadStringFileCB); nothing
// when lang has no file.
void DB_SetLanguage(TextLanguage_t lang);
// The script function (a VM::VMObject, kept opaque so that this header needs
// no VM) called after each string file has loaded (null: none).
void DB_SetStringLoadedCB(void* fn);
// The string of id ("" when unknown), or null without a database.
const char* DB_GetString(u32 id);
// The string of id as 16-bit codes, at most n - 1 and terminated; out[n - 1]
// = 0. Nothing when n is 0; an empty string without a database.
void DB_GetStringUnicode(u32 id, unsigned short* out, u32 n);

// Lookups by key over every registered data set, first loaded first.
void* DB_GetTex(u32 key);
void* DB_GetMesh3d(u32 key);
void* DB_GetCityGrid(u32 key);
void* DB_GetICS(u32 key);
void* DB_GetAnimTrack(u32 key);
void* DB_GetBones(u32 key);  // a key found nowhere is named (core/hostnames.h)
void* DB_GetSkelAnim(u32 key);
void* DB_GetInstance(u32 key);
void* DB_GetLimbs(u32 key);
void* DB_GetSkin4Rom(u32 key);
int DB_GetAnimTrackAll(u32 key, int max, const void** out);
