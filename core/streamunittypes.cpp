// The stream unit types (see core/streamunittypes.h).

#include "core/streamunittypes.h"

#include <new>

#include "core/citygridcelliterator.h"
#include "core/rominstance.h"
#include "gfx/cs_skelanim.h"
#include "host/os.h"

namespace {

// Turns arrived stream data into usable records for placed objects, city cells, AI maps and
// skeletal animations. Resolve checks or converts the bytes and marks the unit relocated when they
// pass; a refused first read leaves it resolved only, and the accessors then give null. Placed
// objects also hold references on their child units, taken at the first resolve and on resume and
// given back on suspend and destruction, so takes and releases must stay in balance.
constexpr int kMaxTreeDepth = 16;

}  // namespace

const DataTypeInfo* StreamUnitTypes_Limits() {
  // Rows stand in kType order, each a unit limit and a unit size: index 4 is CellStr with 150.
  // Renumbering a type means moving its row.
  static const DataTypeInfo kLimits[STREAM_NUM_TYPES] = {
      {4000, (u32)sizeof(RomInstanceStr)}, {4000, (u32)sizeof(Mesh3dStr)}, {2000, (u32)sizeof(Mesh3dDataStr)},
      {550, (u32)sizeof(TexRomStr)},       {150, (u32)sizeof(CellStr)},    {50, (u32)sizeof(AiMapStr)},
      {2000, (u32)sizeof(IcsStr)},         {50, (u32)sizeof(SkelAnimStr)}};
  return kLimits;
}

// ---- RomInstanceStr ------------------------------------------------------------------

RomInstanceStr::~RomInstanceStr() {
  // OnSuspend has already let the children go, so releasing them again here would drop each
  // reference twice.
  if (!TestFlags(SDE_SUSPENDED)) ReleaseChildren();
}

::RomInstance* RomInstanceStr::RomInstance() const {
  return TestFlags(SDE_RELOCATED) ? static_cast<::RomInstance*>(data) : nullptr;
}

// Children are found by id from the record itself, so it must still be in place and relocated. A
// child listed twice was taken twice by TakeChildren and is released twice here.
void RomInstanceStr::ReleaseChildren() {
  ::RomInstance* inst = RomInstance();
  u32 n = inst ? RomInstance_NumChildren(inst) : 0;
  for (u32 i = 0; i < n; i++) {
    u32 child = RomInstance_Child(inst, i);
    if (child == id) continue;  // a record naming itself holds no reference
    if (StreamDataEntry* u = StreamMgr::FindEntry(child, kType)) u->Delete(0);
  }
}

void RomInstanceStr::TakeChildren() {
  ::RomInstance* inst = RomInstance();
  u32 n = inst ? RomInstance_NumChildren(inst) : 0;
  for (u32 i = 0; i < n; i++) {
    u32 child = RomInstance_Child(inst, i);
    if (child != id) HostOwnCreate(child, 0, 0);
  }
}

void RomInstanceStr::Resolve(int reload) {
  bool resident = TestFlags(SDE_RESIDENT);
  if (!resident) {
    if (!RomInstance_Check(data, size)) {
      flags = (u8)((flags | SDE_RESOLVED) & ~SDE_RELOCATED);
      return;
    }
    RomInstance_FixLookups(static_cast<::RomInstance*>(data));
  }
  // A reload only renews the bytes. The child references outlast it, so taking them again would
  // leave each count one too high.
  if (reload) return;
  // The flags go first: RomInstance() answers null until the unit is relocated, and TakeChildren
  // would then find no children.
  flags |= SDE_RESOLVED | SDE_RELOCATED;
  TakeChildren();
}

void RomInstanceStr::OnSuspend() { ReleaseChildren(); }
void RomInstanceStr::OnResume() { TakeChildren(); }

bool RomInstanceStr::isReady() { return RomInstanceStr_CountPending(this) == 0; }

static int CountPending(RomInstanceStr* unit, int depth) {
  // The root is depth 0, so units down to depth 16 are looked into and depth 17 counts as 1. This
  // ends the walk when A names B and B names A.
  if (!unit || !unit->TestFlags(SDE_RESOLVED) || depth > kMaxTreeDepth) return 1;
  ::RomInstance* inst = unit->RomInstance();
  // A refused record is resolved but has no instance, so it adds 0 and does not hold up the tree.
  u32 n = inst ? RomInstance_NumChildren(inst) : 0;
  int pending = 0;
  for (u32 i = 0; i < n; i++) {
    u32 child = RomInstance_Child(inst, i);
    if (child == unit->id) continue;
    pending +=
        CountPending(static_cast<RomInstanceStr*>(StreamMgr::FindEntry(child, RomInstanceStr::kType)), depth + 1);
  }
  return pending;
}

int RomInstanceStr_CountPending(RomInstanceStr* unit) { return CountPending(unit, 0); }

// ---- CellStr --------------------------------------------------------------------------------

