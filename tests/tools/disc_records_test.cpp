// The records the engine looks up by a fixed name (components/namedrecords.h),
// each taken away in turn (renamed: the file keeps its form and its other
// records):
// - from the sources: `bake disc` on a copy of disc/, baked once whole and
//   then again after each edit, refuses the file naming it and the record
//   (exit 1, the output removed) unless the engine has defaults for it,
//   where it warns naming them and bakes (and a record or script of the
//   disc that names it is refused where it names it);
// - from a copy of the baked disc, tabled again: the game executable, run
//   headless from power-on into a new game, ends on its disc-error message
//   before the game runs (exit 4, one "damaged" line naming the file and
//   the record, text on the last frame), or plays the proving ground to its
//   win with the record's defaults and one log line naming the file and the
//   record (exit 0).
// And universe.ddf replaced by another descriptor file on a disc without
// its table: the disc-error message's text on the last frame. And names
// that records hand the engine and that find nothing: one line naming each
// as written, or, where the game cannot play without it, its file damaged;
// and a needed name field left out, told the same way with its field.
// Run by the ctest entries "discrecords", "discrecords_game" and
// "discrecords_names" (QS_DISCRECORDS).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/namedrecords.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "host/dvd.h"
#include "host/gx.h"
#include "tests/tools/bake_inprocess.h"
#include "tests/tools/disc_flow_fixture.h"
#include "tests/tools/recorded_runs.h"

namespace {

class DiscRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("QS_DISCRECORDS")) GTEST_SKIP() << "run by the ctest entries \"discrecords*\"";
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

// The baker: every record of the list taken from a copy of the sources
// (baked whole by the program, each row by its code in this process).
TEST_F(DiscRecords, TheBakerRefusesASourceWithoutANeededRecord) {
  const std::string dir = Test_TempDir("records_bake"), src = dir + "/src", out = dir + "/out";
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + Test_SourceDir() + "/disc' '" + src + "'").status);
  const std::string bake = BakedDisc_Program("bake") + " disc '" + src + "' '" + out + "'";
  Test_CommandRun whole = Test_RunCommand(bake);
  ASSERT_EQ(0, whole.status) << whole.output;
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    SCOPED_TRACE(std::string(r->file) + ": " + r->name);
    const std::string source = src + "/" + r->file;
    const std::vector<u8> original = Test_ReadFile(source), edited = WithoutRecord(original, *r);
    ASSERT_FALSE(edited.empty()) << "the source has no such record";
    ASSERT_TRUE(Test_WriteFile(source, edited));
    const Test_CommandRun run = BakeInProcess(src, out);
    if (r->hasDefaults) {
      // The engine has defaults: a warning, and the bake goes on, unless a
      // record or script of the disc names it: refused where it names it.
      EXPECT_EQ(1, Count(run.output, "bake: " + source + ": warning: " + Lack(*r) + "; " + r->absence)) << run.output;
      if (run.status != 0) {
        EXPECT_NE(std::string::npos, run.output.find(std::string("'") + r->name + "', which names nothing"))
            << run.output;
      }
      EXPECT_LE(run.status, 1) << run.output;
    } else {
      EXPECT_EQ(1, run.status) << run.output;
      EXPECT_NE(std::string::npos, run.output.find("bake: " + source + ": " + Lack(*r) + "; " + r->absence))
          << run.output;
      EXPECT_NE(0, access((out + "/" + r->file).c_str(), F_OK)) << "the refused output stays";
    }
    ASSERT_TRUE(Test_WriteFile(source, original));
    const Test_CommandRun again = BakeInProcess(src, out);
    EXPECT_EQ(0, again.status) << again.output;
  }
}

struct RecordRun {
  std::string dir;
  Test_CommandRun result;
  int frames = 0;
};

// A new game of the first world from power-on to the run state (some 1,620
// frames), and the proving ground from power-on to its win (some 2,990).
constexpr int kNewGameFrames = 1700;
constexpr int kProvingWinFrames = 3050;
const std::string kRunState = "ROZida::SwitchState 6 \xe2\x86\x92 7 (0)";
const std::string kWin = "ROZida::SwitchState 7 \xe2\x86\x92 15 (0)";

// A file of a disc copy and the bytes that replace it.
struct Edit {
  std::string path;
  std::vector<u8> bytes;
};

