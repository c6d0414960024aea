// Button element tests: the hit test of the turned rectangle, enter, leave
// and press callbacks with their arguments, the overlay's pass over its
// button lists (buttons removed by their own callbacks), and the script
// methods.

#include "ui/buttonelement.h"

#include "core/controllermgr.h"
#include "core/inplay.h"
#include "core/input.h"
#include "gfx/gltextmgr.h"
#include "ui/textelement.h"
#include "tests/ui/ui_fixture.h"

namespace {

class ButtonTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ControllerMgr::AssignPlayerToChannel(1, 0);
    Overlay::mpOverlay->mab2DCursor[0] = 1;
    ASSERT_TRUE(
        Script("function init() hlog = 0 hcalls = 0 pcalls = 0 end "
               "function hover(a, b, c) hcalls = hcalls + 1 hlog = hlog * 10 + a + 1 hb = b hc = c end "
               "function press(a, b) pcalls = pcalls + 1 pa = a pb = b end"));
    Call("init");
  }
  void TearDown() override {
    OverlayTest::TearDown();
    ControllerMgr::DestroyInstance();
  }
  // Puts channel c's pointer on pixel (x, y) of the top-down button space,
  // or off the screen with x < 0; pressed is this frame's edge word.
  static void Pointer(int c, float x, float y, u32 pressed = 0) {
    Input* in = ControllerMgr::GetChannelInput(c);
    in->connected = 1;
    in->pressed = pressed;
    if (x < 0) {
      in->flags &= ~INPUT_FLAG_POINTER;
      return;
    }
    in->flags |= INPUT_FLAG_POINTER;
    in->pointerX = x / (0.5f * ORTHO_W) - 1.0f;
    in->pointerY = 1.0f - 2.0f * y / ORTHO_H;
  }
  static ButtonElement* AddButton(float x, float y, float w, float h, const char* hover = "hover",
                                  const char* press = "press", int selector = 0) {
    ButtonElement* b = new ButtonElement(x, y, w, h, hover ? (int)H(hover) : 0, press ? (int)H(press) : 0, selector, 0);
    EXPECT_TRUE(Overlay::mpOverlay->AddButtonElement(b, 0));
    return b;
  }
  static bool NilGlobal(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return !v || v->type == VM::T_NIL;
  }
};

TEST_F(ButtonTest, HitTestOfTheTurnedRectangle) {
  ButtonElement* button = new ButtonElement(100, 100, 50, 20, 0, 0, 0, 0);  // engine memory
  ButtonElement& b = *button;
  const struct {
    float angle, x, y;
    bool inside;
  } cases[] =
      {
          {0, 100, 100, true},   {0, 150, 120, true},   {0, 151, 110, false},
          {0, 125, 99, false},   {90, 115, 85, true},   {90, 135, 135, true},
          {90, 114, 110, false}, {90, 125, 136, false}, {90, 105, 110, false},  // inside the unturned rectangle only
      };
  for (const auto& c : cases) {
    b.mAngle = c.angle;
    b.ComputeCorners();
    EXPECT_EQ(b.Contains(c.x, c.y), c.inside) << c.angle << " " << c.x << "," << c.y;
  }
  delete button;
}

TEST_F(ButtonTest, EnterLeaveAndPressCallbacks) {
  AddButton(100, 100, 50, 20);
  Pointer(0, 120, 110);
  Overlay::Update(0.016f);
  Overlay::Update(0.016f);  // held still inside: no new call
  Pointer(0, 300, 300);
  Overlay::Update(0.016f);
  Pointer(0, 120, 110);
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hlog"), 121);  // enter 0, leave 1, enter 0
  EXPECT_TRUE(NilGlobal("hb"));    // no user data: one argument
  // A press is seen on the frame A goes down, not while it is held.
  Pointer(0, 120, 110, INPUT_BUTTON_A);
  Overlay::Update(0.016f);
  Pointer(0, 120, 110, 0);
  ControllerMgr::GetChannelInput(0)->held = INPUT_BUTTON_A;
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("pcalls"), 1);
  EXPECT_TRUE(NilGlobal("pa"));          // no user data: no arguments
  Pointer(0, 120, 110, INPUT_BUTTON_B);  // not the chosen button
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("pcalls"), 1);
  // A channel that loses its controller leaves on its next update.
  ControllerMgr::GetChannelInput(0)->connected = 0;
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hlog"), 1212);
}

