// Element and effect tests: the wide-screen remap and its inverse through the
// script methods, effect ordering and replacement, each effect over time,
// corners after effects, the drawers' mode table and ParseString.

#include "ui/elementeffect.h"

#include <cmath>
#include <string>

#include "core/inplay.h"
#include "tests/ui/ui_fixture.h"

namespace {

// The tests drive elements both from C++ and through small script functions, then compare the
// fields and the corners after effects. Most elements belong to the overlay, while effects belong
// to the element they are added to.
class ElementTest : public OverlayTest {
 protected:
  // Steps e's effects n times by dt.
  static void Step(OverlayElement* e, float dt, int n = 1) {
    // Goes through the element's own update, which also takes finished effects off its list. Tests
    // that need to look at a finished effect call the effect's Update instead.
    for (int i = 0; i < n; i++) e->Update(nullptr, dt, 0);
  }
  // A new element owned by the overlay.
  static TestElement& Make(float x, float y, float h, float w, int layer, int anchor = 0) {
    // The size arguments are height first, then width, as in the TestElement constructor. The
    // reference is good until the overlay removes the element.
    TestElement* e = new TestElement(x, y, h, w, layer, anchor);
    Add(e);
    return *e;
  }
  // Corner numbers are two bits: bit 0 adds the width to x and bit 1 adds the height to y. For an
  // element at (100, 100) that is 20 by 20, corner 0 is (100, 100), corner 1 is (120, 100) and
  // corner 3 is (120, 120).
  static vec2f Corner(OverlayElement* e, int c) {
    vec2f p;
    e->GetPostEffectPos(c, &p.x, &p.y);
    return p;
  }
};

TEST_F(ElementTest, FourThreeScreenRemapsNothing) {
  for (int anchor : {0, 1, 2, 3, 4, 5, 6, 7}) {
    // The numbers go in as x 320, y 120, height 48 and width 64, and must come out the same for
    // each anchor.
    TestElement& e = Make(320, 120, 48, 64, 0, anchor);
    EXPECT_FLOAT_EQ(e.mX, 320);
    EXPECT_FLOAT_EQ(e.mY, 120);
    EXPECT_FLOAT_EQ(e.mWidth, 64);
    EXPECT_FLOAT_EQ(e.mHeight, 48);
  }
}

TEST_F(ElementTest, WideScreenRemapAndReadBack) {
  // The flag and the width are both set before any element is made, because the remapped position
  // is checked as soon as the element has been added.
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  ASSERT_TRUE(
      Script("function gx(e) return e:getxpos() end function gw(e) return e:getwidth() end "
             "function sx(e, v) e:setxpos(v) end"));
  // The 4:3 picture is 640 wide on a screen of 854, which leaves 214 over. Anchor 0 at share 0
  // lands at half of that, 107; anchor 1 at share 0.5 lands at 320 + 107 = 427; anchor 3 at 0.5
  // lands at 320 with no offset; anchor 6 at 0.5 lands at 427, half of the full 854.
  const struct {
    float fx;
    int anchor;
    float x;
  } cases[] = {{0.0f, 0, 107.0f}, {1.0f, 4, 854.0f}, {0.5f, 3, 320.0f}, {0.5f, 6, 427.0f}, {0.5f, 1, 427.0f}};
  for (const auto& c : cases) {
    TestElement* e = new TestElement(c.fx * 854.0f, 0, 48, 0.5f * 854.0f, 0, c.anchor);
    VM::VMObject* t = Add(e);
    EXPECT_NEAR(e->mX, c.x, 1e-3) << c.anchor;
    EXPECT_NEAR(NumOf(Call("gx", {Tab(t)})), c.fx, 1e-5);
    // Half the width is 0.5 * 640 = 320, except for anchor 6, which measures against the whole
    // screen: 0.5 * 854 = 427.
    EXPECT_NEAR(e->mWidth, c.anchor == 6 ? 427.0f : 320.0f, 1e-3);
    EXPECT_NEAR(NumOf(Call("gw", {Tab(t)})), 0.5f, 1e-5);
    // Moved elsewhere and back: each place is read back as it was set.
    Call("sx", {Tab(t), Num(0.25f)});
    EXPECT_NEAR(NumOf(Call("gx", {Tab(t)})), 0.25f, 1e-5) << c.anchor;
    // The read-back alone could be right with the element still in its old place, so this checks
    // that mX itself has moved.
    EXPECT_GT(std::fabs(e->mX - c.x), 50.0f) << c.anchor;
    Call("sx", {Tab(t), Num(c.fx)});
    EXPECT_NEAR(e->mX, c.x, 1e-3);
  }
  for (int anchor : {5, 7}) {  // no inverse: no result
    VM::VMObject* t = Add(new TestElement(100, 100, 10, 10, 0, anchor));
    EXPECT_NE(Call("gx", {Tab(t)}).type, VM::T_NUMBER);
  }
}

// The other axis and the name read back through the script on a wide
// screen: heights and widths set in design units (the screen's own for
// anchor 6), the y position for every anchor with an inverse, and none for
// the anchors without one.
TEST_F(ElementTest, WideScreenHeightWidthYAndName) {
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  ASSERT_TRUE(
      Script("function gh(e) return e:getheight() end function sh(e, v) e:setheight(v) end "
             "function sw(e, v) e:setwidth(v) end function gy(e) return e:getypos() end "
             "function gn(e) return e:getname() end function rm(e) e:remove() end"));
  const unsigned errors = VM::GetErrorCount();
  for (int anchor : {0, 1, 2, 3, 4, 6}) {
    // The height starts at 48 and the width at 100, so the values checked below can come only from
    // the setters: 0.25 * 480 = 120 high for each anchor, and 0.5 * 640 = 320 wide for those other
    // than 6.
    TestElement* e = new TestElement(0, 120, 48, 100, 0, anchor, H("panel"));
    const VM::VarType t = Tab(Add(e));
    Call("sh", {t, Num(0.25f)});
    EXPECT_FLOAT_EQ(e->mHeight, 120) << anchor;
    EXPECT_FLOAT_EQ(NumOf(Call("gh", {t})), 0.25f) << anchor;
    Call("sw", {t, Num(0.5f)});
    EXPECT_NEAR(e->mWidth, anchor == 6 ? 427.0f : 320.0f, 1e-3) << anchor;
    // The expected share is worked out from the element's current mY, so this checks the reader
    // against the field and not where the constructor placed the element.
    EXPECT_FLOAT_EQ(NumOf(Call("gy", {t})), e->mY / 480.0f) << anchor;
    const VM::VarType name = Call("gn", {t});
    EXPECT_EQ(name.type, VM::T_USERDATA);
    EXPECT_EQ(name.value, H("panel"));
  }
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  for (int anchor : {5, 7}) {  // no inverse: no result
    const VM::VarType t = Tab(Add(new TestElement(100, 100, 10, 10, 0, anchor)));
    EXPECT_NE(Call("gy", {t}).type, VM::T_NUMBER) << anchor;
  }
  // A removed element has no name.
  VM::VMObject* gone = Add(new TestElement(0, 0, 1, 1, 0, 0, H("gone")));
  // The lock keeps the script table usable after the element behind it is gone, so that the name
  // can still be asked for. It is released once the call has been made.
  VM::LockObject(gone);
  Call("rm", {Tab(gone)});
  EXPECT_EQ(Call("gn", {Tab(gone)}).type, VM::T_NIL);
  VM::UnlockObject(gone);
}

TEST_F(ElementTest, SetLayerMovesOnlyToLayersZeroToEight) {
  ASSERT_TRUE(Script("function sl(e, l) e:setlayer(l) end function gl(e) return e:getlayer() end"));
  Overlay* o = Overlay::mpOverlay;
  TestElement* e = new TestElement(0, 0, 1, 1, 2);
  VM::VMObject* t = Add(e);
  for (float bad : {9.0f, -1.0f}) {
    Call("sl", {Tab(t), Num(bad)});
    EXPECT_EQ(e->mLayer, 2);
  }
  // The layer number is cut to an integer, not rounded: 8.7 becomes 8, where rounding would give
  // 9, which is out of range.
  Call("sl", {Tab(t), Num(8.7f)});
  EXPECT_EQ(e->mLayer, 8);
  EXPECT_EQ(o->mapLayers[8][0], e);
  EXPECT_EQ(o->manLayerCount[2], 0);
  EXPECT_EQ(NumOf(Call("gl", {Tab(t)})), 8.0f);

  // The in-play count: a move counts; a call that leaves every layer as it
  // was (its own layer, drawn last there already; a layer out of range)
  // counts nothing; its own layer under a later element moves it to the
  // end, drawn over that one, and counts.
  TestElement* later = new TestElement(0, 0, 1, 1, 8);
  const VM::VarType other = Tab(Add(later));
  const u32 key = InPlay_NameKey("overlayelement_setlayer");
  // The rows run in order on one shared state. Layer 8 begins as e, later. The first two calls
  // change nothing, the third puts e last, the fourth finds it there already, the fifth takes
  // later away to layer 3 and the sixth brings it back behind e. Reordering the rows would change
  // the expected counts.
  const struct {
    VM::VarType element;
    float layer;
    u32 acts;
    OverlayElement* last8;  // last of layer 8 after the call
  } rows[] = {
      {other, 8, 0, later}, {Tab(t), 9, 0, later},   {Tab(t), 8, 1, e},
      {Tab(t), 8, 0, e},    {other, 3, 1, e},        {other, 8, 1, later},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.layer);
    // The counter runs on over all the calls, so each row compares its rise and not its value.
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call("sl", {r.element, Num(r.layer)});
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, r.acts);
    EXPECT_EQ(o->mapLayers[8][o->manLayerCount[8] - 1], r.last8);
  }
}

