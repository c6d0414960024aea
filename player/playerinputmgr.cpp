// PlayerInputMgr stand-in (see playerinputmgr.h).

#include "player/playerinputmgr.h"

#include "player/inputmgr.h"

#include <new>

PlayerInputMgr* PlayerInputMgr::mpInstance = nullptr;

bool PlayerInputMgr::Create() {
  if (mpInstance) return true;
  if (!InputMgr::Create()) return false;
  mpInstance = new (std::nothrow) PlayerInputMgr;
  if (!mpInstance) InputMgr::Destroy();
  return mpInstance != nullptr;
}

void PlayerInputMgr::Destroy() {
  delete mpInstance;
  mpInstance = nullptr;
  InputMgr::Destroy();
}

void PlayerInputMgr::Update(float dt) {
  if (!mpInstance) return;
  InputMgr::Update(dt);
}
