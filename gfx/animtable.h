// Animation tables: the descriptor records "animtable", "characterblendmask",
// "animtablemgr" and "charactercollision", the per-character table that
// answers (move, mood) with the animation to play, and AnimTableMgr, which
// caches the tables, per-skeleton bone-mask weights and bone translation
// tables for the animation tree.
//
// Desc records keep their fixed layouts (host order once loaded). Counts read
// from a record are clamped to the record's capacity wherever they are used,
// so a binary desc with a larger count never reads past the record. Cached
// translation tables and weights are shared by arrays (or animations) with
// equal bone-types hashes and equal bone counts. Main thread only.
#pragma once

#include <array>

#include "core/ptr32.h"
#include "host/types.h"

struct XML;
struct BoneArray;
struct SkelAnim;

constexpr int ANIMTABLE_NUM_MOVES = 125;
constexpr int ANIMTABLE_NUM_MOODS = 7;
constexpr int ANIMTABLE_MAX_RECORDS = 70;
constexpr int ANIMTABLE_BUCKETS = 251;
constexpr int ANIMTABLE_MAX_MATCHES = 10;
constexpr int BLENDMASK_MAX_ENTRIES = 64;
constexpr int CHARCOLLISION_MAX_CAPSULES = 16;

constexpr u32 ANIMTABLE_DESC_TYPE = 0xF23F5E29;      // "animtable"
constexpr u32 BLENDMASK_DESC_TYPE = 0xBCF06440;      // "characterblendmask"
constexpr u32 ANIMTABLEMGR_DESC_TYPE = 0x8E3B4C6B;   // "animtablemgr"
constexpr u32 CHARCOLLISION_DESC_TYPE = 0x2D0C8F4F;  // "charactercollision"

// "characterblendmask": per-bone-type weights of a mask.
struct CharacterBlendMaskDesc {
  char name[64];
  u32 count;  // entries, at most 64
  u16 boneType[BLENDMASK_MAX_ENTRIES];
  f32 weight[BLENDMASK_MAX_ENTRIES];
};
static_assert(sizeof(CharacterBlendMaskDesc) == 452);

// One row of an "animtable" desc.
struct AnimTableDescRecord {
  u8 move;
  u8 mood;
  u8 pad2[2];
  u32 anim;      // name CRC
  u32 maskAnim;  // name CRC, 0 none
  // The name CRC of a "characterblendmask" desc until AnimTableDesc_Fixup
  // replaces it by the desc (0 when there is none).
  Ptr32<const CharacterBlendMaskDesc> mask;
  f32 velocity;
  f32 blendRate;  // 30 / blend time in frames, 0 none
  u8 randomRekick;
  u8 maskAiming;
  u8 pad26[2];
};
static_assert(sizeof(AnimTableDescRecord) == 28);

struct AnimTableDesc {
  u32 count;  // at most 70
  AnimTableDescRecord records[ANIMTABLE_MAX_RECORDS];
};
static_assert(sizeof(AnimTableDesc) == 1964);

// "animtablemgr": names the reference bone set.
struct AnimTableMgrDesc {
  u32 skeleton;  // bone-array CRC
};
static_assert(sizeof(AnimTableMgrDesc) == 4);

// "charactercollision": capsules on bones (read by the character collision).
struct CharacterCollisionCapsule {
  s32 bone;  // bone type, -1 unknown
  u32 zone;  // 0 none, 1 body, 2 head, 3 leg, 4 arm
  f32 length;
  f32 radius;
  f32 offset;
};
static_assert(sizeof(CharacterCollisionCapsule) == 20);

struct CharacterCollisionDesc {
  u32 count;  // at most 16
  CharacterCollisionCapsule capsules[CHARCOLLISION_MAX_CAPSULES];
};
static_assert(sizeof(CharacterCollisionDesc) == 324);

// Registers the four desc types with DescMgr. False when one registration fails.
bool AnimTableDesc_Register();
// Text readers: fill the cleared record from the desc's rows; return the
// desc's name CRC.
int AnimTableDesc_ParseXML(XML* xml, void* record);
int CharacterBlendMaskDesc_XML(XML* xml, void* record);
// Replaces each row's mask CRC by its "characterblendmask" desc (or 0). Run
// once per record (DescMgr::Fixup).
void AnimTableDesc_Fixup(void* record);
// Convert a binary record between disc and host order (symmetric).
void AnimTableDesc_FlipEndian(void* record);
void CharacterBlendMaskDesc_FlipEndian(void* record);

class AnimTable {
 public:
  struct Entry {
    u32 key;   // move | mood << 24
    u32 anim;  // 0: an empty bucket head
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    f32 velocity;
    f32 blendRate;
    u16 randomRekick;
    u16 maskAiming;
    Entry* next;
  };