// The game executable on a copy of the baked disc with the edits made;
// tabled again unless untabled, which drops the table. input is a file of
// tools/inputs.
RecordRun Play(const std::string& name, const std::vector<Edit>& edits, bool untabled,
               const std::string& input = "title_new_game.inp", int frames = kNewGameFrames) {
  RecordRun r{Test_TempDir(("records_run_" + name).c_str()), {-1, ""}, frames};
  const std::string disc = r.dir + "/disc";
  bool copied = Test_RunCommand("cp -r '" + BakedDisc() + "' '" + disc + "'").status == 0;
  for (const Edit& e : edits) copied = copied && Test_WriteFile(disc + "/" + e.path, e.bytes);
  if (!copied) {
    r.result.output = "no copy";
    return r;
  }
  const std::string tabled =
      untabled ? (unlink((disc + "/" + DVD_HOST_TABLE_NAME).c_str()) == 0 ? "" : "no table") : BakedDisc_Retable(disc);
  if (!tabled.empty()) {
    r.result.output = tabled;
    return r;
  }
  r.result = Test_RunCommand(BakedDisc_Program("quickstep", r.dir) + " --disc '" + disc +
                             "' --fps 60 --input '" + Test_SourceDir() + "/tools/inputs/" + input + "' --log '" +
                             r.dir + "/run.log' --png-dir '" + r.dir + "/png' --frames " + std::to_string(frames) +
                             " --png-every " + std::to_string(frames));
  return r;
}

RecordRun PlayOne(const std::string& name, const std::string& path, const std::vector<u8>& bytes, bool untabled) {
  return Play(name, {{path, bytes}}, untabled);
}

std::string LastFrame(const RecordRun& r) {
  char png[32];
  snprintf(png, sizeof png, "/png/frame%06d.png", r.frames);
  return r.dir + png;
}

std::string Log(const RecordRun& r) { return Text(Test_ReadFile(r.dir + "/run.log")); }
std::string Tail(const std::string& log) { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }

// Runs each job, two at a time, in order.
std::vector<RecordRun> TwoAtATime(const std::vector<std::function<RecordRun()>>& jobs) {
  std::vector<RecordRun> runs;
  for (size_t i = 0; i < jobs.size(); i += 2) {
    std::future<RecordRun> second;
    if (i + 1 < jobs.size()) second = std::async(std::launch::async, jobs[i + 1]);
    runs.push_back(jobs[i]());
    if (second.valid()) runs.push_back(second.get());
  }
  return runs;
}

// The game: every record of the list taken from a copy of the baked disc.
// A needed record: a new game from power-on ends on the disc-error message
// before its run state. Records with defaults, all those of one file taken
// at once (one run shows each the same): the proving ground from power-on
// runs to its win on the defaults, with one line for each record.
// The "Data: Error" lines of a run without file's records that have
// defaults, less those naming one of those records (a script that names a
// record taken away, ballnchaincamera:changedesc, lacks it indeed).
int UnexplainedLacks(const std::string& log, const std::string& file) {
  int n = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    bool removed = false;
    for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
      char hash[16];
      snprintf(hash, sizeof hash, "'0x%08X'", Keystone::Crc32(r->name).Value());
      removed = removed || (r->hasDefaults && file == r->file &&
                            (line.find(std::string("'") + r->name + "'") != std::string::npos ||
                             line.find(hash) != std::string::npos));
    }
    n += removed ? 0 : 1;
  }
  return n;
}

