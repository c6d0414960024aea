// Overlay natives that run the overlay itself: fades by argument count,
// the iris natives and a thaw after an iris that opens within one update,
// times of 0, the run-user stack, the movie fields, the underwater effect,
// and the switches that write one field each.

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/input.h"
#include "gfx/rendermgr.h"
#include "gfx/underwater.h"
#include "tests/ui/ui_fixture.h"
#include "ui/overlaydesc.h"

namespace {

// Runs the overlay's script natives on a live overlay and checks the fields they leave behind. The
// fixture defines small script wrappers, one for each argument count or callback under test. A
// test calls a wrapper by name and then reads Overlay::mpOverlay directly, sometimes stepping the
// update or drawing a frame in between. The wrappers report through the script global "hits",
// which SetUp puts back to 0. Fields carry over from one call to the next within a test, so many
// checks depend on what the call before them left.
class OverlayNativesTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    // Set before any callback can run, because both callbacks add to the old value. done adds 1
    // and other adds 10, so one number tells which ran: 1 is done once, 10 is other once, 11 is
    // both.
    SetGlobal("hits", 0);
    ASSERT_TRUE(
        Script("function done() hits = hits + 1 end\n"
               "function other() hits = hits + 10 end\n"
               "function fadein(t) overlay:fadein(t) end\n"
               "function fadein2(t) overlay:fadein(t, done) end\n"
               "function fo1(t) overlay:fadeout(t) end\n"
               "function fo2(t, a) overlay:fadeout(t, a) end\n"
               "function fo3(t, a, b) overlay:fadeout(t, a, b) end\n"
               "function fo4(t, a, b, c) overlay:fadeout(t, a, b, c) end\n"
               "function fo5(t, a, b, c, d) overlay:fadeout(t, a, b, c, d) end\n"
               "function fo6(t, a, b, c, d, e) overlay:fadeout(t, a, b, c, d, e) end\n"
               "function iopen(t) overlay:irisopen(t, 'iris', done) end\n"
               "function iclose(t) overlay:irisclose(t, 'iris', other) end\n"));
  }
  // FadeInRestartsFromTheDescColourOrBlack creates a descriptor manager and never destroys it
  // itself. Doing it here, ahead of the base teardown, also covers a test that leaves early on a
  // failed ASSERT.
  void TearDown() override {
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  // Wraps a script function, looked up by name, as a value, so a table row can pass it where a
  // script would pass a callback.
  static VM::VarType Fn(const char* name) {
    VM::VarType v;
    VM::SetFunction(&v, Function(name));
    return v;
  }
  static VM::VarType Str(const char* text) {
    VM::VarType v;
    VM::SetString(&v, VM::NewString(text));
    return v;
  }
};

