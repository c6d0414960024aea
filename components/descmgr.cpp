// DescMgr: the registry, the binary reader, look-ups and flushing (the text
// reader is descmgr_xml.cpp). Everything the manager allocates comes from
// its own heap, pushed around each allocation, so Destroy frees it whole.

#include "components/descmgr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "components/descmgr_local.h"
#include "core/brixhash.h"
#include "core/brixheap.h"
#include "core/bereader.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/mempool.h"
#include "core/xmlparse.h"
#include "gfx/texobj.h"
#include "host/os.h"

DescMgr* DescMgr::mpMgr = nullptr;
u32 (*DescMgr::mpfHostNameHash)(const char*) = nullptr;
void (*DescMgr::mpfHostDescRead)(u32, u32, const void*) = nullptr;
u32 DescMgr::mHostNoRoom = 0;

namespace {

constexpr int kKeywordCount = DescMgr::MAX_TYPES + 3;
constexpr u32 kRecordHeader = sizeof(DescMgr::DescEntry) + 4;

DescMgr::DescType* TypeAt(DynArray* types, int i) {
  return static_cast<DescMgr::DescType*>(DynArray_Element(types, i));
}

// A record as the binary file holds it, checked against the registry.
struct FileRecord {
  DescMgr::DescEntry entry;
  u32 size;
  const char* data;
  const DescMgr::DescType* type;
};

// Reads the record at pos; false when it does not fit the file or does not
// match a registered type.
bool ReadRecord(const char* file, u32 fileSize, u32 pos, FileRecord* out) {
  if (fileSize - pos < kRecordHeader) return false;
  HostBEReader r(file + pos, fileSize - pos, "DescMgr");
  out->entry.name = r.U32();
  out->entry.type = r.U32();
  out->entry.flags = r.U32();
  r.Skip(8);  // the owned flag and the data address, set here
  out->entry.owned = 1;
  out->entry.fixedUp = out->entry.pad = 0;
  out->entry.data.raw = 0;
  out->size = r.U32();
  out->data = reinterpret_cast<const char*>(r.Here());
  if (out->size > fileSize - pos - kRecordHeader) return false;
  out->type = DescMgr::FindType(out->entry.type);
  if (!out->type || out->type->size != out->size) return false;
  return out->type->fields ? true : out->type->flipEndian != nullptr || out->size == 0;
}

// Clamps each list count of a converted record to its group's slots, with
// one report for the record: the owners loop over the slots by the count.
void ClampListCounts(const DescMgr::DescType* t, u32 name, void* record) {
  bool reported = false;
  for (int i = 0; i < t->fieldCount; i++) {
    const DescriptorEntry& g = t->fields[i];
    if (g.type != DESC_GROUP || g.strideOrLength == 0 || g.select) continue;
    u8* at = static_cast<u8*>(record) + g.counterOffset;
    u32 filled;
    memcpy(&filled, at, 4);
    if (filled <= g.count) continue;
    if (!reported)
      OSReport("DescMgr::LoadFile - Error, desc %08x: list '%s' holds %u entries, clamped to %u\n", name, g.tag.get(),
               filled, g.count);
    reported = true;
    memcpy(at, &g.count, 4);
  }
}

}  // namespace

bool DescMgr::Create(unsigned heapSize) {
  if (mpMgr) return false;
  mHostNoRoom = 0;
  Heap* heap = Heap_NewInMem2(heapSize, "DescMgr Heap", 3);
  if (!heap) return false;
  DescMgr* m;
  {
    HeapScope in(heap);
    m = static_cast<DescMgr*>(_Mem_Alloc(sizeof(DescMgr)));
    if (m) {
      memset(static_cast<void*>(m), 0, sizeof *m);
      m->mpHeap = heap;
      m->mHeapSize = heapSize;
      m->mpTypes = DynArray_New(sizeof(DescType));
      m->mpKeywords = static_cast<XMLKeyword*>(_Mem_Alloc(sizeof(XMLKeyword) * kKeywordCount));
      m->mpDescs = HashTab_New(97);
      m->mpReplaced = DynArray_New(sizeof(DescEntry*));
      m->mpPool = new (std::nothrow) MemPool();
      if (m->mpPool) m->mpPool->Init(MAX_DESCS, sizeof(DescEntry));
    }
  }
  if (!m || !m->mpTypes || !m->mpKeywords || !m->mpDescs || !m->mpReplaced || !m->mpPool ||
      m->mpPool->GetFreeCount() != MAX_DESCS) {
    Heap_Delete(heap);
    return false;
  }
  mpMgr = m;
  RebuildKeywords();
  return true;
}

void DescMgr::Destroy() {
  if (!mpMgr) return;
  Heap* heap = mpMgr->mpHeap;
  mpMgr = nullptr;
  Heap_Delete(heap);  // every record, table and list lives in it
}

