// Settings overrides: every type code applied from a big-endian override
// list, bit flags sharing a word, list pointers into the header data, and
// the walk's end conditions.

#include "components/componentsettings.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "core/crc32.h"
#include "tools/bakelib/descwriter.h"

namespace {

// Builds big-endian override lists with OverrideWriter and applies them to a Settings block
// through Component_InitStruct, which matches each record's name hash against kTable and stores
// the value by the row's type. The tests cover the conversions, where the walk stops, and what
// malformed records leave behind. List fields keep pointing into the override bytes, so those must
// outlive any read through the block. The last test turns to the byte swap and size check that
// work from the same table.
struct Settings {
  u32 word;
  f32 f;
  s32 i;
  f32 v[3];
  u32 word4;
  char text[CSD_STRING_SIZE];
  Ptr32<const ComponentListHeader> list;
  f32 posquat[7];
  f32 box[6];
  Ptr32<const ComponentListHeader> multi;
  u32 bits;
  f32 angle, cosAngle, cosHalf;
  f32 rgb[3];
  f32 rgba[4];
  u32 converted;
  u32 other;
};

// The added 1000 shows that the converter ran: a list of three gives 1003, not 3.
u32 CountItems(const ComponentListHeader* l) { return 1000 + ComponentList_Count(l); }

// The zeros are mask, converter and record size; rows that need one of them are spelled out in the
// table.
#define F(n, t, field) \
  { Keystone::Crc32(n).Value(), t, (u32)offsetof(Settings, field), 0, nullptr, 0 }
// The three flag rows share the bits word under masks 1, 2 and 4. The last row carries type 99,
// which has no named code here, and its value is expected to arrive as a plain word.
const ComponentStructDescEntry kTable[] = {
    F("word", CSD_WORD, word),
    F("f", CSD_FLOAT, f),
    F("i", CSD_INT, i),
    F("v", CSD_VECTOR, v),
    F("word4", CSD_WORD4, word4),
    F("text", CSD_STRING, text),
    F("list", CSD_LIST, list),
    F("pq", CSD_POSQUAT, posquat),
    F("box", CSD_BOUNDBOX, box),
    {Keystone::Crc32("multi").Value(), CSD_MULTILIST, offsetof(Settings, multi), 0, nullptr, 8},
    {Keystone::Crc32("b1").Value(), CSD_BITMASK, offsetof(Settings, bits), 1, nullptr, 0},
    {Keystone::Crc32("b2").Value(), CSD_BITMASK, offsetof(Settings, bits), 2, nullptr, 0},
    {Keystone::Crc32("b4").Value(), CSD_BITMASK, offsetof(Settings, bits), 4, nullptr, 0},
    F("angle", CSD_ANGLE, angle),
    F("cos", CSD_COSANGLE, cosAngle),
    F("cosh", CSD_COSHALFANGLE, cosHalf),
    F("rgb", CSD_RGB, rgb),
    F("rgba", CSD_RGBA, rgba),
    {Keystone::Crc32("conv").Value(), CSD_CONVERTEDLIST, offsetof(Settings, converted), 0, CountItems, 0},
    F("other", 99, other),
};
#undef F
constexpr unsigned kCount = sizeof kTable / sizeof kTable[0];

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }
// Gives the float's bit pattern as a word, so that floats can go through the writer's word lists.
// A cast would convert the value instead, turning 1.5 into 1.
u32 W(f32 f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}

// Hands over the list's own bytes without a copy, so the vector has to stay alive as long as the
// block's list fields are read.
void Apply(Settings* s, const std::vector<u8>& list) {
  Component_InitStruct(s, reinterpret_cast<const ComponentHeader*>(list.data()), kCount, kTable, H("comp"), 7, 1);
}

