// The files the game loads by a fixed name (see loadlists.h).

#include "tools/bake/loadlists.h"

#include <vector>

#include "core/db.h"
#include "core/filedev.h"
#include "core/movie_wii.h"
#include "game/loadsets.h"
#include "game/mcmgr_wii.h"
#include "game/rozida.h"
#include "game/savegame_wii.h"
#include "ui/hbmmgr.h"
#include "ui/namefilter.h"

namespace disc {

namespace loadlists {

std::string Lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

// name as the game queues it: lower-cased, ".wii" added to a data set's.
std::string Queued(const char* name) {
  char q[DB_NAME_SIZE];
  return DB_HostQueuedName(name, q, sizeof q) ? std::string(q) : Lower(name);
}

struct Listed {
  std::string file;     // as queued
  const char* list;     // for the message
  const char* without;  // what the game does without it
  bool language;
};

std::vector<Listed> FixedFiles() {
  const char* const damage = "without it the game stops at its disc-error screen";
  std::vector<Listed> files;
  for (u32 i = 0; i < GAME_BOOT_FILE_COUNT; i++)
    files.push_back({Queued(GAME_BOOT_FILES[i].name), "the boot files", damage, false});
  files.push_back({Queued(ROZida::STATUS_SCRIPT), "the flow's status script", damage, false});
  files.push_back({Queued(SaveGame::STATUS_SCRIPT), "the save's status script", damage, false});
  for (u32 i = 0; i < GAME_STATIC_FILE_COUNT; i++)
    files.push_back({Queued(GAME_STATIC_FILES[i].name), "the static group", damage, false});
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++)
    files.push_back({Queued(path), "the language files (the one of the console's language is loaded)", damage, true});
  for (const char* path : filter_files)
    files.push_back({Queued(path), "the on-screen keyboard's name filters, one a console language",
                     "without it the keyboard never becomes ready on a console of that language", false});
  for (u32 i = 0; const char* path = HBMmgr::HostFile(i); i++)
    files.push_back({Queued(path), "the home-button menu's files", "without it the menu cannot open", false});
  for (u32 i = 0; const char* path = McMgr_Wii::HostImageFile(i); i++)
    files.push_back({Queued(path), "the save banner's pictures", "without it no save can be made", false});
  for (const ROZida::BootMovie& m : ROZida::aMovies) {
    char path[FILEDEV_PATH_SIZE];
    CMovie::RemapFilename(m.file, path, 0);
    files.push_back({Lower(path), "the boot movies", "without it the boot leaves that movie out", false});
  }
  files.push_back({Queued(ROZida::TEXTURE_STREAM), "the texture stream of the warnings, the boot logos and the title",
                   "without it they show without their pictures", false});
  return files;
}

}  // namespace loadlists

bool CheckLoadLists(const std::set<std::string>& named, std::string* err) {
  std::set<std::string> disc;  // as the caseless drive finds them
  for (const std::string& n : named) disc.insert(loadlists::Lower(n));
  const std::vector<loadlists::Listed> files = loadlists::FixedFiles();
  // SYSTEM.CNF or the global data set (the boot set's first two) with
  // another file of the lists: a disc the game starts from, with either of
  // them renamed or left out too.
  u32 listed = 0;
  for (const loadlists::Listed& f : files) listed += disc.count(f.file) > 0;
  if (!(disc.count(files[0].file) || disc.count(files[1].file)) || listed < 2) return true;
  // A folder that ships some language files and leaves one out is refused
  // by the link, at its strings line.
  bool anyLanguage = false;
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++)
    anyLanguage |= disc.count(loadlists::Queued(path)) > 0;
  for (const loadlists::Listed& f : files) {
    if (disc.count(f.file) || (anyLanguage && f.language)) continue;
    *err = f.file + ": no manifest names it, and the game loads it by this name (" + f.list + "); " + f.without;
    return false;
  }
  return true;
}

}  // namespace disc
