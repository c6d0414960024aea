// SeekerFumeMgr and SeekerFumeDesc_Register stand-ins: see seekerfume.h.

#include "gameplay/seekerfume.h"

#include "components/descmgr.h"
#include "core/crc32.h"

void SeekerFumeMgr::Create() {}
void SeekerFumeMgr::Destroy() {}
void SeekerFumeMgr::Flush() {}
void SeekerFumeMgr::Update(float) {}
void SeekerFumeMgr::Render() {}

bool SeekerFumeDesc_Register() {
  return DescMgr::RegisterType((int)Keystone::Crc32("seekerfume").Value(), "seekerfume", nullptr, nullptr, 104, nullptr,
                               0, nullptr);
}