TEST_F(OverlayNativesTest, FadeOutByArgumentCount) {
  // One row for each way of calling fadeout. The type of the second value decides between forms of
  // equal length: with five values a leading function means callback then colour, while a leading
  // number means colour then hold. The six-value row matches no form and gives a plain black fade
  // with no hold.
  struct Case {
    const char* fn;
    // The values after the overlay itself. The colon call passes the overlay as the first
    // argument, which is why the trace adds 1 to this size.
    std::vector<VM::VarType> args;
    const char* done;  // the fade-out-done function kept, or null
    float hold;
    float r, g, b;
  } cases[] = {
      {"fo1", {Num(2)}, nullptr, 0, 0, 0, 0},
      {"fo2", {Num(2), Fn("done")}, "done", 0, 0, 0, 0},
      {"fo2", {Num(2), Num(0.5f)}, nullptr, 0.5f, 0, 0, 0},
      {"fo2", {Num(2), Str("x")}, nullptr, 0, 0, 0, 0},  // a black fade only
      {"fo3", {Num(2), Fn("done"), Num(0.25f)}, "done", 0.25f, 0, 0, 0},
      {"fo3", {Num(2), Num(3), Num(0.25f)}, nullptr, 0.25f, 0, 0, 0},  // not a function: not kept
      {"fo4", {Num(2), Num(0.1f), Num(0.2f), Num(0.3f)}, nullptr, 0, 0.1f, 0.2f, 0.3f},
      {"fo5", {Num(2), Fn("done"), Num(0.1f), Num(0.2f), Num(0.3f)}, "done", 0, 0.1f, 0.2f, 0.3f},
      {"fo5", {Num(2), Num(0.1f), Num(0.2f), Num(0.3f), Num(0.75f)}, nullptr, 0.75f, 0.1f, 0.2f, 0.3f},
      {"fo6", {Num(2), Num(0.1f), Num(0.2f), Num(0.3f), Num(0.75f), Num(1)}, nullptr, 0, 0, 0, 0},
  };
  Overlay* o = Overlay::mpOverlay;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fn << " with " << c.args.size() + 1 << " arguments");
    // Must be cleared for each row: the previous row's fade left it at 1, and an armed overlay
    // ignores a fade-out.
    o->mbFadeArmed = 0;
    o->mFadeHold = 0;
    // White is used by no row, so a black result shows that the native wrote the colour and did
    // not just leave it alone.
    o->SetFadeColor(1, 1, 1);
    Call(c.fn, c.args);
    EXPECT_EQ(o->mbFadeArmed, 1);
    // Every row passes a time of 2, and the rate is 1 / 2 = 0.5 per second.
    EXPECT_EQ(o->mFadeRate, 0.5f);
    // The kept function is not reset between rows. A row that expects none and follows one that
    // kept "done" therefore also shows that the native drops the old function.
    EXPECT_EQ(o->mpFadeOutDone.Get(), c.done ? Function(c.done) : nullptr);
    EXPECT_EQ(o->mFadeHold, c.hold);
    EXPECT_EQ(o->mFadeRed, c.r);
    EXPECT_EQ(o->mFadeGreen, c.g);
    EXPECT_EQ(o->mFadeBlue, c.b);
  }

  // While armed, a fade-out changes nothing at all.
  o->mbFadeArmed = 1;
  o->mFadeRate = 0.25f;
  // If this were taken, the rate would become 1 and red 0.9. Instead the rate stays at the 0.25
  // set above, and red at the 0 left by the last row of the table.
  Call("fo4", {Num(1), Num(0.9f), Num(0.9f), Num(0.9f)});
  EXPECT_EQ(o->mFadeRate, 0.25f);
  EXPECT_EQ(o->mFadeRed, 0.0f);
}

TEST_F(OverlayNativesTest, FadeInRestartsFromTheDescColourOrBlack) {
  Overlay* o = Overlay::mpOverlay;
  Call("fadein", {Num(4)});  // no desc yet: black
  // A fade-in starts fully covered at 1 and falls, so its rate is negative: a time of 4 gives -1 /
  // 4.
  EXPECT_EQ(o->mFadeAmount, 1.0f);
  EXPECT_EQ(o->mFadeRate, -0.25f);
  EXPECT_EQ(o->mFadeRed, 0.0f);
  ASSERT_TRUE(DescMgr::Create(256 << 10));
  OverlayDesc_Register();
  const char kText[] =
      "<descriptors><overlay name=\"overlay\"><fading red=\"0.5\" blue=\"0.25\"/></overlay></descriptors>";
  DescMgr::AddXML(kText, (int)strlen(kText), 0);
  DescMgr::Fixup();
  // Arms the overlay by hand for two checks: a fade-in is not refused as a fade-out would be, and
  // when it ends the colour goes from the descriptor's to black.
  o->mbFadeArmed = 1;
  Call("fadein2", {Num(2)});
  EXPECT_EQ(o->mFadeRate, -0.5f) << "restarts even while armed";
  EXPECT_EQ(o->mFadeRed, 0.5f);
  EXPECT_EQ(o->mFadeBlue, 0.25f);
  EXPECT_EQ(o->mpFadeInDone.Get(), Function("done"));
  // At -0.5 per second each step takes off 0.25, so the amount reaches 0 on the fourth step. The
  // fifth would raise "hits" to 2 if the function were called again after the end.
  for (int i = 0; i < 5; i++) o->UpdateFading(0.5f);
  EXPECT_EQ(Global("hits"), 1.0f) << "called once when the fade ends";
  EXPECT_EQ(o->mFadeRed, 0.0f) << "an armed fade-in leaves black";
}

