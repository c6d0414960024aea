// Player states: each a plain object with three free functions (enter,
// update, exit) registered in the Player's 16-slot table, no base class and
// no virtual dispatch. Exactly one state is current; Player::Update calls
// its update once per frame. The Person state is the hub: it moves and
// turns the hero, jumps, interacts and blocks, and tries the other states
// in a fixed order; the others return to it when their action ends.
//
// Ids follow registration order: Person 0, Dead 1, Ledge 2, Glide 3,
// AnimationControl 4, Ladder 5, WebShot 6, Attack 7, Struggle 8,
// PushBoxFreeForm 9. Each state object keeps the id RegisterState gave it.
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"
#include "script/objectref.h"

class Player;
class PersonSim;
class PlayerInput;
namespace FMOD {
class Event;
}
class PathComponent;
class LedgeComponent;
struct Input;

struct PlayerStateInterface {
  void (*enter)(void* context);
  void (*update)(void* context, Input* input, float dt);
  void (*exit)(void* context, u8 nextId);
  void* context;
};

// What every state object holds: its player and its id; enter and exit do
// nothing unless a state says otherwise.
class PlayerStateBase {
 public:
  static void EnterState(void*) {}
  static void ExitState(void*, u8) {}

  Player* mpPlayer = nullptr;
  u8 mnId = 0;
};

class PlayerStatePerson : public PlayerStateBase {
 public:
  void Register(Player* player);
  static void UpdateState(void* context, Input* input, float dt);
  void Update(Input* input, float dt);

  PersonSim* mpPerson = nullptr;

 private:
  void Interact(bool locked);
  void TryStates(Input* input, float dt);
  void RandomIdle(float dt);
};

class PlayerStateDead : public PlayerStateBase {
 public:
  void Register(Player* player);
  // Keeps the person facing the player's facing, nothing else.
  static void UpdateState(void* context, Input* input, float dt);
};

// Ledge (id 2): the person grabs a ledge path near it, shimmies along it,
// jumps or drops off it; the ledge just left cannot be taken again for
// kLedgeRetry seconds, and a drop keeps the state for kLedgeDrop seconds.
class PlayerStateLedge : public PlayerStateBase {
 public:
  static constexpr float kLedgeRetry = 0.5f;
  static constexpr float kLedgeDrop = 0.2f;
  void Register(Player* player);
  static void EnterState(void* context);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update(float dt);
  // Switches by itself when it accepts.
  int TryLedge(float dt);
  // Mode: 0 airborne, 1 slow approach, 2 Z press (the person's LedgeMode).
  int CheckForLedge(int mode);

  PersonSim* mpPerson = nullptr;
  HostRef<LedgeComponent> mpLedge;
  HostRef<LedgeComponent> mpLastLedge;
  V_t mvGrabNormal = {0, 0, 0};
  V_t mvGrabPosition = {0, 0, 0};
  float mfRetryTimer = -1.0f;
  float mfDropTimer = 0.0f;

 private:
  int Grab(int mode);
};
// Glide (id 3): the person glides while Z is held; the state returns to
// Person when the glide ends.
class PlayerStateGlide : public PlayerStateBase {
 public:
  void Register(Player* player);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update(float dt);
  // Switches to Glide by itself when the person starts (or keeps) gliding.
  int TryGlide();
};
// AnimationControl (id 4): the hero drives the player's animation-control
// component with the stick (or the d-pad's left and right). Entered with a
// Z press, it drives from the next frame without one; a second Z press ends
// it when the component asks for that (its hold-to-control setting).
class PlayerStateAnimationControl : public PlayerStateBase {
 public:
  enum : u8 { STEP_WAIT_Z_UP = 100, STEP_DRIVE = 101, STEP_LEAVE = 102 };
  void Register(Player* player);
  static void EnterState(void* context);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update(Input* input);
  // Switches by itself when it accepts.
  int TryAnimationControl(Input* input);
  // The drive: -1 with the d-pad's left held, +1 with its right, else the
  // stick's x.
  static float DriveX(const Input* input, const PlayerInput* pi);

  u8 mStep = STEP_WAIT_Z_UP;
};
// Ladder (id 5): the person climbs a ladder path found ahead of it; the
// ladder just left cannot be taken again for kLadderRetry seconds.
class PlayerStateLadder : public PlayerStateBase {
 public:
  static constexpr float kLadderRetry = 0.5f;
  // The move vector's part against the ladder's normal that climbs it.
  static constexpr float kLadderClimbDot = 0.5f;
  void Register(Player* player);
  static void EnterState(void* context);
  static void ExitState(void* context, u8 nextId);
  static void UpdateState(void* context, Input* input, float dt);
  void Update();
  // 1 when the person takes a ladder (the caller switches to this state).
  int TryLadder(float dt);
  // Finds the ladder the hero moves into: true while on one already.
  bool CheckForLadder();

