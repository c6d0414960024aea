// Home-button menu: opening with HOME held, moving the cursor by buttons and
// by a moving pointer (not a resting one), every choice, closing, a menu that
// was never set up, and what HBMDraw puts through GX.

#include "host/hbm.h"

#include <initializer_list>
#include <vector>

#include "host/osfont.h"
#include "tests/host/gx_fixture.h"

namespace {

class HbmTest : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    Open(1.0f);
  }
  void TearDown() override { HBMDelete(); }

  // The glue's opening sequence.
  void Open(f32 wideScale) {
    record = HBMDataRecord{};
    record.workSize = 0x80000;
    record.tvScale = 1.0f, record.wideScale = wideScale, record.scale = 1.0f;
    HBMDelete();
    ASSERT_TRUE(HBMCreate(&record));
    HBMInit();
    HBMSetAdjustFlag(TRUE);
    HBMCreateSound(nullptr, nullptr, 100096);
    for (KPADStatus& s : status) s = KPADStatus{};
    ctl = HBMController{};
    ctl.channel[0].kpad = &status[0];
  }

  // One frame with channel ch holding hold (and pointing at x, y when valid).
  s32 Frame(u32 hold, u32 ch = 0, bool pointer = false, f32 x = 0, f32 y = 0) {
    ctl.channel[ch].kpad = &status[ch];
    status[ch].hold = hold;
    status[ch].dpdValid = pointer ? 1 : 0;
    ctl.channel[ch].x = x, ctl.channel[ch].y = y;
    return HBMCalc(&ctl);
  }
  // A press and release; the result of the press frame.
  s32 Press(u32 button, u32 ch = 0) {
    s32 r = Frame(button, ch);
    if (r < 0) Frame(0, ch);
    return r;
  }

  HBMDataRecord record;
  KPADStatus status[WPAD_MAX_CONTROLLERS];
  HBMController ctl;
};

TEST_F(HbmTest, TheHomePressThatOpenedItIsIgnoredAndAnotherClosesIt) {
  EXPECT_EQ(HBM_SELECT_NULL, Frame(WPAD_BUTTON_HOME));
  EXPECT_EQ(HBM_SELECT_NULL, Frame(WPAD_BUTTON_HOME));  // still held
  EXPECT_EQ(HBM_SELECT_NULL, Frame(0));
  EXPECT_EQ(HBM_SELECT_NULL, HBMGetSelectBtnNum());
  EXPECT_EQ(HBM_SELECT_CLOSE, Frame(WPAD_BUTTON_HOME));
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMGetSelectBtnNum());
  EXPECT_EQ(HBM_SELECT_CLOSE, Frame(WPAD_BUTTON_A));  // closed: input is not read
  HBMUpdateSound();
  HBMDeleteSound();
  // Opening again starts afresh.
  Open(1.0f);
  EXPECT_EQ(HBM_SELECT_NULL, HBMGetSelectBtnNum());
  EXPECT_EQ(HBM_SELECT_NULL, Frame(WPAD_BUTTON_A));
}

TEST_F(HbmTest, ButtonsMoveTheCursorAndTakeEachChoice) {
  struct Case {
    std::initializer_list<u32> moves;
    u32 take;
    s32 choice;
  } cases[] = {
      {{}, WPAD_BUTTON_A, HBM_SELECT_CLOSE},
      {{WPAD_BUTTON_DOWN}, WPAD_BUTTON_A, HBM_SELECT_RESET},
      {{WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN}, WPAD_BUTTON_A, HBM_SELECT_RETURN_TO_MENU},
      {{WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN}, WPAD_BUTTON_A, HBM_SELECT_RETURN_TO_MENU},
      {{WPAD_BUTTON_DOWN, WPAD_BUTTON_UP, WPAD_BUTTON_UP}, WPAD_BUTTON_A, HBM_SELECT_CLOSE},
      {{WPAD_BUTTON_DOWN}, WPAD_BUTTON_PLUS, HBM_SELECT_RESET},
      {{WPAD_BUTTON_DOWN}, WPAD_BUTTON_B, HBM_SELECT_CLOSE},
      {{WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN}, WPAD_BUTTON_HOME, HBM_SELECT_CLOSE},
  };
  for (const Case& c : cases) {
    Open(1.0f);
    Frame(0);
    for (u32 move : c.moves) ASSERT_EQ(HBM_SELECT_NULL, Press(move));
    EXPECT_EQ(c.choice, Press(c.take)) << "after " << c.moves.size() << " moves";
    EXPECT_EQ(c.choice, HBMGetSelectBtnNum());
  }
  // A held button moves the cursor once.
  Open(1.0f);
  Frame(0);
  for (int i = 0; i < 5; i++) Frame(WPAD_BUTTON_DOWN);
  EXPECT_EQ(HBM_SELECT_RESET, HBMHostGetCursor());
  // Any remote may choose.
  Frame(0, 2);
  EXPECT_EQ(HBM_SELECT_RESET, Frame(WPAD_BUTTON_A, 2));
}

