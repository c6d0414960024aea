// The animation-table desc types: registration, the text readers of
// "animtable" and "characterblendmask", the mask fix-up and the byte-order
// hooks of the binary form. The two record types without a field table are
// converted by their hooks, since the disc holds them big-endian.

#include <cstring>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/xmlparse.h"
#include "gfx/animtable.h"
#include "gfx/cs_skelbone.h"

namespace {

// Both row keywords are 0 on purpose: ReadRows hands rows of keyword 0 to its callback and stops
// at kRowClose, whichever of the two tables is in use.
enum { kRowSet = 0, kRowMask = 0, kRowClose = 1 };

const XMLKeyword kAnimTableRows[] = {{kRowSet, "set"}, {kRowClose, "/animtable"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kBlendMaskRows[] = {
    {kRowMask, "mask"}, {kRowClose, "/characterblendmask"}, {XML_KEYWORD_END, nullptr}};

// The position is the value stored in CharacterCollisionCapsule::zone, so the order must match the
// numbers listed there.
const char* const kZones[] = {"none", "body", "head", "leg", "arm"};

// Adapts the return type for DescEntry_Parse. A negative result keeps its bits through the cast
// and reads as negative again in the capsule's signed bone field.
unsigned ParseBoneType(const char* text) { return (unsigned)SkelBone_StringToType(text); }

// Filled by AnimTableDesc_Register just before use. The sizes must agree with the counts of 2 and
// 6 passed to RegisterType.
DescriptorEntry gAnimTableMgrFields[2];
DescriptorEntry gCollisionFields[6];

// Remembered as written, so that a look-up that finds nothing can name it.
// Host: attr, when given, is the place the name is handed over from (see
// core/hostnames.h).
u32 NameCrc(const char* text, const char* attr = nullptr) {
  const u32 crc = Keystone::Crc32(text).Value();
  HostNames_Remember(crc, text);
  // An attribute left empty hands over no name, so nothing is recorded for it.
  if (attr && text[0]) HostNames_Handed(crc, HOSTNAMES_FIELD, "animtable", attr);
  return crc;
}

// Index of the exact name in names, else 0.
// Host: a word of a fixed list that the list lacks, said once as written
// with its record.
void SayUnknown(const char* kind, const char* word, const char* type, u32 record) {
  const u32 hash = Keystone::Crc32(word).Value();
  HostNames_Remember(hash, word);
  HostNames_RecordLack(kind, hash, type, record);
}

// Returning 0 for a missing name makes it look like the first entry. Callers that care compare the
// text with names[0] afterwards.
int IndexOf(const char* const* names, int count, const char* text) {
  for (int i = 0; i < count; i++)
    if (strcmp(names[i], text) == 0) return i;
  return 0;
}

// Reads the rows of a desc opened by the current row up to its closing row,
// calling row(xml) for each row of keyword 0.
template <class Row>
void ReadRows(XML* xml, const XMLKeyword* table, Row row) {
  // Without this test the loop would read on past an empty desc and take the rows that follow it.
  if (xml->opens - xml->closes <= 0) return;  // <tag .../> holds no rows
  while (!xml->end) {
    XML_GetRow(xml, table);
    if (xml->keyword == (u32)kRowClose) return;
    if (xml->keyword == 0) row(xml);
    // Runs after handled rows as well as unknown ones, so callbacks read only the attributes of
    // their row and may return early.
    XML_SkipSection(xml);
  }
}

// A null out means that the record has no name field. strncpy adds no terminator when it cuts a
// long name, so the last byte is set by hand. The CRC is taken from the text as read, not from the
// shortened copy.
u32 ReadName(XML* xml, char* out, u32 size) {
  char text[XML_VALUE_SIZE];
  XML_Tag1z(xml, "name", text, sizeof text, false);
  if (out) {
    strncpy(out, text, size - 1);
    out[size - 1] = 0;
  }
  return NameCrc(text);
}

// Takes an untyped pointer so that integers, floats and the raw mask word share one swap, and a
// float's bytes are never loaded as a float while in the wrong order.
void SwapWord(void* p) { SwapBE32InPlace(static_cast<u8*>(p)); }

}  // namespace

// Two types are described by field tables and two by reader and byte-order hooks. The &= does not
// short-circuit, so a failed registration does not keep the later ones from being tried.
bool AnimTableDesc_Register() {
  gAnimTableMgrFields[0] = DescEntry_Group("referance", 0);
  gAnimTableMgrFields[1] = DescEntry_Int(DESC_CRC, "skeleton", 0, 0);
  // The group starts at byte 4, behind the desc's count, and the offsets 0 to 16 below are those
  // of the fields inside one 20-byte capsule.
  gCollisionFields[0] = DescEntry_Group("capsule", 4, CHARCOLLISION_MAX_CAPSULES, sizeof(CharacterCollisionCapsule), 0);
  gCollisionFields[1] = DescEntry_Parse("bone", 0, ParseBoneType, -1);
  gCollisionFields[2] = DescEntry_Names(DESC_ENUM, "zone", 4, kZones, 5, 0);
  gCollisionFields[3] = DescEntry_Float(DESC_FLOAT, "length", 8, 0.0f);
  gCollisionFields[4] = DescEntry_Float(DESC_FLOAT, "radius", 12, 0.0f);
  gCollisionFields[5] = DescEntry_Float(DESC_FLOAT, "offset", 16, 0.0f);
  bool ok = DescMgr::RegisterType((int)ANIMTABLEMGR_DESC_TYPE, "animtablemgr", nullptr, nullptr,
                                  sizeof(AnimTableMgrDesc), gAnimTableMgrFields, 2, nullptr);
  ok &= DescMgr::RegisterType((int)CHARCOLLISION_DESC_TYPE, "charactercollision", nullptr, nullptr,
                              sizeof(CharacterCollisionDesc), gCollisionFields, 6, nullptr);
  ok &= DescMgr::RegisterType((int)ANIMTABLE_DESC_TYPE, "animtable", AnimTableDesc_ParseXML, AnimTableDesc_Fixup,
                              sizeof(AnimTableDesc), nullptr, 0, AnimTableDesc_FlipEndian);
  ok &= DescMgr::RegisterType((int)BLENDMASK_DESC_TYPE, "characterblendmask", CharacterBlendMaskDesc_XML, nullptr,
                              sizeof(CharacterBlendMaskDesc), nullptr, 0, CharacterBlendMaskDesc_FlipEndian);
  return ok;
}

int AnimTableDesc_ParseXML(XML* xml, void* record) {
  AnimTableDesc* desc = static_cast<AnimTableDesc*>(record);
  memset(desc, 0, sizeof *desc);
  u32 name = ReadName(xml, nullptr, 0);
  // Declared outside the callback so that they carry over from row to row: a set without a move or
  // mood attribute takes the last one given. After a row for "idle", a row with only an anim adds
  // another "idle" variant.
  int move = 0, mood = 0;
  ReadRows(xml, kAnimTableRows, [&](XML* x) {
    char text[XML_VALUE_SIZE];
    if (XML_Tag1z(x, "move", text, sizeof text, false)) {
      move = IndexOf(AnimTable::mazMoves, ANIMTABLE_NUM_MOVES, text);
      // Index 0 is also the right answer for "default", so only some other non-empty word counts
      // as unknown. The row is still kept, under move 0.
      if (!move && text[0] && strcmp(text, AnimTable::mazMoves[0]) != 0) SayUnknown("move", text, "animtable", name);
    }
    if (XML_Tag1z(x, "mood", text, sizeof text, false)) {
      mood = IndexOf(AnimTable::mazMoods, ANIMTABLE_NUM_MOODS, text);
      if (!mood && text[0] && strcmp(text, AnimTable::mazMoods[0]) != 0) SayUnknown("mood", text, "animtable", name);
    }
    // A row without an animation adds no record, but this test comes after the move and mood were
    // read, so it can still set them for the rows below.
    if (!XML_Tag1z(x, "anim", text, sizeof text, false) || !text[0]) return;
    // Rows beyond the 70th are dropped, which keeps count within the array.
    if (desc->count >= (u32)ANIMTABLE_MAX_RECORDS) return;
    AnimTableDescRecord& r = desc->records[desc->count++];
    r.move = (u8)move;
    r.mood = (u8)mood;
    r.anim = NameCrc(text, "set.anim");
    XML_Tag1z(x, "maskanim", text, sizeof text, false);
    r.maskAnim = NameCrc(text, "set.maskanim");
    XML_Tag1z(x, "mask", text, sizeof text, false);
    // Stored as a bare CRC for now; the mask desc may not be loaded yet, and AnimTableDesc_Fixup
    // resolves it later.
    r.mask.raw = NameCrc(text, "set.mask");
    f32 v;
    r.velocity = XML_Tag1f(x, "velocity", &v) ? v : 1.0f;
    // Turns frames into a rate: a blendtime of 6 gives 5.0. A missing or zero time gives 0 and
    // avoids the division.
    r.blendRate = XML_Tag1f(x, "blendtime", &v) && v != 0.0f ? 30.0f / v : 0.0f;
    int b;
    XML_Tag1b(x, "randomrekick", &b);
    r.randomRekick = (u8)(b != 0);
    XML_Tag1b(x, "maskaiming", &b);
    r.maskAiming = (u8)(b != 0);
  });
  return (int)name;
}

int CharacterBlendMaskDesc_XML(XML* xml, void* record) {
  CharacterBlendMaskDesc* desc = static_cast<CharacterBlendMaskDesc*>(record);
  memset(desc, 0, sizeof *desc);
  u32 name = ReadName(xml, desc->name, sizeof desc->name);
  ReadRows(xml, kBlendMaskRows, [&](XML* x) {
    if (desc->count >= (u32)BLENDMASK_MAX_ENTRIES) return;
    char text[XML_VALUE_SIZE];
    XML_Tag1z(x, "bone", text, sizeof text, false);
    int type = SkelBone_StringToType(text);
    // Tested before the narrowing to u16, where -1 would become 65535 and pass for a bone type. An
    // unknown bone takes up no entry.
    if (type < 0) {
      if (text[0]) SayUnknown("bone type", text, "characterblendmask", name);
      return;
    }
    f32 value;
    XML_Tag1f(x, "value", &value);
    desc->boneType[desc->count] = (u16)type;
    desc->weight[desc->count] = value;
    // Raised only once both parallel arrays have been written, so boneType and weight stay paired
    // by index.
    desc->count++;
  });
  return (int)name;
}

// The raw word changes meaning here from CRC to desc reference, so a second run would look up a
// reference as if it were a CRC. It has to happen before AnimTable::Create reads the masks.
void AnimTableDesc_Fixup(void* record) {
  AnimTableDesc* desc = static_cast<AnimTableDesc*>(record);
  u32 n = desc->count < (u32)ANIMTABLE_MAX_RECORDS ? desc->count : (u32)ANIMTABLE_MAX_RECORDS;
  for (u32 i = 0; i < n; i++) {
    AnimTableDescRecord& r = desc->records[i];
    r.mask = static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID((int)r.mask.raw, (int)BLENDMASK_DESC_TYPE));
  }
}

// Swaps all 70 records rather than the first count, so the result does not depend on which order
// count is in and a second call restores the record. The move, mood and flags are single bytes and
// need no swap.
void AnimTableDesc_FlipEndian(void* record) {
  AnimTableDesc* desc = static_cast<AnimTableDesc*>(record);
  SwapWord(&desc->count);
  for (AnimTableDescRecord& r : desc->records) {
    SwapWord(&r.anim);
    SwapWord(&r.maskAnim);
    SwapWord(&r.mask.raw);
    SwapWord(&r.velocity);
    SwapWord(&r.blendRate);
  }
  // Host: the binary record's names, each from its attribute.
  for (u32 i = 0; gHostNamesRecording && i < desc->count && i < (u32)ANIMTABLE_MAX_RECORDS; i++) {
    // Read after the swaps, when a record coming from disc is in host order. The fixed limit in
    // the loop condition keeps the index inside the array whatever count holds.
    const AnimTableDescRecord& r = desc->records[i];
    HostNames_Handed(r.anim, HOSTNAMES_FIELD, "animtable", "set.anim");
    HostNames_Handed(r.maskAnim, HOSTNAMES_FIELD, "animtable", "set.maskanim");
    HostNames_Handed(r.mask.raw, HOSTNAMES_FIELD, "animtable", "set.mask");
  }
}

// As with the animtable hook, the full arrays are converted regardless of count; the name is plain
// bytes and stays as it is.
void CharacterBlendMaskDesc_FlipEndian(void* record) {
  CharacterBlendMaskDesc* desc = static_cast<CharacterBlendMaskDesc*>(record);
  SwapWord(&desc->count);
  // Bone types need a 16-bit swap each: swapping them as words would also exchange neighbouring
  // entries and pair them with the wrong weights.
  for (u16& t : desc->boneType) SwapBE16InPlace(reinterpret_cast<u8*>(&t));
  for (f32& w : desc->weight) SwapWord(&w);
}
