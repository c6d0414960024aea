// Controller manager (see core/controllermgr.h): channel reads, the probe
// decisions, the Nunchuk stick, pointer averaging, the extension grace after
// a connection, rumble pulses and the player-to-channel map.
//
// Map invariants: a player's channel and that channel's player name each
// other, the assigned bits are exactly the channels with a player, and the
// player count is the number of players with a channel.

#include "core/controllermgr.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "host/nand.h"

// Turns the remotes' raw samples into one Input per channel and keeps track of which player owns
// which. CreateInstance builds the object and its channel inputs; CreateInternal then starts the
// controller library and the auxiliary devices. Each Update reads the enabled channels, settles
// connection and extension from the probe, and feeds the input. The connect callback only changes
// mConnected, which the next read picks up. DestroyInternal works through the instance, so it must
// run before DestroyInstance.
ControllerMgr* ControllerMgr::mpInstance = nullptr;

static_assert(sizeof(ControllerMgr::WiiInputDesc) == 52, "the wiiinput record is 13 floats");

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
// Short gaps in the data must not look like released buttons: nine empty reads in a row are
// edge-only, the tenth and later ones are full updates.
constexpr int kEmptyReadsBeforeRelease = 10;
constexpr int kInvalidReadsTolerated = 10;
constexpr int kCorruptedReadsTolerated = 2;
constexpr int kExtensionGraceUpdates = 30;
// Length of one on-and-off rumble cycle, in the unit of dt.
constexpr float kRumblePeriod = 0.5f;

struct ButtonMap {
  u32 remote;
  u32 bit;
};
const ButtonMap kButtonMap[] = {{WPAD_BUTTON_LEFT, INPUT_BUTTON_LEFT}, {WPAD_BUTTON_RIGHT, INPUT_BUTTON_RIGHT},
                                {WPAD_BUTTON_DOWN, INPUT_BUTTON_DOWN}, {WPAD_BUTTON_UP, INPUT_BUTTON_UP},
                                {WPAD_BUTTON_PLUS, INPUT_BUTTON_PLUS}, {WPAD_BUTTON_2, INPUT_BUTTON_2},
                                {WPAD_BUTTON_1, INPUT_BUTTON_1},       {WPAD_BUTTON_B, INPUT_BUTTON_B},
                                {WPAD_BUTTON_A, INPUT_BUTTON_A},       {WPAD_BUTTON_MINUS, INPUT_BUTTON_MINUS},
                                {WPAD_BUTTON_Z, INPUT_BUTTON_Z},       {WPAD_BUTTON_C, INPUT_BUTTON_C},
                                {WPAD_BUTTON_HOME, INPUT_BUTTON_HOME}};

