// Natives of the class "overlay" for save slots, profiles, script tables in
// table files, the player's options and the language (see overlay.h). Most
// forward one call to GameState; the table and profile natives fill the
// overlay's table record and switch it into a save state at once.
//
// Scripts number slots 1..4 and the natives pass slot - 1; a slot outside
// 1..4 answers nil or false and requests nothing. A completion function is
// kept locked until its state calls it (the state unlocks it). A table
// buffer size of 0 or less is refused and the state is not entered. Every
// native answers nil (or does nothing) while there is no overlay or no
// GameState.

#include <cstring>

#include "core/crc32.h"
#include "core/db.h"
#include "game/gamestate.h"
#include "script/dscriptmgr.h"
#include "ui/overlay.h"

namespace {

// Argument i of a call with nArgs slots; nil when it was not given.
const VM::VarType* Arg(int nArgs, int i) {
  static const VM::VarType kNil = {};
  return i < nArgs ? VM::Slot(i) : &kNil;
}
u32 Raw(int nArgs, int i) { return Arg(nArgs, i)->value; }
float Number(int nArgs, int i) { return VM::IsNumber(Arg(nArgs, i)) ? VM::GetNumber(Arg(nArgs, i)) : 0.0f; }
// The number truncated toward zero, saturated; 0 for NaN and non-numbers.
int Int(int nArgs, int i) {
  const float f = Number(nArgs, i);
  if (!(f == f)) return 0;
  if (f >= 2147483647.0f) return 0x7FFFFFFF;
  if (f <= -2147483648.0f) return (int)0x80000000;
  return (int)f;
}
// The string's text; null for anything else.
const char* Text(int nArgs, int i) {
  const VM::VarType* v = Arg(nArgs, i);
  return VM::IsString(v) ? VM::GetStringText(VM::ObjectOf(v)) : nullptr;
}
// The function argument, null for anything else.
VM::VMObject* Fn(int nArgs, int i) { return VM::GetFunction(Arg(nArgs, i)); }

// GameState's slot (0..3) of the script's slot number in argument i, or -1
// when it is not a number from 1 to NumSaveHeaders().
int Slot(int nArgs, int i) {
  const float f = Number(nArgs, i);
  const int slots = GameState::pGS ? GameState::pGS->NumSaveHeaders() : 0;
  if (!VM::IsNumber(Arg(nArgs, i)) || !(f >= 1.0f && f < (float)slots + 1.0f)) return -1;
  return (int)f - 1;
}

// The game state, writing nil into the result first; null when there is
// no game state or no overlay.
GameState* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  return Overlay::mpOverlay ? GameState::pGS : nullptr;
}

// Keeps fn (locked) as the table record's completion function, dropping
// the one held before.
void HoldDone(Overlay* o, VM::VMObject* fn) {
  if (fn) VM::LockObject(fn);
  if (o->mpTableDone) VM::UnlockObject(o->mpTableDone);
  o->mpTableDone = fn;
}

// The table buffer size of argument i; 0 (reported) when it is not above 0.
u32 BufferSize(int nArgs, int i, const char* name) {
  const int size = Int(nArgs, i);
  if (size <= 0) {
    VM::Error("*** overlay:%s - Error, the buffer size %d is not above 0 ***\n", name, size);
    return 0;
  }
  return (u32)size;
}

// The table size, with a fresh zero-filled buffer of that size (or none,
// for requests that read the files' headers only) in place of the old one,
// so a buffer is never smaller than the size.
void NewTableBuffer(Overlay* o, u32 size, bool withBuffer) {
  delete[] o->mpTableBuffer;
  o->mpTableBuffer = withBuffer ? new u8[size]() : nullptr;
  o->mTableSize = size;
}

// Enters a save state at once: sub-step 0, back to the current state after.
void Enter(Overlay* o, int state) {
  o->mSubStep = 0;
  o->mReturnState = o->mState;
  o->mState = state;
}

