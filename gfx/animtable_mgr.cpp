// AnimTableMgr: the one cache of animation tables (reference counted),
// bone-mask weights and bone translation tables. Everything it makes comes
// from the current heap and lives until Destroy.

#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/brixheap.h"
#include "core/db.h"
#include "gfx/animtable.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"

// Hands out animation tables by descriptor id and builds two derived arrays on demand: per-bone
// blend weights and index tables that map one skeleton's bones to another's or to an animation's
// tracks. Each lookup scans a fixed-size array first and builds an entry only on a miss, so equal
// requests share one pointer. Create must run first, since the getters return null without an
// instance. Only animation tables are counted, and their slots can be reused; masks and
// translations stay until Destroy, so callers must not free what they get.
AnimTableMgr* AnimTableMgr::mpInstance = nullptr;

namespace {

// The bone-type list and hash of a translation source or dest.
struct TypeList {
  // Stays 0, like count, for a types-to-bone request, which has no source side.
  u32 hash;
  int count;
  // A filled list has exactly one of bones and anim set, and TypeAt picks its reader by testing
  // this one. An empty list has neither, so TypeAt must not be called on it.
  const BoneArray* bones;
  const SkelAnim* anim;
  int TypeAt(int i) const { return bones ? BoneArray_Bone(bones, i)->type : SkelAnim_BoneType(anim, i); }
};

TypeList BonesList(const BoneArray* b) {
  return TypeList{BoneArray_BoneTypesHash(b), BoneArray_NumBones(b), b, nullptr};
}

TypeList AnimList(const SkelAnim* a) {
  int n = SkelAnim_NumAnims(a);
  // The count bounds every later TypeAt index, so it is held between 0 and SKELANIM_MAX_TRACKS.
  if (n < 0) n = 0;
  if (n > SKELANIM_MAX_TRACKS) n = SKELANIM_MAX_TRACKS;
  return TypeList{SkelAnim_BoneTypesHash(a), n, nullptr, a};
}

// When several entries share a type the lowest index wins; -1 marks a type the list lacks.
int FirstOfType(const TypeList& list, int type) {
  for (int i = 0; i < list.count; i++)
    if (list.TypeAt(i) == type) return i;
  return -1;
}

}  // namespace

bool AnimTableMgr::Create() {
  if (mpInstance) return false;
  void* mem = _Mem_Alloc(sizeof(AnimTableMgr));
  if (!mem) return false;
  mpInstance = new (mem) AnimTableMgr;
  // Runs after the constructor, so every count, pointer and flag starts at zero whatever the
  // constructor set.
  memset(static_cast<void*>(mpInstance), 0, sizeof(AnimTableMgr));
  return true;
}

void AnimTableMgr::Destroy() {
  AnimTableMgr* m = mpInstance;
  if (!m) return;
  // Reference counts are ignored here: tables still held by callers are deleted too, so their
  // pointers must not be used afterwards.
  for (int i = 0; i < m->mnTables; i++) AnimTable::Delete(m->maTables[i].table);
  for (int i = 0; i < m->mnMasks; i++) Mem_Free(m->maMasks[i].weights);
  for (int i = 0; i < m->mnTranslations; i++) Mem_Free(m->maTranslations[i].table);
  mpInstance = nullptr;
  Mem_Free(m);
}

AnimTable* AnimTableMgr::GetAnimTable(int descId) {
  AnimTableMgr* m = mpInstance;
  if (!m) return nullptr;
  for (int i = 0; i < m->mnTables; i++) {
    if (m->maTables[i].descId == (u32)descId) {
      // A hit also revives a table whose count had dropped to zero but whose slot was not yet
      // reused.
      m->maTables[i].refs++;
      return m->maTables[i].table;
    }
  }
  const AnimTableDesc* desc = static_cast<const AnimTableDesc*>(DescMgr::FindID(descId, (int)ANIMTABLE_DESC_TYPE));
  if (!desc) return nullptr;
  int slot = m->mnTables;
  if (slot == MAX_TABLES) {
    // With the array full, the first table nobody holds gives up its slot. If all are held the
    // request fails.
    for (slot = 0; slot < MAX_TABLES && m->maTables[slot].refs > 0; slot++) {}
    if (slot == MAX_TABLES) return nullptr;
  }
  // The new table is made before the old one is deleted, so a failed creation leaves the cache as
  // it was. Both exist for a moment, and the heap must have room for that.
  AnimTable* table = AnimTable::Create(desc);
  if (!table) return nullptr;
  if (slot < m->mnTables)
    AnimTable::Delete(m->maTables[slot].table);
  else
    m->mnTables++;
  m->maTables[slot] = CachedTable{table, (u32)descId, 1};
  return table;
}

void AnimTableMgr::ReleaseAnimTable(int descId) {
  AnimTableMgr* m = mpInstance;
  if (!m) return;
  for (int i = 0; i < m->mnTables; i++) {
    // The table itself stays cached at zero references. Unknown ids and extra releases change
    // nothing, so the count cannot go below zero.
    if (m->maTables[i].descId == (u32)descId && m->maTables[i].refs > 0) {
      m->maTables[i].refs--;
      return;
    }
  }
}