TEST_F(ButtonTest, UserDataAndPlayerNumberArguments) {
  ASSERT_TRUE(
      Script("function ud(b, v) b:setuserdata(v) end function noud(b) b:setuserdata() end "
             "function pcb(b, on) b:setplayercb(on) end"));
  ControllerMgr::AssignPlayerToChannel(3, 2);
  Overlay::mpOverlay->mab2DCursor[2] = 1;
  ButtonElement* b = AddButton(100, 100, 50, 20);
  VM::VMObject* t = b->GetZephyrTable();
  VM::VarType yes;
  VM::SetBool(&yes, 1);
  Call("pcb", {Tab(t), yes});
  // With the player flag but no user data: hover gets one argument, press none.
  Pointer(2, 120, 110, INPUT_BUTTON_A);
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hcalls"), 1);
  EXPECT_TRUE(NilGlobal("hb"));
  EXPECT_TRUE(NilGlobal("pa"));
  // A table as user data, kept alive by the button through a collection.
  Call("ud", {Tab(t), Tab(VM::NewTable(nullptr))});
  VM::CollectGarbage();
  Pointer(2, 300, 300);
  Overlay::Update(0.016f);
  VM::VarType* hb = VM::GetVar(H("hb"));
  ASSERT_TRUE(hb);
  EXPECT_EQ(hb->type, VM::T_TABLE);
  EXPECT_EQ(Global("hc"), 3);  // the player number, not the channel
  Call("ud", {Tab(t), Num(7)});
  Pointer(2, 120, 110, INPUT_BUTTON_A);
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hb"), 7);
  EXPECT_EQ(Global("pa"), 7);
  EXPECT_EQ(Global("pb"), 3);
  Call("noud", {Tab(t)});
  EXPECT_TRUE(VM::IsNil(&b->mUserData));
}

TEST_F(ButtonTest, TwoChannelsEachEnterOnce) {
  ControllerMgr::AssignPlayerToChannel(2, 1);
  Overlay::mpOverlay->mab2DCursor[1] = 1;
  ButtonElement* b = AddButton(100, 100, 50, 20);
  Pointer(0, 120, 110);
  Pointer(1, 110, 105);
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hcalls"), 2);
  EXPECT_EQ(b->mabHover[0], 1);
  EXPECT_EQ(b->mabHover[1], 1);
  // A channel without an enabled cursor is not looked at.
  Overlay::mpOverlay->mab2DCursor[1] = 0;
  Pointer(1, 300, 300);
  Overlay::Update(0.016f);
  EXPECT_EQ(b->mabHover[1], 1);
}

TEST_F(ButtonTest, CallbacksThatRemoveButtonsDuringThePass) {
  ASSERT_TRUE(
      Script("function gone() first:remove() hcalls = hcalls + 1 end "
             "function other() seen = 1 end"));
  ButtonElement* first = AddButton(100, 100, 50, 20, "gone");
  AddButton(100, 100, 50, 20, "other", nullptr);
  VM::SetVarTable(H("first"), first->GetZephyrTable());
  Pointer(0, 120, 110, INPUT_BUTTON_A);
  Overlay::Update(0.016f);
  // The button deleted by its own enter call made no press call, and the
  // button moved into its slot was still visited.
  EXPECT_EQ(Global("hcalls"), 1);
  EXPECT_EQ(Global("pcalls"), 0);
  EXPECT_EQ(Global("seen"), 1);
  EXPECT_EQ(Overlay::mpOverlay->mnButtons, 1);
  // Later calls through the removed button's table find nothing.
  ASSERT_TRUE(Script("function rm(b) b:remove() end"));
  VM::VarType* ft = VM::GetVar(H("first"));
  ASSERT_TRUE(ft);
  Call("rm", {*ft});
  EXPECT_STREQ(VM::GetLastError(), "*** ButtonElement::DRemove - Error, could not find Zephyr Object ***\n");
  EXPECT_EQ(Overlay::mpOverlay->mnButtons, 1);
}

TEST_F(ButtonTest, SystemButtonsDuringASystemCondition) {
  Overlay* o = Overlay::mpOverlay;
  ButtonElement* normal = AddButton(100, 100, 50, 20);
  ButtonElement* sys = new ButtonElement(100, 100, 50, 20, (int)H("hover"), 0, 0, 0);
  ASSERT_TRUE(o->AddButtonElement(sys, 1));
  ASSERT_TRUE(o->AddButtonElement(new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0), 1));
  ButtonElement* third = new ButtonElement(0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_FALSE(o->AddButtonElement(third, 1));  // two system buttons at most
  delete third;
  Pointer(0, 120, 110);
  o->SetSystemCondition(1);
  Overlay::Update(0.016f);  // no overlay desc: system buttons wait
  EXPECT_EQ(sys->mabHover[0], 0);
  EXPECT_EQ(normal->mabHover[0], 0);
  o->SetSystemCondition(0);
  Overlay::Update(0.016f);
  EXPECT_EQ(normal->mabHover[0], 1);
  EXPECT_EQ(sys->mabHover[0], 0);
  o->RemoveButtonElement(sys);
  EXPECT_EQ(o->mnSystemButtons, 1);
}

