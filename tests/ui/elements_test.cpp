// Check-box and counter element tests: their script methods, the counter's
// format check and drawing.

#include <string>

#include "core/inplay.h"
#include "gfx/gltextmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/barelement.h"
#include "ui/checkboxelement.h"
#include "ui/counterelement.h"

namespace {

// Scripts drive the box through its Lua-side methods while the test reads mbOn directly, so a
// method that only reported success would still fail. The box starts at 0: two toggles take it to
// 1 and back to 0, which leaves it off for the "set" calls that follow.
TEST_F(OverlayTest, CheckBoxMethods) {
  ASSERT_TRUE(
      Script("function on(b) return b:ison() end function set(b, v) b:set(v) end "
             "function toggle(b) b:toggle() end"));
  Keystone::Crc32 box("box"), tick("tick");
  CheckBoxElement* b = new CheckBoxElement(&box, 0, 0, 10, 10, 0, &tick, 0, 1.0f, 1);
  VM::VMObject* t = Add(b);
  VM::VarType yes;
  VM::SetBool(&yes, 1);
  Call("toggle", {Tab(t)});
  EXPECT_EQ(b->mbOn, 1);
  Call("toggle", {Tab(t)});
  EXPECT_EQ(b->mbOn, 0);
  Call("set", {Tab(t), Num(1)});  // not a boolean: nothing
  EXPECT_EQ(b->mbOn, 0);
  const u32 key = InPlay_NameKey("checkboxelement_set");
  // The act count accumulates, so the test takes a reading before a call and compares the
  // difference. It has to be read again before the second "set", or that call would be charged
  // with the first one's act.
  u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
  Call("set", {Tab(t), yes});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, 1u);
  acts = InPlay_Acts(INPLAY_NATIVE, key);
  Call("set", {Tab(t), yes});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, 0u) << "on already: no work";
  VM::VarType r = Call("on", {Tab(t)});
  EXPECT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 1u);
}

// A format is kept when it holds one complete float conversion and no other. "%%" prints a literal
// percent sign and does not count, so "100%% %g" has one conversion and passes, while "%%" alone
// has none. "%.1" fails because its conversion letter is absent.
TEST_F(OverlayTest, CounterKeepsOnlyFormatsThatPrintOneFloat) {
  const struct {
    const char* format;
    bool kept;
  } cases[] = {{"%.0f", true},   {"x %5.2f pts", true}, {"100%% %g", true}, {"%s", false},  {"%d", false},
               {"%f %f", false}, {"%n%.1f", false},     {"", false},        {"%.1", false}, {"%%", false}};
  for (const auto& c : cases) {
    Keystone::Crc32 bg("bg");
    CounterElement* e =
        new CounterElement(0, &bg, 0, 0, 10, 10, c.format, 0, 0, 0x35D3B237, Keystone::Crc32("normal"), 1, 1, 1, 1, 1);
    // A refused format is stored as an empty string, so the first character tells whether it was
    // kept.
    EXPECT_EQ(e->mFormat[0] != 0, c.kept) << c.format;
    EXPECT_EQ(e->mAlignment, 2);
    // The element was never handed to Add, so the test still owns it and must delete it.
    delete e;
  }
  Keystone::Crc32 bg("bg");
  CounterElement* e2 = new CounterElement(0, &bg, 0, 0, 10, 10, "%.1f and forty more characters past the end", 0, 0, 0,
                                          Keystone::Crc32("normal"), 1, 1, 1, 1, 1);
  // The text passed in has 43 characters. It is cut to 31 and still terminated, and the cut leaves
  // its "%.1f" whole, so the format stays acceptable.
  EXPECT_EQ(strlen(e2->mFormat), 31u);
  EXPECT_EQ(e2->mAlignment, 1);  // an unknown alignment centres
  delete e2;
}

