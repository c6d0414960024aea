// Descriptor numbers outside their fields' declared ranges, through the
// game's own field tables: both readers clamp a value beyond the range,
// NaN and the infinities into it (NaN to the field's default), and leave
// values inside it alone.

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "core/crc32.h"
#include "host/os.h"
#include "player/basecamera.h"
#include "player/player.h"
#include "player/playermgr.h"
#include "tools/bakelib/descwriter.h"
#include "ui/effectdesc.h"
#include "ui/scrollcredits.h"

namespace {

// One case: tag, group and field pick an entry of the game's own field table, text is the number
// fed to both readers, and stored is what the record must hold afterwards, in the field's stored
// unit (radians for an angle, the cosine for a cosine field).
struct Row {
  const char* tag;    // desc type tag
  const char* group;  // sub-row
  const char* field;
  const char* text;  // the value in the text form
  f32 stored;        // the value as stored after reading (NaN: the text's value, unclamped)
  // Needed where the group must carry another attribute beside the tested one, as the technique
  // row does with its type. It goes into the text row and into the defaults the binary record
  // starts from, so the two records differ only in the tested field.
  const char* other = "";  // more of the sub-row, in both forms
};

// NaN equals nothing, itself included, so this marker is found with isnan and not with ==. A row
// whose text is "nan" still writes its expected default out as a number.
const f32 kKeep = std::numeric_limits<f32>::quiet_NaN();

// clang-format off
const Row kRows[] = {
    {"player",          "face",     "turnspeed",       "1e30",       10.0f},
    {"player",          "face",     "turnspeed",       "-inf",       0.0f},
    {"player",          "face",     "turnspeed",       "nan",        5.0f},   // the default
    {"player",          "face",     "turnspeed",       "7.5",        kKeep},
    {"person",          "webshot",  "numfaces",        "2147483647", 16.0f},
    {"person",          "webshot",  "numsubdivisions", "-3",         1.0f},
    {"person",          "webshot",  "numsubdivisions", "100",        kKeep},
    {"person",          "speed",    "TurnSpeed",       "inf",        12.57f},
    {"camerafps",       "settings", "turnspeed",       "1e9",        10.0f},
    {"camerafps",       "settings", "minpitch",        "-90",        -15.0f * DESC_DEGREES_TO_RADIANS},  // its end as written
    {"camerafps",       "settings", "minpitch",        "-15",        -15.0f * DESC_DEGREES_TO_RADIANS},  // the end itself
    {"scrollcredits",   "settings", "scrollrate",      "1e9",        ScrollCredits::MAX_SCROLL_RATE},
    {"scrollcredits",   "settings", "scrollrate",      "inf",        ScrollCredits::MAX_SCROLL_RATE},
    {"scrollcredits",   "settings", "numlines",        "1000000",    27.0f},
    {"aiclass",         "worlddb",  "range",           "-1e30",      0.0f},
    {"aiclass",         "vision",   "vfovupper",       "180",        0.0f},   // a cosine of -1
    {"effect",          "strength", "strength",        "30",         20.0f},
    {"effect",          "type",     "technique",       "9",          5.0f,    "type=\"blur\""},
    {"effect",          "fadecolor", "g",              "-0.5",       0.0f},
    {"gammaramp",       "params",   "gamma",           "5",          1.9f},
    {"gammaramp",       "params",   "gamma",           "nan",        1.0f},   // the default
    {"gammaramp",       "params",   "red",             "-1",         kKeep},
    {"playermgr",       "settings", "lifecount",       "300",        10.0f},
    {"playermgr",       "settings", "lifecount",       "11",         10.0f},
    {"playermgr",       "settings", "lifecount",       "-1",         0.0f},
    {"playermgr",       "settings", "lifecount",       "10",         kKeep},
};
// clang-format on

class DescRangesTest : public testing::Test {
 protected:
  // The manager is made before the types are registered with it. Reports are silenced last, so
  // whatever registration reports still shows.
  void SetUp() override {
    ASSERT_TRUE(DescMgr::Create(1u << 20));
    ASSERT_TRUE(PlayerDescType_Register());
    PersonSimDesc_Register();
    CamFPSDesc_Register();
    ScrollCreditsDesc_Register();
    EffectDesc_Register();
    ASSERT_TRUE(AiDesc_Register());
    ASSERT_TRUE(PlayerMgrDesc_Register());
    OSHostSetReportEnabled(false);
  }
  void TearDown() override {
    OSHostSetReportEnabled(true);
    DescMgr::Destroy();
  }

