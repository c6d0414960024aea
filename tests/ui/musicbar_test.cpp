// The music bar: judging taps and holds by the zone distances, misses and
// prompts leaving the bar, wrong buttons, pausing, the empty-bar report,
// the script methods and drawing.

#include <cmath>

#include "core/input.h"
#include "host/ax.h"
#include "sound/soundmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/musicbarelement.h"

namespace {

constexpr float kSpeed = 100.0f;

class MusicBarTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    AIHostSetInline(true);  // the judgement sounds mix on this thread
    input = Input_New(INPUT_TYPE_REMOTE, 0);
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(Script("function cb(n) count = count + 1 last = n sum = sum + n end"));
    SetGlobal("count", 0);
    SetGlobal("sum", 0);
    SetGlobal("last", -1);
  }
  void TearDown() override {
    Input_Delete(input);
    OverlayTest::TearDown();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    AXQuit();
    AIReset();
  }
  static void Unloaded(OverlayElement* e) { sUnloaded = e; }
  // A bar of 400 x 50 pixels at (x, 100) on a 4:3 screen, running, with A
  // and B as valid buttons.
  MusicBarElement* Make(float x = 0) {
    Keystone::Crc32 bar("bar"), name("barname"), zone("zone"), tail("tail"), glow("glow");
    MusicBarElement* b = new MusicBarElement(&bar, &name, x, 100, 400, 50, &zone, &tail, &glow, kSpeed, 1.0f, 0, 1.0f,
                                             1, Function("cb"), Unloaded);
    table = Add(b);
    b->AddValidButton(VALID_BUTTON_A, H("symbol"), (int)H("hitsound"));
    b->AddValidButton(VALID_BUTTON_B, H("symbol"), (int)H("hitsound"));
    Frame(b, 0.0f);  // ready: running from the next frame
    EXPECT_EQ(b->mState, 1);
    return b;
  }
  // One frame with buttons newly pressed, held and released.
  void Frame(MusicBarElement* b, float dt, u32 pressed = 0, u32 held = 0, u32 released = 0, int paused = 0) {
    input->pressed = pressed;
    input->held = held;
    input->released = released;
    b->Update(input, dt, paused);
    DScriptMgr::ExecuteDelayedCalls();
  }
  // Sets the clock so that the first prompt's centre is at c after a frame of dt.
  static void Place(MusicBarElement* b, float c, float dt) {
    const scrollableButton* p = b->mButtons[0];
    b->mScroll = (c - p->baseX - p->offset) / p->speed + dt;
  }
  int Count() { return (int)Global("count"); }
  float Last() { return Global("last"); }
  static inline OverlayElement* sUnloaded = nullptr;
  Input* input = nullptr;
  VM::VMObject* table = nullptr;
};

constexpr float kDt = 0.001f;

TEST_F(MusicBarTest, ZoneGeometryAndTheEmptyBarReport) {
  MusicBarElement* b = Make();
  EXPECT_FLOAT_EQ(b->mZoneX, 40.0f);
  EXPECT_FLOAT_EQ(b->mZoneCentre, 45.0f);
  EXPECT_FLOAT_EQ(b->mButtonSize[0], 20.0f);
  Frame(b, kDt);
  Frame(b, kDt);
  EXPECT_EQ(Count(), 2);  // every frame while empty
  EXPECT_EQ(Last(), 3.0f);
  MusicBarElement* moved = Make(100);
  EXPECT_FLOAT_EQ(moved->mZoneX, 140.0f);  // drawn at x + 140: 2x + 0.1 W
  EXPECT_FLOAT_EQ(moved->mZoneCentre, 245.0f);
  b->AddButton(VALID_BUTTON_A, 0.5f, 0.25f);
  b->AddButton(VALID_BUTTON_A, 1.0f, 0.0f);
  EXPECT_FLOAT_EQ(b->mButtons[0]->offset, 200.0f);
  EXPECT_FLOAT_EQ(b->mButtons[0]->hold, 100.0f);
  EXPECT_FLOAT_EQ(b->mButtons[1]->offset, 400.0f * 1.75f);
  EXPECT_FLOAT_EQ(b->mButtons[1]->baseX, 320.0f);
  EXPECT_FLOAT_EQ(b->mButtons[1]->y, 112.5f);
  b->AddButton(VALID_BUTTON_A, -3.0f, -1.0f);  // negative gaps and holds count as 0
  EXPECT_FLOAT_EQ(b->mButtons[2]->offset, b->mButtons[1]->offset);
  EXPECT_FLOAT_EQ(b->mSequenceTime, 1.75f);
}

