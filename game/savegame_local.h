// Shared by the SaveGame sources: the dialog ids used by more than one
// state, and the completion's way in.
#pragma once

#include "game/mcmgr_wii.h"
#include "game/savegame_wii.h"

namespace savegame_local {

constexpr u32 kHeadStatus = 0xCBD4FDE3;
constexpr u32 kMsgOk = 0x907F6D01;
constexpr u32 kMsgNotFound = 0xCD7164B8;
constexpr u32 kMsgDamaged = 0x442F1581;
constexpr u32 kMsgCorrupt = 0x205036AC;
constexpr u32 kMsgBusy = 0x4666C1EC;
constexpr u32 kSave = 0xB9DC3D0C;  // the save heading, also the save check's context

inline McMgr_Wii& Mc() { return McMgr_WiiSingleton::Instance(); }

}  // namespace savegame_local