  PersonSim* mpPerson = nullptr;
  HostRef<PathComponent> mpLadder;
  HostRef<PathComponent> mpLastLadder;
  float mfRetryTimer = 0.0f;
};
// WebShot (id 6): entered by the Person state when the web arrives; the
// person is pulled along the web (mode 22) with the stick's movement, the
// input's response curve off meanwhile.
class PlayerStateWebShot : public PlayerStateBase {
 public:
  void Register(Player* player);
  static void EnterState(void* context);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update();

  PersonSim* mpPerson = nullptr;
};
// Attack (id 7): chains attacks from the buttons, cancels hold attacks whose
// buttons are released, auto-aims at the threat most in front, and returns
// to the Person state when the person leaves attack mode.
class PlayerStateAttack : public PlayerStateBase {
 public:
  void Register(Player* player);
  static void UpdateState(void* context, Input* input, float dt);
  void Update(Input* input, float dt);
  // 1 when an attack started (the caller switches to this state).
  int TryAttack(Input* input);
  // Points the person's attack at the threat trigger in range with the
  // largest forward dot product above minDot; none: along the facing.
  void DoAutoAim(float minDot);

 private:
  bool AutoAimApplies() const;
};
// The "strugglegraphic" record: the button graphic shown while struggling.
struct StruggleGraphicElement {
  u32 texture;     // name hash
  f32 xpos, ypos;  // centre, screen units
  f32 width, height;
};
struct StruggleGraphicDesc {
  f32 tint, alpha;
  f32 hitint, hialpha;  // kept for tuning; the drawing reads neither
  u32 count;            // elements filled, at most 1
  StruggleGraphicElement element[1];
};
static_assert(sizeof(StruggleGraphicDesc) == 40, "the strugglegraphic record is 40 bytes");
constexpr u32 STRUGGLEGRAPHIC_DESC_TYPE = 0xDC2EAACE;  // Keystone::Crc32("strugglegraphic")

// Struggle (id 8): while the person struggles, shakes of the remote feed the
// meter through a StruggleSequence, the component's press sound restarts on
// every succeeding frame and C cancels; the button graphic is drawn from the
// player's render callback.
class PlayerStateStruggle : public PlayerStateBase {
 public:
  // Shakes to a signal: result -1 before the first shake, then 1 while
  // shakes follow each other within kHold seconds, else 0.
  class StruggleSequence {
   public:
    static constexpr float kHold = 0.3f;
    void Reset();
    void Update(const PlayerInput* pi, float dt);
    // The button graphic around ("xpos", "ypos"); nothing without a record
    // or an element.
    void Render() const;

    s32 steps[2] = {0, 0};
    s32 step = 0;
    s32 result = -1;
    f32 sinceSuccess = 0.0f;
    s32 started = 0;
    const StruggleGraphicDesc* desc = nullptr;
  };

  // Registers the "strugglegraphic" desc type (11 entries); false when the
  // desc manager refuses it.
  static bool StruggleDesc_Register();

  void Register(Player* player);
  static void EnterState(void* context);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update(float dt);
  // Always 1: the Person state switches here while the person struggles.
  int TryStruggle(float) { return 1; }
  // The state is current and the person shows the button.
  bool ShowsButton() const;
  // Draws the button graphic while ShowsButton.
  void Render();

  PersonSim* mpPerson = nullptr;
  FMOD::Event* mpSoundEvent = nullptr;
  StruggleSequence mSequence;

 private:
  void StopSound();
};

// PushBoxFreeForm (id 9): the person pushes the player's push-box candidate;
// C (or the box turned off) asks it to stop, and its end callback returns
// the player to the Person state.
class PlayerStatePushBoxFreeForm : public PlayerStateBase {
 public:
  enum : u8 { STEP_PUSHING = 10, STEP_STOPPING = 15 };
  void Register(Player* player);
  static void EnterState(void* context);
  static void UpdateState(void* context, Input* input, float dt);
  static void ExitState(void* context, u8 nextId);
  void Update();
  // Switches by itself when the person takes the candidate.
  int TryPushBoxFreeForm();
  static void PushBoxFreeFormEndCB(void* player);

  u8 mStep = STEP_PUSHING;
};
