// Readers of the kit's two host formats (described in host/soundkit.h):
// sample banks and event projects. Every size, count, offset and index is
// checked before anything is converted; refused input gives
// FMOD_ERR_BAD_FORMAT and leaves nothing behind.

#include <cmath>
#include <cstring>

#include "host/bereader.h"
#include "host/soundkit_local.h"

namespace sk {
namespace {

constexpr u32 kEventEntrySize = 48;
constexpr u32 kGroupEntrySize = 8;
constexpr u32 kCategoryEntrySize = 8;
constexpr u32 kBankNameEntrySize = 4;
constexpr u32 kMaxCount = 4096;
// Equals the size of Kit::categories and also sizes catMap in ReadProject.
constexpr u32 kMaxCategories = 64;

// The name at offset in the strings area, or null when it does not end
// inside the area or is too long.
const char* Name(const HostBEReader& strings, u32 offset) {
  // Also keeps the subtraction below from wrapping, and refuses any offset into an empty strings
  // area.
  if (offset >= strings.Size()) return nullptr;
  const u8* at = strings.Data() + offset;
  const void* end = memchr(at, 0, strings.Size() - offset);
  if (!end) return nullptr;
  // At most 63 characters pass, so a name and its terminator fit the 64-byte arrays that are later
  // filled with strcpy.
  if (static_cast<const u8*>(end) - at >= (ptrdiff_t)kMaxName) return nullptr;
  return reinterpret_cast<const char*>(at);
}

// Needed beside the range tests: NaN fails every comparison, so a test such as v < 0 || v > 1
// would let it through.
bool Finite(f32 v) { return std::isfinite(v); }

// One event entry of a project, in the order of its fields.
struct EventEntry {
  u32 id, name;
  u16 group, category, bank, subSound;
  u32 flags;
  f32 volume, minDistance, maxDistance;
  u32 durationMs, fadeOutMs;
  u16 maxInstances;
};

// The order of the reads is the file layout. They take 42 of the 48 bytes; the seek to i * 48
// skips the rest.
EventEntry ReadEvent(HostBEReader& events, u32 i) {
  events.Seek((u64)i * kEventEntrySize);
  EventEntry e;
  e.id = events.U32();
  e.name = events.U32();
  e.group = events.U16();
  e.category = events.U16();
  e.bank = events.U16();
  e.subSound = events.U16();
  e.flags = events.U32();
  e.volume = events.F32();
  e.minDistance = events.F32();
  e.maxDistance = events.F32();
  e.durationMs = events.U32();
  e.fadeOutMs = events.U32();
  e.maxInstances = events.U16();
  return e;
}

// One category entry: its name and its volume.
struct CategoryEntry {
  u32 name;
  f32 volume;
};

CategoryEntry ReadCategory(HostBEReader& cats, u32 i) {
  cats.Seek((u64)i * kCategoryEntrySize);
  CategoryEntry c;
  c.name = cats.U32();
  c.volume = cats.F32();
  return c;
}

// Reads the first word of an entry. That is the name offset in group and bank tables and the id in
// the event table.
u32 ReadNameAt(HostBEReader& table, u32 i, u32 entrySize) {
  table.Seek((u64)i * entrySize);
  return table.U32();
}

}  // namespace

// Only the first 32 bytes are read through p; the table and data ranges are checked against
// fileSize without being touched. *out is written only on success.
FMOD_RESULT ReadBankHeader(const u8* p, u32 fileSize, BankHeader* out) {
  if (fileSize < kBankHeaderSize) return FMOD_ERR_BAD_FORMAT;
  HostBEReader r(p, kBankHeaderSize, "ReadBankHeader");
  if (r.U32() != kBankMagic || r.U32() != 1) return FMOD_ERR_BAD_FORMAT;
  BankHeader h;
  h.count = r.U32();
  h.tableOffset = r.U32();
  h.dataOffset = r.U32();
  h.dataSize = r.U32();
  if (!r.Ok() || h.count == 0 || h.count > kMaxSubSounds || h.tableOffset < kBankHeaderSize ||
      !RangeInside(fileSize, h.tableOffset, (u64)h.count * kBankEntrySize) ||
      !RangeInside(fileSize, h.dataOffset, h.dataSize))
    return FMOD_ERR_BAD_FORMAT;
  *out = h;
  return FMOD_OK;
}

// A bad index is the caller's error and gives FMOD_ERR_INVALID_PARAM; bad entry contents give
// FMOD_ERR_BAD_FORMAT. On success the offset is rebased to the file: 64 in a bank whose data start
// at 4096 becomes 4160.
FMOD_RESULT ReadSubSound(const u8* table, const BankHeader& h, u32 index, SubSoundInfo* out) {
  if (index >= h.count) return FMOD_ERR_INVALID_PARAM;
  HostBEReader r(table, (u64)h.count * kBankEntrySize, "ReadSubSound");
  r.Seek((u64)index * kBankEntrySize);
  // Declarators are initialised from left to right, so these reads follow the file order.
  u32 offset = r.U32(), frames = r.U32(), rate = r.U32();
  u32 channels = r.U16();
  // Samples take two bytes, hence the even offset. 1000 stereo frames need 1000 * 2 * 2 = 4000
  // bytes inside the data area; the size is computed in 64 bits because frames can be any 32-bit
  // value.
  if (!r.Ok() || (channels != 1 && channels != 2) || rate < 1000 || rate > 192000 || (offset & 1) || frames == 0 ||
      !RangeInside(h.dataSize, offset, (u64)frames * 2 * channels))
    return FMOD_ERR_BAD_FORMAT;
  *out = {h.dataOffset + offset, frames, rate, channels};
  return FMOD_OK;
}

// Works in two passes: the first checks every entry, the second reads them again and converts. The
// second can therefore use names and indices without testing them. The new project is not linked
// into the kit; load() does that.
ProjectImpl* ReadProject(const u8* p, u32 size, FMOD_RESULT* result) {
  *result = FMOD_ERR_BAD_FORMAT;
  if (!p) return nullptr;
  HostBEReader r(p, size, "ReadProject");
  if (r.U32() != kProjectMagic || r.U32() != 1) return nullptr;
  u32 groupCount = r.U32(), groupOffset = r.U32();
  u32 catCount = r.U32(), catOffset = r.U32();
  u32 bankCount = r.U32(), bankOffset = r.U32();
  u32 eventCount = r.U32(), eventOffset = r.U32();
  u32 stringsOffset = r.U32(), stringsSize = r.U32();
  if (!r.Ok() || groupCount > kMaxCount || catCount > kMaxCategories || bankCount > kMaxCount ||
      eventCount > kMaxCount)
    return nullptr;
  HostBEReader groups = r.Sub(groupOffset, (u64)groupCount * kGroupEntrySize, "ReadProject groups");
  HostBEReader cats = r.Sub(catOffset, (u64)catCount * kCategoryEntrySize, "ReadProject categories");
  HostBEReader banks = r.Sub(bankOffset, (u64)bankCount * kBankNameEntrySize, "ReadProject banks");
  HostBEReader events = r.Sub(eventOffset, (u64)eventCount * kEventEntrySize, "ReadProject events");
  HostBEReader strings = r.Sub(stringsOffset, stringsSize, "ReadProject strings");
  // One test covers all five tables taken above.
  if (!r.Ok()) return nullptr;

  // Check everything before anything is made.
  for (u32 i = 0; i < groupCount; i++)
    if (!Name(strings, ReadNameAt(groups, i, kGroupEntrySize))) return nullptr;
  for (u32 i = 0; i < catCount; i++) {
    CategoryEntry c = ReadCategory(cats, i);
    if (!Name(strings, c.name) || !Finite(c.volume) || c.volume < 0 || c.volume > 1) return nullptr;
  }
  for (u32 i = 0; i < bankCount; i++)
    if (!Name(strings, ReadNameAt(banks, i, kBankNameEntrySize))) return nullptr;
  for (u32 i = 0; i < eventCount; i++) {
    EventEntry e = ReadEvent(events, i);
    // Flag bits other than 3D and one-shot are refused. Distances must be finite for every event,
    // but their order matters only for 3D ones, where the maximum must exceed the minimum.
    if (!Name(strings, e.name) || e.group >= groupCount || e.category >= catCount ||
        (e.bank != kNoBank && e.bank >= bankCount) || (e.flags & ~3u) || !Finite(e.volume) || e.volume < 0 ||
        e.volume > 4 || !Finite(e.minDistance) || !Finite(e.maxDistance) ||
        ((e.flags & kEventFlag3D) && (e.minDistance < 0 || e.maxDistance <= e.minDistance)) ||
        e.durationMs > 3600000 || e.fadeOutMs > 60000)
      return nullptr;
    // Ids must be unique because getEventByProjectID takes the first match. The pairwise search is
    // bounded by kMaxCount: 4096 events need at most 8386560 comparisons.
    for (u32 j = 0; j < i; j++)
      if (ReadNameAt(events, j, kEventEntrySize) == e.id) return nullptr;
  }
  if (!groups.Ok() || !cats.Ok() || !banks.Ok() || !events.Ok()) return nullptr;

  *result = FMOD_ERR_NO_MEMORY;
  ProjectImpl* pr = New<ProjectImpl>();
  if (!pr) return nullptr;
  // An empty table still asks for one element, so a null pointer can only mean a failed
  // allocation.
  pr->events = static_cast<EventDef*>(Alloc(sizeof(EventDef) * (eventCount ? eventCount : 1)));
  pr->groups = static_cast<GroupImpl*>(Alloc(sizeof(GroupImpl) * (groupCount ? groupCount : 1)));
  pr->banks = static_cast<BankName*>(Alloc(sizeof(BankName) * (bankCount ? bankCount : 1)));
  // Maps the file's category numbers to the kit's. If the file's category 0 is already in the kit
  // at index 5, catMap[0] is 5 and its events store 5.
  u16 catMap[kMaxCategories];
  bool ok = pr->events && pr->groups && pr->banks;
  for (u32 i = 0; ok && i < catCount; i++) {
    CategoryEntry entry = ReadCategory(cats, i);
    CategoryImpl* c = CategoryFind(Name(strings, entry.name), entry.volume);
    if (!c) ok = false;
    for (u32 k = 0; c && k < gKit->categoryCount; k++)
      if (gKit->categories[k] == c) catMap[i] = (u16)k;
  }
  if (!ok) {
    FreeProject(pr);
    return nullptr;
  }
  pr->groupCount = groupCount;
  for (u32 i = 0; i < groupCount; i++) {
    // Alloc gives raw memory, so each group has to be constructed in place. Value initialisation
    // leaves loaded false.
    new (&pr->groups[i]) GroupImpl();
    pr->groups[i].project = pr;
    pr->groups[i].index = i;
  }
  pr->bankCount = bankCount;
  for (u32 i = 0; i < bankCount; i++) strcpy(pr->banks[i].name, Name(strings, ReadNameAt(banks, i, kBankNameEntrySize)));
  pr->eventCount = eventCount;
  for (u32 i = 0; i < eventCount; i++) {
    EventEntry e = ReadEvent(events, i);
    EventDef& d = pr->events[i];
    d.projectId = e.id;
    d.group = e.group;
    // Events keep the kit's index, since start() looks the category up in gKit->categories and not
    // in the project.
    d.category = catMap[e.category];
    d.bank = e.bank;
    d.subSound = e.subSound;
    d.flags = e.flags;
    d.volume = e.volume;
    d.minDistance = e.minDistance;
    d.maxDistance = e.maxDistance;
    d.durationMs = e.durationMs;
    d.fadeOutMs = e.fadeOutMs;
    // A stored 0 is taken as 1. With a limit of 0, getEventByProjectID would find the limit
    // reached with no idle instance to replace and refuse every request.
    d.maxInstances = e.maxInstances ? e.maxInstances : 1;
    // Zeroed memory would name slot 0 as the info slot, so "none" must be set explicitly.
    d.infoSlot = -1;
  }
  *result = FMOD_OK;
  return pr;
}

// Releases only the project's own memory. A project in use must first have its events freed and be
// taken off the kit's list, as release() does. Categories belong to the kit and stay.
void FreeProject(ProjectImpl* pr) {
  if (!pr) return;
  Free(pr->events);
  Free(pr->groups);
  Free(pr->banks);
  Delete(pr);
}

}  // namespace sk
