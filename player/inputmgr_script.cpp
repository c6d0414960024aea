// The "inputmgr" script class (see inputmgr.h): channels, players, rumble,
// the left-hand flag, the remote speaker and the input callbacks.
//
// Every native reads its arguments through ScriptArgs (count, types and
// ranges) before it acts; argument 0 is the "inputmgr" table itself.

#include <cstdio>

#include "core/controllermgr.h"
#include "core/hostnames.h"
#include "core/crc32.h"
#include "core/input.h"
#include "core/reversecrc32mgr.h"
#include "host/pad.h"
#include "player/inputmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"

namespace {

// Binds script calls to the controller code. Natives that take arguments read them all first and
// act only when every one passed, so a refused call leaves the state as it was. The two publish
// flags and the callback slots live in InputMgr::mpInstance; the other natives go to
// ControllerMgr, to a player's Input record or to the pad library. kInputmgrClassRows pairs the
// script names with the natives, GetZephyrClass builds the class table from it into
// gInputMgrClass, and DestroyZephyrClass lets that table go.
VM::VMObject* gInputMgrClass = nullptr;

constexpr int kSpeakerBlockSize = 6;
struct SpeakerBlock {
  u32 name;
  u8 data[kSpeakerBlockSize];
};
// Found by the hash of the script's string, in a plain search from the top. All blocks have the
// same length, so the send call can use kSpeakerBlockSize for each of them.
const SpeakerBlock kSpeakerBlocks[] = {
    {0x323895DD, {0x8A, 0x01, 0x81, 0xF0, 0xF0, 0x0F}},
    {0x130181C4, {0x8A, 0x02, 0x81, 0xF0, 0xF0, 0x0F}},  // "close"
    {0xA47083A4, {0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F}},  // "open"
};

// Channels count from 0 in this helper, so 0..3 pass and 4 is refused. The returned number may be
// used only after a.Ok() has been tested. DSetInputCB doesn't use it, because its channels count
// from 1.
int Channel0(ScriptArgs& a, int slot) { return a.CheckIntIn(slot, 0, InputMgr::NUM_CHANNELS - 1); }
int Player1(ScriptArgs& a, int slot) { return a.CheckIntIn(slot, 1, ControllerMgr::NUM_PLAYERS); }

void DScriptUseCurrentButtons(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:scriptusecurrentbuttons");
  const bool on = a.CheckBool(1);
  // Without a manager there is nowhere to keep the flag, so the call is dropped and the script
  // still gets nil.
  if (a.Ok() && InputMgr::mpInstance) InputMgr::mpInstance->useCurrentButtons = (u8)on;
  VM::ReturnNil(result);
}

void DScriptUseRepeatButtons(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:scriptuserepeatbuttons");
  const bool on = a.CheckBool(1);
  if (a.Ok() && InputMgr::mpInstance) InputMgr::mpInstance->useRepeatButtons = (u8)on;
  VM::ReturnNil(result);
}

// Gives the function's known name, or else its hash as text written into hex. The result may point
// into the caller's buffer, so it must not be kept longer than that buffer. The hash text needs 11
// bytes with its terminator, and the caller's 16 are enough.
const char* FunctionName(const VM::VMObject* f, char* hex, size_t size) {
  const u32 crc = VM::GetFunctionName(f);
  if (const char* name = Keystone::ReverseCrc32MgrSingleton::Instance().Get(Keystone::Crc32((int)crc))) return name;
  snprintf(hex, size, "0x%08X", crc);
  return hex;
}

// setinputcb(channel 1..4, f or nil [, add = true]).
void DSetInputCB(int nArgs, int result) {
  // Set before anything else because this native leaves at many points, and each of them must have
  // answered the script.
  VM::ReturnNil(result);
  ScriptArgs a(nArgs, "inputmgr:setinputcb");
  a.Need(3);
  const int channel = a.CheckIntIn(1, 1, InputMgr::NUM_CHANNELS);
  InputMgr* m = InputMgr::mpInstance;
  if (!a.Ok() || !m) return;
  // Channels count from 1 in this native, so channel 4 uses callbacks[3].
  HostScriptFunctionRef* slots = m->callbacks[channel - 1];
  const VM::VarType* fv = a.Arg(2);
  if (VM::IsNil(fv)) {
    bool held = false;
    // Nil empties all three slots of the channel. Each slot is tested before its own Reset, since
    // afterwards there would be no telling whether it had held a function.
    for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) {
      held = held || slots[i];
      slots[i].Reset();
    }
    if (!held) VM::NativeDidNothing();  // nothing to clear
    return;
  }
  VM::VMObject* f = VM::GetFunction(fv);
  if (!f) return;
  // A missing third argument means add; only one that is given and reads as false asks for
  // removal.
  const bool add = !a.Has(3) || VM::GetAsBool(a.Arg(3)) != 0;
  for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) {
    if (slots[i].Get() != f) continue;
    if (!add) {
      slots[i].Reset();
      return;
    }
    char hex[16];
    VM::Error("inputmgr:setinputcb - trying to add inputcb [%s] that's already being used.\n",
              FunctionName(f, hex, sizeof hex));
  }
  // Removal leaves a gap where the function was, so the first empty slot is searched for rather
  // than kept as a count. With slots 0 and 2 in use, the new function goes into slot 1.
  for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) {
    if (!slots[i]) {
      slots[i].Set(f);
      VM::NativeDidWork();  // added, whatever the report on a copy already held says
      return;
    }
  }
  VM::Error("inputmgr:setinputcb - inputcb is full (max = %d).\n", InputMgr::NUM_CALLBACKS);
}

