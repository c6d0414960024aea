// Loads that cannot find what they load, in-process on copies of the baked
// sample disc: each ends, within a second of the load, in a state the
// player can leave, never a wait. Continue of a saved game whose mission
// the disc lacks (the player's saves are shared by every disc) names the
// mission once and brings the title back, the save kept byte for byte; a
// save whose checkpoint the mission lacks starts at the mission's last; a
// mission whose start marker is not there runs without a hero, and the
// pause menu leaves it; a script's world start of a mission no world
// holds, and a world whose mission has no record, end on the disc-error
// screen with the home menu on; a script's transition to a marker that is
// not there goes back to the running game.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "game/mission.h"
#include "game/savegamehdr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/hbmmgr.h"

namespace {

// Where a load starts from.
enum class From {
  CONTINUE,    // the proving ground's save, continued from the title
  NEW_GAME,    // the world select's proving ground
  WORLDSTART,  // a script's world:worldstart on the title
  TRANSITION,  // a script's world:dotransition in the running proving ground
};
// Where it ends.
enum class End { TITLE, RUN, DISC_ERROR };

struct Load {
  const char* name;
  From from;
  const char* file = nullptr;  // a text file of the disc changed, or null
  const char* text = nullptr;  // its text replaced
  const char* by = nullptr;
  u32 saveMission = 0;         // CONTINUE: the save's mission rewritten (0 keeps it)
  s32 saveCheckpoint = -1;     // CONTINUE: the save's checkpoint rewritten (-1 keeps it)
  End end = End::TITLE;
  const char* line = nullptr;  // the log line that names what is missing, once
};

// The sub-folder of the NAND folder that holds the save files, or "".
std::string SaveFolder(const std::string& nand) {
  std::error_code e;
  for (auto it = std::filesystem::recursive_directory_iterator(nand, e); !e && it != std::filesystem::end(it);
       it.increment(e))
    if (it->path().filename() == "game1.dat") return it->path().parent_path().string();
  return "";
}

std::map<std::string, std::vector<u8>> FilesOf(const std::string& folder) {
  std::map<std::string, std::vector<u8>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = Test_ReadFile(e.path().string());
  return files;
}

// A game file whose game record names mission (in both game images) and
// whose mission record holds checkpoint (in both mission images) instead,
// 0 and -1 keeping them, its CRC made again; false when a record is not
// there. Each image: a count, then records of key, size and data.
bool RewriteSave(std::vector<u8>& file, u32 mission, s32 checkpoint) {
  struct Image {
    u32 at;
    bool game;
  };
  const Image images[] = {{132, false}, {30852, true}, {64644, false}, {95364, true}};
  int found = 0;
  for (const Image& image : images) {
    if (file.size() < image.at + 4) return false;
    u32 at = image.at + 4;
    for (u32 n = ReadBE32(&file[image.at]); n > 0 && at + 12 <= file.size(); n--) {
      const u32 key = ReadBE32(&file[at]), size = ReadBE32(&file[at + 4]);
      if (key == Mission::RECORD_KEY && size >= 4) {
        if (image.game && mission) WriteBE32(&file[at + 8], mission);
        if (!image.game && checkpoint >= 0) WriteBE32(&file[at + 8], (u32)checkpoint);
        found++;
      }
      at += 8 + size;
    }
  }
  WriteBE32(file.data(), SaveFile_BodyCrc(file.data(), (u32)file.size()));
  return found >= (mission ? 2 : 0) + (checkpoint >= 0 ? 2 : 0);
}

class DiscLoadsTest : public DamagedDiscFixture, public ::testing::WithParamInterface<Load> {
 protected:
  DiscLoadsTest() : DamagedDiscFixture("loads-nand") {}
  std::map<unsigned, int> firstFrame;  // the flow's states by the frame first seen in
  int frame = 0;

