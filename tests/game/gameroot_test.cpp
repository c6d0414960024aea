// The game job through its frames over a small disc: the boot steps and
// their twelve settling frames, system.cnf and its defaults, the button font
// and the controller desc from the boot desc files, the root object's start
// and teardown, the developer menu, and the start-up disc-error screen.

#include "game/gameroot.h"

#include <cstring>
#include <string>

#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/input.h"
#include "core/job.h"
#include "game/gamestate.h"
#include "game/rozida.h"
#include "game/unittestgame.h"
#include "gfx/framebuffer.h"
#include "gfx/gltextmgr.h"
#include "gfx/romfont.h"
#include "host/dvd.h"
#include "host/pad.h"
#include "host/sc.h"
#include "sound/soundmgr.h"
#include "tests/game/gamejob_fixture.h"
#include "tests/support/systemcnf_rows.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/texwriter.h"
#include "ui/hbmmgr.h"

namespace {

const char kUniverse[] = R"(<descriptors>
<WiiInput name="wiiinput"><misc emitter_distance="0.3"/><accel play_radius="0.2"/></WiiInput>
<font name="font_button" texture="buttons"><char id="1" st="0 15 0 15"/></font>
</descriptors>)";

// A root object that counts its calls and reports done when told.
class CountingRoot : public UnittestRoot {
 public:
  explicit CountingRoot(const char* name) { SetName(name); }
  UnittestRoot* Create() override {
    creates++;
    return this;
  }
  void Destroy() override { destroys++; }
  void Update(float) override { updates++; }
  void Render() override {}
  int IsDone() override { return done; }
  int creates = 0, destroys = 0, updates = 0, done = 0;
};

// A root object that has nothing to run.
class RefusingRoot : public CountingRoot {
 public:
  using CountingRoot::CountingRoot;
  UnittestRoot* Create() override {
    creates++;
    return nullptr;
  }
};

class GameJobTest : public GameJobFixture {
 protected:
  void SetUp() override {
    GameJobFixture::SetUp();
    gtheROZida.SetName("flow");  // the job must find these tests' own roots
    SetUpFiles();
  }
  void TearDown() override {
    gtheROZida.SetName("Game Unittest");
    GameJobFixture::TearDown();
  }
  void SetUpFiles() {
    const char cnf[] = "BOOT2 = cdrom0:\\SLUS_123.45;1\nVMODE = PAL\n";
    WriteDiscFile("system.cnf", std::vector<u8>(cnf, cnf + sizeof cnf - 1));
    WriteText("global/scripts/universe.ddf", kUniverse);
    WriteText("global/scripts/wii.ddf", "<descriptors></descriptors>");
    TexRomDesc d;
    d.formatWord = 0x10810000u;  // I8
    d.width = 16;
    d.height = 16;
    WriteDiscFile(
        "global/global.wii",
        bake::DatasetImage({{DATASET_SLOT_TEXTURES,
                             {{Keystone::Crc32("buttons").Value(), TexWriter_Build(d, std::vector<u8>(256, 200))}}}}));
  }
  void WriteText(const char* name, const char* text) {
    WriteDiscFile(name, std::vector<u8>(text, text + strlen(text)));
  }
};

