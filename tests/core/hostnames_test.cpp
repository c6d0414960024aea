// The names table: texts kept whole and escaped, one line per lacking name
// for good, a full table's one line, and the givers: a scoped giver, the
// file a text was read from, and the nesting of both.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "tests/support/testutil.h"

namespace {

u32 H(const std::string& s) { return Keystone::Crc32(s.c_str()).Value(); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(HostNames, TextsAreKeptWholeWithTheirControlBytesEscaped) {
  const std::string longName = "long_" + std::string(900, 'x');  // past the old 63 characters
  HostNames_Remember(H(longName), longName.c_str());
  HostNames_Remember(H("tab\tbell\a"), "tab\tbell\a");
  HostNames_Remember(H("first_text"), "first_text");
  HostNames_Remember(H("first_text"), "second text for the same hash");
  char buf[16];
  EXPECT_EQ(longName, HostNames_Written(H(longName), buf, sizeof buf));
  EXPECT_STREQ("tab\\x09bell\\x07", HostNames_Written(H("tab\tbell\a"), buf, sizeof buf));
  EXPECT_STREQ("first_text", HostNames_Written(H("first_text"), buf, sizeof buf));
  EXPECT_STREQ("0x12345678", HostNames_Written(0x12345678, buf, sizeof buf));
}

TEST(HostNames, PastFourThousandNamesEveryTextIsStillKept) {
  for (int i = 0; i < 6000; i++) {
    const std::string name = "many_" + std::to_string(i);
    HostNames_Remember(H(name), name.c_str());
  }
  char buf[16];
  EXPECT_STREQ("many_5999", HostNames_Written(H("many_5999"), buf, sizeof buf));
}

TEST(HostNames, SixHundredLackingNamesLookedUpThriceLogSixHundredLines) {
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 600; i++) HostNames_ReportLack("texture", H("lacking_" + std::to_string(i)), "a test");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(600u, Count(log, "which is not on the disc"));
  EXPECT_EQ(0u, Count(log, "no more are named"));
}

TEST(HostNames, AFullTableSaysSoOnceAndNamesNothingMore) {
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 9000; i++) HostNames_ReportLack("mesh", H("overflow_" + std::to_string(i)), "a test");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(8192u, Count(log, "which is not on the disc"));  // each once, not again in the second round
  EXPECT_EQ(1u, Count(log, "no more are named"));
  HostNames_ResetReports();
}

TEST(HostNames, TheGiverIsTheInnermostScopeElseTheNamesFile) {
  HostNames_ResetReports();
  {
    HostNamesSource source("levels/m09/m09.ds");
    HostNames_Remember(H("Box_X"), "Box_X");
  }
  testing::internal::CaptureStderr();
  HostNames_ReportLack("texture", H("box_x"));  // the file its text came from
  {
    HostNamesGiver outer("the record 'm09' (mission)");
    HostNamesGiver transparent(nullptr);
    HostNames_ReportLack("marker", H("box_x"));
    HostNames_ReportLack("marker", H("box_x"));  // once
    {
      HostNamesGiver inner(
          [](char* out, u32 size, const void* user) { snprintf(out, size, "%s", static_cast<const char*>(user)); },
          "the script function 'f' (m09.ds), calling overlay_addtexture,");
      HostNames_ReportLack("mesh", H("box_x"));
    }
  }
  HostNames_ReportLack("animation", 0xABCDEF01);  // no text, no giver
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, Count(log, "Data: Error, the file levels/m09/m09.ds names the texture 'Box_X', which is not on the disc"))
      << log;
  EXPECT_EQ(1u, Count(log, "Data: Error, the record 'm09' (mission) names the marker 'Box_X', which is not on the disc"))
      << log;
  EXPECT_EQ(1u, Count(log, "Data: Error, the script function 'f' (m09.ds), calling overlay_addtexture, names the mesh "
                           "'Box_X', which is not on the disc"))
      << log;
  EXPECT_EQ(1u, Count(log, "Data: Error, the data names the animation '0xABCDEF01', which is not on the disc")) << log;
  EXPECT_EQ(4u, Count(log, "Data: Error")) << log;
  HostNames_ResetReports();
}