TEST(ComponentSettings, EveryTypeCode) {
  bakelib::OverrideWriter w;
  w.Word(H("word"), 0xDEADBEEF);
  w.Float(H("f"), 2.5f);
  w.Word(H("i"), (u32)-3);
  w.Words(H("v"), {W(1), W(2), W(3)});
  w.Word(H("word4"), 44);
  w.Text(H("text"), "hello");
  w.List(H("list"), {H("a"), H("b")}, 2);
  w.Words(H("pq"), {W(1), W(2), W(3), W(0), W(0), W(0), W(1)});
  w.Words(H("box"), {W(-1), W(-2), W(-3), W(1), W(2), W(3)});
  // The count is in records of two words, not in words: four words make two records.
  w.List(H("multi"), {W(0.5f), H("x"), W(1.5f), H("y")}, 2);
  w.Word(H("b2"), 1);
  w.Float(H("angle"), 90);
  w.Float(H("cos"), 180);
  w.Float(H("cosh"), 180);
  w.Word(H("rgb"), 0xFF0080FF);   // bytes low to high: 255, 128, 0, 255
  w.Word(H("rgba"), 0x80FF0000);  // 0, 0, 255, 128
  w.List(H("conv"), {1, 2, 3}, 3);
  w.Word(H("other"), 0x12345678);
  // This hash has no row in the table, so the record must be passed over without harm.
  w.Word(H("unknown"), 5);
  const std::vector<u8>& bytes = w.Finish();

  Settings s{};
  // A bit outside all three masks, set beforehand to show that it survives: b2 turns 0x100 into
  // 0x102.
  s.bits = 0x100;
  Apply(&s, bytes);
  EXPECT_EQ(s.word, 0xDEADBEEFu);
  EXPECT_EQ(s.f, 2.5f);
  EXPECT_EQ(s.i, -3);
  EXPECT_EQ(s.v[2], 3.0f);
  EXPECT_EQ(s.word4, 44u);
  EXPECT_STREQ(s.text, "hello");
  ASSERT_TRUE(s.list);
  EXPECT_EQ(ComponentList_Count(s.list), 2u);
  EXPECT_EQ(ComponentList_Word(s.list, 1), H("b"));
  // Lists point into the header data, not at a copy.
  EXPECT_GE((const u8*)s.list.get(), bytes.data());
  EXPECT_LT((const u8*)s.list.get(), bytes.data() + bytes.size());
  EXPECT_EQ(s.posquat[6], 1.0f);
  EXPECT_EQ(s.box[0], -1.0f);
  // Word 2 is the first word of the second record, as each record holds a float and a hash.
  EXPECT_EQ(ComponentList_Float(s.multi, 2), 1.5f);
  EXPECT_EQ(ComponentList_Word(s.multi, 3), H("y"));
  EXPECT_EQ(s.bits, 0x102u);
  EXPECT_FLOAT_EQ(s.angle, 1.5707963f);
  EXPECT_EQ(s.cosAngle, -1.0f);
  EXPECT_NEAR(s.cosHalf, 0.0f, 1e-7f);
  EXPECT_EQ(s.rgb[0], 1.0f);
  EXPECT_EQ(s.rgb[1], 128 / 255.0f);
  EXPECT_EQ(s.rgb[2], 0.0f);
  EXPECT_EQ(s.rgba[0], 0.0f);
  EXPECT_EQ(s.rgba[2], 1.0f);
  EXPECT_EQ(s.rgba[3], 128 / 255.0f);
  EXPECT_EQ(s.converted, 1003u);
  EXPECT_EQ(s.other, 0x12345678u);
}

TEST(ComponentSettings, BitFlagsEditOnlyTheirMask) {
  bakelib::OverrideWriter w;
  // Any nonzero value means "set": 7 sets bit 1 only, turning 0xF0F4 into 0xF0F5, and the 0 for b4
  // then clears bit 4, giving 0xF0F1.
  w.Word(H("b1"), 7);
  w.Word(H("b4"), 0);
  Settings s{};
  s.bits = 0xF0F4;
  Apply(&s, w.Finish());
  EXPECT_EQ(s.bits, 0xF0F1u);
}

TEST(ComponentSettings, WalkEnds) {
  // A component header first: nothing changes. A later override wins.
  bakelib::OverrideWriter w;
  // The walk stops at a component header, so the word written behind it is never reached.
  w.Component(H("comp"), H("type"));
  w.Word(H("word"), 1);
  Settings s{};
  Apply(&s, w.Finish());
  EXPECT_EQ(s.word, 0u);

  bakelib::OverrideWriter w2;
  w2.Word(H("word"), 1);
  w2.Word(H("word"), 2);
  w2.Component(H("next"), H("type"));
  w2.Word(H("word"), 3);
  Apply(&s, w2.Finish());
  EXPECT_EQ(s.word, 2u) << "stops at the next component header";

  // A count of 0 skips every record.
  Component_InitStruct(&s, reinterpret_cast<const ComponentHeader*>(w2.Finish().data()), 0, kTable, 0, 0, 0);
  EXPECT_EQ(s.word, 2u);
}

TEST(ComponentSettings, CorruptLinkEndsTheList) {
  bakelib::OverrideWriter w;
  w.Word(H("word"), 9);
  w.Word(H("f"), W(1));
  std::vector<u8> bytes = w.Finish();
  // Byte 5 marks the last record and bytes 6 and 7 hold the distance to the next one. Followed
  // blindly, a distance of 0 would lead back to the same record for ever.
  bytes[5] = 0;             // first record not last...
  bytes[6] = bytes[7] = 0;  // ...but with a distance of 0
  Settings s{};
  Apply(&s, bytes);
  EXPECT_EQ(s.word, 0u) << "a distance of 0 carries no data";
  EXPECT_EQ(s.f, 0.0f) << "and ends the list";
}

