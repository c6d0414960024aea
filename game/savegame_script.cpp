// The script class "savegame": ten natives through which the save status
// script answers dialogs, sets the save, delete and load-profiles callbacks
// and reads flags, progress and sizes. The natives act on
// SaveGame::mpInstance (the global "savegame" table only carries the class)
// and do nothing, or answer false or 0, without one. Main thread only.

#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "script/dscriptmgr.h"
#include "script/scriptclass.h"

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
  static const ScriptClassRow kRows[] = {
      {"allowupdates", nullptr, 2, DAllowUpdates},
      {"setdeletecb", nullptr, -1, DSetCallback<&SaveGame::SetDeleteCB>},
      {"setloadprofilescb", nullptr, -1, DSetCallback<&SaveGame::SetLoadProfilesCB>},
      {"setsavecb", nullptr, -1, DSetCallback<&SaveGame::SetSaveCB>},
      {"isautosaveon", nullptr, 1, DIsAutosaveOn},
      {"setautosave", nullptr, 2, DSetAutosave},
      {"doaction", nullptr, -1, DDoAction},
      {"getprogress", nullptr, 1, DGetProgress},
      {"getsavesize", nullptr, 1, DGetSaveSize},
      {"useingameprofiles", nullptr, 1, DUseInGameProfiles},
  };
  VM::VMObject* cls = ScriptClass_Build(&SaveGame_pClassTable, "savegame", kRows);
  VM::VMObject* object = cls ? VM::NewTable(cls) : nullptr;
  if (!object) return;
  VM::VarType v;
  VM::SetTable(&v, object);
  VM::SetVar(GLOBAL_SAVEGAME, &v);
}

void SaveGame::DestroyZephyrClass() { ScriptClass_Release(&SaveGame_pClassTable); }