// A giver that describes on demand is asked only for a line to log (a
// look-up failing each frame costs nothing after its line), and one that
// writes nothing leaves the line to the giver around it.
TEST(HostNames, ADescribingGiverIsAskedOnlyForALineAndMayPass) {
  HostNames_ResetReports();
  static int asked;
  asked = 0;
  testing::internal::CaptureStderr();
  {
    HostNamesGiver outer("the record 'enemy_a' (aiclass)");
    HostNamesGiver passing([](char*, u32, const void*) { asked++; }, nullptr);
    for (int frame = 0; frame < 3; frame++) HostNames_ReportLack("script function", H("goals_gone"));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, asked);
  EXPECT_EQ(1u, Count(log, "Data: Error, the record 'enemy_a' (aiclass) names the script function '0x"));
  EXPECT_EQ(1u, Count(log, "Data: Error")) << log;
  HostNames_ResetReports();
}

// Two givers described alike (two objects of one archetype) are one giver:
// one line for the name.
TEST(HostNames, GiversDescribedAlikeAreOneGiver) {
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  const int objects[2] = {};
  for (const int& object : objects) {
    HostNamesGiver given([](char* out, u32 size, const void*) { snprintf(out, size, "the archetype 'plate'"); },
                         &object);
    HostNames_ReportLack("script function", H("plate_gone"));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1u, Count(log, "Data: Error")) << log;
  HostNames_ResetReports();
}

// The record of places: each look-up written once with the places its name
// came from (a derived name with its derivation, or a binary record's level
// name handed over with it), whether a native's call made it, and a name
// handed over from nowhere with none.
TEST(HostNames, TheRecordWritesEachLookUpOnceWithItsPlaces) {
  const bool was = gHostNamesRecording;
  HostNames_SetRecording(true);
  HostNames_Remember(H("rec_walker_lod1"), "rec_walker_lod1");
  HostNames_Handed(H("rec_walker"), HOSTNAMES_FIELD, "character", "mesh");
  HostNames_Derived(H("rec_walker_lod1"), H("rec_walker"), "_lod1");
  HostNames_LookedUp("mesh", H("rec_walker_lod1"));
  HostNames_LookedUp("mesh", H("rec_walker_lod1"));
  HostNames_HandedAs(H("rec_binary_lod2"), "_lod2", HOSTNAMES_FIELD, "character", "mesh");
  HostNames_LookedUp("mesh", H("rec_binary_lod2"));
  HostNames_LookedUp("texture", H("rec_nowhere"));
  {
    HostNamesGiver native([](char*, u32, const void*) {}, nullptr, [](const void*) {
      HostNames_Handed(H("rec_picture"), HOSTNAMES_NATIVE, "overlay", "addtexture", 1);
    });
    HostNames_LookedUp("texture", H("rec_picture"));
  }
  const std::string path = Test_TempDir("hostnames_record") + "/record.names";
  const bool written = HostNames_WriteRecord(path.c_str());
  HostNames_SetRecording(was);
  ASSERT_TRUE(written);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char line[256];
  snprintf(line, sizeof line, "mesh\t\t0x%08X\trec_walker_lod1\t0,character,mesh,0,0x00000000,_lod1\t0\n",
           H("rec_walker_lod1"));
  EXPECT_EQ(1u, Count(text, line)) << text;
  snprintf(line, sizeof line, "mesh\t\t0x%08X\t0x%08X\t0,character,mesh,0,0x00000000,_lod2\t0\n",
           H("rec_binary_lod2"), H("rec_binary_lod2"));
  EXPECT_EQ(1u, Count(text, line)) << text;
  snprintf(line, sizeof line, "texture\t\t0x%08X\t0x%08X\t\t0\n", H("rec_nowhere"), H("rec_nowhere"));
  EXPECT_EQ(1u, Count(text, line)) << text;
  snprintf(line, sizeof line, "\t0x%08X\t0x%08X\t1,overlay,addtexture,1,0x00000000,\t1\n", H("rec_picture"),
           H("rec_picture"));
  EXPECT_EQ(1u, Count(text, line)) << text;
}

}  // namespace

