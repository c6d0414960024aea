// RainMgr and RainDesc_Register stand-ins: see rainmgr.h.

#include "gameplay/rainmgr.h"

#include "components/descmgr.h"
#include "core/crc32.h"

void RainMgr::Create(int) {}
void RainMgr::Destroy() {}
void RainMgr::Init() {}
void RainMgr::Update(float) {}
void RainMgr::Render() {}
void RainMgr::Disable() {}

bool RainDesc_Register() {
  return DescMgr::RegisterType((int)Keystone::Crc32("rain").Value(), "rain", nullptr, nullptr, 88, nullptr, 0, nullptr);
}
