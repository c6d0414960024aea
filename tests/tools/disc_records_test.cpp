// The records the engine looks up by a fixed name (components/namedrecords.h),
// each taken away in turn (renamed: the file keeps its form and its other
// records):
// - from the sources: `bake disc` on a copy of disc/, baked once whole and
//   then again after each edit, refuses the file naming it and the record
//   (exit 1, the output removed) unless the engine has defaults for it
//   (then it bakes, unless the disc names it elsewhere: refused there);
// - from a copy of the baked disc, tabled again: the game executable, run
//   headless from power-on into a new game, ends on its disc-error message
//   (exit 4, one "damaged" line naming the file and the record, text on the
//   last frame), or plays on with the record's defaults and one log line
//   naming the file and the record (exit 0).
// And universe.ddf replaced by another descriptor file on a disc without
// its table: the disc-error message's text on the last frame.
// Run by the ctest entry "discrecords" (QS_DISCRECORDS).

#include <cstdio>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/namedrecords.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "host/dvd.h"
#include "host/gx.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

class DiscRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QS_DISCRECORDS")) GTEST_SKIP() << "run by the ctest entry \"discrecords\"";
  }
};

std::string Text(const std::vector<u8>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The file's bytes with the record renamed: in the text form its row's
// name; in the binary form the name of its entry. Empty when the record is
// not there.
std::vector<u8> WithoutRecord(std::vector<u8> bytes, const NamedRecord& r) {
  if (bytes.size() >= 4 && ReadBE32(bytes.data()) == 0x1BADBABE) {
    const u32 name = Keystone::Crc32(r.name).Value(), type = Keystone::Crc32(r.type).Value();
    for (size_t at = 4; at + 8 <= bytes.size(); at += 4)
      if (ReadBE32(&bytes[at]) == name && ReadBE32(&bytes[at + 4]) == type) {
        bytes[at] ^= 0x5A;
        return bytes;
      }
    return {};
  }
  std::string text = Text(bytes), lower = text;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  std::string tag = std::string("<") + r.type + " name=\"" + r.name + "\"";
  for (char& c : tag) c = (char)tolower((unsigned char)c);
  const size_t at = lower.find(tag);
  if (at == std::string::npos) return {};
  text.insert(at + tag.size() - 1, "_gone");
  return std::vector<u8>(text.begin(), text.end());
}

std::string Lack(const NamedRecord& r) {
  char lack[160];
  return NamedRecord_Lack(r, lack, sizeof lack);
}

bool PngShowsText(const std::string& path) {
  std::vector<u8> rgba;
  u32 w = 0, h = 0;
  return GXHostReadPNG(path.c_str(), &rgba, &w, &h) && FrameShowsText(rgba.data(), w, h);
}

// The baker: every record of the list taken from a copy of the sources.
TEST_F(DiscRecords, TheBakerRefusesASourceWithoutANeededRecord) {
  const std::string dir = Test_TempDir("records_bake"), src = dir + "/src", out = dir + "/out";
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + Test_SourceDir() + "/disc' '" + src + "'").status);
  const std::string bake = "'" + BakedDisc_BinDir() + "/bake' disc '" + src + "' '" + out + "'";
  Test_CommandRun whole = Test_RunCommand(bake);
  ASSERT_EQ(0, whole.status) << whole.output;
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    SCOPED_TRACE(std::string(r->file) + ": " + r->name);
    const std::string source = src + "/" + r->file;
    const std::vector<u8> original = Test_ReadFile(source), edited = WithoutRecord(original, *r);
    ASSERT_FALSE(edited.empty()) << "the source has no such record";
    ASSERT_TRUE(Test_WriteFile(source, edited));
    const Test_CommandRun run = Test_RunCommand(bake);
    if (r->hasDefaults) {
      // The engine has defaults, but a record or script of the disc that
      // names it is refused where it names it.
      if (run.status != 0)
        EXPECT_NE(std::string::npos, run.output.find(std::string("'") + r->name + "', which names nothing"))
            << run.output;
      EXPECT_LE(run.status, 1) << run.output;
    } else {
      EXPECT_EQ(1, run.status) << run.output;
      EXPECT_NE(std::string::npos, run.output.find("bake: " + source + ": " + Lack(*r) + "; " + r->absence))
          << run.output;
      EXPECT_NE(0, access((out + "/" + r->file).c_str(), F_OK)) << "the refused output stays";
    }
    ASSERT_TRUE(Test_WriteFile(source, original));
    const Test_CommandRun again = Test_RunCommand(bake);
    EXPECT_EQ(0, again.status) << again.output;
  }
}

struct RecordRun {
  std::string dir;
  Test_CommandRun result;
};

constexpr int kFrames = 320;  // past the load of the static data (player.ddf, char.ddf, rain.ddf)