u32 MapButtons(u32 hold) {
  // Remote bits that are not in the table are dropped.
  u32 bits = 0;
  for (const ButtonMap& m : kButtonMap) {
    if (hold & m.remote) bits |= m.bit;
  }
  return bits;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// (2π - atan2(y, x)) mod 2π.
float AngleOf(float y, float x) { return fmodf(kTwoPi - atan2f(y, x), kTwoPi); }

bool KeepsConnection(u32 type) {
  return type == WPAD_DEV_REMOTE || type == WPAD_DEV_NUNCHUK || type == WPAD_DEV_FUTURE ||
         type == WPAD_DEV_UNSUPPORTED || type == WPAD_DEV_UNKNOWN;
}

// What one channel's read gives the input this frame.
struct Reading {
  // The defaults describe a controller at rest: a full update with nothing else filled in releases
  // all buttons, centres the stick and marks the pointer invalid.
  bool full = true;  // false: edge-only update
  int connected = 0;
  u16 extension = WPAD_DEV_NOT_FOUND;
  float stick[2] = {0.0f, 0.0f};
  float stickAngle = 0.0f, stickMagnitude = 0.0f;
  u32 buttons = 0;
  int pointerValid = 0;
  float pointerX = 0.0f, pointerY = 0.0f, distance = 0.0f, horizonX = 0.0f, horizonY = 0.0f;
};

void ReadNunchukStick(const KPADStatus& s, float deadZone, Reading* r) {
  // The y axis is flipped here, so both the angle and the second axis use the flipped sign.
  float x = s.stick.x, y = -s.stick.y;
  float len = sqrtf(x * x + y * y);
  // A dead zone of 1 or more leaves no travel: the stick reads as centred.
  float magnitude = deadZone < 1.0f ? Clamp((len - deadZone) / (1.0f - deadZone), 0.0f, 1.0f) : 0.0f;
  // Travel outside the dead zone is stretched back to 0..1. Stick (0.3, 0.4) with dead zone 0.2
  // has length 0.5 and magnitude 0.3 / 0.8 = 0.375, which gives axes 0.225 and -0.3.
  r->stickMagnitude = magnitude;
  r->stickAngle = AngleOf(y, x);
  // A centred stick has no direction to divide by; the axes keep their 0.
  if (len > 0.0f) {
    r->stick[0] = Clamp(magnitude * x / len, -1.0f, 1.0f);
    r->stick[1] = Clamp(magnitude * y / len, -1.0f, 1.0f);
  }
}

void AveragePointer(const KPADStatus* samples, int n, Reading* r) {
  int valid = 0;
  float px = 0, py = 0, dist = 0, hx = 0, hy = 0;
  for (int i = 0; i < n; i++) {
    // Samples without a valid pointer are left out of both the sums and the divisor, so they do
    // not pull the average towards 0. If none is valid the reading stays invalid with zero
    // coordinates.
    if (samples[i].dpdValid <= 0) continue;
    valid++;
    px += samples[i].pos.x;
    py += samples[i].pos.y;
    dist += samples[i].dist;
    hx += samples[i].horizon.x;
    hy += samples[i].horizon.y;
  }
  if (!valid) return;
  r->pointerValid = 1;
  r->pointerX = px / valid;
  r->pointerY = py / valid;
  r->distance = dist / valid;
  r->horizonX = hx / valid;
  r->horizonY = hy / valid;
}

}  // namespace

ControllerMgr::ControllerMgr()
    : mFlags(0), mAssignedChannels(0), mEnabledChannels(0), mpPrimaryInput(nullptr), mpAuxInput(nullptr),
      mpKeyboard(nullptr), mPrimaryMarker(0), mNumPlayers(0) {
  for (int i = 0; i < NUM_PLAYERS; i++) {
    // The two halves of the map mark "none" differently: a player without a channel has -1, a
    // channel without a player has 0, because players are numbered from 1.
    mChannelOfPlayer[i] = -1;
    mpPlayerInput[i] = nullptr;
  }
  for (int c = 0; c < NUM_CHANNELS; c++) {
    mPlayerOfChannel[c] = 0;
    mpChannelInput[c] = nullptr;
    mConnected[c] = mInvalidReads[c] = mCorruptedReads[c] = mEmptyReads[c] = 0;
    mWasConnected[c] = mExtensionGrace[c] = mTransferErrors[c] = 0;
  }
  memset(mSamples, 0, sizeof mSamples);
}

ControllerMgr* ControllerMgr::CreateInstance() {
  if (mpInstance) return mpInstance;
  void* mem = _Mem_AllocAlign(sizeof(ControllerMgr), 6);
  if (!mem) return nullptr;
  ControllerMgr* m = new (mem) ControllerMgr();
  for (int c = 0; c < NUM_CHANNELS; c++) {
    m->mpChannelInput[c] = Input_New(INPUT_TYPE_REMOTE, c);
    if (!m->mpChannelInput[c]) {
      // Undoes the inputs made so far. mpInstance is set only after all of them exist, so no
      // caller can get a half-built manager.
      for (int i = 0; i < c; i++) Input_Delete(m->mpChannelInput[i]);
      Mem_Free(mem);
      return nullptr;
    }
  }
  mpInstance = m;
  return m;
}

void ControllerMgr::DestroyInstance() {
  ControllerMgr* m = mpInstance;
  if (!m) return;
  for (Input* in : m->mpChannelInput) Input_Delete(in);
  mpInstance = nullptr;
  // The object was built with placement new in heap memory, so its destructor is called by hand
  // before the memory is freed.
  m->~ControllerMgr();
  Mem_Free(m);
}