// A time of 0 ends the fade or iris at once: no infinity, no NaN at dt 0.
TEST_F(OverlayNativesTest, NoTimeCompletesAtOnce) {
  Overlay* o = Overlay::mpOverlay;
  Call("fo2", {Num(0), Fn("done")});
  EXPECT_EQ(o->mFadeAmount, 1.0f);
  // A rate computed as 1 / 0 would be infinite, and infinity times a step of 0 is NaN. The zero
  // step is here to bring that out before an ordinary step follows.
  o->UpdateFading(0.0f);
  EXPECT_FALSE(std::isnan(o->mFadeAmount));
  o->UpdateFading(1.0f / 60);
  EXPECT_EQ(o->mFadeAmount, 1.0f);
  EXPECT_EQ(o->mFadeRate, 0.0f);
  EXPECT_EQ(Global("hits"), 1.0f);

  // The same two steps for the other direction: the amount has to be 0 straight after the call and
  // stay there, with the rate back at 0.
  Call("fadein", {Num(0)});
  EXPECT_EQ(o->mFadeAmount, 0.0f);
  o->UpdateFading(0.0f);
  o->UpdateFading(1.0f / 60);
  EXPECT_EQ(o->mFadeAmount, 0.0f);
  EXPECT_EQ(o->mFadeRate, 0.0f);

  Call("iclose", {Num(0)});
  o->mIris.Update(0.0f);
  EXPECT_FALSE(std::isnan(o->mIris.progress));
  o->mIris.Update(1.0f / 60);
  EXPECT_EQ(o->mIris.state, OverlayIris::CLOSED);
  EXPECT_EQ(o->mIris.progress, 1.0f);
}

TEST_F(OverlayNativesTest, IrisReversesAndCloseFlushesTheOpeningFunction) {
  Overlay* o = Overlay::mpOverlay;
  // Puts the iris a quarter of the way through closing. Opening from there mirrors the progress, 1
  // - 0.25 = 0.75, so the picture does not jump. The rate is 1 / 2.
  o->mIris.state = OverlayIris::CLOSING;
  o->mIris.progress = 0.25f;
  Call("iopen", {Num(2)});
  EXPECT_EQ(o->mIris.state, OverlayIris::OPENING);
  EXPECT_EQ(o->mIris.progress, 0.75f);
  EXPECT_EQ(o->mIris.rate, 0.5f);
  EXPECT_EQ(o->mIris.texture, H("iris"));
  EXPECT_EQ(o->mIris.callback.Get(), Function("done"));

  // Closing an opening iris does not mirror: progress goes to 0, not to 1 - 0.75. The replaced
  // opening function is not lost but queued, and runs at ExecuteDelayedCalls. "hits" is then 1, so
  // done ran and other did not.
  Call("iclose", {Num(4)});
  EXPECT_EQ(o->mIris.state, OverlayIris::CLOSING);
  EXPECT_EQ(o->mIris.progress, 0.0f);
  EXPECT_EQ(o->mIris.callback.Get(), Function("other"));
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Global("hits"), 1.0f) << "the opening function is delay-called first";

  // Moves the progress off 0 so that a restart would show. A close that was taken would set
  // progress to 0 and the rate to 1; both keep their values, the rate being 1 / 4 from the earlier
  // close.
  o->mIris.progress = 0.5f;
  Call("iclose", {Num(1)});
  EXPECT_EQ(o->mIris.progress, 0.5f) << "ignored while closing";
  EXPECT_EQ(o->mIris.rate, 0.25f);
}

// Closed over a frozen frame, then opened within one update: the scene is
// drawn again (and so after a flush).
TEST_F(OverlayNativesTest, IrisThatOpensInOneUpdateThawsTheScene) {
  OverlayTest_LoadDescs("<effect name=\"blur\"/>");
  Overlay* o = Overlay::mpOverlay;
  // Draws a full red backdrop, renders a frame and reads one pixel back. Red arrives there only if
  // the new frame was drawn and not the frozen one.
  auto sceneShows = [] {
    OverlayTest_Backdrop(1, 0, 0);
    RenderFrame();
    return GXHostGetPixel(320, 240).r == 255;
  };
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush ? "flush" : "open");
    Call("iclose", {Num(0.5f)});
    // Closing takes 0.5 seconds, about 30 updates of 1/60. The limit of 60 only keeps a stuck iris
    // from looping for ever, and the ASSERT below reports that case.
    for (int i = 0; i < 60 && o->mIris.state != OverlayIris::CLOSED; i++) {
      RenderFrame();
      Overlay::Update(1.0f / 60);
    }
    ASSERT_EQ(o->mIris.state, OverlayIris::CLOSED);
    // Draws one more frame with the iris closed before the freeze is checked. Without a freeze in
    // place here, the thaw checks below would prove nothing.
    RenderFrame();
    ASSERT_NE(Overlay::sFreezeFrame.freeze, 0);
    if (flush) {
      Overlay::Flush();
    } else {
      // One update of 1/60 second is far longer than 0.001, so the iris goes from opening to idle
      // in a single step and no update sees it partly open.
      Call("iopen", {Num(0.001f)});
      Overlay::Update(1.0f / 60);
      ASSERT_EQ(o->mIris.state, OverlayIris::IDLE);
    }
    // Read before sceneShows renders, so the freeze must have been ended by the update or the
    // flush itself and not by the next drawing.
    EXPECT_EQ(Overlay::sFreezeFrame.freeze, 0);
    EXPECT_TRUE(sceneShows());
  }
}