TEST_F(ButtonTest, ScriptMethodsMoveAndReshapeTheHitArea) {
  ASSERT_TRUE(
      Script("function pos(b, x, y) b:setpos(x, y) end function en(b, v) b:setenabled(v) end "
             "function ang(b, a) b:setangle(a) end function cbs(b, h, p) b:setcallbacks(h, p) end "
             "function addx(b, d) b:addxpos(d) end function w(b, v) b:setwidth(v) end"));
  ButtonElement* b = AddButton(100, 100, 50, 20);
  VM::VMObject* t = b->GetZephyrTable();
  Call("pos", {Tab(t), Num(0.5f), Num(0.5f)});
  EXPECT_FLOAT_EQ(b->mX, 320);
  EXPECT_FLOAT_EQ(b->mY, 240);
  EXPECT_TRUE(b->Contains(321, 241));
  EXPECT_FALSE(b->Contains(101, 101));
  Call("addx", {Tab(t), Num(0.25f)});
  EXPECT_FLOAT_EQ(b->mX, 480);
  Call("w", {Tab(t), Num(0.5f)});
  EXPECT_FLOAT_EQ(b->mWidth, 320);
  Call("pos", {Tab(t), Num(0.1f), Raw(3)});
  EXPECT_STREQ(VM::GetLastError(), "*** ButtonElement::DSetXPos - Error, value passed in is not a number ***\n");
  EXPECT_FLOAT_EQ(b->mX, 480);
  Call("ang", {Tab(t), Raw(3)});
  EXPECT_STREQ(VM::GetLastError(), "*** ButtonElement::DAddRotation - Error, value passed in is not a number ***\n");
  Call("cbs", {Tab(t), Raw(H("press")), Num(1)});  // a number leaves the press callback
  EXPECT_EQ(b->mHoverCallback, H("press"));
  EXPECT_EQ(b->mPressCallback, H("press"));
  // Disabling clears the hover flags without a leave call.
  b->mabHover[0] = 1;
  Call("en", {Tab(t), Num(0)});
  EXPECT_STREQ(VM::GetLastError(), "*** ButtonElement::DSetEnabled - Error, value passed in is not a bool ***\n");
  EXPECT_EQ(b->mbEnabled, 1);
  VM::VarType no;
  VM::SetBool(&no, 0);
  Call("en", {Tab(t), no});
  EXPECT_EQ(b->mbEnabled, 0);
  EXPECT_EQ(b->mabHover[0], 0);
  Pointer(0, 490, 250);
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("hcalls"), 0);
  EXPECT_EQ(Global("pcalls"), 0);
}

