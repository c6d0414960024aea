// DescMgr field tables: builders, widths, defaults, checks and the
// field-by-field byte-order swap of binary records.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "components/descmgr_local.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {

// Starts from all zero bytes so that what a builder leaves unset reads as none: minimum and
// maximum both 0 declare no range, a stride of 0 makes a group plain, and a null select means the
// slots are not picked by name.
DescriptorEntry Blank(u32 type, const char* tag, u32 offset) {
  DescriptorEntry e;
  memset(&e, 0, sizeof e);
  e.type = type;
  e.offset = offset;
  e.tag.set(tag);
  return e;
}

// Fields are reached through byte pointers, so values are copied with memcpy instead of being read
// through a cast pointer.
void PutFloat(u8* dst, f32 f) { memcpy(dst, &f, 4); }
void PutInt(u8* dst, s32 v) { memcpy(dst, &v, 4); }
f32 GetFloat(const u8* at) {
  f32 f;
  memcpy(&f, at, 4);
  return f;
}
s32 GetInt(const u8* at) {
  s32 v;
  memcpy(&v, at, 4);
  return v;
}

// The degrees a file writes for an angle field's declared end in radians:
// the ends are declared to a few digits (3.14159, 1.5708), so the degrees
// come out a hair from a whole number and are rounded to a thousandth.
double WrittenDegrees(f32 radians) { return std::round((double)radians / DESC_DEGREES_TO_RADIANS * 1000.0) / 1000.0; }

// The end as the reader stores the text of its written degrees.
f32 WrittenEnd(f32 radians) { return (f32)WrittenDegrees(radians) * DESC_DEGREES_TO_RADIANS; }

// The angle in degrees whose cosine is c (c kept in -1..1).
double CosineDegrees(double c) { return std::acos(c < -1.0 ? -1.0 : c > 1.0 ? 1.0 : c) * 180.0 / M_PI; }

// Codes above 15 count as floats here, matching the default cases of Desc_FieldWords and
// Desc_ApplyDefault. DESC_COLOUR is left out because its limits are fixed at 0..1, not taken from
// the entry.
bool IsFloatCode(u32 type) {
  return type == DESC_FLOAT || type == DESC_ANGLE || type == DESC_COSANGLE || type == DESC_COSHALFANGLE ||
         type == DESC_VECTOR || type > DESC_PARSE;
}

}  // namespace

// With a stride of 0 the walks visit the fields once and ignore both count and offset, so the
// fields of a plain group carry offsets from the start of the record. With a stride, their offsets
// count from the start of the slot.
DescriptorEntry DescEntry_Group(const char* tag, u32 offset, u32 count, u32 stride, u32 counterOffset) {
  DescriptorEntry e = Blank(DESC_GROUP, tag, offset);
  e.count = count;
  e.strideOrLength = stride;
  e.counterOffset = counterOffset;
  return e;
}

DescriptorEntry DescEntry_Float(u32 type, const char* tag, u32 offset, f32 def) {
  DescriptorEntry e = Blank(type, tag, offset);
  e.floatDefault = def;
  return e;
}

DescriptorEntry DescEntry_Int(u32 type, const char* tag, u32 offset, s32 def) {
  DescriptorEntry e = Blank(type, tag, offset);
  e.intDefault = def;
  return e;
}

DescriptorEntry DescEntry_Vector(const char* tag, u32 offset, f32 x, f32 y, f32 z) {
  DescriptorEntry e = Blank(DESC_VECTOR, tag, offset);
  e.vectorDefault[0] = x;
  e.vectorDefault[1] = y;
  e.vectorDefault[2] = z;
  return e;
}

DescriptorEntry DescEntry_Sized(u32 type, const char* tag, u32 offset, u32 length) {
  DescriptorEntry e = Blank(type, tag, offset);
  e.strideOrLength = length;
  return e;
}

DescriptorEntry DescEntry_Names(u32 type, const char* tag, u32 offset, const char* const* names, u32 count, s32 def) {
  DescriptorEntry e = Blank(type, tag, offset);
  e.names.set(names);
  e.count = count;
  e.intDefault = def;
  return e;
}