TEST_F(GameJobTest, BootSettlesTwelveFramesThenStartsTheGameRoot) {
  CountingRoot game("Game Unittest");
  Start();
  Frame();
  ASSERT_EQ(job->pUpdate, Game_Load);
  EXPECT_EQ(Root()->step, GAME_STEP_START);
  int stepOneDone = -1;
  for (int n = 1; n <= 200 && stepOneDone < 0; n++) {
    Frame();
    if (Root()->step == GAME_STEP_SETTLE) stepOneDone = n;
  }
  ASSERT_GT(stepOneDone, 0);
  EXPECT_EQ(Game_HostSettleFrames(), GAME_SETTLING_FRAMES);
  for (int n = 1; n < GAME_SETTLING_FRAMES; n++) {
    Frame();
    ASSERT_EQ(job->pUpdate, Game_Load) << n;
  }
  Frame();
  EXPECT_EQ(job->pUpdate, Game_Run);
  EXPECT_EQ(game.creates, 1);
  EXPECT_EQ(Root()->root, &game);
  EXPECT_EQ(Root()->step, GAME_STEP_RUNNING);

  // What the boot files set up.
  EXPECT_STREQ(Root()->systemCnf.videoMode, "pal");
  EXPECT_FLOAT_EQ(PADHostGetObjInterval(), 0.3f);
  PADHostParams p;
  ASSERT_TRUE(PADHostGetParams(3, &p));
  EXPECT_FLOAT_EQ(p.acc.x, 0.2f);
  Fontset* font = DB_GetFont("font_button");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(glTextMgr::maFonts.set, font);
  EXPECT_NE(GameState::pGS, nullptr);

  // Done: destroyed on the fifth frame after, the menu five frames later.
  Frame();
  EXPECT_EQ(game.updates, 1);
  game.done = 1;
  Frame();  // reports done
  Frame();  // step 4
  for (int n = 1; n < GAME_TEARDOWN_FRAMES; n++) Frame();
  EXPECT_EQ(game.destroys, 0);
  Frame();
  EXPECT_EQ(game.destroys, 1);
  EXPECT_EQ(Root()->root, nullptr);
  for (int n = 1; n < GAME_TEARDOWN_FRAMES; n++) Frame();
  EXPECT_EQ(Root()->step, GAME_STEP_BACK_TO_MENU);
  Frame();
  EXPECT_EQ(Root()->step, GAME_STEP_MENU);
  EXPECT_EQ(game.updates, 2);
}

// Every text SYSTEM.CNF may hold passes the start-up check, and the game
// boots with what its reader makes of it.
class SystemCnfBootTest : public GameJobTest, public testing::WithParamInterface<SystemCnfRow> {};

TEST_P(SystemCnfBootTest, TheStartUpCheckTakesItAndTheBootReadsIt) {
  const SystemCnfRow& r = GetParam();
  WriteText("system.cnf", r.text);
  std::string error;
  EXPECT_TRUE(DVDHostCheckSystemCnf((dir + "/system.cnf").c_str(), &error)) << error;
  Start();
  ASSERT_GT(BootToRun(), 0);
  const SystemCnf& cnf = Root()->systemCnf;
  EXPECT_EQ(cnf.code, r.code);
  EXPECT_STREQ(cnf.prefix, r.prefix);
  EXPECT_STREQ(cnf.productName, r.productName);
  EXPECT_STREQ(cnf.videoMode, r.videoMode);
}

INSTANTIATE_TEST_SUITE_P(Rows, SystemCnfBootTest, testing::ValuesIn(kSystemCnfRows));

TEST_F(GameJobTest, WithoutBootFilesTheDefaultsStayAndTheMenuRuns) {
  unlink((dir + "/system.cnf").c_str());
  unlink((dir + "/global/global.wii").c_str());
  WriteText("global/scripts/universe.ddf", "<descriptors></descriptors>");
  Start();
  ASSERT_GT(BootToRun(), 0);
  SystemCnf defaults{};  // zeroed, like the root, so the bytes past each text compare too
  SystemCnf_Init(&defaults);
  EXPECT_EQ(0, memcmp(&defaults, &Root()->systemCnf, sizeof defaults));
  EXPECT_EQ(DB_GetFont("font_button"), nullptr);
  EXPECT_EQ(Root()->step, GAME_STEP_MENU);
  EXPECT_EQ(Root()->root, nullptr);
  EXPECT_NE(GameState::pGS, nullptr);
  // A menu of the one flow object: up and down stay on it (A would start it).
  ASSERT_EQ(UnittestMgr_NumEntries(), 1u);
  for (u32 keys : {INPUT_BUTTON_UP, INPUT_BUTTON_DOWN}) Frame(keys);
  EXPECT_EQ(Root()->menuSelection, 0u);
  EXPECT_EQ(Root()->step, GAME_STEP_MENU);
}