// Field data shorter than its type needs, and lists whose count passes their
// data: the field keeps its value (here 0xA5 bytes standing for the
// archetype's), one report each, the walk goes on to the next field.
TEST(ComponentSettings, ShortFieldsAndOverlongListsKeepTheirValues) {
  struct Case {
    const char* what;
    std::function<void(bakelib::OverrideWriter&)> write;
  };
  // The huge count at the end is there for 32-bit overflow: 0xFFFFFFFF items of 4 bytes plus the
  // count word wrap round to 0, which would pass for a list that fits.
  const Case kCases[] = {
      {"vector of two floats",
       [](auto& w) {
         w.Words(H("v"), {W(1), W(2)});
       }},
      {"posquat of six floats",
       [](auto& w) {
         w.Words(H("pq"), {0, 0, 0, 0, 0, 0});
       }},
      {"box of five floats",
       [](auto& w) {
         w.Words(H("box"), {0, 0, 0, 0, 0});
       }},
      {"colour without its word", [](auto& w) { w.Words(H("rgb"), {}); }},
      {"colour and alpha without its word", [](auto& w) { w.Words(H("rgba"), {}); }},
      {"float without its word", [](auto& w) { w.Words(H("f"), {}); }},
      {"list counting three, holding two",
       [](auto& w) {
         w.List(H("list"), {1, 2}, 3);
       }},
      {"list without its count", [](auto& w) { w.Words(H("list"), {}); }},
      {"multilist counting two 8-byte records, holding 12 bytes",
       [](auto& w) {
         w.List(H("multi"), {1, 2, 3}, 2);
       }},
      {"converted list counting 0xFFFFFFFF", [](auto& w) { w.List(H("conv"), {}, 0xFFFFFFFFu); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    bakelib::OverrideWriter w;
    c.write(w);
    // Written after the bad record, so it arrives only if the walk carries on.
    w.Word(H("word"), 7);
    Settings s;
    memset(&s, 0xA5, sizeof s);
    Settings before = s;
    testing::internal::CaptureStderr();
    Apply(&s, w.Finish());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.word, 7u) << "the walk goes on";
    // The one field that was meant to change is put back, so the memcmp can cover the whole block.
    s.word = before.word;
    EXPECT_EQ(memcmp(&s, &before, sizeof s), 0) << "every other field keeps its value";
    EXPECT_EQ(err.rfind("Component_InitStruct - Error", 0), 0u) << err;
    // The only newline must be the last character, which allows one line of output and no more.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one report: " << err;
  }
  // Lists that fit exactly are taken.
  bakelib::OverrideWriter w;
  // Two records of 8 bytes need exactly these four words; the same count with three words was
  // refused above.
  w.List(H("multi"), {1, 2, 3, 4}, 2);
  w.List(H("conv"), {5}, 1);
  Settings s{};
  Apply(&s, w.Finish());
  ASSERT_TRUE(s.multi);
  EXPECT_EQ(ComponentList_Count(s.multi.get()), 2u);
  EXPECT_EQ(s.converted, 1001u);
}

TEST(ComponentSettings, LongTextIsCut) {
  bakelib::OverrideWriter w;
  w.Text(H("text"), "0123456789012345678901234567890123456789");
  Settings s{};
  // The list field follows text directly, so its value shows whether the 40 characters ran past
  // the end. One byte of the field is kept for the terminator.
  s.list.raw = 0x1234;
  Apply(&s, w.Finish());
  EXPECT_EQ(strlen(s.text), CSD_STRING_SIZE - 1);
  EXPECT_EQ(s.list.raw, 0x1234u) << "the next field is untouched";
}

TEST(ComponentSettings, SwapSettingsLeavesTextAndListsAndSwapsSharedWordOnce) {
  Settings s{};
  s.word = 0x01020304;
  s.bits = 0x0A0B0C0D;
  strcpy(s.text, "abcd");
  // A pattern that would look different if swapped; list fields must come through as they were.
  s.list.raw = 0x11223344;
  Component_SwapSettings(&s, sizeof s, kTable, kCount);
  EXPECT_EQ(s.word, 0x04030201u);
  EXPECT_EQ(s.bits, 0x0D0C0B0Au);
  EXPECT_STREQ(s.text, "abcd");
  EXPECT_EQ(s.list.raw, 0x11223344u);
  EXPECT_TRUE(Component_TableFits(kTable, kCount, sizeof s));
  // The field "other" takes up the last four bytes of the block, so a size four bytes smaller no
  // longer holds every row.
  EXPECT_FALSE(Component_TableFits(kTable, kCount, sizeof s - 4));
}

}  // namespace
