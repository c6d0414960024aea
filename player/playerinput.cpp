// PlayerInput (see playerinput.h).
//
// The desc is looked up at construction and, while it is missing, again at
// each update: the game queues the global desc files before it makes the
// player input manager, so the record may arrive a few frames later.

#include "player/playerinput.h"
#include "components/namedrecords.h"

#include <cmath>
#include <cstddef>

#include "components/descmgr.h"
#include "core/input.h"
#include "core/responsecurve.h"
#include "game/gamestate.h"
#include "host/os.h"

namespace {

constexpr f32 kPi = 3.14159265358979f;
constexpr f32 kTwoPi = 2.0f * kPi;
constexpr f32 kOneDegree = 0.0174533f;
constexpr f32 kQuarterTurn = kPi / 2.0f;
constexpr f32 kSpinMagnitude = 0.7f;
constexpr f32 kSwingAmplitude = 1.0f;
constexpr f32 kDefaultAimDeadZone = 0.4f;  // the option's default, used without a game state
constexpr u32 kDirectionBits = 0xF0000000;

DescriptorEntry gFields[11];

f32 AimDeadZone() { return GameState::pGS ? GameState::pGS->AimDeadZone() : kDefaultAimDeadZone; }

const PlayerInputDesc* FindDesc() {
  return static_cast<const PlayerInputDesc*>(NamedRecord_Find(NamedRecordId::PLAYER_INPUT));
}

f32 Curved(const PlayerInput& p, f32 x) {
  f32 y = 0.0f;
  ResponseCurve_Eval(p.curveCount, p.curvePoints, 1, fabsf(x), &y);
  return x >= 0.0f ? y : -y;
}

// One spin channel (the stick or the remote's horizon). A turn between one
// and ninety degrees in one frame counts in its direction; from the third
// turn in a row the turns add up, and past a whole circle the rate is the
// frame's turn in degrees per second, with the sign reversed. resetOnTurn:
// a turn against the count restarts it at one instead of stepping it.
// A frame of no time keeps the last rate.
struct Spin {
  s32& count;
  f32& prevAngle;
  f32& angle;
  f32& rate;
};

void UpdateSpin(Spin s, f32 magnitude, f32 angle, f32 dt, bool resetOnTurn) {
  if (magnitude > kSpinMagnitude) {
    f32 d = angle - s.prevAngle;
    if (d > kPi)
      d -= kTwoPi;
    else if (d < -kPi)
      d += kTwoPi;
    if (d > kOneDegree && d < kQuarterTurn) {
      s.count = (resetOnTurn && s.count < 0) ? 1 : s.count + 1;
    } else if (-d > kOneDegree && -d < kQuarterTurn) {
      s.count = (resetOnTurn && s.count > 0) ? -1 : s.count - 1;
    }
    if ((s.count > 2 || s.count < -2) && d != 0.0f) s.angle += d;
    if (fabsf(s.angle) > kTwoPi && dt > 0.0f) s.rate = 180.0f * -d / kPi / dt;
  } else {
    s.angle = 0.0f;
    s.count = 0;
    s.rate = 0.0f;
  }
  s.prevAngle = angle;
}

// Shake of one accelerometer: the synthetic button goes into triggered on
// the first frame over the threshold and into held on every such frame.
void UpdateShake(u8* flags, f32 level, f32 threshold, u32 button, u32* triggered, u32* held) {
  if (level > threshold) {
    if (!(*flags & PLAYERINPUT_SHAKE_ON)) {
      *flags |= PLAYERINPUT_SHAKE_STARTED;
      *triggered |= button;
    }
    *flags |= PLAYERINPUT_SHAKE_ON;
    *held |= button;
  } else {
    *flags = 0;
  }
}

u16 SwingGesture(const Input* in) {
  const waveData& w0 = in->waves[0][0];
  const waveData& w2 = in->waves[2][0];
  const f32 amplitude = w0.firstIndex > 0 ? fabsf(w0.second - w0.first) : 0.0f;
  if (!(amplitude > kSwingAmplitude)) return 0;
  if (w2.first + w2.second > 0.0f) {
    if (w0.firstIndex <= 3 && w0.secondIndex - w0.firstIndex < 15)
      return w0.first > w0.second ? PLAYERINPUT_SWING_1 : PLAYERINPUT_SWING_2;
    return 0;
  }
  return (w2.firstIndex >= 0 && in->rates.y > 0.0f) ? PLAYERINPUT_SWING_3 : 0;
}

u8 Bit(u32 word, u32 mask) { return (word & mask) ? 1 : 0; }

}  // namespace

