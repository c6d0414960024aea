// The flow's waits on the disc end, in-process through the game flow on
// copies of the baked sample disc, each with one file changed: what a wait
// needs that cannot come (a status script cut to nothing or to a comment or
// replaced by another script, the language file missing, cut to nothing,
// zeroed or holding a data set, the font, the archetypes, a sound project or
// a city's stream file missing, a city file without the grid its world
// names, a mission naming a city or a mission that is not there, a world's
// city whose name as the game queues it is too long, within a second of
// the load) ends on the disc-error screen, the file named once in the log: the start-up screen
// with its built-in text at boot, the flow's own once its status script is
// in. A mission script without its "prestartupdone" starts its mission.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/gameroot.h"
#include "host/os.h"
#include "host/sc.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/textelement.h"

namespace {

// A copy of the baked disc in dir with file's bytes replaced by bytes, or
// the file removed; "" or what failed. The one place these tests change a
// disc copy.
std::string DiscCopyWith(const std::string& dir, const std::string& file, const std::string& bytes,
                         bool remove = false) {
  Test_CommandRun copy = Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + dir + "'");
  if (copy.status != 0) return copy.output;
  const std::string path = dir + "/" + file;
  if (remove) {
    if (std::remove(path.c_str()) != 0) return path + ": not removed";
  } else {
    FILE* out = fopen(path.c_str(), "wb");
    const bool written = out && fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out) fclose(out);
    if (!written) return path + ": not written";
  }
  // Tabled again: what the loaders do with it is under test, not the drive.
  return BakedDisc_Retable(dir);
}

std::string BakedFile(const std::string& file) {
  const std::vector<u8> bytes = Test_ReadFile(BakedDisc() + "/" + file);
  return std::string(bytes.begin(), bytes.end());
}

// text with its first from replaced by to ("" when from is not there, which
// the test then reports as a file it could not change).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  return at == std::string::npos ? std::string() : text.replace(at, from.size(), to);
}

class DiscWaitsTest : public DamagedDiscFixture {
 protected:
  DiscWaitsTest() : DamagedDiscFixture("waits-nand") {}
  std::map<unsigned, int> firstFrame;  // the flow's states by the frame first seen in
  bool OnStartUpScreen() const { return job->pUpdate == Game_DvdError; }
  bool OnFlowScreen() const { return Root() && Root()->root && f.mState == ROZida::STATE_DVD_ERROR; }
  // Plays the changed disc from power-on (the warnings skipped, the save
  // data made, a new game from the title's world select) until it is on a
  // disc-error screen with a file reported, at most 4,000 frames; the log.
  std::string PlayToTheError(const std::string& file, const std::string& bytes, bool remove) {
    dir = Test_TempDir("waits_disc");
    EXPECT_EQ("", DiscCopyWith(dir, file, bytes, remove));
    const std::string log = Test_TempDir("waits_log") + "/log";
    EXPECT_TRUE(OSHostSetLogFile(log.c_str()));
    Start();
    firstFrame.clear();
    int n = 0;
    for (; n < 4000 && !(DVDHostBadFileCount() > 0 && (OnStartUpScreen() || OnFlowScreen())); n++) {
      if (Root() && Root()->root) firstFrame.insert({f.mState, n});
      if (Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN)
        TitleFrame(n);
      else
        Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    }
    if (Root() && Root()->root) firstFrame.insert({f.mState, n});
    for (int n = 0; n < 60; n++) Frame();  // it stays there
    OSHostSetLogFile(nullptr);
    const std::vector<u8> text = Test_ReadFile(log);
    return std::string(text.begin(), text.end());
  }
  // The message of the screen the game is on: the start-up screen's
  // built-in text, or the flow's from the status script, over a panel.
  void ExpectTheMessage(bool startUp) {
    if (startUp) {
      EXPECT_TRUE(OnStartUpScreen()) << "state " << f.mState;
      EXPECT_NE(nullptr, Game_HostDvdErrorText(DVDGetDriveStatus(), SCGetLanguage()));
    } else {
      ASSERT_TRUE(OnFlowScreen()) << "state " << f.mState << (OnStartUpScreen() ? " (the start-up screen)" : "");
      EXPECT_EQ(
          (std::vector<std::string>{"The disc could not be read.", "Eject the disc, check it and insert it again."}),
          LayerTexts(Overlay::NUM_LAYERS - 1));
    }
    EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
    const std::vector<u8> efb = DrawnFrame();
    EXPECT_TRUE(FrameShowsText(efb.data(), GX_EFB_WIDTH, GX_EFB_HEIGHT));
  }
};

