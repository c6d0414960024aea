// PlayerInputMgr (see playerinputmgr.h).

#include "player/playerinputmgr.h"

#include <new>

#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/input.h"
#include "player/inputmgr.h"
#include "player/inputmgr_local.h"
#include "player/playerinput.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"

// Runs the per-frame input pass for the controller channels. Update refreshes the script input
// manager first, then takes each connected channel in turn: its record, its script keys, then its
// callbacks, so a callback reads values of the same frame. The record array and InputMgr are made
// and destroyed together. A callback may end them in mid-loop, so the static pointers are tested
// again after script has run.
PlayerInput* PlayerInputMgr::mpInstance = nullptr;

namespace {

// Calls the channel's callbacks in slot order with (table, dt). A callback
// may change the slots; each slot is read when its turn comes.
void CallInputCallbacks(int channel, float dt) {
  InputMgr* m = InputMgr::mpInstance;
  if (!m || !m->tables[channel]) return;
  for (int i = 0; i < InputMgr::NUM_CALLBACKS; i++) {
    VM::VMObject* f = m->callbacks[channel][i].Get();
    if (!f) continue;
    HostScriptCall().Table(m->tables[channel].Get()).Number(dt).Call(f);
    if (!InputMgr::mpInstance) return;  // a callback ended the manager
  }
}

}  // namespace

bool PlayerInputMgr::Create() {
  if (mpInstance) return true;
  if (!InputMgr::Create()) return false;
  PlayerInput* inputs = new (std::nothrow) PlayerInput[NUM_CHANNELS];
  if (!inputs) {
    // Undoes the InputMgr::Create above, so a failed call leaves neither half behind and can be
    // tried again.
    InputMgr::Destroy();
    return false;
  }
  for (int c = 0; c < NUM_CHANNELS; c++) inputs[c].input = ControllerMgr::GetChannelInput(c);
  mpInstance = inputs;
  return true;
}

void PlayerInputMgr::Destroy() {
  delete[] mpInstance;
  mpInstance = nullptr;
  InputMgr::Destroy();
}

void PlayerInputMgr::Update(float dt) {
  if (!mpInstance) return;
  InputMgr::Update(dt);
  // The script manager has had its update by now, but the records and script keys keep their
  // values from the last full frame.
  if (Overlay::mpOverlay && Overlay::mpOverlay->mSystemConditions != 0) return;
  for (int c = 0; c < NUM_CHANNELS && mpInstance; c++) {
    PlayerInput& p = mpInstance[c];
    if (!p.input || !p.input->connected) continue;
    p.Update(dt);
    // Tested after the record's update: this channel's script keys and callbacks, and the later
    // channels, are left out for the frame.
    if (HBMmgr::IsHomeMenuStart()) return;
    UpdateScriptInput(c);
    CallInputCallbacks(c, dt);
  }
}

PlayerInput* PlayerInputMgr::GetPlayerInput(const Input* input) {
  if (!mpInstance || !input) return nullptr;
  // Records bound to null cannot match, because a null argument was turned away above.
  for (int c = 0; c < NUM_CHANNELS; c++)
    if (mpInstance[c].input == input) return &mpInstance[c];
  return nullptr;
}

void PlayerInputMgr::UpdateScriptInput(int channel) {
  InputMgr* m = InputMgr::mpInstance;
  if (!mpInstance || !m || channel < 0 || channel >= NUM_CHANNELS) return;
  VM::VMObject* t = m->tables[channel].Get();
  const PlayerInput& p = mpInstance[channel];
  if (!t || !p.input) return;
  static const u32 kShaking1 = Keystone::Crc32("shaking_1").Value();
  static const u32 kShaking2 = Keystone::Crc32("shaking_2").Value();
  // The STARTED bit comes one frame into a shake, while the ON bit used below covers its first
  // frame too.
  InputTable_SetBool(t, kShaking1, p.nunchukShake & PLAYERINPUT_SHAKE_STARTED);
  InputTable_SetBool(t, kShaking2, p.remoteShake & PLAYERINPUT_SHAKE_STARTED);
  if (m->useCurrentButtons) {
    InputTable_SetBool(t, 0xB1DCD166, p.nunchukShake & PLAYERINPUT_SHAKE_ON);
    InputTable_SetBool(t, 0xF67CABB6, p.remoteShake & PLAYERINPUT_SHAKE_ON);
  }
  const Input* in = p.input;
  static const u32 kNunchukGesture[3] = {0xAC5FCC35, 0x7A109BCE, 0x95D2F0F0};
  static const u32 kRemoteGesture[3] = {0x831E7628, 0x555121D3, 0xBA934AED};
  InputTable_SetVector(t, kNunchukGesture, in->nunchukRates);
  InputTable_SetVector(t, kRemoteGesture, in->rates);
  InputTable_SetNumber(t, 0x693AED42, p.stickSpinRate);
  InputTable_SetNumber(t, 0xF033BCF8, p.horizonSpinRate);
}