namespace {

// A look-up during a native's call of a name that call handed over comes
// from the call's places alone, though another call handed the same name
// earlier; after the call, from every place that handed it. Every place
// that handed a name over is written, looked up or not.
TEST(HostNames, ALookUpInACallComesFromThatCallAloneAndEveryHandingPlaceIsWritten) {
  const bool was = gHostNamesRecording;
  HostNames_SetRecording(true);
  const u32 rail = H("call_rail");
  {
    HostNamesGiver message([](char*, u32, const void*) {}, nullptr, +[](const void*) {
      HostNames_Handed(H("call_rail"), HOSTNAMES_NATIVE, "callcls", "message", 2);
    });
  }
  {
    HostNamesGiver closest([](char*, u32, const void*) {}, nullptr, +[](const void*) {
      HostNames_Handed(H("call_rail"), HOSTNAMES_NATIVE, "callcls", "closest", 1);
    });
    HostNames_LookedUp("rail", rail);
  }
  HostNames_LookedUp("marker", rail);
  HostNames_Handed(H("call_unlooked"), HOSTNAMES_FIELD, "calltype", "word");
  const std::string path = Test_TempDir("hostnames_calls") + "/record.names";
  const bool written = HostNames_WriteRecord(path.c_str());
  HostNames_SetRecording(was);
  ASSERT_TRUE(written);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char line[256];
  snprintf(line, sizeof line, "rail\t\t0x%08X\t0x%08X\t1,callcls,closest,1,0x00000000,\t1\n", rail, rail);
  EXPECT_EQ(1u, Count(text, line)) << text;
  // Outside a call: both places, in the order of their ids.
  EXPECT_EQ(1u, Count(text, "1,callcls,message,2,0x00000000,;1,callcls,closest,1,0x00000000,\t0\n") +
                    Count(text, "1,callcls,closest,1,0x00000000,;1,callcls,message,2,0x00000000,\t0\n"))
      << text;
  snprintf(line, sizeof line, "handed\t0,calltype,word,0,0x00000000,\t0x%08X\t", H("call_unlooked"));
  EXPECT_EQ(1u, Count(text, line)) << text;
  snprintf(line, sizeof line, "handed\t1,callcls,message,2,0x00000000,\t0x%08X\t", rail);
  EXPECT_EQ(1u, Count(text, line)) << text;
}

}  // namespace

namespace {

// A name kept after the native's call that handed it over, and looked up
// later in a scope that hands it again, comes from that call's place alone
// for a look-up of the kind it was kept for; another kind of look-up of the
// same word, and one out of the scope, come from every place that handed
// it. The scope names no giver: a lack is the giver's around it.
TEST(HostNames, AKeptNameIsLookedUpLaterFromItsOriginForItsKindAlone) {
  HostNames_ResetReports();
  const bool was = gHostNamesRecording;
  HostNames_SetRecording(true);
  const u32 name = H("kept_walker");
  HostNames_Handed(name, HOSTNAMES_SETTING, "keptspawner", "character");
  HostNamesKept kept;
  {
    HostNamesGiver native([](char*, u32, const void*) {}, nullptr, +[](const void*) {
      HostNames_Handed(H("kept_walker"), HOSTNAMES_NATIVE, "keptcls", "request", 1);
    });
    kept.FromCall(name, "descriptor");
  }
  testing::internal::CaptureStderr();
  {
    HostNamesGiver outer("the AI spawner 'kept'");
    HostNamesHandAgain again(kept);
    HostNames_LookedUp("descriptor", name, "character");
    HostNames_LookedUp("texture", name);
    HostNames_ReportLack("texture", name);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  HostNames_LookedUp("descriptor", name, "character");
  const std::string path = Test_TempDir("hostnames_kept") + "/record.names";
  const bool written = HostNames_WriteRecord(path.c_str());
  HostNames_SetRecording(was);
  HostNames_ResetReports();
  ASSERT_TRUE(written);
  EXPECT_EQ(1u, Count(log, "Data: Error, the AI spawner 'kept' names the texture")) << log;
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char line[256];
  snprintf(line, sizeof line, "descriptor\tcharacter\t0x%08X\t0x%08X\t1,keptcls,request,1,0x00000000,\t1\n", name,
           name);
  EXPECT_EQ(1u, Count(text, line)) << text;
  const char* both[] = {"4,keptspawner,character,0,0x00000000,;1,keptcls,request,1,0x00000000,",
                        "1,keptcls,request,1,0x00000000,;4,keptspawner,character,0,0x00000000,"};
  for (const char* kind : {"texture\t", "descriptor\tcharacter"}) {
    const char* inCall = kind[0] == 't' ? "1" : "0";
    size_t found = 0;
    for (const char* places : both) {
      snprintf(line, sizeof line, "%s\t0x%08X\t0x%08X\t%s\t%s\n", kind, name, name, places, inCall);
      found += Count(text, line);
    }
    EXPECT_EQ(1u, found) << kind << "\n" << text;
  }
}

}  // namespace
