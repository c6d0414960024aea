// Registers with the descriptor manager every descriptor type the game
// reads (the game's own list), so that the disc builder checks descriptor
// sources with the game's readers and tests can read them back. Main
// thread, with DescMgr created.
#pragma once

#include "game/gameroot.h"

namespace bakelib {

inline void RegisterDescTypes() { Game_HostRegisterDescTypes(); }

}  // namespace bakelib
