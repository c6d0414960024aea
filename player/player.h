// Player: the controller of the hero. It owns the hero's person (taken from
// the player pool of PersonSimMgr and given back on destruction), turns the
// channel's PlayerInput into person actions through a 16-slot table of
// player states (player/playerstates.h), and each frame scans the
// interaction triggers around the hero (interact components, camera points
// of interest, rumble and camera-shake volumes), collects up to four prompt
// texts, keeps the person's voice, damage and input locks in step with
// cut-scenes and offers camera-relative movement and turning to the states.
//
// A Player is an AiSpatialReader of type SPATIALREADER_PLAYER, so the AI's
// grid sees the hero like any other reader. Its "player" descriptor record
// (PlayerDesc) gives the turning, movement, random-idle and listener
// tuning; its persistence block (key "player", 16 big-endian bytes) keeps
// the unlocked attacks, the abilities and the maximum health across
// missions. Main thread only.
//
// Units: player.cpp (construction, the frame step, states), player_attack.cpp
// (attacks and combos), player_script.cpp (the script class "player").
#pragma once

#include "ai/aispatialreader.h"
#include "character/attackdefinition.h"
#include "core/brixmath.h"
#include "host/types.h"
#include "player/playerstates.h"
#include "script/objectref.h"
#include "script/scriptfunctionref.h"

class PersonSim;
class PlayerInput;
class TriggerListener;
class TriggerComponent;
class InteractComponent;
class CameraPOIComponent;
class PushBoxFreeFormComponent;
class StruggleComponent;
class Component;
class BaseCamera;
struct Input;

// The "player" descriptor record (212 bytes); name fields hold name hashes.
struct PlayerDesc {
  u32 personDesc;        // "persondesc"
  u32 charDesc;          // "chardesc"
  u32 animDesc;          // "animdesc"
  f32 radius;            // "Radius": the interact listener's radius
  f32 turnSpeed;         // "turnspeed"
  f32 angleThreshold;    // "anglethreshold", radians
  f32 acc;               // "acc"
  f32 dec;               // "dec"
  f32 aimFactor;         // "aimfactor"
  u32 aimCurveCount;     // "aimcurve" pairs filled
  f32 aimCurve[10][2];   // {"input", "response"}
  u32 voFunction;        // "function"
  f32 idleBaseTime;      // "basetime"
  f32 idleVariance;      // "variance"
  u32 moveAdjustment;    // "moveadjustment"
  f32 autoAimRange;      // "AttackAutoAimRange"
  V_t tracerOffset;      // "offsetfromcamera"
  V_t tracerColor;       // "color", 0..1 once fixed up
  f32 tracerLife;        // "life"
  f32 tracerWidth;       // "width"
  f32 tracerMaxFlyDist;  // "maxflydist"
  u32 tracerTexture;     // "texture"
  u32 tracerParticles;   // "particles"
  u32 startAttackCount;  // "startattacks" entries filled
  u32 startAttacks[6];   // "attackdef"
};
static_assert(sizeof(PlayerDesc) == 212, "the player desc record is 212 bytes");

constexpr u32 PLAYER_DESC_TYPE = 0x98197A65;  // Keystone::Crc32("player")
constexpr u32 PLAYER_PERSISTENCE_KEY = 0x98197A65;
constexpr u32 PLAYER_PERSISTENCE_SIZE = 16;

constexpr u32 ATTACK_TYPE_SPECIAL = 0x4C6B3FE3;         // "special": also starts while its buttons are held
constexpr u32 ATTACK_NO_WEAPON = ATTACK_WEAPON_UNUSED;  // "weapontype" that asks for no weapon

// One node of the player's combo graph: an attack definition, whether it is
// unlocked, and the nodes its "nextattacks" rows lead to (null for a row
// that could not be added).
class PlayerAttackDefinition : public AttackDefinition {
 public:
  PlayerAttackDefinition() : AttackDefinition(0) {}
  // -1 for an attack that is not held ("isholding" 0 or no record); 0 while
  // every trigger button is held; 1 otherwise.
  int isHolding(const Input* input) const;
  // The frame's buttons start this attack: some trigger button was pressed
  // now and all are held, or (a "special" attack) all are merely held.
  bool Triggers(const PlayerInput* pi) const;

  u32 mUnlocked = 0;
  PlayerAttackDefinition* mapNext[ATTACK_MAX_NEXT] = {};
};