TEST_F(HbmTest, ThePointerMovesTheCursorToTheButtonUnderIt) {
  auto pointAt = [](s32 choice, f32* x, f32* y) {
    f32 px, py;
    HBMHostButtonCentre(choice, &px, &py);
    *x = px / 320.0f - 1.0f, *y = 1.0f - py / 240.0f;
  };
  f32 x, y;
  Frame(0);
  Frame(0);  // the pointer shows from the third frame on: brought onto the screen
  pointAt(HBM_SELECT_RETURN_TO_MENU, &x, &y);
  EXPECT_EQ(HBM_SELECT_NULL, Frame(0, 0, true, x, y));
  EXPECT_EQ(HBM_SELECT_RETURN_TO_MENU, HBMHostGetCursor());
  pointAt(HBM_SELECT_RESET, &x, &y);
  Frame(0, 0, false, x, y);  // no pointer data: the cursor stays
  EXPECT_EQ(HBM_SELECT_RETURN_TO_MENU, HBMHostGetCursor());
  Frame(0, 0, true, x + 0.55f, y);  // beside the button
  EXPECT_EQ(HBM_SELECT_RETURN_TO_MENU, HBMHostGetCursor());
  EXPECT_EQ(HBM_SELECT_RESET, Frame(WPAD_BUTTON_A, 0, true, x + 0.4f, y));

  // On a wide screen the menu keeps its shape, so its buttons are narrower.
  Open(416.0f / 304.0f);
  Frame(0);
  EXPECT_EQ(HBM_SELECT_NULL, Frame(0, 0, true, 0.4f, y));
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  Frame(0, 0, true, 0.3f, y);
  EXPECT_EQ(HBM_SELECT_RESET, HBMHostGetCursor());
}

// A pointer at rest, where it was when the menu opened, where the opening
// switched it on or where it stopped, leaves the cursor to UP and DOWN; one
// that moves, or comes back onto the screen, moves it. A press with the
// pointer on the screen takes the button under it whatever the cursor lights.
TEST_F(HbmTest, APointerAtRestLeavesTheCursorToTheButtons) {
  f32 x, y;
  HBMHostButtonCentre(HBM_SELECT_RESET, &x, &y);
  x = x / 320.0f - 1.0f, y = 1.0f - y / 240.0f;
  // The opening frame's status was read with the pointer off; it shows on
  // the second frame, over reset, where it already was.
  Frame(WPAD_BUTTON_HOME);
  Frame(0, 0, true, x, y);
  Frame(0, 0, true, x, y);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  Frame(WPAD_BUTTON_DOWN, 0, true, x, y);
  Frame(0, 0, true, x, y);
  Frame(WPAD_BUTTON_DOWN, 0, true, x, y);
  Frame(0, 0, true, x, y);
  // PLUS takes the lit button wherever the pointer is.
  EXPECT_EQ(HBM_SELECT_RETURN_TO_MENU, Frame(WPAD_BUTTON_PLUS, 0, true, x, y));

  Open(1.0f);
  Frame(WPAD_BUTTON_HOME, 0, true, x, y);  // opened with the pointer over reset
  Frame(0, 0, true, x, y);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  for (u32 move : {WPAD_BUTTON_DOWN, WPAD_BUTTON_DOWN}) {
    Frame(move, 0, true, x, y);
    Frame(0, 0, true, x, y);
  }
  EXPECT_EQ(HBM_SELECT_RETURN_TO_MENU, HBMHostGetCursor());
  Frame(0, 0, true, x + 0.01f, y);  // moved within the button
  EXPECT_EQ(HBM_SELECT_RESET, HBMHostGetCursor());
  Frame(WPAD_BUTTON_UP, 0, true, x + 0.01f, y);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  Frame(0, 0, false, x, y);  // off the screen, then back at the same place
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  Frame(0, 0, true, x + 0.01f, y);
  EXPECT_EQ(HBM_SELECT_RESET, HBMHostGetCursor());
  Frame(WPAD_BUTTON_UP, 0, true, x + 0.01f, y);
  Frame(0, 0, true, x + 0.01f, y);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMHostGetCursor());
  EXPECT_EQ(HBM_SELECT_RESET, Frame(WPAD_BUTTON_A, 0, true, x + 0.01f, y));
}

