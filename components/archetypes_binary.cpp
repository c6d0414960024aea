// ArchetypeMgr binary reader. The file is walked twice by one routine: a
// checking pass that touches nothing (every size, count, registered type,
// settings size and list reference, counting the inline lists it would
// add), then, when the whole file is sound, a building pass.

#include <cstring>

#include "components/archetypes.h"
#include "components/componentcontainermgr.h"
#include "core/bereader.h"
#include "core/brixheap.h"
#include "core/byteorder.h"

namespace {

constexpr u32 kInlineList = 0xFFFFFFFF;

// The walk's state: the file's cursor (the checking pass reports what it
// refuses through it), whether this pass builds, and the shared lists there
// would be so far.
struct BinReader {
  HostBEReader in;
  bool build;
  int lists;
};

// Reads one list reference for the field at dst; false when it is bad (or,
// while building, memory runs out).
bool ReadListRef(BinReader* r, const ComponentStructDescEntry* e, u8* dst) {
  u32 index = r->in.U32();
  if (!r->in.Ok()) return false;
  ComponentListHeader* list = nullptr;
  if (index != kInlineList) {
    if (index >= (u32)r->lists) return r->in.Fail("shared-list index out of range");
    if (r->build) list = const_cast<ComponentListHeader*>(ArchetypeMgr::SharedList((int)index));
  } else {
    u32 count = r->in.U32();
    u32 elem = r->in.U32();
    u32 count2 = r->in.U32();
    if (!r->in.Ok()) return false;
    u32 want = e->type == CSD_LIST ? 4 : e->elementSize;
    if (count2 != count || elem == 0 || elem % 4 || (want && elem != want))
      return r->in.Fail("inline list header does not match its field");
    u64 bytes = (u64)count * elem;
    const u8* items = r->in.Bytes(bytes);
    if (!items) return false;
    if (r->lists >= ArchetypeMgr::MAX_SHARED_LISTS) return r->in.Fail("too many shared lists");
    if (r->build) {
      list = static_cast<ComponentListHeader*>(_Mem_Alloc(4 + (u32)bytes));
      if (!list) return false;
      WriteBE32(list->count, count);
      memcpy(reinterpret_cast<u8*>(list) + 4, items, (size_t)bytes);
      if (!ArchetypeMgr::AddSharedList(list)) {
        Mem_Free(list);
        return false;
      }
    }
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
  u32 name = r->in.U32();
  u32 type = r->in.U32();
  r->in.U32();  // the block's address in memory
  u32 size = r->in.U32();
  if (!r->in.Ok()) return false;
  const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(type);
  if (!reg) return r->in.Fail("component type not registered");
  if (reg->size != size) return r->in.Fail("settings size differs from the registered type's");
  const u8* settings = r->in.Bytes(size);
  if (!settings) return false;
  u8* block = nullptr;
  if (r->build) {
    ArchetypeComponent* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
    block = static_cast<u8*>(_Mem_Alloc(size ? size : 4));
    if (!c || !block) {
      Mem_Free(c);
      Mem_Free(block);
      return false;
    }
    memcpy(block, settings, size);
    Component_SwapSettings(block, size, reg->table, (unsigned)reg->count);
    *c = ArchetypeComponent{name, type, {}};
    c->settings.set(block);
    a->components[a->numComponents++].set(c);
  }
  for (int i = 0; i < reg->count; i++) {
    const ComponentStructDescEntry* e = &reg->table[i];
    if (e->type != CSD_LIST && e->type != CSD_MULTILIST) continue;
    if (!ReadListRef(r, e, block ? block + e->offset : nullptr)) return false;
  }
  return true;
}

// One archetype group; while building, the archetype is added or freed.
bool ReadArchetype(BinReader* r) {
  const u8* rec = r->in.Bytes(sizeof(Archetype));
  if (!rec) return false;
  u32 count = ReadBE32(rec + 8);
  if (count > (u32)ArchetypeMgr::MAX_COMPONENTS) return r->in.Fail("too many components in an archetype");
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
  while (r->in.Left() > 0) {
    u32 n = r->in.U32();
    if (!r->in.Ok()) return false;
    for (u32 i = 0; i < n; i++) {
      if (!ReadArchetype(r)) return false;
    }
  }
  return true;
}

}  // namespace

bool ArchetypeMgr::LoadFile(const char* data, int size) {
  if (!mpMgr || !data || size < 4 || ReadBE32(data) != FILE_MAGIC) return false;
  // The checking pass reports what it refuses (once, through its reader).
  BinReader check{HostBEReader(data, (u64)size, "ArchetypeMgr::LoadFile"), false, NumSharedLists()};
  check.in.Skip(4);
  if (!Walk(&check)) return false;
  BinReader build{HostBEReader(data, (u64)size, "ArchetypeMgr::LoadFile"), true, NumSharedLists()};
  build.in.Skip(4);
  if (!Walk(&build))
    return HostBEReader::Refuse("ArchetypeMgr::LoadFile", "out of memory reading a binary archetype file");
  return true;
}