// Hands the file names of arguments 4.. to GameState: at most the n asked
// for and at most those passed; a name that is not a string is empty. The
// count used.
int FileNames(GameState* gs, int nArgs) {
  int n = Int(nArgs, 1);
  const int passed = nArgs > 4 ? nArgs - 4 : 0;
  if (n > passed) n = passed;
  if (n < 0) n = 0;
  for (int i = 0; i < n; i++) {
    const char* name = Text(nArgs, 4 + i);
    gs->SetLoadFileName(n, i, name ? name : "");
  }
  return n;
}

// Replaces the profile-name list with n empty entries; the capacity is the
// number of entries made (0 without memory).
void NewProfileList(Overlay* o, int n) {
  if (o->mapProfileNames) {
    for (int i = 0; i < o->mnProfileCapacity; i++) delete[] o->mapProfileNames[i];
    delete[] o->mapProfileNames;
  }
  o->mapProfileNames = nullptr;
  o->mnProfileCapacity = 0;
  o->mnProfileNames = 0;
  if (n <= 0) return;
  o->mapProfileNames = new char*[n];
  for (int i = 0; i < n; i++) o->mapProfileNames[i] = new char[Overlay::PROFILE_NAME_SIZE]();
  o->mnProfileCapacity = n;
}

// The overlay for a table request whose buffer size is argument sizeArg,
// with the size in *size; null (the request refused) without an overlay or
// a game state, or for a size of 0 or less.
Overlay* TableRequest(int nArgs, int r, int sizeArg, const char* name, u32* size) {
  GameState* gs = Begin(r);
  if (!gs || !Overlay::mpOverlay) return nullptr;
  *size = BufferSize(nArgs, sizeArg, name);
  return *size ? Overlay::mpOverlay : nullptr;
}

// "reloadtables" and "dobootcheck": (n, size, done, names...).
Overlay* TableList(int nArgs, int r, const char* name, int state) {
  u32 size = 0;
  Overlay* o = TableRequest(nArgs, r, 2, name, &size);
  if (!o) return nullptr;
  const int n = FileNames(GameState::pGS, nArgs);
  HoldDone(o, Fn(nArgs, 3));
  NewProfileList(o, n);
  NewTableBuffer(o, size, false);  // the headers are read, no table
  Enter(o, state);
  return o;
}

// The boolean of a GameState query, false without one.
template <typename F>
void ReturnBoolOf(int r, F query) {
  GameState* gs = Begin(r);
  if (gs) VM::ReturnBool(r, query(gs) ? 1 : 0);
}
template <typename F>
void ReturnNumberOf(int r, F query) {
  GameState* gs = Begin(r);
  if (gs) VM::ReturnNumber(r, query(gs));
}

// Returns text as a new script string when it is not empty; nil otherwise.
void ReturnText(int r, const char* text) {
  if (!text || !*text) return;
  if (VM::VMObject* s = VM::NewString(text)) VM::ReturnString(r, s);
}

}  // namespace

// ---- Save slots and profiles ------------------------------------------------------------

void Overlay::DNumSaveGames(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return (float)gs->NumSaveHeaders(); });
}

void Overlay::DGetSaveName(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int s = Slot(nArgs, 1);
  if (!gs || s < 0 || !gs->isSaveUsed(s)) return;
  ReturnText(r, gs->GetSaveNameString(s));
}

void Overlay::DGetSaveDescString(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int s = Slot(nArgs, 1);
  if (!gs || s < 0) return;
  ReturnText(r, DB_GetString(gs->GetSaveDescID(s)));
}

void Overlay::DGetSaveDescId(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int s = Slot(nArgs, 1);
  if (!gs || s < 0) return;
  if (VM::VarType* v = VM::AbsSlot(r)) VM::Put(v, VM::T_USERDATA, gs->GetSaveDescID(s));
}

void Overlay::DIsSaveUsed(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int s = Slot(nArgs, 1);
  if (gs) VM::ReturnBool(r, s >= 0 && gs->isSaveUsed(s) ? 1 : 0);
}

void Overlay::DIsGameSaved(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int s = Slot(nArgs, 1);
  if (!gs) return;
  if (s < 0) {
    VM::ReturnBool(r, 0);
    return;
  }
  gs->SetSaveGameName((int)gs->GetSaveGameName(s));
  VM::ReturnBool(r, gs->GetSaveGameName(s) != 0);
}