TEST_F(MusicBarTest, TapsAreJudgedByDistanceFromTheZone) {
  const struct {
    float c;
    float report;
    int left;  // prompts left
  } cases[] = {{45.0f, 2.0f, 1}, {48.0f, 2.0f, 1}, {60.0f, 1.0f, 1}, {100.0f, 0.0f, 1}};
  for (const auto& t : cases) {
    MusicBarElement* b = Make();
    b->AddButton(VALID_BUTTON_A, 0, 0);
    Place(b, t.c, kDt);
    SetGlobal("count", 0);
    Frame(b, kDt, INPUT_BUTTON_A);
    EXPECT_EQ(Count(), 1) << t.c;
    EXPECT_EQ(Last(), t.report) << t.c;
    EXPECT_EQ(b->mnButtons, t.left) << t.c;
    EXPECT_EQ(b->mButtons[0]->IsJudged(), t.report > 0) << t.c;
    EXPECT_EQ(b->mbPulsing, t.report > 0 ? 1 : 0) << t.c;
  }
  // An early press leaves the prompt to be pressed again.
  MusicBarElement* b = Make();
  b->AddButton(VALID_BUTTON_A, 0, 0);
  Place(b, 100, kDt);
  Frame(b, kDt, INPUT_BUTTON_A);
  Place(b, 45, kDt);
  Frame(b, kDt, INPUT_BUTTON_A);
  EXPECT_EQ(Last(), 2.0f);
  // A hit prompt shrinks back and is removed without a further report.
  SetGlobal("count", 0);
  for (int i = 0; i < 40; i++) Frame(b, 1.0f / 60);
  EXPECT_EQ(b->mnButtons, 0);
  EXPECT_EQ(Last(), 3.0f);  // only the empty-bar reports
}

TEST_F(MusicBarTest, MissedAndUnjudgedPromptsReportZeroOnce) {
  MusicBarElement* b = Make(200);  // zone centre 445, removal left of 440
  b->AddButton(VALID_BUTTON_A, 0, 0);
  b->AddButton(VALID_BUTTON_NONE, 0.1f, 0);
  Place(b, 436.0f, kDt);  // past the zone by more than 3 u
  Frame(b, kDt);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Last(), 0.0f);
  EXPECT_TRUE(b->mButtons[0]->IsJudged());
  Place(b, 420.0f, kDt);  // leaves the bar: no second report
  Frame(b, kDt);
  EXPECT_EQ(b->mnButtons, 1);
  EXPECT_EQ(Count(), 1);
  // Button 0 is never judged, and reports 0 as it leaves.
  Place(b, 445.0f, kDt);
  Frame(b, kDt, INPUT_BUTTON_A);
  EXPECT_EQ(Count(), 1);
  Place(b, 420.0f, kDt);
  Frame(b, kDt);
  EXPECT_EQ(b->mnButtons, 0);
  EXPECT_EQ(Count(), 3);  // its leaving, then the empty bar
}

