// GameState: the game's state between missions. Least stand-in until the
// game-flow subsystem is built: the two persistence stores and the global
// save id that the component containers use, and the save layer's
// saving-in-progress flag that holds back reset and power-off.
//
// Main thread only.
#pragma once

class PersistenceMgr;

class GameState {
 public:
  static PersistenceMgr* GetMissionPersistence();
  static PersistenceMgr* GetGamePersistence();
  static unsigned GetGlobalSaveID();
  static void SetGlobalSaveID(unsigned id);
  // Non-zero while a save is being written.
  static int isSaving();
  // Stand-in for the save layer's flag until it exists (tests).
  static void HostSetSaving(int saving);
};
