// InputMgr: the scripts' view of the controllers (units: inputmgr.cpp, the
// tables and the update; inputmgr_script.cpp, the "inputmgr" class).
//
// One locked script table per channel 0..3, refreshed every frame with the
// channel's buttons, stick, acceleration and remote roll; three callback
// slots per channel (script functions, not locked, null when empty) that
// PlayerInputMgr calls with the table every frame; two publish flags; and
// the script class "inputmgr" (18 natives) with one table of it in the
// global "inputmgr" (0x7BFAB3F7). Without the script manager the manager
// still exists but has no tables and publishes nothing.
//
// Keys of a channel table (Keystone::Crc32 of the names; the numbers are
// the hashes of names not spelled out here):
//   always, from the pressed word: "dir_up", "dir_right", "dir_down",
//     "dir_left", 0xE585980F (A), "btn_cancel" (B), "btn_pressed" (any
//     button but HOME); "btn_a", "btn_b", "btn_c", "btn_z", "btn_plus",
//     "btn_minus", "btn_one", "btn_two";
//   always, numbers: the remote's acceleration change 0x5D5456D9,
//     0x2A53664F, 0xB35A37F5; the Nunchuk's 0x638126B0, 0x14861626,
//     0x8D8F479C; the remote's smoothed acceleration "wiimote_acc_x",
//     "wiimote_acc_y", "wiimote_acc_z"; the stick 0x90385164 (x),
//     0xE73F61F2 (y); "horizon" (remote roll); "wiimotedist" (the pointer
//     distance);
//   with "scriptusecurrentbuttons", from the held word: "dir_up_cur",
//     "dir_right_cur", "dir_down_cur", "dir_left_cur", 0x290FABD5 (A),
//     "btn_cancel_cur", "btn_a_cur", "btn_b_cur", "btn_c_cur", "btn_z_cur",
//     "btn_plus_cur", "btn_minus_cur", "btn_one_cur", and 2 under
//     "btn_two_rep" (0x1DCC6462, the key stored scripts read it by);
//     "btn_pressed_cur" = any button pressed, HOME included;
//   with "scriptuserepeatbuttons", from the repeat word: "dir_up_rep",
//     "dir_right_rep", "dir_down_rep", "dir_left_rep", 0x902711EF (A),
//     "btn_cancel_rep", "btn_a_rep", "btn_b_rep", "btn_c_rep", "btn_z_rep",
//     "btn_plus_rep", "btn_minus_rep", "btn_one_rep", and 2 under
//     "btn_two_repeat" (KEY_TWO_REPEAT: "btn_two_rep" already holds the
//     held state); "btn_pressed_rep" = any button pressed, HOME included.
// PlayerInputMgr adds the shake, gesture and spin keys.
//
// Script numbers for channels and players are truncated to integers (a NaN
// to the most negative one); a number outside its range (channels 0..3 or
// 1..4 as each native takes them, players 1..4) is reported through
// VM::Error and changes nothing, as is a call with too few arguments or an
// argument of the wrong type. Main thread only.
#pragma once

#include "host/types.h"
#include "script/scriptfunctionref.h"
#include "script/vm.h"

struct Input;

class InputMgr {
 public:
  static constexpr int NUM_CHANNELS = 4;
  static constexpr int NUM_CALLBACKS = 3;            // per channel
  static constexpr u32 GLOBAL_NAME = 0x7BFAB3F7;     // "inputmgr"
  static constexpr u32 KEY_TWO_REPEAT = 0x42C30071;  // "btn_two_repeat"

  // When absent: the manager with both flags clear, four locked tables, the
  // callback slots cleared and the "inputmgr" table in its global. False
  // when memory runs out (nothing is kept).
  static bool Create();
  // Unlocks the tables, the callbacks and the class, frees the manager.
  static void Destroy();
  // System_Update(dt) (clock and controllers), then the table of every
  // connected, enabled channel.
  static void Update(float dt);
  // The table of the channel whose record input is; null when none.
  static VM::VMObject* GetScriptInput(const Input* input);
  // Writes the channel's button, motion and pointer keys (list above).
  static void UpdateScriptInput(int channel);
  // The locked "inputmgr" class table, made on first call; null without the
  // script manager.
  static VM::VMObject* GetZephyrClass();
  // Unlocks the class table and forgets it.
  static void DestroyZephyrClass();

  // Names of the button word's bits (bit n at index n; "" for unnamed bits).
  static const char* const mInputButtonStrings[32];

  static InputMgr* mpInstance;

  HostScriptFunctionRef tables[NUM_CHANNELS];                    // each locked
  HostScriptFunctionRef callbacks[NUM_CHANNELS][NUM_CALLBACKS];  // each locked while set
  u8 useCurrentButtons;
  u8 useRepeatButtons;
};
