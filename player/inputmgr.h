// InputMgr: the script's view of the controllers. Least stand-in until the
// player subsystem is built: the manager exists or not, and its update is the
// platform update (clock and controllers); the per-channel script tables come
// with the rest of the subsystem. Main thread only.
#pragma once

#include "script/vm.h"

struct Input;

class InputMgr {
 public:
  // Makes the manager when absent; false when memory runs out.
  static bool Create();
  static void Destroy();
  // System_Update(dt): the clock advances and the controllers are sampled.
  static void Update(float dt);
  // The script input table of the channel whose record input is; null when
  // it belongs to no channel.
  static VM::VMObject* GetScriptInput(const Input* input);

  static InputMgr* mpInstance;
};