void DEnableChannel(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:enablechannel");
  const int c = Channel0(a, 1);
  if (a.Ok()) ControllerMgr::EnableChannel(c);
  VM::ReturnNil(result);
}

void DEnableAllChannels(int, int result) {
  ControllerMgr::EnableAllChannels();
  VM::ReturnNil(result);
}

void DDisableChannel(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:disablechannel");
  const int c = Channel0(a, 1);
  if (a.Ok()) ControllerMgr::DisableChannel(c);
  VM::ReturnNil(result);
}

void DDisableUnusedChannels(int, int result) {
  ControllerMgr::DisableUnusedChannels();
  VM::ReturnNil(result);
}

void DAssignPlayerToChannel(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:assignplayertochannel");
  const int p = Player1(a, 1);
  const int c = Channel0(a, 2);
  if (a.Ok()) ControllerMgr::AssignPlayerToChannel(p, c);
  VM::ReturnNil(result);
}

void DAutoAssignPlayersToChannels(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:autoassignplayerstochannels");
  const int n = a.CheckInt(1);
  if (a.Ok()) ControllerMgr::AutoAssignPlayersToChannels(n);
  VM::ReturnNil(result);
}

void DUnassignAllPlayers(int, int result) {
  ControllerMgr::UnassignPlayerInputs();
  VM::ReturnNil(result);
}

void DUnassignPlayer(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:unassignplayer");
  const int p = Player1(a, 1);
  // This call takes the player counted from 0, unlike the other player calls here, which pass p on
  // as it is: script player 1 goes in as 0.
  if (a.Ok()) ControllerMgr::UnassignPlayerInput(p - 1);
  VM::ReturnNil(result);
}

void DGetNumConnectedControllers(int, int result) {
  VM::ReturnNumber(result, (float)ControllerMgr::GetNumConnectedControllers());
}

void DGetPlayerChannel(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:getplayerchannel");
  const int p = Player1(a, 1);
  if (a.Ok()) return VM::ReturnNumber(result, (float)ControllerMgr::GetPlayerChannel(p));
  VM::ReturnNil(result);
}

void DRumble(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:rumble");
  const int p = Player1(a, 1);
  const float duration = a.CheckNumber(2);
  const float strength = a.CheckNumber(3);
  if (a.Ok()) {
    // A player number in range may still have no controller record; the rumble is then dropped
    // without a report.
    if (Input* in = ControllerMgr::GetPlayerInput(p)) Input_Rumble(in, duration, strength);
  }
  VM::ReturnNil(result);
}

void DStopRumble(int, int result) {
  ControllerMgr::StopRumbling();
  VM::ReturnNil(result);
}

