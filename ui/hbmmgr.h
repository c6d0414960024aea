// HBMmgr: the game's glue to the home-button menu. Least stand-in until the
// front end is built: the menu-open, menu-disabled and start-up-ready bytes
// and the outer loop's per-frame update. Opening the menu on HOME, its
// resources, drawing and the ban icon come with the front end; until then
// the menu opens and chooses only through the host calls below (tests).
// Main thread only.
#pragma once

#include "host/types.h"

class HBMmgr {
 public:
  // Menu-update results for the outer loop.
  static constexpr int RESULT_NONE = 0;
  static constexpr int RESULT_RESET = 1;
  static constexpr int RESULT_RETURN_TO_MENU = 2;

  // Creates the singleton once: all bytes 0 except menu-disabled 1.
  static void Create();
  static void Destroy();
  // Menu-disabled = !enable.
  static void SetHomeMenuEnable(int enable);
  static void SetHomeMenuReady(int ready, int banIconTexId);
  // 0 without the singleton.
  static int IsStartUpReady();
  static int IsHomeMenuStart();
  // One frame of the menu: RESULT_NONE normally; when a choice closes the
  // menu, RESULT_RESET or RESULT_RETURN_TO_MENU once.
  static int WiiHomeMenuUpdate();

  // Host (tests): opens or closes the menu as HOME and its close button do.
  static void HostSetMenuOpen(int open);
  // Host (tests): the next update closes the menu with that choice.
  static void HostChoose(int result);

  static HBMmgr* mpMgr;

 private:
  u8 mMenuOpen = 0;
  u8 mMenuDisabled = 1;
  u8 mStartUpReady = 0;
  int mBanIconTexId = 0;
  int mPendingChoice = RESULT_NONE;
};