// No memory for a prompt: refused and reported once, the bar as it was; the
// next prompt is added.
TEST_F(MusicBarTest, APromptWithoutMemoryIsRefused) {
  MusicBarElement* b = Make();
  b->AddButton(VALID_BUTTON_A, 0.5f, 0.0f);
  testing::internal::CaptureStderr();
  Mem_HostFailAfter(0);
  EXPECT_FALSE(b->AddButton(VALID_BUTTON_A, 1.0f, 0.0f));
  Mem_HostFailAfter(-1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MusicBarElement::AddButton - Error, no memory for a prompt\n"), std::string::npos) << err;
  EXPECT_EQ(b->mnButtons, 1);
  EXPECT_FLOAT_EQ(b->mSequenceTime, 0.5f);
  EXPECT_TRUE(b->AddButton(VALID_BUTTON_A, 1.0f, 0.0f));
  EXPECT_FLOAT_EQ(b->mButtons[1]->offset, 400.0f * 1.5f);
}

TEST_F(MusicBarTest, HoldPrompts) {
  MusicBarElement* b = Make();
  b->AddButton(VALID_BUTTON_A, 0, 0.1f);  // a tail of 40 pixels
  Place(b, 45.0f, kDt);
  Frame(b, kDt, INPUT_BUTTON_A, INPUT_BUTTON_A);
  EXPECT_EQ(b->mbHolding, 1);
  EXPECT_EQ(b->mbPulsing, 1);
  EXPECT_FLOAT_EQ(b->mPulse[0], 1.1f);
  EXPECT_EQ(Count(), 0);
  Place(b, 45.0f - 30.0f, kDt);  // tail 10 pixels short of the centre: still held
  Frame(b, kDt, 0, INPUT_BUTTON_A);
  EXPECT_EQ(b->mbHolding, 1);
  EXPECT_LT(b->mPulse[0], 1.1f);  // the zone bounces
  Place(b, 45.0f - 40.0f, kDt);   // the tail reaches the zone: released, great
  Frame(b, kDt, 0, 0, INPUT_BUTTON_A);
  EXPECT_EQ(Last(), 2.0f);
  EXPECT_EQ(b->mbHolding, 0);
  EXPECT_TRUE(b->mButtons[0]->IsJudged());

  // Held too long: 2.5 u to 3 u past the zone removes the prompt at once.
  MusicBarElement* late = Make(200);
  late->AddButton(VALID_BUTTON_A, 0, 0.05f);  // 20 pixels
  Place(late, 445.0f, kDt);
  Frame(late, kDt, INPUT_BUTTON_A, INPUT_BUTTON_A);
  ASSERT_EQ(late->mbHolding, 1);
  SetGlobal("count", 0);
  SetGlobal("sum", 0);
  Place(late, 441.5f - 20.0f, kDt);
  Frame(late, kDt, 0, INPUT_BUTTON_A);
  EXPECT_EQ(Count(), 2);  // 0, then the bar is empty
  EXPECT_EQ(Global("sum"), 3.0f);
  EXPECT_EQ(late->mnButtons, 0);
  EXPECT_EQ(late->mbHolding, 0);
}

TEST_F(MusicBarTest, WrongButtonSpoilsAndPauseStops) {
  MusicBarElement* b = Make();
  b->AddButton(VALID_BUTTON_A, 0, 0);
  Place(b, 60.0f, kDt);
  Frame(b, kDt, INPUT_BUTTON_B);
  EXPECT_EQ(Last(), 0.0f);
  EXPECT_TRUE(b->mButtons[0]->IsJudged());
  Place(b, 45.0f, kDt);
  Frame(b, kDt, INPUT_BUTTON_A);
  EXPECT_EQ(Last(), 0.0f);  // it can no longer score
  EXPECT_EQ(Count(), 2);

  MusicBarElement* p = Make();
  p->AddButton(VALID_BUTTON_A, 0, 0);
  Place(p, 45.0f, 0.0f);
  const float scroll = p->mScroll;
  SetGlobal("count", 0);
  Frame(p, 0.5f, INPUT_BUTTON_A, 0, 0, 1);
  EXPECT_EQ(p->mScroll, scroll);
  EXPECT_EQ(Count(), 0);
  EXPECT_FALSE(p->mButtons[0]->IsJudged());
}

TEST_F(MusicBarTest, ScriptMethods) {
  ASSERT_TRUE(
      Script("function seq(b, t) b:setbuttonsequence(t) end function valid(b, n, t) b:addvalidbutton(n, t) end "
             "function valid1(b) b:addvalidbutton(1) end function setcb(b, f) b:setcb(f) end "
             "function other(n) end"));
  EXPECT_EQ(MusicBarElement::KEY_TIME, H("time"));
  MusicBarElement* b = Make();
  VM::VarType self;
  VM::SetTable(&self, table);
  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType n;
  VM::SetNumber(&n, 7.9f);
  VM::SetTableVar(t, MusicBarElement::KEY_BUTTON, &n);
  VM::SetNumber(&n, 0.5f);
  VM::SetTableVar(t, MusicBarElement::KEY_TIME, &n);
  Call("seq", {self, Tab(t)});
  ASSERT_EQ(b->mnButtons, 1);
  EXPECT_EQ(b->mButtons[0]->button, 7);
  EXPECT_EQ(b->mButtons[0]->hold, 0.0f);
  EXPECT_EQ(b->mButtons[0]->symbolTexture, H("symbol"));
  VM::VMObject* empty = VM::NewTable(nullptr);
  Call("seq", {self, Tab(empty)});  // no button: no prompt
  EXPECT_EQ(b->mnButtons, 1);
  Call("valid", {self, Num(3), Raw(H("down"))});
  EXPECT_EQ(b->maButtonTextures[2], H("down"));
  EXPECT_EQ(b->maButtonSounds[2], MusicBarElement::SND_DEFAULT);
  EXPECT_NE(b->mValidMask & INPUT_BUTTON_DOWN, 0u);
  Call("valid1", {self});
  EXPECT_STREQ(VM::GetLastError(), "MusicBarElement::DAddValidButton function takes 2 or 3 parameters\n");
  VM::VarType fn;
  VM::SetFunction(&fn, Function("other"));
  Call("setcb", {self, fn});
  EXPECT_EQ(b->mpCallback.Get(), Function("other"));
  EXPECT_EQ(b->mButtons[0]->callback.Get(), Function("cb"));  // existing prompts keep theirs
  EXPECT_TRUE(b->IsZephyrType(MusicBarElement::TYPE));
  EXPECT_TRUE(b->IsZephyrType(OverlayElement::TYPE));
  Overlay::mpOverlay->RemoveElement(b);
  EXPECT_EQ(sUnloaded, b);
}

// A valid button given its own sound; a button number outside the range
// takes no button and a prompt outside the byte range is prompt 0, with the
// hold the table gives.
TEST_F(MusicBarTest, ValidButtonSoundsAndOutOfRangeNumbers) {
  ASSERT_TRUE(
      Script("function seq(b, t) b:setbuttonsequence(t) end "
             "function valid(b, n, t, s) b:addvalidbutton(n, t, s) end"));
  MusicBarElement* b = Make();
  VM::VarType self;
  VM::SetTable(&self, table);
  const unsigned errors = VM::GetErrorCount();
  Call("valid", {self, Num(4), Raw(H("left")), Raw(H("snd_left"))});
  EXPECT_EQ(b->maButtonTextures[3], H("left"));
  EXPECT_EQ(b->maButtonSounds[3], H("snd_left"));
  const u32 mask = b->mValidMask;
  Call("valid", {self, Num(12), Raw(H("none")), Raw(H("snd_none"))});
  EXPECT_EQ(b->mValidMask, mask) << "no button 12";

  VM::VMObject* t = VM::NewTable(nullptr);
  VM::VarType n;
  VM::SetNumber(&n, 300.0f);
  VM::SetTableVar(t, MusicBarElement::KEY_BUTTON, &n);
  VM::SetNumber(&n, 0.25f);
  VM::SetTableVar(t, MusicBarElement::KEY_HOLD, &n);
  Call("seq", {self, Tab(t)});
  ASSERT_EQ(b->mnButtons, 1);
  EXPECT_EQ(b->mButtons[0]->button, 0);
  EXPECT_FLOAT_EQ(b->mButtons[0]->hold, 0.25f * b->mWidth);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

TEST_F(MusicBarTest, DrawsBarPromptsAndZone) {
  SolidTexture(H("bar"), 0, 0, 255, 255);
  SolidTexture(H("barname"), 0, 0, 0, 0);
  SolidTexture(H("symbol"), 0, 255, 0, 255);
  SolidTexture(H("zone"), 255, 0, 0, 255);
  MusicBarElement* b = Make(100);  // zone drawn from x 240
  b->AddButton(VALID_BUTTON_A, 0, 0);
  b->AddButton(VALID_BUTTON_A, 0.05f, 0);
  Place(b, 300.0f, kDt);  // the second 20 pixels further on
  Frame(b, kDt);
  glClear(3);
  RenderFrame();
  auto at = [](u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); };
  EXPECT_EQ(at(150, 105).b, 255);  // the bar
  EXPECT_EQ(at(300, 122).g, 255);  // a symbol
  EXPECT_EQ(at(245, 125).r, 255);  // the zone
  // The symbols past the bar's right inset (480) are cut there.
  Place(b, 470.0f, kDt);
  Frame(b, kDt);
  glClear(3);
  RenderFrame();
  EXPECT_EQ(at(475, 122).g, 255);
  EXPECT_EQ(at(485, 122).g, 0);
}

}  // namespace