void DIsChannelConnected(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:ischannelconnected");
  const int c = Channel0(a, 1);
  if (a.Ok()) return VM::ReturnNumber(result, ControllerMgr::IsChannelConnected(c) ? 1.0f : 0.0f);
  VM::ReturnNil(result);
}

void DSetWiiRemoteLeftHand(int nArgs, int result) {
  ScriptArgs a(nArgs, "inputmgr:setwiiremotelefthand");
  const int p = Player1(a, 1);
  const bool on = a.CheckBool(2);
  if (a.Ok()) {
    // Only the left-hand bit of the player's current record changes. The flag belongs to the Input
    // record, not to the player number.
    if (Input* in = ControllerMgr::GetPlayerInput(p)) {
      if (on)
        in->flags |= INPUT_FLAG_LEFT_HAND;
      else
        in->flags &= ~INPUT_FLAG_LEFT_HAND;
    }
  }
  VM::ReturnNil(result);
}

void DSendWiiSpeakerData(int nArgs, int result) {
  VM::ReturnNil(result);
  ScriptArgs a(nArgs, "inputmgr:sendwiispeakerdata");
  const char* text = a.CheckString(1);
  const int c = Channel0(a, 2);
  if (!a.Ok()) return;
  // The script's string is hashed once, and the same hash serves both the search and the report of
  // an unknown name.
  const u32 name = Keystone::Crc32(text).Value();
  for (const SpeakerBlock& b : kSpeakerBlocks) {
    if (b.name == name) {
      WPADSendStreamData(c, b.data, kSpeakerBlockSize);
      return;
    }
  }
  // Host: a name of no block sends nothing; said once, as the script wrote it.
  HostNames_Remember(name, text);
  HostNames_ReportLack("speaker block", name);
}

}  // namespace

namespace {

// The number in each row counts the "inputmgr" table as an argument: rumble's 4 is the table,
// player, duration and strength. setinputcb has -1 because its last argument is optional, and it
// checks its own count with Need(3).
const ScriptClassRow kInputmgrClassRows[] = {
    {"scriptusecurrentbuttons", nullptr, 2, DScriptUseCurrentButtons},
    {"scriptuserepeatbuttons", nullptr, 2, DScriptUseRepeatButtons},
    {"setinputcb", nullptr, -1, DSetInputCB},
    {"enablechannel", nullptr, 2, DEnableChannel},
    {"enableallchannels", nullptr, 1, DEnableAllChannels},
    {"disablechannel", nullptr, 2, DDisableChannel},
    {"disableunusedchannels", nullptr, 1, DDisableUnusedChannels},
    {"assignplayertochannel", nullptr, 3, DAssignPlayerToChannel},
    {"autoassignplayerstochannels", nullptr, 2, DAutoAssignPlayersToChannels},
    {"unassignallplayers", nullptr, 1, DUnassignAllPlayers},
    {"unassignplayer", nullptr, 2, DUnassignPlayer},
    {"getnumconnectedcontrollers", nullptr, 1, DGetNumConnectedControllers},
    {"getplayerchannel", nullptr, 2, DGetPlayerChannel},
    {"rumble", nullptr, 4, DRumble},
    {"stoprumble", nullptr, 1, DStopRumble},
    {"ischannelconnected", nullptr, 2, DIsChannelConnected},
    {"setwiiremotelefthand", nullptr, 3, DSetWiiRemoteLeftHand},
    {"sendwiispeakerdata", nullptr, 3, DSendWiiSpeakerData},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kInputmgrClassRowsListed("inputmgr", {kInputmgrClassRows});

}  // namespace

// The address of gInputMgrClass is passed so that the built table is remembered there, where
// DestroyZephyrClass finds it.
VM::VMObject* InputMgr::GetZephyrClass() {
  return ScriptClass_Build(&gInputMgrClass, "inputmgr", kInputmgrClassRows);
}

// The release goes through the VM, so it is made only while the VM exists. Either way the old
// pointer must not be used again.
void InputMgr::DestroyZephyrClass() {
  if (VM::IsCreated())
    ScriptClass_Release(&gInputMgrClass);
  else
    gInputMgrClass = nullptr;  // went with the VM
}
