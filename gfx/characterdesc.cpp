// CharacterDesc_Register stand-in: see characterdesc.h.

#include "gfx/characterdesc.h"

#include "components/descmgr.h"
#include "core/crc32.h"

bool CharacterDesc_Register() {
  bool ok = DescMgr::RegisterType((int)Keystone::Crc32("character").Value(), "character", nullptr, nullptr, 384,
                                  nullptr, 0, nullptr);
  ok &= DescMgr::RegisterType((int)Keystone::Crc32("characterpalette").Value(), "characterpalette", nullptr,
                              nullptr, 100, nullptr, 0, nullptr);
  return ok;
}