CellStr* CellStr::Create(u32 id, int physical, int cityHeld) {
  // Asked before the create call, after which the entry would exist either way.
  bool existed = StreamMgr::FindEntry(id, kType) != nullptr;
  CellStr* unit = StreamUnit_Create<CellStr>(id, cityHeld, 1);
  if (unit && (!existed || !cityHeld)) unit->physical = physical;
  return unit;
}

void CellStr::Resolve(int reload) {
  if (reload && !TestFlags(SDE_RELOCATED)) return;
  if (CityGridCell_Load(data, size)) {
    flags |= SDE_RESOLVED | SDE_RELOCATED;
  } else {
    OSReport("CellStr - Error, cell %08x refused\n", id);
    flags = (u8)((flags | SDE_RESOLVED) & ~SDE_RELOCATED);
  }
}

::CityGridCell* CellStr::CityGridCell() const {
  return TestFlags(SDE_RELOCATED) ? static_cast<::CityGridCell*>(data) : nullptr;
}

// ---- AiMapStr --------------------------------------------------------------------------------

AiMapStr* AiMapStr::Create(u32 id, int cityHeld) {
  StreamMgr* mgr = StreamMgr::mpMgr;
  if (!mgr) return nullptr;
  if (AiMapStr* unit = static_cast<AiMapStr*>(StreamMgr::FindEntry(id, kType))) {
    if (unit->TestFlags(SDE_NOT_FOUND)) StreamMgr::Restream(unit);  // its read went with its file
    unit->refs++;
    return unit;
  }
  StreamMgrMemory* mem = StreamMgr::GetMemory();
  // The unit is built in place in a pool page, so one larger than the page would overrun it.
  if (sizeof(AiMapStr) > mem->UnitPageSize(kType)) return nullptr;
  void* page = mem->AllocUnit(kType);
  if (!page) return nullptr;
  StreamDataEntry::mgMemAllocated += mem->UnitPageSize(kType);
  AiMapStr* unit = new (page) AiMapStr(id, cityHeld, 0);
  if (cityHeld && !unit->TestFlags(SDE_NOT_FOUND)) mgr->AddData(1, 0, unit);
  return unit;
}

// ---- SkelAnimStr ---------------------------------------------------------------------------

namespace {

// The converted track at byte offset off of the image, or null for none or
// a track that fails its checks. Each offset is converted once: an earlier
// field that named it already did.
AnimTrack* TrackAt(u8* data, u32 size, u32 off, const u32* seen, int nSeen, bool* bad) {
  if (off == SKELANIM_NO_TRACK) return nullptr;
  // Offsets must lie inside the image and be multiples of 4: in 100 bytes, 100 and 6 both fail.
  // The range test also keeps size - off below from wrapping.
  if (off >= size || (off & 3)) {
    *bad = true;
    return nullptr;
  }
  for (int i = 0; i < nSeen; i++)
    if (seen[i] == off) return reinterpret_cast<AnimTrack*>(data + off);
  AnimTrack* t = AnimTrack_Load(data + off, size - off);
  if (!t) *bad = true;
  return t;
}

}  // namespace

bool SkelAnimStr::Relocate() {
  u8* bytes = static_cast<u8*>(data);
  ::SkelAnim* anim = SkelAnim_Load(bytes, size);
  if (!anim) return false;
  // Room for the notetrack and three tracks per animation. Repeated offsets are entered again, so
  // two animations can fill 1 + 3 * 2 = 7 places.
  u32 seen[1 + 3 * SKELANIM_MAX_TRACKS];
  int nSeen = 0;
  bool bad = false;
  auto resolve = [&](u32 off) {
    AnimTrack* t = TrackAt(bytes, size, off, seen, nSeen, &bad);
    if (t) seen[nSeen++] = off;
    return t;
  };
  SkelAnim_SetNotetrack(anim, resolve(SkelAnim_NotetrackOffset(anim)));
  for (int i = 0; i < SkelAnim_NumAnims(anim); i++) {
    SkelAnim_SetPosAnim(anim, i, resolve(SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, resolve(SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, resolve(SkelAnim_ScaleAnimOffset(anim, i)));
  }
  SkelAnim_UpdateInterval(anim);
  return !bad;
}

void SkelAnimStr::Resolve(int reload) {
  if (!reload) flags |= SDE_RESOLVED;
  if (data && Relocate()) {
    flags |= SDE_RELOCATED;
    if (!reload) OSReport("SkelAnimStr: animation %08x streamed in, %u bytes\n", id, (unsigned)size);
  } else {
    flags &= (u8)~SDE_RELOCATED;
    OSReport("SkelAnimStr: animation %08x refused\n", id);
  }
  // Runs after a refusal too, so a listener must test SkelAnim() for null.
  OnObjectReadyToUse();
}

::SkelAnim* SkelAnimStr::SkelAnim() const {
  return TestFlags(SDE_RELOCATED) ? static_cast<::SkelAnim*>(data) : nullptr;
}
