// InputMgr stand-in (see inputmgr.h).

#include "player/inputmgr.h"

#include "core/boot_all.h"

#include <new>

InputMgr* InputMgr::mpInstance = nullptr;

bool InputMgr::Create() {
  if (!mpInstance) mpInstance = new (std::nothrow) InputMgr;
  return mpInstance != nullptr;
}

void InputMgr::Destroy() {
  delete mpInstance;
  mpInstance = nullptr;
}

void InputMgr::Update(float dt) { System_Update(dt); }
