// The script class "savegame": ten natives through which the save status
// script answers dialogs, sets the save, delete and load-profiles callbacks
// and reads flags, progress and sizes. The natives act on
// SaveGame::mpInstance (the global "savegame" table only carries the class)
// and do nothing, or answer false or 0, without one. Main thread only.

#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

VM::VMObject* SaveGame_pClassTable = nullptr;

namespace {

// Flags take the low byte of argument 1's word, as the script's booleans
// give them; false (reported) when it is missing.
bool FlagArg(int nArgs, const char* where, u8* flag) {
  u32 word;
  if (!ScriptArgs(nArgs, where).GetWord(1, &word)) return false;
  *flag = (u8)word;
  return true;
}

int Size(SaveGame::SizeFn fn) { return fn ? fn() : 0; }

void DAllowUpdates(int nArgs, int) {
  u8 on;
  if (SaveGame* s = SaveGame::mpInstance; s && FlagArg(nArgs, "SaveGame::DAllowUpdates", &on)) s->mAllowUpdates = on;
}

// self alone (or a nil) clears the callback; self and a function sets it;
// more arguments, or one that is not a function, change nothing.
template <void (SaveGame::*Set)(VM::VMObject*)>
void DSetCallback(int nArgs, int) {
  SaveGame* s = SaveGame::mpInstance;
  if (!s || nArgs > 2) return;
  ScriptArgs a(nArgs, "SaveGame::DSetCallback");
  VM::VMObject* fn = a.OptFunction(1);
  if (a.Ok()) (s->*Set)(fn);
}

void DIsAutosaveOn(int, int resultSlot) {
  SaveGame* s = SaveGame::mpInstance;
  VM::ReturnBool(resultSlot, s && s->mAutosave ? 1 : 0);
}

void DSetAutosave(int nArgs, int) {
  u8 on;
  if (SaveGame* s = SaveGame::mpInstance; s && FlagArg(nArgs, "SaveGame::DSetAutosave", &on)) s->mAutosave = on;
}

// doaction(n [, erase]): n's integer part picks the choice; erase is false
// when absent or nil, a boolean's value, and true for anything else.
void DDoAction(int nArgs, int) {
  SaveGame* s = SaveGame::mpInstance;
  if (!s) return;
  ScriptArgs a(nArgs, "SaveGame::DDoAction");
  const float n = a.CheckNumber(1);
  if (!a.Ok() || !(n > -1.0f && n < (float)SaveGame::NUM_CHOICES)) return;
  s->DoAction((int)n, VM::GetAsBool(a.Arg(2)) != 0);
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

namespace {

const ScriptClassRow kSavegameClassRows[] = {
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
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kSavegameClassRowsListed("savegame", {kSavegameClassRows});

}  // namespace

void SaveGame::InitZephyrClass() {
  if (!VM::IsCreated()) return;
  VM::VMObject* cls = ScriptClass_Build(&SaveGame_pClassTable, "savegame", kSavegameClassRows);
  VM::VMObject* object = cls ? VM::NewTable(cls) : nullptr;
  if (!object) return;
  VM::VarType v;
  VM::SetTable(&v, object);
  VM::SetVar(GLOBAL_SAVEGAME, &v);
}

void SaveGame::DestroyZephyrClass() { ScriptClass_Release(&SaveGame_pClassTable); }