Heap* DescMgr::GetHeap() { return mpMgr ? mpMgr->mpHeap : nullptr; }

void DescMgr::RebuildKeywords() {
  XMLKeyword* k = mpMgr->mpKeywords;
  int n = DynArray_NumElements(mpMgr->mpTypes);
  for (int i = 0; i < n; i++) k[i] = XMLKeyword{(u32)i, TypeAt(mpMgr->mpTypes, i)->tag};
  k[n] = XMLKeyword{KEYWORD_DESCRIPTORS, "descriptors"};
  k[n + 1] = XMLKeyword{KEYWORD_END_DESCRIPTORS, "/descriptors"};
  k[n + 2] = XMLKeyword{XML_KEYWORD_END, nullptr};
}

bool DescMgr::RegisterType(int type, const char* tag, ParseXMLFn parseXML, FixupFn fixup, int size,
                           const DescriptorEntry* fields, int fieldCount, FlipEndianFn flipEndian) {
  if (!mpMgr || !tag || size < 0 || fieldCount < 0) return false;
  if (DynArray_NumElements(mpMgr->mpTypes) >= MAX_TYPES) {
    OSReport("DescMgr: no room to register type '%s'\n", tag);
    return false;
  }
  if (fields && !Desc_CheckTable(tag, fields, fieldCount, (u32)size)) return false;
  InPlay_Register(INPLAY_DESC, (u32)type, tag);
  DescType t;
  memset(&t, 0, sizeof t);
  t.type = (u32)type;
  t.size = (u32)size;
  t.parseXML = parseXML;
  t.fixup = fixup;
  t.fields = fields;
  t.fieldCount = fields ? fieldCount : 0;
  t.flipEndian = flipEndian;
  HeapScope in(mpMgr->mpHeap);
  size_t tagLen = strlen(tag);
  char* close = static_cast<char*>(_Mem_Alloc((u32)tagLen + 2));
  char* own = static_cast<char*>(_Mem_Alloc((u32)tagLen + 1));
  int groups = 0;
  for (int i = 0; i < t.fieldCount; i++) groups += fields[i].type == DESC_GROUP;
  if (groups) t.subRows = static_cast<XMLKeyword*>(_Mem_Alloc(sizeof(XMLKeyword) * (groups + 2)));
  if (!close || !own || (groups && !t.subRows) || !DynArray_Add(mpMgr->mpTypes, &t)) {
    Mem_Free(close);
    Mem_Free(own);
    Mem_Free(t.subRows);
    OSReport("DescMgr: out of memory registering type '%s'\n", tag);
    return false;
  }
  memcpy(own, tag, tagLen + 1);
  close[0] = '/';
  memcpy(close + 1, tag, tagLen + 1);
  DescType* stored = TypeAt(mpMgr->mpTypes, DynArray_NumElements(mpMgr->mpTypes) - 1);
  stored->tag = own;
  if (groups) {
    int k = 0;
    for (int i = 0; i < t.fieldCount; i++) {
      if (fields[i].type == DESC_GROUP) stored->subRows[k++] = XMLKeyword{(u32)i, fields[i].tag.get()};
    }
    stored->subRows[k++] = XMLKeyword{KEYWORD_CLOSE, close};
    stored->subRows[k] = XMLKeyword{XML_KEYWORD_END, nullptr};
    stored->subRowCount = k;
  } else {
    Mem_Free(close);
  }
  RebuildKeywords();
  return true;
}

const DescMgr::DescType* DescMgr::FindTypeAt(u32 index) {
  return index < (u32)DynArray_NumElements(mpMgr->mpTypes) ? TypeAt(mpMgr->mpTypes, (int)index) : nullptr;
}

bool DescMgr::HostSetNamedFn(int type, void (*fn)(u32 name, const char* text)) {
  if (!mpMgr) return false;
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpTypes); i++) {
    DescType* t = TypeAt(mpMgr->mpTypes, i);
    if (t->type != (u32)type) continue;
    t->hostNamed = fn;
    return true;
  }
  return false;
}

const DescMgr::DescType* DescMgr::FindType(u32 type) {
  if (!mpMgr) return nullptr;
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpTypes); i++) {
    const DescType* t = TypeAt(mpMgr->mpTypes, i);
    if (t->type == type) return t;
  }
  return nullptr;
}