TEST_F(OverlayNativesTest, RunUserStack) {
  ASSERT_TRUE(
      Script("function push() overlay:pushfunction(done) end\n"
             "function pop() return overlay:popfunction() end\n"
             "function clear() overlay:clearfunctions() end\n"
             "function run1() overlay:runuser() end\n"
             "function run6() overlay:runuser(done, 1, 1, 1, 1) end\n"
             "function run2() overlay:runuser(done) end\n"));
  Overlay* o = Overlay::mpOverlay;
  // The in-play report counts only the calls that did their work: not the
  // refused ninth push, the pop of an empty stack or a refused run.
  auto acts = [](const char* row) { return InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(row)); };
  // Counts are taken first and compared as differences, so calls reported before this point do not
  // matter.
  const u32 pushes = acts("overlay_pushfunction"), pops = acts("overlay_popfunction"),
            runs = acts("overlay_runuser");
  // Nine pushes against a stack of eight: the last leaves the count at 8 and sets an error that
  // names the native.
  for (int i = 0; i < 9; i++) Call("push");
  EXPECT_EQ(o->mnRunUser, 8) << "a ninth is refused";
  EXPECT_NE(strstr(VM::GetLastError(), "pushfunction"), nullptr);
  Call("pop");
  EXPECT_EQ(o->mnRunUser, 7);
  Call("clear");
  EXPECT_EQ(o->mnRunUser, 0);
  // Popping the empty stack answers nil, and the count stays at 0 and does not go negative.
  VM::VarType r = Call("pop");
  EXPECT_EQ(r.type, VM::T_NIL);
  EXPECT_EQ(o->mnRunUser, 0);

  // Counting the overlay itself, these calls have one and six arguments. Both are refused: the
  // state does not become the menu and done is not run.
  Call("run1");
  Call("run6");
  EXPECT_NE(o->mState, Overlay::STATE_MENU);
  EXPECT_EQ(Global("hits"), 0.0f);
  const int before = o->mState;
  Call("run2");
  EXPECT_EQ(o->mState, Overlay::STATE_MENU);
  EXPECT_EQ(o->mReturnState, before);
  EXPECT_EQ(o->mbMenuPause, 1) << "defaults: pause, sound pause, player 1";
  EXPECT_EQ(o->mSoundPaused, 1);
  EXPECT_EQ(o->mPlayer, 1);
  EXPECT_EQ(Global("hits"), 1.0f);
  // Nine pushes, two pops and three runs were made. Less the refused ones, that leaves 8, 1 and 1.
  EXPECT_EQ(acts("overlay_pushfunction") - pushes, 8u);
  EXPECT_EQ(acts("overlay_popfunction") - pops, 1u);
  EXPECT_EQ(acts("overlay_runuser") - runs, 1u);
}

