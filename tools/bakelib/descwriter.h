// Big-endian writers of the component framework's disc records, for the
// baker and for tests: ComponentHeader override lists (as a ROM instance
// carries them), binary descriptor files and binary archetype files.
// Header-only; host memory (std::vector), any thread.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "host/types.h"
#include "tools/bakelib/bytes.h"

namespace bakelib {

// A growing big-endian byte image over the shared appenders.
struct BeBytes {
  bake::Bytes bytes;

  size_t Size() const { return bytes.size(); }
  void U8(u8 v) { bake::PutU8(bytes, v); }
  void U16(u16 v) { bake::PutU16(bytes, v); }
  void U32(u32 v) { bake::PutU32(bytes, v); }
  void F32(f32 v) { bake::PutF32(bytes, v); }
  void Raw(const void* p, size_t n) { bake::PutRaw(bytes, p, n); }
  void PatchU32(size_t at, u32 v) { WriteBE32(&bytes[at], v); }
};

// A ComponentHeader override list: groups of one component header and its
// field headers. Finish() marks the last record.
class OverrideWriter {
 public:
  void Component(u32 name, u32 type) {
    Begin(name, 0);
    mOut.U32(type);
    End();
  }
  void Words(u32 name, std::initializer_list<u32> words) {
    Begin(name, 1);
    for (u32 w : words) mOut.U32(w);
    End();
  }
  void Word(u32 name, u32 w) { Words(name, {w}); }
  void Float(u32 name, f32 f) {
    bake::NoteF32(f);
    u32 w;
    memcpy(&w, &f, 4);
    Words(name, {w});
  }
  void Text(u32 name, const char* text) {
    Begin(name, 1);
    mOut.Raw(text, strlen(text) + 1);
    while (mOut.Size() % 4) mOut.U8(0);
    End();
  }
  // A list of name CRCs (or the words of a multilist's records).
  void List(u32 name, const std::vector<u32>& items, u32 count) {
    Begin(name, 1);
    mOut.U32(count);
    for (u32 w : items) mOut.U32(w);
    End();
  }
  // The finished list (4-aligned); empty when no record was written.
  const std::vector<u8>& Finish() {
    if (mLast != SIZE_MAX) mOut.bytes[mLast + 5] |= 0x80;
    return mOut.bytes;
  }

 private:
  void Begin(u32 name, u8 kind) {
    mStart = mOut.Size();
    mOut.U32(name);
    mOut.U8(kind);
    mOut.U8(0);
    mOut.U16(0);
  }
  void End() {
    WriteBE16(&mOut.bytes[mStart + 6], (u16)(mOut.Size() - mStart));
    mLast = mStart;
  }

  BeBytes mOut;
  size_t mStart = 0;
  size_t mLast = SIZE_MAX;
};

// A binary desc file: the magic, then per desc its 20-byte entry image, the
// record size and the record in disc order (converted by its field table).
class DescFileWriter {
 public:
  DescFileWriter() { mOut.U32(DescMgr::FILE_MAGIC); }
  // False when the record cannot be converted by the table.
  bool Add(u32 name, u32 type, u32 flags, const DescriptorEntry* fields, int count, const void* record, u32 size) {
    std::vector<u8> data(static_cast<const u8*>(record), static_cast<const u8*>(record) + size);
    if (fields && !Desc_SwapRecord(fields, count, data.data(), size)) return false;
    mOut.U32(name);
    mOut.U32(type);
    mOut.U32(flags);
    mOut.U16(1);
    mOut.U16(0);
    mOut.U32(0);
    mOut.U32(size);
    mOut.Raw(data.data(), size);
    return true;
  }
  // A record in host order as the text reader leaves it, of the registered
  // type t: converted by its field table or its byte-order hook. False when
  // the type has neither (and a non-empty record) or the table refuses it.
  bool AddHost(u32 name, u32 flags, const DescMgr::DescType* t, const void* record) {
    if (t->fields) return Add(name, t->type, flags, t->fields, t->fieldCount, record, t->size);
    if (!t->flipEndian) return t->size == 0 && Add(name, t->type, flags, nullptr, 0, record, 0);
    std::vector<u8> image(static_cast<const u8*>(record), static_cast<const u8*>(record) + t->size);
    t->flipEndian(image.data());
    return Add(name, t->type, flags, nullptr, 0, image.data(), t->size);
  }
  const std::vector<u8>& Bytes() const { return mOut.bytes; }

 private:
  BeBytes mOut;
};

// A binary archetype file of one block. Settings blocks are converted by
// their registered tables; list fields become list references: the index
// of a shared list (when asked and the list is shared) or the list inline
// (an absent list is written as an empty one).
class ArchetypeFileWriter {
 public:
  ArchetypeFileWriter() {
    mOut.U32(ArchetypeMgr::FILE_MAGIC);
    mOut.U32(0);
  }
  // False when a component's type is not registered.
  bool Add(const Archetype* a, u32 factoryId, bool sharedByIndex) {
    mOut.U32(a->name);
    mOut.U8(a->deprecated);
    mOut.U8(a->persistent);
    mOut.U8(a->globalSave);
    mOut.U8(0);
    mOut.U32(a->numComponents);
    for (int i = 0; i < 16; i++) mOut.U32(0);
    mOut.U32(factoryId);
    mOut.U32(a->updateScript);
    mOut.U32(a->eventScript);
    for (u32 i = 0; i < a->numComponents; i++) {
      const ArchetypeComponent* c = a->components[i];
      const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(c->type);
      if (!reg) return false;
      std::vector<u8> block(static_cast<const u8*>(c->settings.get()),
                            static_cast<const u8*>(c->settings.get()) + reg->size);
      Component_SwapSettings(block.data(), reg->size, reg->table, (unsigned)reg->count);
      // A list field holds an address in the baker; the reader puts the list
      // that follows there. Zero, so the bytes do not depend on the heap.
      for (int k = 0; k < reg->count; k++)
        if (reg->table[k].type == CSD_LIST || reg->table[k].type == CSD_MULTILIST)
          memset(block.data() + reg->table[k].offset, 0, 4);
      mOut.U32(c->name);
      mOut.U32(c->type);
      mOut.U32(0);
      mOut.U32(reg->size);
      mOut.Raw(block.data(), block.size());
      for (int k = 0; k < reg->count; k++) {
        const ComponentStructDescEntry& e = reg->table[k];
        if (e.type != CSD_LIST && e.type != CSD_MULTILIST) continue;
        Ptr32<const ComponentListHeader> p;
        memcpy(&p, static_cast<const u8*>(c->settings.get()) + e.offset, 4);
        ListRef(p.get(), e.type == CSD_LIST ? 4 : e.elementSize, sharedByIndex);
      }
    }
    mCount++;
    mOut.PatchU32(4, mCount);
    return true;
  }
  const std::vector<u8>& Bytes() const { return mOut.bytes; }

 private:
  void ListRef(const ComponentListHeader* l, u32 elem, bool byIndex) {
    for (int i = 0; byIndex && l && i < ArchetypeMgr::NumSharedLists(); i++) {
      if (ArchetypeMgr::SharedList(i) == l) {
        mOut.U32((u32)i);
        return;
      }
    }
    u32 count = l ? ComponentList_Count(l) : 0;
    mOut.U32(0xFFFFFFFF);
    mOut.U32(count);
    mOut.U32(elem);
    mOut.U32(count);
    if (l) mOut.Raw(reinterpret_cast<const u8*>(l) + 4, (size_t)count * elem);  // already disc order
  }

  BeBytes mOut;
  u32 mCount = 0;
};

}  // namespace bakelib
