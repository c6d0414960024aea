// DescMgr text reader: desc files in the XML-like form, and the generic
// reader that fills a record from its type's field table. A sub-row never
// writes outside a slot: rows beyond an array group's slots, and selecting
// texts that name no slot, are ignored.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "components/descmgr_local.h"
#include "components/namerefs.h"
#include "core/bitfield.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "host/os.h"

namespace {

// As the reader lower-cases a value (ASCII letters only).
void LowerAscii(char* text) {
  // Changes the buffer in place and never its length; callers that need the spelling from the file
  // must use it before this runs.
  for (char* c = text; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
}

// Goes through memcpy because dst is a byte address inside a record, not an object typed or
// aligned as a float. PutWord does the same for words.
void PutFloat(u8* dst, f32 f) { memcpy(dst, &f, 4); }
void PutWord(u8* dst, u32 w) { memcpy(dst, &w, 4); }

// Walks both strings in step. Unequal characters return first, so reaching a terminator means both
// ended together: "add" does not match "additive".
bool SameNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}

// The second callback gets only an offset and clears the word there. SlotFor counts filled slots
// in a word of the record, and that count has to start at zero.
void ApplyDefaults(const DescriptorEntry* fields, int count, u8* record) {
  Desc_ForEachField(
      fields, count, [&](const DescriptorEntry* e, u32 at) { Desc_ApplyDefault(e, record + at); },
      [&](u32 at) { PutWord(record + at, 0); });
}

}  // namespace

// Reads one attribute of the current row, converts it by the field's type and stores it at dst.
// When a number, name or word is missing it returns false before writing, so the default set by
// ApplyDefaults stays. True tells ReadGeneric that there is a value to look up.
bool Desc_ReadAttribute(XML* xml, const DescriptorEntry* e, u8* dst) {
  const char* tag = e->tag.get();
  char text[XML_VALUE_SIZE];
  switch (e->type) {
    case DESC_INT:
    case DESC_BOOL: {
      int v;
      if (!(e->type == DESC_INT ? XML_Tag1i(xml, tag, &v) : XML_Tag1b(xml, tag, &v))) return false;
      PutWord(dst, (u32)v);
      return true;
    }
    case DESC_FLOAT:
    case DESC_ANGLE:
    case DESC_COSANGLE:
    case DESC_COSHALFANGLE: {
      f32 f;
      if (!XML_Tag1f(xml, tag, &f)) return false;
      if (e->type == DESC_ANGLE) f *= DESC_DEGREES_TO_RADIANS;
      // The file gives degrees, and the cosine types store the cosine itself. An angle of 60
      // stores 0.5; a half-angle field given 120 halves it to 60 and also stores 0.5.
      if (e->type == DESC_COSANGLE) f = (f32)cos((double)f * M_PI / 180.0);
      if (e->type == DESC_COSHALFANGLE) f = (f32)cos(0.5 * (double)f * M_PI / 180.0);
      PutFloat(dst, f);
      return true;
    }
    case DESC_VECTOR: {
      f32 v[3];
      // The three numbers are read into a local array first, so a failed read leaves the whole
      // vector at its default.
      if (!XML_Tag3f(xml, tag, &v[0], &v[1], &v[2])) return false;
      memcpy(dst, v, 12);
      return true;
    }
    case DESC_CRC: {
      if (!XML_Tag1z(xml, tag, text, sizeof text, false)) return false;
      // Hash and remembered name use the spelling in the file, so both come before LowerAscii
      // changes the buffer. Without the mpfHostNameHash hook, this hash is the one stored.
      const u32 hash = Keystone::Crc32(text).Value();
      HostNames_Remember(hash, text);  // Host: so that a look-up that finds nothing can name it
      LowerAscii(text);
      PutWord(dst, DescMgr::mpfHostNameHash ? DescMgr::mpfHostNameHash(text) : hash);
      return true;
    }
    case DESC_LODCRC:
      if (!XML_Tag1z(xml, tag, text, sizeof text, false)) return false;
      HostNames_Remember(Keystone::Crc32(text).Value(), text);
      LowerAscii(text);
      PutWord(dst, Keystone::Crc32(text).Value());
      // Word 0 is the base name's hash, and word i adds a suffix. For "tree" and a length of 3 the
      // words are the hashes of tree, tree_lod1 and tree_lod2. Word 0 is written even when the
      // length is 0.
      for (u32 i = 1; i < e->strideOrLength; i++) {
        // The 16 extra bytes hold "_lod", up to ten digits and the terminator, so a name of full
        // length is not cut.
        char lod[XML_VALUE_SIZE + 16];
        snprintf(lod, sizeof lod, "%s_lod%u", text, i);
        HostNames_Remember(Keystone::Crc32(lod).Value(), lod);
        PutWord(dst + 4 * i, Keystone::Crc32(lod).Value());
      }
      return true;
    case DESC_TEXT:
      // Text is read straight into the record, limited by the field's own length. A length of 0
      // counts as not read.
      return e->strideOrLength && XML_Tag1z(xml, tag, reinterpret_cast<char*>(dst), e->strideOrLength, false);
    case DESC_COLOUR: {
      int c[4];
      if (!XML_Tag4i(xml, tag, &c[0], &c[1], &c[2], &c[3])) return false;
      for (int i = 0; i < 4; i++) {
        // Clamps before scaling to 0..1: 300 becomes 255 and stores 1.0, -5 stores 0.0. Each
        // channel takes a float, 16 bytes in all.
        int v = c[i] < 0 ? 0 : (c[i] > 255 ? 255 : c[i]);
        PutFloat(dst + 4 * i, (f32)v / 255.0f);
      }
      return true;
    }
    case DESC_ENUM: {
      if (!XML_Tag1z(xml, tag, text, sizeof text, true)) return false;
      const char* const* names = e->names.get();
      // The index of the first matching name is stored. A word that matches none leaves the
      // default in place but still returns true, so that LookUpLabel gets to report it.
      for (u32 i = 0; i < e->count; i++) {
        if (names[i] && SameNoCase(names[i], text)) {
          PutWord(dst, i);
          break;
        }
      }
      return true;
    }
    case DESC_BITFIELD:
      if (!XML_Tag1z(xml, tag, text, sizeof text, true)) return false;
      PutWord(dst, (u32)ParseBitField(text, const_cast<const char**>(e->names.get()), (int)e->count));
      return true;
    case DESC_PARSE:
      if (!XML_Tag1z(xml, tag, text, sizeof text, true)) return false;
      PutWord(dst, reinterpret_cast<DescParseFn>(e->parse.get())(text));
      return true;
    case DESC_GROUP:
    case DESC_RESERVED: return false;
    default: {  // above 15: a float
      f32 f;
      if (!XML_Tag1f(xml, tag, &f)) return false;
      PutFloat(dst, f);
      return true;
    }
  }
}

