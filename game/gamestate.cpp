// GameState stand-in (see gamestate.h).

#include "game/gamestate.h"

#include "game/persistencemgr.h"

namespace {
PersistenceMgr gMission;
PersistenceMgr gGame;
unsigned gGlobalSaveID = 0;
int gSaving = 0;
}  // namespace

PersistenceMgr* GameState::GetMissionPersistence() { return &gMission; }
PersistenceMgr* GameState::GetGamePersistence() { return &gGame; }
unsigned GameState::GetGlobalSaveID() { return gGlobalSaveID; }
void GameState::SetGlobalSaveID(unsigned id) { gGlobalSaveID = id; }
int GameState::isSaving() { return gSaving; }
void GameState::HostSetSaving(int saving) { gSaving = saving; }
