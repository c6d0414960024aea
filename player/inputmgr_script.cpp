// The "inputmgr" script class (see inputmgr.h): channels, players, rumble,
// the left-hand flag, the remote speaker and the input callbacks.
//
// The VM does not check argument counts, so every native checks its count
// and the types of its arguments before it reads a slot; argument 0 is the
// "inputmgr" table itself.

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/input.h"
#include "core/reversecrc32mgr.h"
#include "host/pad.h"
#include "player/inputmgr.h"
#include "script/scriptclass.h"

namespace {

VM::VMObject* gInputMgrClass = nullptr;

constexpr int kSpeakerBlockSize = 6;
struct SpeakerBlock {
  u32 name;
  u8 data[kSpeakerBlockSize];
};
const SpeakerBlock kSpeakerBlocks[] = {
    {0x323895DD, {0x8A, 0x01, 0x81, 0xF0, 0xF0, 0x0F}},
    {0x130181C4, {0x8A, 0x02, 0x81, 0xF0, 0xF0, 0x0F}},  // "close"
    {0xA47083A4, {0x8A, 0x03, 0x81, 0xF0, 0xF0, 0x0F}},  // "open"
};

// Truncation as the console converts: a NaN and numbers below the int range
// give INT_MIN, numbers above it INT_MAX.
int ScriptInt(float f) {
  if (std::isnan(f) || f < -2147483648.0f) return INT_MIN;
  if (f >= 2147483648.0f) return INT_MAX;
  return (int)f;
}

// The native's arguments: reports and refuses a short call.
bool Count(const char* fn, int nArgs, int needed) {
  if (nArgs >= needed) return true;
  VM::Error("inputmgr:%s - Error, %d arguments, %d needed\n", fn, nArgs - 1, needed - 1);
  return false;
}

// A number argument truncated to an int within lo..hi; reports and refuses
// another type or a number outside the range.
bool IntArg(const char* fn, int slot, const char* what, int lo, int hi, int* out) {
  const VM::VarType* v = VM::Slot(slot);
  if (!VM::IsNumber(v)) {
    VM::Error("inputmgr:%s - Error, the %s is a %s, not a number\n", fn, what, VM::TypeName(v->type));
    return false;
  }
  const int n = ScriptInt(VM::GetNumber(v));
  if (n < lo || n > hi) {
    VM::Error("inputmgr:%s - Error, %s %d is out of range (%d..%d)\n", fn, what, n, lo, hi);
    return false;
  }
  *out = n;
  return true;
}

bool NumberArg(const char* fn, int slot, const char* what, float* out) {
  const VM::VarType* v = VM::Slot(slot);
  if (!VM::IsNumber(v)) {
    VM::Error("inputmgr:%s - Error, the %s is a %s, not a number\n", fn, what, VM::TypeName(v->type));
    return false;
  }
  *out = VM::GetNumber(v);
  return true;
}

bool BoolArg(const char* fn, int slot, int* out) {
  const VM::VarType* v = VM::Slot(slot);
  if (v->type != VM::T_BOOLEAN) {
    VM::Error("inputmgr:%s - Error, the flag is a %s, not a boolean\n", fn, VM::TypeName(v->type));
    return false;
  }
  *out = VM::GetBool(v) != 0;
  return true;
}

bool Channel0(const char* fn, int slot, int* out) {
  return IntArg(fn, slot, "channel", 0, InputMgr::NUM_CHANNELS - 1, out);
}
bool Player1(const char* fn, int slot, int* out) {
  return IntArg(fn, slot, "player", 1, ControllerMgr::NUM_PLAYERS, out);
}

void DScriptUseCurrentButtons(int nArgs, int result) {
  int on;
  if (Count("scriptusecurrentbuttons", nArgs, 2) && BoolArg("scriptusecurrentbuttons", 1, &on) && InputMgr::mpInstance)
    InputMgr::mpInstance->useCurrentButtons = (u8)on;
  VM::ReturnNil(result);
}

void DScriptUseRepeatButtons(int nArgs, int result) {
  int on;
  if (Count("scriptuserepeatbuttons", nArgs, 2) && BoolArg("scriptuserepeatbuttons", 1, &on) && InputMgr::mpInstance)
    InputMgr::mpInstance->useRepeatButtons = (u8)on;
  VM::ReturnNil(result);
}

const char* FunctionName(const VM::VMObject* f, char* hex, size_t size) {
  const u32 crc = VM::GetFunctionName(f);
  if (const char* name = Keystone::ReverseCrc32MgrSingleton::Instance().Get(Keystone::Crc32((int)crc))) return name;
  snprintf(hex, size, "0x%08X", crc);
  return hex;
}

// setinputcb(channel 1..4, f or nil [, add = true]).
void DSetInputCB(int nArgs, int result) {
  VM::ReturnNil(result);
  int channel;
  if (!Count("setinputcb", nArgs, 3) || !IntArg("setinputcb", 1, "channel", 1, InputMgr::NUM_CHANNELS, &channel))
    return;
  InputMgr* m = InputMgr::mpInstance;
  if (!m) return;
  HostScriptFunctionRef* slots = m->callbacks[channel - 1];
  const VM::VarType* fv = VM::Slot(2);
  if (VM::IsNil(fv)) {
    for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) slots[i].Reset();
    return;
  }
  VM::VMObject* f = VM::GetFunction(fv);
  if (!f) return;
  const bool add = nArgs < 4 || VM::IsNil(VM::Slot(3)) ? true : VM::GetAsBool(VM::Slot(3)) != 0;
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
  for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) {
    if (!slots[i]) {
      slots[i].Set(f);
      return;
    }
  }
  VM::Error("inputmgr:setinputcb - inputcb is full (max = %d).\n", InputMgr::NUM_CALLBACKS);
}