namespace {

// The slot a sub-row of group g fills, or null when it names none.
u8* SlotFor(XML* xml, const DescriptorEntry* g, u8* record) {
  // A zero stride marks a group that is no array: its fields' offsets count from the start of the
  // record. For arrays they count from the start of the slot.
  if (g->strideOrLength == 0) return record;
  if (g->select) {
    char text[XML_VALUE_SIZE];
    XML_Tag1z(xml, g->select.get(), text, sizeof text, false);
    const char* const* names = g->names.get();
    // The position of the matching name picks the slot: with offset 16 and stride 12, the third
    // name gives byte 40. The counter is not used here, so a second row with the same text writes
    // over the same slot.
    for (u32 i = 0; names && i < g->count; i++) {
      if (names[i] && strcmp(names[i], text) == 0) return record + g->offset + g->strideOrLength * i;
    }
    return nullptr;
  }
  // The counter in the record is both the next free slot and the final count. With 4 slots and 3
  // filled, a row gets slot 3 and the counter becomes 4; the next row gets null and the counter
  // stays 4. The slot is counted before its attributes are read, so a row without known attributes
  // still uses one.
  u32 filled;
  memcpy(&filled, record + g->counterOffset, 4);
  if (filled >= g->count) return nullptr;
  PutWord(record + g->counterOffset, filled + 1);
  return record + g->offset + g->strideOrLength * filled;
}

// The names table's label row of a fixed list's field (null for none),
// kept a field at a time: the readers meet the same few fields often.
const NameRef* LabelOf(const DescMgr::DescType* t, const DescriptorEntry* g, const DescriptorEntry* e) {
  struct Known {
    u32 type;
    const DescriptorEntry* field;
    const char* tag;
    const NameRef* ref;
  };
  static Known sKnown[64];
  static u32 sCount;
  // A null result is kept as well, so fields without a label are not searched for again. Once the
  // 64 places are full, further fields are looked up each time.
  for (u32 i = 0; i < sCount; i++)
    if (sKnown[i].type == t->type && sKnown[i].field == e && sKnown[i].tag == e->tag.get()) return sKnown[i].ref;
  const NameRef* ref = NameRef_FindField(t->tag, g->tag.get() ? g->tag.get() : "", e->tag.get());
  if (ref && !NameKind_List(ref->kind)) ref = nullptr;
  if (sCount < sizeof sKnown / sizeof sKnown[0]) sKnown[sCount++] = {t->type, e, e->tag.get(), ref};
  return ref;
}

// The fixed lists of name-hash fields, by label kind (DescMgr::HostLabelWords).
bool (*sLabelWords[(u32)NameKind::COUNT])(u32 hash);

// Whether a type has a name-hash field of a kind whose list is registered,
// kept a type at a time: most types have none, and their many name-hash
// fields are read without a look-up in the names table.
bool HoldsListedHashes(const DescMgr::DescType* t) {
  static struct {
    u32 type;
    const DescriptorEntry* fields;
    bool holds;
  } sTypes[64];
  static u32 sCount;
  for (u32 i = 0; i < sCount; i++)
    if (sTypes[i].type == t->type && sTypes[i].fields == t->fields) return sTypes[i].holds;
  bool holds = false;
  const char* group = "";
  // Fields follow their group's entry in the table, so the last group seen names the group of the
  // current field.
  for (int f = 0; f < t->fieldCount && !holds; f++) {
    const DescriptorEntry& e = t->fields[f];
    if (e.type == DESC_GROUP) group = e.tag.get() ? e.tag.get() : "";
    if (e.type != DESC_CRC || !e.tag.get()) continue;
    const NameRef* ref = NameRef_FindField(t->tag, group, e.tag.get());
    holds = ref && (u32)ref->kind < (u32)NameKind::COUNT && sLabelWords[(u32)ref->kind];
  }
  if (sCount < sizeof sTypes / sizeof sTypes[0]) sTypes[sCount++] = {t->type, t->fields, holds};
  return holds;
}

// Host: each word of a fixed list's field that the names table lists as a
// label is looked up as the reader matched it, and one the list lacks is
// said once, as written, with the record.
void LookUpLabel(XML* xml, const DescMgr::DescType* t, const DescriptorEntry* g, const DescriptorEntry* e,
                 u32 recordName) {
  // Name hashes have their own path: they are checked by the function registered through
  // HostLabelWords, not against the field's names. An empty value is not looked up.
  if (e->type == DESC_CRC) {
    if (!HoldsListedHashes(t)) return;
    const NameRef* ref = LabelOf(t, g, e);
    char text[XML_VALUE_SIZE];
    bool (*known)(u32) = ref ? sLabelWords[(u32)ref->kind] : nullptr;
    if (!known || !XML_Tag1z(xml, e->tag.get(), text, sizeof text, false) || !text[0]) return;
    const u32 hash = Keystone::Crc32(text).Value();
    HostNames_Remember(hash, text);
    if (!known(hash)) HostNames_RecordLack(NameKind_Name(ref->kind), hash, t->tag, recordName);
    return;
  }
  if (e->type != DESC_ENUM && e->type != DESC_BITFIELD && e->type != DESC_PARSE) return;
  const NameRef* ref = LabelOf(t, g, e);
  char text[XML_VALUE_SIZE], word[XML_VALUE_SIZE];
  if (!ref || !XML_Tag1z(xml, e->tag.get(), text, sizeof text, false)) return;
  const char* kind = NameKind_Name(ref->kind);
  char place[96];
  snprintf(place, sizeof place, "%s.%s", g->tag.get() ? g->tag.get() : "", e->tag.get());
  // Only bit fields are split; other types make one pass with the whole text. "fire| ice" gives
  // "fire", then skips two separators and gives "ice". After trailing separators the length is 0,
  // which ends the loop.
  for (const char* p = text; *p;) {
    p += e->type == DESC_BITFIELD ? strspn(p, "|, ") : 0;
    const size_t length = e->type == DESC_BITFIELD ? strcspn(p, "|, ") : strlen(p);
    if (!length) break;
    snprintf(word, sizeof word, "%.*s", (int)length, p);
    p += length;
    const u32 hash = Keystone::Crc32(word).Value();
    HostNames_Remember(hash, word);
    HostNames_Handed(hash, HOSTNAMES_FIELD, t->tag, place);
    HostNames_LookedUp(kind, hash);
    char unknown[XML_VALUE_SIZE];
    if (Desc_UnknownWord(e, word, unknown, sizeof unknown)) HostNames_RecordLack(kind, hash, t->tag, recordName);
  }
}

// Fills record from the rows up to the desc's closing row.
void ReadGeneric(XML* xml, const DescMgr::DescType* t, u8* record, u32 recordName) {
  ApplyDefaults(t->fields, t->fieldCount, record);
  // Without this return the loop would take the rows of the following desc as sub-rows of this
  // one.
  if (xml->opens - xml->closes <= 0) return;  // <tag .../> holds no sub-rows
  while (!xml->end) {
    XML_GetRow(xml, t->subRows);
    if (xml->keyword == DescMgr::KEYWORD_CLOSE) return;
    // For sub-rows the keyword is an index into the type's field table, and only a group entry can
    // be a row.
    if (xml->keyword < (u32)t->fieldCount && t->fields[xml->keyword].type == DESC_GROUP) {
      const DescriptorEntry* g = &t->fields[xml->keyword];
      if (u8* slot = SlotFor(xml, g, record)) {
        // A group's fields run from the entry after it to the next group or the end of the table.
        for (const DescriptorEntry* e = g + 1; e < t->fields + t->fieldCount && e->type != DESC_GROUP; e++)
          if (Desc_ReadAttribute(xml, e, slot + e->offset)) LookUpLabel(xml, t, g, e, recordName);
      }
    }
    // Runs for filled, unknown and slotless rows alike, after the attributes have been read.
    XML_SkipSection(xml);
  }
}

}  // namespace