void* ControllerMgr::MemoryAllocator(u32 size) { return _Mem2_Alloc(size); }
void ControllerMgr::MemoryDeallocator(void* p) { Mem_Free(p); }

bool ControllerMgr::CreateInternal(int needNunchuk) {
  ControllerMgr* m = mpInstance;
  if (!m) return false;
  if (needNunchuk) {
    m->mFlags |= FLAG_NEED_NUNCHUK;
  } else {
    m->mFlags &= ~FLAG_NEED_NUNCHUK;
  }
  // The allocator has to be registered before KPADInit, which starts the WPAD library that uses
  // it.
  WPADRegisterAllocator(MemoryAllocator, MemoryDeallocator);
  KPADInit();
  NANDInit();
  KPADReset();
  for (int c = 0; c < NUM_CHANNELS; c++) {
    // Cleared before the callback is registered, so a connection reported right away is not wiped
    // out.
    m->mConnected[c] = 0;
    KPADSetPosParam(c, 0.0f, 1.0f);
    KPADSetHoriParam(c, 0.0f, 1.0f);
    KPADSetDistParam(c, 0.0f, 1.0f);
    KPADSetAccParam(c, 0.0f, 1.0f);
    KPADSetConnectCallback(c, ConnectCallback);
    m->mInvalidReads[c] = m->mCorruptedReads[c] = m->mEmptyReads[c] = 0;
    m->mWasConnected[c] = m->mExtensionGrace[c] = m->mTransferErrors[c] = 0;
  }
  // An auxiliary input or keyboard left from an earlier call is kept. If one cannot be made the
  // call returns false but the rest stays set up, for DestroyInternal to take down.
  if (!m->mpAuxInput) {
    m->mpAuxInput = Input_New(INPUT_TYPE_AUX, NUM_CHANNELS);
    if (m->mpAuxInput) m->mpAuxInput->flags &= ~(INPUT_FLAG_STICK_X_DPAD | INPUT_FLAG_STICK_Y_DPAD);
  }
  if (!m->mpKeyboard) m->mpKeyboard = Keyboard_New();
  // The order matters: with everything enabled, player 1 gets channel 0, and then each channel
  // without a player is switched off and disconnected.
  EnableAllChannels();
  AssignPlayerToChannel(1, 0);
  DisableUnusedChannels();
  return m->mpAuxInput && m->mpKeyboard;
}

void ControllerMgr::DestroyInternal() {
  ControllerMgr* m = mpInstance;
  if (!m) return;
  for (int c = 0; c < NUM_CHANNELS; c++) {
    Input* in = m->mpChannelInput[c];
    // Stops motors marked as running before the devices go. The channel inputs and the instance
    // remain, so CreateInternal can be called again.
    if (in->flags & INPUT_FLAG_MOTOR_ON) {
      WPADControlMotor(c, WPAD_MOTOR_STOP);
      in->flags &= ~INPUT_FLAG_MOTOR_ON;
    }
  }
  Input_Delete(m->mpAuxInput);
  m->mpAuxInput = nullptr;
  Keyboard_Delete(m->mpKeyboard);
  m->mpKeyboard = nullptr;
}

void ControllerMgr::Update(float dt) {
  ControllerMgr* m = mpInstance;
  if (!m) return;
  for (int c = 0; c < NUM_CHANNELS; c++) {
    if (m->mEnabledChannels & (1u << c)) m->UpdateChannel(c, dt);
  }
}