  void Step(u32 pressed = 0) {
    if (Root() && Root()->root) firstFrame.insert({f.mState, frame});
    Frame(pressed);
    frame++;
    if (Root() && Root()->root) firstFrame.insert({f.mState, frame});
  }
  bool To(unsigned state, int limit, u32 pressed = 0) {
    for (int n = 0; n < limit; n++) {
      if (f.mState == state) return true;
      Step(pressed);
    }
    return f.mState == state;
  }
  void Title() {
    Start();
    for (int n = 0; n < 6000 && !(Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN); n++)
      Step(n % 90 == 0 ? INPUT_BUTTON_A : 0);
    ASSERT_EQ(f.mState, ROZida::STATE_TITLE_RUN);
  }
  // Presses in turn, each followed by quiet frames.
  void Presses(std::initializer_list<u32> buttons, int quiet = 20) {
    for (u32 b : buttons) {
      Step(b);
      for (int n = 0; n < quiet; n++) Step();
    }
  }
  // The world select's second world (the proving ground) as a new game.
  void NewProvingGround() { Presses({INPUT_BUTTON_1, INPUT_BUTTON_DOWN, INPUT_BUTTON_A}); }
  // 1 until the pause menu is up, then its row picked.
  bool PausePick(int row) {
    for (int n = 0; n < 240 && f.mState != ROZida::STATE_PAUSE; n++) Step(n % 2 ? 0 : INPUT_BUTTON_1);
    if (f.mState != ROZida::STATE_PAUSE) return false;
    for (int n = 0; n < 30; n++) Step();
    for (int k = 1; k < row; k++) Presses({INPUT_BUTTON_DOWN});
    Step(INPUT_BUTTON_A);
    return true;
  }
  static void Script(const std::string& text) {
    static int n = 0;
    const std::string fn = "loadstest_do" + std::to_string(++n);
    const std::string src = "function " + fn + "()\n  " + text + "\nend\n";
    ASSERT_EQ(1, DScriptMgr::LoadScript(src.c_str(), (int)src.size(), "loadstest_do.ds"));
    HostScriptCall().Call(Keystone::Crc32(fn.c_str()).Value());
  }
};

TEST_P(DiscLoadsTest, EndsWhereThePlayerCanLeave) {
  const Load& c = GetParam();
  if (c.file) {
    const std::vector<u8> baked = Test_ReadFile(BakedDisc() + "/" + c.file);
    std::string text(baked.begin(), baked.end());
    const size_t at = text.find(c.text);
    ASSERT_NE(std::string::npos, at) << c.file;
    text.replace(at, strlen(c.text), c.by);
    dir = BakedDisc_Copy("loads-disc", {{c.file, std::vector<u8>(text.begin(), text.end())}});
    ASSERT_FALSE(dir.empty());
  }
  const std::string log = Test_TempDir("loads-log") + "/log";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));
  Title();
  if (HasFatalFailure()) return;

  std::map<std::string, std::vector<u8>> saves;
  unsigned loading = ROZida::STATE_LOAD_MISSION;
  switch (c.from) {
    case From::CONTINUE: {
      // The proving ground saves at its start; quit to the title, then the
      // save is made to name what the disc lacks, and continued.
      NewProvingGround();
      ASSERT_TRUE(To(ROZida::STATE_RUN, 3000)) << "in state " << f.mState;
      for (int n = 0; n < 60; n++) Step();
      ASSERT_TRUE(PausePick(3));
      ASSERT_TRUE(To(ROZida::STATE_TITLE_RUN, 3000)) << "in state " << f.mState;
      const std::string folder = SaveFolder(nand);
      ASSERT_FALSE(folder.empty()) << "no save made";
      std::vector<u8> game = Test_ReadFile(folder + "/game1.dat");
      ASSERT_TRUE(RewriteSave(game, c.saveMission, c.saveCheckpoint));
      ASSERT_TRUE(Test_WriteFile(folder + "/game1.dat", game));
      saves = FilesOf(folder);
      firstFrame.clear();
      Presses({INPUT_BUTTON_1, INPUT_BUTTON_A});
      break;
    }
    case From::NEW_GAME:
      firstFrame.clear();
      NewProvingGround();
      break;
    case From::WORLDSTART:
      // From the title's menu, where the title reads the request.
      Presses({INPUT_BUTTON_1});
      firstFrame.clear();
      Script("world:worldstart('m09')");
      break;
    case From::TRANSITION:
      NewProvingGround();
      ASSERT_TRUE(To(ROZida::STATE_RUN, 3000)) << "in state " << f.mState;
      for (int n = 0; n < 60; n++) Step();
      firstFrame.clear();
      Script("world:dotransition('start_nowhere', nil)");
      loading = ROZida::STATE_TRANSITION;
      break;
  }
  const unsigned ends[] = {ROZida::STATE_TITLE_RUN, ROZida::STATE_RUN, ROZida::STATE_DVD_ERROR};
  const unsigned end = ends[(int)c.end];
  for (int n = 0; n < 6000 && !(firstFrame.count(loading) && f.mState == end); n++) Step();
  ASSERT_TRUE(firstFrame.count(loading)) << "the load never started";
  ASSERT_EQ(end, f.mState) << "a wait";
  // Within a second of the load: the title's own load, the mission's start
  // or the disc-error screen.
  const unsigned next[] = {ROZida::STATE_TITLE_LOAD_TITLE, ROZida::STATE_START_MISSION, ROZida::STATE_DVD_ERROR};
  const unsigned first = c.from == From::TRANSITION ? ROZida::STATE_RUN : next[(int)c.end];
  ASSERT_TRUE(firstFrame.count(first));
  EXPECT_LE(firstFrame[first], firstFrame[loading] + 60);
  EXPECT_EQ(c.end == End::DISC_ERROR ? 1u : 0u, DVDHostBadFileCount());

  // And leaves it.
  switch (c.end) {
    case End::TITLE:
      Step(INPUT_BUTTON_1);
      Step();
      EXPECT_TRUE(Overlay::mpOverlay && Overlay::mpOverlay->IsPaused()) << "the title menu opens";
      break;
    case End::RUN:
      for (int n = 0; n < 120; n++) Step();
      EXPECT_TRUE(PausePick(3)) << "the pause menu opens";
      EXPECT_TRUE(To(ROZida::STATE_TITLE_RUN, 3000)) << "quit to the title: in state " << f.mState;
      break;
    case End::DISC_ERROR:
      Step();
      ASSERT_NE(nullptr, HBMmgr::mpMgr);
      EXPECT_EQ(0, HBMmgr::mpMgr->mMenuDisabled) << "the home menu's reset leaves it";
      break;
  }
  OSHostSetLogFile(nullptr);
  const std::vector<u8> bytes = Test_ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  if (c.line) {
    EXPECT_EQ(1, Count(text, c.line)) << text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
  }
  // A save the game cannot play is left as it was.
  if (c.end == End::TITLE && !saves.empty()) {
    EXPECT_TRUE(FilesOf(SaveFolder(nand)) == saves) << "the save files are kept byte for byte";
  }
}