// Registers the "player" desc type (34 entries) with its colour fix-up.
// False when the desc manager refuses it.
bool PlayerDescType_Register();
// Divides the tracer colour by 255.
void PlayerDesc_Fixup(void* record);

// The player-manager services the player calls, as replaceable hooks so a
// test can stand in for the manager. Defaults: the manager's follow camera
// as the active camera, no spawn position to refresh, and the area around a
// position always clear of enemies.
struct PlayerLinks {
  BaseCamera* (*activeCamera)();
  BaseCamera* (*followCamera)();
  void (*reflashSpawnPos)();
  int (*isPositionClearOfEnemies)(const V_t* pos, float radius, u32 mask);
};

class Player : public AiSpatialReader {
 public:
  // flags.
  // The trigger filters of the player's interact and threat listeners.
  static constexpr u32 INTERACT_LISTENER_MASK = 0x4002A0D0;
  static constexpr u32 THREAT_LISTENER_MASK = 0x98000004;
  static constexpr u32 FLAG_INTERACTABLE = 0x1;      // an interactable is available this frame
  static constexpr u32 FLAG_POI_IN_RANGE = 0x4;      // a camera point of interest is in range
  static constexpr u32 FLAG_POI_ENGAGED = 0x8;       // the point-of-interest view is engaged
  static constexpr u32 FLAG_LOCKED_ANY = 0x10;       // 0x20 or 0x40 is set
  static constexpr u32 FLAG_MOVEMENT_LOCKED = 0x20;  // script or PlayerMgr::SetMovementLocked
  static constexpr u32 FLAG_MINUS_HOLD = 0x40;       // the MINUS long hold is active
  static constexpr u32 FLAG_MOVING = 0x80;           // UpdateAngle reached the facing and moves
  static constexpr u32 FLAG_CONSTRUCTING = 0x100;    // only during construction
  static constexpr u32 FLAG_STOP_MOVE = 0x200;       // one frame: stop the person at the end of Update
  static constexpr u32 FLAG_POI_BADGE = 0x800;       // the point-of-interest badge is shown
  static constexpr u32 FLAG_BEAMED = 0x1000;         // beamed since the last cut-scene entry
  static constexpr u32 FLAG_INPUT_LOCKED = 0x2000;   // input locked this frame

  // Abilities.
  static constexpr u32 ABILITY_RUN = 0x1;
  static constexpr u32 ABILITY_JUMP = 0x2;
  static constexpr u32 ABILITY_SECONDJUMP = 0x4;
  static constexpr u32 ABILITY_WALLJUMP = 0x8;
  static constexpr u32 ABILITY_PUSHBOX = 0x80;
  static constexpr u32 ABILITY_LEDGE = 0x100;
  static constexpr u32 ABILITY_PULLUP = 0x800;
  static constexpr u32 ABILITY_ATTACK = 0x1000;
  static constexpr u32 ABILITY_GLIDE = 0x2000;
  static constexpr u32 ABILITY_WEBSHOT = 0x8000;
  static constexpr u32 ABILITY_LADDER = 0x10000;
  static constexpr u32 DEFAULT_ABILITIES = ABILITY_ATTACK;

  static constexpr int MAX_ACTIVATE_TEXTS = 4;
  static constexpr int MAX_TRIGGERS = 32;
  static constexpr int MAX_STATES = 16;
  static constexpr int NUM_ATTACKS = 20;
  static constexpr int MAX_START_ATTACKS = 6;
  static constexpr u32 TEXT_NEVER_IN_CUTSCENE = 0x0688A1E8;

  // Interact modes (input asked for by an interact component).
  static constexpr int INTERACT_NORMAL = (int)0x218568E4;  // "normal"
  static constexpr int INTERACT_USE = (int)0x94B1CC4B;     // "use"
  static constexpr int INTERACT_HOLD = (int)0x1FCA0D07;    // "hold"

  // The person is taken from the player pool at start's translation; with
  // no person (pool full, unknown descriptor) the player still exists and
  // every person-dependent step is skipped.
  Player(const Mtx_t* start, u32 descId, int playerNumber, u32 option1, u32 option2);
  ~Player() override;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  bool IsZephyrType(int type) override;
  // The "player" class table (24 natives), made on first call.
  VM::VMObject* GetZephyrClass() override;
  // Drops the class table; called when the last player is destroyed.
  static void DestroyZephyrClass();
  const V_t* GetPosition() const override;
  const V_t* GetVelocity() const override;
  float GetRadius() const override;