const f32* AnimTableMgr::GetMask(const CharacterBlendMaskDesc* desc, const BoneArray* bones) {
  AnimTableMgr* m = mpInstance;
  if (!m || !desc || !bones) return nullptr;
  u32 hash = BoneArray_BoneTypesHash(bones);
  u32 count = (u32)BoneArray_NumBones(bones);
  for (int i = 0; i < m->mnMasks; i++) {
    const CachedMask& c = m->maMasks[i];
    // The descriptor is matched by address, not content, so changing its entries later does not
    // rebuild a cached mask.
    if (c.desc == desc && c.boneTypesHash == hash && c.boneCount == count) return c.weights;
  }
  if (m->mnMasks == MAX_MASKS) return nullptr;
  // An empty skeleton still gets one element, so a null result means failure and not zero bones.
  f32* weights = static_cast<f32*>(_Mem_Alloc(count ? 4 * count : 4));
  if (!weights) return nullptr;
  for (u32 i = 0; i < count; i++) weights[i] = 0.0f;
  TypeList list = BonesList(bones);
  u32 n = desc->count < (u32)BLENDMASK_MAX_ENTRIES ? desc->count : (u32)BLENDMASK_MAX_ENTRIES;
  for (u32 k = 0; k < n; k++) {
    // Only the first bone of a type gets the weight, and a later entry for the same type
    // overwrites an earlier one. Types the skeleton lacks are skipped, and bones no entry names
    // keep 0.
    int bone = FirstOfType(list, desc->boneType[k]);
    if (bone >= 0) weights[bone] = desc->weight[k];
  }
  m->maMasks[m->mnMasks++] = CachedMask{weights, desc, hash, count};
  return weights;
}

const s16* AnimTableMgr::GetTranslationTable(const BoneArray* dest, const BoneArray* src) {
  return dest && src ? FindOrCreate(SOURCE_BONES, dest, src) : nullptr;
}

const s16* AnimTableMgr::GetTranslationTable(const BoneArray* dest, const SkelAnim* src) {
  return dest && src ? FindOrCreate(SOURCE_ANIM, dest, src) : nullptr;
}

const s16* AnimTableMgr::GetTypesToBoneTranslationTable(const BoneArray* dest) {
  return dest ? FindOrCreate(SOURCE_TYPES, dest, nullptr) : nullptr;
}

// Null until the first translation table is built, because that is when the reference bones are
// looked up.
const BoneArray* AnimTableMgr::GetReferenceBones() { return mpInstance ? mpInstance->mWork.referenceBones : nullptr; }

// Tables are shared by equal hashes and equal counts on both sides, and
// never between kinds: a types-to-bone table is longer than a bone table.
const s16* AnimTableMgr::FindOrCreate(u8 kind, const BoneArray* dest, const void* src) {
  AnimTableMgr* m = mpInstance;
  if (!m) return nullptr;
  u32 destHash = BoneArray_BoneTypesHash(dest);
  u16 destCount = (u16)BoneArray_NumBones(dest);
  // Stays empty for SOURCE_TYPES, so those requests match on kind and the dest side alone.
  TypeList source{};
  if (kind == SOURCE_BONES) source = BonesList(static_cast<const BoneArray*>(src));
  if (kind == SOURCE_ANIM) source = AnimList(static_cast<const SkelAnim*>(src));
  for (int i = 0; i < m->mnTranslations; i++) {
    const CachedTranslation& c = m->maTranslations[i];
    if (c.kind == kind && c.destHash == destHash && c.srcHash == source.hash && c.destCount == destCount &&
        c.srcCount == (u16)source.count)
      return c.table;
  }
  if (m->mnTranslations == MAX_TRANSLATIONS) return nullptr;
  s16* table = CreateTranslationTable(kind, dest, src);
  if (!table) return nullptr;
  m->maTranslations[m->mnTranslations++] =
      CachedTranslation{destHash, source.hash, destCount, (u16)source.count, kind, table};
  return table;
}

s16* AnimTableMgr::CreateTranslationTable(u8 kind, const BoneArray* dest, const void* src) {
  WorkArea& w = mpInstance->mWork;
  if (!w.referenceLooked) {
    // Set before the lookup, so a missing record or skeleton is not searched for again.
    w.referenceLooked = true;
    const AnimTableMgrDesc* d = static_cast<const AnimTableMgrDesc*>(NamedRecord_Find(NamedRecordId::ANIMTABLE_MGR));
    w.referenceBones = d ? static_cast<const BoneArray*>(DB_GetBones(d->skeleton)) : nullptr;
    if (d)
      OSReport("AnimTableMgr: reference bones %08x %s\n", d->skeleton, w.referenceBones ? "found" : "not on the disc");
  }
  TypeList destList = BonesList(dest);
  int n = kind == SOURCE_TYPES ? TYPES_TABLE_SIZE : destList.count;
  s16* table = static_cast<s16*>(_Mem_Alloc(n ? 2u * (u32)n : 2u));
  if (!table) return nullptr;
  if (kind == SOURCE_TYPES) {
    // Indexed by bone type: dest types 2, 0 give table[0] = 1, table[1] = -1 and table[2] = 0.
    for (int t = 0; t < n; t++) table[t] = (s16)FirstOfType(destList, t);
    return table;
  }
  TypeList source = kind == SOURCE_BONES ? BonesList(static_cast<const BoneArray*>(src))
                                         : AnimList(static_cast<const SkelAnim*>(src));
  // Indexed by dest bone, holding the source bone or track of the same type: dest types 3, 7, 9
  // against source types 7, 3 give 1, 0, -1. Users must test for -1 before indexing.
  for (int i = 0; i < n; i++) table[i] = (s16)FirstOfType(source, destList.TypeAt(i));
  return table;
}
