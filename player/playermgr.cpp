// PlayerMgr stand-in: see player/playermgr.h.

#include "player/playermgr.h"

#include "player/ballnchaincamera.h"
#include "sound/soundemitter.h"

void PlayerMgr::Create() {}
void PlayerMgr::Destroy() {}
void PlayerMgr::Update(float) {}
void PlayerMgr::Render() {}
void PlayerMgr::CreatePlayer(RomInstance*, RomInstance*, RomInstance*, int, int, int) {}
void PlayerMgr::DestroyPlayer() {}
namespace {
bool gHasPos = false;
V_t gPos;
Player* gPlayer = nullptr;
}  // namespace

Player* PlayerMgr::GetPlayer(int n) { return n == 0 ? gPlayer : nullptr; }
void PlayerMgr::HostSetPlayer(Player* player) { gPlayer = player; }

const V_t* PlayerMgr::GetPos(int) { return gHasPos ? &gPos : nullptr; }
void PlayerMgr::HostSetPos(const V_t* pos) {
  gHasPos = pos != nullptr;
  if (pos) gPos = *pos;
}
namespace {
bool gHasVel = false;
V_t gVel;
}  // namespace

const V_t* PlayerMgr::GetVel(int n) { return gHasVel && n == 0 ? &gVel : nullptr; }
void PlayerMgr::HostSetVel(const V_t* vel) {
  gHasVel = vel != nullptr;
  if (vel) gVel = *vel;
}
namespace {
PersonSim* gPerson = nullptr;
}  // namespace
PersonSim* PlayerMgr::GetPersonSim(int n) { return n == 0 ? gPerson : nullptr; }
void PlayerMgr::HostSetPersonSim(PersonSim* person) { gPerson = person; }
BaseCamera* PlayerMgr::GetCamera(int) { return nullptr; }
CamGame* PlayerMgr::GetMeadowCamera() { return nullptr; }
void PlayerMgr::Beam(const V_t*, float, int) {}
void PlayerMgr::SetMovementLocked(int) {}
namespace {
int gDontRender = 0;
}  // namespace
void PlayerMgr::SetDontRender(int dontRender) { gDontRender = dontRender; }
int PlayerMgr::HostGetDontRender() { return gDontRender; }
void PlayerMgr::CustomizationSetup(int) {}
void PlayerMgr::ResetFollowCameraState() {
  BaseCamera* cam = GetCamera(4);
  if (cam && cam->GetTypeId() == BallNChainCamera::TYPE) static_cast<BallNChainCamera*>(cam)->ForgetWorld();
}
u8 PlayerMgr::mabFlags[3] = {};
bool PlayerMgr::IsDead() { return false; }
void PlayerMgr::UpdateGameState() {}

Keystone::Sound::SoundListener* PlayerMgr::GetSoundListener() {
  static Keystone::Sound::SoundListener listener(nullptr, nullptr, nullptr, nullptr);
  return &listener;
}