  // The frame step; input is the channel's raw Input (may be null: no input
  // this frame).
  void Update(Input* input, float dt);
  // Queues the player's drawing in render bin 13.
  void Render();
  static void PlayerRenderCB(void* player);

  float GetHealth() const;
  const V_t* GetPos() const { return GetPosition(); }
  // The person's world matrix; the start matrix while there is no person.
  const Mtx_t* GetMtx() const;
  const V_t* GetVel() const { return GetVelocity(); }
  PersonSim* GetPersonSim() const { return mpPerson; }
  PlayerInput* GetPlayerInput() const { return mpPlayerInput; }
  u32 GetFlags() const { return mFlags; }
  void SetFlags(u32 bits) { mFlags |= bits; }
  void ClearFlags(u32 bits) { mFlags &= ~bits; }
  void ClearAngleHold() { mAngleHold = 0; }
  u32 GetAbilities() const { return mAbilities; }
  bool HoldsAngle() const { return mAngleHold != 0; }
  // Sets the ability bits and copies them into the person.
  void SetAbilities(u32 abilities);
  int GetPlayerNumber() const { return mPlayerNumber; }
  const PlayerDesc* GetDesc() const { return mpDesc; }

  // Movement helpers for the states.
  void AdjustMovementToCameraView(V_t& out);
  void UpdateAngle(const V_t& dir, V_t& out);
  // The two above in a row, the result handed to the person as its move.
  void MoveWithStick();

  // Teleports the person once it is idle (FinishBeaming).
  void Beam(const V_t* pos, float angle);
  static void FinishBeaming(void* player);
  // Always 1.
  int EnterCutsceneMode(const V_t* pos, float angle, int beam);
  void ExitCutsceneMode(const V_t* pos, float angle, int beam);
  // ---- Attacks and combos ----------------------------------------------------
  // The node index of the attack with that descriptor id, appended with its
  // whole "nextattacks" graph when new; -1 (reported) when the id has no
  // record or the graph is full.
  int AddAttack(u32 id);
  // Adds the attack and appends it to the start attacks; -1 (reported) when
  // it cannot be added or six start attacks exist.
  int AddStartAttack(u32 id);
  void RemoveAllAttacks();
  // 1 when the frame's buttons started or chained an attack.
  int AttemptAttack(const Input* input);
  static void AttackFinishedCB(void* player, int result);
  // Replaces (and locks) the combo callback; null releases it.
  void SetComboCallback(VM::VMObject* fn);
  // Queues the combo callback with (started, id, type, result).
  void QueueComboCallback(bool started, const PlayerAttackDefinition* a, int result);

  // Writes the "player" persistence block.
  void UpdateGameState();

  int IsCorrectInteractInput(int interactMode) const;
  // Adds a prompt text for this frame (ids of 0 and overflow are dropped).
  void AddActivatedText(int textId);
  int GetActivateTextCount() const { return mnActivateTexts; }
  int GetActivateText(int i) const { return i >= 0 && i < mnActivateTexts ? (int)maActivateTexts[i] : 0; }
  static u32 GetAbilityFlagFromCrc32(int hash);

  // State table.
  u8 RegisterState(const PlayerStateInterface& state);
  void SwitchToState(u8 id);
  u8 GetCurrentState() const { return mnCurrentState; }
  bool IsDead() const { return mnCurrentState == mStateDead.mnId; }
  // Host: the state's name for the log and the in-play report ("?" for an
  // id no state has); the second form by the state a record's context is.
  const char* HostStateName(u8 id) const;
  const char* HostStateNameOf(const void* context) const;

  // A cut-scene plays and does not give the player control.
  static bool IsCutsceneWithoutControl();
  static PlayerLinks sLinks;
  static int snPlayers;  // live players: the class table goes with the last
  static const PlayerLinks kDefaultLinks;

