// GameState: the game's state between missions. Least stand-in until the
// game-flow subsystem is built: the two persistence stores and the global
// save id that the component containers use.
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
};
