// AttackDefinitionDesc_Register stand-in: see attackdefinitiondesc.h.

#include "character/attackdefinitiondesc.h"

#include "components/descmgr.h"
#include "core/crc32.h"

bool AttackDefinitionDesc_Register() {
  return DescMgr::RegisterType((int)Keystone::Crc32("attackdefinition").Value(), "attackdefinition", nullptr, nullptr,
                               228, nullptr, 0, nullptr);
}
