// AnimTable: the move and mood names, the move properties and transition
// codes, and the per-character table of (move, mood) -> animation rows.
// Buckets keep their head in place; further rows of a bucket chain after it
// in insertion order.

#include "gfx/animtable.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/hostnames.h"

// clang-format off
constexpr const char* const AnimTable::mazMoves[ANIMTABLE_NUM_MOVES] = {
    "default", "idle", "spawn", "turnleft", "turnright", "walkfwd", "walkbwd", "walkleft", "walkright", "runfwd",
    "runbwd", "runleft", "runright", "runintro", "runoutro", "block", "jump", "jumpfwd", "jumpdouble",
    "walljumpin", "walljumpstall", "walljumpjump", "walljumpfall", "fall", "fallfar", "fallveryfar", "land",
    "landwalk", "landrun", "landhard", "landveryhard", "pushback_stagger", "knockdown_stagger",
    "pushback_recover", "knockdown_fall", "pickup_high", "pickup_low", "alertin", "alert", "alertout",
    "shockwaveattack", "randomidle", "deathwater", "deathtemptation", "hitlaser", "hitmelee", "hitmeleeback",
    "meleeattack1_in", "meleeattack1", "meleeattack1_out", "meleeattack2_in", "meleeattack2", "meleeattack2_out",
    "meleeattack3_in", "meleeattack3", "meleeattack3_out", "meleeattack4_in", "meleeattack4", "meleeattack4_out",
    "meleeattack5_in", "meleeattack5", "meleeattack5_out", "meleeattack6_in", "meleeattack6", "meleeattack6_out",
    "airattack1", "airattack1_out", "specialattack1", "specialattack1_out", "specialattack2",
    "specialattack2_out", "specialattack3", "specialattack3_out", "specialattack4", "specialattack4_out",
    "specialattack5", "specialattack5_out", "holdingattack1", "rangedattack_charge", "dizzy", "dizzyair",
    "dizzyland", "dizzylandhard", "magicattack", "glide_in", "glide_forward", "glide_left", "glide_right",
    "glide_out", "glide_land", "pushboxfreeform_in", "pushboxfreeform_forward", "pushboxfreeform_backward",
    "pushboxfreeform_idle", "pushboxfreeform_out", "ledge_idle", "ledge_in", "ledge_pullup", "ledge_downgrab",
    "ledge_pullup_fail", "ledge_pullup_left", "ledge_pullup_right", "throw", "slingshot_idle",
    "slingshot_attack", "balance_idle", "balance_walk", "balance_walk_bwd", "balance_hang_left",
    "balance_hang_right", "balance_struggle", "balance_pullup", "balance_fail_left", "balance_fail_right",
    "ladder_idle", "ladder_up", "ladder_down", "ladder_land_in", "grapple", "chargerun_in", "chargerun_charging",
    "chargerun_run", "chargerun_out", "chargerun_hit", "chargerun_hit2",
};
// clang-format on

