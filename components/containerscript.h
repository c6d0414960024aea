// Scripts' view of containers: the class "componentcontainer" (its class
// table is ComponentContainer::GetZephyrClass) and the global "componentmgr"
// with its natives "create" and "createfromrominstance". Wrong arguments are
// reported through VM::Error and give nil; a native whose container cannot
// be found does nothing and gives nil.
//
// Main thread only; natives run inside the script machine's calls.
#pragma once

#include "host/types.h"

// Builds the class of "componentmgr", makes a table of it and stores it as
// the global Keystone::Crc32("componentmgr"). Nothing while the script
// manager is absent.
void ContainerScript_CreateMgrGlobal();
// Clears that global and gives back both class tables.
void ContainerScript_Destroy();
