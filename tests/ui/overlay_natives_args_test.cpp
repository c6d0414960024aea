// The "overlay" natives' arguments: each native that reads arguments,
// called with too few right after a call that left name hashes and
// functions in its slots, and each integer argument given NaN or 1e10,
// reports once and leaves the overlay as it was, byte for byte; natives
// that take fewer arguments by design never read what an earlier call left.

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/native_args.h"
#include "tests/ui/overlay_gamestate_fixture.h"

namespace {

// Checks how the overlay's natives treat missing, unconvertible and optional arguments. Tests wrap
// each native call in a script function built by NativeArgs_Function, which relies on the
// stale-slot helper registered in SetUp, and then run it by name. For calls that must be refused,
// a byte copy of the overlay, the pending save request, the VM's error count and the script global
// "calls" are compared before and after. For calls that may leave arguments out, the overlay's
// fields are read directly.
class OverlayArgsTest : public OverlayGameStateTest {
 protected:
  void SetUp() override {
    OverlayGameStateTest::SetUp();
    NativeArgs_RegisterStale();
    ASSERT_TRUE(Script("function done(ok) calls = calls + 1 end\n"));
    SetGlobal("calls", 0);
  }
  // Copies the object's raw bytes, so a newly added field is covered without a change here.
  // Changes in memory the overlay merely points to, or in other managers, do not show and need
  // their own checks.
  static std::vector<u8> Bytes() {
    const u8* p = reinterpret_cast<const u8*>(O());
    return std::vector<u8>(p, p + sizeof(Overlay));
  }
};

// In the rows below 0 / 0 gives NaN, and 10000000000 is beyond the largest 32-bit int, 2147483647,
// so neither converts. Other rows use an integer out of range, such as bit -1, or a wrong type in
// an optional place. Each row must be a call that is refused: one that is accepted would fail here
// and also change the overlay the later rows start from.
TEST_F(OverlayArgsTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  // clang-format off
  const char* const calls[] = {
      // Too few arguments.
      "overlay:entergamelock()",          "overlay:useextendedmem()",           "overlay:iscurrentplayerinput()",
      "overlay:fadein()",                 "overlay:fadeout()",                  "overlay:loadfadingtexture('a')",
      "overlay:irisopen(1)",              "overlay:irisclose(1)",               "overlay:enabletitlebackground()",
      "overlay:enabletitlecenter()",      "overlay:setloadingiconenable()",     "overlay:setstartmissionprompticonenable()",
      "overlay:setsavestate()",           "overlay:requestcontinue()",          "overlay:setsystemcondition()",
      "overlay:setsubtitlepositioning(1, 2)", "overlay:setinteracttextyoffset()", "overlay:getstring()",
      "overlay:pushfunction()",           "overlay:enablepause()",              "overlay:setmonoeffect(1)",
      "overlay:setblureffect()",          "overlay:setmonoeffectcolor(1, 2)",   "overlay:setmotionblureffect()",
      "overlay:setcursorenable()",        "overlay:setcursorcolor(1)",          "overlay:set3dcursorenable()",
      "overlay:set3dcursormesh()",        "overlay:getcursorpos()",             "overlay:setcursoroffscreencb()",
      "overlay:movecursorpos(0.5, 0.5)",  "overlay:enableuserbit()",            "overlay:isuserbitset()",
      "overlay:set3deffectenabled()",     "overlay:set3dhalftoningenabled()",   "overlay:set3dcolorscheme()",
      "overlay:set3dcameradistance()",    "overlay:set3dskewvalue()",           "overlay:registertexturestrreadycb()",
      "overlay:addtexture('t', 0.1, 0.1)", "overlay:addtexturestr('t')",        "overlay:addcounter(1, 't')",
      "overlay:addcounternew(1)",         "overlay:addcountersimple(1)",        "overlay:addtextnew(0.1, 0.1, 1)",
      "overlay:addtexthd(0.1)",           "overlay:addusertext(0.1)",           "overlay:addbar('b')",
      "overlay:addrollerscore('a')",      "overlay:addcheckbox('c')",           "overlay:addmusicbar('m')",
      "overlay:addslider('s')",           "overlay:addcompcontainer('c')",      "overlay:addcircularelement('c')",
      "overlay:addkeyboard(1)",           "overlay:addcharacterframe('a', 'b')",
      "overlay:getsavename()",            "overlay:getsavedescstring()",        "overlay:getsavedescid()",
      "overlay:issaveused()",             "overlay:isgamesaved()",              "overlay:isdefaultname()",
      "overlay:setnewsave()",             "overlay:setdefaultsavename()",       "overlay:setdefaultsavedesc()",
      "overlay:setdefaultsaveindex()",    "overlay:deletesave()",               "overlay:reloadprofiles()",
      "overlay:savetable(\"a\", \"b\")",  "overlay:loadtable(\"a\")",           "overlay:reloadtables()",
      "overlay:dobootcheck()",            "overlay:gettableprofilename()",      "overlay:setvibration()",
      "overlay:setvolumebg()",            "overlay:setvolumesfx()",             "overlay:setvolumevoice()",
      "overlay:setaudiotype()",           "overlay:setsubtitles()",             "overlay:setpitchinversion()",
      "overlay:setyawinversion()",        "overlay:setlanguage()",
      // Integer arguments without an int.
      "overlay:setdefaultsaveindex(0 / 0)", "overlay:setdefaultsaveindex(10000000000)",
      "overlay:setaudiotype(0 / 0)",      "overlay:setaudiotype(10000000000)",  "overlay:setlanguage(0 / 0)",
      "overlay:setlanguage(-10000000000)", "overlay:gettableprofilename(0 / 0)", "overlay:getsavename(10000000000)",
      "overlay:issaveused(0 / 0)",        "overlay:enableuserbit(0 / 0)",       "overlay:enableuserbit(10000000000)",
      "overlay:isuserbitset(-1)",         "overlay:iscurrentplayerinput(0 / 0)",
      "overlay:setcursorcolor(1, 0 / 0, 0, 0)", "overlay:setcursorcolor(1, 10000000000, 0, 0)",
      "overlay:entergamelock(done, done, 0 / 0, 0, 10000000000)",
      "overlay:runuser(done, true, true, 0 / 0)",
      "overlay:savetable(\"a\", \"b\", 'opts', 0 / 0)", "overlay:reloadtables(0 / 0, 64, nil, \"a\")",
      "overlay:addtexture('t', 0.1, 0.1, 0.1, 0.1, 10000000000, 1, true)",
      "overlay:addtexture('t', 0.1, 0.1, 0.1, 0.1, 0 / 0, 1, true)",
      "overlay:addcountersimple(0 / 0, 'c', 0.1, 0.1, 0.1, 0.1, 'f', 0.1, 0.1, 1)",
      "overlay:addcompcontainer('c', 0.1, 0.1, 0.1, 0.1, 0.5, 0.5, 10000000000, 1, true)",
      "overlay:addcharacterframe('a', 'b', 0.1, 0.1, 0.1, 0.1, 'c', 0, 0, 0.1, 0.1, 'd', 0 / 0)",
      // Optional arguments of the wrong type.
      "overlay:fadeout(1, done, 'hold')", "overlay:fadeout(1, 'red', 0, 0)", "overlay:fadeout(1, done, 0, 'g', 0)",
      "overlay:fadeout(1, 0, 0, 'b', 2)", "overlay:fadeout('slow')",  "overlay:playmovie()",
      "overlay:playmovie('m', done, 's')",
  };
  // clang-format on
  std::string src;
  // Row i becomes the function "short" plus i, so row 0 is short0; the loop below rebuilds the
  // same name to call it.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i]);
  // All the wrappers are loaded before the first copy is taken, so loading them cannot count as a
  // change.
  ASSERT_TRUE(Script(src));
  for (size_t i = 0; i < std::size(calls); i++) {
    // Adds the row's script text to any failure, since the function name alone gives only an
    // index.
    SCOPED_TRACE(calls[i]);
    // Taken anew for each row, so one call that changes the overlay does not make all the rows
    // after it fail too.
    const std::vector<u8> before = Bytes();
    // The request is held by GameState, outside the copied bytes, so a save or delete that was
    // started by mistake would show only here.
    const u32 request = GS()->PendingRequest();
    const unsigned errors = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str());
    // Exactly one more error: none would mean the bad arguments were accepted, and two that the
    // native went on after its first report.
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << VM::GetLastError();
    EXPECT_TRUE(Bytes() == before) << "the overlay changed";
    EXPECT_EQ(GS()->PendingRequest(), request);
    // Several rows pass "done" as an argument, and a leftover slot may hold a function too; the
    // count stays at 0 only if done was not called.
    EXPECT_EQ(Global("calls"), 0.0f);
  }
}