// Register a list before the first desc of a type that uses it is read, because HoldsListedHashes
// keeps its answer for the type.
void DescMgr::HostLabelWords(NameKind kind, bool (*known)(u32 hash)) {
  if ((u32)kind < (u32)NameKind::COUNT) sLabelWords[(u32)kind] = known;
}

// Allocates a zeroed record, fills it with the type's own parser or from its field table, and
// offers it to InsertDesc. The record stays with the manager if that succeeds and is freed here if
// not.
void DescMgr::ReadXMLDesc(XML* xml, const DescType* t, int flags) {
  void* record;
  {
    // The scope covers the allocation alone and ends before any parser runs.
    HeapScope in(mpMgr->mpHeap);
    record = Heap_AllocAlign(mpMgr->mpHeap, t->size ? t->size : 4, 2);
  }
  if (!record) {
    char text[XML_VALUE_SIZE] = {};
    XML_Tag1z(xml, "name", text, sizeof text, false);
    HostNames_Remember(Keystone::Crc32(text).Value(), text);
    HostNoteDropped(Keystone::Crc32(text).Value());
    mHostNoRoom++;
    // The section is passed over so that reading goes on with the next desc.
    XML_SkipSection(xml);
    return;
  }
  memset(record, 0, t->size);
  u32 name = 0;
  char text[XML_VALUE_SIZE] = {};
  if (t->parseXML) {
    // The type's parser supplies the name hash itself. The text stays empty on this path, so
    // hostNamed is not called below.
    name = (u32)t->parseXML(xml, record);
  } else if (t->fields) {
    XML_Tag1z(xml, "name", text, sizeof text, false);
    name = Keystone::Crc32(text).Value();
    HostNames_Remember(name, text);
    ReadGeneric(xml, t, static_cast<u8*>(record), name);
    Desc_KeepRecordInRange("DescMgr::AddXML", t, name, text, record);
    Desc_HandNames(t, record);
  } else {
    XML_SkipSection(xml);
  }
  if (!InsertDesc(name, t->type, (u32)flags, record)) {
    HeapScope in(mpMgr->mpHeap);
    Mem_Free(record);
    return;
  }
  if (t->hostNamed && text[0]) t->hostNamed(name, text);
  if (mpfHostDescRead) mpfHostDescRead(name, t->type, record);
}

// Returns true only if the closing descriptors row was seen. Descs read before a file breaks off
// stay inserted even though the result is false.
bool DescMgr::AddXML(const char* text, int size, int flags) {
  if (!mpMgr) return false;
  XML* xml = static_cast<XML*>(_Mem_Alloc(sizeof(XML)));
  if (!xml) {
    OSReport("DescMgr: no memory to read a desc file\n");
    return false;
  }
  XML_Init(xml, 1.0f, text, size);
  bool closed = false;
  while (!xml->end) {
    XML_GetRow(xml, mpMgr->mpKeywords);
    u32 k = xml->keyword;
    if (k == KEYWORD_END_DESCRIPTORS) closed = true;
    // The outer rows are stepped over, not skipped as sections, since the descs lie between them.
    if (k == KEYWORD_DESCRIPTORS || k == KEYWORD_END_DESCRIPTORS) continue;
    // The keyword doubles as the type's index, so it is checked against MAX_TYPES before the
    // look-up.
    if (const DescType* t = k < (u32)MAX_TYPES ? FindTypeAt(k) : nullptr) {
      ReadXMLDesc(xml, t, flags);
    } else {
      XML_SkipSection(xml);
    }
  }
  Mem_Free(xml);
  return closed;
}
