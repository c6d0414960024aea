// The component framework's calls into the script language: the archetype's
// event and update scripts, called at once through the script manager with
// the container's script table (and, for the event script, the message id
// as a 32-bit userdata value). The arguments are laid out from the VM's safe
// stack index, so a call made while a native runs leaves the native's own
// arguments alone.
//
// A test may set ComponentScript_pfHook: every call then goes to the hook
// instead of the script manager.
//
// Main thread only.
#pragma once

#include "host/types.h"
#include "script/vm.h"
#include "script/zephyrobject.h"

class ComponentContainer;

// Calls the script function fn (a global's name CRC; 0 calls nothing) at once
// with the container's table and, when withMsg, the message id. Nothing
// happens while the script manager is absent; a container whose table cannot
// be made is reported and not passed.
void ComponentScript_Call(u32 fn, ComponentContainer* container, bool withMsg, int msg);

// Receives every ComponentScript_Call when set (tests).
extern void (*ComponentScript_pfHook)(u32 fn, ComponentContainer* container, bool withMsg, int msg);
