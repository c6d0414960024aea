// Home-button glue through the host menu and recorded remotes: the
// resource files completing the record, HOME opening the menu (pointers,
// sounds) and a choice closing it, HOME ignored on an incomplete record,
// a pointer the opening switches on at rest, a ban whose icon does not
// exist, the ban icon's drawing.

#include "ui/hbmmgr.h"

#include <cstring>
#include <string>

#include "core/controllermgr.h"
#include "core/input.h"
#include "gfx/framebuffer.h"
#include "gfx/matrix.h"
#include "host/ax.h"
#include "host/gx.h"
#include "host/os.h"
#include "host/pad.h"
#include "host/sc.h"
#include "sound/soundmgr.h"
#include "tests/support/testutil.h"
#include "tests/ui/ui_fixture.h"

namespace {

u32 gFrame = 0;
u32 FrameSource() { return gFrame; }
u64 gTicks = 0;
u64 TickSource() { return gTicks; }

class HBMmgrTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    AIHostSetInline(true);  // the sound manager's audio clock runs inline
    gFrame = 0;
    gTicks = 1000;
    PADHostSetFrameSource(FrameSource);
    OSHostSetTickSource(TickSource);
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(1));
    HBMmgr::Create();
    ASSERT_NE(HBMmgr::mpMgr, nullptr);
    HBMmgr::SetHomeMenuReady(1, (int)H("ban"));
    ControllerMgr::TurnAllWiiPointersOff();
  }
  void TearDown() override {
    HBMmgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    PADHostSetFrameSource(nullptr);
    OSHostSetTickSource(nullptr);
    SCHostSetLanguage(SC_LANG_ENGLISH);
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    AXQuit();
    AIReset();
    OverlayTest::TearDown();
  }
  static HBMmgr* M() { return HBMmgr::mpMgr; }
  static void Load(const char* text) {
    std::string err;
    ASSERT_TRUE(PADHostLoadScriptText(text, "hbm", &err)) << err;
  }
  // Hands file n over as the file database would.
  static void Arrive(int n, int status = 1) {
    void* data = _Mem_Alloc(16);
    memset(data, 0, 16);
    HBMmgr::HBMLoadFileCB(nullptr, data, 16, reinterpret_cast<void*>((uintptr_t)n), status);
    if (status != 1) Mem_Free(data);
  }
  static void AllFiles() {
    for (int n = 1; n <= HBMmgr::NUM_FILES; n++) Arrive(n);
  }
  // One outer-loop frame: the controllers, then the menu; its result.
  static int Frame() {
    ControllerMgr::Update(1.0f / 60.0f);
    gFrame++;
    return HBMmgr::WiiHomeMenuUpdate();
  }
  static bool Pointer(int channel) {
    PADHostParams p;
    return PADHostGetParams(channel, &p) && p.dpdEnabled;
  }
  static int Pauses() { return Keystone::Sound::SoundMgrSingleton::Instance().GetPauseCount(); }
  void AdvanceMs(int ms) { gTicks += (u64)ms * (OS_TIMER_CLOCK / 1000); }
};

TEST_F(HBMmgrTest, TheSixthFileCompletesTheRecordAndAFailedOneNeverCounts) {
  SCHostSetLanguage(SC_LANG_KOREAN);
  HBMmgr::WiiHomeMenuInit(1);
  EXPECT_EQ(M()->mRecord.language, 1) << "an unknown language is English";
  EXPECT_EQ(M()->mRecord.flag, 3u);
  Arrive(2, 4);  // open or read failed
  for (int n = 1; n <= 5; n++) Arrive(n);
  EXPECT_EQ(M()->mLoadedFiles, 5);
  EXPECT_EQ(M()->mRecord.workMemory, nullptr);
  Arrive(6);
  EXPECT_EQ(M()->mLoadedFiles, 6);
  EXPECT_NE(M()->mRecord.workMemory, nullptr);
  EXPECT_EQ(M()->mRecord.workSize, HBMmgr::WORK_SIZE);
  EXPECT_EQ(M()->mRecord.iconSize, 16u);
  EXPECT_EQ(M()->mRecord.layoutArchive, M()->mapFiles[0]);
  EXPECT_EQ(M()->mRecord.messageTable, M()->mapFiles[5]);
  EXPECT_FLOAT_EQ(M()->mRecord.wideScale, 1.0f);
}

TEST_F(HBMmgrTest, HomeOpensTheMenuAndAChoiceClosesItOnce) {
  const std::string log = Test_TempDir("hbmmgr") + "/log.txt";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));
  HBMmgr::WiiHomeMenuInit(0);
  HBMmgr::SetHomeMenuEnable(1);
  Load("0: connect\n.\nHOME\n.\nHOME\nHOME\n.\nDOWN\n.\nA\n*4\n");
  for (int i = 0; i < 4; i++) EXPECT_EQ(Frame(), 0);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0) << "HOME before the record is complete";
  AllFiles();
  EXPECT_FALSE(Pointer(0));
  EXPECT_EQ(Frame(), 0);  // HOME
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  EXPECT_TRUE(Pointer(0)) << "player 1's cursors are off: its pointer comes on";
  EXPECT_EQ(Pauses(), 1);
  EXPECT_NE(M()->mpSoundBuffer, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(Frame(), 0);  // held HOME, release, DOWN, release
  EXPECT_EQ(Frame(), HBMmgr::RESULT_RESET);
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_FALSE(Pointer(0));
  EXPECT_EQ(Pauses(), 0);
  EXPECT_EQ(M()->mpSoundBuffer, nullptr);
  EXPECT_EQ(Frame(), 0) << "the choice is reported once";
  OSHostSetLogFile(nullptr);
  const std::vector<u8> text = Test_ReadFile(log);
  const std::string said(text.begin(), text.end());
  EXPECT_NE(said.find("EnableDPD on channel 0\n"), std::string::npos) << said;
  EXPECT_NE(said.find("DisableDPD on channel 0\n"), std::string::npos) << "the same channel, numbered one way";
}

