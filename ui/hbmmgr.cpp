// HBMmgr stand-in (see hbmmgr.h).

#include "ui/hbmmgr.h"

#include <new>

HBMmgr* HBMmgr::mpMgr = nullptr;

void HBMmgr::Create() {
  if (!mpMgr) mpMgr = new (std::nothrow) HBMmgr;
}

void HBMmgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

void HBMmgr::SetHomeMenuEnable(int enable) {
  if (mpMgr) mpMgr->mMenuDisabled = !enable;
}

void HBMmgr::SetHomeMenuReady(int ready, int banIconTexId) {
  if (!mpMgr) return;
  mpMgr->mStartUpReady = (u8)(ready != 0);
  mpMgr->mBanIconTexId = banIconTexId;
}

int HBMmgr::IsStartUpReady() { return mpMgr ? mpMgr->mStartUpReady : 0; }
int HBMmgr::IsHomeMenuStart() { return mpMgr ? mpMgr->mMenuOpen : 0; }

int HBMmgr::WiiHomeMenuUpdate() {
  if (!mpMgr || !mpMgr->mMenuOpen || mpMgr->mPendingChoice == RESULT_NONE) return RESULT_NONE;
  int result = mpMgr->mPendingChoice;
  mpMgr->mPendingChoice = RESULT_NONE;
  mpMgr->mMenuOpen = 0;
  return result;
}

void HBMmgr::HostSetMenuOpen(int open) {
  if (mpMgr) mpMgr->mMenuOpen = (u8)(open != 0);
}

void HBMmgr::HostChoose(int result) {
  if (mpMgr) mpMgr->mPendingChoice = result;
}
