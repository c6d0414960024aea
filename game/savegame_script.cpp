// The script class "savegame": ten natives through which the save status
// script answers dialogs, sets the save, delete and load-profiles callbacks
// and reads flags, progress and sizes. The natives act on
// SaveGame::mpInstance (the global "savegame" table only carries the class)
// and do nothing, or answer false or 0, without one. Main thread only.

#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "script/dscriptmgr.h"

VM::VMObject* SaveGame_pClassTable = nullptr;

namespace {

// Flags take the low byte of the argument's word, as the script's booleans
// give them.
u8 FlagArg(int slot) { return (u8)VM::Slot(slot)->value; }

int Size(SaveGame::SizeFn fn) { return fn ? fn() : 0; }

void DAllowUpdates(int, int) {
  if (SaveGame* s = SaveGame::mpInstance) s->mAllowUpdates = FlagArg(1);
}

// self alone clears the callback; self and a function sets it; more
// arguments change nothing.
template <void (SaveGame::*Set)(VM::VMObject*)>
void DSetCallback(int nArgs, int) {
  SaveGame* s = SaveGame::mpInstance;
  if (!s) return;
  if (nArgs == 1)
    (s->*Set)(nullptr);
  else if (nArgs == 2)
    (s->*Set)(VM::GetFunction(1));
}

void DIsAutosaveOn(int, int resultSlot) {
  SaveGame* s = SaveGame::mpInstance;
  VM::ReturnBool(resultSlot, s && s->mAutosave ? 1 : 0);
}

void DSetAutosave(int, int) {
  if (SaveGame* s = SaveGame::mpInstance) s->mAutosave = FlagArg(1);
}

// doaction(n [, erase]): n's integer part picks the choice; erase is false
// when absent or nil, a boolean's value, and true for anything else.
void DDoAction(int nArgs, int) {
  SaveGame* s = SaveGame::mpInstance;
  if (!s || nArgs < 2) return;
  const float n = VM::GetNumber(1);
  if (!(n > -1.0f && n < (float)SaveGame::NUM_CHOICES)) return;
  bool erase = false;
  if (nArgs >= 3) {
    const VM::VarType* e = VM::Slot(2);
    erase = e->type == VM::T_BOOLEAN ? e->value != 0 : e->type != VM::T_NIL;
  }
  s->DoAction((int)n, erase);
}

void DGetProgress(int, int resultSlot) {
  VM::ReturnNumber(resultSlot, McMgr_WiiSingleton::Instance().GetPercentageDone());
}

void DGetSaveSize(int, int resultSlot) {
  SaveGame* s = SaveGame::mpInstance;
  int blocks = 0;
  if (s)
    blocks = McMgr_Wii::GetNeededUserBlockSize((u32)Size(s->mpGameSize), (u32)Size(s->mpGlobalsSize),
                                               (u32)Size(s->mpTableSize));
  VM::ReturnNumber(resultSlot, (float)blocks);
}

void DUseInGameProfiles(int, int resultSlot) { VM::ReturnBool(resultSlot, 1); }

}  // namespace

void SaveGame::InitZephyrClass() {
  if (!VM::IsCreated()) return;
  if (!SaveGame_pClassTable) {
    VM::VMObject* t = VM::NewTable(nullptr);
    if (!t) return;
    VM::LockObject(t);
    SaveGame_pClassTable = t;
    DScriptMgr::AddClassFunction(t, "allowupdates", "savegame_allowupdates", 2, DAllowUpdates, nullptr);
    DScriptMgr::AddClassFunction(t, "setdeletecb", "savegame_setdeletecb", -1,
                                 DSetCallback<&SaveGame::SetDeleteCB>, nullptr);
    DScriptMgr::AddClassFunction(t, "setloadprofilescb", "savegame_setloadprofilescb", -1,
                                 DSetCallback<&SaveGame::SetLoadProfilesCB>, nullptr);
    DScriptMgr::AddClassFunction(t, "setsavecb", "savegame_setsavecb", -1, DSetCallback<&SaveGame::SetSaveCB>,
                                 nullptr);
    DScriptMgr::AddClassFunction(t, "isautosaveon", "savegame_isautosaveon", 1, DIsAutosaveOn, nullptr);
    DScriptMgr::AddClassFunction(t, "setautosave", "savegame_setautosave", 2, DSetAutosave, nullptr);
    DScriptMgr::AddClassFunction(t, "doaction", "savegame_doaction", -1, DDoAction, nullptr);
    DScriptMgr::AddClassFunction(t, "getprogress", "savegame_getprogress", 1, DGetProgress, nullptr);
    DScriptMgr::AddClassFunction(t, "getsavesize", "savegame_getsavesize", 1, DGetSaveSize, nullptr);
    DScriptMgr::AddClassFunction(t, "useingameprofiles", "savegame_useingameprofiles", 1, DUseInGameProfiles,
                                 nullptr);
  }
  VM::VMObject* object = VM::NewTable(SaveGame_pClassTable);
  if (!object) return;
  VM::VarType v;
  VM::SetTable(&v, object);
  VM::SetVar(GLOBAL_SAVEGAME, &v);
}

void SaveGame::DestroyZephyrClass() {
  if (SaveGame_pClassTable && VM::IsCreated()) VM::UnlockObject(SaveGame_pClassTable);
  SaveGame_pClassTable = nullptr;
}