namespace {

// Written out by hand because strcmp cannot be called in a constant expression. The loop stops at
// the first difference or at the end of a, so the final compare is true only when both strings end
// together: "land" against "landwalk" stops at the terminator against 'w' and gives false.
constexpr bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// Index of a move name; a misspelt name fails the build (index -1).
constexpr int Move(const char* name) {
  // Linear, but the callers in this file run it only while compiling, so it costs nothing at run
  // time.
  for (int i = 0; i < ANIMTABLE_NUM_MOVES; i++)
    if (SameName(AnimTable::mazMoves[i], name)) return i;
  // BuildMoves uses the result directly as an array index. Index -1 is not allowed in a constant
  // expression, which is what stops the build.
  return -1;
}

// One kind and the moves that have it. Slots after the last name are null and are skipped by
// BuildMoves; a row with more than 20 names does not compile.
struct KindRow {
  s8 kind;
  const char* moves[20];
};

// Moves that appear in no row keep kind 0. A name put under two kinds would end with the later
// row's kind, since BuildMoves goes through the rows in order. The numbers matter elsewhere: they
// index AnimTable_avTransitions, and GetAnimData tests for 1, 2 and 12.
constexpr KindRow kKinds[] = {
    {1, {"walkfwd", "walkbwd", "walkleft", "walkright", "pushboxfreeform_forward", "pushboxfreeform_backward"}},
    {2, {"runfwd", "runbwd", "runleft", "runright", "ledge_pullup_left", "ledge_pullup_right"}},
    {5, {"land", "landhard", "landveryhard", "dizzyland", "dizzylandhard", "glide_land"}},
    {6, {"landwalk"}},
    {7, {"landrun"}},
    {8,
     {"jump", "jumpfwd", "jumpdouble", "walljumpin", "walljumpjump", "glide_in", "glide_forward", "glide_left",
      "glide_right", "glide_out", "pushboxfreeform_in", "pushboxfreeform_out", "ledge_pullup_fail", "balance_hang_left",
      "balance_hang_right", "balance_pullup", "balance_fail_left", "balance_fail_right", "grapple"}},
    {9, {"fall", "fallfar", "fallveryfar", "deathwater"}},
    {11, {"deathtemptation"}},
    {12, {"pushback_stagger", "knockdown_stagger", "shockwaveattack", "hitmelee", "hitmeleeback"}},
    {15,
     {"specialattack1", "specialattack1_out", "specialattack2", "specialattack2_out", "specialattack3",
      "specialattack3_out", "specialattack4", "specialattack4_out", "specialattack5", "specialattack5_out"}},
};

// Moves that GetAnimData reports as looping; a move not named here gets 0. The list is independent
// of the kinds, so "land" has a kind without looping and "idle" loops with kind 0.
constexpr const char* kLooping[] = {
    "default",
    "idle",
    "turnleft",
    "turnright",
    "walkfwd",
    "walkbwd",
    "walkleft",
    "walkright",
    "runfwd",
    "runbwd",
    "runleft",
    "runright",
    "block",
    "fall",
    "fallfar",
    "fallveryfar",
    "pushback_stagger",
    "knockdown_stagger",
    "alert",
    "holdingattack1",
    "rangedattack_charge",
    "dizzyair",
    "glide_forward",
    "glide_left",
    "glide_right",
    "pushboxfreeform_forward",
    "pushboxfreeform_backward",
    "pushboxfreeform_idle",
    "ledge_idle",
    "ledge_pullup_left",
    "ledge_pullup_right",
    "slingshot_idle",
    "balance_idle",
    "balance_walk",
    "balance_walk_bwd",
    "balance_struggle",
    "ladder_idle",
    "ladder_up",
    "ladder_down",
    "chargerun_run",
};

// Starts from zeroed properties and lays the two name lists over them, kinds first and then loop
// flags. The lists write different fields, so their order does not matter; byte2 and byte3 stay 0.
constexpr std::array<AnimTable::MoveProperties, ANIMTABLE_NUM_MOVES> BuildMoves() {
  std::array<AnimTable::MoveProperties, ANIMTABLE_NUM_MOVES> out{};
  for (const KindRow& row : kKinds)
    for (const char* name : row.moves)
      if (name) out[Move(name)].kind = row.kind;
  for (const char* name : kLooping) out[Move(name)].looping = 1;
  return out;
}

// Guards the numbering that records and kinds depend on: a name dropped from or inserted into
// mazMoves moves "chargerun_hit2" off index 124 or overflows the array.
static_assert(Move("walkfwd") == 5 && Move("chargerun_hit2") == ANIMTABLE_NUM_MOVES - 1);

// Packs the pair into one word, with the mood in the top byte; only its low 8 bits survive the
// shift. Move 5 with mood 3 gives 0x03000005, which falls in bucket 129 of 251.
u32 KeyOf(int move, int mood) { return (u32)move | (u32)mood << 24; }

}  // namespace

// The position is the mood number stored in a record. "default" must stay first, because the
// fallback searches in GetAnimData ask for mood 0.
const char* const AnimTable::mazMoods[ANIMTABLE_NUM_MOODS] = {"default", "cautious", "afraid", "aggressive",
                                                              "shocked", "alert",    "raining"};

// The extern declaration in the header gives this constexpr array external linkage; without it the
// name would be private to this file.
constexpr std::array<AnimTable::MoveProperties, ANIMTABLE_NUM_MOVES> AnimTable_avMoves = BuildMoves();

