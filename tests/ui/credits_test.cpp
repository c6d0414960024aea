// Scrolling credits: the desc and its colour fix-up, reading credits lines
// with their escapes and line ends, the pixel steps of the scroll, the end
// after the last line has left the screen, and the fading alpha.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/scrollcredits.h"

namespace {

class CreditsTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    ScrollCreditsDesc_Register();
  }
  void TearDown() override {
    ScrollCredits::Destroy();
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  // The credits desc with numlines n, made and fixed up.
  static void Desc(int n, const char* extra = "") {
    std::string text = "<descriptors><scrollcredits name=\"scrollcredits\"><settings numlines=\"" + std::to_string(n) +
                       "\" filename=\"global/credits.cre\" textcolor=\"255 51 0\" " + extra +
                       "/></scrollcredits></descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
    DescMgr::Fixup();
    DescMgr::Fixup();
  }
  static ScrollCredits* SC() { return ScrollCredits::mpSC; }
  static void Load(const std::string& text) { ScrollCredits::LoadCredits(text.data(), (u32)text.size()); }
  // Scrolls by n pixels, one at a time.
  static void Pixels(int n) {
    for (int i = 0; i < n; i++) ScrollCredits::Update(nullptr, SC()->mStepTime * 1.0001f);
  }
};

TEST_F(CreditsTest, CreateLaysBlankLinesDownFromTheTop) {
  Desc(10);
  ScrollCredits::Create();
  ASSERT_NE(SC(), nullptr);
  const ScrollCreditsDesc* d = SC()->mpDesc;
  EXPECT_FLOAT_EQ(d->textColor[1], 0.2f) << "scaled once";
  EXPECT_FLOAT_EQ(d->bgAlpha, 0.7f);
  EXPECT_FLOAT_EQ(d->scrollRate, 0.2f);
  EXPECT_FLOAT_EQ(SC()->mSpacing, 60.0f);
  EXPECT_FLOAT_EQ(SC()->mStepTime, 1.0f / 96.0f);
  for (int i = 0; i < 10; i++) {
    EXPECT_FLOAT_EQ(SC()->maLines[i].y, 480.0f - 60.0f * (float)i);
    EXPECT_STREQ(SC()->maLines[i].text, " \n");
  }
  ScrollCredits::Update(nullptr, 1.0f);
  EXPECT_FLOAT_EQ(SC()->maLines[1].y, 420.0f) << "no text yet: nothing moves";
  EXPECT_FALSE(ScrollCredits::IsDone());
}

TEST_F(CreditsTest, NoDescMakesNoCreditsAndLinesAreClamped) {
  ScrollCredits::Create();
  EXPECT_EQ(SC(), nullptr);
  EXPECT_TRUE(ScrollCredits::IsDone());
  Desc(40);
  ScrollCredits::Create();
  ASSERT_NE(SC(), nullptr);
  EXPECT_EQ(SC()->mNumLines, ScrollCredits::MAX_LINES);
}

TEST_F(CreditsTest, EscapesAndLineEndsShapeEachLine) {
  Desc(3);
  ScrollCredits::Create();
  const std::string wide(300, 'w');
  Load("\\h\\lTeam\r\n\\rC:\\\\x\\q\r\n\\l\\rBoth\n\r" + wide + "\n");
  struct Want {
    u32 style;
    std::string text;
  } want[] = {{5, "Team"}, {2, "C:\\x"}, {3, "Both"}, {0, wide.substr(0, 255)}, {0, " "}};
  // Record k % 3 takes the k-th line when it passes the top, every 480 px
  // after the first step.
  Pixels(1);
  for (int k = 0; k < 5; k++) {
    const ScrollCredits::Line& l = SC()->maLines[k % 3];
    EXPECT_EQ(l.style, want[k].style) << "line " << k;
    EXPECT_EQ(std::string(l.text), want[k].text) << "line " << k;
    Pixels(480);
  }
  EXPECT_EQ(SC()->mEndRefills, 2);
}