void ControllerMgr::UpdateChannel(int c, float dt) {
  Input* in = mpChannelInput[c];
  KPADStatus* samples = mSamples[c];
  // The read comes before the connected flag is taken, so that a connect
  // callback delivered with this frame's first read counts this frame.
  int n = KPADRead(c, samples, KPAD_MAX_READ_BUFS);
  if (n > (int)KPAD_MAX_READ_BUFS) n = KPAD_MAX_READ_BUFS;
  Reading r;
  // The callback's flag and the last known extension are the starting point; the probe cases below
  // override them where they know better.
  r.connected = mConnected[c] != 0;
  r.extension = r.connected ? in->extensionType : WPAD_DEV_NOT_FOUND;
  if (n <= 0) {
    n = 0;
    mEmptyReads[c]++;
    // From the tenth empty read on the update is full with the resting defaults, which lets go of
    // held buttons. The connected flag still comes from the callback.
    r.full = mEmptyReads[c] >= kEmptyReadsBeforeRelease;
  } else {
    mEmptyReads[c] = 0;
    u32 type = WPAD_DEV_NOT_FOUND;
    s32 probe = WPADProbe(c, &type);
    bool useSample = false;
    switch (probe) {
      case WPAD_ERR_NONE:
        // Only a good probe clears these two counts, so other results in between do not restart
        // them.
        mInvalidReads[c] = mCorruptedReads[c] = 0;
        useSample = true;
        break;
      case WPAD_ERR_CORRUPTED: useSample = true; break;
      // Busy says nothing new: the remote counts as connected and the input gets just its edge
      // update.
      case WPAD_ERR_BUSY:
        r.connected = 1;
        r.extension = in->extensionType;
        r.full = false;
        break;
      // A transfer error keeps the connection and the extension, but the update is full, so
      // buttons and stick read as released.
      case WPAD_ERR_TRANSFER:
        mTransferErrors[c]++;
        r.connected = 1;
        r.extension = in->extensionType;
        break;
      case WPAD_ERR_INVALID:
        mInvalidReads[c]++;
        // The first 10 invalid probes are ridden out as still connected; the 11th reports the
        // remote as lost.
        if (mInvalidReads[c] <= kInvalidReadsTolerated) {
          r.connected = 1;
          r.extension = in->extensionType;
        } else {
          r.connected = 0;
        }
        break;
      case WPAD_ERR_NO_CONTROLLER: r.connected = 0; break;
      default: break;
    }
    if (useSample) {
      const KPADStatus& newest = samples[0];
      // Sample 0 is the newest. A Classic Controller is treated as a bare remote, so its own stick
      // and buttons are not read.
      u32 dev = newest.devType == WPAD_DEV_CLASSIC ? WPAD_DEV_REMOTE : newest.devType;
      if (!KeepsConnection(dev)) {
        r.connected = 0;
      } else {
        if (dev == WPAD_DEV_NUNCHUK) ReadNunchukStick(newest, in->deadZone, &r);
        r.buttons = MapButtons(newest.hold);
        AveragePointer(samples, n, &r);
        r.extension = (u16)dev;
      }
      if (newest.wpadErr == WPAD_ERR_CORRUPTED) {
        mCorruptedReads[c]++;
        // Overrides a device type rejected above: a corrupted sample does not end the connection.
        // The first two also keep the previous extension, as the type in the sample may be wrong;
        // from the third on the result from above stands.
        r.connected = 1;
        if (mCorruptedReads[c] <= kCorruptedReadsTolerated) r.extension = in->extensionType;
      }
    }
  }
  // A freshly connected remote is not reported as lacking its Nunchuk for a
  // while: the extension takes time to be detected.
  if (mWasConnected[c]) {
    if (mExtensionGrace[c] < kExtensionGraceUpdates) {
      r.extension = WPAD_DEV_NUNCHUK;
      mExtensionGrace[c]++;
    }
  } else if (r.connected) {
    r.extension = WPAD_DEV_NUNCHUK;
    mExtensionGrace[c] = 0;
  }
  mWasConnected[c] = r.connected;
  if (r.full) {
    int count = n == (int)KPAD_MAX_READ_BUFS ? 0 : n;
    // Without a valid pointer sample the horizon is (0, 0), which gives angle 0.
    float horizonAngle = AngleOf(r.horizonY, r.horizonX);
    float axes[4] = {r.stick[0], r.stick[1], 0.0f, 0.0f};
    Input_Update(in, r.connected, dt, axes, nullptr, r.buttons, nullptr, r.stickAngle, r.stickMagnitude, horizonAngle,
                 0.0f, r.pointerValid, r.pointerX, r.pointerY, r.extension, r.distance, samples, count);
  } else {
    Input_UpdateEdgeOnly(in);
  }
  // Runs after edge-only updates too, so pulse timing does not depend on data having arrived.
  PulseRumble(c, dt);
}