// With 3 arguments the fields are set and nothing plays; the name is the
// overlay's own copy and the done function is held locked.
TEST_F(OverlayNativesTest, PlayMovieFieldsWithoutAMovie) {
  // The name is joined at run time, so the string belongs to the script's heap. The collection
  // after the call would leave a borrowed pointer dangling; the name still reads correctly because
  // the overlay holds a copy.
  ASSERT_TRUE(Script("function pm() overlay:playmovie(\"intro\" .. \"duction\", done) end\n"));
  Overlay* o = Overlay::mpOverlay;
  VM::VMObject* done = Function("done");
  const u16 locks = done->lockCount;
  Call("pm");
  VM::CollectGarbage();
  EXPECT_EQ(o->mpMovie, nullptr);
  EXPECT_STREQ(o->mpMovieName, "introduction");
  EXPECT_EQ(o->mpMovieDone.Get(), done);
  // One lock more than before the call. The second call has to release the old hold as it takes
  // the new one, or the count would reach locks + 2.
  EXPECT_EQ(done->lockCount, locks + 1);
  Call("pm");
  EXPECT_EQ(done->lockCount, locks + 1) << "a second call replaces, not stacks";
}

TEST_F(OverlayNativesTest, SwitchesWriteTheirFields) {
  ASSERT_TRUE(
      Script("function sw(a) overlay:setloadingiconenable(a) overlay:setstartmissionprompticonenable(a)"
             " overlay:setsavestate(a) overlay:requestcontinue(a) overlay:enabletitlebackground(a)"
             " overlay:enabletitlecenter(a) end\n"
             "function syscond(a) overlay:setsystemcondition(a) end\n"
             "function mine(p) return overlay:iscurrentplayerinput(p) end\n"
             "function hide() overlay:disable() end\n"
             "function atd() overlay:enable_atd() end\n"));
  Overlay* o = Overlay::mpOverlay;
  // Starts the clock away from 0 so that its reset by the calls below can be seen.
  o->mClock = 3.0f;
  VM::VarType on;
  VM::SetBool(&on, 1);
  Call("sw", {on});
  EXPECT_EQ(o->mClock, 0.0f);
  EXPECT_NE(o->mbLoadingIcon, 0);
  EXPECT_NE(o->mbStartMissionPrompt, 0);
  EXPECT_NE(o->mbSystemLayersShown, 0);
  EXPECT_NE(o->mbContinueRequest, 0);
  EXPECT_NE(o->mbForceTitleBackground, 0);
  EXPECT_NE(o->mbForceTitleCenter, 0);
  // The switches take numbers as well as booleans, and 0 clears the field.
  Call("sw", {Num(0)});
  EXPECT_EQ(o->mbLoadingIcon, 0);
  EXPECT_EQ(o->mbContinueRequest, 0);

  Call("syscond", {Num(1)});
  EXPECT_EQ(o->mSystemConditions, 1);
  EXPECT_EQ(o->mSystemRequest, 1);
  Call("syscond", {Num(0)});
  EXPECT_EQ(o->mSystemConditions, 0);

  EXPECT_NE(Call("mine", {Num(1)}).value, 0u);
  EXPECT_EQ(Call("mine", {Num(2)}).value, 0u);
  EXPECT_EQ(Call("mine", {Num(-1)}).value, 0u);
  Call("hide");
  EXPECT_EQ(o->mbElementsVisible, 0);

  ASSERT_NE(ControllerMgr::CreateInstance(), nullptr);
  ControllerMgr::GetChannelInput(0)->connected = 1;
  ControllerMgr::GetChannelInput(1)->connected = 0;
  // Flags are cleared first so that the bits read below can only come from the native. It sets
  // both bits of the 0x18 mask on the connected channel and leaves the unconnected one alone.
  for (int c = 0; c < 2; c++) ControllerMgr::GetChannelInput(c)->flags = 0;
  Call("atd");
  EXPECT_EQ(ControllerMgr::GetChannelInput(0)->flags & 0x18, 0x18);
  EXPECT_EQ(ControllerMgr::GetChannelInput(1)->flags & 0x18, 0);
  ControllerMgr::DestroyInstance();
}