// In the in-play report a setter's call counts when it changed the element
// or moved one of its effects: the same value again counts nothing, and a
// position set to what it is still counts while an elastic effect retargets
// to a width an "add" changed. Clearing counts only when there were effects.
TEST_F(ElementTest, ASetterCountsOnlyACallThatChangesSomething) {
  ASSERT_TRUE(
      Script("function setxpos(e, v) e:setxpos(v) end function setypos(e, v) e:setypos(v) end "
             "function setpos(e, x, y) e:setpos(x, y) end function setwidth(e, v) e:setwidth(v) end "
             "function setalpha(e, v) e:setalpha(v) end function hide(e) e:hide() end "
             "function show(e) e:show() end function addwidth(e, v) e:addwidth(v) end "
             "function cleareffects(e) e:cleareffects() end"));
  TestElement& e = *new TestElement(0, 0, 48, 64, 0);
  const VM::VarType t = Tab(Add(&e));
  // Each row starts from what the rows before it left. After x is set to 0.5 and y to 0.25,
  // setpos(0.5, 0.25) changes nothing and counts 0, while setpos(0.5, 0.5) moves y to 240 and
  // counts 1. Setting alpha to 1 counts 0 because the element starts at 1.
  const struct {
    const char* fn;
    std::vector<float> args;
    u32 acts;
    bool elastic = false;  // an elastic effect is added first
  } rows[] = {
      {"setxpos", {0.5f}, 1},   {"setxpos", {0.5f}, 0},       {"setypos", {0.25f}, 1},
      {"setpos", {0.5f, 0.25f}, 0}, {"setpos", {0.5f, 0.5f}, 1}, {"setwidth", {0.5f}, 1},
      {"setwidth", {0.5f}, 0},  {"setalpha", {1.0f}, 0},      {"setalpha", {0.5f}, 1},
      {"hide", {}, 1},          {"hide", {}, 0},              {"show", {}, 1},
      {"cleareffects", {}, 0},
      {"addwidth", {0.25f}, 1, true}, {"setxpos", {0.5f}, 1},  {"setxpos", {0.5f}, 0},
      {"cleareffects", {}, 1},  {"cleareffects", {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " " + std::to_string(r.args.empty() ? 0.0f : r.args[0]));
    if (r.elastic) {
      // The effect is made with the width of that moment, 320. The addwidth call then widens the
      // element, so the next setxpos finds a target to bring up to date and counts, though x stays
      // at 320; the same call again finds nothing left to do.
      ASSERT_TRUE(e.AddEffect(new ElasticEffect(&e, e.mWidth, e.mHeight, 1, 1, 1)));
    }
    std::vector<VM::VarType> args = {t};
    for (float a : r.args) args.push_back(Num(a));
    const u32 key = InPlay_NameKey((std::string("overlayelement_") + r.fn).c_str());
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call(r.fn, args);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, r.acts);
  }
  EXPECT_FLOAT_EQ(e.mX, 320);
  EXPECT_FLOAT_EQ(e.mAlpha, 0.5f);
  EXPECT_EQ(e.mbVisible, 1);
  // With the effects cleared, a plain move to 0.75 * 640 = 480 must leave y at 240.
  Call("setxpos", {t, Num(0.75f)});
  EXPECT_FLOAT_EQ(e.mX, 480) << "moved by setxpos alone";
  EXPECT_FLOAT_EQ(e.mY, 240);
}