TEST_F(OverlayTest, CounterMethodsAndDrawing) {
  ASSERT_TRUE(
      Script("function get(c) return c:getcounter() end function set(c, v) c:setcounter(v) end "
             "function incr(c, v) c:incrcounter(v) end function mode(c, m) c:settexturemode(m) end"));
  SolidTexture(H("bg"), 0, 0, 255, 255);
  Keystone::Crc32 bg("bg");
  // The format is empty on purpose: the value methods still work without one, but there is no text
  // to print when the counter is drawn.
  CounterElement* c =
      new CounterElement(0, &bg, 100, 100, 200, 50, "", 0, 0, 0x66D24070, Keystone::Crc32("normal"), 1, 1, 1, 1, 1);
  VM::VMObject* t = Add(c);
  Call("set", {Tab(t), Num(12.6f)});
  Call("incr", {Tab(t), Num(-0.6f)});
  // The refused argument must leave the value alone, so the later read gives 12.6 - 0.6 = 12.0.
  Call("incr", {Tab(t), Raw(3)});
  EXPECT_STREQ(VM::GetLastError(), "Error: incrcounter() - param 1 is not a number ***\n");
  EXPECT_NEAR(NumOf(Call("get", {Tab(t)})), 12.0f, 1e-5);
  glClear(3);
  RenderFrame();  // an empty format draws only the background
  // The pixel is (150, 120) in overlay coordinates, inside the box that starts at (100, 100) and
  // measures 200 by 50. Rows are read from the opposite edge, hence the flip by GX_EFB_HEIGHT - 1.
  EXPECT_EQ(GXHostGetPixel(150, GX_EFB_HEIGHT - 1 - 120).b, 255);
  // This message has replaced the incrcounter one checked above, as the last error holds only the
  // newest.
  EXPECT_STREQ(VM::GetLastError(), "*** CounterElement::DIncrement - Error, invalid string. ***\n");
  Call("mode", {Tab(t), Raw(0x12345678)});  // mode 7: nothing
  // Without this clear, the blue background of the previous frame could remain and hide that
  // nothing was drawn.
  glClear(3);
  RenderFrame();
  EXPECT_EQ(GXHostGetPixel(150, GX_EFB_HEIGHT - 1 - 120).b, 0);
}

}  // namespace

