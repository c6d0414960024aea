// PlayerInputMgr: the four PlayerInput records, one per controller channel,
// run once per frame from the frame function (and from the outer loop while
// the home-button menu holds the frame), with the script input manager
// (player/inputmgr.h) made, updated and destroyed with it.
//
// mpInstance points at the array of four records, index = channel; element
// n is bound to ControllerMgr's channel-n Input at Create (null when the
// controller manager does not exist then). Main thread only.
#pragma once

class PlayerInput;
struct Input;

class PlayerInputMgr {
 public:
  static constexpr int NUM_CHANNELS = 4;

  // When absent: InputMgr::Create, then the four records bound to the
  // channel inputs. False when memory runs out (nothing is kept).
  static bool Create();
  // The four records, then InputMgr::Destroy.
  static void Destroy();
  // Nothing without an instance. Otherwise InputMgr::Update(dt); nothing
  // more while the overlay counts a system condition; then per connected
  // channel in order: its record's Update, a return at once while the
  // home-button menu is open, its script keys, and its input callbacks
  // called at once with (table, dt).
  static void Update(float dt);
  // The record bound to input; null when none is.
  static PlayerInput* GetPlayerInput(const Input* input);
  // Writes the shake, gesture and spin keys into the channel's script table:
  // "shaking_1" and "shaking_2" (the shake's flag 0x1), with
  // "scriptusecurrentbuttons" also "shaking_1_cur" and "shaking_2_cur" (flag
  // 0x2); the Nunchuk's gesture vector 0xAC5FCC35, 0x7A109BCE, 0x95D2F0F0 and
  // the remote's 0x831E7628, 0x555121D3, 0xBA934AED; the stick spin rate
  // 0x693AED42 and the horizon spin rate 0xF033BCF8.
  static void UpdateScriptInput(int channel);

  static PlayerInput* mpInstance;
};