TEST_F(ElementTest, MethodsOnARemovedElementReportAndDoNothing) {
  ASSERT_TRUE(
      Script("function rm(e) e:remove() end function gx(e) return e:getxpos() end "
             "function sx(e, v) e:setxpos(v) end"));
  TestElement* e = new TestElement(0, 0, 1, 1, 0);
  VM::VMObject* t = Add(e);
  VM::LockObject(t);
  // The element is still alive here, so the report is about the argument, a raw value that is not
  // a number. After the removal the same kind of call reports the missing object instead.
  Call("sx", {Tab(t), Raw(5)});
  EXPECT_STREQ(VM::GetLastError(), "*** OverlayElement::DSetXPos - Error, value passed in is not a number ***\n");
  Call("rm", {Tab(t)});
  // The element is deleted during the remove call itself, even though the script table is locked.
  EXPECT_EQ(TestElement::sDeleted, 1);
  EXPECT_EQ(Call("gx", {Tab(t)}).type, VM::T_NIL);
  EXPECT_STREQ(VM::GetLastError(), "*** OverlayElement::DGetXPos - Error, could not find Zephyr Object ***\n");
  VM::UnlockObject(t);
}

TEST_F(ElementTest, EffectsSortByKindAndFadesReplaceFades) {
  ASSERT_TRUE(Script("function ge(e, i) return e:geteffect(i) end"));
  TestElement* e = new TestElement(0, 0, 10, 10, 0);
  VM::VMObject* t = Add(e);
  // The fade is added first and the rotation second, yet the rotation must end up in front of it.
  e->AddFadeEffect(1, (int)FadeEffect::DIR_IN, 0, nullptr);
  e->AddEffect(new RotationEffect(e, 0, 1, 0, 0, 0));
  e->AddEffect(new WobbleEffect(e, 1, 1));
  ASSERT_EQ(e->mNumEffects, 3);
  EXPECT_EQ(e->mapEffects[0]->GetName(), RotationEffect::NAME);
  EXPECT_EQ(e->mapEffects[1]->GetName(), FadeEffect::NAME);
  EXPECT_EQ(e->mapEffects[2]->GetName(), WobbleEffect::NAME);
  // Script indices start at 1, so index 1 is mapEffects[0]. With three effects, 0 and 4 both lie
  // outside the list and give nil.
  EXPECT_EQ(TabOf(Call("ge", {Tab(t), Num(1)})), e->mapEffects[0]->GetZephyrTable());
  EXPECT_EQ(Call("ge", {Tab(t), Num(0)}).type, VM::T_NIL);
  EXPECT_EQ(Call("ge", {Tab(t), Num(4)}).type, VM::T_NIL);
  // The old pointer is kept for comparison alone and must not be followed once the second fade has
  // taken its place.
  ElementEffects* old = e->mapEffects[1];
  e->AddFadeEffect(2, (int)FadeEffect::DIR_OUT, 0, nullptr);
  EXPECT_EQ(e->mNumEffects, 3);
  EXPECT_NE(e->mapEffects[1], old);
  EXPECT_EQ(static_cast<FadeEffect*>(e->mapEffects[1])->mDirection, 1);
  e->AddEffect(new TimerEffect(10, 10, &e->mAlpha, 1, 1, 1));
  EXPECT_FALSE(e->AddEffect(new ElasticEffect(e, 10, 10, 1, 1, 1)));  // a fifth is refused
  EXPECT_EQ(e->mNumEffects, 4);
}

