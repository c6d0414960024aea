// Natives of the class "overlay" for save slots, profiles, script tables in
// table files, the player's options and the language (see overlay.h). Most
// forward one call to GameState; the table and profile natives fill the
// overlay's table record and switch it into a save state at once.
//
// Scripts number slots 1..4 and the natives pass slot - 1; a slot outside
// 1..4 answers nil or false and requests nothing. A completion function is
// kept locked until its state calls it (the state unlocks it). Every native
// answers nil (or does nothing) while there is no overlay or no GameState.
//
// Table requests are checked whole before anything changes: a buffer size
// outside 1..TABLE_SIZE_MAX, or memory that runs out for the buffer or the
// profile-name list, refuses the request with one report; the overlay's
// state, table record and old buffer stay as they were, and the completion
// function the request passed is called once with false.

#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "game/gamestate.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "ui/overlay.h"

namespace {

// GameState's slot (0..3) of the script's slot number in argument i, or -1
// (reported by the reader when it is not a number in the unsigned range)
// when it is not from 1 to NumSaveHeaders().
int Slot(ScriptArgs& a, int i) {
  const u32 n = a.CheckUnsigned(i);
  const u32 slots = GameState::pGS ? (u32)GameState::pGS->NumSaveHeaders() : 0u;
  return (a.Ok() && n >= 1 && n <= slots) ? (int)(n - 1) : -1;
}

// The game state, writing nil into the result first; null when there is
// no game state or no overlay.
GameState* Begin(int resultSlot) {
  VM::ReturnNil(resultSlot);
  GameState* gs = Overlay::mpOverlay ? GameState::pGS : nullptr;
  if (!gs) VM::NativeDidNothing();
  return gs;
}

// Keeps fn (locked) as the table record's completion function, dropping
// the one held before.
void HoldDone(Overlay* o, VM::VMObject* fn) { o->mpTableDone.Set(fn); }

// Enters a save state at once: sub-step 0, back to the current state after.
void Enter(Overlay* o, int state) {
  o->mSubStep = 0;
  o->mReturnState = o->mState;
  o->mState = state;
}

// One table request at a time: while a save state runs, the overlay's table
// record and return state belong to it; while GameState cannot take a
// request (another is pending or running), the table file's name and the
// file-name list may belong to that request, and are not changed.
bool TableBusy(const Overlay* o) {
  const GameState* gs = GameState::pGS;
  return (o->mState >= Overlay::STATE_PROFILE_LOAD && o->mState <= Overlay::STATE_BOOT_CHECK) ||
         (gs && !gs->CanRequest());
}

// A table request checked and made whole before it is committed: the size,
// the new buffer and the new profile-name list.
struct TableRequest {
  u32 size = 0;
  u8* buffer = nullptr;
  char** names = nullptr;
  int nNames = 0;
};

void FreeNames(char** names, int n) {
  if (!names) return;
  for (int i = 0; i < n; i++) delete[] names[i];
  delete[] names;
}

// Refuses a request: one report, the parts made freed, and done (the
// function the request passed, if any) called once with false.
// A null why: the reader has reported already.
void Refuse(TableRequest* t, VM::VMObject* done, const char* name, const char* why, int size) {
  if (why)
    VM::Error("*** %s - Error, %s (buffer size %d, at most %u) ***\n", name, why, size,
              (unsigned)Overlay::TABLE_SIZE_MAX);
  delete[] t->buffer;
  FreeNames(t->names, t->nNames);
  *t = TableRequest{};
  if (!done) return;
  HostScriptCall().Bool(0).Call(done);
}

// Checks the size of argument sizeArg and makes the buffer (when withBuffer)
// and nNames profile-name entries (when nNames > 0); false when refused.
bool PrepareTable(ScriptArgs& a, int sizeArg, bool withBuffer, int nNames, VM::VMObject* done, const char* name,
                  TableRequest* t) {
  const int size = a.CheckInt(sizeArg);
  if (!a.Ok()) {
    Refuse(t, done, name, nullptr, 0);
    return false;
  }
  if (Overlay::mpOverlay && TableBusy(Overlay::mpOverlay)) {
    Refuse(t, done, name, "a table request is still running", size);
    return false;
  }
  if (size <= 0 || (u32)size > Overlay::TABLE_SIZE_MAX) {
    Refuse(t, done, name, "buffer size out of range", size);
    return false;
  }
  t->size = (u32)size;
  if (withBuffer && !(t->buffer = new (std::nothrow) u8[t->size]())) {
    Refuse(t, done, name, "no memory for the table buffer", size);
    return false;
  }
  if (nNames > 0) {
    t->names = new (std::nothrow) char*[nNames]();
    bool made = t->names != nullptr;
    for (int i = 0; made && i < nNames; i++, t->nNames++)
      made = (t->names[i] = new (std::nothrow) char[Overlay::PROFILE_NAME_SIZE]()) != nullptr;
    if (!made) {
      Refuse(t, done, name, "no memory for the profile-name list", size);
      return false;
    }
  }
  return true;
}

// Commits a prepared request: the new buffer (or none) and size in place
// of the old, the new profile-name list when one was made (or when
// replaceNames), and the save state entered.
void CommitTable(Overlay* o, TableRequest* t, bool replaceNames, int state) {
  if (t->names || replaceNames) {
    FreeNames(o->mapProfileNames, o->mnProfileCapacity);
    o->mapProfileNames = t->names;
    o->mnProfileCapacity = t->nNames;
  }
  o->mnProfileNames = 0;
  delete[] o->mpTableBuffer;
  o->mpTableBuffer = t->buffer;
  o->mTableSize = t->size;
  *t = TableRequest{};
  Enter(o, state);
}

// "reloadtables" and "dobootcheck": (n, size, done, names...). The count
// of names is at most the n asked for and at most those passed; a name
// that is not a string is empty.
Overlay* TableList(int nArgs, int r, const char* name, int state) {
  ScriptArgs a(nArgs, name);
  GameState* gs = Begin(r);
  Overlay* o = Overlay::mpOverlay;
  int n = a.CheckInt(1);
  VM::VMObject* done = a.OptFunction(3);
  if (!gs || !o) return nullptr;
  const int passed = nArgs > 4 ? nArgs - 4 : 0;
  if (n > passed) n = passed;
  if (n < 0) n = 0;
  TableRequest t;
  if (!PrepareTable(a, 2, false, n, done, name, &t)) return nullptr;
  for (int i = 0; i < n; i++) {
    const VM::VarType* v = a.Arg(4 + i);
    const char* file = VM::IsString(v) ? VM::GetStringText(VM::ObjectOf(v)) : nullptr;
    gs->SetLoadFileName(n, i, file ? file : "");
  }
  HoldDone(o, done);
  CommitTable(o, &t, true, state);  // the headers are read, no table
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
  ScriptArgs a(nArgs, "Overlay::DGetSaveName");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  if (!gs || s < 0 || !gs->isSaveUsed(s)) return;
  ReturnText(r, gs->GetSaveNameString(s));
}

void Overlay::DGetSaveDescString(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DGetSaveDescString");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  if (!gs || s < 0) return;
  ReturnText(r, DB_GetString(gs->GetSaveDescID(s)));
}

void Overlay::DGetSaveDescId(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DGetSaveDescId");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  if (!gs || s < 0) return;
  if (VM::VarType* v = VM::AbsSlot(r)) VM::Put(v, VM::T_USERDATA, gs->GetSaveDescID(s));
}

void Overlay::DIsSaveUsed(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DIsSaveUsed");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  if (gs && a.Ok()) VM::ReturnBool(r, s >= 0 && gs->isSaveUsed(s) ? 1 : 0);
}

void Overlay::DIsGameSaved(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DIsGameSaved");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  if (!gs || !a.Ok()) return;
  if (s < 0) {
    VM::ReturnBool(r, 0);
    return;
  }
  gs->SetSaveGameName((int)gs->GetSaveGameName(s));
  VM::ReturnBool(r, gs->GetSaveGameName(s) != 0);
}

void Overlay::DIsDefaultName(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DIsDefaultName");
  GameState* gs = Begin(r);
  const char* name = a.CheckString(1);
  if (gs && a.Ok()) VM::ReturnBool(r, strcmp(name, gs->GetDefaultSaveString()) == 0);
}

void Overlay::DSetNewSave(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetNewSave");
  GameState* gs = Begin(r);
  const int s = Slot(a, 1);
  const char* name = a.OptString(2, "");
  if (!gs || !a.Ok()) return;
  if (s < 0) {
    VM::ReturnBool(r, 0);
    return;
  }
  // A save that could not be taken leaves the game as it was.
  if (TableBusy(mpOverlay)) {
    VM::Error("*** Overlay::DSetNewSave - Error, a save request is still pending or running ***\n");
    VM::ReturnBool(r, 0);
    return;
  }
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
  // With the save layer's autosave flag off the request is refused when it
  // is handed on (the save callback then gets 0): the answer is false, as
  // nothing will be written.
  const int taken = gs->McSave(s, 1);
  VM::ReturnBool(r, taken && !gs->HostSavesRefused() && gs->IsSaveStatusOK() ? 1 : 0);
}

void Overlay::DSetDefaultSaveName(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetDefaultSaveName");
  GameState* gs = Begin(r);
  const char* name = a.CheckString(1);
  if (gs && a.Ok()) gs->SetDefaultSaveString(name);
}

void Overlay::DSetDefaultSaveDesc(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetDefaultSaveDesc");
  GameState* gs = Begin(r);
  const u32 id = a.CheckWord(1);
  if (gs && a.Ok()) gs->SetDefaultSaveDescription((int)id);
}

// The index is GameState's own (0..3), not lowered by 1.
void Overlay::DSetDefaultSaveIndex(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetDefaultSaveIndex");
  GameState* gs = Begin(r);
  const int index = a.CheckInt(1);
  if (gs && a.Ok() && index >= 0 && index < gs->NumSaveHeaders()) gs->SetCurrentSaveIndex(index);
}

void Overlay::DDeleteSave(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DDeleteSave");
  GameState* gs = Begin(r);
  if (!gs || !a.Need(2)) return;
  const VM::VarType* v = a.Arg(1);
  // Refused while a save state or another request runs: the table file's
  // name and the slot belong to it.
  const char* refused = "*** Overlay::DDeleteSave - Error, a save request is still pending or running ***\n";
  if (VM::IsNumber(v)) {
    const int s = Slot(a, 1);
    if (s < 0 || !gs->isSaveUsed(s)) return;
    if (TableBusy(mpOverlay))
      VM::Error("%s", refused);
    else
      gs->DeleteProfile(s);
  } else if (VM::IsString(v)) {
    const char* table = a.CheckString(1);
    if (!a.Ok()) return;
    if (TableBusy(mpOverlay)) {
      VM::Error("%s", refused);
      return;
    }
    gs->SetTableSaveGameName(table);
    gs->McDeleteTable();
  }
}

void Overlay::DReloadProfiles(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DReloadProfiles");
  Overlay* o = Begin(r) ? mpOverlay : nullptr;
  const u32 mode = a.CheckWord(1);
  if (!o || !a.Ok()) return;
  if (TableBusy(o)) {
    VM::Error("*** Overlay::DReloadProfiles - Error, a table request is still running ***\n");
    return;
  }
  o->mProfileLoadMode = mode;
  Enter(o, STATE_PROFILE_LOAD);
}

void Overlay::DDoBootCheck(int nArgs, int r) {
  if (TableList(nArgs, r, "Overlay::DDoBootCheck", STATE_BOOT_CHECK)) GameState::pGS->McBootCheck();
}

// ---- Script tables in table files -------------------------------------------------------

// (file, profile, global, size [, done])
void Overlay::DSaveTable(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSaveTable");
  GameState* gs = Begin(r);
  Overlay* o = mpOverlay;
  VM::VMObject* done = nArgs > 5 ? a.OptFunction(5) : nullptr;
  const char* file = a.CheckString(1);
  const char* profile = a.CheckString(2);
  const u32 global = a.CheckWord(3);
  TableRequest t;
  if (!gs || !o || !PrepareTable(a, 4, true, 0, done, "Overlay::DSaveTable", &t)) return;
  HoldDone(o, done);
  o->mTableName = global;
  // Host: the global the save reads its table from: one that holds none
  // saves an empty table, said once with the call.
  HostNames_LookedUp("script global", global);
  const VM::VarType* held = VM::GetVar(global);
  if (!held || !VM::GetTable(held)) HostNames_ReportLack("script global", global);
  gs->SetDefaultSaveString(profile);
  gs->SetTableSaveGameName(file);
  CommitTable(o, &t, false, STATE_TABLE_SAVE);
}

// (file, global, size [, done]): with 4 arguments in all the completion
// function is cleared, with 5 it is set, with any other count it stays.
void Overlay::DLoadTable(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DLoadTable");
  GameState* gs = Begin(r);
  Overlay* o = mpOverlay;
  VM::VMObject* done = nArgs == 5 ? a.OptFunction(4) : nullptr;
  const char* file = a.CheckString(1);
  const u32 global = a.CheckWord(2);
  TableRequest t;
  if (!gs || !o || !PrepareTable(a, 3, true, 0, done, "Overlay::DLoadTable", &t)) return;
  if (nArgs == 5 || nArgs == 4) HoldDone(o, done);
  o->mTableName = global;
  gs->SetTableSaveGameName(file);
  CommitTable(o, &t, false, STATE_TABLE_LOAD);
}

void Overlay::DReloadTables(int nArgs, int r) { TableList(nArgs, r, "Overlay::DReloadTables", STATE_TABLE_RELOAD); }

void Overlay::DGetTableProfileName(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DGetTableProfileName");
  VM::ReturnNil(r);
  const int i = a.CheckInt(1);
  const Overlay* o = mpOverlay;
  if (!o || !o->mapProfileNames || !a.Ok() || i < 0 || i >= o->mnProfileCapacity) return;
  ReturnText(r, o->mapProfileNames[i]);
}

// ---- Options and language ---------------------------------------------------------------

namespace {

// Options natives that take one argument: the game state when the argument
// was read (by read) and there is one.
template <typename T, typename Read, typename Apply>
void SetOption(int nArgs, int r, const char* where, Read read, Apply apply) {
  ScriptArgs a(nArgs, where);
  GameState* gs = Begin(r);
  const T value = read(a);
  if (gs && a.Ok()) apply(gs, value);
}
u32 WordArg(ScriptArgs& a) { return a.CheckWord(1); }
float NumberArg(ScriptArgs& a) { return a.CheckNumber(1); }
int IntArg(ScriptArgs& a) { return a.CheckInt(1); }

}  // namespace

void Overlay::DIsVibration(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isVibrationOn(); });
}
void Overlay::DSetVibration(int nArgs, int r) {
  SetOption<u32>(nArgs, r, "Overlay::DSetVibration", WordArg, [](GameState* gs, u32 on) { gs->VibrationSet((int)on, 1); });
}
void Overlay::DSetVolumeBg(int nArgs, int r) {
  SetOption<float>(nArgs, r, "Overlay::DSetVolumeBg", NumberArg, [](GameState* gs, float v) { gs->VolumeBgmSet(v); });
}
void Overlay::DSetVolumeSfx(int nArgs, int r) {
  SetOption<float>(nArgs, r, "Overlay::DSetVolumeSfx", NumberArg, [](GameState* gs, float v) { gs->VolumeSfxSet(v); });
}
void Overlay::DSetVolumeVoice(int nArgs, int r) {
  SetOption<float>(nArgs, r, "Overlay::DSetVolumeVoice", NumberArg, [](GameState* gs, float v) { gs->VolumeVoSet(v); });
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
  SetOption<int>(nArgs, r, "Overlay::DSetAudioType", IntArg,
                 [](GameState* gs, int mode) { gs->AudioOutputSet((AudioOutput_t)mode); });
}
void Overlay::DIsSubtitles(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isSubtitlesDisplayed() != 0; });
}
void Overlay::DSetSubtitles(int nArgs, int r) {
  SetOption<u32>(nArgs, r, "Overlay::DSetSubtitles", WordArg,
                 [](GameState* gs, u32 on) { gs->DisplaySubtitlesSet((int)on); });
}
void Overlay::DRestoreControllerDefaults(int, int r) {
  if (GameState* gs = Begin(r)) gs->ControllerDefaultsRestore();
}
void Overlay::DRestoreAudioDefaults(int, int r) {
  if (GameState* gs = Begin(r)) gs->AudioDefaultsRestore();
}
void Overlay::DSetPitchInversion(int nArgs, int r) {
  SetOption<u32>(nArgs, r, "Overlay::DSetPitchInversion", WordArg,
                 [](GameState* gs, u32 on) { gs->PitchInvertedSet((int)on); });
}
void Overlay::DGetPitchInversion(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isPitchInverted(); });
}
void Overlay::DSetYawInversion(int nArgs, int r) {
  SetOption<u32>(nArgs, r, "Overlay::DSetYawInversion", WordArg,
                 [](GameState* gs, u32 on) { gs->YawInvertedSet((int)on); });
}
void Overlay::DGetYawInversion(int, int r) {
  ReturnBoolOf(r, [](GameState* gs) { return gs->isYawInverted(); });
}
// Scripts count languages from 1 here and from 0 in "setlanguage".
void Overlay::DGetLanguage(int, int r) {
  ReturnNumberOf(r, [](GameState* gs) { return (float)((int)gs->Language() + 1); });
}
void Overlay::DSetLanguage(int nArgs, int r) {
  SetOption<int>(nArgs, r, "Overlay::DSetLanguage", IntArg,
                 [](GameState* gs, int language) { gs->LanguageSet((TextLanguage_t)language); });
}
void Overlay::DSetStringLoadedCB(int nArgs, int r) {
  ScriptArgs a(nArgs, "Overlay::DSetStringLoadedCB");
  GameState* gs = Begin(r);
  VM::VMObject* fn = nArgs == 2 ? a.OptFunction(1) : nullptr;
  if (!gs || !a.Ok()) return;
  if (nArgs == 1 || nArgs == 2) gs->SetStringLoadedCB(fn);
}

// ---- Kept for the script interface ------------------------------------------------------

void Overlay::DNothing(int, int) {}
void Overlay::DCheckMemoryStickSwap(int, int r) { VM::ReturnNumber(r, 0.0f); }
