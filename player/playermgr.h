// PlayerMgr: the singleton (mpPlayerMgr) that owns the mission's players,
// the four player cameras (rail 0, fixed 2, aim 3, ball-and-chain follow 4),
// the sound listener, the life count and the two-player flag. It decides
// which camera is current, feeds it the player's matrix, input and speed,
// places the listener, and tells the overlay whether the players' prompt
// display (PlayerInteractText) is wanted. Scripts reach it as the global
// table "playermgr" (playermgr_script.cpp).
//
// Only slot 0 ever holds a Player: a second player is remembered (its
// descriptor and the two-player flag) but not made. A camera switch is a
// request carried out at the start of the next Update. Queries with the
// index of a missing player answer null or 0. Main thread only.
//
// Units: playermgr.cpp (players, cameras, listener), playermgr_script.cpp
// (the script global "playermgr").
#pragma once

#include <cstddef>

#include "core/brixmath.h"
#include "host/types.h"

struct CamGame;
struct RomInstance;
class BaseCamera;
class BallNChainCamera;
class CameraAim;
class CameraFixed;
class CameraRail;
class PersonSim;
class Player;
class PlayerInput;
namespace Keystone::Sound {
class SoundListener;
}

// The "playermgr" desc record (68 bytes, host order once loaded).
struct PlayerMgrDesc {
  V_t cameraInitPos;    // "camerainitpos"
  V_t p2RelativePos;    // "p2relativepos": x along the side axis, z against the forward axis
  f32 camFovRatio;      // "camfovratio"
  f32 createPlayerDis;  // "createplayerdis"
  f32 maxDisSq;         // "maxdissq"
  s32 isDebugRender;    // "isdebugrender"
  s32 lifeCount;        // "lifecount"
  V_t p1Color;          // "activatetext" "p1color", 0..1 after the fix-up
  V_t p2Color;          // "activatetext" "p2color"
};
static_assert(sizeof(PlayerMgrDesc) == 68, "the playermgr desc record is 68 bytes");

constexpr u32 PLAYERMGR_DESC_TYPE = 0xD45E5CFE;  // "playermgr": desc type and name, block key

// Adds the "playermgr" desc type (11 entries); false when refused.
bool PlayerMgrDesc_Register();
// Scales both prompt colours by 1/255 (a record already scaled is left alone).
void PlayerMgrDesc_Fixup(void* record);

class PlayerMgr {
 public:
  static constexpr int MAX_PLAYERS = 2;
  static constexpr int CAMERA_RAIL = 0;
  static constexpr int CAMERA_FIXED = 2;
  static constexpr int CAMERA_AIM = 3;
  static constexpr int CAMERA_FOLLOW = 4;
  static constexpr u32 BLOCK_SIZE = 8;  // the "playermgr" persistence block
  // Lives are a signed byte; counts from a save or "addlife" saturate at
  // its range (the desc's "lifecount" is read into 0..10).
  static constexpr int LIVES_MIN = -128;
  static constexpr int LIVES_MAX = 127;

  // Create makes the singleton when absent; Destroy deletes it (the
  // overlay's message display cleared, both players deleted, the class
  // table released).
  static void Create();
  static void Destroy();
  // Host: n kept in LIVES_MIN..LIVES_MAX, with one report naming from
  // when it was outside.
  static s8 SaturatedLives(s32 n, const char* from);
  // Runs the frame (nothing without the instance).
  static void Update(float dt);
  static void Render();
  // Makes player 0 at start (checkpoint and other unused), the cameras and
  // the listener; see the unit for the second slot. Nothing with two
  // players counted already or without the instance.
  static void CreatePlayer(RomInstance* start, RomInstance* checkpoint, RomInstance* other, int playerDesc, int noJoin,
                           int option);
  static void DestroyPlayer();
  // Writes the "playermgr" block, then each player's records.
  static void UpdateGameState();
  // The spawn trail point and the join position start again at player 0.
  static void ReflashSpawnPos();

  // Queries: null or 0 for a missing player or without the instance.
  static Player* GetPlayer(int n);
  static PersonSim* GetPersonSim(int n);
  static PlayerInput* GetPlayerInput(int n);
  static const V_t* GetVel(int n);
  // Player n's position; -1 gives the manager's copy of player 0's.
  static const V_t* GetPos(int n);
  // Camera id 0, 2, 3 or 4; any other id gives null.
  static BaseCamera* GetCamera(int n);
  static BaseCamera* GetBaseCamera();
  // The current camera's scene camera; null without one.
  static CamGame* GetMeadowCamera();
  static Keystone::Sound::SoundListener* GetSoundListener();
  // 1 while player 2 was removed, else the number of players made (without
  // a manager, see the host hooks).
  static int GetNumberOfPlayers();
  // True when an existing player is in its Dead state.
  static bool IsDead();