// The marks a text file may carry are not drawn: a UTF-8 byte-order mark
// at the start, an end-of-file mark (0x1A, with zero bytes) at the end;
// blank lines before the mark stay lines.
TEST_F(CreditsTest, TheMarksOfATextFileAreNoCreditsLines) {
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
  } rows[] = {
      {"a byte-order mark", "\xEF\xBB\xBF\\hCredits\r\nTeam\r\n", {"Credits", "Team"}},
      {"an end-of-file mark", std::string("Team\r\n\r\n\x1A\0", 9), {"Team", ""}},
      {"both, the mark after the last line", "\xEF\xBB\xBFTeam\x1A", {"Team"}},
      {"a mark alone", "\xEF\xBB\xBF", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ScrollCredits::Destroy();
    Desc(3);
    ScrollCredits::Create();
    Load(r.file);
    Pixels(1);
    for (size_t k = 0; k <= r.lines.size(); k++) {
      const ScrollCredits::Line& l = SC()->maLines[k % 3];
      EXPECT_EQ(std::string(l.text), k < r.lines.size() ? r.lines[k] : " ") << "line " << k;
      Pixels(480);
    }
  }
}

TEST_F(CreditsTest, OneLineCrossesTheScreenInFiveSecondsAndThenItEnds) {
  Desc(10);
  ScrollCredits::Create();
  Load("Team\r\n");
  Pixels(1);
  const ScrollCredits::Line& team = SC()->maLines[0];
  EXPECT_STREQ(team.text, "Team");
  EXPECT_FLOAT_EQ(team.y, -120.0f) << "enters from below the screen";
  // 480 px at 0.2 screens a second: 5 s of frames.
  const float start = SC()->maLines[9].y;
  for (int f = 0; f < 300; f++) ScrollCredits::Update(nullptr, 1.0f / 60.0f);
  EXPECT_NEAR(SC()->maLines[9].y, start + 480.0f, 1.0f);

  int frames = 0, refillsWhenTeamLeft = -1;
  while (!ScrollCredits::IsDone() && frames < 100000) {
    Pixels(1);
    frames++;
    if (refillsWhenTeamLeft < 0 && strcmp(team.text, "Team") != 0) refillsWhenTeamLeft = SC()->mEndRefills;
  }
  EXPECT_TRUE(ScrollCredits::IsDone());
  EXPECT_EQ(SC()->mEndRefills, 11);
  EXPECT_GE(refillsWhenTeamLeft, 1) << "the text's own line scrolled off before the end";
}

TEST_F(CreditsTest, LinesFadeInAtTheBottomAndOutAtTheTop) {
  Desc(10);
  ScrollCredits::Create();
  const float H = 480.0f;
  struct Case {
    float y, alpha;
  } cases[] = {{0.05f * H, 0},     {0.125f * H, 0.5f}, {0.2f * H, 1}, {0.5f * H, 1},
               {0.875f * H, 0.5f}, {0.95f * H, 0},     {-10, 0},      {H, 0}};
  for (const Case& c : cases) EXPECT_NEAR(SC()->LineAlpha(c.y), c.alpha, 1e-5f) << c.y;
}

}  // namespace

// Absurd scroll rates: the reader keeps them in range, a frame moves at
// most a screen height even for a record that bypassed the reader, and the
// credits end within a bounded number of frames.
TEST_F(CreditsTest, AbsurdScrollRatesStillScrollAndEnd) {
  const struct {
    const char* rate;
    bool bypass;  // put the rate into the record after reading
  } cases[] = {{"1e9", false}, {"1e30", false}, {"inf", false}, {"1e9", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + (c.bypass ? " in the record" : " in the text"));
    Desc(10, (std::string("scrollrate=\"") + c.rate + "\"").c_str());
    auto* d = static_cast<ScrollCreditsDesc*>(DescMgr::FindID((int)ScrollCredits::DESC_TYPE, -1));
    ASSERT_NE(d, nullptr);
    if (c.bypass) d->scrollRate = 1e9f;
    EXPECT_EQ(d->scrollRate, c.bypass ? 1e9f : ScrollCredits::MAX_SCROLL_RATE);
    ScrollCredits::Create();
    ASSERT_NE(SC(), nullptr);
    Load("Team\r\nMore\r\n");
    int frames = 0;
    for (; !ScrollCredits::IsDone() && frames < 1000; frames++) {
      ScrollCredits::Update(nullptr, 1.0f / 60.0f);
      for (int i = 0; i < SC()->mNumLines; i++) ASSERT_TRUE(std::isfinite(SC()->maLines[i].y));
    }
    EXPECT_TRUE(ScrollCredits::IsDone()) << frames << " frames";
    ScrollCredits::Destroy();
    DescMgr::Flush(0);
  }
}
