// Subtitles: splitting a speech string into timed lines (a table of marks),
// stepping through them, the limits on lines and line length, restarting,
// and the script global's "start" native.

#include <cstring>
#include <string>

#include "tests/ui/ui_fixture.h"
#include "ui/subtitlemgr.h"

namespace {

// Fixture that gives each test a fresh subtitle manager on top of the overlay fixture. The tests
// start a speech, feed time in through Update, then compare the text on show and the manager's own
// line table with what they expect.
class SubtitleTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(SubtitleMgr::Create());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the manager and its script class go before the base
    // fixture is torn down.
    SubtitleMgr::Destroy();
    SubtitleMgr::DestroyZephyrClass();
    OverlayTest::TearDown();
  }
  static SubtitleMgr* M() { return SubtitleMgr::mpMgr; }
  static std::string Current() {
    const char* t = SubtitleMgr::CurrentText();
    return t ? t : "<none>";
  }
};

TEST_F(SubtitleTest, MarksSplitTheStringIntoTimedLines) {
  struct Line {
    const char* text;
    float duration;
  };
  // A brace mark ends a line and gives its seconds; text left without a mark gets 10. A bracket
  // mark drops out of the text without splitting it: in "A{2}B[5}" the 3 expected for B equals 5
  // less A's 2.
  struct Case {
    const char* source;
    std::vector<Line> lines;
  } cases[] = {
      {"Hello{2}World", {{"Hello", 2}, {"World", 10}}},
      {"A{2}B[5}", {{"A", 2}, {"B", 3}}},
      {"A{2}", {{"A", 2}}},
      {"{0}X", {{"", 0}, {"X", 10}}},
      {"One[4}Two{1}", {{"OneTwo", 1}}},
      {"Say{1.5}{2}", {{"Say", 1.5f}, {"", 2}}},
      {"Open{3", {{"Open", 3}}},
  };
  for (const Case& c : cases) {
    SubtitleMgr::Stop();
    // Cleared so that a start that does nothing can't pass on the count left by the case before.
    M()->mCount = 0;
    SubtitleMgr::StartText(c.source);
    ASSERT_EQ(M()->mCount, (int)c.lines.size()) << c.source;
    for (size_t i = 0; i < c.lines.size(); i++) {
      EXPECT_STREQ(M()->maLines[i].text, c.lines[i].text) << c.source << " line " << i;
      EXPECT_FLOAT_EQ(M()->maLines[i].duration, c.lines[i].duration) << c.source << " line " << i;
    }
    EXPECT_EQ(M()->mCurrent, 0) << c.source;
  }
}

TEST_F(SubtitleTest, LinesAdvanceWithTimeAndTheRunEnds) {
  SubtitleMgr::StartText("Hello{2}World");
  EXPECT_EQ(Current(), "Hello");
  // Four steps of 0.5 add up to exactly 2 in floating point, so this tests the boundary itself.
  for (int i = 0; i < 4; i++) SubtitleMgr::Update(0.5f);
  EXPECT_EQ(Current(), "Hello") << "exactly 2 s is not past the line";
  SubtitleMgr::Update(0.05f);
  EXPECT_EQ(Current(), "World");
  // The 0.05 s overshoot is not carried into the new line.
  EXPECT_EQ(M()->mElapsed, 0.0f);
  SubtitleMgr::Update(10.5f);
  EXPECT_EQ(Current(), "<none>") << "the last line ends the run";

  SubtitleMgr::StartText("{0}X");
  SubtitleMgr::Update(1000.0f);
  EXPECT_EQ(Current(), "") << "a line of no duration stays";
  SubtitleMgr::StartText("");
  EXPECT_EQ(M()->mCount, 2) << "an empty string changes nothing";
  EXPECT_EQ(Current(), "");
  SubtitleMgr::Stop();
  EXPECT_EQ(Current(), "<none>");
  SubtitleMgr::StartText("A{2}B[5}");
  // 2.5 s is past A's 2, so B is showing when the restart comes.
  SubtitleMgr::Update(2.5f);
  SubtitleMgr::StartText("A{2}B[5}");
  EXPECT_EQ(Current(), "A") << "a start restarts from line 0";
}

TEST_F(SubtitleTest, LongSpeechesKeepTheLimits) {
  std::string many;
  // More marks than the table holds: the surplus lines are dropped and the earlier ones keep their
  // places.
  for (int i = 0; i < 70; i++) many += "L" + std::to_string(i) + "{1}";
  SubtitleMgr::StartText(many.c_str());
  EXPECT_EQ(M()->mCount, SubtitleMgr::MAX_LINES);
  EXPECT_STREQ(M()->maLines[63].text, "L63");

  std::string wide(300, 'w');
  // Both the text and the digits in the mark are overlong; the text is cut to 127 characters and
  // still makes one line.
  SubtitleMgr::StartText((wide + "{" + std::string(200, '1') + "}").c_str());
  EXPECT_EQ(M()->mCount, 1);
  EXPECT_EQ(strlen(M()->maLines[0].text), 127u);
}

TEST_F(SubtitleTest, ScriptStartNeedsAQuotedName) {
  ASSERT_TRUE(
      Script("function good() subtitlemgr:start('speech') end\n"
             "function bad() subtitlemgr:start(5) end\n"));
  SubtitleMgr::StartText("Keep{3}");
  Call("bad");
  EXPECT_EQ(Current(), "Keep");
  EXPECT_NE(strstr(VM::GetLastError(), "subtitlemgr:start('text_id')"), nullptr);
  Call("good");  // no string table: the text is empty, nothing restarts
  EXPECT_EQ(Current(), "Keep");
  // The script function outlives the manager, so the native must report the missing manager.
  SubtitleMgr::Destroy();
  Call("good");
  EXPECT_NE(strstr(VM::GetLastError(), "subtitlemgr doesn't exist"), nullptr);
  // Leaves TearDown a manager to destroy, as the other tests do.
  ASSERT_TRUE(SubtitleMgr::Create());
}

}  // namespace
