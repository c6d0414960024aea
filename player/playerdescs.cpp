// Player and camera desc registers, stand-in: see playerdescs.h.

#include "player/playerdescs.h"

#include "components/descmgr.h"
#include "core/crc32.h"

namespace {

bool Plain(const char* tag, int size) {
  return DescMgr::RegisterType((int)Keystone::Crc32(tag).Value(), tag, nullptr, nullptr, size, nullptr, 0,
                               nullptr);
}

}  // namespace

bool PlayerInputDesc_Register() { return Plain("PlayerInput", 36); }
bool PlayerDesc_Register() { return Plain("player", 212) & Plain("strugglegraphic", 40); }
bool PlayerMgrDesc_Register() { return Plain("playermgr", 68); }
bool LockOnMgrDesc_Register() { return Plain("lockonmgr", 12); }
bool BaseCamDesc_Register() { return Plain("basecamera", 8); }
bool RailCamDesc_Register() { return Plain("railcamera", 16); }
bool FixedCamDesc_Register() { return Plain("fixedcamera", 28); }
bool CamFPSDesc_Register() { return Plain("camerafps", 20); }
bool CamAimDesc_Register() { return Plain("cameraaim", 48); }
bool BallNChainCamDesc_Register() { return Plain("ballnchaincamera", 48); }
bool Camera3rdPersonDesc_Register() { return Plain("camera3rdperson", 52); }