bool DescMgr::InsertDesc(u32 name, u32 type, u32 flags, void* data) {
  HeapScope in(mpMgr->mpHeap);
  DescEntry* old = static_cast<DescEntry*>(HashTab_Find(mpMgr->mpDescs, name));
  // Room to keep a replaced desc is taken first, so failure changes nothing.
  if (old && !DynArray_Add(mpMgr->mpReplaced, &old)) return false;
  DescEntry* e = static_cast<DescEntry*>(mpMgr->mpPool->AllocDataPage());
  if (e) {
    *e = DescEntry{name, type, flags, 1, 0, 0, {}};
    e->data.set(data);
    if (HashTab_Insert(mpMgr->mpDescs, name, e)) return true;
    mpMgr->mpPool->DeletePage(e);
  }
  if (old) DynArray_Remove(mpMgr->mpReplaced, DynArray_NumElements(mpMgr->mpReplaced) - 1);
  HostNoteDropped(name);
  mHostNoRoom++;
  return false;
}

DescMgr::HostDropped DescMgr::msHostDropped = {};

void DescMgr::HostNoteDropped(u32 name) {
  if (msHostDropped.count++ == 0) msHostDropped.first = name;
  msHostDropped.last = name;
}

DescMgr::HostDropped DescMgr::HostTakeDropped() {
  const HostDropped d = msHostDropped;
  msHostDropped = {};
  return d;
}

void DescMgr::FreeDesc(DescEntry* e) {
  if (e->owned) Mem_Free(e->data.get());
  mpMgr->mpPool->DeletePage(e);
}

bool DescMgr::LoadFile(const char* data, int size) {
  if (!mpMgr || !data || size < 4 || HostBEReader(data, (u32)size, "DescMgr").U32() != FILE_MAGIC) return false;
  const u32 fileSize = (u32)size;
  FileRecord r;
  for (u32 pos = 4; pos < fileSize; pos += kRecordHeader + r.size) {
    if (!ReadRecord(data, fileSize, pos, &r)) {
      OSReport("DescMgr: binary desc file refused (bad record at byte %u)\n", pos);
      return false;
    }
  }
  for (u32 pos = 4; pos < fileSize; pos += kRecordHeader + r.size) {
    ReadRecord(data, fileSize, pos, &r);
    void* rec;
    {
      HeapScope in(mpMgr->mpHeap);
      rec = Heap_AllocAlign(mpMgr->mpHeap, r.size, 2);
      if (!rec) {  // dropped for want of room; the rest may still fit
        HostNoteDropped(r.entry.name);
        mHostNoRoom++;
        continue;
      }
      memcpy(rec, r.data, r.size);
      bool ok = r.type->fields ? Desc_SwapRecord(r.type->fields, r.type->fieldCount, rec, r.size) : true;
      if (ok && !r.type->fields && r.type->flipEndian) r.type->flipEndian(rec);
      if (ok && r.type->fields) {
        ClampListCounts(r.type, r.entry.name, rec);
        Desc_KeepRecordInRange("DescMgr::LoadFile", r.type, r.entry.name, nullptr, rec);
        Desc_HandNames(r.type, rec);
      }
      if (!ok) {
        Mem_Free(rec);
        return false;
      }
    }
    if (!InsertDesc(r.entry.name, r.entry.type, r.entry.flags, rec)) {  // dropped, noted
      HeapScope in(mpMgr->mpHeap);
      Mem_Free(rec);
    }
  }
  return true;
}

namespace {

// The entry of that name (and type, unless type is -1) in descs; null for name 0.
const DescMgr::DescEntry* Held(HashTab* descs, int name, int type) {
  if (name == 0) return nullptr;
  const auto* e = static_cast<const DescMgr::DescEntry*>(HashTab_Find(descs, (u32)name));
  return e && (type == -1 || e->type == (u32)type) ? e : nullptr;
}

}  // namespace

void* DescMgr::FindID(int name, int type) {
  void* record = HostProbeFindID(name, type);
  if (!record && name != 0 && mpMgr) {
    // Host: a name that finds nothing is named, by the kind the baker's
    // table gives it ("TAG descriptor"; an animation table and a mission by
    // their own words).
    const DescType* t = type == -1 ? nullptr : FindType((u32)type);
    char kind[96] = "descriptor";
    if (t && strcmp(t->tag, "animtable") == 0)
      snprintf(kind, sizeof kind, "animation table");
    else if (t && strcmp(t->tag, "mission") == 0)
      snprintf(kind, sizeof kind, "mission");
    else if (t)
      snprintf(kind, sizeof kind, "%s descriptor", t->tag);
    HostNames_ReportLack(kind, (u32)name);
  }
  return record;
}

void* DescMgr::HostProbeFindID(int name, int type) {
  if (gHostNamesRecording) {
    const DescType* t = type == -1 ? nullptr : FindType((u32)type);
    HostNames_LookedUpAt("descriptor", (u32)name, t ? t->tag : nullptr);
  }
  const DescEntry* e = mpMgr ? Held(mpMgr->mpDescs, name, type) : nullptr;
  if (!e) return nullptr;
  InPlay_Count(INPLAY_DESC, e->type);
  return e->data.get();
}

