// Input: one controller's state as the game reads it (buttons with edges and
// auto-repeat, sticks, pointer, rumble) and the motion data derived from the
// remote's and the Nunchuk's accelerometers (core/motion.cpp).
//
// The controller manager feeds each Input once per frame (Input_Update, or
// Input_UpdateEdgeOnly when no data came); game code only reads it, apart from
// the stick dead zone, Input_Rumble and the flags 8, 16 and 0x80. Histories and wave
// tables are blocks of the MEM2 core heap made with the record; nothing
// allocates after Input_New. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct KPADStatus;

// Input types of Input_New (the connected word holds it until the first
// update): remotes are 1, the auxiliary input 2; anything above 2 becomes 0.
typedef int InputType_t;
constexpr InputType_t INPUT_TYPE_NONE = 0;
constexpr InputType_t INPUT_TYPE_REMOTE = 1;
constexpr InputType_t INPUT_TYPE_AUX = 2;

// Flags.
constexpr s16 INPUT_FLAG_FROZEN = 1;         // updates ignored
constexpr s16 INPUT_FLAG_RUMBLE = 2;         // the manager may run the motor
constexpr s16 INPUT_FLAG_STICK_X_DPAD = 8;   // next update: stick 0 x sets LEFT/RIGHT
constexpr s16 INPUT_FLAG_STICK_Y_DPAD = 16;  // next update: stick 0 y sets UP/DOWN
constexpr s16 INPUT_FLAG_POINTER = 32;       // pointer valid
constexpr s16 INPUT_FLAG_MOTOR_ON = 64;      // motor running
constexpr s16 INPUT_FLAG_LEFT_HAND = 0x80;   // the remote is held in the left hand (set by scripts)

// The program's button bits.
constexpr u32 INPUT_BUTTON_HOME = 0x00000400;
constexpr u32 INPUT_BUTTON_MINUS = 0x00001000;
constexpr u32 INPUT_BUTTON_PLUS = 0x00008000;
constexpr u32 INPUT_BUTTON_C = 0x00040000;
constexpr u32 INPUT_BUTTON_A = 0x00080000;
constexpr u32 INPUT_BUTTON_Z = 0x00100000;
constexpr u32 INPUT_BUTTON_B = 0x00200000;
constexpr u32 INPUT_BUTTON_2 = 0x04000000;
constexpr u32 INPUT_BUTTON_1 = 0x08000000;
constexpr u32 INPUT_BUTTON_DOWN = 0x10000000;
constexpr u32 INPUT_BUTTON_RIGHT = 0x20000000;
constexpr u32 INPUT_BUTTON_UP = 0x40000000;
constexpr u32 INPUT_BUTTON_LEFT = 0x80000000;
// A, B, PLUS and MINUS held together read as none of them held.
constexpr u32 INPUT_RESET_COMBO = INPUT_BUTTON_A | INPUT_BUTTON_B | INPUT_BUTTON_PLUS | INPUT_BUTTON_MINUS;

constexpr int INPUT_HISTORY = 128;   // acceleration history entries, newest first
constexpr int INPUT_MAX_WAVES = 15;  // waves per axis
constexpr int INPUT_PRESS_RING = 6;
constexpr int INPUT_MAX_SAMPLES = 16;

// One wave: two successive extremes of one axis and their history indices
// (0xFFFF, read as -1, when unused).
struct waveData {
  f32 first;
  f32 second;
  s16 firstIndex;
  s16 secondIndex;
};

struct InputAxis {
  f32 previous, current, change;
};

// A motion level: shake (scalar) or mean acceleration (vector).
struct InputShake {
  f32 smoothed, current, previous;
};
struct InputAccel {
  V_t smoothed, current, previous;
};

struct Input {
  u32 connected;
  s16 flags;
  s16 channel;
  f32 repeatPeriod;
  f32 repeatTimer;
  // Button masks.
  u32 previousRaw, held, pressed, repeat, pressed6, released, raw;
  f32 extra[12];
  InputAxis axes[4];
  u8 analog[4];
  int pressRingPos;
  u32 pressRing[INPUT_PRESS_RING];
  // Stick angle, stick magnitude, horizon angle, fourth value; and previous.
  f32 values[4];
  f32 previousValues[4];
  f32 rumbleTimeLeft;
  f32 rumbleStrength;  // duty: 0.6 x the strength given to Input_Rumble
  f32 deadZone;
  f32 rumblePulseTimer;
  int sampleCount;
  u16 extensionType;
  f32 pointerX, pointerY;
  f32 pointerDistance;
  // Motion outputs.
  InputShake shake, nunchukShake;
  InputAccel accel, nunchukAccel;
  V_t accelChange, nunchukAccelChange;
  V_t lastMeans[4];
  V_t lastMeansMean;
  f32 vertical[INPUT_MAX_SAMPLES];
  V_t rates, nunchukRates;  // rotation rates (gesture vectors)
  f32 meanX64, meanY64;     // remote history means over the 64 newest entries
  // MEM2 blocks: histories [INPUT_HISTORY] and wave tables [axis][wave].
  V_t* history;
  V_t* nunchukHistory;
  waveData (*waves)[INPUT_MAX_WAVES];         // x, y, z of the remote history
  waveData (*nunchukWaves)[INPUT_MAX_WAVES];  // x, y, z of the Nunchuk history
};

struct Keyboard {
  f32 value;
  u8 byte;
  u8 keys[256];
};

// Null when memory runs out (nothing is left allocated).
Input* Input_New(InputType_t type, int channel);
void Input_Delete(Input* input);
void Input_Clear(Input* input);
// Clears pressed, repeat-pressed, pressed-in-6 and released.
void Input_ClearEdge(Input* input);
// Clears the pressed mask only (no new data this frame).
void Input_UpdateEdgeOnly(Input* input);
void Input_Rumble(Input* input, float seconds, float strength);
// The button and stick update. axes: four floats, analog: four bytes, extra:
// twelve floats; each may be null.
void Input_Update(Input* input, int connected, float dt, float* axes, char* analog, u32 buttons, float* extra,
                  float value1, float value2, float value3, float value4);
// The remote update: the button update, then the motion update over count
// samples (at most 16 are read).
void Input_Update(Input* input, int connected, float dt, float* axes, char* analog, u32 buttons, float* extra,
                  float value1, float value2, float value3, float value4, int pointerValid, float pointerX,
                  float pointerY, u16 extensionType, float distance, KPADStatus* samples, int count);

// Motion analysis (core/motion.cpp). rates receives the rotation rates found
// in the 128-entry history; waves the input's table of that history.
void Input_ProcessGestureInput(Input* input, V_t* history, V_t& rates, float framesPerSecond);
// Finds up to 15 alternating extremes on one axis (0 x, 1 y, 2 z) of the
// history into waves; returns how many.
int PopulateWaveData(Input* input, waveData* waves, int axis, V_t* history);
// -1, 0 or 1: the phase order of two axes' waves, looking at the first n.
int IsClockwise(waveData* a, waveData* b, char n);
// Cosines of the 64 newest entries around their x-y mean; returns the mean
// radius.
float CalculateXYCosines(V_t* history, float* cosines);

// The keyboard record the manager keeps; null when memory runs out.
Keyboard* Keyboard_New();
void Keyboard_Delete(Keyboard* keyboard);

// The frame length in seconds, written by the frame loop each frame; the
// motion analysis takes its frame rate from it.
extern float Quickstep_vDelta;
