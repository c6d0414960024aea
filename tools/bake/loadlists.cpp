// The files the game loads by a fixed name (see loadlists.h).

#include "tools/bake/loadlists.h"

#include <vector>

#include "core/db.h"
#include "game/loadsets.h"
#include "game/rozida.h"
#include "game/savegame_wii.h"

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
  std::string file;  // as queued
  const char* list;  // for the message
  bool language;
};

std::vector<Listed> FixedFiles() {
  std::vector<Listed> files;
  for (u32 i = 0; i < GAME_BOOT_FILE_COUNT; i++) files.push_back({Queued(GAME_BOOT_FILES[i].name), "the boot files", false});
  files.push_back({Queued(ROZida::STATUS_SCRIPT), "the flow's status script", false});
  files.push_back({Queued(SaveGame::STATUS_SCRIPT), "the save's status script", false});
  for (u32 i = 0; i < GAME_STATIC_FILE_COUNT; i++)
    files.push_back({Queued(GAME_STATIC_FILES[i].name), "the static group", false});
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++)
    files.push_back({Queued(path), "the language files (the one of the console's language is loaded)", true});
  return files;
}

}  // namespace loadlists

bool CheckLoadLists(const std::set<std::string>& named, std::string* err) {
  std::set<std::string> disc;  // as the caseless drive finds them
  for (const std::string& n : named) disc.insert(loadlists::Lower(n));
  const std::vector<loadlists::Listed> files = loadlists::FixedFiles();
  // SYSTEM.CNF and the global data set: the boot set's first two.
  if (!disc.count(files[0].file) || !disc.count(files[1].file)) return true;
  // A folder that ships some language files and leaves one out is refused
  // by the link, at its strings line.
  bool anyLanguage = false;
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++) anyLanguage |= disc.count(loadlists::Queued(path)) > 0;
  for (const loadlists::Listed& f : files) {
    if (disc.count(f.file) || (anyLanguage && f.language)) continue;
    *err = f.file + ": no manifest names it, and the game loads it by this name (" + f.list +
           "); without it the game stops at its disc-error screen";
    return false;
  }
  return true;
}

}  // namespace disc