TEST_F(DiscRecords, TheGameShowsTheDamageOrPlaysWithTheDefaultsToTheEnd) {
  std::vector<std::function<RecordRun()>> jobs;
  std::vector<std::string> defaultsFiles;  // one proving run each, first
  std::vector<u32> runOf((u32)NamedRecordId::COUNT);
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++)
    if (r->hasDefaults && std::find(defaultsFiles.begin(), defaultsFiles.end(), r->file) == defaultsFiles.end())
      defaultsFiles.push_back(r->file);
  for (const std::string& file : defaultsFiles) {
    std::vector<u8> edited = Test_ReadFile(BakedDisc() + "/" + file);
    for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
      if (!r->hasDefaults || file != r->file) continue;
      edited = WithoutRecord(edited, *r);
      ASSERT_FALSE(edited.empty()) << file << ": the baked file has no record " << r->name;
      runOf[i] = (u32)(std::find(defaultsFiles.begin(), defaultsFiles.end(), file) - defaultsFiles.begin());
    }
    std::string name = file.substr(file.rfind('/') + 1);
    jobs.push_back([name, file, edited] {
      return Play("defaults_" + name, {{file, edited}}, false, "proving.inp", kProvingWinFrames);
    });
  }
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    if (r->hasDefaults) continue;
    const std::vector<u8> edited = WithoutRecord(Test_ReadFile(BakedDisc() + "/" + r->file), *r);
    ASSERT_FALSE(edited.empty()) << r->file << ": the baked file has no record " << r->name;
    runOf[i] = (u32)jobs.size();
    const std::string name = r->name, file = r->file;
    jobs.push_back([name, file, edited] { return PlayOne(name, file, edited, false); });
  }
  const std::vector<RecordRun> runs = TwoAtATime(jobs);
  for (u32 i = 0; const NamedRecord* r = NamedRecord_At(i); i++) {
    SCOPED_TRACE(std::string(r->file) + ": " + r->name);
    const RecordRun& run = runs[runOf[i]];
    const std::string log = Log(run);
    if (r->hasDefaults) {
      EXPECT_EQ(0, run.result.status) << run.result.output << Tail(log);
      EXPECT_EQ(1, Count(log, std::string(r->file) + " " + Lack(*r) + "; " + r->absence)) << Tail(log);
      EXPECT_EQ(1, Count(log, Lack(*r))) << "one line";
      EXPECT_EQ(0, Count(log, "DVD: the disc file ")) << Tail(log);
      EXPECT_EQ(0, UnexplainedLacks(log, r->file)) << "no name the defaults leave without its thing" << Tail(log);
      const size_t running = log.find(kRunState);
      EXPECT_NE(std::string::npos, running) << "the mission runs";
      EXPECT_NE(std::string::npos, log.find(kWin, running == std::string::npos ? 0 : running)) << "and is won";
    } else {
      EXPECT_EQ(4, run.result.status) << run.result.output << Tail(log);
      EXPECT_EQ(1, Count(log, "DVD: the disc file ")) << Tail(log);
      EXPECT_EQ(1, Count(log, std::string("DVD: the disc file ") + r->file + " is damaged (it " + Lack(*r) + ")"))
          << Tail(log);
      EXPECT_EQ(0, Count(log, kRunState)) << "no game runs on it";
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
      Play("effects_400", {{"global/scripts/effects.ddf", std::vector<u8>(effects.begin(), effects.end())}}, false,
           "title_new_game.inp", 1100);
  const std::string log = Text(Test_ReadFile(run.dir + "/run.log"));
  EXPECT_EQ(0, run.result.status) << run.result.output;
  EXPECT_NE(std::string::npos, log.find(" → 21 ")) << "the title's world was not loaded: " << log;
  EXPECT_EQ(0, Count(log, "no room")) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
}

// universe.ddf replaced by another descriptor file, on a disc without its
// table: nothing but its loader can see it; the records it lacks are damage,
// and the start-up screen shows the message in its built-in text.
TEST_F(DiscRecords, AnotherDescriptorFileInTheUniversesPlaceShowsTheMessage) {
  const RecordRun run = Play("universe_swapped",
                             {{"global/scripts/universe.ddf", Test_ReadFile(BakedDisc() + "/global/scripts/wii.ddf")}},
                             true, "title_new_game.inp", 320);
  const std::string log = Log(run);
  EXPECT_EQ(4, run.result.status) << run.result.output << log;
  EXPECT_EQ(1, Count(log, "DVD: the disc file global/scripts/universe.ddf is damaged (it lacks the record ")) << log;
  EXPECT_TRUE(PngShowsText(LastFrame(run))) << LastFrame(run);
}

}  // namespace

