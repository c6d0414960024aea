// Player: one player of the game. Least stand-in until the player is built:
// a script object with only its world matrix, which a test sets.
// Contract: GetMtx() is the player's world matrix (row 2 its forward axis,
// row 3 its position); GetZephyrTable() is its script table. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "script/zephyrobject.h"

class Player : public ZephyrObject {
 public:
  const Mtx_t* GetMtx() const { return &mMtx; }
  // Host hook of the stand-in.
  void HostSetMtx(const Mtx_t* m) { mMtx = *m; }

 private:
  Mtx_t mMtx{};
};
