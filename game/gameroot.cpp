// Game job stand-in (see gameroot.h).

#include "game/gameroot.h"

#include "game/componentlinks.h"
#include "game/datahandlers.h"

#include "core/db.h"
#include "core/db_fix.h"
#include "core/file_wii.h"
#include "core/job.h"
#include "host/os.h"
#include "player/playerinputmgr.h"

void Game_New(Job* job, void*) {
  Game_LinkComponentFactories();
  CFile::Create();
  if (!DB_New(Dataset_Fixup, Dataset_Fixdown)) {
    OSReport("Game_New - Error, no memory for the file database\n");
    return;
  }
  Game_RegisterDataHandlers();
  DB_RegisterLanguageFiles();
  if (!PlayerInputMgr::Create()) OSReport("Game_New - Error, no memory for the player input\n");
  job->pUpdate = Game_Idle;
  job->pClean = Game_Clean;
}

void Game_Idle(Job*, void*) {}

void Game_Clean(Job*, void*) {
  PlayerInputMgr::Destroy();
  DB_Delete();
}