// The game executable on a copy of the baked disc with the file at path
// replaced by bytes; tabled again unless untabled, which drops the table.
RecordRun Play(const std::string& name, const std::string& path, const std::vector<u8>& bytes, bool untabled,
               int frames = kFrames) {
  RecordRun r{Test_TempDir(("records_run_" + name).c_str()), {-1, ""}};
  const std::string disc = r.dir + "/disc";
  if (Test_RunCommand("cp -r '" + BakedDisc() + "' '" + disc + "'").status != 0 ||
      !Test_WriteFile(disc + "/" + path, bytes)) {
    r.result.output = "no copy";
    return r;
  }
  const std::string tabled =
      untabled ? (unlink((disc + "/" + DVD_HOST_TABLE_NAME).c_str()) == 0 ? "" : "no table") : BakedDisc_Retable(disc);
  if (!tabled.empty()) {
    r.result.output = tabled;
    return r;
  }
  r.result = Test_RunCommand("env XDG_DATA_HOME='" + r.dir + "' " + BakedDisc_BinDir() + "/quickstep --disc '" + disc +
                             "' --fps 60 --input '" + Test_SourceDir() + "/tools/inputs/title_new_game.inp' --log '" +
                             r.dir + "/run.log' --png-dir '" + r.dir + "/png' --frames " + std::to_string(frames) +
                             " --png-every " + std::to_string(frames));
  return r;
}

std::string LastFrame(const RecordRun& r) {
  char png[32];
  snprintf(png, sizeof png, "/png/frame%06d.png", kFrames);
  return r.dir + png;
}

// The game: every record of the list taken from a copy of the baked disc,
// two runs at a time.
TEST_F(DiscRecords, TheGameShowsTheDamageOrPlaysWithTheDefaults) {
  std::vector<RecordRun> runs;
  std::vector<std::future<RecordRun>> pending;
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    const std::vector<u8> edited = WithoutRecord(Test_ReadFile(BakedDisc() + "/" + r->file), *r);
    ASSERT_FALSE(edited.empty()) << r->file << ": the baked file has no record " << r->name;
    pending.push_back(
        std::async(std::launch::async, Play, std::string(r->name), std::string(r->file), edited, false, kFrames));
    if (pending.size() == 2) {
      for (auto& p : pending) runs.push_back(p.get());
      pending.clear();
    }
  }
  for (auto& p : pending) runs.push_back(p.get());
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    SCOPED_TRACE(std::string(r->file) + ": " + r->name);
    const RecordRun& run = runs[i];
    const std::string log = Text(Test_ReadFile(run.dir + "/run.log"));
    const std::string tail = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    if (r->hasDefaults) {
      EXPECT_EQ(0, run.result.status) << run.result.output << tail;
      EXPECT_EQ(1, Count(log, std::string(r->file) + " " + Lack(*r) + "; " + r->absence)) << tail;
      EXPECT_EQ(1, Count(log, Lack(*r))) << "one line";
      EXPECT_EQ(0, Count(log, "DVD: the disc file ")) << tail;
    } else {
      EXPECT_EQ(4, run.result.status) << run.result.output << tail;
      EXPECT_EQ(1, Count(log, "DVD: the disc file ")) << tail;
      EXPECT_EQ(1, Count(log, std::string("DVD: the disc file ") + r->file + " is damaged (it " + Lack(*r) + ")"))
          << tail;
      EXPECT_TRUE(PngShowsText(LastFrame(run))) << "no message on the last frame " << LastFrame(run);
    }
  }
}

// 400 small descriptors more in the static group (the baker takes them:
// tests/tools/bake_link_test.cpp): the game loads them all, with no line
// of a descriptor that found no room.
TEST_F(DiscRecords, FourHundredMoreDescriptorsFitTheGame) {
  std::string effects = Text(Test_ReadFile(BakedDisc() + "/global/scripts/effects.ddf"));
  const size_t end = effects.rfind("</descriptors>");
  ASSERT_NE(std::string::npos, end) << "effects.ddf ships in its text form";
  std::string added;
  for (int i = 0; i < 400; i++)
    added += "  <effect name=\"extra_" + std::to_string(i) + "\"><type type=\"mono\" technique=\"0\"/></effect>\n";
  effects.insert(end, added);
  // Into the title's world, which the flow loads once the static group is in.
  const RecordRun run =
      Play("effects_400", "global/scripts/effects.ddf", std::vector<u8>(effects.begin(), effects.end()), false, 1100);
  const std::string log = Text(Test_ReadFile(run.dir + "/run.log"));
  EXPECT_EQ(0, run.result.status) << run.result.output;
  EXPECT_NE(std::string::npos, log.find(" → 21 ")) << "the title's world was not loaded: " << log;
  EXPECT_EQ(0, Count(log, "no room")) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

// universe.ddf replaced by another descriptor file, on a disc without its
// table: nothing but its loader can see it; the records it lacks are damage,
// and the start-up screen shows the message in its built-in text.
TEST_F(DiscRecords, AnotherDescriptorFileInTheUniversesPlaceShowsTheMessage) {
  const RecordRun run = Play("universe_swapped", "global/scripts/universe.ddf",
                             Test_ReadFile(BakedDisc() + "/global/scripts/wii.ddf"), true);
  const std::string log = Text(Test_ReadFile(run.dir + "/run.log"));
  EXPECT_EQ(4, run.result.status) << run.result.output << log;
  EXPECT_EQ(1, Count(log, "DVD: the disc file global/scripts/universe.ddf is damaged (it lacks the record ")) << log;
  EXPECT_TRUE(PngShowsText(LastFrame(run))) << LastFrame(run);
}

}  // namespace
