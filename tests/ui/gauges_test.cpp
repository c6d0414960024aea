// Circular and rolling-score element tests: the ring's fill count and its
// drawing, the rolling digits' targets, movement, snapping, wrapping and
// spin states, the separator strip, and the script methods.

#include "core/inplay.h"
#include "gfx/gl.h"
#include "tests/ui/ui_fixture.h"
#include "ui/circularelement.h"
#include "ui/rollingscoreelement.h"

namespace {

GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

TEST_F(OverlayTest, CircularFillFollowsCurrentOverMaximum) {
  ASSERT_TRUE(Script("function max(c, v) c:setmaxvalue(v) end function cur(c, v) c:setcurrentvalue(v) end"));
  Keystone::Crc32 fill("red"), back("blue");
  CircularElement* c = new CircularElement(nullptr, &fill, &back, 320, 240, 50, 100, 0.0f, 3.1415927f, 0, 1.0f, 1);
  VM::VMObject* t = Add(c);
  // acts: the in-play count of the call, none for values left as they were.
  const struct {
    const char* fn;
    float value;
    int verts;
    u32 acts = 1;
  } steps[] = {{"max", 100, 66}, {"cur", 50, 34}, {"cur", 1, 0},  {"cur", -5, 0},    {"cur", 0, 0, 0},
               {"cur", 150, 66}, {"max", 0, 0},   {"cur", 5, 66}, {"max", 200, 66}, {"max", 200, 66, 0}};
  for (const auto& s : steps) {
    const u32 key = InPlay_NameKey(s.fn[0] == 'm' ? "circularelement_setmaxvalue" : "circularelement_setcurrentvalue");
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call(s.fn, {Tab(t), Num(s.value)});
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, s.acts) << s.fn << " " << s.value;
    EXPECT_EQ(c->FillVertexCount(), s.verts) << s.fn << " " << s.value;
  }
  EXPECT_FLOAT_EQ(c->mCurrent, 200);
  // Half filled: the fill covers the first quarter turn of the half ring.
  Call("cur", {Tab(t), Num(100)});
  SolidTexture(H("red"), 255, 0, 0, 255);
  SolidTexture(H("blue"), 0, 0, 255, 255);
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(373, 293).r, 255);  // 45 degrees, radius 75
  EXPECT_EQ(At(267, 293).b, 255);  // 135 degrees: background only
  EXPECT_EQ(At(267, 293).r, 0);
  EXPECT_EQ(At(320, 260).b, 0);  // inside the inner radius
  EXPECT_EQ(At(320, 200).b, 0);  // below the start angle
  // The ring stays where it was made.
  c->mX = 0;
  glClear(3);
  RenderFrame();
  EXPECT_EQ(At(373, 293).r, 255);
}

class RollingScoreTest : public OverlayTest {
 protected:
  static constexpr float kCell = 20;  // a 220-texel strip of eleven cells
  void SetUp() override {
    OverlayTest::SetUp();
    SolidTexture(H("strip"), 0, 255, 0, 255, 220);
    SolidTexture(H("sep"), 0, 0, 255, 255, 220);
    SolidTexture(H("frame"), 255, 255, 255, 0);
    ASSERT_TRUE(
        Script("function num(r, n, s) r:spintodesirednum(n, s) end function aes(r, s) r:spinaesthetic(s) end "
               "function blanks(r, s) r:spintoblanks(s) end function snap(r) r:stopspinandsnap() end"));
  }
  RollingScoreElement* Make(int digits = 6, float gap = 0) {
    Keystone::Crc32 sep("sep"), strip("strip"), frame("frame");
    score = new RollingScoreElement(&sep, &strip, gap, digits, nullptr, &frame, 100, 100, 40, 240, 0, 1.0f, 1, 0);
    table = Add(score);
    return score;
  }
  void Targets(std::initializer_list<float> cells) {
    int i = 0;
    for (float c : cells) EXPECT_FLOAT_EQ(score->mpDigits[i++].target, c * kCell) << "digit " << i - 1;
  }
  void Step(float dt = 0.1f, int n = 1) {
    for (int i = 0; i < n; i++) score->Update(nullptr, dt, 0);
  }
  RollingScoreElement* score = nullptr;
  VM::VMObject* table = nullptr;
};