  // ---- Fields (public for the states, the manager and the tests) -----------
  PersonSim* mpPerson = nullptr;
  PlayerInput* mpPlayerInput = nullptr;
  s16 mAngleHold = 0;
  s16 mBeamHold = 0;
  V_t mCameraForward = {};
  V_t mMoveForward = {};
  V_t mMoveSide = {};
  TriggerListener* mpInteractListener = nullptr;
  TriggerComponent* mapInteractTriggers[MAX_TRIGGERS] = {};
  int mnInteractTriggers = 0;
  TriggerListener* mpThreatListener = nullptr;
  TriggerComponent* mapThreatTriggers[MAX_TRIGGERS] = {};
  int mnThreatTriggers = 0;
  u32 mFlags = 0;
  u32 mAbilities = 0;
  u32 maActivateTexts[MAX_ACTIVATE_TEXTS] = {};
  int mnActivateTexts = 0;
  HostRef<Component> mpPushBoxCandidate;
  CameraPOIComponent* mpPointOfInterest = nullptr;
  HostRef<Component> mpStruggleTarget;
  InteractComponent* mpInteractTarget = nullptr;
  HostRef<Component> mpAnimationControl;
  s32 mEdgeClearFrames = 0;
  PlayerAttackDefinition* mapStartAttacks[MAX_START_ATTACKS] = {};
  u32 mnStartAttacks = 0;  // kept here: the descriptor record is shared and never written
  PlayerAttackDefinition maAttacks[NUM_ATTACKS];
  PlayerAttackDefinition* mpCurrentAttack = nullptr;
  u8 mnAttackCount = 0;
  u8 mnComboLength = 0;
  u8 mnComboHead = 0;
  u8 mnComboQueued = 0;
  AttackCombo maCombo[2] = {};
  HostScriptFunctionRef mpComboCallback;
  f32 mMoveSpeed = 0.0f;
  V_t mLastMove = {};
  V_t mPersonMove = {};
  f32 mIdleTimer = 0.0f;
  f32 mSavedMaxHealth = 1.0f;
  V_t mBeamPosition = {};
  f32 mBeamAngle = 0.0f;
  s32 mWeaponAlert = 0;
  PlayerStatePerson mStatePerson;
  PlayerStateDead mStateDead;
  PlayerStateLedge mStateLedge;
  PlayerStateGlide mStateGlide;
  PlayerStateAnimationControl mStateAnimationControl;
  PlayerStateLadder mStateLadder;
  PlayerStateWebShot mStateWebShot;
  PlayerStateAttack mStateAttack;
  PlayerStateStruggle mStateStruggle;
  PlayerStatePushBoxFreeForm mStatePushBoxFreeForm;
  PlayerStateInterface maStates[MAX_STATES] = {};
  u8 mnStates = 0;
  u8 mnCurrentState = 0;
  f32 mFacing = 0.0f;
  f32 mStickAngleNow = 0.0f;
  f32 mStickAngleAtHold = 0.0f;
  f32 mFrameTime = 0.0f;
  const PlayerDesc* mpDesc = nullptr;
  // Host: one line for each descriptor the record names that is not loaded.
  void HostReportMissingDescs(u32 descId) const;
  HostScriptFunctionRef mpInputCallback;
  u8 mStrafeScripted = 0;
  int mPlayerNumber = 0;
  u32 mNearestInteractText = 0;  // the scan's prompt of the nearest plain interact component
  u32 mnCarryRefused = 0;         // name of the last carried object whose automatic point was left
  Mtx_t mStartMtx = {};          // the player's matrix while it has no person

 private:
  void ScanTriggers();
  // The prompt of the nearest plain interact component seen by the scan.
  struct NearestText {
    u32 text = 0;
    float d2 = 1.0e9f;
  };
  void ScanInteract(TriggerComponent* trigger, float d2, float& best, NearestText& nearestText);
  void ScanPushBox(PushBoxFreeFormComponent* box, TriggerComponent* trigger, float d2, float& best);
  void ScanStruggle(StruggleComponent* s);
  void UpdatePointOfInterest();
  void ReleasePointOfInterest();
  void UpdateEnemyProximity();
  void MoveListeners();
  void StartBeam(const V_t* pos, float angle);
  void LoadPersistence();
  void BuildAttackGraph();
  bool IsAttacking() const;
  bool StartAttack(const PlayerInput* pi);
  bool ChainAttack(const PlayerInput* pi);
  bool WeaponMatchesAnySlot(const AttackDefinitionDesc* d) const;
  bool WeaponMatchesEverySlot(const AttackDefinitionDesc* d) const;
};
