// Sound descriptors: the four descriptor types of the sound data and their
// records. "soundsettings" and "sfxeventgroups" are plain records filled by
// the descriptor manager from their field tables (text or binary form);
// "sfxbanks" and "sounds" have readers of their own that fill the sound
// manager's tables while a text file is read (their one-byte record carries
// nothing, so the binary form adds nothing).
//
// Records come from the disc: the readers below clamp every count and bound
// every text before use. Main thread only.
#pragma once

#include "host/types.h"

struct XML;

namespace Keystone {
namespace Sound {

constexpr u32 SOUNDSETTINGS_TYPE = 0x933FC0C7;   // "soundsettings"
constexpr u32 SFXBANKS_TYPE = 0x25CE7FE2;        // "sfxbanks"
constexpr u32 SOUNDS_TYPE = 0xF12306F1;          // "sounds"
constexpr u32 SFXEVENTGROUPS_TYPE = 0x9B2CC8FC;  // "sfxeventgroups"

constexpr int SOUNDSETTINGS_MAX_GROUPS = 10;
constexpr int SOUNDSETTINGS_MAX_DUCKERS = 10;
constexpr int SFX_MAX_EVENTGROUPS = 20;
constexpr int SFX_FSB_NAME_SIZE = 16;
constexpr int DUCKER_NAMES_SIZE = 64;

struct SoundSettingsDucker {
  char source[DUCKER_NAMES_SIZE];  // group names separated by blanks or '|'
  char dest[DUCKER_NAMES_SIZE];
  f32 factor;
  f32 attack;
  f32 release;
};
static_assert(sizeof(SoundSettingsDucker) == 140, "a ducker record is 140 bytes");

struct SoundSettingsDesc {
  u32 numGroups;
  u32 groups[SOUNDSETTINGS_MAX_GROUPS];  // group name hashes
  u32 numDuckers;
  SoundSettingsDucker duckers[SOUNDSETTINGS_MAX_DUCKERS];
};
static_assert(sizeof(SoundSettingsDesc) == 1448, "the soundsettings record is 1448 bytes");

struct SfxEventGroupRec {
  u32 name;                     // name hash of the event group
  char fsb[SFX_FSB_NAME_SIZE];  // sample-bank file name without extension
  s32 index;                    // event group inside the project
  s32 isStatic;                 // loaded with the project
  s32 music;                    // streamed music: only its event data are loaded
  s32 heap;                     // 1: the sample bank goes to the second sample heap first
};
static_assert(sizeof(SfxEventGroupRec) == 36, "an event-group record is 36 bytes");

struct SfxEventGroupsDesc {
  SfxEventGroupRec groups[SFX_MAX_EVENTGROUPS];
  u32 count;
};
static_assert(sizeof(SfxEventGroupsDesc) == 724, "the sfxeventgroups record is 724 bytes");

// Registers the four types with the descriptor manager.
void SoundDesc_Register();
// Readers of "sfxbanks" and "sounds": called on the descriptor's opening row;
// return the descriptor's name hash.
int SfxBankDesc_ParseXML(XML* xml, void* record);
int SoundDesc_ParseXML(XML* xml, void* record);
void DummyFunc(void*);

// The counts of a record, clamped to its table sizes.
u32 SoundSettings_NumGroups(const SoundSettingsDesc* s);
u32 SoundSettings_NumDuckers(const SoundSettingsDesc* s);
u32 SfxEventGroups_Count(const SfxEventGroupsDesc* d);
// A text field copied with a terminator (a binary record may fill it whole).
void SoundDesc_CopyText(char* out, const char* field, u32 fieldSize);

}  // namespace Sound
}  // namespace Keystone