DescriptorEntry DescEntry_Parse(const char* tag, u32 offset, DescParseFn parse, s32 def) {
  DescriptorEntry e = Blank(DESC_PARSE, tag, offset);
  e.parse.set(reinterpret_cast<void*>(parse));
  e.intDefault = def;
  return e;
}

// The byte-order swap, the table check and the clamp all take a field's width from here. Text
// gives 0 words, which keeps its bytes from being swapped or held to word alignment.
u32 Desc_FieldWords(const DescriptorEntry* e) {
  switch (e->type) {
    case DESC_GROUP:
    case DESC_RESERVED:
    case DESC_TEXT: return 0;
    case DESC_VECTOR: return 3;
    case DESC_LODCRC: return e->strideOrLength;
    case DESC_COLOUR: return 4;
    default: return 1;
  }
}

u32 Desc_FieldBytes(const DescriptorEntry* e) {
  return e->type == DESC_TEXT ? e->strideOrLength : 4 * Desc_FieldWords(e);
}

// The length CRCs are left as they are, so the caller must have set those words beforehand. Text
// only gets a terminator in its first byte; the rest of the buffer is untouched.
void Desc_ApplyDefault(const DescriptorEntry* e, u8* dst) {
  switch (e->type) {
    case DESC_FLOAT:
    case DESC_ANGLE: PutFloat(dst, e->floatDefault); break;
    // The default of a cosine field is in degrees, unlike that of DESC_ANGLE, which is stored
    // unconverted and so must already be in radians. A default of 60 gives 0.5 here and cos 30,
    // about 0.866, for DESC_COSHALFANGLE.
    case DESC_COSANGLE: PutFloat(dst, (f32)cos((double)e->floatDefault * M_PI / 180.0)); break;
    case DESC_COSHALFANGLE: PutFloat(dst, (f32)cos(0.5 * (double)e->floatDefault * M_PI / 180.0)); break;
    case DESC_VECTOR: memcpy(dst, e->vectorDefault, 12); break;
    case DESC_LODCRC: break;
    case DESC_TEXT:
      if (e->strideOrLength) dst[0] = 0;
      break;
    case DESC_COLOUR: {
      // For example 0x80FF4000 gives r = 255/255 = 1, g = 64/255, b = 0 and a = 128/255, stored in
      // that order.
      u32 c = (u32)e->intDefault;
      const int shifts[4] = {16, 8, 0, 24};  // 0xAARRGGBB
      for (int i = 0; i < 4; i++) PutFloat(dst + 4 * i, (f32)((c >> shifts[i]) & 0xFF) / 255.0f);
      break;
    }
    case DESC_INT:
    case DESC_BOOL:
    case DESC_CRC:
    case DESC_ENUM:
    case DESC_BITFIELD:
    case DESC_PARSE: PutInt(dst, e->intDefault); break;
    default:  // above 15: a float
      PutFloat(dst, e->floatDefault);
      break;
  }
}

DescriptorEntry DescEntry_Ranged(DescriptorEntry e, f32 minimum, f32 maximum) {
  e.minimum = minimum;
  e.maximum = maximum;
  return e;
}

// A range of exactly 0..0 cannot be declared, since it reads as no range.
bool Desc_HasRange(const DescriptorEntry* e) { return e->minimum != 0.0f || e->maximum != 0.0f; }