// "playmovie", "fadein" and "irisopen" with fewer arguments than they can
// take read nil past the count, not the functions and hashes left there.
TEST_F(OverlayArgsTest, OptionalArgumentsPastTheCountReadAsNil) {
  // Each call stops before its optional arguments, so a native that read past its count would pick
  // up the leftover functions and hashes instead of nil.
  ASSERT_TRUE(Script(NativeArgs_Function("movie", "overlay:playmovie(\"m\")") +
                     NativeArgs_Function("fade", "overlay:fadein(1)") +
                     NativeArgs_Function("iris", "overlay:irisopen(1, 'tex')") +
                     NativeArgs_Function("bit", "overlay:enableuserbit(3)")));
  Call("movie");
  // Nil has to arrive as no function and, for the two subtitles, as 0; a leftover name hash would
  // show as a nonzero value.
  EXPECT_EQ(O()->mpMovieDone.Get(), nullptr);
  EXPECT_EQ(O()->mMovieSubtitle, 0u);
  EXPECT_EQ(O()->mMovieSubtitleNext, 0u);
  // The name did arrive, which shows that the call was accepted and the empty fields above do not
  // come from a refusal.
  EXPECT_STREQ(O()->mszMovieName, "m");
  Call("fade");
  EXPECT_EQ(O()->mpFadeInDone.Get(), nullptr);
  Call("iris");
  EXPECT_EQ(O()->mIris.callback.Get(), nullptr);
  // The texture that was given is stored as its name hash, while the callback after it stays
  // empty.
  EXPECT_EQ(O()->mIris.texture, H("tex"));
  Call("bit");
  // A missing second argument counts as on, whereas leaving out the bit number as well is refused
  // in the test above.
  EXPECT_TRUE(O()->IsUserBitSet(3)) << "set: no on argument was given";
}

}  // namespace
