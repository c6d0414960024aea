// ArchetypeMgr binary reader. The file is walked twice by one routine: a
// checking pass that touches nothing (every size, count, registered type,
// settings size and list reference, counting the inline lists it would
// add), then, when the whole file is sound, a building pass.

#include <cstring>

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "host/os.h"

namespace {

constexpr u32 kInlineList = 0xFFFFFFFF;

struct BinReader {
  const u8* data;
  u32 size;
  u32 pos;
  bool build;
  int lists;  // shared lists there would be so far

  bool Has(u32 n) const { return size - pos >= n; }
  u32 U32() {
    u32 v = ReadBE32(data + pos);
    pos += 4;
    return v;
  }
};

// Reads one list reference for the field at dst; false when it is bad (or,
// while building, memory runs out).
bool ReadListRef(BinReader* r, const ComponentStructDescEntry* e, u8* dst) {
  if (!r->Has(4)) return false;
  u32 index = r->U32();
  ComponentListHeader* list = nullptr;
  if (index != kInlineList) {
    if (index >= (u32)r->lists) return false;
    if (r->build) list = const_cast<ComponentListHeader*>(ArchetypeMgr::SharedList((int)index));
  } else {
    if (!r->Has(12)) return false;
    u32 count = r->U32();
    u32 elem = r->U32();
    u32 count2 = r->U32();
    u32 want = e->type == CSD_LIST ? 4 : e->elementSize;
    if (count2 != count || elem == 0 || elem % 4 || (want && elem != want)) return false;
    u64 bytes = (u64)count * elem;
    if (bytes > r->size - r->pos) return false;
    if (r->lists >= ArchetypeMgr::MAX_SHARED_LISTS) return false;
    if (r->build) {
      list = static_cast<ComponentListHeader*>(_Mem_Alloc(4 + (u32)bytes));
      if (!list) return false;
      WriteBE32(list->count, count);
      memcpy(reinterpret_cast<u8*>(list) + 4, r->data + r->pos, (size_t)bytes);
      if (!ArchetypeMgr::AddSharedList(list)) {
        Mem_Free(list);
        return false;
      }
    }
    r->pos += (u32)bytes;
    r->lists++;
  }
  if (r->build) {
    Ptr32<ComponentListHeader> p;
    p.set(list);
    memcpy(dst, &p, 4);
  }
  return true;
}

bool ReadComponent(BinReader* r, Archetype* a) {
  if (!r->Has(16)) return false;
  u32 name = r->U32();
  u32 type = r->U32();
  r->U32();  // the block's address in memory
  u32 size = r->U32();
  const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(type);
  if (!reg || reg->size != size || !r->Has(size)) return false;
  u8* block = nullptr;
  if (r->build) {
    ArchetypeComponent* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
    block = static_cast<u8*>(_Mem_Alloc(size ? size : 4));
    if (!c || !block) {
      Mem_Free(c);
      Mem_Free(block);
      return false;
    }
    memcpy(block, r->data + r->pos, size);
    Component_SwapSettings(block, size, reg->table, (unsigned)reg->count);
    *c = ArchetypeComponent{name, type, {}};
    c->settings.set(block);
    a->components[a->numComponents++].set(c);
  }
  r->pos += size;
  for (int i = 0; i < reg->count; i++) {
    const ComponentStructDescEntry* e = &reg->table[i];
    if (e->type != CSD_LIST && e->type != CSD_MULTILIST) continue;
    if (!ReadListRef(r, e, block ? block + e->offset : nullptr)) return false;
  }
  return true;
}

// One archetype group; while building, the archetype is added or freed.
bool ReadArchetype(BinReader* r) {
  if (!r->Has(sizeof(Archetype))) return false;
  const u8* rec = r->data + r->pos;
  u32 count = ReadBE32(rec + 8);
  if (count > (u32)ArchetypeMgr::MAX_COMPONENTS) return false;
  Archetype* a = nullptr;
  if (r->build) {
    a = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
    if (!a) return false;
    memset(a, 0, sizeof *a);
    a->name = ReadBE32(rec);
    a->deprecated = rec[4];
    a->persistent = rec[5];
    a->globalSave = rec[6];
    u32 factory = ReadBE32(rec + 76);
    a->factory.set(factory ? ComponentContainerMgr::FindFactory((int)factory) : nullptr);
    a->updateScript = ReadBE32(rec + 80);
    a->eventScript = ReadBE32(rec + 84);
  }
  r->pos += sizeof(Archetype);
  Archetype scratch;
  scratch.numComponents = 0;
  for (u32 i = 0; i < count; i++) {
    if (!ReadComponent(r, a ? a : &scratch)) {
      ArchetypeMgr::FreeArchetype(a);
      return false;
    }
  }
  if (a && !ArchetypeMgr::AddArchetype(a)) {
    ArchetypeMgr::FreeArchetype(a);
    return false;
  }
  return true;
}

bool Walk(BinReader* r) {
  while (r->pos < r->size) {
    if (!r->Has(4)) return false;
    u32 n = r->U32();
    for (u32 i = 0; i < n; i++) {
      if (!ReadArchetype(r)) return false;
    }
  }
  return true;
}

}  // namespace

bool ArchetypeMgr::LoadFile(const char* data, int size) {
  if (!mpMgr || !data || size < 4 || ReadBE32(data) != FILE_MAGIC) return false;
  BinReader check{reinterpret_cast<const u8*>(data), (u32)size, 4, false, NumSharedLists()};
  if (!Walk(&check)) {
    OSReport("ArchetypeMgr: binary archetype file refused (bad data at byte %u)\n", check.pos);
    return false;
  }
  BinReader build{reinterpret_cast<const u8*>(data), (u32)size, 4, true, NumSharedLists()};
  if (!Walk(&build)) {
    OSReport("ArchetypeMgr: out of memory reading a binary archetype file\n");
    return false;
  }
  return true;
}