TEST_F(RollingScoreTest, TargetsOfNumbers) {
  Make();
  EXPECT_FLOAT_EQ(RollingNumber::mfDigitHeight, kCell);
  Call("num", {Tab(table), Num(1234), Num(100)});
  Targets({5, 4, 3, 2, 0, 0});  // digits 4, 3, 2, 1 from the right, then blanks
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_TO_NUMBER);
  Call("num", {Tab(table), Num(0), Num(100)});
  Targets({1, 0, 0, 0, 0, 0});
  Call("num", {Tab(table), Num(98765432), Num(100)});  // more digits than shown: the low six
  Targets({3, 4, 5, 6, 7, 8});
  Call("num", {Tab(table), Num(-42), Num(100)});  // the magnitude
  Targets({3, 5, 0, 0, 0, 0});
  Call("num", {Tab(table), Raw(1), Num(100)});
  EXPECT_STREQ(VM::GetLastError(),
               "*** RollingScoreElement::DSpinToDesiredNum - Error, a value passed in is not a number ***\n");
  Targets({3, 5, 0, 0, 0, 0});
}

TEST_F(RollingScoreTest, DigitsRollSnapAndReturnToIdle) {
  Make();
  Call("num", {Tab(table), Num(4), Num(100)});  // digit 0 to 100 texels at 100 per second
  Step(0.1f, 9);
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 90);
  Step();  // within 15 texels: snaps
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 100);
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_TO_NUMBER);
  Step();
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_IDLE);
  // Every digit already at its target: idle again on the next update.
  Call("num", {Tab(table), Num(4), Num(100)});
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_TO_NUMBER);
  Step();
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_IDLE);
  // Negative speeds roll the other way; below 0 wraps to the last cell.
  Call("blanks", {Tab(table), Num(-1500)});
  Targets({0, 0, 0, 0, 0, 0});
  Step();
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 200);
}

TEST_F(RollingScoreTest, AestheticSpinStartsNeighboursAndSnapWraps) {
  Make(3);
  Call("aes", {Tab(table), Num(250)});
  EXPECT_FLOAT_EQ(score->mpDigits[0].target, 11 * kCell + 15);
  Step(0.1f);  // digit 0 at 25, inside its second cell
  EXPECT_FLOAT_EQ(score->mpDigits[1].target, 0);
  Step(0.1f);  // seen there: digit 1 is started
  EXPECT_FLOAT_EQ(score->mpDigits[1].target, 11 * kCell + 15);
  EXPECT_FLOAT_EQ(score->mpDigits[2].target, 0);
  Call("snap", {Tab(table)});
  EXPECT_EQ(score->mSpinState, RollingScoreElement::SPIN_IDLE);
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 235);  // beyond the strip
  Step();
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 0);  // wrapped to the blank cell
  Step();
  EXPECT_FLOAT_EQ(score->mpDigits[0].current, 25);  // rolling on towards its target
}

TEST_F(RollingScoreTest, SeparatorStripAtDigitThreeAndFrameOnTop) {
  Make();
  glEnable(GL_BLEND);
  glClear(3);
  RenderFrame();
  EXPECT_EQ(glIsEnabled(GL_BLEND), 1);  // blending as the element found it
  // Digit i spans x from 340 - 40 (i + 1) to 340 - 40 i.
  EXPECT_EQ(At(320, 120).g, 255);
  EXPECT_EQ(At(200, 120).b, 255);  // digit 3: the separator strip
  EXPECT_EQ(At(200, 120).g, 0);
  EXPECT_EQ(At(120, 120).g, 255);
  EXPECT_EQ(At(90, 120).g, 0);
  // A gap (a fraction of the screen width) spaces the digits.
  Overlay::mpOverlay->RemoveElement(score);
  Make(2, 0.0625f);
  EXPECT_FLOAT_EQ(score->mpDigits[1].cornerX[1], 340 - score->mCellWidth - 40);
}

}  // namespace