void Overlay::DIsDefaultName(int nArgs, int r) {
  GameState* gs = Begin(r);
  const char* name = Text(nArgs, 1);
  if (gs) VM::ReturnBool(r, name && strcmp(name, gs->GetDefaultSaveString()) == 0);
}

void Overlay::DSetNewSave(int nArgs, int r) {
  GameState* gs = Begin(r);
  if (!gs) return;
  const int s = Slot(nArgs, 1);
  if (s < 0) {
    VM::ReturnBool(r, 0);
    return;
  }
  const char* name = Text(nArgs, 2);
  if (!name) name = "";
  gs->FlushGame();
  gs->FlushMission();
  gs->FlushOptions();
  gs->FlushHeader(s);
  gs->SetProfile(name, s);
  gs->SetDefaultSaveString(name);
  // A new game has not started yet: missionmgr.save.is_started = nil.
  static const u32 kMissionMgr = Keystone::Crc32("missionmgr").Value();
  static const u32 kSave = Keystone::Crc32("save").Value();
  static const u32 kIsStarted = Keystone::Crc32("is_started").Value();
  VM::VarType* mgr = VM::GetVar(kMissionMgr);
  VM::VMObject* mgrTable = mgr ? VM::GetTable(mgr) : nullptr;
  VM::VarType* save = mgrTable ? VM::GetTableVar(mgrTable, kSave) : nullptr;
  if (VM::VMObject* saveTable = save ? VM::GetTable(save) : nullptr) {
    const VM::VarType nil = {};
    VM::SetTableVar(saveTable, kIsStarted, &nil);
  }
  gs->CommitGame(0);
  gs->CommitOptions();
  gs->McSave(s, 1);
  VM::ReturnBool(r, gs->IsSaveStatusOK() ? 1 : 0);
}

void Overlay::DSetDefaultSaveName(int nArgs, int r) {
  GameState* gs = Begin(r);
  const char* name = Text(nArgs, 1);
  if (gs && name) gs->SetDefaultSaveString(name);
}

void Overlay::DSetDefaultSaveDesc(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->SetDefaultSaveDescription((int)Raw(nArgs, 1));
}

// The index is GameState's own (0..3), not lowered by 1.
void Overlay::DSetDefaultSaveIndex(int nArgs, int r) {
  GameState* gs = Begin(r);
  const int index = Int(nArgs, 1);
  if (gs && index >= 0 && index < gs->NumSaveHeaders()) gs->SetCurrentSaveIndex(index);
}

void Overlay::DDeleteSave(int nArgs, int r) {
  GameState* gs = Begin(r);
  if (!gs) return;
  if (VM::IsNumber(Arg(nArgs, 1))) {
    const int s = Slot(nArgs, 1);
    if (s >= 0 && gs->isSaveUsed(s)) gs->DeleteProfile(s);
  } else if (const char* table = Text(nArgs, 1)) {
    gs->SetTableSaveGameName(table);
    gs->McDeleteTable();
  }
}

void Overlay::DReloadProfiles(int nArgs, int r) {
  Overlay* o = Begin(r) ? mpOverlay : nullptr;
  if (!o) return;
  o->mProfileLoadMode = Raw(nArgs, 1);
  Enter(o, STATE_PROFILE_LOAD);
}

void Overlay::DDoBootCheck(int nArgs, int r) {
  if (TableList(nArgs, r, "dobootcheck", STATE_BOOT_CHECK)) GameState::pGS->McBootCheck();
}

// ---- Script tables in table files -------------------------------------------------------

// (file, profile, global, size [, done])
void Overlay::DSaveTable(int nArgs, int r) {
  u32 size = 0;
  Overlay* o = TableRequest(nArgs, r, 4, "savetable", &size);
  if (!o) return;
  GameState* gs = GameState::pGS;
  HoldDone(o, nArgs > 5 ? Fn(nArgs, 5) : nullptr);
  Enter(o, STATE_TABLE_SAVE);
  o->mTableName = Raw(nArgs, 3);
  o->mnProfileNames = 0;
  const char* profile = Text(nArgs, 2);
  const char* file = Text(nArgs, 1);
  gs->SetDefaultSaveString(profile ? profile : "");
  gs->SetTableSaveGameName(file ? file : "");
  NewTableBuffer(o, size, true);
}