void PlayerInputDesc_Register() {
  struct Row {
    const char* group;  // a heading before the field, or null
    const char* tag;
    u32 offset;
    f32 def, min, max, step;
  };
  static const Row kRows[] = {
      {"nunchuk", "nunchuk_min_accel", offsetof(PlayerInputDesc, nunchukMinAccel), 0.1f, 0.0f, 3.2f, 0.0064f},
      {"wiimote", "wiimote_min_accel", offsetof(PlayerInputDesc, wiimoteMinAccel), 0.1f, 0.0f, 3.2f, 0.0064f},
      {nullptr, "aoe_min_accel", offsetof(PlayerInputDesc, aoeMinAccel), 0.85f, 0.0f, 3.2f, 0.0064f},
      {nullptr, "aoe_vert_threshold", offsetof(PlayerInputDesc, aoeVertThreshold), 0.87f, 0.0f, 1.0f, 0.002f},
      {nullptr, "fireball_min_accel", offsetof(PlayerInputDesc, fireballMinAccel), 0.1f, 0.0f, 3.2f, 0.0064f},
      {nullptr, "fireball_angle", offsetof(PlayerInputDesc, fireballAngle), 0.524f, 0.0f, 0.785f, 0.00157f},
      {nullptr, "magic_min_accel", offsetof(PlayerInputDesc, magicMinAccel), 0.1f, 0.0f, 3.2f, 0.0064f},
      {nullptr, "magic_angle", offsetof(PlayerInputDesc, magicAngle), 0.524f, 0.0f, 0.785f, 0.00157f},
      {nullptr, "scale_factor", offsetof(PlayerInputDesc, scaleFactor), 3.0f, 0.0f, 5.0f, 0.01f},
  };
  int n = 0;
  for (const Row& r : kRows) {
    if (r.group) gFields[n++] = DescEntry_Group(r.group, 0);
    DescriptorEntry e = DescEntry_Float(DESC_FLOAT, r.tag, r.offset, r.def);
    e.minimum = r.min;
    e.maximum = r.max;
    e.step = r.step;
    gFields[n++] = e;
  }
  DescMgr::RegisterType((int)PLAYERINPUT_DESC_TYPE, "PlayerInput", nullptr, nullptr, sizeof(PlayerInputDesc), gFields,
                        n, nullptr);
}

PlayerInput::PlayerInput()
    : input(nullptr), curveCount(0), curvePoints(nullptr), triggered(0), held(0), hostHeldBack(0), stickMagnitude(0.0f),
      stickAngle(0.0f), horizonMagnitude(0.0f), horizonAngle(0.0f), aimX(0.0f), aimY(0.0f), stickX(0.0f), stickY(0.0f),
      secondY(0.0f), stickUp(0.0f), pressedDirections(0), pressedA(0), pressedB(0), pressedC(0), pressedZ(0),
      pressedMinusOrPlus(0), pipeBoost(0), heldB(0), heldC(0), heldZ(0), heldMinus(0), heldPlusOnly(0), heldDown(0),
      idle(0), minusTap(0), minusLongHold(0), remoteShakeOver(0), applyCurve(1), minusTimer(MINUS_HOLD_TIME),
      stickSpinCount(0), horizonSpinCount(0), prevStickAngle(0.0f), prevHorizonAngle(0.0f), stickSpinAngle(0.0f),
      horizonSpinAngle(0.0f), stickSpinRate(0.0f), horizonSpinRate(0.0f), stickQuadrant(0), nunchukShake(0),
      remoteShake(0), gesture(0), desc(FindDesc()) {}