// In the in-play report a switch's call counts when it changed what it
// switches: the state the overlay is in already counts nothing.
TEST_F(OverlayNativesTest, ASwitchCountsOnlyACallThatChangesIt) {
  ASSERT_TRUE(
      Script("function enable() overlay:enable() end function disable() overlay:disable() end "
             "function enabletitlebackground(a) overlay:enabletitlebackground(a) end "
             "function enabletitlecenter(a) overlay:enabletitlecenter(a) end "
             "function setsavestate(a) overlay:setsavestate(a) end"));
  Overlay* o = Overlay::mpOverlay;
  // The rows below run in order from this state, each starting from what the one before left.
  // Moving a row changes the counts expected of those after it.
  o->mbElementsVisible = 1;
  o->mbForceTitleBackground = o->mbForceTitleCenter = 0;
  o->mbSystemLayersShown = 0;
  VM::VarType on, off;
  VM::SetBool(&on, 1);
  VM::SetBool(&off, 0);
  const struct {
    const char* fn;
    std::vector<VM::VarType> args;
    u32 acts;
  } rows[] = {
      {"enable", {}, 0},
      {"disable", {}, 1},
      {"disable", {}, 0},
      {"enable", {}, 1},
      {"enabletitlebackground", {off}, 0},
      {"enabletitlebackground", {on}, 1},
      {"enabletitlebackground", {on}, 0},
      {"enabletitlecenter", {off}, 0},
      {"enabletitlecenter", {on}, 1},
      {"setsavestate", {off}, 0},
      {"setsavestate", {on}, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " with " + std::to_string(r.args.size()) + " arguments");
    // The wrappers are named after the natives they call, so the report's key can be built from
    // the row's function name. A new row has to keep to that.
    const u32 key = InPlay_NameKey((std::string("overlay_") + r.fn).c_str());
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call(r.fn, r.args);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, r.acts);
  }
  EXPECT_EQ(o->mbElementsVisible, 1);
  EXPECT_NE(o->mbForceTitleBackground, 0);
}

// The effect the native makes is advanced by the overlay's update and
// queued in bin 12 with the overlay's drawing; switched off, it is gone.
TEST_F(OverlayNativesTest, UnderwaterEffectIsUpdatedAndDrawnWhileOn) {
  ASSERT_TRUE(Script("function uw(a) overlay:underwatereffect(a) end\n"));
  Overlay* o = Overlay::mpOverlay;
  // Whether bin 12 holds a callback record for the effect.
  auto queued12 = [](const UnderwaterEffect* effect) {
    // Only the record's user pointer is compared and the effect is never read, so this also works
    // for an effect that no longer exists.
    ObjBin* bin = RenderMgr_pSingleton->bins[12];
    for (u32 i = 0; i < bin->count; i++)
      if (bin->entries[i]->kind == RENDEROBJ_CALLBACK && bin->entries[i]->payload.cb.user == effect) return true;
    return false;
  };
  Call("uw", {Num(1)});
  ASSERT_NE(UnderwaterEffect::spThis, nullptr);
  EXPECT_EQ(o->mpUnderwater, UnderwaterEffect::spThis);
  const float t0 = UnderwaterEffect::spThis->mTime;
  Overlay::Update(0.25f);
  EXPECT_FLOAT_EQ(UnderwaterEffect::spThis->mTime, t0 + 0.25f);
  Overlay::Render();
  EXPECT_TRUE(queued12(UnderwaterEffect::spThis));
  // Kept only as an address to look for later. The effect is gone after the switch-off, so it must
  // not be dereferenced.
  const UnderwaterEffect* was = UnderwaterEffect::spThis;
  // The bin is inspected before this call. The later check that the effect is not queued relies on
  // this frame's record having left the bin by then.
  RenderMgr_Render();

  Call("uw", {Num(0)});
  EXPECT_EQ(UnderwaterEffect::spThis, nullptr);
  EXPECT_EQ(o->mpUnderwater, nullptr);
  Overlay::Update(0.25f);
  Overlay::Render();
  EXPECT_FALSE(queued12(was));
  RenderMgr_Render();
}

// The natives that only set or read a field, each on the live overlay with
// valid arguments; the fade and iris natives given one argument too many
// still do their work and say so once.
// "exitrunuser" leaves a menu: the given function runs, the menu and its
// pause end, and the overlay goes back to its normal state.
TEST_F(OverlayNativesTest, ExitRunUserEndsTheMenuAndCallsItsFunction) {
  ASSERT_TRUE(
      Script("function left() left_calls = (left_calls or 0) + 1 end\n"
             "function leave() overlay:exitrunuser(left) end\n"));
  Overlay* o = Overlay::mpOverlay;
  // Sets up an open, paused menu by writing the fields directly, without going through runuser.
  // Player 3 is chosen so that the return to player 1 shows.
  o->mMenuActive = 1;
  o->mbMenuPause = 1;
  o->mPendingState = 0;
  o->mPlayer = 3;
  Call("leave");
  EXPECT_EQ(o->mMenuActive, 0);
  EXPECT_EQ(o->mbMenuPause, 0);
  EXPECT_EQ(o->mPendingState, (s32)Overlay::STATE_NORMAL);
  EXPECT_EQ(o->mPlayer, 1);
  const VM::VarType* calls = VM::GetVar(H("left_calls"));
  // The global is first made by left itself, so a null here means that the function was never
  // called.
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(VM::GetNumber(calls), 1.0f);
}