void ControllerMgr::PulseRumble(int c, float dt) {
  Input* in = mpChannelInput[c];
  if (!(in->flags & INPUT_FLAG_RUMBLE)) return;
  in->rumblePulseTimer -= dt;
  // Overshoot is cut to 0 and not carried into the next phase.
  if (in->rumblePulseTimer < 0.0f) in->rumblePulseTimer = 0.0f;
  float duty = in->rumbleStrength;
  if (in->flags & INPUT_FLAG_MOTOR_ON) {
    // The on phase ends when its timer or the whole rumble runs out. Strength 0.6 gives 0.3 on and
    // 0.2 off per cycle; at strength 1 the pause is 0, so the motor starts again on the next
    // update.
    if (in->rumbleTimeLeft <= 0.0f || in->rumblePulseTimer <= 0.0f) {
      WPADControlMotor(c, WPAD_MOTOR_STOP);
      in->flags &= ~INPUT_FLAG_MOTOR_ON;
      in->rumblePulseTimer = (1.0f - duty) * kRumblePeriod;
    }
  } else if (in->rumbleTimeLeft > 0.0f && in->rumblePulseTimer <= 0.0f) {
    WPADControlMotor(c, WPAD_MOTOR_RUMBLE);
    in->flags |= INPUT_FLAG_MOTOR_ON;
    in->rumblePulseTimer = duty * kRumblePeriod;
  }
}

// ---- Players and channels ---------------------------------------------------

void ControllerMgr::AssignPlayerToChannel(int player, int channel) {
  ControllerMgr* m = mpInstance;
  if (!m || !ValidPlayer(player) || !ValidChannel(channel)) return;
  if (m->mChannelOfPlayer[player - 1] == channel) return;
  // A player moving off its channel, or one displaced from this channel,
  // leaves no stale half of the map behind.
  if (m->mChannelOfPlayer[player - 1] >= 0) UnassignPlayerInput(player - 1);
  if (m->mPlayerOfChannel[channel] != 0) UnassignPlayerInput(m->mPlayerOfChannel[channel] - 1);
  // The first player assigned sets the primary input. A lone player who changes channel brings the
  // count to 0 on the way, so the primary input follows to the new channel.
  if (m->mNumPlayers == 0) {
    m->mpPrimaryInput = m->mpChannelInput[channel];
    m->mPrimaryMarker = (u8)player;
  }
  m->mPlayerOfChannel[channel] = player;
  m->mChannelOfPlayer[player - 1] = channel;
  m->mpPlayerInput[player - 1] = m->mpChannelInput[channel];
  m->mAssignedChannels |= 1u << channel;
  m->mNumPlayers++;
}

bool ControllerMgr::AutoAssignPlayersToChannels(int count) {
  ControllerMgr* m = mpInstance;
  if (!m) return false;
  // The whole map is wiped at once, so the assignments below start from a consistent empty state.
  for (int i = 0; i < NUM_PLAYERS; i++) {
    m->mChannelOfPlayer[i] = -1;
    m->mpPlayerInput[i] = nullptr;
  }
  for (int c = 0; c < NUM_CHANNELS; c++) m->mPlayerOfChannel[c] = 0;
  m->mAssignedChannels = 0;
  m->mpPrimaryInput = nullptr;
  m->mPrimaryMarker = 0;
  m->mNumPlayers = 0;
  int next = 1;
  for (int c = 0; c < NUM_CHANNELS && next <= count && next <= NUM_PLAYERS; c++) {
    // Players are handed out in channel order. With channels 1 and 3 connected and count 2, player
    // 1 gets channel 1 and player 2 gets channel 3; with count 3 those two are still assigned but
    // the result is false.
    if (m->mpChannelInput[c]->connected) AssignPlayerToChannel(next++, c);
  }
  // Reached only when nobody was assigned, so the primary input stays null here and just the
  // marker is set to player 1.
  if (!m->mpPrimaryInput) {
    m->mpPrimaryInput = m->mpPlayerInput[0];
    m->mPrimaryMarker = 1;
  }
  return next - 1 == count;
}

