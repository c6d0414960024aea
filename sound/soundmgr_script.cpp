// The script class "soundmgr": its class table of seven natives and the
// global "soundmgr" table. Sound names, event handles, group names, actions
// and flags are the raw 32-bit words of the script values; positions and the
// remote number are numbers. A handle a script kept answers "not playing"
// once its event ended (the kit's handles are generation-checked); a null
// handle is never passed to the kit. The natives act on the manager if one
// exists and never make one. Main thread only.

#include "core/crc32.h"
#include "core/hostnames.h"
#include "host/soundkit.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace Keystone {
namespace Sound {

VM::VMObject* SoundMgr_pClassTable = nullptr;

namespace {

constexpr u32 kGlobalSoundMgr = 0x2712F51F;  // "soundmgr"

// The VM also keeps the class table under a global of its own: a VM that
// lacks it is a new one, and the table kept here went with the old VM.
u32 ClassKey() { return Keystone::Crc32("soundmgr class").Value(); }

void ForgetClassTableOfAGoneVM() {
  if (!SoundMgr_pClassTable) return;
  VM::VarType* kept = VM::IsCreated() ? VM::GetVar(ClassKey()) : nullptr;
  if (!kept || kept->type != VM::T_TABLE || VM::GetTable(kept) != SoundMgr_pClassTable) SoundMgr_pClassTable = nullptr;
}

FMOD::Event* EventOf(u32 word) { return reinterpret_cast<FMOD::Event*>((uintptr_t)word); }

}  // namespace

namespace {

const ScriptClassRow kSoundmgrClassRows[] = {
    {"play", nullptr, -1, SoundMgr::DPlay},
    {"stop", nullptr, -1, SoundMgr::DStop},
    {"stopall", nullptr, 1, SoundMgr::DStopAll},
    {"isplaying", nullptr, -1, SoundMgr::DIsPlaying},
    {"enableducking", nullptr, 2, SoundMgr::DEnableDucking},
    {"handleeventgroup", nullptr, -1, SoundMgr::DHandleEventGroup},
    {"playonremote", nullptr, 3, SoundMgr::DPlayOnRemote},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kSoundmgrClassRowsListed("soundmgr", {kSoundmgrClassRows});

}  // namespace

void SoundMgr::InitZephyrClass() {
  if (!VM::IsCreated()) return;
  ForgetClassTableOfAGoneVM();
  VM::VMObject* cls = ScriptClass_Build(&SoundMgr_pClassTable, "soundmgr", kSoundmgrClassRows);
  if (!cls) return;
  VM::SetVarTable(ClassKey(), cls);
  VM::VMObject* object = VM::NewTable(cls);
  if (!object) return;
  VM::VarType v;
  VM::SetTable(&v, object);
  VM::SetVar(kGlobalSoundMgr, &v);
}

void SoundMgr::DestroyZephyrClass() {
  ForgetClassTableOfAGoneVM();
  if (SoundMgr_pClassTable) {
    VM::VarType nil{VM::T_NIL, 0, 0};
    VM::SetVar(ClassKey(), &nil);
  }
  ScriptClass_Release(&SoundMgr_pClassTable);
}

void SoundMgr::DPlay(int nArgs, int resultSlot) {
  V_t position;
  const V_t* at = nullptr;
  ScriptArgs a(nArgs, "SoundMgr::DPlay");
  if (nArgs == 3) {
    VM::VMObject* t = a.CheckTable(2);
    if (t) DScriptMgr::Table2PosAngle(t, &position, nullptr);
    at = &position;
  } else if (nArgs == 5) {
    position = V_t{a.CheckNumber(2), a.CheckNumber(3), a.CheckNumber(4)};
    at = &position;
  } else if (nArgs != 2) {
    VM::Error("soundmgr:play() : no overloaded function takes %i parameters", nArgs - 1);
    return;
  }
  const u32 sound = a.RawWord(1);
  if (!a.Ok()) return VM::ReturnNil(resultSlot);
  FMOD::Event* event = nullptr;
  if (SoundMgr* mgr = Get()) mgr->Play((int)sound, at, &event);
  VM::ReturnUserdata(resultSlot, event);
}

void SoundMgr::DStop(int nArgs, int) {
  if (nArgs != 2 && nArgs != 3) {
    VM::Error("soundmgr:stop() : no overloaded function takes %i parameters", nArgs - 1);
    return;
  }
  ScriptArgs a(nArgs, "SoundMgr::DStop");
  FMOD::Event* event = EventOf(a.RawWord(1));
  const bool immediate = nArgs == 3 && a.RawWord(2) != 0;
  if (event) event->stop(immediate);
}

void SoundMgr::DStopAll(int, int) {
  if (SoundMgr* mgr = Get()) mgr->StopAll();
}

// Without a handle: not playing.
void SoundMgr::DIsPlaying(int nArgs, int resultSlot) {
  FMOD::Event* event = EventOf(ScriptArgs(nArgs, "SoundMgr::DIsPlaying").Arg(1)->value);
  FMOD_EVENT_STATE state = 0;
  bool playing = event && event->getState(&state) == FMOD_OK && (state & FMOD_EVENT_STATE_PLAYING);
  VM::ReturnBool(resultSlot, playing ? 1 : 0);
}

void SoundMgr::DEnableDucking(int nArgs, int) {
  u32 on;
  if (!ScriptArgs(nArgs, "SoundMgr::DEnableDucking").GetWord(1, &on)) return;
  if (SoundMgr* mgr = Get()) mgr->EnableDucking(on != 0);
}

void SoundMgr::DHandleEventGroup(int nArgs, int resultSlot) {
  VM::ReturnNil(resultSlot);
  if (nArgs < 3) {
    VM::Error("Error: Syntax is soundmgr:handleeventgroup(group, action [, callback])");
    return;
  }
  ScriptArgs a(nArgs, "SoundMgr::DHandleEventGroup");
  const u32 group = a.RawWord(1), action = a.RawWord(2);
  VM::VMObject* callback = VM::GetFunction(a.Arg(3));
  SoundMgr* mgr = Get();
  if (!mgr) return;
  // Host: a group no bank lists is dropped; said once, naming the call.
  if (!mgr->HostListsEventGroup((int)group)) HostNames_ReportLack("sound event group", group);
  mgr->HandleEventGroup((int)group, (int)action, callback, nullptr, nullptr);
}

// Remotes are numbered 1 to 4; any other number starts nothing.
void SoundMgr::DPlayOnRemote(int nArgs, int) {
  ScriptArgs a(nArgs, "SoundMgr::DPlayOnRemote");
  a.Need(3);
  const u32 sound = a.RawWord(1);
  const float number = a.CheckNumber(2);
  if (!a.Ok()) return;
  if (!(number >= 1.0f && number < 5.0f)) {
    VM::Error("Error: Syntax is soundmgr:playonremote(sound, remote 1-4)");
    return;
  }
  SoundEmitter::PlaySoundOnRemote((int)number - 1);
  FMOD::Event* event = nullptr;
  SoundEmitter::Start((int)sound, nullptr, nullptr, &event);
}

}  // namespace Sound
}  // namespace Keystone
