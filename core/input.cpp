// Input records: creation, clearing, rumble requests and the button update
// (edges, the 6-update press ring, auto-repeat). The remote update with its
// motion analysis lives in core/motion.cpp. Main thread only.

#include "core/input.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/input_local.h"

namespace {

// Creates and frees controller and keyboard records, and turns raw buttons and sticks into held,
// pressed, released and repeating masks. Input_New allocates the record and its four motion
// blocks, sets the identity fields and leaves the rest to Input_Clear, which therefore has to keep
// them. Input_Update first shifts the last values into their previous slots, then derives the
// masks, since each edge compares this update with the one before.
constexpr f32 kRepeatPeriod = 0.16f;
constexpr f32 kDeadZone = 0.16f;
constexpr f32 kRumbleDuty = 0.6f;

}  // namespace

Input* Input_New(InputType_t type, int channel) {
  Input* input = (Input*)_Mem_Alloc(sizeof(Input));
  if (!input) return nullptr;
  memset(input, 0, sizeof *input);
  input->history = (V_t*)_Mem2_Alloc(sizeof(V_t) * INPUT_HISTORY);
  input->nunchukHistory = (V_t*)_Mem2_Alloc(sizeof(V_t) * INPUT_HISTORY);
  input->waves = (waveData(*)[INPUT_MAX_WAVES])_Mem2_Alloc(sizeof(waveData) * 3 * INPUT_MAX_WAVES);
  input->nunchukWaves = (waveData(*)[INPUT_MAX_WAVES])_Mem2_Alloc(sizeof(waveData) * 3 * INPUT_MAX_WAVES);
  // All four blocks are tried before this check, so Input_Delete gets the whole record and frees
  // those that succeeded.
  if (!input->history || !input->nunchukHistory || !input->waves || !input->nunchukWaves) {
    Input_Delete(input);
    return nullptr;
  }
  input->connected = type > INPUT_TYPE_AUX || type < 0 ? INPUT_TYPE_NONE : (u32)type;
  input->flags = INPUT_FLAG_RUMBLE | INPUT_FLAG_STICK_X_DPAD | INPUT_FLAG_STICK_Y_DPAD;
  input->channel = (s16)channel;
  // Comes after the null check because Input_Clear writes through the history and wave pointers.
  Input_Clear(input);
  return input;
}

void Input_Delete(Input* input) {
  if (!input) return;
  Mem_Free(input->history);
  Mem_Free(input->nunchukHistory);
  Mem_Free(input->waves);
  Mem_Free(input->nunchukWaves);
  Mem_Free(input);
}

void Input_Clear(Input* input) {
  // Everything but the connected word, the flags, the channel and the blocks.
  u32 connected = input->connected;
  s16 flags = input->flags & ~INPUT_FLAG_MOTOR_ON;
  s16 channel = input->channel;
  V_t* history = input->history;
  V_t* nunchukHistory = input->nunchukHistory;
  waveData(*waves)[INPUT_MAX_WAVES] = input->waves;
  waveData(*nunchukWaves)[INPUT_MAX_WAVES] = input->nunchukWaves;
  memset(input, 0, sizeof *input);
  input->connected = connected;
  input->flags = flags;
  input->channel = channel;
  input->history = history;
  input->nunchukHistory = nunchukHistory;
  input->waves = waves;
  input->nunchukWaves = nunchukWaves;
  input->repeatPeriod = kRepeatPeriod;
  input->repeatTimer = 2.0f * kRepeatPeriod;
  input->deadZone = kDeadZone;
  memset(history, 0, sizeof(V_t) * INPUT_HISTORY);
  memset(nunchukHistory, 0, sizeof(V_t) * INPUT_HISTORY);
  InputWaves_Clear(waves);
  InputWaves_Clear(nunchukWaves);
}

void Input_ClearEdge(Input* input) {
  input->pressed = 0;
  input->repeat = 0;
  input->pressed6 = 0;
  input->released = 0;
}

void Input_UpdateEdgeOnly(Input* input) { input->pressed = 0; }