// How a case changes its file.
enum class Edit { REMOVE, EMPTY, COMMENT, ZEROED, COPY, REPLACE };

struct Unfit {
  const char* name;
  const char* file;  // the file changed
  Edit edit;
  const char* from;   // COPY: the file copied in; REPLACE: the text replaced
  const char* to;     // REPLACE: its replacement
  const char* named;  // the file the report names
  bool startUp;       // the start-up screen (its text built in), else the flow's
  // The flow's state whose wait the error ends within a second of its
  // start (0: none checked).
  unsigned waiting = 0;
};

class DiscUnfitTest : public DiscWaitsTest, public ::testing::WithParamInterface<Unfit> {};

// Each needed file whose wait would otherwise last for good.
TEST_P(DiscUnfitTest, EndsOnTheDiscErrorScreen) {
  const Unfit& c = GetParam();
  const std::string baked = BakedFile(c.file);
  ASSERT_FALSE(baked.empty()) << c.file;
  std::string bytes;
  switch (c.edit) {
    case Edit::REMOVE:
    case Edit::EMPTY: break;
    case Edit::COMMENT: bytes = "-- a comment, nothing else\n"; break;
    case Edit::ZEROED: bytes.assign(baked.size(), '\0'); break;
    case Edit::COPY: bytes = BakedFile(c.from); break;
    case Edit::REPLACE: bytes = Replaced(baked, c.from, c.to); break;
  }
  ASSERT_TRUE(c.edit <= Edit::EMPTY || !bytes.empty()) << c.name;
  const std::string log = PlayToTheError(c.file, bytes, c.edit == Edit::REMOVE);
  const std::string tail = log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  EXPECT_EQ(1u, DVDHostBadFileCount()) << tail;
  EXPECT_EQ(1, Count(log, "DVD: the disc file ")) << tail;
  EXPECT_EQ(1, Count(log, std::string("DVD: the disc file ") + c.named + " is damaged")) << tail;
  ExpectTheMessage(c.startUp);
  if (c.waiting) {
    ASSERT_TRUE(firstFrame.count(c.waiting) && firstFrame.count(ROZida::STATE_DVD_ERROR)) << tail;
    EXPECT_LE(firstFrame[ROZida::STATE_DVD_ERROR], firstFrame[c.waiting] + 60) << tail;
  }
}

