// InputMgr script tables: least stand-in until the player subsystem is
// built. The per-channel script input tables come with the input manager;
// until then no input record has one.

#include "player/inputmgr.h"

VM::VMObject* InputMgr::GetScriptInput(const Input*) { return nullptr; }