// A click away from every button, with a button lit, takes nothing: above
// the panel, beside a button, in a corner. Without the pointer, A takes the
// lit button.
TEST_F(HbmTest, AClickOnNoButtonDoesNothing) {
  f32 x, y;
  HBMHostButtonCentre(HBM_SELECT_RESET, &x, &y);
  x = x / 320.0f - 1.0f, y = 1.0f - y / 240.0f;
  const f32 misses[][2] = {{0.0f, 0.95f}, {x + 0.55f, y}, {-0.98f, -0.98f}, {0.98f, 0.5f}};
  for (const auto& miss : misses) {
    SCOPED_TRACE(miss[0]);
    Open(1.0f);
    Frame(0);
    Frame(0);
    Frame(0, 0, true, x, y);  // the pointer lights reset
    ASSERT_EQ(HBM_SELECT_RESET, HBMHostGetCursor());
    Frame(0, 0, true, miss[0], miss[1]);
    EXPECT_EQ(HBM_SELECT_NULL, Frame(WPAD_BUTTON_A, 0, true, miss[0], miss[1]));
    EXPECT_EQ(HBM_SELECT_NULL, Frame(0, 0, true, miss[0], miss[1]));
    EXPECT_EQ(HBM_SELECT_NULL, HBMGetSelectBtnNum());
  }
  EXPECT_EQ(HBM_SELECT_RESET, Frame(WPAD_BUTTON_A));
}

TEST_F(HbmTest, AMenuNeverSetUpClosesAtOnce) {
  EXPECT_EQ(HBM_SELECT_NULL, HBMCalc(nullptr));  // open, no input
  HBMDelete();
  OSHostSetReportEnabled(false);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMCalc(&ctl));
  EXPECT_EQ(FALSE, HBMCreate(nullptr));
  ASSERT_TRUE(HBMCreate(&record));  // created, never opened
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMCalc(&ctl));
  OSHostSetReportEnabled(true);
  EXPECT_EQ(HBM_SELECT_CLOSE, HBMGetSelectBtnNum());
  GXHostSetRecording(true);
  GXHostClearRecords();
  HBMDraw();
  EXPECT_TRUE(GXHostRecords().empty());
  GXHostSetRecording(false);
}

TEST_F(HbmTest, DrawingReachesGX) {
  Clear({200, 200, 200, 255});
  Frame(0);
  Press(WPAD_BUTTON_DOWN);
  Frame(0, 1, true, -0.8f, -0.8f);  // a second remote points at the lower left
  GXHostSetRecording(true);
  GXHostClearRecords();
  HBMDraw();
  GXHostSetRecording(false);

  const OSFontHeader* font = OSHostGetFont();
  u32 draws = 0, textDraws = 0;
  for (const GXHostRecord& r : GXHostRecords()) {
    if (r.kind != GX_REC_DRAW) continue;
    draws++;
    EXPECT_EQ(GX_BM_BLEND, r.blendType);
    EXPECT_EQ(0, r.zEnable);
    if (r.textures[0] == (const u8*)font + font->sheetImage) textDraws++;
  }
  EXPECT_EQ(strlen("Close") + strlen("Reset") + strlen("Return to Menu"), textDraws);
  EXPECT_GE(draws, textDraws + 6);

  // The frame is shaded, the button under the cursor lit, the others not,
  // the labels white, and the pointer drawn in its remote's colour.
  EXPECT_LT(Px(5, 5).r, 100);
  f32 cx, cy;
  for (s32 choice : {HBM_SELECT_CLOSE, HBM_SELECT_RESET, HBM_SELECT_RETURN_TO_MENU}) {
    HBMHostButtonCentre(choice, &cx, &cy);
    GXColor edge = Px((u32)cx - 140, (u32)cy);
    if (choice == HBM_SELECT_RESET)
      EXPECT_TRUE(Near(edge, {96, 170, 235, 0})) << choice;
    else
      EXPECT_TRUE(Near(edge, {64, 76, 104, 0})) << choice;
    u32 white = 0;
    for (u32 y = (u32)cy - 12; y < (u32)cy + 12; y++)
      for (u32 x = (u32)cx - 40; x < (u32)cx + 40; x++) white += Px(x, y).g == 255;
    EXPECT_GT(white, 20u) << choice;
  }
  EXPECT_TRUE(Near(Px(64, 432), {255, 90, 90, 0}));
}

}  // namespace