TEST_F(ElementTest, FadeEffectOverTime) {
  SetGlobal("done", 0);
  ASSERT_TRUE(Script("function cb() done = done + 1 end"));
  // Alpha moves by dt / time per step. From 0.25 with time 1 and dt 0.125, one step out gives
  // 0.125 and two give 0, the end. From 0.5 with time 2 and dt 0.5, each step in adds 0.25. A time
  // of zero, or one shorter than the step, ends at once at the full value.
  const struct {
    float start, time;
    u32 dir;
    float dt;
    int steps;
    float alpha;
    bool ended;
  } cases[] = {
      {0.0f, 0.0f, FadeEffect::DIR_IN, 0.016f, 1, 1.0f, true},
      {0.0f, 0.005f, FadeEffect::DIR_IN, 0.016f, 1, 1.0f, true},
      {0.25f, 1.0f, FadeEffect::DIR_OUT, 0.125f, 1, 0.125f, false},
      {0.25f, 1.0f, FadeEffect::DIR_OUT, 0.125f, 2, 0.0f, true},
      {0.5f, 2.0f, FadeEffect::DIR_IN, 0.5f, 1, 0.75f, false},
      {0.5f, 2.0f, FadeEffect::DIR_IN, 0.5f, 2, 1.0f, true},
      {0.5f, 1.0f, 0x1234, 0.5f, 4, 0.5f, false},  // neither direction: never ends
  };
  for (const auto& c : cases) {
    TestElement& e = Make(0, 0, 10, 10, 0);
    e.mAlpha = c.start;
    // This direct call raises the counter too, so the starting value is read after it.
    Call("cb");
    float before = Global("done");
    FadeEffect* f = new FadeEffect(10, 10, &e.mAlpha, c.time, (int)c.dir, Function("cb"));
    e.AddEffect(f);
    // The effect is stepped directly, so the element does not take it off the list and mbDone can
    // still be read after the end.
    for (int i = 0; i < c.steps; i++) f->Update(c.dt);
    EXPECT_FLOAT_EQ(e.mAlpha, c.alpha) << c.time << " " << c.steps;
    EXPECT_EQ(f->mbDone != 0, c.ended);
    EXPECT_EQ(Global("done") - before, c.ended ? 1.0f : 0.0f);
  }
}