int Desc_ClampField(const DescriptorEntry* e, u8* at, double* value) {
  u8 def[16];  // the widest numeric field with a range: a colour
  // The cap at 4 words keeps every comparison with def inside its 16 bytes.
  const u32 words = Desc_FieldWords(e) < 4 ? Desc_FieldWords(e) : 4;
  int changed = 0;
  // Counts each changed word but hands out only the first value; value may be null.
  auto note = [&](double v) {
    if (!changed++ && value) *value = v;
  };
  if (IsFloatCode(e->type) || e->type == DESC_COLOUR) {
    const bool colour = e->type == DESC_COLOUR;
    if (!colour && !Desc_HasRange(e)) return 0;
    f32 lo = colour ? 0.0f : e->minimum, hi = colour ? 1.0f : e->maximum;
    // An end of 3.14159 is 179.99985 degrees, which rounds to 180 and converts back to about
    // 3.1415926. That is above the declared end, so hi moves up to it and a written 180 is not
    // clamped. min and max make sure the range only ever widens.
    if (e->type == DESC_ANGLE) {  // the ends as the file writes them are inside too
      lo = std::min(lo, WrittenEnd(e->minimum));
      hi = std::max(hi, WrittenEnd(e->maximum));
    }
    Desc_ApplyDefault(e, def);
    for (u32 w = 0; w < words; w++) {
      u8* word = at + 4 * w;
      const f32 f = GetFloat(word);
      // The default is compared by its bits, so it passes even outside the range. NaN fails both
      // comparisons and goes on to be replaced.
      if (!memcmp(word, def + 4 * w, 4) || (f >= lo && f <= hi)) continue;  // the default always passes
      note(f);
      // NaN has to be tested first: it is not below lo, so it would otherwise end up as hi.
      PutFloat(word, std::isnan(f) ? GetFloat(def + 4 * w) : f < lo ? lo : hi);
    }
    return changed;
  }
  const s32 v = GetInt(at);
  if (e->type == DESC_INT || e->type == DESC_BOOL) {
    // Compared as doubles, which hold every s32 exactly; a float would round large integers before
    // the test.
    if (!Desc_HasRange(e) || v == e->intDefault || ((double)v >= e->minimum && (double)v <= e->maximum)) return 0;
    note(v);
    // Rounds inwards so that the stored integer lies inside a fractional range: with 0.5..3.5, 0
    // becomes 1 and 9 becomes 3.
    PutInt(at, (double)v < e->minimum ? (s32)std::ceil(e->minimum) : (s32)std::floor(e->maximum));
    return changed;
  }
  // The cast turns a negative index into a huge one, so a single test catches both ends. A bad
  // index becomes the default instead of the nearest name. CRC, bit field and parsed values pass
  // through unchanged.
  if (e->type == DESC_ENUM && e->count && (u32)v >= e->count && v != e->intDefault) {  // an index into the names
    note(v);
    PutInt(at, e->intDefault);
  }
  return changed;
}

void Desc_RangeText(const DescriptorEntry* e, char* out, u32 size) {
  if (e->type == DESC_ANGLE) {
    snprintf(out, size, "%g..%g degrees", WrittenDegrees(e->minimum), WrittenDegrees(e->maximum));
  } else if (e->type == DESC_COSANGLE || e->type == DESC_COSHALFANGLE) {
    // cos is even: a cosine range holds the angles of both signs.
    const double half = e->type == DESC_COSHALFANGLE ? 2.0 : 1.0;
    // The cosine falls as the angle grows from 0 to 180, so the maximum gives the nearer angle. A
    // DESC_COSANGLE range of 0.5..1 gives near 0 and far 60, written as -60..60; a range of 0..0.5
    // gives 60..90 either side of 0.
    const double near = std::round(half * CosineDegrees(e->maximum) * 1000.0) / 1000.0;
    const double far = std::round(half * CosineDegrees(e->minimum) * 1000.0) / 1000.0;
    if (near == 0.0)
      snprintf(out, size, "%g..%g degrees", -far, far);
    else
      snprintf(out, size, "%g..%g degrees either side of 0", near, far);
  } else {
    snprintf(out, size, "%g..%g", (double)e->minimum, (double)e->maximum);
  }
}

// The sign of an angle is lost in its cosine, so a field written as -60 comes back as 60.
double Desc_AsWritten(const DescriptorEntry* e, double stored) {
  if (e->type == DESC_ANGLE) return stored / DESC_DEGREES_TO_RADIANS;
  if (e->type == DESC_COSANGLE) return CosineDegrees(stored);
  if (e->type == DESC_COSHALFANGLE) return 2.0 * CosineDegrees(stored);
  return stored;
}

// Counts fields, not words: a vector with three bad components adds one, while each slot of an
// array group counts separately. All slots are clamped, whatever the group's counter says.
int Desc_ClampRecord(const DescriptorEntry* fields, int count, u8* record, const DescriptorEntry** first,
                     double* value) {
  int out = 0;
  Desc_ForEachField(
      fields, count,
      [&](const DescriptorEntry* e, u32 at) {
        double v;
        // v is set only when the clamp changed something, so it must not be read before this test.
        if (!Desc_ClampField(e, record + at, &v)) return;
        if (!out++) {
          if (first) *first = e;
          if (value) *value = v;
        }
      },
      [](u32) {});
  return out;
}