// The setters of the other axis, the angle and both callbacks, each with a
// valid value: the field and the hit area follow.
TEST_F(ButtonTest, HeightYAngleAndCallbackSetters) {
  ASSERT_TRUE(
      Script("function sy(b, y) b:setypos(y) end function ay(b, d) b:addypos(d) end "
             "function sh(b, h) b:setheight(h) end function ang(b, a) b:setangle(a) end "
             "function cbs(b, h, p) b:setcallbacks(h, p) end"));
  ButtonElement* b = AddButton(100, 100, 50, 20);
  const VM::VarType t = Tab(b->GetZephyrTable());
  const unsigned errors = VM::GetErrorCount();
  Call("sy", {t, Num(0.5f)});
  EXPECT_FLOAT_EQ(b->mY, 240);
  Call("ay", {t, Num(0.25f)});
  EXPECT_FLOAT_EQ(b->mY, 360);
  Call("sh", {t, Num(0.125f)});
  EXPECT_FLOAT_EQ(b->mHeight, 60);
  EXPECT_TRUE(b->Contains(110, 410));
  EXPECT_TRUE(b->Contains(110, 418));
  EXPECT_FALSE(b->Contains(110, 430)) << "the corners follow";
  EXPECT_FALSE(b->Contains(97, 390));
  Call("ang", {t, Num(90)});
  EXPECT_EQ(b->mAngle, 90.0f);
  // 50 x 60 round (125, 390): 60 wide and 50 high.
  EXPECT_TRUE(b->Contains(97, 390)) << "turned a quarter round its centre";
  EXPECT_FALSE(b->Contains(110, 418));
  Call("cbs", {t, Raw(H("hover2")), Raw(H("press2"))});
  EXPECT_EQ(b->mHoverCallback, H("hover2"));
  EXPECT_EQ(b->mPressCallback, H("press2"));
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

// A setter counts in the in-play report only when it changed what it sets:
// each button setter and the text's argument and colour setters given the
// values they hold already count nothing (the HUD sets its numbers each frame).
TEST_F(ButtonTest, ASetterCountsOnlyACallThatChangesItsValue) {
  ButtonElement* b = AddButton(100, 100, 50, 20);
  auto* text = new TextElement(100, 200, 0, "%u", 300, 20, 0, Keystone::Crc32((int)glTextMgr::SIZE_NORMAL), 1, 1, 1,
                               1, 1, 0, 0, nullptr);
  const VM::VarType e[2] = {Tab(b->GetZephyrTable()), Tab(Add(text))};
  const struct {
    int on;  // 0: the button, 1: the text
    const char* call;
    const char* native;
    u32 acts;
  } rows[] = {
      {0, "e:setpos(0.5, 0.5)", "buttonelement_setpos", 1},
      {0, "e:setpos(0.5, 0.5)", "buttonelement_setpos", 0},
      {0, "e:setxpos(0.5)", "buttonelement_setxpos", 0},
      {0, "e:setxpos(0.25)", "buttonelement_setxpos", 1},
      {0, "e:setypos(0.5)", "buttonelement_setypos", 0},
      {0, "e:addxpos(0)", "buttonelement_addxpos", 0},
      {0, "e:addypos(0)", "buttonelement_addypos", 0},
      {0, "e:addypos(0.125)", "buttonelement_addypos", 1},
      {0, "e:setwidth(0.25)", "buttonelement_setwidth", 1},
      {0, "e:setwidth(0.25)", "buttonelement_setwidth", 0},
      {0, "e:setheight(0.25)", "buttonelement_setheight", 1},
      {0, "e:setheight(0.25)", "buttonelement_setheight", 0},
      {0, "e:setangle(0)", "buttonelement_setangle", 0},
      {0, "e:setangle(45)", "buttonelement_setangle", 1},
      {0, "e:setenabled(true)", "buttonelement_setenabled", 0},
      {0, "e:setenabled(false)", "buttonelement_setenabled", 1},
      {0, "e:setenabled(false)", "buttonelement_setenabled", 0},
      {0, "e:setuserdata(7)", "buttonelement_setuserdata", 1},
      {0, "e:setuserdata(7)", "buttonelement_setuserdata", 0},
      {0, "e:setcallbacks('hover', 'press')", "buttonelement_setcallbacks", 0},
      {0, "e:setcallbacks('press', 'press')", "buttonelement_setcallbacks", 1},
      {0, "e:setplayercb(true)", "buttonelement_setplayercb", 1},
      {0, "e:setplayercb(true)", "buttonelement_setplayercb", 0},
      {1, "e:setargs(5, 6)", "textelement_setargs", 1},
      {1, "e:setargs(5, 6)", "textelement_setargs", 0},
      {1, "e:setargs(5)", "textelement_setargs", 1},
      {1, "e:val16(5)", "textelement_val16", 1},
      {1, "e:val16(5)", "textelement_val16", 0},
      {1, "e:setcolor(0.25, 0.5, 0.75)", "textelement_setcolor", 1},
      {1, "e:setcolor(0.25, 0.5, 0.75)", "textelement_setcolor", 0},
  };
  const unsigned errors = VM::GetErrorCount();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.call);
    ASSERT_TRUE(Script(std::string("function row(e) ") + r.call + " end"));
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Call("row", {e[r.on]});
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
  }
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  EXPECT_FLOAT_EQ(b->mX, 160);
  EXPECT_FLOAT_EQ(b->mY, 300);
  EXPECT_EQ(b->mAngle, 45.0f);
  EXPECT_EQ(b->mbEnabled, 0);
  EXPECT_EQ(text->mArgCount, 1);
  EXPECT_EQ(text->maArgs[0], 0x40A00000u);  // val16: the number's bits
  EXPECT_FLOAT_EQ(text->mGreen, 0.5f);
}

TEST_F(ButtonTest, WideScreenAnchorsPlaceTheHitArea) {
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  ButtonElement* left = AddButton(0, 100, 85.4f, 20);
  left->mAnchor = 3;
  ButtonElement* centred = AddButton(0, 100, 85.4f, 20);
  EXPECT_FLOAT_EQ(centred->mX, 107);
  EXPECT_NEAR(centred->mWidth, 64, 1e-3);
  // Setters remap by the anchor: left-anchored x 0.5 lands in the design's middle.
  ASSERT_TRUE(Script("function sx(b, x) b:setxpos(x) end"));
  Call("sx", {Tab(left->GetZephyrTable()), Num(0.5f)});
  EXPECT_FLOAT_EQ(left->mX, 320);
}

}  // namespace