void PlayerInput::Update(float dt) {
  Input* in = input;
  if (!in) return;
  if (!desc) desc = FindDesc();

  // A button a menu took stays out until the channel lets go of it.
  hostHeldBack &= in->held;
  const u32 pressedNow = in->pressed & ~hostHeldBack, heldNow = in->held & ~hostHeldBack;
  triggered = pressedNow;
  held = heldNow;

  const f32 deadZone = 0.3f * AimDeadZone();
  in->deadZone = deadZone;

  stickAngle = in->values[0];
  stickMagnitude = in->values[1];
  stickQuadrant = 0;
  if (stickMagnitude > deadZone) {
    const f32 a = stickAngle;
    if (a >= kPi / 4.0f && a <= 3.0f * kPi / 4.0f)
      stickQuadrant = 1;
    else if (a >= 3.0f * kPi / 4.0f && a <= 5.0f * kPi / 4.0f)
      stickQuadrant = 3;
    else if (a >= 5.0f * kPi / 4.0f && a <= 7.0f * kPi / 4.0f)
      stickQuadrant = 2;
    else
      stickQuadrant = 4;
  }

  horizonAngle = in->values[2];
  horizonMagnitude = in->values[3];

  if (curveCount > 0 && applyCurve) {
    aimX = Curved(*this, in->axes[2].current);
    aimY = Curved(*this, in->axes[3].current);
  }

  stickUp = -in->axes[1].current;

  pressedC = Bit(pressedNow, INPUT_BUTTON_C);
  minusTap = 0;
  minusLongHold = 0;
  if (heldNow & INPUT_BUTTON_MINUS) {
    if (minusTimer > 0.0f) {
      minusTimer -= dt;
    } else {
      minusTimer = 0.0f;
      minusLongHold = 1;
    }
  } else {
    if (minusTimer > 0.0f && minusTimer < MINUS_HOLD_TIME) minusTap = 1;
    minusTimer = MINUS_HOLD_TIME;
  }

  stickX = in->axes[0].current;
  stickY = in->axes[1].current;
  secondY = in->axes[3].current;

  heldZ = Bit(heldNow, INPUT_BUTTON_Z);
  pressedB = Bit(pressedNow, INPUT_BUTTON_B);
  heldB = Bit(heldNow, INPUT_BUTTON_B);
  heldC = Bit(heldNow, INPUT_BUTTON_C);
  heldMinus = Bit(heldNow, INPUT_BUTTON_MINUS);
  heldPlusOnly = Bit(heldNow, INPUT_BUTTON_PLUS) && !heldMinus;
  pressedZ = Bit(pressedNow, INPUT_BUTTON_Z);
  pipeBoost = Bit(pressedNow, INPUT_BUTTON_DOWN);
  pressedA = Bit(pressedNow, INPUT_BUTTON_A);
  heldDown = Bit(heldNow, INPUT_BUTTON_DOWN);

  // Without the desc the thresholds are unknown: no shake is reported.
  remoteShakeOver = desc && in->shake.current > desc->wiimoteMinAccel;
  pressedMinusOrPlus = Bit(pressedNow, INPUT_BUTTON_MINUS | INPUT_BUTTON_PLUS);
  if (desc) {
    UpdateShake(&remoteShake, in->shake.current, desc->wiimoteMinAccel, PLAYERINPUT_SHAKE_REMOTE, &triggered, &held);
    UpdateShake(&nunchukShake, in->nunchukShake.current, desc->nunchukMinAccel, PLAYERINPUT_SHAKE_NUNCHUK, &triggered,
                &held);
  } else {
    remoteShake = 0;
    nunchukShake = 0;
  }

  gesture = in->waves ? SwingGesture(in) : 0;

  UpdateSpin(Spin{stickSpinCount, prevStickAngle, stickSpinAngle, stickSpinRate}, stickMagnitude, stickAngle, dt, true);
  UpdateSpin(Spin{horizonSpinCount, prevHorizonAngle, horizonSpinAngle, horizonSpinRate}, horizonMagnitude,
             horizonAngle, dt, false);

  pressedDirections = triggered & kDirectionBits;
  idle = (stickX == 0.0f && stickY == 0.0f && pressedNow == 0 && heldNow == 0 && (in->repeat & ~hostHeldBack) == 0) ? 1 : 0;
}

void PlayerInput::HostClearPresses() {
  // The shake buttons are the record's own, not the channel's.
  hostHeldBack |= (held & ~(PLAYERINPUT_SHAKE_NUNCHUK | PLAYERINPUT_SHAKE_REMOTE)) | (input ? input->held : 0);
  held &= PLAYERINPUT_SHAKE_NUNCHUK | PLAYERINPUT_SHAKE_REMOTE;
  heldB = heldC = heldZ = heldMinus = heldPlusOnly = heldDown = 0;
  // A MINUS held back is no tap when it leaves the held word.
  minusLongHold = 0;
  minusTimer = MINUS_HOLD_TIME;
  triggered = 0;
  pressedDirections = 0;
  pressedA = pressedB = pressedC = pressedZ = pressedMinusOrPlus = pipeBoost = 0;
  minusTap = 0;
  gesture = 0;
}

void PlayerInput::Rumble(float duration, float strength) {
  if (!input) return;
  // Reported when the motor starts, not on each refresh while it runs.
  const bool running = input->rumbleTimeLeft > 0.0f && input->rumbleStrength > 0.0f;
  if (!running && duration > 0.0f && strength > 0.0f)
    OSReport("PlayerInput: rumble on (strength %g)\n", strength);
  Input_Rumble(input, duration, strength);
}

int PlayerInput::GetTriggeredButtons(int mask, TriggerType type) const {
  switch (type) {
    case TRIGGER_PRESSED: return (int)(triggered & (u32)mask);
    case TRIGGER_HELD: return (int)(held & (u32)mask);
    default: return 0;
  }
}