TEST_F(ElementTest, TimerBlinksItsCountAndHoldsTheElement) {
  // Each count lasts two seconds with these timings, so 2 gives 4 s. Counts of 0 and -3 run as
  // long as a count of 1; -1 is the endless case, tested after the loop.
  const struct {
    int count;
    float seconds;  // until the element may die
  } cases[] = {{2, 4.0f}, {1, 2.0f}, {0, 2.0f}, {-3, 2.0f}};
  for (const auto& c : cases) {
    TestElement* e = new TestElement(0, 0, 10, 10, 0);
    Add(e);
    e->mbDieWhenDone = 1;
    e->AddEffect(new TimerEffect(10, 10, &e->mAlpha, 0.5f, 1.0f, c.count));
    EXPECT_EQ(e->mAlpha, 0.0f);
    float t = 0;
    // The ten second bound ends the loop if the timer does not. Steps of 0.125 add up exactly in
    // binary, so t meets 0.5 and the expected end without drift.
    while (!e->IsReadyToDie() && t < 10.0f) {
      Step(e, 0.125f);
      t += 0.125f;
      if (std::fabs(t - 0.5f) < 1e-4) {
        EXPECT_FLOAT_EQ(e->mAlpha, 1.0f);
      }
    }
    EXPECT_NEAR(t, c.seconds, 1e-4) << c.count;
    Overlay::mpOverlay->RemoveElement(e);
  }
  TestElement& e = Make(0, 0, 10, 10, 0);
  e.mbDieWhenDone = 1;
  e.AddEffect(new TimerEffect(10, 10, &e.mAlpha, 0.5f, 1.0f, -1));
  // This covers 200 * 0.125 = 25 s, far past the end of any of the counted timers above.
  Step(&e, 0.125f, 200);
  EXPECT_EQ(e.IsReadyToDie(), 0);
}

TEST_F(ElementTest, ElasticSpringsFromTheCentreAndCapsItsStep) {
  TestElement& e = Make(100, 100, 40, 80, 0);
  ElasticEffect* el = new ElasticEffect(&e, 80, 40, 1, 1, 0.01f);
  e.AddEffect(el);
  // The centre of an 80 by 40 element at (100, 100) is (140, 120), and corner 0 starts there
  // before any update.
  vec2f c0 = Corner(&e, 0);
  EXPECT_FLOAT_EQ(c0.x, 140);  // a point at the centre
  EXPECT_FLOAT_EQ(c0.y, 120);
  // A second effect with the same settings serves as the yardstick for a step of 0.04. It is not
  // added to the element, so the test deletes it itself.
  ElasticEffect* ref = new ElasticEffect(&e, 80, 40, 1, 1, 0.01f);
  el->Update(0.5f);  // a slow frame advances by 0.04 only
  ref->Update(0.04f);
  EXPECT_FLOAT_EQ(el->mDispX, ref->mDispX);
  delete ref;
  EXPECT_EQ(el->mbMayDie, 0);
  // The step of 0.016 is below the cap, so each one counts in full. The loop allows up to 32 s for
  // the spring to settle.
  for (int i = 0; i < 2000 && !el->mbDone; i++) el->Update(0.016f);
  EXPECT_EQ(el->mbDone, 1);
  EXPECT_NEAR(el->mDrawW, 80, 2.0f);
}