  // Commands; those that name a player need it to exist (nothing otherwise).
  static void SetMovementLocked(int locked);
  static void SetDontRender(int dontRender);
  static void SetIsInLevel(int inLevel);
  static void SetUpdatePlayerMtx(int on);
  static void Beam(const V_t* position, float angle, int index);
  static int EnterCutsceneMode(const V_t* position, float angle, int beam, int index);
  static void ExitCutsceneMode(const V_t* position, float angle, int beam, int index);
  // Calls the current mission's "player1create" function with step.
  static void CustomizationSetup(int step);
  // At a world transition: the follow camera forgets the old world's
  // blockers and corner bodies, telling no one.
  static void ResetFollowCameraState();
  // Host: when a menu's pick moves the hero (the pause menu's "Back to the
  // start"), every camera a script made current or set is let go of: any
  // switch asked for is dropped, each camera's lock and shake end, the aim
  // camera hands over, and the follow camera is current as made (its own
  // desc, behind the hero at his facing, no blend from the old view).
  // Nothing without a player.
  static void HostLetGoOfCameras();

  // Host hooks for tests that run a subsystem without a player: while set,
  // they answer GetPos (every n), GetVel, GetPlayer, GetPlayerInput (n = 0),
  // GetPersonSim (the n given), GetSoundListener and GetBaseCamera in place
  // of the manager, and without a manager a person for n = 0 counts as one
  // player; null drops each.
  static void HostSetPos(const V_t* pos);
  static void HostSetVel(const V_t* vel);
  static void HostSetPersonSim(PersonSim* person, int n = 0);
  static void HostSetPlayer(Player* player);
  static void HostSetSoundListener(Keystone::Sound::SoundListener* listener);
  static void HostSetPlayerInput(PlayerInput* input);
  static void HostSetBaseCamera(BaseCamera* camera);
  // Host: the last value SetDontRender was given.
  static int HostGetDontRender();

  static PlayerMgr* mpPlayerMgr;
  static int mvStartingPlayerCount;
  static int bUpdatePlayerMtx;

  // Fields, in order.
  u8 isInLevel;
  u8 twoPlayer;
  u8 player2Locked;
  u8 player2Removed;
  s8 lives;
  u8 playerCount;
  u8 startCountChanged;
  V_t position;
  u32 player2Desc;
  V_t spawnPosition;
  V_t joinPosition;
  f32 health;
  const PlayerMgrDesc* desc;
  BaseCamera* currentCamera;
  CameraRail* railCamera;
  CameraFixed* fixedCamera;
  CameraAim* aimCamera;
  BallNChainCamera* followCamera;
  u8 requestedCamera;
  u8 switchCamera;
  Keystone::Sound::SoundListener* listener;
  Player* players[MAX_PLAYERS];
  u8 hostHeroHidden = 0;  // Host: the hero's don't-render flag the log last told of

  // Script natives of the "playermgr" table (playermgr_script.cpp).
  static void RegisterZephyr();
  static void ReleaseZephyr();
  static void DPlayer(int nArgs, int resultSlot);
  static void DSetStartingPlayerCount(int nArgs, int resultSlot);
  static void DRemovePlayer2(int nArgs, int resultSlot);
  static void DIsAbleToRemovePlayer2(int nArgs, int resultSlot);
  static void DLockMovement(int nArgs, int resultSlot);
  static void DUnlockMovement(int nArgs, int resultSlot);
  static void DRailCam(int nArgs, int resultSlot);
  static void DFixedCam(int nArgs, int resultSlot);
  static void DBallNChainCam(int nArgs, int resultSlot);
  static void DSetCameraMode(int nArgs, int resultSlot);
  static void DLockCamera(int nArgs, int resultSlot);
  static void DUnlockCamera(int nArgs, int resultSlot);
  static void DBeam(int nArgs, int resultSlot);
  static void DKillAll(int nArgs, int resultSlot);
  static void DAllPlayerInZone(int nArgs, int resultSlot);
  static void DOnePlayerInZone(int nArgs, int resultSlot);
  static void DAddHealth(int nArgs, int resultSlot);
  static void DGetHealth(int nArgs, int resultSlot);
  static void DAddLife(int nArgs, int resultSlot);
  static void DGetLife(int nArgs, int resultSlot);
  static void DIsCharLoaded(int nArgs, int resultSlot);
  static void DIsTexResolved(int nArgs, int resultSlot);
  static void DSetCameraAimLimits(int nArgs, int resultSlot);
  static void DCameraShake(int nArgs, int resultSlot);

 private:
  PlayerMgr();
  ~PlayerMgr();
  void UpdateInternal(float dt);
  void DeleteCameras();
  // position + side x p2relativepos.x - forward x p2relativepos.z of m.
  V_t JoinPoint(const Mtx_t* m, const V_t* pos) const;
  void UpdateListener();
  void UpdatePrompts();
};