namespace {

// The file's text with from replaced by to; empty when from is not there.
std::vector<u8> Replaced(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = Text(Test_ReadFile(BakedDisc() + "/" + file));
  const size_t at = text.find(from);
  if (at == std::string::npos) return {};
  text.replace(at, from.size(), to);
  return std::vector<u8>(text.begin(), text.end());
}

// A record's text changed in a copy tabled again, played to the change's
// use: exit status, and the one line it logs (with its file damaged, exit
// 4, the message on the last frame and no other line; else no other
// "Data: Error" line).
// A job that plays a copy of the baked disc with file's bytes edited, in a
// folder named after what.
std::function<RecordRun()> EditedRun(const char* prefix, const char* what, const char* file,
                                     const std::vector<u8>& edited, const char* input, int frames) {
  std::string name = std::string(prefix) + what;
  for (char& c : name)
    if (!isalnum((unsigned char)c)) c = '_';
  return [name, path = std::string(file), edited, in = std::string(input), frames] {
    return Play(name, {{path, edited}}, false, in, frames);
  };
}

struct LineRow {
  const char* what;
  const char* file;
  const char* from;
  const char* to;
  const char* input;
  int frames;
  int status;
  const char* line;
};

template <size_t N>
void ExpectTheLines(const LineRow (&rows)[N]) {
  std::vector<std::function<RecordRun()>> jobs;
  for (const LineRow& row : rows) {
    const std::vector<u8> edited = Replaced(row.file, row.from, row.to);
    ASSERT_FALSE(edited.empty()) << row.file << " holds no " << row.from;
    jobs.push_back(EditedRun("name_", row.what, row.file, edited, row.input, row.frames));
  }
  const std::vector<RecordRun> runs = TwoAtATime(jobs);
  for (size_t i = 0; i < N; i++) {
    SCOPED_TRACE(rows[i].what);
    const std::string log = Log(runs[i]);
    EXPECT_EQ(rows[i].status, runs[i].result.status) << runs[i].result.output << Tail(log);
    EXPECT_EQ(1, Count(log, rows[i].line)) << Tail(log);
    EXPECT_EQ(rows[i].status == 4 ? 1 : 0, Count(log, "DVD: the disc file ")) << Tail(log);
    EXPECT_EQ(rows[i].status == 4 ? 0 : 1, Count(log, "Data: Error")) << "that line alone" << Tail(log);
    if (rows[i].status == 4) {
      EXPECT_TRUE(PngShowsText(LastFrame(runs[i]))) << LastFrame(runs[i]);
    }
  }
}

// A name that a record hands the engine, renamed to one that is not on the
// disc, in a copy tabled again: one line naming it as written, its kind and
// its giver; where the game cannot play without it, its file is damaged
// (exit 4, the message on the last frame).
TEST_F(DiscRecords, ANameThatFindsNothingIsNamedOnce) {
  using Row = LineRow;
  const Row rows[] = {
      {"the button font's texture", "global/scripts/universe.ddf", "texture=\"font_button\"",
       "texture=\"font_button_gone\"", "title_new_game.inp", 200, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'font_button' (font) names the texture "
       "'font_button_gone', which is not on the disc)"},
      {"the mission's player", "global/scripts/wissions.ddf",
       "<playermgr player1create=\"hero_arm\"/>\n    <checkpoint marker=\"start_proving\"",
       "<playermgr player1create=\"hero_arm\" PlayerDesc=\"hero_m02\"/>\n    <checkpoint marker=\"start_proving\"",
       "proving.inp", 1450, 4,
       "DVD: the disc file global/scripts/wissions.ddf is damaged (its record 'm02' (mission) names the player "
       "descriptor 'hero_m02', which is not on the disc)"},
      {"the world's mission", "global/scripts/universe.ddf", "mission=\"m02\"", "mission=\"M02_gone\"", "proving.inp",
       1300, 4,
       "DVD: the disc file global/scripts/wissions.ddf is damaged (it lacks the mission 'M02_gone' that "
       "global/scripts/universe.ddf's record 'proving_world' (world) names)"},
      {"the mission's update function", "global/scripts/wissions.ddf", "update=\"m02_update\"",
       "update=\"m02_Update_gone\"", "proving.inp", 1450, 0,
       "Data: Error, the record 'm02' (mission) names the script function 'm02_Update_gone', which is not on the "
       "disc"},
      {"the world's caption", "global/scripts/universe.ddf", "caption=\"txt_world_proving\"",
       "caption=\"txt_World_gone\"", "proving.inp", 1200, 0,
       "Data: Error, the script function 'menu_rows_show' (global/scripts/frontend.ds), calling overlay_addtextnew, "
       "names the string 'txt_World_gone', which is not on the disc"},
      {"the hero's person", "global/scripts/player.ddf", "persondesc=\"playerform\"", "persondesc=\"playerform_gone\"",
       "proving.inp", 1100, 0,
       "Data: Error, the record 'player' (player) names the person descriptor 'playerform_gone', which is not on "
       "the disc"},
      {"the hero's animation table", "global/scripts/player.ddf", "animdesc=\"walker_anims\"",
       "animdesc=\"walker_anims_gone\"", "proving.inp", 1100, 0,
       "Data: Error, the record 'player' (player) names the animation table 'walker_anims_gone', which is not on "
       "the disc"},
      {"the loading icon's texture", "global/scripts/universe.ddf", "texture=\"loading_icon\"",
       "texture=\"loading_Icon_gone\"", "proving.inp", 1300, 0,
       "Data: Error, the record 'overlay' (overlay) names the texture 'loading_Icon_gone', which is not on the disc"},
      {"the hero's idle animation", "global/scripts/player.ddf", "anim=\"walker_idle\" blendtime=\"6\"",
       "anim=\"walker_Idle_gone\" blendtime=\"6\"", "proving.inp", 1100, 0,
       "Data: Error, the file global/scripts/player.ddf names the animation 'walker_Idle_gone', which is not on the disc"},
      {"the title's music", "global/scripts/universe.ddf", "music=\"music_title\"", "music=\"music_Title_gone\"",
       "title_new_game.inp", 1200, 0,
       "Data: Error, the file global/scripts/universe.ddf names the sound 'music_Title_gone', which is not on the "
       "disc"},
      {"the title's sky dome", "global/scripts/universe.ddf", "skydome=\"skydome\"", "skydome=\"skydome_Gone\"",
       "title_new_game.inp", 1200, 0,
       "Data: Error, the record 'title_world' (titlescreenworld) names the mesh 'skydome_Gone', which is not on the "
       "disc"},
      {"the title's start marker", "global/scripts/universe.ddf", "startmarker=\"start_title\"",
       "startmarker=\"start_Title_gone\"", "title_new_game.inp", 1200, 0,
       "Data: Error, the record 'title_world' (titlescreenworld) names the marker 'start_Title_gone', which is not on "
       "the disc"},
      {"the title's top picture", "global/scripts/universe.ddf", "top=\"title_top\"", "top=\"title_Top_gone\"",
       "title_new_game.inp", 1100, 0,
       "Data: Error, the record 'overlay' (overlay) names the texture 'title_Top_gone', which is not on the disc"},
  };
  ExpectTheLines(rows);
}

// A name field the game needs, left out of its record (it reads as 0 or
// empty, naming nothing), in a copy tabled again: told as a name that finds
// nothing, naming the record and the field; where the game cannot play
// without it, its file is damaged.
TEST_F(DiscRecords, ANeededFieldLeftOutIsNamed) {
  const LineRow rows[] = {
      {"the hero's person left out", "global/scripts/player.ddf", "persondesc=\"playerform\" ", "",
       "title_new_game.inp", 1200, 0,
       "Data: Error, the record 'player' (player) names no person descriptor: its field 'persondesc' is left out"},
      {"the hero's character left out", "global/scripts/player.ddf", "chardesc=\"walker\" ", "", "title_new_game.inp",
       1200, 0,
       "Data: Error, the record 'player' (player) names no character descriptor: its field 'chardesc' is left out"},
      {"the new-game world's mission left out", "global/scripts/universe.ddf", "mission=\"m01\" ", "",
       "title_new_game.inp", 1450, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'sample_world' (world) names no "
       "mission: its field 'mission' is left out)"},
      {"the mission's city folder left out", "global/scripts/wissions.ddf", "citypath=\"cities/sample\" ", "",
       "title_new_game.inp", 1450, 4,
       "DVD: the disc file global/scripts/wissions.ddf is damaged (its record 'm01' (mission) names no city "
       "folder: its field 'citypath' is left out)"},
      {"the mission's city file left out", "global/scripts/wissions.ddf", "cityfile=\"sample\"", "",
       "title_new_game.inp", 1450, 4,
       "DVD: the disc file global/scripts/wissions.ddf is damaged (its record 'm01' (mission) names no city file: "
       "its field 'cityfile' is left out)"},
      {"the title world's city folder left out", "global/scripts/universe.ddf",
       "<settings path=\"cities/sample\" file=\"sample\" startmarker=\"start_title\"",
       "<settings file=\"sample\" startmarker=\"start_title\"", "title_new_game.inp", 1200, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'title_world' (titlescreenworld) "
       "names no city folder: its field 'path' is left out)"},
      {"the text font's file left out", "global/scripts/universe.ddf", "<font file=\"global/ingame\" ", "<font ",
       "title_new_game.inp", 200, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'ingame' (freetype) names no font "
       "file: its field 'file' is left out)"},
      {"the button font's page left out", "global/scripts/universe.ddf",
       "<font name=\"font_button\" texture=\"font_button\">", "<font name=\"font_button\">", "title_new_game.inp",
       200, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'font_button' (font) names no "
       "texture: its field 'texture' is left out)"},
      {"the title world's hero given empty", "global/scripts/universe.ddf",
       "startmarker=\"start_title\" PlayerDesc=\"player\" music", "startmarker=\"start_title\" PlayerDesc=\"\" music",
       "title_new_game.inp", 1200, 4,
       "DVD: the disc file global/scripts/universe.ddf is damaged (its record 'title_world' (titlescreenworld) "
       "names no player descriptor: its field 'PlayerDesc' is left out)"},
  };
  ExpectTheLines(rows);
}

// A name renamed where a modder would rename it, in a copy tabled again (a
// script in its text form, which the game compiles), played to its use:
// the look-up itself names it once, as written, with its kind and who gave
// it (a record, a record's file, or the script function calling the
// native). Rows of one run share an edited copy (their uses do not meet)
// and it plays to the last of their uses; each gives its own line, and the
// run logs no other lack.
// A name as a binary file holds it: its hash, big-endian.
std::string Hash32(u32 h) { return {(char)(h >> 24), (char)(h >> 16), (char)(h >> 8), (char)h}; }
std::string Hash32(const char* name) { return Hash32(Keystone::Crc32(name).Value()); }

TEST_F(DiscRecords, EveryLookUpNamesWhatItDoesNotFind) {
  struct Row {
    int run;  // rows of a run share its copy, its input and its frames
    const char* what;
    const char* file;
    bool source;  // the file's text from the sources (a script), else the baked file's
    std::string from;  // bytes: a binary file's name is its hash
    std::string to;
    const char* input;
    int frames;        // to the use
    // "GIVER names the KIND 'NAME'", or " the KIND 'NAME'" for any giver; a
    // field left out: the whole line after "Data: Error, ".
    const char* lack;
  };
  const Row rows[] = {
      {0, "the hero's mesh", "global/scripts/player.ddf", false, "mesh=\"walker\"", "mesh=\"Walker_gone\"",
       "title_new_game.inp", 1350, " the mesh 'Walker_gone_lod0'"},
      {0, "the hero's skin", "global/scripts/player.ddf", false, "<skin name=\"walker\"",
       "<skin name=\"Walker_Skin_gone\"", "title_new_game.inp", 1350, " the texture 'Walker_Skin_gone'"},
      {0, "the hero's billboard", "global/scripts/player.ddf", false, "billboard=\"walker_bb\"",
       "billboard=\"walker_Bb_gone\"", "title_new_game.inp", 1350, " the texture 'walker_Bb_gone'"},
      {0, "the hero's skeleton", "global/scripts/player.ddf", false, "skeleton=\"walker_bones\" uselod",
       "skeleton=\"walker_Bones_gone\" uselod", "title_new_game.inp", 1350, " the skeleton 'walker_Bones_gone_lod0'"},
      {0, "a sound's project", "global/scripts/sounds.ddf", false,
       "<sound name=\"music_title\" id=\"4\" swpgroupid=\"0\" prjid=\"sample\"",
       "<sound name=\"music_title\" id=\"4\" swpgroupid=\"0\" prjid=\"Sample_gone\"", "title_new_game.inp", 1350,
       " the sound bank 'Sample_gone'"},
      {1, "the sounds' bank", "global/scripts/sndbnk.ddf", false, "<sfxbank file=\"sample\"",
       "<sfxbank_gone file=\"sample\"", "title_new_game.inp", 1350, " the sound bank 'sample'"},
      {1, "the hero's limbs", "global/scripts/player.ddf", false, "limbs=\"walker_limbs\"",
       "limbs=\"walker_Limbs_gone\"", "title_new_game.inp", 1350,
       "the record 'walker' (character) names the limbs 'walker_Limbs_gone_lod0'"},
      {1, "the hero's skin without its name", "global/scripts/player.ddf", false, "<skin name=\"walker\"", "<skin",
       "title_new_game.inp", 1350,
       "the record 'walker' (character) names no texture: its field 'skin.name' is left out"},
      {1, "the hero's animation table left out", "global/scripts/player.ddf", false, " animdesc=\"walker_anims\"", "",
       "title_new_game.inp", 1350,
       "the record 'player' (player) names no animation table: its field 'animdesc' is left out"},
      {2, "the bank's event groups", "global/scripts/sndbnk.ddf", false, "<sfxeventgroups name=\"sample\"",
       "<sfxeventgroups name=\"Sample_gone\"", "title_new_game.inp", 500, " the sfxeventgroups descriptor 'sample'"},
      // The front end as compiled: its fixed names are the engine's hashes, not their texts'.
      {2, "the title menu's function", "global/scripts/frontend.ds", false, Hash32(0x45F6E5B6u),
       Hash32("title_Menu_gone"), "title_new_game.inp", 1350,
       "the front end names the script function 'title_menu'"},
      {3, "a gunner's class", "levels/m02/m02.ds", true, "'pg_flamer_post', 'pg_flamer',",
       "'pg_flamer_post', 'pg_Flamer_gone',", "proving.inp", 1350, " the aiclass descriptor 'pg_Flamer_gone'"},
      {3, "the HUD's picture", "levels/m02/m02.ds", true, "addtexturestr('box',", "addtexturestr('box_X',",
       "proving.inp", 1350, " the texture 'box_X'"},
      {3, "the HUD's portrait", "levels/m02/m02.ds", true, "0.26, 'frame_walker', 3)", "0.26, 'frame_Walker_gone', 3)",
       "proving.inp", 1900, " the character descriptor 'frame_Walker_gone'"},
      {3, "the cut-scene's object", "levels/m02/m02.ds", true, "cutscene_play(world:obj('pg_scene'))",
       "cutscene_play(world:obj('pg_Scenx'))", "proving.inp", 1500, " the placed object 'pg_Scenx'"},
      {3, "a flip-book's frame", "global/scripts/archetyp.at", false, Hash32("pg_flip_b"), Hash32("pg_flip_gone"),
       "proving.inp", 1350, "the setting 'flip_meshes' of the archetype 'pg_flipbook' names the mesh '0x4AC1988B'"},
      // Labels matched against a list, said where the game matches them:
      // as a record is read (the engine's fixed lists), as a sound is
      // readied (the sound settings' groups), as a head is set up (its own
      // record's lists, the points of interest's types). The persons' file
      // in its text form, which the game reads as it reads the baked one.
      {0, "a capsule's bone", "global/scripts/player.ddf", false, "<capsule bone=\"head\"", "<capsule bone=\"heax\"",
       "title_new_game.inp", 1350, "the record 'walker_coll' (charactercollision) names the bone type 'heax'"},
      {0, "the hero's blows' group", "global/scripts/char.ddf", true, "affectedgroup=\"enemies\"",
       "affectedgroup=\"enemys\"", "title_new_game.inp", 1350,
       "the record 'playerform' (person) names the trigger group 'enemys'"},
      {1, "a capsule's zone", "global/scripts/player.ddf", false, "zone=\"head\"", "zone=\"heax\"",
       "title_new_game.inp", 1350, "the record 'walker_coll' (charactercollision) names the capsule zone 'heax'"},
      {2, "the sounds' group", "global/scripts/sounds.ddf", false, "<group name=\"sfx\">", "<group name=\"sfz\">",
       "title_new_game.inp", 1350, "the sound 'music_title' (sounds) names the sound group 'sfz'"},
      {2, "the hero's interest list", "global/scripts/char.ddf", true, "interest_list_name=\"hero_look\"",
       "interest_list_name=\"hero_lok\"", "title_new_game.inp", 1350,
       "the record 'playerform' (person) names the interest list 'hero_lok'"},
      {3, "the hero's interest type", "global/scripts/char.ddf", true, "interest_type=\"statue\"",
       "interest_type=\"statu\"", "proving.inp", 1350,
       "the record 'playerform' (person) names the interest type 'statu'"},
      // The engine's fixed lists: a table's move and a head's bone as the
      // records are read and the head set up, the sound group slots as the
      // settings register them (the settings' own group renamed as its
      // sounds' is) and a ducker joins them, a mission's movie as it starts.
      {2, "the portrait's walk", "global/scripts/char.ddf", true, "<set move=\"walkfwd\" anim=\"walk\"/>",
       "<set move=\"walkfwx\" anim=\"walk\"/>", "title_new_game.inp", 1350,
       "the record 'frame_anims' (animtable) names the move 'walkfwx'"},
      {2, "the hero's turning bone", "global/scripts/char.ddf", true, "bonename=\"head\"", "bonename=\"heax\"",
       "title_new_game.inp", 1350, "the record 'playerform' (person) names the bone type 'heax'"},
      {2, "the settings' group slot", "global/scripts/wii.ddf", false, "<group name=\"sfx\"/>",
       "<group name=\"sfz\"/>", "title_new_game.inp", 1350,
       "the sound settings record names the sound group 'sfz'"},
      {2, "the ducker's group", "global/scripts/wii.ddf", false, "dest=\"music|sfx\"", "dest=\"music|sfy\"",
       "title_new_game.inp", 1350, "the sound settings record's ducker names the sound group 'sfy'"},
      {3, "the mission's movie", "global/scripts/wissions.ddf", false,
       "<settings citypath=\"cities/proving\" cityfile=\"proving\"",
       "<settings premovie=\"fmv/samplx\" citypath=\"cities/proving\" cityfile=\"proving\"", "proving.inp", 1350,
       "the mission record's movie names the file 'fmv/samplx.thp'"},
      // The proving ground's station 2 (with the HUD's portrait, which run 3
      // takes away) and its rail camera's stretch.
      {5, "the palette copy's section", "levels/m02/m02.ds", true, "'walker', 'walker_blue', 'all', 0)",
       "'walker', 'walker_blue', 'alx', 0)", "proving.inp", 1850, " the palette section 'alx'"},
      {5, "the rail camera's rail", "levels/m02/m02.ds", true, "cam:setclosest('pg_cam_rail')",
       "cam:setclosest('pg_cam_raix')", "proving.inp", 2100, " the rail 'pg_cam_raix'"},
      {4, "the scout's new class", "levels/m01/m01_enemies.ds", true, "scout:changeclass({aiclass = 'enemy_fighter'})",
       "scout:changeclass({aiclass = 'enemy_Fighter_gone'})", "arena.inp", 2300,
       " the aiclass descriptor 'enemy_Fighter_gone'"},
      {4, "the thrower's goals", "global/scripts/ai_descs.ddf", false, "function=\"aienemy_throwgoals\"",
       "function=\"aienemy_Throwgoals_gone\"", "arena.inp", 1500,
       "the record 'enemy_thrower' (aiclass) names the script function 'aienemy_Throwgoals_gone'"},
      {4, "the challenge's voice line", "global/scripts/aienemy.ds", true, "ai:playvo('halt',",
       "ai:playvo('Halt_gone',", "arena.inp", 2300, " the voice line 'Halt_gone'"},
      {4, "the arena's voice line", "global/scripts/aienemy.ds", true, "gen_playvo('halt', true)",
       "gen_playvo('Halt_step_gone', true)", "arena.inp", 2300,
       "gen_playvo of the script function 'aienemy_arenavoice' (global/scripts/aienemy.ds) names the voice line "
       "'Halt_step_gone'"},
      {4, "the grunt spawner's creation function", "global/scripts/aienemy.ds", true,
       "function aienemy_huntcreate(ai)", "function aienemy_Huntcreate_gone(ai)", "arena.inp", 2300,
       // Both names come from binary files alone (the archetype, the compiled mission script): their hashes.
       "the setting 'creationcb' of the AI spawner '0xFDBCB709' names the script function '0x19D6633C'"},
      {4, "the pause menu's function", "global/scripts/frontend.ds", false, Hash32(0xDE879A82u),
       Hash32("pause_Menu_gone"), "arena.inp", 2450, "the front end names the script function 'pause_menu'"},
  };
  constexpr int kRuns = 6;
  std::vector<Edit> edits[kRuns];
  std::string input[kRuns];
  int frames[kRuns] = {};
  for (const Row& row : rows) {
    std::vector<Edit>& run = edits[row.run];
    auto same = std::find_if(run.begin(), run.end(), [&](const Edit& e) { return e.path == row.file; });
    if (same == run.end())
      same = run.insert(run.end(), Edit{row.file, Test_ReadFile(row.source ? Test_SourceDir() + "/disc/" + row.file
                                                                           : BakedDisc() + "/" + row.file)});
    std::string text = Text(same->bytes);
    const size_t at = text.find(row.from);
    ASSERT_NE(at, std::string::npos) << row.file << " holds no " << row.from;
    text.replace(at, row.from.size(), row.to);
    same->bytes.assign(text.begin(), text.end());
    ASSERT_TRUE(input[row.run].empty() || input[row.run] == row.input) << "one input a run";
    input[row.run] = row.input;
    frames[row.run] = std::max(frames[row.run], row.frames);
  }
  std::vector<std::function<RecordRun()>> jobs;
  for (int r = 0; r < kRuns; r++)
    jobs.push_back([r, e = edits[r], in = input[r], n = frames[r]] {
      return Play("lookup_" + std::to_string(r), e, false, in, n);
    });
  const std::vector<RecordRun> runs = TwoAtATime(jobs);
  for (int r = 0; r < kRuns; r++) {
    const std::string lacks = RecordedRuns_Lacks(Log(runs[r]));
    for (const Row& row : rows) {
      if (row.run != r) continue;
      SCOPED_TRACE(row.what);
      const bool leftOut = strstr(row.lack, " is left out") != nullptr;
      const std::string line = leftOut ? std::string("Data: Error, ") + row.lack
                                       : std::string(row.lack) + ", which is not on the disc";
      EXPECT_EQ(1, Count(lacks, line)) << lacks;
      const char* named = strstr(row.lack, " names ");
      EXPECT_EQ(0, Count(lacks, std::string("Data: Error, the data names") + (named ? named + 6 : row.lack)))
          << "a giver" << lacks;
    }
    // No line but those of the run's names (a mesh or skeleton is named at
    // each of its levels).
    for (size_t at = 0, end; at < lacks.size(); at = end + 1) {
      end = lacks.find('\n', at);
      const std::string line = lacks.substr(at, end - at);
      bool ours = false;
      for (const Row& row : rows) {
        // The last 'NAME' (or field left out), less a level's number.
        std::string name = row.lack;
        name = name.substr(0, name.rfind('\''));
        name = name.substr(name.rfind('\''));
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "_lod0") == 0) name.pop_back();
        ours = ours || (row.run == r && line.find(name) != std::string::npos);
      }
      EXPECT_TRUE(ours) << "run " << r << ": " << line;
    }
  }
}