void Desc_KeepRecordInRange(const char* who, const DescMgr::DescType* t, u32 name, const char* nameText, void* record) {
  // A type without a field table has no ranges to apply, so its records pass through as they are.
  if (!t->fields) return;
  const DescriptorEntry* first = nullptr;
  double value = 0;
  const int n = Desc_ClampRecord(t->fields, t->fieldCount, static_cast<u8*>(record), &first, &value);
  if (!n) return;
  char desc[80], range[64] = "its range";
  if (nameText && nameText[0])
    snprintf(desc, sizeof desc, "'%s'", nameText);
  else
    snprintf(desc, sizeof desc, "%08x", name);
  // The first field out may be a colour or an enum with no declared range; the report then keeps
  // the words "its range".
  if (Desc_HasRange(first)) Desc_RangeText(first, range, sizeof range);
  OSReport("%s - Error, %s desc %s: '%s' = %g is outside %s, clamped (%d field%s out of range)\n", who, t->tag, desc,
           first->tag.get(), Desc_AsWritten(first, value), range, n, n == 1 ? "" : "s");
}

bool Desc_CheckTable(const char* tag, const DescriptorEntry* fields, int count, u32 size) {
  // A type with no table passes, and fields is not read, so it may be null.
  if (count <= 0) return true;
  bool ok = fields[0].type == DESC_GROUP;
  for (int i = 0; i < count; i++) {
    const DescriptorEntry& e = fields[i];
    if (e.type == DESC_RESERVED || !e.tag ||
        ((e.type == DESC_ENUM || e.type == DESC_BITFIELD) && e.count && !e.names) || (e.type == DESC_PARSE && !e.parse))
      ok = false;
  }
  auto inside = [&](u32 at, u32 bytes, bool numeric) {
    // The sum is taken in 64 bits because a u32 sum could wrap: offset 0xFFFFFFFC plus 8 bytes
    // would come out as 4 and seem to fit. Numeric fields must also be word aligned, since
    // Desc_SwapRecord works on whole words.
    if ((u64)at + bytes > size || (numeric && at % 4)) ok = false;
  };
  Desc_ForEachField(
      fields, count, [&](const DescriptorEntry* e, u32 at) { inside(at, Desc_FieldBytes(e), Desc_FieldWords(e) != 0); },
      [&](u32 at) { inside(at, 4, true); });
  if (!ok) OSReport("DescMgr: type '%s' has a field table that does not fit its record\n", tag);
  return ok;
}

bool Desc_SwapRecord(const DescriptorEntry* fields, int count, void* record, u32 size) {
  // A word shared by two entries must be swapped once: mark words first.
  u32 words = size / 4;
  // One bit for each word of the record; the extra byte covers a remainder, so 21 words take 3
  // bytes.
  u8* mark = static_cast<u8*>(_Mem_Alloc(words / 8 + 1));
  if (!mark) return false;
  memset(mark, 0, words / 8 + 1);
  bool ok = true;
  auto markWord = [&](u32 offset) {
    // A bad offset only clears ok. Swapping waits until the whole table has been walked, so a
    // refused record is left untouched.
    if (offset % 4 || offset / 4 >= words) {
      ok = false;
      return;
    }
    // Byte offset 40 is word 10, which is bit 2 of mark[1].
    mark[offset / 32] |= (u8)(1 << ((offset / 4) % 8));
  };
  // The walk visits every slot and never reads a counter from the record, so it works in either
  // byte order. Counters are marked too and get swapped with the fields.
  Desc_ForEachField(
      fields, count,
      [&](const DescriptorEntry* e, u32 at) {
        for (u32 i = 0; i < Desc_FieldWords(e); i++) markWord(at + 4 * i);
      },
      markWord);
  u8* bytes = static_cast<u8*>(record);
  if (ok) {
    for (u32 w = 0; w < words; w++) {
      if (mark[w / 8] & (1 << (w % 8))) SwapBE32InPlace(bytes + 4 * w);
    }
  }
  Mem_Free(mark);
  return ok;
}