void ControllerMgr::UnassignPlayerInputs() {
  for (int i = 0; i < NUM_PLAYERS; i++) UnassignPlayerInput(i);
}

void ControllerMgr::UnassignPlayerInput(int playerIndex) {
  ControllerMgr* m = mpInstance;
  // Takes an index from 0, unlike AssignPlayerToChannel, which takes player numbers from 1. The
  // primary input is left as it is.
  if (!m || playerIndex < 0 || playerIndex >= NUM_PLAYERS) return;
  int channel = m->mChannelOfPlayer[playerIndex];
  if (channel < 0) return;  // no channel: nothing to take back
  m->mPlayerOfChannel[channel] = 0;
  m->mChannelOfPlayer[playerIndex] = -1;
  m->mpPlayerInput[playerIndex] = nullptr;
  m->mAssignedChannels &= ~(1u << channel);
  m->mNumPlayers--;
}

Input* ControllerMgr::GetPlayerInput(int player) {
  return mpInstance && ValidPlayer(player) ? mpInstance->mpPlayerInput[player - 1] : nullptr;
}

void ControllerMgr::EnableAllChannels() {
  // Sets one bit for each channel; 4 channels would give binary 1111.
  if (mpInstance) mpInstance->mEnabledChannels = (1u << NUM_CHANNELS) - 1;
}

void ControllerMgr::EnableChannel(int channel) {
  if (mpInstance && ValidChannel(channel)) mpInstance->mEnabledChannels |= 1u << channel;
}

void ControllerMgr::DisableChannel(int channel) {
  ControllerMgr* m = mpInstance;
  if (!m || !ValidChannel(channel)) return;
  // With the bit cleared first, Update skips the channel and the connect callback turns away a
  // remote that tries to join. The flag is cleared here without waiting for the callback.
  m->mEnabledChannels &= ~(1u << channel);
  m->mConnected[channel] = 0;
  WPADDisconnect(channel);
}

void ControllerMgr::DisableUnusedChannels() {
  ControllerMgr* m = mpInstance;
  if (!m) return;
  for (int c = 0; c < NUM_CHANNELS; c++) {
    if ((m->mEnabledChannels & (1u << c)) && m->mPlayerOfChannel[c] == 0) DisableChannel(c);
  }
}

bool ControllerMgr::IsChannelConnected(int channel) {
  // This is the callback's view of the link, while GetNumConnectedControllers below counts the
  // flags held by the inputs.
  return mpInstance && ValidChannel(channel) && mpInstance->mConnected[channel] != 0;
}

int ControllerMgr::GetNumConnectedControllers() {
  if (!mpInstance) return 0;
  int n = 0;
  for (Input* in : mpInstance->mpChannelInput) n += in->connected ? 1 : 0;
  return n;
}

void ControllerMgr::StopRumbling() {
  ControllerMgr* m = mpInstance;
  if (!m) return;
  for (int c = 0; c < NUM_CHANNELS; c++) {
    Input* in = m->mpChannelInput[c];
    // With no time left PulseRumble cannot start the motor again. The stop goes to every channel,
    // even those not marked as running.
    in->rumbleTimeLeft = 0.0f;
    WPADControlMotor(c, WPAD_MOTOR_STOP);
    in->flags &= ~INPUT_FLAG_MOTOR_ON;
  }
}

void ControllerMgr::TurnWiiPointerOn(Input* input) {
  for (int c = 0; mpInstance && c < NUM_CHANNELS; c++) {
    // The channel is found by comparing pointers, so an input that is not one of the channels'
    // own, such as the auxiliary one, changes nothing.
    if (mpInstance->mpChannelInput[c] == input) KPADEnableDPD(c);
  }
}

void ControllerMgr::TurnWiiPointerOff(Input* input) {
  for (int c = 0; mpInstance && c < NUM_CHANNELS; c++) {
    if (mpInstance->mpChannelInput[c] == input) KPADDisableDPD(c);
  }
}

void ControllerMgr::TurnAllWiiPointersOff() {
  for (int c = 0; mpInstance && c < NUM_CHANNELS; c++) KPADDisableDPD(c);
}