TEST_F(ElementTest, ExpandGrowsAboutTheCentreOnCommand) {
  SetGlobal("grown", 0);
  ASSERT_TRUE(
      Script("function grow(x) x:grow() end function shrink(x) x:shrink() end "
             "function ongrow() grown = grown + 1 end"));
  TestElement* e = new TestElement(100, 100, 50, 100, 0);
  Add(e);
  ExpandEffect* x = new ExpandEffect(e, 2, 1, 1.0f, 1.0f, (int)H("ongrow"), 0);
  e->AddEffect(x);
  VM::VMObject* t = x->GetZephyrTable();
  Step(e, 0.25f, 4);
  EXPECT_FLOAT_EQ(Corner(e, 1).x, 200);  // idle until "grow"
  // Shrinking applies to an expanded element, so a shrink while idle is ignored.
  Call("shrink", {Tab(t)});
  EXPECT_EQ(x->mState, ExpandEffect::IDLE);
  Call("grow", {Tab(t)});
  // Five steps make 1.25 s, more than the 1.0 given to the effect, so it has reached its end state
  // and called back once.
  Step(e, 0.25f, 5);
  EXPECT_EQ(x->mState, ExpandEffect::EXPANDED);
  EXPECT_EQ(Global("grown"), 1.0f);
  // The width of 100 doubles to 200 about the centre x of 150, which gives 50 to 250. The y scale
  // is 1, so the edge at 100 + 50 = 150 stays put.
  EXPECT_FLOAT_EQ(Corner(e, 0).x, 50);  // twice as wide, centred
  EXPECT_FLOAT_EQ(Corner(e, 1).x, 250);
  EXPECT_FLOAT_EQ(Corner(e, 2).y, 150);
  Call("grow", {Tab(t)});
  EXPECT_EQ(x->mState, ExpandEffect::EXPANDED);
  Call("shrink", {Tab(t)});
  Step(e, 0.25f, 5);
  EXPECT_EQ(x->mState, ExpandEffect::IDLE);
  EXPECT_FLOAT_EQ(Corner(e, 1).x, 200);
}

TEST_F(ElementTest, ExpandInTheListHoldsTheFadeStill) {
  TestElement& e = Make(0, 0, 10, 10, 0);
  e.AddFadeEffect(1.0f, (int)FadeEffect::DIR_OUT, 0, nullptr);
  e.AddEffect(new ExpandEffect(&e, 2, 2, 1, 1, 0, 0));
  // The expand effect is idle here and was added after the fade, yet it still holds it. Without
  // it, half of the one second fade would have brought alpha down to 0.5.
  Step(&e, 0.5f);
  EXPECT_FLOAT_EQ(e.mAlpha, 1.0f);
}

TEST_F(ElementTest, RotationReachesItsAngleThenCallsBack) {
  SetGlobal("turned", 0);
  ASSERT_TRUE(Script("function onturn() turned = turned + 1 end"));
  TestElement& e = Make(0, 0, 10, 20, 0);
  RotationEffect* r = new RotationEffect(&e, 90, 2, 0, 0, (int)H("onturn"));
  e.AddEffect(r);
  // Progress is speed times time: 2 * 0.25 * 2 = 1. The callback does not come in the step that
  // reaches the angle but in the one after, and further steps do not repeat it.
  Step(&e, 0.25f, 2);
  EXPECT_FLOAT_EQ(r->mProgress, 1.0f);
  EXPECT_EQ(Global("turned"), 0.0f);
  Step(&e, 0.25f);
  EXPECT_EQ(Global("turned"), 1.0f);
  Step(&e, 0.25f);
  EXPECT_EQ(Global("turned"), 1.0f);
  // 90 degrees about the centre (10, 5): corner 0 goes to (5, 15) - clockwise on screen.
  vec2f c0 = Corner(&e, 0);
  // Corner 0 lies at (-10, -5) from the centre. The turn takes that offset to (-5, 10), and adding
  // (10, 5) gives (5, 15).
  EXPECT_NEAR(c0.x, 5, 1e-4);
  EXPECT_NEAR(c0.y, 15, 1e-4);
  TestElement& still = Make(0, 0, 10, 20, 0);
  RotationEffect* s = new RotationEffect(&still, 90, 0, 0, 0, (int)H("onturn"));
  still.AddEffect(s);
  EXPECT_NEAR(Corner(&still, 0).x, 5, 1e-4);  // speed 0: at once, for good, no callback
  Step(&still, 0.25f, 4);
  EXPECT_EQ(Global("turned"), 1.0f);
}

