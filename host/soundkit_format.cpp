// Readers of the kit's two host formats (described in host/soundkit.h):
// sample banks and event projects. Every size, count, offset and index is
// checked before anything is converted; refused input gives
// FMOD_ERR_BAD_FORMAT and leaves nothing behind.

#include <cmath>
#include <cstring>

#include "host/byteorder.h"
#include "host/soundkit_local.h"

namespace sk {
namespace {

constexpr u32 kProjectHeaderSize = 48;
constexpr u32 kEventEntrySize = 48;
constexpr u32 kMaxCount = 4096;
constexpr u32 kMaxCategories = 64;

// [offset, offset + count x entry) lies inside size bytes.
bool TableFits(u32 offset, u32 count, u32 entry, u32 size) {
  return offset <= size && (u64)count * entry <= (u64)(size - offset);
}

// The name at offset in the strings area, or null when it does not end
// inside the area or is too long.
const char* Name(const u8* strings, u32 stringsSize, u32 offset) {
  if (offset >= stringsSize) return nullptr;
  const void* end = memchr(strings + offset, 0, stringsSize - offset);
  if (!end) return nullptr;
  if (static_cast<const u8*>(end) - (strings + offset) >= (ptrdiff_t)kMaxName) return nullptr;
  return reinterpret_cast<const char*>(strings + offset);
}

bool Finite(f32 v) { return std::isfinite(v); }

}  // namespace

FMOD_RESULT ReadBankHeader(const u8* p, u32 fileSize, BankHeader* out) {
  if (fileSize < kBankHeaderSize || ReadBE32(p) != kBankMagic || ReadBE32(p + 4) != 1) return FMOD_ERR_BAD_FORMAT;
  BankHeader h = {ReadBE32(p + 8), ReadBE32(p + 12), ReadBE32(p + 16), ReadBE32(p + 20)};
  if (h.count == 0 || h.count > kMaxSubSounds || h.tableOffset < kBankHeaderSize ||
      !TableFits(h.tableOffset, h.count, kBankEntrySize, fileSize) || !TableFits(h.dataOffset, h.dataSize, 1, fileSize))
    return FMOD_ERR_BAD_FORMAT;
  *out = h;
  return FMOD_OK;
}

FMOD_RESULT ReadSubSound(const u8* table, const BankHeader& h, u32 index, SubSoundInfo* out) {
  if (index >= h.count) return FMOD_ERR_INVALID_PARAM;
  const u8* e = table + (size_t)index * kBankEntrySize;
  u32 offset = ReadBE32(e), frames = ReadBE32(e + 4), rate = ReadBE32(e + 8);
  u32 channels = ReadBE16(e + 12);
  if ((channels != 1 && channels != 2) || rate < 1000 || rate > 192000 || (offset & 1) || frames == 0 ||
      !TableFits(offset, frames, 2 * channels, h.dataSize))
    return FMOD_ERR_BAD_FORMAT;
  *out = {h.dataOffset + offset, frames, rate, channels};
  return FMOD_OK;
}

ProjectImpl* ReadProject(const u8* p, u32 size, FMOD_RESULT* result) {
  *result = FMOD_ERR_BAD_FORMAT;
  if (!p || size < kProjectHeaderSize || ReadBE32(p) != kProjectMagic || ReadBE32(p + 4) != 1) return nullptr;
  u32 groupCount = ReadBE32(p + 8), groupOffset = ReadBE32(p + 12);
  u32 catCount = ReadBE32(p + 16), catOffset = ReadBE32(p + 20);
  u32 bankCount = ReadBE32(p + 24), bankOffset = ReadBE32(p + 28);
  u32 eventCount = ReadBE32(p + 32), eventOffset = ReadBE32(p + 36);
  u32 stringsOffset = ReadBE32(p + 40), stringsSize = ReadBE32(p + 44);
  if (groupCount > kMaxCount || catCount > kMaxCategories || bankCount > kMaxCount || eventCount > kMaxCount ||
      !TableFits(groupOffset, groupCount, 8, size) || !TableFits(catOffset, catCount, 8, size) ||
      !TableFits(bankOffset, bankCount, 4, size) || !TableFits(eventOffset, eventCount, kEventEntrySize, size) ||
      !TableFits(stringsOffset, stringsSize, 1, size))
    return nullptr;
  const u8* strings = p + stringsOffset;

  // Check everything before anything is made.
  for (u32 i = 0; i < groupCount; i++)
    if (!Name(strings, stringsSize, ReadBE32(p + groupOffset + 8 * i))) return nullptr;
  for (u32 i = 0; i < catCount; i++) {
    f32 v = ReadBEF32(p + catOffset + 8 * i + 4);
    if (!Name(strings, stringsSize, ReadBE32(p + catOffset + 8 * i)) || !Finite(v) || v < 0 || v > 1) return nullptr;
  }
  for (u32 i = 0; i < bankCount; i++)
    if (!Name(strings, stringsSize, ReadBE32(p + bankOffset + 4 * i))) return nullptr;
  for (u32 i = 0; i < eventCount; i++) {
    const u8* e = p + eventOffset + (size_t)i * kEventEntrySize;
    u32 flags = ReadBE32(e + 16);
    f32 vol = ReadBEF32(e + 20), mn = ReadBEF32(e + 24), mx = ReadBEF32(e + 28);
    u16 bank = ReadBE16(e + 12);
    if (!Name(strings, stringsSize, ReadBE32(e + 4)) || ReadBE16(e + 8) >= groupCount || ReadBE16(e + 10) >= catCount ||
        (bank != kNoBank && bank >= bankCount) || (flags & ~3u) || !Finite(vol) || vol < 0 || vol > 4 || !Finite(mn) ||
        !Finite(mx) || ((flags & kEventFlag3D) && (mn < 0 || mx <= mn)) || ReadBE32(e + 32) > 3600000 ||
        ReadBE32(e + 36) > 60000)
      return nullptr;
    for (u32 j = 0; j < i; j++)
      if (ReadBE32(p + eventOffset + (size_t)j * kEventEntrySize) == ReadBE32(e)) return nullptr;
  }

  *result = FMOD_ERR_NO_MEMORY;
  ProjectImpl* pr = New<ProjectImpl>();
  if (!pr) return nullptr;
  pr->events = static_cast<EventDef*>(Alloc(sizeof(EventDef) * (eventCount ? eventCount : 1)));
  pr->groups = static_cast<GroupImpl*>(Alloc(sizeof(GroupImpl) * (groupCount ? groupCount : 1)));
  pr->banks = static_cast<BankName*>(Alloc(sizeof(BankName) * (bankCount ? bankCount : 1)));
  u16 catMap[kMaxCategories];
  bool ok = pr->events && pr->groups && pr->banks;
  for (u32 i = 0; ok && i < catCount; i++) {
    CategoryImpl* c =
        CategoryFind(Name(strings, stringsSize, ReadBE32(p + catOffset + 8 * i)), ReadBEF32(p + catOffset + 8 * i + 4));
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
    new (&pr->groups[i]) GroupImpl();
    pr->groups[i].project = pr;
    pr->groups[i].index = i;
  }
  pr->bankCount = bankCount;
  for (u32 i = 0; i < bankCount; i++)
    strcpy(pr->banks[i].name, Name(strings, stringsSize, ReadBE32(p + bankOffset + 4 * i)));
  pr->eventCount = eventCount;
  for (u32 i = 0; i < eventCount; i++) {
    const u8* e = p + eventOffset + (size_t)i * kEventEntrySize;
    EventDef& d = pr->events[i];
    d.projectId = ReadBE32(e);
    d.group = ReadBE16(e + 8);
    d.category = catMap[ReadBE16(e + 10)];
    d.bank = ReadBE16(e + 12);
    d.subSound = ReadBE16(e + 14);
    d.flags = ReadBE32(e + 16);
    d.volume = ReadBEF32(e + 20);
    d.minDistance = ReadBEF32(e + 24);
    d.maxDistance = ReadBEF32(e + 28);
    d.durationMs = ReadBE32(e + 32);
    d.fadeOutMs = ReadBE32(e + 36);
    d.maxInstances = ReadBE16(e + 40) ? ReadBE16(e + 40) : 1;
    d.infoSlot = -1;
  }
  *result = FMOD_OK;
  return pr;
}

void FreeProject(ProjectImpl* pr) {
  if (!pr) return;
  Free(pr->events);
  Free(pr->groups);
  Free(pr->banks);
  Delete(pr);
}

}  // namespace sk