void Input_Rumble(Input* input, float seconds, float strength) {
  // A new request replaces the one running instead of adding to it; strength 0.5 is stored as 0.3.
  input->rumbleTimeLeft = seconds;
  input->rumbleStrength = kRumbleDuty * strength;
}

void Input_Update(Input* input, int connected, float dt, float* axes, char* analog, u32 buttons, float* extra,
                  float value1, float value2, float value3, float value4) {
  // A frozen record keeps everything as it was, including the masks, the press ring and the rumble
  // countdown.
  if (input->flags & INPUT_FLAG_FROZEN) return;
  input->connected = (u32)connected;
  if (axes) {
    for (int i = 0; i < 4; i++) {
      InputAxis& a = input->axes[i];
      a.previous = a.current;
      a.current = axes[i];
      a.change = a.current - a.previous;
    }
  }
  if (analog) memcpy(input->analog, analog, sizeof input->analog);
  const f32 values[4] = {value1, value2, value3, value4};
  for (int i = 0; i < 4; i++) {
    input->previousValues[i] = input->values[i];
    input->values[i] = values[i];
  }
  // The stick bits join the mask before any edge is derived, so they get presses, releases and
  // repeats like buttons. The flag lasts one update and must be set again to keep the direction
  // held.
  if (input->flags & INPUT_FLAG_STICK_X_DPAD) {
    if (input->axes[0].current > 0.5f) buttons |= INPUT_BUTTON_RIGHT;
    if (input->axes[0].current < -0.5f) buttons |= INPUT_BUTTON_LEFT;
    input->flags &= ~INPUT_FLAG_STICK_X_DPAD;
  }
  if (input->flags & INPUT_FLAG_STICK_Y_DPAD) {
    if (input->axes[1].current < -0.5f) buttons |= INPUT_BUTTON_UP;
    if (input->axes[1].current > 0.5f) buttons |= INPUT_BUTTON_DOWN;
    input->flags &= ~INPUT_FLAG_STICK_Y_DPAD;
  }
  input->previousRaw = input->raw;
  input->raw = buttons;
  input->held = buttons;
  // Only held loses the combo; raw keeps it. So completing the combo reports no release, and
  // letting go of one of the four reports no fresh press of the other three, as pressed is checked
  // against previousRaw.
  if ((buttons & INPUT_RESET_COMBO) == INPUT_RESET_COMBO) input->held &= ~INPUT_RESET_COMBO;
  input->released = input->previousRaw & ~input->raw;
  input->pressed = input->held & ~input->previousRaw;
  input->repeat = input->pressed;
  // The ring holds the last six press masks, this one included, so a press stays in pressed6 for
  // six updates.
  input->pressRing[input->pressRingPos] = input->pressed;
  input->pressed6 = 0;
  for (u32 m : input->pressRing) input->pressed6 |= m;
  input->pressRingPos = (input->pressRingPos + 1) % INPUT_PRESS_RING;
  if (extra) memcpy(input->extra, extra, sizeof input->extra);
  if (input->held != input->previousRaw) {
    input->repeatTimer = 2.0f * input->repeatPeriod;
  } else {
    input->repeatTimer -= dt;
    // With dt 0.1 a held button repeats on the fourth update after the press (0.32 falls to
    // -0.08), then, from 0.16, on every second one.
    if (input->repeatTimer < 0.0f) {
      input->repeat = input->held;
      input->repeatTimer = input->repeatPeriod;
    }
  }
  input->rumbleTimeLeft -= dt;
  if (input->rumbleTimeLeft < 0.0f) input->rumbleTimeLeft = 0.0f;
}

Keyboard* Keyboard_New() {
  Keyboard* k = (Keyboard*)_Mem_Alloc(sizeof(Keyboard));
  if (!k) return nullptr;
  memset(k, 0, sizeof *k);
  k->value = 0.16f;
  return k;
}

void Keyboard_Delete(Keyboard* keyboard) { Mem_Free(keyboard); }