// The pointer is off before HOME (the cursors are), so the frame that opens
// the menu reads none: it shows from the next frame where the remote already
// pointed, over "Reset", at rest, and the highlight stays on "Close" until
// the pointer moves; a jump onto "Return to Menu" that the screen made (a
// window resized under a resting mouse) leaves it there too.
TEST_F(HBMmgrTest, ThePointerTheOpeningSwitchesOnRestsUntilItMoves) {
  HBMmgr::WiiHomeMenuInit(0);
  HBMmgr::SetHomeMenuEnable(1);
  AllFiles();
  Load("0: connect ptr=0,0\nptr=0,0 HOME\nptr=0,0 *3\nptr=0,-0.29 rest\nptr=0,-0.29\nptr=0,0\nptr=0,-0.29\n");
  Frame();
  Frame();  // HOME
  ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  for (int i = 0; i < 5; i++) {
    Frame();
    EXPECT_EQ(HBMHostGetCursor(), HBM_SELECT_CLOSE) << i;
  }
  Frame();  // onto "Reset"
  EXPECT_EQ(HBMHostGetCursor(), HBM_SELECT_RESET);
  Frame();  // onto "Return to Menu"
  EXPECT_EQ(HBMHostGetCursor(), HBM_SELECT_RETURN_TO_MENU);
}

// The menu is drawn over the frame the game stopped on, every frame it is
// up (the menu's own drawing leaves the GX state behind it).
TEST_F(HBMmgrTest, TheStoppedFrameStaysBehindTheMenu) {
  HBMmgr::WiiHomeMenuInit(0);
  HBMmgr::SetHomeMenuEnable(1);
  AllFiles();
  Load("0: connect\n.\nHOME\n.\n*4\n");
  Frame();
  Frame();
  GXSetCopyClear(GXColor{255, 0, 0, 255}, 0xFFFFFF);
  glClear(3);  // the game's last frame: red
  Frame();     // HOME
  ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    wiiglSwapBuffers(true);
    Frame();
    const GXColor corner = GXHostGetPixel(8, 8);  // beside the menu's panel, under its shade
    EXPECT_GT(corner.r, 60);
    EXPECT_LT(corner.g, 20);
    EXPECT_LT(corner.b, 20);
  }
}

TEST_F(HBMmgrTest, APlayerWithACursorKeepsItsPointer) {
  AllFiles();
  HBMmgr::SetHomeMenuEnable(1);
  Overlay::mpOverlay->mab2DCursor[0] = 1;
  Load("0: connect\n.\nHOME\n.\nB\n.\n");
  Frame();
  Frame();
  const bool before = Pointer(0);
  Frame();
  ASSERT_EQ(HBMmgr::IsHomeMenuStart(), 1);
  EXPECT_EQ(Pointer(0), before);
  Frame();
  EXPECT_EQ(Frame(), 0) << "B closes the menu: back to the game";
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_EQ(Pointer(0), before);
}

// No stream file holds the ban icon here: the ban ends at once instead of
// waiting for it, and HOME works again.
TEST_F(HBMmgrTest, ABanWhoseIconDoesNotExistEndsAndHomeWorksAgain) {
  AllFiles();
  Load("0: connect\n.\nHOME\n.\nHOME\n.\n");
  for (int i = 0; i < 3; i++) Frame();
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 0);
  EXPECT_EQ(M()->mBanActive, 0);
  EXPECT_EQ(Overlay::mpOverlay->mBanIconAlpha, 0.0f);
  EXPECT_EQ(Overlay::mpOverlay->mpBanIconUnit, nullptr);
  HBMmgr::SetHomeMenuEnable(1);
  Frame();
  Frame();  // HOME
  EXPECT_EQ(HBMmgr::IsHomeMenuStart(), 1);
}

TEST_F(HBMmgrTest, TheBanIconIsDrawnAtItsPlace) {
  SolidTexture(H("ban"), 255, 0, 0, 255);
  Overlay* o = Overlay::mpOverlay;
  o->mBanIconTex = H("ban");
  o->mBanIconAlpha = 1.0f;
  glClear(3);
  RenderFrame();
  auto at = [](u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); };
  EXPECT_EQ(at(64 + 27, 384 + 24).r, 255) << "inside (0.1, 0.8) .. (0.187, 0.9) of the screen";
  EXPECT_EQ(at(64 + 27, 384 + 24).g, 0);
  EXPECT_EQ(at(60, 380).r, 0);
  o->mbOverlayShown = 0;
  glClear(3);
  RenderFrame();
  EXPECT_EQ(at(64 + 27, 384 + 24).r, 0) << "not while the overlay is hidden";
}

}  // namespace