  // The entry of group/field in a type's table and its record offset (plain groups only).
  static const DescriptorEntry* Field(const DescMgr::DescType* t, const char* group, const char* field) {
    bool in = false;
    for (int i = 0; i < t->fieldCount; i++) {
      const DescriptorEntry& e = t->fields[i];
      // A group entry opens or closes the search for the entries after it. A group of the wrong
      // name, or one with a nonzero strideOrLength, closes it, so a field of the same name
      // elsewhere in the table is not taken by mistake.
      if (e.type == DESC_GROUP)
        in = !strcmp(e.tag.get(), group) && e.strideOrLength == 0;
      else if (in && !strcmp(e.tag.get(), field))
        return &e;
    }
    return nullptr;
  }
  // Integer fields are read as s32 and the rest as f32, both returned as f32 so one table column
  // serves all. The whole numbers expected here are small enough to convert exactly.
  static f32 Stored(const DescriptorEntry* e, const u8* record) {
    if (e->type == DESC_INT) {
      s32 v;
      memcpy(&v, record + e->offset, 4);
      return (f32)v;
    }
    f32 f;
    memcpy(&f, record + e->offset, 4);
    return f;
  }
  static void Add(const std::string& text) { DescMgr::AddXML(text.c_str(), (int)text.size(), 1); }
};

// Each row is read from text as "x" and checked against the table. The raw number is then put into
// a copy of the default record "y", written to a binary file and loaded as "z", which must match
// "x".
TEST_F(DescRangesTest, BothReadersKeepEachFieldInItsRange) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.tag) + " " + r.field + " = " + r.text);
    const u32 type = Keystone::Crc32(r.tag).Value();
    const DescMgr::DescType* t = DescMgr::FindType(type);
    ASSERT_NE(t, nullptr);
    const DescriptorEntry* e = Field(t, r.group, r.field);
    ASSERT_NE(e, nullptr);

    // Text form.
    Add(std::string("<") + r.tag + " name=\"x\"><" + r.group + " " + r.other + " " + r.field + "=\"" + r.text +
        "\"/></" + r.tag + ">");
    const u8* read = static_cast<const u8*>(DescMgr::FindName("x", (int)type));
    ASSERT_NE(read, nullptr);
    // A kept value is compared as the plain number, "7.5" as 7.5, with no conversion from degrees.
    // Angle and cosine rows therefore write their stored value out even when it is in range, as
    // minpitch "-15" does.
    const f32 want = std::isnan(r.stored) ? (f32)strtod(r.text, nullptr) : r.stored;
    // Angles may differ by a few units in the last place from the radian conversion. The cosine
    // gets an absolute tolerance, since its expected value is 0, where a relative one would allow
    // almost nothing.
    if (e->type == DESC_ANGLE)
      EXPECT_FLOAT_EQ(Stored(e, read), want);
    else if (e->type == DESC_COSANGLE)
      EXPECT_NEAR(Stored(e, read), want, 1e-6f);
    else
      EXPECT_EQ(Stored(e, read), want);

    // Binary form: the defaults with the raw value put in, as a disc made
    // elsewhere may hold it.
    Add(*r.other ? std::string("<") + r.tag + " name=\"y\"><" + r.group + " " + r.other + "/></" + r.tag + ">"
                 : std::string("<") + r.tag + " name=\"y\"/>");
    std::vector<u8> record(static_cast<const u8*>(DescMgr::FindName("y", (int)type)),
                           static_cast<const u8*>(DescMgr::FindName("y", (int)type)) + t->size);
    if (e->type == DESC_INT) {
      const double v = strtod(r.text, nullptr);
      // Casting a double outside the s32 range is undefined, so it is saturated first. The lowest
      // value is written as -2147483647 - 1 because 2147483648 does not fit an int.
      const s32 i = v > 2147483647.0 ? 2147483647 : v < -2147483648.0 ? (s32)-2147483647 - 1 : (s32)v;
      memcpy(&record[e->offset], &i, 4);
    } else {
      f32 f = (f32)strtod(r.text, nullptr);
      // The binary form holds converted values, so the conversion happens here, without a clamp:
      // "-90" goes in as about -1.571 and must come back as about -0.262, while "180" goes in as a
      // cosine of -1 and must come back as 0.
      if (e->type == DESC_ANGLE) f *= 0.017453292f;
      if (e->type == DESC_COSANGLE) f = (f32)cos((double)f * M_PI / 180.0);
      memcpy(&record[e->offset], &f, 4);
    }
    bakelib::DescFileWriter file;
    ASSERT_TRUE(file.AddHost(Keystone::Crc32("z").Value(), 2, t, record.data()));
    ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(file.Bytes().data()), (int)file.Bytes().size()));
    const u8* loaded = static_cast<const u8*>(DescMgr::FindName("z", (int)type));
    ASSERT_NE(loaded, nullptr);
    // The whole record is compared byte for byte, with no tolerance, so a change to a neighbouring
    // field fails too.
    EXPECT_EQ(std::memcmp(loaded, read, t->size), 0) << "the binary record reads as the text one";
    // The names x, y and z are used again by the next row, often with the same type, so both
    // groups are emptied first. If an assertion ends the test early, TearDown destroys the manager
    // instead.
    DescMgr::Flush(1);
    DescMgr::Flush(2);
  }
}

}  // namespace