namespace {

class BarTest : public OverlayTest {
 protected:
  static void Unloaded(OverlayElement* e) { sUnloaded = e; }
  // Builds a bar whose frame and fill have the same size and adds it to the overlay. Each call
  // overwrites table, so scripts reach only the newest bar through it; tests with several bars use
  // the returned pointers.
  BarElement* MakeBar(u32 direction, float x = 100, float w = 100) {
    Keystone::Crc32 frame("frame"), bar("bar");
    BarElement* b =
        new BarElement(&frame, x, 100, w, 20, 0, &bar, 0, 0, w, 20, 1.0f, (int)direction, 1.0f, 1, Unloaded, 0);
    table = Add(b);
    return b;
  }
  // Static because Unloaded is passed as a plain function pointer and has no fixture object to
  // write to.
  static inline OverlayElement* sUnloaded = nullptr;
  VM::VMObject* table = nullptr;
};

constexpr u32 kGrowUp = 0x1DB0EC64, kGrowRight = 0xA1D0F8B5, kGrowLeft = 0xBAC70F35;

TEST_F(BarTest, ScaleClampsToMax) {
  ASSERT_TRUE(
      Script("function set(b, v) b:setscale(v) end function add(b, v) b:addscale(v) end "
             "function get(b) return b:getscale() end function setmax(b, m) b:setmaxvalue(m) end "
             "function getmax(b) return b:getmaxvalue() end"));
  BarElement* b = MakeBar(kGrowRight);
  // The steps share one bar and build on each other. With the maximum at 1, 0.5 + 0.75 = 1.25 is
  // held at 1, and the next step gives 1 - 0.25 = 0.75. Reordering them changes the expected
  // values.
  const struct {
    const char* fn;
    float arg, value;
  } steps[] = {{"set", -1, 0}, {"set", 5, 1}, {"set", 0.5f, 0.5f}, {"add", 0.75f, 1}, {"add", -0.25f, 0.75f}};
  for (const auto& s : steps) {
    Call(s.fn, {Tab(table), Num(s.arg)});
    EXPECT_FLOAT_EQ(NumOf(Call("get", {Tab(table)})), s.value) << s.fn << " " << s.arg;
  }
  Call("set", {Tab(table), Raw(7)});
  EXPECT_STREQ(VM::GetLastError(), "*** BarElement::DSetScale - Error, value passed in is not a number ***\n");
  EXPECT_FLOAT_EQ(b->mValue, 0.75f);
  Call("setmax", {Tab(table), Num(2)});
  EXPECT_FLOAT_EQ(NumOf(Call("getmax", {Tab(table)})), 2.0f);
  EXPECT_FLOAT_EQ(b->mMax, 2.0f);
}

// In the in-play report a counter's or a bar's call counts when it changed
// the value: the value it holds already, or an add of 0, counts nothing.
TEST_F(BarTest, ACallCountsOnlyWhenItChangesTheValue) {
  ASSERT_TRUE(
      Script("function setcounter(c, v) c:setcounter(v) end function incrcounter(c, v) c:incrcounter(v) end "
             "function setscale(b, v) b:setscale(v) end function addscale(b, v) b:addscale(v) end "
             "function setmaxvalue(b, v) b:setmaxvalue(v) end"));
  Keystone::Crc32 bg("bg");
  const VM::VarType counter = Tab(Add(new CounterElement(0, &bg, 100, 100, 200, 50, "", 0, 0, 0x66D24070,
                                                         Keystone::Crc32("normal"), 1, 1, 1, 1, 1)));
  MakeBar(kGrowRight);
  const VM::VarType bar = Tab(table);
  // Order matters here too: the second row counts nothing because the first already stored 3. The
  // bar starts with both value and maximum at 1, so setting either to 1 is no change.
  const struct {
    const char* fn;
    // Acts are counted under the native's own name, which can differ from the script method:
    // incrcounter is counted as counterelement_addcounter.
    const char* native;
    const VM::VarType& self;
    float arg;
    u32 acts;
  } rows[] = {
      {"setcounter", "counterelement_setcounter", counter, 3, 1},
      {"setcounter", "counterelement_setcounter", counter, 3, 0},
      {"incrcounter", "counterelement_addcounter", counter, 0, 0},
      {"incrcounter", "counterelement_addcounter", counter, 1, 1},
      {"setscale", "barelement_setscale", bar, 1, 0},
      {"setscale", "barelement_setscale", bar, 0.5f, 1},
      {"addscale", "barelement_addscale", bar, 0, 0},
      {"setmaxvalue", "barelement_setmaxvalue", bar, 1, 0},
      {"setmaxvalue", "barelement_setmaxvalue", bar, 2, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " " + std::to_string(r.arg));
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Call(r.fn, {r.self, Num(r.arg)});
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
  }
}

TEST_F(BarTest, SetMaxValueStretchesAtTheFarEnd) {
  BarElement* right = MakeBar(kGrowRight);
  right->SetMaxValue(2);
  // Doubling the maximum from 1 to 2 doubles the length, 100 to 200, for frame and fill alike,
  // with the left edge fixed.
  EXPECT_FLOAT_EQ(right->mWidth, 200);
  EXPECT_FLOAT_EQ(right->mBarWidth, 200);
  EXPECT_FLOAT_EQ(right->mX, 100);
  BarElement* left = MakeBar(kGrowLeft, 300);
  left->SetMaxValue(2);
  // A bar growing left keeps its right edge: 300 + 100 = 400 before, 200 + 200 = 400 after.
  EXPECT_FLOAT_EQ(left->mX, 200);
  EXPECT_FLOAT_EQ(left->mWidth, 200);
  BarElement* up = MakeBar(kGrowUp);
  up->SetMaxValue(0);  // a max of 0: no fill, and a later max stretches nothing
  EXPECT_EQ(up->FillFraction(), 0.0f);
  up->SetMaxValue(3);
  // The height has already been scaled to 0, and a maximum of 0 gives no ratio to stretch by, so
  // it stays 0.
  EXPECT_FLOAT_EQ(up->mHeight, 0);
}

TEST_F(BarTest, QuarterFillDrawsTheLeftQuarterOverTheFrame) {
  SolidTexture(H("frame"), 0, 0, 255, 255);
  SolidTexture(H("bar"), 255, 0, 0, 255);
  BarElement* b = MakeBar(kGrowRight);
  // A quarter of the 100-wide bar fills x from 100 to 125, so the samples at 110 and 130 fall on
  // either side of the fill's end.
  b->mValue = 0.25f;
  glClear(3);
  RenderFrame();
  auto at = [](u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); };
  EXPECT_EQ(at(110, 110).b, 255);  // the frame is drawn over the bar by default
  b->mbBarAtFront = 1;
  glClear(3);
  RenderFrame();
  EXPECT_EQ(at(110, 110).r, 255);
  EXPECT_EQ(at(130, 110).r, 0);
  EXPECT_EQ(at(130, 110).b, 255);
  Overlay::mpOverlay->RemoveElement(b);
  // Removal runs the unload callback with the bar. Only the pointer is compared, since the element
  // must not be read after it is removed.
  EXPECT_EQ(sUnloaded, b);
}

