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
  std::string file;     // as queued (lower-cased: the drive finds names caseless)
  const char* list;     // for the message
  const char* without;  // what the game does without it
  bool language;
  std::string shown;  // as the engine spells it, for the message
};

std::vector<Listed> FixedFiles() {
  const char* const damage = "without it the game stops at its disc-error screen";
  std::vector<Listed> files;
  // name as the game queues it; shown as the engine spells it, with what
  // the queue adds (".wii").
  auto add = [&](const char* name, const char* list, const char* without, bool language = false) {
    const std::string queued = Queued(name);
    files.push_back({queued, list, without, language, Lower(name) == queued ? std::string(name) : queued});
  };
  for (u32 i = 0; i < GAME_BOOT_FILE_COUNT; i++) add(GAME_BOOT_FILES[i].name, "the boot files", damage);
  add(ROZida::STATUS_SCRIPT, "the flow's status script", damage);
  add(SaveGame::STATUS_SCRIPT, "the save's status script", damage);
  for (u32 i = 0; i < GAME_STATIC_FILE_COUNT; i++) add(GAME_STATIC_FILES[i].name, "the static group", damage);
  for (u32 i = 0; const char* path = DB_HostLanguageFile(i); i++)
    add(path, "the language files (the one of the console's language is loaded)", damage, true);
  for (const char* path : filter_files)
    add(path, "the on-screen keyboard's name filters, one a console language",
        "without it the keyboard never becomes ready on a console of that language");
  for (u32 i = 0; const char* path = HBMmgr::HostFile(i); i++)
    add(path, "the home-button menu's files", "without it the menu cannot open");
  for (u32 i = 0; const char* path = McMgr_Wii::HostImageFile(i); i++)
    add(path, "the save banner's pictures", "without it no save can be made");
  // A movie's name is no data set's: its path as the player opens it.
  for (const ROZida::BootMovie& m : ROZida::aMovies) {
    char path[FILEDEV_PATH_SIZE];
    CMovie::RemapFilename(m.file, path, 0);
    files.push_back({path, "the boot movies", "without it the boot leaves that movie out", false, path});
  }
  add(ROZida::TEXTURE_STREAM, "the texture stream of the warnings, the boot logos and the title",
      "without it they show without their pictures");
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
    *err = f.shown + ": no manifest names it, and the game loads it by this name (" + f.list + "); " + f.without;
    return false;
  }
  return true;
}

}  // namespace disc
