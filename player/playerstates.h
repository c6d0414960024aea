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
// The AnimationControl, WebShot, Struggle and
// PushBoxFreeForm states are shells for now: their tries refuse and their
// updates return to the Person state. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

class Player;
class PersonSim;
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

// The shells: a refusing try and an update that returns to the Person state.
class PlayerStateShell : public PlayerStateBase {
 public:
  void Register(Player* player);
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
  LedgeComponent* mpLedge = nullptr;
  LedgeComponent* mpLastLedge = nullptr;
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
class PlayerStateAnimationControl : public PlayerStateShell {
 public:
  int TryAnimationControl(Input*) { return 0; }
};
// Ladder (id 5): the person climbs a ladder path found ahead of it; the
// ladder just left cannot be taken again for kLadderRetry seconds.
class PlayerStateLadder : public PlayerStateBase {
 public:
  static constexpr float kLadderRetry = 0.5f;
  void Register(Player* player);
  static void UpdateState(void* context, Input* input, float dt);
  void Update();
  // 1 when the person takes a ladder (the caller switches to this state).
  int TryLadder(float dt);
  // Finds the ladder the hero moves into: true while on one already.
  bool CheckForLadder();

  PersonSim* mpPerson = nullptr;
  PathComponent* mpLadder = nullptr;
  PathComponent* mpLastLadder = nullptr;
  float mfRetryTimer = 0.0f;
};
class PlayerStateWebShot : public PlayerStateShell {};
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
class PlayerStateStruggle : public PlayerStateShell {
 public:
  int TryStruggle(float) { return 0; }
};
class PlayerStatePushBoxFreeForm : public PlayerStateShell {
 public:
  int TryPushBoxFreeForm() { return 0; }
};
