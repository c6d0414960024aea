// The character model's desc types: "character" (CharacterDesc, 384
// bytes), which names a model's levels of detail, skeletons, limbs, skins and
// damage models, and "characterpalette" (100 bytes), the palette sections a
// character's textures blend by. Records are in host order once loaded; the
// binary form of "character" is converted by CharacterDesc_FlipEndian,
// "characterpalette" by its field table. Counts read from a binary record
// are clamped to the record's slots by the fix-up. Main thread only.
#pragma once

#include "core/ptr32.h"
#include "host/types.h"

struct XML;

constexpr u32 CHARACTER_DESC_TYPE = 0x937AB034;         // "character"
constexpr u32 CHARACTERPALETTE_DESC_TYPE = 0x9D94836E;  // "characterpalette"
constexpr int CHARACTER_MAX_SKINS = 21;
constexpr int CHARACTER_MAX_DAMAGE = 2;
constexpr int CHARACTER_NUM_LEVELS = 4;
constexpr int CHARACTER_NUM_GROUPS = 5;  // texture groups of the skins
constexpr int CHARACTERPALETTE_MAX_SECTIONS = 8;
// The default animation table id of "defaultanimtable" "0".
constexpr u32 CHARACTER_DEFAULT_ANIMTABLE = 0x02957955;

struct CharacterDesc {
  char name[32];
  u32 useLod;                          // 0 or 1
  u32 mesh[CHARACTER_NUM_LEVELS];      // mesh id per level
  u32 limbs[CHARACTER_NUM_LEVELS];     // limbs selection-set name id per level
  u32 shadowMapLimbs;                  // 0 = none
  u32 skeleton[CHARACTER_NUM_LEVELS];  // also the id of the level's limbs record
  u32 shadowMapSkeleton;               // 0 = none
  f32 one;                             // written as 1.0
  u32 numSkins;                        // at most 21
  u32 alphaType;
  u32 skinTexture[CHARACTER_MAX_SKINS];
  u32 skinGroup[CHARACTER_MAX_SKINS];  // texture group 0-4
  u32 skinBillboard[CHARACTER_MAX_SKINS];
  f32 skeletonOffset;
  u32 collision;                                            // "charactercollision" desc id
  u32 numDamage;                                            // at most 2
  Ptr32<const CharacterDesc> damage[CHARACTER_MAX_DAMAGE];  // ids until the fix-up
  u32 ragdoll;
  u32 defaultAnimTable;
};
static_assert(sizeof(CharacterDesc) == 384);

struct CharacterPaletteSection {
  u32 name;   // name hash
  s32 first;  // 0-255
  s32 num;    // 1-256
};

struct CharacterPaletteDesc {
  u32 count;  // at most 8
  CharacterPaletteSection sections[CHARACTERPALETTE_MAX_SECTIONS];
};
static_assert(sizeof(CharacterPaletteDesc) == 100);

// Registers "character", then "characterpalette"; false when the desc
// manager refuses one.
bool CharacterDesc_Register();
// Text reader of "character": fills the record from the opening row and its
// rows; returns the hash of its name. A skin past the 21st is refused with
// a report; damage descs past the second are ignored.
int CharacterDesc_XML(XML* xml, void* record);
// Turns the damage desc ids into descs (null when missing) and clamps the
// skin and damage counts to their slots.
void CharacterDesc_Fixup(void* record);
// Converts a record between disc and host order (symmetric).
void CharacterDesc_FlipEndian(void* record);

// The level names: level i (only level 0 without useLod) gets the hashes of
// "<mesh>_lod<i>", "<limbs>_lod<i>" (of "" when limbs is empty) and
// "<skeleton>_lod<i>"; levels not in use get the hash of "" for mesh and
// limbs and skeleton 0. The shadow-map names are hashed (0 when empty).
void CharacterDesc_Init(CharacterDesc* desc, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod);
// Sets a level's mesh and limbs names (hashed as given).
void CharacterDesc_SetMesh(CharacterDesc* desc, int level, const char* mesh, const char* limbs);
// Appends a skin; false, with a report, when the 21 slots are full or the
// group is outside 0-4.
bool CharacterDesc_AddSkin(CharacterDesc* desc, const char* skin, int group, const char* billboard);