// The row is the kind being left and the column the kind being entered. From kind 1 to kind 2
// gives code 2, from kind 1 to kind 1 gives 0, and leaving kind 12 gives 3 whatever follows.
const u32 AnimTable_avTransitions[16][16] = {
    {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 0, 2, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 2, 0, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3},
    {3, 2, 2, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
};

// Copies the rows, but each entry keeps the pointer to its blend mask desc, so AnimTableDesc_Fixup
// must have replaced the mask CRCs beforehand and the mask descs must outlive the table.
AnimTable* AnimTable::Create(const AnimTableDesc* desc) {
  void* mem = _Mem_Alloc(sizeof(AnimTable));
  if (!mem) return nullptr;
  AnimTable* t = new (mem) AnimTable;
  // The constructor leaves the buckets uninitialised, and a zero anim is what marks a head as
  // empty, here and in SearchHash.
  memset(t->mBuckets, 0, sizeof t->mBuckets);
  u32 n = desc->count < (u32)ANIMTABLE_MAX_RECORDS ? desc->count : (u32)ANIMTABLE_MAX_RECORDS;
  for (u32 i = 0; i < n; i++) {
    const AnimTableDescRecord& r = desc->records[i];
    u32 key = KeyOf(r.move, r.mood);
    Entry* head = &t->mBuckets[key % ANIMTABLE_BUCKETS];
    Entry* e = head;
    // The first row of a bucket is stored in the head itself, so only collisions and repeated keys
    // cost an allocation. A row whose anim is 0 leaves its head looking empty, and the next row of
    // that bucket overwrites it.
    if (head->anim != 0) {
      e = static_cast<Entry*>(_Mem_Alloc(sizeof(Entry)));
      if (!e) {
        // Works on a half-built table because the chains hold only linked entries and the
        // untouched buckets are zero.
        Delete(t);
        return nullptr;
      }
      // Walks to the tail so that a bucket keeps the order of the desc's rows, which decides which
      // matches SearchHash collects first.
      Entry* last = head;
      while (last->next) last = last->next;
      last->next = e;
    }
    *e = Entry{key, r.anim, r.maskAnim, r.mask.get(), r.velocity, r.blendRate, r.randomRekick, r.maskAiming, nullptr};
  }
  return t;
}

void AnimTable::Delete(AnimTable* table) {
  if (!table) return;
  for (Entry& head : table->mBuckets) {
    // The heads are part of the table's own block, so only the chained entries are freed one by
    // one. The link is read before its entry goes.
    for (Entry* e = head.next; e;) {
      Entry* next = e->next;
      Mem_Free(e);
      e = next;
    }
  }
  Mem_Free(table);
}

// Different keys can share a bucket, so the whole chain is compared by full key. Collection stops
// at ANIMTABLE_MAX_MATCHES; an eleventh row for the same move and mood would never be picked.
const AnimTable::Entry* AnimTable::SearchHash(int move, int mood) const {
  u32 key = KeyOf(move, mood);
  const Entry* found[ANIMTABLE_MAX_MATCHES];
  int n = 0;
  const Entry* head = &mBuckets[key % ANIMTABLE_BUCKETS];
  if (head->anim == 0) return nullptr;
  for (const Entry* e = head; e && n < ANIMTABLE_MAX_MATCHES; e = e->next) {
    if (e->key == key) found[n++] = e;
  }
  if (n == 0) return nullptr;
  // rand() is called only when there is a real choice, so a single match does not advance its
  // sequence.
  return n == 1 ? found[0] : found[rand() % n];
}

// The animation data come from the row that was found, but kind, looping, transition and key
// follow the requested move, even when a fallback row answers. A runfwd without rows of its own
// may play the default animation and still report kind 2.
void AnimTable::GetAnimData(AnimData* out, int move, int mood, int fromKind) const {
  if (move < 0 || move >= ANIMTABLE_NUM_MOVES || fromKind < 0 || fromKind >= 16) return;
  const Entry* e = SearchHash(move, mood);
  if (!e) e = SearchHash(move, 0);
  if (!e) e = SearchHash(0, 0);
  if (!e) return;
  const MoveProperties& p = AnimTable_avMoves[move];
  out->anim = e->anim;
  out->maskAnim = e->maskAnim;
  out->mask = e->mask;
  out->velocity = e->velocity;
  out->randomRekick = (u8)e->randomRekick;
  out->maskAiming = (u8)e->maskAiming;
  out->kind = (u8)p.kind;
  out->looping = p.looping;
  out->moveByte3 = p.byte2;
  out->transition = (u8)AnimTable_avTransitions[fromKind][(u8)p.kind & 15];
  out->walkRun = (p.kind == 1 || p.kind == 2) ? 1 : 0;
  // Leaving kind 12, the staggers and hits, drops the row's blend rate in favour of 0.
  out->blendRate = fromKind == 12 ? 0.0f : e->blendRate;
  out->key = KeyOf(move, mood);
}

// Hashes the names on each call until one matches. A result of 0 is ambiguous: it stands for
// "default", for a crc of 0 and for an unknown hash, and only the last is reported.
int AnimTable::ParseMoveFromCrc32(int crc) {
  if (crc == 0) return 0;
  for (int i = 0; i < ANIMTABLE_NUM_MOVES; i++) {
    if ((int)Keystone::Crc32(mazMoves[i]) == crc) return i;
  }
  HostNames_ReportLack("move", (u32)crc);  // Host: once, naming its giver
  return 0;
}
