// PlayerInputMgr: the players' view of the controllers. Least stand-in until
// the player subsystem is built: created by the game job, it keeps the
// controllers read every frame through InputMgr::Update; the per-player
// buttons, stick and gestures come with the rest of the subsystem.
// Main thread only.
#pragma once

class PlayerInputMgr {
 public:
  // When absent: InputMgr::Create, then the manager. False when memory runs
  // out (nothing is kept).
  static bool Create();
  // The manager, then InputMgr::Destroy.
  static void Destroy();
  // Returns at once without a manager; otherwise InputMgr::Update(dt). Runs
  // every frame, also while the frame function is held by the home-button
  // menu or a pending reset.
  static void Update(float dt);

  static PlayerInputMgr* mpInstance;
};
