// GameState's view of the save layer. Until the save-game state machine is
// in place no operation ever runs: requests stay pending, the layer reports
// idle and its error code is what the host set (0 unless a test fails it).
// The table file's name is kept here for the layer to take. Main thread only.

#include <cstdio>

#include "game/gamestate.h"
#include "ui/overlay.h"

namespace {

int gSaveError = 0;
char gTableName[32] = "";

}  // namespace

int GameState::isIdle() {
  if (Overlay::mpOverlay && Overlay::mpOverlay->mSystemConditions > 0) return 0;
  if (!mBusy) return 1;
  return mRequest == 1;  // the background autosave leaves the game idle
}

int GameState::IsSaveStatusOK() { return gSaveError == 0; }

void GameState::SetTableSaveGameName(const char* name) { snprintf(gTableName, sizeof gTableName, "%s", name ? name : ""); }

const char* GameState::GetTableSaveGameName() const { return gTableName; }

void GameState::HostSetSaveError(int code) { gSaveError = code; }