TEST_F(GameJobTest, MenuWrapsAndStartsTheSelectedEntry) {
  Start();
  ASSERT_GT(BootToRun(), 0);
  ASSERT_EQ(Root()->step, GAME_STEP_MENU);
  {
    CountingRoot only("only");
    u32 at = 0;
    ASSERT_EQ(UnittestMgr_FindName("only", &at), &only);
    Root()->menuSelection = at;
    if (UnittestMgr_NumEntries() == 1) {
      Frame(INPUT_BUTTON_UP);
      EXPECT_EQ(Root()->menuSelection, 0u);
      Frame(INPUT_BUTTON_DOWN);
      EXPECT_EQ(Root()->menuSelection, 0u);
    }
  }
  CountingRoot a("a"), b("b"), c("c");
  UnittestMgr_Sort();
  u32 n = UnittestMgr_NumEntries();
  Root()->menuSelection = 0;
  Frame(INPUT_BUTTON_UP);
  EXPECT_EQ(Root()->menuSelection, n - 1);
  Frame(INPUT_BUTTON_DOWN);
  EXPECT_EQ(Root()->menuSelection, 0u);
  u32 at = 0;
  ASSERT_EQ(UnittestMgr_FindName("b", &at), &b);
  Root()->menuSelection = at;
  Frame(INPUT_BUTTON_1);
  EXPECT_EQ(b.creates, 1);
  EXPECT_EQ(Root()->step, GAME_STEP_RUNNING);
  EXPECT_EQ(Root()->root, &b);
  b.done = 1;
  for (int i = 0; i < 20 && Root()->step != GAME_STEP_MENU; i++) Frame();
  EXPECT_EQ(b.destroys, 1);

  // An entry whose Create gives nothing leaves the menu up.
  RefusingRoot refusing("refusing");
  ASSERT_EQ(UnittestMgr_FindName("refusing", &at), &refusing);
  Root()->menuSelection = at;
  Frame(INPUT_BUTTON_A);
  EXPECT_EQ(refusing.creates, 1);
  EXPECT_EQ(Root()->step, GAME_STEP_MENU);
  EXPECT_EQ(Root()->root, nullptr);
  Frame();
}

struct DiscMessageCase {
  u8 language;
  s32 status;
  const char* start;  // of the text drawn; null: nothing drawn
};

TEST_F(GameJobTest, DiscMessagesByLanguageAndStatus) {
  const DiscMessageCase cases[] = {
      {SC_LANG_JAPANESE, DVD_STATE_RETRY, "The Disc could not be read."},
      {SC_LANG_GERMAN, DVD_STATE_RETRY, "Diese Disc kann nicht"},
      {SC_LANG_SPANISH, DVD_STATE_RETRY, "No se puede leer"},
      {SC_LANG_FRENCH, DVD_STATE_RETRY,
       "Impossible de lire le disque. Veuillez vous\nr\xe9"
       "f\xe9rer"},
      {SC_LANG_ITALIAN, DVD_STATE_RETRY, "Impossibile leggere"},
      {SC_LANG_DUTCH, DVD_STATE_RETRY, "De disk kan niet worden gelezen."},
      {SC_LANG_KOREAN, DVD_STATE_NO_DISK, "Please insert"},
      {SC_LANG_DUTCH, DVD_STATE_WRONG_DISK, "Plaats de disk"},
      {SC_LANG_ENGLISH, DVD_STATE_BUSY, nullptr},
      {SC_LANG_ENGLISH, DVD_STATE_FATAL_ERROR, nullptr},
  };
  for (const DiscMessageCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.status));
    const char* text = Game_HostDvdErrorText(c.status, c.language);
    if (!c.start) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(0, strncmp(text, c.start, strlen(c.start)));
  }
}

TEST_F(GameJobTest, DiscErrorDuringTheBootHoldsTheStepUntilTheDriveRecovers) {
  SCHostSetLanguage(SC_LANG_JAPANESE);
  Start();
  Frame();
  Frame();  // step 0 ran: the streaming manager now reports disc errors
  ASSERT_EQ(Root()->step, GAME_STEP_WAIT_FILES);
  // The drive reports a retry; the content layer's error reaches the
  // streaming manager, whose update in the boot step calls back.
  DVDHostPushDriveStatus(DVD_STATE_RETRY, 0);
  ContentMgr::mErrorCode = 1;
  Frame();
  ASSERT_EQ(job->pUpdate, Game_DvdError);
  EXPECT_NE(gpFontData, nullptr);
  for (int i = 0; i < 5; i++) Frame();
  EXPECT_EQ(job->pUpdate, Game_DvdError);
  Game_OnDvdError(1, Root());  // a second report keeps the boot step to return to
  EXPECT_EQ(Root()->step, GAME_STEP_WAIT_FILES);
  DVDHostClearDriveStatus();
  ContentMgr::mErrorCode = 0;
  Frame();  // status 0: the font goes, the boot step comes back
  EXPECT_EQ(gpFontData, nullptr);
  EXPECT_EQ(job->pUpdate, Game_Load);
  EXPECT_GT(BootToRun(), 0);
}

}  // namespace