TEST_F(ElementTest, RotationPivotSetters) {
  ASSERT_TRUE(Script("function px(r, v) r:setpivotx(v) end"));
  TestElement& e = Make(0, 0, 10, 40, 0);
  RotationEffect* r = new RotationEffect(&e, 0, 1, 0, 0, 0);
  e.AddEffect(r);
  VM::VMObject* t = r->GetZephyrTable();
  // A number is an offset from the middle, so 0 on a width of 40 gives 20. A value that is not a
  // number picks an edge: NEAR_EDGE gives 0 and other values, such as the one used last, give the
  // full width of 40.
  Call("px", {Tab(t), Num(0)});
  EXPECT_FLOAT_EQ(r->mPivotX, 20);
  Call("px", {Tab(t), Raw(RotationEffect::NEAR_EDGE)});
  EXPECT_FLOAT_EQ(r->mPivotX, 0);
  Call("px", {Tab(t), Raw(0x1111)});
  EXPECT_FLOAT_EQ(r->mPivotX, 40);
}

// The other setters of the rotation and the expand effects, each with a
// valid value, then what the next step draws.
TEST_F(ElementTest, RotationAndExpandSetters) {
  ASSERT_TRUE(
      Script("function py(r, v) r:setpivoty(v) end function ang(r, a) r:setangle(a) end "
             "function spd(r, s) r:setspeed(s) end function mag(x, a, b) x:changemag(a, b) end "
             "function cbs(x, g, s) x:changecallbacks(g, s) end"));
  TestElement& e = Make(0, 0, 10, 20, 0);
  RotationEffect* r = new RotationEffect(&e, 0, 1, 0, 0, 0);
  e.AddEffect(r);
  const VM::VarType t = Tab(r->GetZephyrTable());
  const unsigned errors = VM::GetErrorCount();
  Call("py", {t, Num(1)});
  EXPECT_FLOAT_EQ(r->mPivotY, 6) << "half the height, plus 1";
  // The pivot goes back to the centre so that the corner ends at (5, 15), as it does for a plain
  // turn of 90 degrees.
  Call("py", {t, Num(0)});
  Call("ang", {t, Num(90)});
  EXPECT_EQ(r->mAngle, 90.0f);
  Call("spd", {t, Num(2)});
  EXPECT_EQ(r->mSpeed, 2.0f);
  // Two steps of 0.25 at speed 2 bring the progress to 1; at the speed of 1 given to the
  // constructor it would be 0.5.
  Step(&e, 0.25f, 2);
  EXPECT_FLOAT_EQ(r->mProgress, 1.0f) << "twice as fast";
  EXPECT_NEAR(Corner(&e, 0).x, 5, 1e-4) << "turned the new angle about the centre";
  EXPECT_NEAR(Corner(&e, 0).y, 15, 1e-4);

  TestElement& f = Make(100, 100, 50, 100, 0);
  ExpandEffect* x = new ExpandEffect(&f, 2, 1, 1.0f, 1.0f, 0, 0);
  f.AddEffect(x);
  const VM::VarType xt = Tab(x->GetZephyrTable());
  Call("mag", {xt, Num(3), Num(2)});
  EXPECT_EQ(x->mScaleX, 3.0f);
  EXPECT_EQ(x->mScaleY, 2.0f);
  Call("cbs", {xt, Raw(H("ongrow")), Raw(H("onshrink"))});
  EXPECT_EQ(x->mGrowCallback, H("ongrow"));
  EXPECT_EQ(x->mShrinkCallback, H("onshrink"));
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

TEST_F(ElementTest, AnimationMovesTheElementAndStopLeavesItThere) {
  SetGlobal("arrived", 0);
  ASSERT_TRUE(Script("function onarrive() arrived = 1 end function stop(a) a:stop() end"));
  TestElement& e = Make(0, 0, 10, 10, 0);
  e.AddEffect(new AnimationEffect(&e, 0, 100, 50, 1.0f, (int)H("onarrive")));
  Step(&e, 0.5f);
  EXPECT_FLOAT_EQ(e.mX, 50);
  EXPECT_FLOAT_EQ(Corner(&e, 1).x, 60);  // plain corners: the effect moves the element itself
  Step(&e, 0.5f);
  EXPECT_FLOAT_EQ(e.mX, 100);
  EXPECT_FLOAT_EQ(e.mY, 50);
  EXPECT_EQ(Global("arrived"), 1.0f);
  // A finished animation is taken off the list by a later update, so one more step is made before
  // counting.
  Step(&e, 0.1f);
  EXPECT_EQ(e.mNumEffects, 0);
  AnimationEffect* a = new AnimationEffect(&e, 1, 0, 0, 1.0f, (int)H("onarrive"));
  e.AddEffect(a);
  Step(&e, 0.5f);
  // Halfway back from 100 to 0 the element is at 50. The step after the stop must not move it, but
  // it does take the effect off the list.
  Call("stop", {Tab(a->GetZephyrTable())});
  Step(&e, 0.5f);
  EXPECT_FLOAT_EQ(e.mX, 50);
  EXPECT_EQ(e.mNumEffects, 0);
}

TEST_F(ElementTest, WobbleStaysWithinItsAmplitude) {
  TestElement& e = Make(100, 100, 20, 20, 0);
  e.AddEffect(new WobbleEffect(&e, 4, 10));
  for (int i = 0; i < 100; i++) {
    Step(&e, 0.05f);
    for (int c = 0; c < 4; c++) {
      vec2f p = Corner(&e, c);
      // The bits of c give the resting corner, so each corner is measured from its own place and
      // may stray by the amplitude of 4 plus a little rounding.
      EXPECT_LE(std::fabs(p.x - ((c & 1) ? 120 : 100)), 4.0f + 1e-3);
      EXPECT_LE(std::fabs(p.y - ((c & 2) ? 120 : 100)), 4.0f + 1e-3);
      EXPECT_FALSE(std::isnan(p.x));
    }
  }
  TestElement& flat = Make(0, 0, 20, 20, 0);
  flat.AddEffect(new WobbleEffect(&flat, 0, 10));  // zero-length moves stay put, no 0 / 0
  Step(&flat, 0.05f, 3);
  EXPECT_FLOAT_EQ(Corner(&flat, 3).x, 20);
}

TEST_F(ElementTest, DieWhenDoneWithNoEffectsGoesNextFrame) {
  TestElement* e = new TestElement(0, 0, 10, 10, 0);
  Add(e);
  e->mbDieWhenDone = 1;
  // The overlay's update is called, not Step, because it is the overlay that removes and deletes
  // an element that is ready to die.
  Overlay::Update(0.016f);
  EXPECT_EQ(TestElement::sDeleted, 1);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[0], 0);
}