const Unfit kUnfit[] = {
    {"utiistat_empty", "global/scripts/utiistat.ds", Edit::EMPTY, nullptr, nullptr, "global/scripts/utiistat.ds", true},
    {"utiistat_comment", "global/scripts/utiistat.ds", Edit::COMMENT, nullptr, nullptr, "global/scripts/utiistat.ds",
     true},
    {"sgiistat_empty", "global/scripts/sgiistat.ds", Edit::EMPTY, nullptr, nullptr, "global/scripts/sgiistat.ds", true},
    {"sgiistat_comment", "global/scripts/sgiistat.ds", Edit::COMMENT, nullptr, nullptr, "global/scripts/sgiistat.ds",
     true},
    {"sgiistat_another_script", "global/scripts/sgiistat.ds", Edit::COPY, "global/scripts/utiistat.ds", nullptr,
     "global/scripts/sgiistat.ds", true},
    {"strings_empty", "global/scripts/wiistrus.txt", Edit::EMPTY, nullptr, nullptr, "global/scripts/wiistrus.txt",
     true},
    {"strings_missing", "global/scripts/wiistrus.txt", Edit::REMOVE, nullptr, nullptr, "global/scripts/wiistrus.txt",
     true},
    {"font_missing", "global/ingame.ttf", Edit::REMOVE, nullptr, nullptr, "global/ingame.ttf", true},
    {"archetypes_missing", "global/scripts/archetyp.at", Edit::REMOVE, nullptr, nullptr, "global/scripts/archetyp.at",
     false},
    {"sound_project_missing", "sound/sample.fev", Edit::REMOVE, nullptr, nullptr, "sound/sample.fev", false},
    {"city_stream_file_missing", "cities/sample/sample_m.wii", Edit::REMOVE, nullptr, nullptr,
     "cities/sample/sample_m.wii", false},
    {"strings_zeroed", "global/scripts/wiistrus.txt", Edit::ZEROED, nullptr, nullptr, "global/scripts/wiistrus.txt",
     true},
    {"strings_a_data_set", "global/scripts/wiistrus.txt", Edit::COPY, "global/global.wii", nullptr,
     "global/scripts/wiistrus.txt", true},
    {"title_city_without_its_grid", "cities/sample/sample.wii", Edit::COPY, "global/a_plyr.wii", nullptr,
     "cities/sample/sample.wii", false},
    {"mission_city_not_there", "global/scripts/wissions.ddf", Edit::REPLACE,
     "citypath=\"cities/sample\" cityfile=\"sample\"", "citypath=\"cities/nowhere\" cityfile=\"nowhere\"",
     "cities/nowhere/nowhere.wii", false},
    // A world's city whose folder and name, joined and queued with ".wii",
    // pass the file layer's 63 bytes: a mission's, and the title's.
    {"mission_city_name_too_long", "global/scripts/wissions.ddf", Edit::REPLACE,
     "citypath=\"cities/sample\" cityfile=\"sample\"",
     "citypath=\"cities/moves_yard_north_harbour\" cityfile=\"moves_yard_north_harbour_night\"",
     "cities/moves_yard_north_harbour/moves_yard_north_harbour_night.wii", false, ROZida::STATE_LOAD_MISSION},
    {"title_city_name_too_long", "global/scripts/universe.ddf", Edit::REPLACE,
     "path=\"cities/sample\" file=\"sample\" startmarker=\"start_title\"",
     "path=\"cities/sample\" file=\"sssssssssssssssssssssssssssssssssssssssssssssssssss\" startmarker=\"start_title\"",
     "cities/sample/sssssssssssssssssssssssssssssssssssssssssssssssssss.wii", false, 22 /* the title's world loading */},
    {"world_mission_not_there", "global/scripts/universe.ddf", Edit::REPLACE, "mission=\"m01\"", "mission=\"m09\"",
     "global/scripts/wissions.ddf", false},
};

INSTANTIATE_TEST_SUITE_P(Waits, DiscUnfitTest, ::testing::ValuesIn(kUnfit),
                         [](const ::testing::TestParamInfo<Unfit>& info) { return std::string(info.param.name); });

// A mission script without "prestartupdone" (its function renamed, or the
// script a comment only): the missing function counts as true, and the
// mission starts and runs.
class DiscPreStartupTest : public DiscWaitsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscPreStartupTest, AMissionScriptWithoutItStartsItsMission) {
  const std::string script = "levels/m01/m01.ds", kept = BakedFile(script);
  const std::string bytes =
      GetParam() ? std::string("-- nothing\n") : Replaced(kept, "function m01_prestartupdone(", "function m01_gone(");
  ASSERT_FALSE(bytes.empty());
  dir = Test_TempDir("waits_mission_disc");
  ASSERT_EQ("", DiscCopyWith(dir, script, bytes));
  EnterMission();
  EXPECT_EQ(ROZida::STATE_RUN, f.mState);
  EXPECT_EQ(0u, DVDHostBadFileCount());
}

INSTANTIATE_TEST_SUITE_P(Waits, DiscPreStartupTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "script_a_comment" : "function_renamed");
                         });

}  // namespace