// The stereo switches write the render manager's values, and the reader
// answers the switch.
TEST_F(OverlayNativesTest, TheStereoSwitchesWriteTheirValues) {
  ASSERT_TRUE(
      Script("function stereo(on, scheme, eyes, skew) overlay:set3deffectenabled(on)"
             " overlay:set3dhalftoningenabled(on) overlay:set3dcolorscheme(scheme)"
             " overlay:set3dcameradistance(eyes) overlay:set3dskewvalue(skew) end\n"
             "function stereoon() return overlay:get3deffectenabled() end\n"));
  // These are static members, not part of the overlay the fixture makes, so the test saves them
  // and puts them back at the end. The checks in between are all EXPECTs, which let a failing run
  // still reach the restore.
  const bool was[2] = {Overlay::bis3dEffectEnabled, Overlay::bIsHalfToningEnabled};
  const f32 wasValues[3] = {Overlay::vColorScheme, Overlay::vCameraDistance, Overlay::vFrustumSkewValue};
  for (int on : {1, 0}) {
    // Starts both switches at the opposite value, so each pass shows a real change.
    Overlay::bis3dEffectEnabled = Overlay::bIsHalfToningEnabled = !on;
    // Adding on gives each pass its own numbers, 1.75 then 0.75 for the colour scheme, so a value
    // left from the first pass cannot satisfy the second. All of them are exact in binary, which
    // allows EXPECT_EQ.
    Call("stereo", {Num((float)on), Num(0.75f + on), Num(0.125f + on), Num(0.0625f + on)});
    EXPECT_EQ(Overlay::bis3dEffectEnabled, on != 0);
    EXPECT_EQ(Overlay::bIsHalfToningEnabled, on != 0);
    EXPECT_EQ(Overlay::vColorScheme, 0.75f + on);
    EXPECT_EQ(Overlay::vCameraDistance, 0.125f + on);
    EXPECT_EQ(Overlay::vFrustumSkewValue, 0.0625f + on);
    VM::VarType r = Call("stereoon");
    EXPECT_EQ(r.type, VM::T_BOOLEAN);
    EXPECT_EQ(r.value, (u32)on);
  }
  Overlay::bis3dEffectEnabled = was[0];
  Overlay::bIsHalfToningEnabled = was[1];
  Overlay::vColorScheme = wasValues[0];
  Overlay::vCameraDistance = wasValues[1];
  Overlay::vFrustumSkewValue = wasValues[2];
}