TEST_F(ElementTest, ModeTable) {
  // The place of each hash in this array is the mode number it must give. A hash that is not in
  // the table gives 7, one past the last mode.
  const u32 hashes[] = {0x32C8975D, 0x640A6A12, 0x8369B1E6, 0x7D41DCD0, 0x427D1D44, 0x31E826F0, 0x1C1584BB};
  for (int i = 0; i < 7; i++) EXPECT_EQ(ModeCrc2Enum((int)hashes[i]), i);
  EXPECT_EQ(ModeCrc2Enum(0x12345678), 7);
}

TEST_F(ElementTest, ParseStringFormatsFloatsOnly) {
  const float values[3] = {1.0f, 2.5f, 7.25f};
  // The digit after the @ picks a value by index from 0, and the conversion after it formats that
  // value: @1%.1f takes values[1] and writes 2.5. A marker that cannot be used is copied as it
  // stands.
  const struct {
    const char* text;
    const char* out;
  } cases[] = {
      {"Score @1%.1f pts", "Score 2.5 pts"},
      {"@0%.0f|@2%.2f", "1|7.25"},
      {"@1%s..", "@1%s.."},  // not a float conversion: copied
      {"@1%n..", "@1%n.."},
      {"@7%.1f", "@7%.1f"},  // no such value
      {"@1%.", "@1%."},      // cut short
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    char out[64];
    ParseString(out, sizeof out, c.text, values, 3);
    EXPECT_STREQ(out, c.out) << c.text;
  }
  // The full result would be "abc 7.25". Six bytes hold five characters and the closing zero, so
  // the output is cut in the middle of the number to "abc 7".
  char small[6];
  ParseString(small, sizeof small, "abc @2%.2f", values, 3);
  EXPECT_STREQ(small, "abc 7");
}

}  // namespace
