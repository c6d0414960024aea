// HBMmgr: the game's glue to the console's home-button menu. It loads the
// menu's six resource files (the layout archive in the console language),
// opens the menu when HOME is newly pressed (pausing sounds and rumble,
// switching on the pointers of players whose overlay cursors are off, and
// freezing the frame as the menu's background), runs and draws it every
// frame while it is open, closes it and reports the player's choice to the
// outer loop. While the game forbids the menu, HOME shows a ban icon
// instead: 250 ms fade-in, 1000 ms hold, 250 ms fade-out.
//
// The menu opens only once its data record is complete (all six files
// arrived). Main thread only; the menu library plays its sounds from the
// buffer handed to it.
#pragma once

#include "host/hbm.h"
#include "host/pad.h"
#include "host/tpl.h"
#include "host/types.h"

struct Database;
class Overlay;

class HBMmgr {
 public:
  // Menu-update results for the outer loop.
  static constexpr int RESULT_NONE = 0;
  static constexpr int RESULT_RESET = 1;
  static constexpr int RESULT_RETURN_TO_MENU = 2;
  static constexpr int NUM_FILES = 6;
  static constexpr u32 WORK_SIZE = 0x80000;
  static constexpr u32 SOUND_BUFFER_SIZE = 100096;
  static constexpr u32 HOME_BUTTON = 0x00000400;

  // Creates the singleton once: all bytes 0 except menu-disabled 1.
  static void Create();
  // Frees the resources, buffers and the singleton.
  static void Destroy();
  // Clears the controller record and saved statuses, reads the console
  // language (unknown ones count as English) and queues the six files in
  // load group 10000. flag: non-zero gives the record's flag word 3.
  static void WiiHomeMenuInit(int flag);
  // The file database's callback of file number (int)user; a loaded file is
  // kept and counted, and the sixth builds the record and the menu.
  static void HBMLoadFileCB(Database* db, void* data, u32 size, void* user, int status);
  // Menu-disabled = !enable.
  static void SetHomeMenuEnable(int enable);
  static void SetHomeMenuReady(int ready, int banIconTexId);
  // 0 without the singleton.
  static int IsStartUpReady();
  static int IsHomeMenuStart();
  // One frame: RESULT_NONE normally; when the player's choice closes the
  // menu, RESULT_RESET or RESULT_RETURN_TO_MENU once.
  static int WiiHomeMenuUpdate();

  // Host (outer-loop tests): opens or closes the menu as HOME and its
  // close button do, without the menu library.
  static void HostSetMenuOpen(int open);
  // Host (outer-loop tests): the next update closes an open menu with
  // that result in place of the library's choice.
  static void HostChoose(int result);
  // Host: the i-th file the menu loads by its fixed name (each language's
  // layout, then the others); null past the last. The disc builder checks
  // that a disc names them all.
  static const char* HostFile(u32 i);

  static HBMmgr* mpMgr;

  u8 mMenuOpen = 0;
  u8 mMenuDisabled = 1;
  u8 mStartUpReady = 0;
  int mBanIconTexId = 0;
  int mLoadedFiles = 0;
  // Ban icon: active, phase (0 loading, 1 fading in, 2 holding, 3 fading
  // out) and when the phase started on the menu's clock: microseconds of
  // frame time (Quickstep_vDelta) summed over WiiHomeMenuUpdate's calls, so
  // that the fades follow the frame clock of a run at a fixed frame rate.
  int mBanActive = 0;
  u8 mBanPhase = 0;
  u64 mBanStart = 0;
  u64 mClock = 0;
  KPADStatus maSaved[WPAD_MAX_CONTROLLERS] = {};
  HBMDataRecord mRecord = {};
  HBMController mController = {};
  void* mapFiles[NUM_FILES] = {};  // by file number - 1; owned
  u32 maFileSizes[NUM_FILES] = {};
  TPLPalette mIcon;
  void* mpSoundBuffer = nullptr;
  u8 mSoundPaused = 0;  // the pause Open took, given back by Close
  int mHostChoice = -1;

 private:
  HBMmgr() = default;
  bool RecordComplete() const { return mRecord.workMemory != nullptr; }
  void UpdateControllers();
  void Open();
  int Close();
  void UpdateBan();
  // Ends the ban: icon hidden and its texture released.
  void EndBan(Overlay* o);
};