// The English strings, 2,100 of them, past the game's room of 2,000: one
// line naming the file and the strings dropped; the game plays on, and no
// file is damaged.
TEST_F(DiscRecords, StringsPastTheRoomAreNamedWithTheirFile) {
  const std::string file = "global/scripts/wiistrus.txt";
  std::string text = Text(Test_ReadFile(Test_SourceDir() + "/disc/" + file));  // the text form, in its place
  if (!text.empty() && text.back() != '\n') text += '\n';
  int strings = 0;
  for (size_t at = 0; (at = text.find("\ntxt_", at)) != std::string::npos; at++) strings++;
  ASSERT_GT(strings, 50);
  for (int i = strings; i < 2100; i++) text += "txt_extra_" + std::to_string(i) + "\nExtra\n";
  const RecordRun run = Play("strings_past_the_room", {{file, std::vector<u8>(text.begin(), text.end())}}, false,
                             "title_new_game.inp", 200);
  const std::string log = Log(run);
  EXPECT_EQ(0, run.result.status) << run.result.output << Tail(log);
  EXPECT_EQ(1, Count(log, "DB: Error, the string file " + file +
                              " has 100 strings past the game's room, dropped ('txt_extra_2000' to 'txt_extra_2099')"))
      << Tail(log);
  EXPECT_EQ(0, Count(log, "DVD: the disc file ")) << Tail(log);
}

}  // namespace
