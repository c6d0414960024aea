// Player: one player of the game. Least stand-in until the player is built:
// only its world matrix, which a test sets.
// Contract: GetMtx() is the player's world matrix (row 2 its forward axis,
// row 3 its position). Main thread only.
#pragma once

#include "core/brixmath.h"

class Player {
 public:
  const Mtx_t* GetMtx() const { return &mMtx; }
  // Host hook of the stand-in.
  void HostSetMtx(const Mtx_t* m) { mMtx = *m; }

 private:
  Mtx_t mMtx{};
};