const char* Desc_UnknownWord(const DescriptorEntry* e, const char* text, char* out, u32 size) {
  if (!text || !size) return nullptr;
  if (e->type == DESC_PARSE) {
    // Parsed lower-cased, as the text reader hands it over.
    char lower[256];
    snprintf(lower, sizeof lower, "%s", text);
    for (char* c = lower; *c; c++)
      if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
    if (!e->parse || !text[0] || reinterpret_cast<DescParseFn>(e->parse.get())(lower) != (unsigned)e->intDefault)
      return nullptr;
    // Copies the text as written, not the lower-cased copy given to the parse function.
    snprintf(out, size, "%s", text);
    return out;
  }
  if ((e->type != DESC_ENUM && e->type != DESC_BITFIELD) || !e->names) return nullptr;
  const char* const* names = e->names.get();
  for (const char* p = text; *p;) {
    // Only a bit field is split. An enum's whole text is one word, spaces included, so the loop
    // runs once for it.
    const size_t skip = e->type == DESC_BITFIELD ? strspn(p, "|, ") : 0;
    p += skip;
    const size_t length = e->type == DESC_BITFIELD ? strcspn(p, "|, ") : strlen(p);
    // Reached when only separators are left, as after the last word of "a|b| ".
    if (!length) break;
    bool known = false;
    for (u32 i = 0; i < e->count && !known; i++)
      known = names[i] && strlen(names[i]) == length && strncasecmp(names[i], p, length) == 0;
    if (!known) {
      snprintf(out, size, "%.*s", (int)length, p);
      return out;
    }
    p += length;
  }
  return nullptr;
}

namespace {
u32 WordAt(const u8* at) {
  u32 w;
  memcpy(&w, at, 4);
  return w;
}
}  // namespace

void Desc_HandNames(const DescMgr::DescType* t, const void* record) {
  if (!gHostNamesRecording || !t->fields) return;
  const u8* bytes = static_cast<const u8*>(record);
  const DescriptorEntry* fields = t->fields;
  // Unlike Desc_ForEachField, this walk needs the group's tag for each place and stops at the
  // filled slots.
  for (int g = 0; g < t->fieldCount; g++) {
    if (fields[g].type != DESC_GROUP) continue;
    const DescriptorEntry& group = fields[g];
    const bool array = group.strideOrLength != 0;
    u32 slots = array ? group.count : 1;
    // The counter is read from the record, so the record must already be in host order. It can
    // only lower the number of slots: 9 in a group of 4 still reads 4. A group with select keeps
    // no counter, so all its slots are visited.
    if (array && !group.select) {
      u32 filled;
      memcpy(&filled, bytes + group.counterOffset, 4);
      if (filled < slots) slots = filled;
    }
    for (u32 s = 0; s < slots; s++) {
      const u8* base = bytes + (array ? group.offset + group.strideOrLength * s : 0);
      for (int i = g + 1; i < t->fieldCount && fields[i].type != DESC_GROUP; i++) {
        const DescriptorEntry& e = fields[i];
        char place[96];
        snprintf(place, sizeof place, "%s.%s", group.tag.get() ? group.tag.get() : "", e.tag.get());
        const u8* at = base + e.offset;
        if (e.type == DESC_CRC) {
          HostNames_Handed(WordAt(at), HOSTNAMES_FIELD, t->tag, place);
        } else if (e.type == DESC_LODCRC) {
          // The first CRC is the base name; each later one is passed on as derived from it with
          // the suffix _lod1, _lod2 and so on.
          const u32 first = WordAt(at);
          HostNames_Handed(first, HOSTNAMES_FIELD, t->tag, place);
          for (u32 lod = 1; lod < e.strideOrLength; lod++) {
            char how[16];
            snprintf(how, sizeof how, "_lod%u", lod);
            HostNames_Derived(WordAt(at + 4 * lod), first, how);
          }
        } else if (e.type == DESC_TEXT && e.strideOrLength) {
          char text[256];
          // The precision stops the read at the end of the buffer even when the text fills it
          // without a terminator.
          snprintf(text, sizeof text, "%.*s", (int)e.strideOrLength, reinterpret_cast<const char*>(at));
          if (text[0]) HostNames_Handed(Keystone::Crc32(text).Value(), HOSTNAMES_FIELD, t->tag, place);
        }
      }
    }
  }
}