  // The lookup's answer. The three caller words are never written by it.
  struct AnimData {
    u32 anim;
    u32 maskAnim;
    const CharacterBlendMaskDesc* mask;
    f32 blendRate;
    u8 kind;        // of the new move
    u8 transition;  // code 0-3 from the kind left to the new kind
    u8 looping;
    u8 walkRun;  // kind 1 or 2
    u8 moveByte3;
    u8 randomRekick;
    u8 maskAiming;
    u8 unwritten;
    f32 velocity;
    f32 durationOverride;                                       // the caller's
    void (*callback)(void* owner, void* user, SkelAnim* anim);  // the caller's
    void* callbackUser;                                         // the caller's
    u32 key;                                                    // of the requested move and mood
  };

  struct MoveProperties {
    s8 kind;
    u8 looping;
    u8 byte2;
    u8 byte3;
  };

  static const char* const mazMoves[ANIMTABLE_NUM_MOVES];
  static const char* const mazMoods[ANIMTABLE_NUM_MOODS];

  // A table of the desc's rows (insertion order kept per bucket); null when
  // memory runs out (nothing left allocated). From the current heap.
  static AnimTable* Create(const AnimTableDesc* desc);
  static void Delete(AnimTable* table);

  // Searches (move, mood), then (move, default), then (default, default);
  // out is left untouched when nothing matches or move or fromKind is out
  // of range. Several matches: one picked by rand().
  void GetAnimData(AnimData* out, int move, int mood, int fromKind) const;
  const Entry* SearchHash(int move, int mood) const;
  // The move whose name hashes to crc; 0 for 0 or an unknown hash.
  static int ParseMoveFromCrc32(int crc);

 private:
  AnimTable() = default;
  Entry mBuckets[ANIMTABLE_BUCKETS];
};

// Move kinds and loop flags by move, and transition codes by [from][to] kind.
extern const std::array<AnimTable::MoveProperties, ANIMTABLE_NUM_MOVES> AnimTable_avMoves;
extern const u32 AnimTable_avTransitions[16][16];

class AnimTableMgr {
 public:
  static constexpr int MAX_TABLES = 20;
  static constexpr int MAX_MASKS = 16;
  static constexpr int MAX_TRANSLATIONS = 64;
  static constexpr int TYPES_TABLE_SIZE = 239;  // one entry per bone type

  // Once; false when it exists already or memory runs out.
  static bool Create();
  static void Destroy();

  // The table of the "animtable" desc descId, one more reference; null for
  // no such desc, no memory, or 20 referenced tables.
  static AnimTable* GetAnimTable(int descId);
  static void ReleaseAnimTable(int descId);

  // Weights, one per bone of bones, for the mask; null when 16 masks are
  // cached or memory runs out.
  static const f32* GetMask(const CharacterBlendMaskDesc* desc, const BoneArray* bones);

  // Index tables, one entry per dest bone: the first source bone (or
  // animation track) of the same bone type, else -1. Null when 64 tables
  // exist or memory runs out.
  static const s16* GetTranslationTable(const BoneArray* dest, const BoneArray* src);
  static const s16* GetTranslationTable(const BoneArray* dest, const SkelAnim* src);
  // 239 entries by bone type: the first dest bone of that type, else -1.
  static const s16* GetTypesToBoneTranslationTable(const BoneArray* dest);

  static bool IsCreated() { return mpInstance != nullptr; }
  // The reference bone set named by the "animtablemgr" desc, once a
  // translation table was made (null when there is none).
  static const BoneArray* GetReferenceBones();

 private:
  enum SourceKind : u8 { SOURCE_BONES = 0, SOURCE_ANIM = 1, SOURCE_TYPES = 2 };
  struct CachedTable {
    AnimTable* table;
    u32 descId;
    int refs;
  };
  struct CachedMask {
    f32* weights;
    const CharacterBlendMaskDesc* desc;
    u32 boneTypesHash;
    u32 boneCount;
  };
  struct CachedTranslation {
    u32 destHash;
    u32 srcHash;
    u16 destCount;
    u16 srcCount;
    u8 kind;
    s16* table;
  };
  struct WorkArea {
    const BoneArray* referenceBones;  // looked up by the first table made
    bool referenceLooked;
  };

  static const s16* FindOrCreate(u8 kind, const BoneArray* dest, const void* src);
  static s16* CreateTranslationTable(u8 kind, const BoneArray* dest, const void* src);

  static AnimTableMgr* mpInstance;

  WorkArea mWork;
  CachedTable maTables[MAX_TABLES];
  int mnTables;
  CachedMask maMasks[MAX_MASKS];
  int mnMasks;
  CachedTranslation maTranslations[MAX_TRANSLATIONS];
  int mnTranslations;
};