// "setbaratfront" from a script puts the bar over its frame; a removed
// bar answers nil for its value and maximum.
TEST_F(BarTest, BarAtFrontAndReadsOfARemovedBar) {
  ASSERT_TRUE(
      Script("function front(b, on) b:setbaratfront(on) end function get(b) return b:getscale() end "
             "function getmax(b) return b:getmaxvalue() end"));
  BarElement* b = MakeBar(kGrowRight);
  VM::VarType yes;
  VM::SetBool(&yes, 1);
  Call("front", {Tab(table), yes});
  EXPECT_NE(b->mbBarAtFront, 0);
  // A number clears the flag here, whereas the check box ignores a number given to its "set".
  Call("front", {Tab(table), Num(0)});
  EXPECT_EQ(b->mbBarAtFront, 0);
  // The lock keeps the script table usable after its element is removed, so the two reads below
  // can still be made on it. It is paired with the unlock at the end.
  VM::LockObject(table);
  Overlay::mpOverlay->RemoveElement(b);
  EXPECT_EQ(Call("get", {Tab(table)}).type, VM::T_NIL);
  EXPECT_EQ(Call("getmax", {Tab(table)}).type, VM::T_NIL);
  VM::UnlockObject(table);
}

TEST_F(BarTest, FlashPulsesAndSetFlash) {
  ASSERT_TRUE(Script("function flash(b, on, r, g) b:setflash(on, r, g) end function flash1(b, on) b:setflash(on) end"));
  BarElement* b = MakeBar(kGrowRight);
  VM::VarType yes, no;
  VM::SetBool(&yes, 1);
  VM::SetBool(&no, 0);
  Call("flash", {Tab(table), yes, Num(1), Num(0.5f)});
  EXPECT_EQ(b->mbFlash, 1);
  EXPECT_EQ(b->mFlashRed, 1.0f);
  EXPECT_EQ(b->mFlashGreen, 0.5f);
  Call("flash1", {Tab(table), yes});  // no colour: unchanged
  EXPECT_EQ(b->mFlashRed, 1.0f);
  Call("flash1", {Tab(table), no});
  EXPECT_EQ(b->mbFlash, 0);
  // Switching the flash off also resets its colour, unlike switching it on without one.
  EXPECT_EQ(b->mFlashRed, 0.0f);
  // The phase reverses every two thirds of a second at the default rate.
  for (int i = 0; i < 4; i++) b->Update(nullptr, 1.0f / 6, 0);
  // The phase moves by 0.75 a second even with the flash off: four steps of 1/6 s add 0.125 each
  // and reach 0.5, where the rate turns negative. The next step then gives 0.5 - 0.125 = 0.375.
  EXPECT_NEAR(b->mFlashPhase, 0.5f, 1e-5);
  EXPECT_LT(b->mFlashRate, 0.0f);
  b->Update(nullptr, 1.0f / 6, 1);  // even while paused
  EXPECT_NEAR(b->mFlashPhase, 0.375f, 1e-5);
}

}  // namespace