void* DescMgr::FindName(const char* name, int type) { return FindID(Keystone::Crc32(name), type); }

bool DescMgr::HostHolds(int name, int type) { return mpMgr && Held(mpMgr->mpDescs, name, type); }

namespace {

struct ByType {
  u32 type;
  void** out;
  int max;
  int n;
};

void VisitByType(HashTab*, u32, void* value, void* user) {
  ByType* b = static_cast<ByType*>(user);
  const DescMgr::DescEntry* e = static_cast<const DescMgr::DescEntry*>(value);
  if (e->type != b->type) return;
  if (b->out) InPlay_Count(INPLAY_DESC, e->type);
  if (!b->out) {
    b->n++;
  } else if (b->n < b->max) {
    b->out[b->n++] = e->data.get();
  }
}

struct ByData {
  const void* data;
  u32 name;
};

void VisitByData(HashTab*, u32, void* value, void* user) {
  ByData* b = static_cast<ByData*>(user);
  const DescMgr::DescEntry* e = static_cast<const DescMgr::DescEntry*>(value);
  if (e->data.get() == b->data) b->name = e->name;
}

}  // namespace

u32 DescMgr::HostNameOf(const void* data) {
  if (!mpMgr || !data) return 0;
  ByData b{data, 0};
  HashTab_Call(mpMgr->mpDescs, VisitByData, &b);
  return b.name;
}

void DescMgr::HostBindTexture(u32 texture, const char* type, const void* data) {
  glHostBindDataTexture(texture, type, texture >= 16 && !_glTextureManager_Find(texture) ? HostNameOf(data) : 0);
}

void* DescMgr::HostFindInGroup(int type, int flags) {
  if (!mpMgr) return nullptr;
  struct InGroup {
    u32 type, flags;
    const DescEntry* found;
  } g{(u32)type, (u32)flags, nullptr};
  HashTab_Call(
      mpMgr->mpDescs,
      [](HashTab*, u32, void* value, void* user) {
        InGroup* g = static_cast<InGroup*>(user);
        const DescEntry* e = static_cast<const DescEntry*>(value);
        if (!g->found && e->type == g->type && e->flags == g->flags) g->found = e;
      },
      &g);
  if (!g.found) return nullptr;
  InPlay_Count(INPLAY_DESC, g.found->type);
  return g.found->data.get();
}

int DescMgr::CountByType(int type) {
  if (!mpMgr) return 0;
  ByType b{(u32)type, nullptr, 0, 0};
  HashTab_Call(mpMgr->mpDescs, VisitByType, &b);
  return b.n;
}

int DescMgr::FindAllByType(int type, void** out, int max) {
  if (!mpMgr || !out || max <= 0) return 0;
  ByType b{(u32)type, out, max, 0};
  HashTab_Call(mpMgr->mpDescs, VisitByType, &b);
  return b.n;
}

void DescMgr::Fixup() {
  if (!mpMgr) return;
  for (int i = 0; i < DynArray_NumElements(mpMgr->mpTypes); i++) {
    const DescType* t = TypeAt(mpMgr->mpTypes, i);
    if (!t->fixup) continue;
    struct Ctx {
      const DescType* t;
    } ctx{t};
    HashTab_Call(
        mpMgr->mpDescs,
        [](HashTab*, u32, void* value, void* user) {
          DescEntry* e = static_cast<DescEntry*>(value);
          const DescType* type = static_cast<Ctx*>(user)->t;
          if (e->type != type->type || e->fixedUp) return;
          type->fixup(e->data.get());
          e->fixedUp = 1;
        },
        &ctx);
  }
}

void DescMgr::Flush(int flags) {
  if (!mpMgr) return;
  HeapScope in(mpMgr->mpHeap);
  u32 group = (u32)flags;
  HashTab_Call(
      mpMgr->mpDescs,
      [](HashTab* tab, u32 key, void* value, void* user) {
        DescEntry* e = static_cast<DescEntry*>(value);
        if (e->flags != *static_cast<u32*>(user)) return;
        HashTab_Remove(tab, key);
        FreeDesc(e);
      },
      &group);
  for (int i = DynArray_NumElements(mpMgr->mpReplaced) - 1; i >= 0; i--) {
    DescEntry* e = *static_cast<DescEntry**>(DynArray_Element(mpMgr->mpReplaced, i));
    if (e->flags != group) continue;
    FreeDesc(e);
    DynArray_Remove(mpMgr->mpReplaced, i);
  }
}

void DescMgr::Dump() {
  if (!mpMgr) return;
  HashTab_Call(
      mpMgr->mpDescs, [](HashTab*, u32, void*, void*) {}, nullptr);
}
