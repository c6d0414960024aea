// Player: one player of the game. Least stand-in until the player is built:
// the agreed interface with do-little bodies. It keeps the start matrix
// (GetMtx, GetPos), its flag word and nothing else: no person, no input, no
// health, no prompts; Beam moves it.
// Contract: GetMtx() is the player's world matrix (row 2 its forward axis,
// row 3 its position). Main thread only.
#pragma once

#include "core/brixmath.h"
#include "script/zephyrobject.h"

class PersonSim;
class PlayerInput;
struct Input;

class Player : public ZephyrObject {
 public:
  static constexpr u32 FLAG_MOVEMENT_LOCKED = 0x20;

  Player() : mMtx{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}} {}
  Player(const Mtx_t* start, u32, int, u32, u32) : mMtx(*start) {}
  ~Player() override {}
  void Update(Input*, float) {}
  void Render() {}
  float GetHealth() const { return 0.0f; }
  const V_t* GetPos() const { return reinterpret_cast<const V_t*>(mMtx.m[3]); }
  const Mtx_t* GetMtx() const { return &mMtx; }
  const V_t* GetVel() const { return nullptr; }
  PersonSim* GetPersonSim() const { return nullptr; }
  PlayerInput* GetPlayerInput() const { return nullptr; }
  u32 GetFlags() const { return mFlags; }
  void SetFlags(u32 bits) { mFlags |= bits; }
  void ClearFlags(u32 bits) { mFlags &= ~bits; }
  void ClearAngleHold() {}
  void Beam(const V_t* pos, float) {
    mMtx.m[3][0] = pos->x;
    mMtx.m[3][1] = pos->y;
    mMtx.m[3][2] = pos->z;
  }
  int EnterCutsceneMode(const V_t*, float, int) { return 0; }
  void ExitCutsceneMode(const V_t*, float, int) {}
  void UpdateGameState() {}
  int GetActivateTextCount() const { return 0; }
  int GetActivateText(int) const { return 0; }
  bool IsDead() const { return false; }
  // Host hook of the stand-in.
  void HostSetMtx(const Mtx_t* m) { mMtx = *m; }

 private:
  Mtx_t mMtx;
  u32 mFlags = 0;
};
