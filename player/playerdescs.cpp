// Player and camera desc registers, stand-in: see playerdescs.h.

#include "player/playerdescs.h"

#include "components/descmgr.h"
#include "core/crc32.h"
#include "player/player.h"

namespace {

bool Plain(const char* tag, int size) {
  return DescMgr::RegisterType((int)Keystone::Crc32(tag).Value(), tag, nullptr, nullptr, size, nullptr, 0, nullptr);
}

}  // namespace

bool PlayerDesc_Register() { return PlayerDescType_Register() & Plain("strugglegraphic", 40); }
