// PlayerMgr stand-in: see player/playermgr.h.

#include "player/playermgr.h"

void PlayerMgr::Create() {}
void PlayerMgr::Destroy() {}
void PlayerMgr::Update(float) {}
void PlayerMgr::Render() {}
void PlayerMgr::CreatePlayer(RomInstance*, RomInstance*, RomInstance*, int, int, int) {}
void PlayerMgr::DestroyPlayer() {}
const V_t* PlayerMgr::GetPos(int) { return nullptr; }
PersonSim* PlayerMgr::GetPersonSim(int) { return nullptr; }
BaseCamera* PlayerMgr::GetCamera(int) { return nullptr; }
CamGame* PlayerMgr::GetMeadowCamera() { return nullptr; }
void PlayerMgr::Beam(const V_t*, float, int) {}
void PlayerMgr::SetMovementLocked(int) {}
void PlayerMgr::CustomizationSetup(int) {}
bool PlayerMgr::IsDead() { return false; }
void PlayerMgr::UpdateGameState() {}