TEST_F(OverlayNativesTest, FieldNativesOnTheLiveOverlay) {
  ASSERT_TRUE(
      Script("function show() overlay:enable() end\n"
             "function str(id) return overlay:getstring(id) end\n"
             "function pads() return overlay:numcontrollersconnected() end\n"
             "function interact(y) overlay:setinteracttextyoffset(y) end\n"
             "function subs(x, y, w, a) overlay:setsubtitlepositioning(x, y, w, a) end\n"
             "function resetsubs() overlay:resetsubtitles() end\n"
             "function fadein4(t) overlay:fadein(t, done, 1) end\n"
             "function iopen5(t) overlay:irisopen(t, 'iris', done, 1) end\n"
             "function iclose5(t) overlay:irisclose(t, 'iris', other, 1) end\n"));
  Overlay* o = Overlay::mpOverlay;
  o->mbElementsVisible = 0;
  Call("show");
  EXPECT_EQ(o->mbElementsVisible, 1);

  // No string table: the empty string, never nil.
  VM::VarType s = Call("str", {Raw(H("txt_none"))});
  ASSERT_EQ(s.type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(&s)), "");

  ASSERT_NE(ControllerMgr::CreateInstance(), nullptr);
  // Channel 1 is the gap: a count that stopped at the first unconnected channel would answer 1,
  // not 3.
  for (int c = 0; c < 4; c++) ControllerMgr::GetChannelInput(c)->connected = c != 1;
  EXPECT_EQ(NumOf(Call("pads")), 3.0f);
  ControllerMgr::DestroyInstance();

  Call("interact", {Num(0.25f)});
  EXPECT_EQ(o->mInteractTextYOffset, 0.25f * ORTHO_H);

  // Placed by the script, then back where the desc puts them (y 0.24,
  // centred).
  Call("subs", {Num(0.125f), Num(0.5f), Num(0.25f), Raw(0x4F518D24)});
  EXPECT_EQ(o->mSubtitleY, 0.5f * ORTHO_H);
  // The script gives fractions of the screen. X and width also go through the overlay's HD
  // conversion, while y is only scaled by the height.
  EXPECT_EQ(o->mSubtitleX, OverlayElement::GetHDPosX(0, 0.125f * ORTHO_W));
  EXPECT_EQ(o->mSubtitleW, OverlayElement::GetHDPosW(0, 0.25f * ORTHO_W));
  EXPECT_EQ(o->mSubtitleAlign, 4) << "right";
  OverlayTest_LoadDescs();
  // Places the subtitles again after the descriptor is loaded, so that the reset below has
  // something to undo.
  Call("subs", {Num(0.125f), Num(0.5f), Num(0.25f), Raw(0x4F518D24)});
  Call("resetsubs");
  EXPECT_FLOAT_EQ(o->mSubtitleY, 0.24f * ORTHO_H);
  EXPECT_EQ(o->mSubtitleAlign, 1) << "centred";

  unsigned before = VM::GetErrorCount();
  Call("fadein4", {Num(2)});
  EXPECT_EQ(VM::GetErrorCount(), before + 1);
  EXPECT_STREQ(VM::GetLastError(), "Syntax Error: overlay:fadein - There should be 1 or 2 arguement!\n");
  // The call reports an error and still fades, at -1 / 2, but the function it passed is dropped.
  EXPECT_EQ(o->mFadeRate, -0.5f);
  EXPECT_EQ(o->mpFadeInDone.Get(), nullptr) << "a function only with exactly two";

  // The rows need this order and this start. Closing begins from idle, because a close during
  // closing is ignored, and opening then turns that close around.
  o->mIris.state = OverlayIris::IDLE;
  const struct {
    const char* fn;
    float time;
    const char* message;
    int state;
  } irises[] = {
      {"iclose5", 2, "Syntax Error: overlay:irisclose - There should be 2 or 3 args!\n", OverlayIris::CLOSING},
      {"iopen5", 4, "Syntax Error: overlay:irisopen - There should be 2 or 3 args!\n", OverlayIris::OPENING},
  };
  for (const auto& i : irises) {
    before = VM::GetErrorCount();
    Call(i.fn, {Num(i.time)});
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << i.fn;
    EXPECT_STREQ(VM::GetLastError(), i.message);
    EXPECT_EQ((int)o->mIris.state, i.state) << i.fn;
    EXPECT_EQ(o->mIris.rate, 1.0f / i.time) << i.fn;
    EXPECT_EQ(o->mIris.callback.Get(), nullptr) << i.fn << ": a function only with exactly three";
  }
}

}  // namespace

// The overlay record's subtitle alignment is one of the three a line knows
// (the British spelling is none of them): said as the subtitles are placed
// from it, naming the record, and centred.
TEST_F(OverlayNativesTest, ARecordsSubtitleAlignmentTheListLacksIsSaid) {
  OverlayTest_LoadDescs();
  auto* desc = static_cast<OverlayDesc*>(Overlay::mpOverlay->mpDesc);
  ASSERT_NE(desc, nullptr);
  // Changes the loaded record in place, so the reset reads a hash that matches none of the known
  // alignments.
  desc->subtitleAlign = H("align_centre");
  HostNames_Remember(desc->subtitleAlign, "align_centre");  // as the record's text reader does
  ASSERT_TRUE(Script("function resetsubs() overlay:resetsubtitles() end\n"));
  // Forgets earlier reports, so that one already made for this name cannot keep the message out of
  // the captured text.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  Call("resetsubs");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the record 'overlay' (overlay) names the horizontal alignment 'align_centre'"),
            std::string::npos)
      << log;
  EXPECT_EQ(Overlay::mpOverlay->mSubtitleAlign, 1u);
}
