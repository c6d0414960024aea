// Controller manager: the four wireless-remote channels. Reads them through
// the remote-control library (host/pad.h) once per frame, keeps one Input per
// channel (never replaced while the manager lives), maps players 1 to 4 onto
// channels, turns samples into the program's button bits, stick, pointer and
// status, pulses the rumble motors and reports missing remotes or Nunchuks.
//
// Players are 1-based (1..4), channels 0..3; out-of-range numbers are refused
// (nothing happens, null or 0 comes back). All calls are static and do
// nothing without an instance. Main thread only, except ConnectCallback,
// which the library calls and which only writes the channel's connected flag.
#pragma once

#include "core/input.h"
#include "host/pad.h"
#include "host/types.h"

class alignas(64) ControllerMgr {
 public:
  static constexpr int NUM_CHANNELS = 4;
  static constexpr int NUM_PLAYERS = 4;

  // Flag bit 0: every player's remote needs a Nunchuk.
  static constexpr u32 FLAG_NEED_NUNCHUK = 1;

  // String ids of the localised messages CheckAllPlayerControllers reports.
  static constexpr u32 MSG_CONTROLLER_LOST = 0x7217C468;
  static constexpr u32 MSG_UNSUPPORTED_DEVICE = 0x76DA9C7B;
  static constexpr u32 MSG_NUNCHUK_MISSING = 0xE83C0B09;

  struct ControllerStatus {
    int player;
    int unused;
    u32 messageId;
  };

  // The "wiiinput" descriptor record (descriptor manager); only these
  // positions are read here.
  struct WiiInputDesc {
    f32 accPlayRadius, accSensitivity, pad2;
    f32 posPlayRadius, posSensitivity, pad5;
    f32 horiPlayRadius, horiSensitivity, pad8;
    f32 distPlayRadius, distSensitivity, pad11;
    f32 objInterval;
  };

  // Makes the manager and the four channel inputs; returns the instance
  // (the existing one if any), null when memory runs out.
  static ControllerMgr* CreateInstance();
  // Deletes the channel inputs and the manager.
  static void DestroyInstance();
  static ControllerMgr* GetInstance() { return mpInstance; }

  // Starts the remote library, the auxiliary input and the keyboard; enables
  // all channels, gives player 1 channel 0 and disables the rest. False when
  // memory runs out.
  static bool CreateInternal(int needNunchuk);
  // Stops every running motor, deletes the auxiliary input and the keyboard.
  static void DestroyInternal();
  static void Update(float dt);

  static void AssignPlayerToChannel(int player, int channel);
  // Assigns players 1..count to connected channels in channel order; whether
  // count players were found.
  static bool AutoAssignPlayersToChannels(int count);
  static void UnassignPlayerInputs();
  static void UnassignPlayerInput(int playerIndex);  // 0-based
  static Input* GetPlayerInput(int player);          // 1-based; null if none

  static void EnableAllChannels();
  static void EnableChannel(int channel);
  // Clears the enabled bit and the connected flag and drops the remote.
  static void DisableChannel(int channel);
  static void DisableUnusedChannels();
  // The connect callback's flag.
  static bool IsChannelConnected(int channel);
  // Channels whose input reports connected.
  static int GetNumConnectedControllers();

  static void StopRumbling();
  static void TurnWiiPointerOn(Input* input);
  static void TurnWiiPointerOff(Input* input);
  static void TurnAllWiiPointersOff();

  static void ConnectCallback(s32 channel, s32 reason);
  static void WiiControllerDescriptorReady(const WiiInputDesc* desc);
  // 1 when every assigned player's remote (and Nunchuk, if needed) is there;
  // else 0 with the first problem in status.
  static int CheckAllPlayerControllers(ControllerStatus& status);

  // The remote library's memory: the MEM2 core heap.
  static void* MemoryAllocator(u32 size);
  static void MemoryDeallocator(void* p);

  // Read access for the game.
  static Input* GetChannelInput(int channel);
  // The newest remote status read on the channel (the read buffer's first
  // entry, writable); null for a bad channel or without the manager.
  static KPADStatus* GetChannelStatus(int channel);
  static Input* GetPrimaryInput();
  static Input* GetAuxInput();
  static Keyboard* GetKeyboard();
  static u32 GetAssignedChannels();
  static u32 GetEnabledChannels();
  static int GetPlayerChannel(int player);   // 1-based; -1 when none
  static int GetChannelPlayer(int channel);  // 0 when none
  static int GetNumAssignedPlayers();

  static ControllerMgr* mpInstance;

 private:
  ControllerMgr();
  void UpdateChannel(int c, float dt);
  void PulseRumble(int c, float dt);
  static bool ValidChannel(int channel) { return channel >= 0 && channel < NUM_CHANNELS; }
  static bool ValidPlayer(int player) { return player >= 1 && player <= NUM_PLAYERS; }

  u32 mFlags;
  u32 mAssignedChannels;
  u32 mEnabledChannels;
  int mChannelOfPlayer[NUM_PLAYERS];
  int mPlayerOfChannel[NUM_CHANNELS];
  Input* mpChannelInput[NUM_CHANNELS];
  Input* mpPlayerInput[NUM_PLAYERS];
  Input* mpPrimaryInput;
  Input* mpAuxInput;
  Keyboard* mpKeyboard;
  u8 mPrimaryMarker;
  u8 mNumPlayers;
  int mConnected[NUM_CHANNELS];
  int mInvalidReads[NUM_CHANNELS];
  int mCorruptedReads[NUM_CHANNELS];
  int mEmptyReads[NUM_CHANNELS];
  int mWasConnected[NUM_CHANNELS];
  int mExtensionGrace[NUM_CHANNELS];
  int mTransferErrors[NUM_CHANNELS];
  KPADStatus mSamples[NUM_CHANNELS][KPAD_MAX_READ_BUFS];
};