// (file, global, size [, done]): with 4 arguments in all the completion
// function is cleared, with 5 it is set, with any other count it stays.
void Overlay::DLoadTable(int nArgs, int r) {
  u32 size = 0;
  Overlay* o = TableRequest(nArgs, r, 3, "loadtable", &size);
  if (!o) return;
  if (nArgs == 5)
    HoldDone(o, Fn(nArgs, 4));
  else if (nArgs == 4)
    HoldDone(o, nullptr);
  Enter(o, STATE_TABLE_LOAD);
  o->mTableName = Raw(nArgs, 2);
  o->mnProfileNames = 0;
  const char* file = Text(nArgs, 1);
  GameState::pGS->SetTableSaveGameName(file ? file : "");
  NewTableBuffer(o, size, true);
}

void Overlay::DReloadTables(int nArgs, int r) { TableList(nArgs, r, "reloadtables", STATE_TABLE_RELOAD); }

void Overlay::DGetTableProfileName(int nArgs, int r) {
  VM::ReturnNil(r);
  const Overlay* o = mpOverlay;
  if (!o || !o->mapProfileNames || !VM::IsNumber(Arg(nArgs, 1))) return;
  const int i = Int(nArgs, 1);
  if (i < 0 || i >= o->mnProfileCapacity) return;
  ReturnText(r, o->mapProfileNames[i]);
}

// ---- Options and language ---------------------------------------------------------------

void Overlay::DIsVibration(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isVibrationOn(); });
}
void Overlay::DSetVibration(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->VibrationSet((int)Raw(nArgs, 1), 1);
}
void Overlay::DSetVolumeBg(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->VolumeBgmSet(Number(nArgs, 1));
}
void Overlay::DSetVolumeSfx(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->VolumeSfxSet(Number(nArgs, 1));
}
void Overlay::DSetVolumeVoice(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->VolumeVoSet(Number(nArgs, 1));
}
void Overlay::DGetVolumeBg(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return gs->VolumeBgm(); });
}
void Overlay::DGetVolumeSfx(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return gs->VolumeSfx(); });
}
void Overlay::DGetVolumeVoice(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return gs->VolumeVo(); });
}
void Overlay::DGetAudioType(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return (float)(int)gs->AudioOutput(); });
}
void Overlay::DSetAudioType(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->AudioOutputSet((AudioOutput_t)Int(nArgs, 1));
}
void Overlay::DIsSubtitles(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isSubtitlesDisplayed() != 0; });
}
void Overlay::DSetSubtitles(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->DisplaySubtitlesSet((int)Raw(nArgs, 1));
}
void Overlay::DRestoreControllerDefaults(int, int r) {
  if (GameState* gs = Begin(r)) gs->ControllerDefaultsRestore();
}
void Overlay::DRestoreAudioDefaults(int, int r) {
  if (GameState* gs = Begin(r)) gs->AudioDefaultsRestore();
}
void Overlay::DSetPitchInversion(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->PitchInvertedSet((int)Raw(nArgs, 1));
}
void Overlay::DGetPitchInversion(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isPitchInverted(); });
}
void Overlay::DSetYawInversion(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->YawInvertedSet((int)Raw(nArgs, 1));
}
void Overlay::DGetYawInversion(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isYawInverted(); });
}
// Scripts count languages from 1 here and from 0 in "setlanguage".
void Overlay::DGetLanguage(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return (float)((int)gs->Language() + 1); });
}
void Overlay::DSetLanguage(int nArgs, int r) {
  if (GameState* gs = Begin(r)) gs->LanguageSet((TextLanguage_t)Int(nArgs, 1));
}
void Overlay::DSetStringLoadedCB(int nArgs, int r) {
  GameState* gs = Begin(r);
  if (!gs) return;
  if (nArgs == 1)
    gs->SetStringLoadedCB(nullptr);
  else if (nArgs == 2)
    gs->SetStringLoadedCB(Fn(nArgs, 1));
}

// ---- Kept for the script interface ------------------------------------------------------

void Overlay::DNothing(int, int) {}
void Overlay::DCheckMemoryStickSwap(int, int r) { VM::ReturnNumber(r, 0.0f); }