const Load kLoads[] = {
    {"continue_mission_not_on_disc", From::CONTINUE, nullptr, nullptr, nullptr, 0xC0FFEE01, -1, End::TITLE,
     "the saved game names the mission '0xC0FFEE01', which is not on the disc"},
    {"continue_checkpoint_not_in_mission", From::CONTINUE, nullptr, nullptr, nullptr, 0, 9, End::RUN,
     "checkpoint 9 is outside the mission's 1 checkpoints, using 0"},
    {"new_game_start_marker_not_there", From::NEW_GAME, "global/scripts/wissions.ddf",
     "<checkpoint marker=\"start_proving\"", "<checkpoint marker=\"start_nowhere\"", 0, -1, End::RUN,
     "names the marker 'start_nowhere', which is not on the disc"},
    {"worldstart_mission_not_there", From::WORLDSTART, nullptr, nullptr, nullptr, 0, -1, End::DISC_ERROR,
     "it lacks the mission 'm09'"},
    {"new_game_world_mission_not_there", From::NEW_GAME, "global/scripts/universe.ddf", "mission=\"m02\"",
     "mission=\"m09\"", 0, -1, End::DISC_ERROR, "it lacks the mission 'm09'"},
    {"transition_marker_not_there", From::TRANSITION, nullptr, nullptr, nullptr, 0, -1, End::RUN,
     "names the marker 'start_nowhere', which is not on the disc"},
};

INSTANTIATE_TEST_SUITE_P(Loads, DiscLoadsTest, ::testing::ValuesIn(kLoads),
                         [](const ::testing::TestParamInfo<Load>& info) { return std::string(info.param.name); });

}  // namespace
