// PlayerMgr: the players of the game. Least stand-in until the player
// manager is built: no player is ever created, so every getter answers
// null (the position only what a host hook set), no player is dead and the
// persistence record is not written. Main thread only.
#pragma once

#include "core/brixmath.h"

struct CamGame;
struct RomInstance;
class BaseCamera;
class PersonSim;
class Player;
namespace Keystone::Sound {
class SoundListener;
}

class PlayerMgr {
 public:
  static void Create();
  static void Destroy();
  static void Update(float dt);
  static void Render();
  // Creates the player at the start or checkpoint marker (makes nothing).
  static void CreatePlayer(RomInstance* start, RomInstance* checkpoint, RomInstance* other, int playerDesc, int arg,
                           int checkpointIndex);
  static void DestroyPlayer();
  // Player n's position (-1: the players' position); null while no such
  // player exists.
  static const V_t* GetPos(int n);
  // Host hook of the stand-in: the position GetPos answers for every n
  // (null: no player).
  static void HostSetPos(const V_t* pos);
  // Player n's velocity; null while no such player (counts as zero).
  static const V_t* GetVel(int n);
  // Host hook of the stand-in: the velocity GetVel answers for player 0
  // (null: no player).
  static void HostSetVel(const V_t* vel);
  // Player n's person; null while there is none (stand-in: player 0's is
  // what HostSetPersonSim set).
  static PersonSim* GetPersonSim(int n);
  static void HostSetPersonSim(PersonSim* person);
  // Player n; null while there is no such player (stand-in: player 0 is
  // what HostSetPlayer set).
  static Player* GetPlayer(int n);
  static void HostSetPlayer(Player* player);
  // The players' sound listener (the stand-in owns one for the whole run).
  static Keystone::Sound::SoundListener* GetSoundListener();
  // Player n's camera (4: the ball-and-chain camera); null without one.
  static BaseCamera* GetCamera(int n);
  static CamGame* GetMeadowCamera();
  static void Beam(const V_t* position, float heading, int player);
  static void SetMovementLocked(int locked);
  // Non-zero: the players are not drawn (cut-scenes); kept until changed.
  static void SetDontRender(int dontRender);
  // Host: the last value SetDontRender was given.
  static int HostGetDontRender();
  static void CustomizationSetup(int step);
  // At a world transition: the ball-and-chain camera forgets the old world's
  // blockers and corner bodies, telling no one.
  static void ResetFollowCameraState();
  // True when a player's health has reached its dead value.
  static bool IsDead();
  // Writes the manager's and the players' records into the game persistence.
  static void UpdateGameState();

  // Flag bytes: in a level, two players, second-player lock (from the
  // mission's pre-run on the script may no longer remove the second player).
  static u8 mabFlags[3];
};