void DEnableChannel(int nArgs, int result) {
  int c;
  if (Count("enablechannel", nArgs, 2) && Channel0("enablechannel", 1, &c)) ControllerMgr::EnableChannel(c);
  VM::ReturnNil(result);
}

void DEnableAllChannels(int, int result) {
  ControllerMgr::EnableAllChannels();
  VM::ReturnNil(result);
}

void DDisableChannel(int nArgs, int result) {
  int c;
  if (Count("disablechannel", nArgs, 2) && Channel0("disablechannel", 1, &c)) ControllerMgr::DisableChannel(c);
  VM::ReturnNil(result);
}

void DDisableUnusedChannels(int, int result) {
  ControllerMgr::DisableUnusedChannels();
  VM::ReturnNil(result);
}

void DAssignPlayerToChannel(int nArgs, int result) {
  int p, c;
  if (Count("assignplayertochannel", nArgs, 3) && Player1("assignplayertochannel", 1, &p) &&
      Channel0("assignplayertochannel", 2, &c))
    ControllerMgr::AssignPlayerToChannel(p, c);
  VM::ReturnNil(result);
}

void DAutoAssignPlayersToChannels(int nArgs, int result) {
  float n;
  if (Count("autoassignplayerstochannels", nArgs, 2) && NumberArg("autoassignplayerstochannels", 1, "count", &n))
    ControllerMgr::AutoAssignPlayersToChannels(ScriptInt(n));
  VM::ReturnNil(result);
}

void DUnassignAllPlayers(int, int result) {
  ControllerMgr::UnassignPlayerInputs();
  VM::ReturnNil(result);
}

void DUnassignPlayer(int nArgs, int result) {
  int p;
  if (Count("unassignplayer", nArgs, 2) && Player1("unassignplayer", 1, &p)) ControllerMgr::UnassignPlayerInput(p - 1);
  VM::ReturnNil(result);
}

void DGetNumConnectedControllers(int, int result) {
  VM::ReturnNumber(result, (float)ControllerMgr::GetNumConnectedControllers());
}

void DGetPlayerChannel(int nArgs, int result) {
  int p;
  if (Count("getplayerchannel", nArgs, 2) && Player1("getplayerchannel", 1, &p))
    return VM::ReturnNumber(result, (float)ControllerMgr::GetPlayerChannel(p));
  VM::ReturnNil(result);
}

void DRumble(int nArgs, int result) {
  int p;
  float duration, strength;
  if (Count("rumble", nArgs, 4) && Player1("rumble", 1, &p) && NumberArg("rumble", 2, "duration", &duration) &&
      NumberArg("rumble", 3, "strength", &strength)) {
    if (Input* in = ControllerMgr::GetPlayerInput(p)) Input_Rumble(in, duration, strength);
  }
  VM::ReturnNil(result);
}

void DStopRumble(int, int result) {
  ControllerMgr::StopRumbling();
  VM::ReturnNil(result);
}

void DIsChannelConnected(int nArgs, int result) {
  int c;
  if (Count("ischannelconnected", nArgs, 2) && Channel0("ischannelconnected", 1, &c))
    return VM::ReturnNumber(result, ControllerMgr::IsChannelConnected(c) ? 1.0f : 0.0f);
  VM::ReturnNil(result);
}

void DSetWiiRemoteLeftHand(int nArgs, int result) {
  int p, on;
  if (Count("setwiiremotelefthand", nArgs, 3) && Player1("setwiiremotelefthand", 1, &p) &&
      BoolArg("setwiiremotelefthand", 2, &on)) {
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
  int c;
  if (!Count("sendwiispeakerdata", nArgs, 3)) return;
  const VM::VarType* nv = VM::Slot(1);
  if (!VM::IsString(nv)) {
    VM::Error("inputmgr:sendwiispeakerdata - Error, the sound name is a %s, not a string\n", VM::TypeName(nv->type));
    return;
  }
  if (!Channel0("sendwiispeakerdata", 2, &c)) return;
  char buf[VM::TEXT_SIZE];
  const char* text = VM::Var2String(nv, buf, sizeof buf);
  const u32 name = text ? Keystone::Crc32(text).Value() : 0;
  for (const SpeakerBlock& b : kSpeakerBlocks) {
    if (b.name == name) {
      WPADSendStreamData(c, b.data, kSpeakerBlockSize);
      return;
    }
  }
}

}  // namespace

VM::VMObject* InputMgr::GetZephyrClass() {
  static const ScriptClassRow kRows[] = {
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
  return ScriptClass_Build(&gInputMgrClass, "inputmgr", kRows);
}

void InputMgr::DestroyZephyrClass() {
  if (VM::IsCreated())
    ScriptClass_Release(&gInputMgrClass);
  else
    gInputMgrClass = nullptr;  // went with the VM
}