void ControllerMgr::ConnectCallback(s32 channel, s32 reason) {
  ControllerMgr* m = mpInstance;
  if (!m || !ValidChannel(channel)) return;
  // A remote joining a disabled channel is dropped at once and never shows as connected.
  if (!(m->mEnabledChannels & (1u << channel))) {
    m->mConnected[channel] = 0;
    WPADDisconnect(channel);
    return;
  }
  // Only the flag is set here; the input itself changes when UpdateChannel next reads the channel.
  m->mConnected[channel] = reason == WPAD_ERR_NONE;
}

void ControllerMgr::WiiControllerDescriptorReady(const WiiInputDesc* desc) {
  // A null descriptor leaves the present settings alone. Otherwise all channels get the same
  // values, and the library is reset once they are in place.
  if (!desc) return;
  for (int c = 0; c < NUM_CHANNELS; c++) {
    KPADSetAccParam(c, desc->accPlayRadius, desc->accSensitivity);
    KPADSetPosParam(c, desc->posPlayRadius, desc->posSensitivity);
    KPADSetHoriParam(c, desc->horiPlayRadius, desc->horiSensitivity);
    KPADSetDistParam(c, desc->distPlayRadius, desc->distSensitivity);
  }
  KPADSetObjInterval(desc->objInterval);
  KPADReset();
}

int ControllerMgr::CheckAllPlayerControllers(ControllerStatus& status) {
  ControllerMgr* m = mpInstance;
  if (!m) return 1;
  for (int p = 1; p <= NUM_PLAYERS; p++) {
    Input* in = m->mpPlayerInput[p - 1];
    // Players without a channel are not checked. The first player with a problem is reported, and
    // status is left untouched when the result is 1.
    if (!in) continue;
    u32 problem = 0;
    if (!in->connected) {
      problem = MSG_CONTROLLER_LOST;
    } else if (m->mFlags & FLAG_NEED_NUNCHUK) {
      if (in->extensionType == WPAD_DEV_UNSUPPORTED) {
        problem = MSG_UNSUPPORTED_DEVICE;
      } else if (in->extensionType != WPAD_DEV_NUNCHUK && in->extensionType != WPAD_DEV_NOT_FOUND) {
        problem = MSG_NUNCHUK_MISSING;
      }
    }
    if (problem) {
      status.player = p;
      status.messageId = problem;
      return 0;
    }
  }
  return 1;
}

// ---- Read access --------------------------------------------------------------

Input* ControllerMgr::GetChannelInput(int channel) {
  return mpInstance && ValidChannel(channel) ? mpInstance->mpChannelInput[channel] : nullptr;
}
KPADStatus* ControllerMgr::GetChannelStatus(int channel) {
  // Points at the newest sample in the live buffer, which the next read of that channel
  // overwrites.
  return mpInstance && ValidChannel(channel) ? &mpInstance->mSamples[channel][0] : nullptr;
}
Input* ControllerMgr::GetPrimaryInput() { return mpInstance ? mpInstance->mpPrimaryInput : nullptr; }
Input* ControllerMgr::GetAuxInput() { return mpInstance ? mpInstance->mpAuxInput : nullptr; }
Keyboard* ControllerMgr::GetKeyboard() { return mpInstance ? mpInstance->mpKeyboard : nullptr; }
u32 ControllerMgr::GetAssignedChannels() { return mpInstance ? mpInstance->mAssignedChannels : 0; }
u32 ControllerMgr::GetEnabledChannels() { return mpInstance ? mpInstance->mEnabledChannels : 0; }
int ControllerMgr::GetPlayerChannel(int player) {
  // No manager or a bad number gives the same answer as "none": -1 here and 0 in GetChannelPlayer.
  return mpInstance && ValidPlayer(player) ? mpInstance->mChannelOfPlayer[player - 1] : -1;
}
int ControllerMgr::GetChannelPlayer(int channel) {
  return mpInstance && ValidChannel(channel) ? mpInstance->mPlayerOfChannel[channel] : 0;
}
int ControllerMgr::GetNumAssignedPlayers() { return mpInstance ? mpInstance->mNumPlayers : 0; }
