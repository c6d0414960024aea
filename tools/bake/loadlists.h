// The files the game loads by a fixed name, taken from the engine's own
// lists: the boot files and the static group (game/loadsets.h), the two
// status scripts and the language files (core/db.h), the on-screen
// keyboard's name filters (ui/namefilter.h), the home-button menu's files,
// the save banner's pictures, the boot movies and the texture stream of the
// warnings and the title. A disc without one of them stops the game at its
// disc-error screen or leaves a part of it out for good, so the baker
// refuses a disc whose manifests leave one out. Host code, main thread.
#pragma once

#include <set>
#include <string>

namespace disc {

// named: every output the manifests name, relative to the disc's root. A
// disc that holds SYSTEM.CNF or the global data set and another file of the
// lists (a disc the game starts from, one of them renamed or not) must name
// every file of the lists; any other (a test's few files) is no game's disc
// and is passed. False with "FILE: what" naming the first file no manifest
// names.
bool CheckLoadLists(const std::set<std::string>& named, std::string* err);

}  // namespace disc
