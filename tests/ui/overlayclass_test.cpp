// The script class "overlay": the class table behind the global "overlay"
// (names, order, argument counts and debug names), the deferred
// registration before and after the overlay exists, natives reached after
// the overlay is gone, the core natives, and a descriptor file that makes
// the overlay ready for a script-driven blur.

#include "ui/overlayclass.h"

#include <cstring>
#include <string>
#include <vector>

#include "components/datahandlers.h"
#include "components/descmgr.h"
#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/database.h"
#include "core/db_fix.h"
#include "gfx/gl_local.h"
#include "script/scriptclass.h"
#include "tests/support/testutil.h"
#include "tests/ui/ui_fixture.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"

namespace {

// One row of the expected class table, compared by position with the rows the class registers.
struct Expected {
  const char* name;
  // Counts the overlay itself as the first argument: isgamelock, called with none, has 1, and
  // setblureffect, called with two, has 3. -1 marks a native that takes a varying number.
  int nArgs;
};

// The overlay's natives in registration order, with their argument counts.
// clang-format off
const Expected kExpected[] = {
    {"entergamelock", 6}, {"useextendedmem", 2}, {"isgamelock", 1}, {"isstreamedloading", 1}, {"enablesaving", 2},
    {"enable", 1}, {"enabletitlebackground", 2}, {"enabletitlecenter", 2}, {"disable", 1}, {"playmovie", -1},
    {"ismovieplaying", -1}, {"setmonoeffectcolor", 4}, {"setgeleffectcolor", 7}, {"setmonoeffect", 3},
    {"setblureffect", 3}, {"setcontrasteffect", 3}, {"setdepthblureffect", 3}, {"setgeleffect", 3},
    {"setbloomeffect", 3}, {"setstrobeeffect", 3}, {"setmotionblureffect", 2}, {"enabledarkenframe", -1},
    {"enablepause", 2}, {"ispaused", -1}, {"iswidescreen", 1}, {"resetsubtitles", 1}, {"setsubtitlepositioning", 5},
    {"registertexturestrreadycb", 2}, {"addtexture", -1}, {"addtexturestr", -1}, {"addcounter", 16},
    {"addtextnew", -1}, {"addtexthd", -1}, {"addcounternew", 17}, {"addusertext", -1}, {"addcountersimple", 11},
    {"addbar", -1}, {"addrollerscore", -1}, {"addcheckbox", 11}, {"addmusicbar", -1}, {"addslider", 12},
    {"addbutton", -1}, {"addsystembutton", -1}, {"addcompcontainer", 11}, {"addcircularelement", 13},
    {"setinteracttextyoffset", 2}, {"pushfunction", 2}, {"popfunction", 1}, {"clearfunctions", 1}, {"runuser", -1},
    {"fadein", -1}, {"fadeout", -1}, {"loadfadingtexture", 3}, {"freefadingtexture", 1}, {"addkeyboard", -1},
    {"numsavegames", 1}, {"getsavename", 2}, {"getsavedescstring", 2}, {"getsavedescid", 2}, {"reloadprofiles", -1},
    {"issaveused", 2}, {"isgamesaved", 2}, {"isdefaultname", 2}, {"setnewsave", 3}, {"setdefaultsavename", 2},
    {"setdefaultsavedesc", 2}, {"setdefaultsaveindex", 2}, {"savetable", -1}, {"loadtable", -1},
    {"reloadtables", -1}, {"gettableprofilename", 2}, {"iscurrentplayerinput", 2}, {"dobootcheck", -1},
    {"numsgstatusindices", 1}, {"setsgstatusindex", 2}, {"deletesave", 2}, {"isvibration", 1}, {"setvibration", 2},
    {"setvolumebg", 2}, {"setvolumesfx", 2}, {"setvolumevoice", 2}, {"getvolumebg", 1}, {"getvolumesfx", 1},
    {"getvolumevoice", 1}, {"getaudiotype", 1}, {"setaudiotype", 2}, {"exitrunuser", -1}, {"issubtitles", 1},
    {"setsubtitles", 2}, {"restorecontrollerdefaults", 1}, {"restoreaudiodefaults", 1}, {"setpitchinversion", 2},
    {"getpitchinversion", 1}, {"setyawinversion", 2}, {"getyawinversion", 1}, {"setloadingiconenable", 2},
    {"setstartmissionprompticonenable", 2}, {"setsystemcondition", 2}, {"setsavestate", 2}, {"requestcontinue", 2},
    {"removeallelement", 1}, {"getlanguage", 1}, {"setlanguage", 2}, {"setstringloadedcb", -1}, {"getstring", 2},
    {"setcursorenable", -1}, {"setcursorcolor", 5}, {"set3dcursorenable", -1}, {"set3dcursormesh", 2},
    {"getcursorpos", 2}, {"setcursoroffscreencb", 2}, {"movecursorpos", -1}, {"enableuserbit", -1},
    {"isuserbitset", 2}, {"set3deffectenabled", 2}, {"set3dcolorscheme", 2}, {"set3dcameradistance", 2},
    {"set3dhalftoningenabled", 2}, {"get3deffectenabled", 1}, {"set3dskewvalue", 2}, {"numcontrollersconnected", 1},
    {"irisopen", -1}, {"irisclose", -1}, {"underwatereffect", 2}, {"enable_atd", 1}, {"check_memorystick_swap", -1},
    {"clear_memorystick", -1},
};
// clang-format on

void NativeA(int, int r) { VM::ReturnNumber(r, 1.0f); }
// The three natives return different numbers, so a result shows which one was reached.
void NativeB(int, int r) { VM::ReturnNumber(r, 2.0f); }
void NativeC(int, int r) { VM::ReturnNumber(r, 3.0f); }

// Adds lookups in the class table and clears what these tests leave outside the overlay.
class OverlayClassTest : public OverlayTest {
 protected:
  void TearDown() override {
    // Setting the count to 0 drops waiting entries, which would otherwise be registered in the
    // next test's overlay.
    DeferredOverlayRegisterDFun::Instance()->mCount = 0;  // the queue outlives the test
    DescMgr::Destroy();
    // The base comes last, once the descriptors are gone.
    OverlayTest::TearDown();
  }
  // Null when the global does not exist, so the helpers built on it can be used in any state of
  // the overlay.
  static VM::VMObject* GlobalTable() {
    VM::VarType* v = VM::GetVar(H("overlay"));
    return v ? VM::GetTable(v) : nullptr;
  }
  // The natives are not in the global's own table but in the class table attached to it.
  static VM::VMObject* ClassTable() {
    VM::VMObject* t = GlobalTable();
    return t ? t->classTable.get() : nullptr;
  }
  // The native under name in the class table, or null.
  static VM::VMObject* Method(const char* name) {
    // A missing class table and a missing entry both end in null, so a test can ask for a native
    // that should not exist.
    VM::VMObject* cls = ClassTable();
    VM::VarType* v = cls ? VM::GetTableVar(cls, H(name)) : nullptr;
    return v ? VM::GetFunction(v) : nullptr;
  }
  static int CountEntries(VM::VMObject* table) {
    int n = 0;
    // The callback runs once for an entry and raises the counter passed as user data.
    VM::TableCall(
        table, [](int, VM::VarType*, void* user) { ++*static_cast<int*>(user); }, &n);
    return n;
  }
};

TEST_F(OverlayClassTest, ClassTableHoldsTheNativesInOrder) {
  size_t count = 0;
  const ScriptClassRow* rows = OverlayClass_HostRows(&count);
  // An assertion, because the loop below indexes both arrays with the same count.
  ASSERT_EQ(count, std::size(kExpected));
  VM::VMObject* cls = ClassTable();
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls, Overlay_pClassTable);
  // Two rows under one name would share an entry, so this count would come out lower than the
  // number of rows.
  EXPECT_EQ(CountEntries(cls), 127);
  for (size_t i = 0; i < count; i++) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_STREQ(rows[i].name, kExpected[i].name) << "entry " << i + 1;
    EXPECT_EQ(rows[i].nArgs, kExpected[i].nArgs);
    // The debug name is normally the script name behind overlay_, as in overlay_fadein. Three
    // entries differ, by position counted from 1: iswidescreen at 25, addtexturestr at 30, which
    // shares its name with addtexture, and enable_atd at 125.
    std::string debugName = std::string("overlay_") + kExpected[i].name;
    if (i + 1 == 25) debugName = "overlay_ispwidescreen";
    if (i + 1 == 30) debugName = "overlay_addtexture";
    if (i + 1 == 125) debugName = "overlay_enableatd";
    EXPECT_EQ(debugName, rows[i].debugName);
    const VM::FunctionRec* rec = VM::GetFunctionRec(Method(kExpected[i].name));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->nParams, kExpected[i].nArgs);
    // The function record holds the hash of the debug name, not of the name that scripts call.
    EXPECT_EQ(rec->nameCrc, H(debugName.c_str()));
    EXPECT_EQ(rec->userdata, nullptr);
    EXPECT_EQ(VM::GetVar(H(debugName.c_str())), nullptr) << "a debug name is no global";
  }
}

// An unbuilt native answers nil, reports, and the script goes on.
TEST_F(OverlayClassTest, SaveNativesWithoutAGameStateAnswerNilAndTheScriptGoesOn) {
  // 5 shows two things at once: the native answered nil, and the function ran on after the call.
  ASSERT_TRUE(Script("function f() local t = overlay:numsavegames() if t == nil then return 5 end return 6 end\n"));
  EXPECT_EQ(NumOf(Call("f")), 5.0f);
}

TEST_F(OverlayClassTest, DeferredEntriesArriveOnePerUpdateLastFirst) {
  // Registration is deferred only while there is no overlay.
  Overlay::Destroy();
  DeferredOverlayRegisterDFun* q = DeferredOverlayRegisterDFun::Instance();
  ASSERT_EQ(q->mCount, 0);
  q->RegisterDFun("first", "overlay_first", 1, NativeA, nullptr);
  q->RegisterDFun("second", "overlay_second", 1, NativeB, nullptr);
  ASSERT_EQ(q->mCount, 2);
  ASSERT_TRUE(Overlay::Create(nullptr));
  // Creating the overlay does not empty the queue; the updates do that.
  EXPECT_EQ(Method("first"), nullptr);
  EXPECT_EQ(Method("second"), nullptr);
  // No time has to pass: one update takes one entry, starting from the end of the queue.
  Overlay::Update(0.0f);
  EXPECT_EQ(Method("first"), nullptr);
  ASSERT_NE(Method("second"), nullptr) << "the last queued first";
  Overlay::Update(0.0f);
  ASSERT_NE(Method("first"), nullptr);
  EXPECT_EQ(q->mCount, 0);
  // 127 listed natives and the two from the queue.
  EXPECT_EQ(CountEntries(ClassTable()), 129);

  // With the overlay present the entry goes in at once.
  q->RegisterDFun("third", "overlay_third", 1, NativeC, nullptr);
  // The entry bypasses the queue, so no update is needed before a script can call it.
  EXPECT_EQ(q->mCount, 0);
  ASSERT_NE(Method("third"), nullptr);
  ASSERT_TRUE(Script("function third() return overlay:third() end\n"));
  // NativeC returns 3, so the call through the global reached the right native.
  EXPECT_EQ(NumOf(Call("third")), 3.0f);

  // A new overlay has the listed natives only: a module registers again.
  Overlay::Destroy();
  ASSERT_TRUE(Overlay::Create(nullptr));
  // The three extra natives were in the old class table and did not carry over.
  EXPECT_EQ(CountEntries(ClassTable()), 127);
  for (const char* n : {"first", "second", "third"}) EXPECT_EQ(Method(n), nullptr) << n;
}

TEST_F(OverlayClassTest, AFifthQueuedEntryIsRefusedAndTheFourStay) {
  Overlay::Destroy();
  DeferredOverlayRegisterDFun* q = DeferredOverlayRegisterDFun::Instance();
  // Static strings, because the queue keeps the pointers and the entries are read again in later
  // updates.
  static const char* const kNames[] = {"n0", "n1", "n2", "n3"};
  for (const char* n : kNames) q->RegisterDFun(n, "overlay_n", 1, NativeA, nullptr);
  // Capturing starts only now, so the report can come from the refused entry alone.
  testing::internal::CaptureStderr();
  q->RegisterDFun("fifth", "overlay_fifth", 1, NativeB, nullptr);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("fifth"), std::string::npos) << report;
  ASSERT_EQ(q->mCount, 4);
  for (int i = 0; i < 4; i++) {
    // Compares addresses, not text, which proves that no copy was made.
    EXPECT_EQ(q->maEntries[i].name, kNames[i]) << "names are kept, not copied";
    EXPECT_EQ(q->maEntries[i].fn, NativeA);
  }
  ASSERT_TRUE(Overlay::Create(nullptr));
  // Four updates for four entries, one in each.
  for (int i = 0; i < 4; i++) Overlay::Update(0.0f);
  for (const char* n : kNames) EXPECT_NE(Method(n), nullptr) << n;
  EXPECT_EQ(Method("fifth"), nullptr);
}

TEST_F(OverlayClassTest, CharFrameRegQueuesItsNativeOnce) {
  Overlay::Destroy();
  DeferredOverlayRegisterDFun* q = DeferredOverlayRegisterDFun::Instance();
  // The first Instance call is what queues the native, so it has to come after the overlay is
  // destroyed for the entry to be seen waiting.
  CharFrameReg* reg = CharFrameReg::Instance();
  ASSERT_EQ(q->mCount, 1);
  EXPECT_STREQ(q->maEntries[0].name, "addcharacterframe");
  EXPECT_STREQ(q->maEntries[0].debugName, "overlay_addcharacterframe");
  EXPECT_EQ(q->maEntries[0].argCount, 14);
  // Later calls return the same object.
  EXPECT_EQ(CharFrameReg::Instance(), reg);
  EXPECT_EQ(q->mCount, 1) << "the second call queues nothing";
  ASSERT_TRUE(Overlay::Create(nullptr));
  Overlay::Update(0.0f);
  const VM::FunctionRec* rec = VM::GetFunctionRec(Method("addcharacterframe"));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->nameCrc, H("overlay_addcharacterframe"));
  EXPECT_EQ(rec->nParams, 14);
}

// Natives that a script still holds after the overlay is gone answer nil
// and touch nothing; so does a call through the old global.
TEST_F(OverlayClassTest, NativesAfterDestroyAnswerNil) {
  // Gives the effect natives a real descriptor that they could change, so the zero strengths
  // checked at the end mean something.
  OverlayTest_LoadDescs("<effect name=\"blur\"><type type=\"blur\"/></effect>");
  std::vector<VM::VMObject*> held;
  for (const Expected& e : kExpected) {
    VM::VMObject* fn = Method(e.name);
    ASSERT_NE(fn, nullptr) << e.name;
    // The locks keep the functions from being collected once the class table is gone.
    VM::LockObject(fn);
    held.push_back(fn);
  }
  // Taken before Destroy, to show afterwards that the global still points to the same table.
  VM::VMObject* old = GlobalTable();
  ASSERT_TRUE(Script("function later() return overlay:ispaused() end\n"));
  Overlay::Destroy();
  EXPECT_EQ(Overlay_pClassTable, nullptr);
  EXPECT_EQ(GlobalTable(), old) << "the global keeps its table";
  for (size_t i = 0; i < held.size(); i++) {
    SCOPED_TRACE(kExpected[i].name);
    // A native with a varying count gets three arguments: the overlay table and two numbers.
    const int n = kExpected[i].nArgs < 0 ? 3 : kExpected[i].nArgs;
    // Slot 1 holds the overlay table and the slots after it hold 1.0. With n at 3 these are slots
    // 2 and 3.
    VM::SetTable(VM::Slot(1), old);
    for (int a = 1; a < n; a++) VM::SetNumber(VM::Slot(1 + a), 1.0f);
    // A marker in the result slot. A native that writes no result leaves the 7, while one that
    // answers nil replaces it.
    VM::SetNumber(VM::Slot(0), 7.0f);
    VM::Call(held[i], 1, n, 0);
    // Kept for the script interface: four write no result, one answers 0.
    const std::string name = kExpected[i].name;
    // These four leave the marker as it was.
    if (name == "enablesaving" || name == "numsgstatusindices" || name == "setsgstatusindex" ||
        name == "clear_memorystick")
      EXPECT_EQ(NumOf(*VM::Slot(0)), 7.0f);
    else if (name == "check_memorystick_swap")
      EXPECT_EQ(NumOf(*VM::Slot(0)), 0.0f);
    else
      EXPECT_EQ(VM::Slot(0)->type, VM::T_NIL);
  }
  auto* blur = static_cast<EffectDesc*>(DescMgr::FindID((int)H("blur"), (int)EFFECT_DESC_TYPE));
  ASSERT_NE(blur, nullptr);
  // setblureffect was called above with ones, so a strength of 0 shows that it did not reach the
  // descriptor.
  EXPECT_EQ(blur->strength, 0.0f);
  EXPECT_EQ(blur->strengthDest, 0.0f);
  // The script function looks the overlay up by name, so this covers the path through the global
  // as well as the held functions.
  EXPECT_EQ(Call("later").type, VM::T_NIL);
  // Pairs with the locks taken above.
  for (VM::VMObject* fn : held) VM::UnlockObject(fn);
}

TEST_F(OverlayClassTest, EnableDarkenFrameByArgumentCount) {
  // Three functions are needed because the native acts on how many arguments it is given, not only
  // on their values.
  ASSERT_TRUE(
      Script("function dk0() overlay:enabledarkenframe() end\n"
             "function dk1(a) overlay:enabledarkenframe(a) end\n"
             "function dk2(a, b) overlay:enabledarkenframe(a, b) end\n"));
  // Without arguments the frame is darkened at 0.5. One argument sets the switch and still puts
  // the darkness at 0.5, even when switching off; a second argument gives the darkness itself.
  struct Case {
    const char* fn;
    std::vector<VM::VarType> args;
    u8 flags;
    u8 darken;
    float darkness;
  } cases[] = {
      {"dk0", {}, 0, 1, 0.5f},
      {"dk1", {Num(0)}, 0, 0, 0.5f},
      {"dk1", {Num(1)}, 0, 1, 0.5f},
      {"dk2", {Num(1), Num(0.25f)}, 0, 1, 0.25f},
      {"dk2", {Num(0), Num(0.75f)}, 0, 0, 0.75f},
      {"dk0", {}, 4, 0, 0.9f},  // caption bit 2: nothing
      {"dk2", {Num(1), Num(0.25f)}, 4 | 1, 0, 0.9f},
  };
  Overlay* o = Overlay::mpOverlay;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fn << " flags " << (int)c.flags << " args " << c.args.size());
    // Start values for each case. 0.9 is not a value any case passes or defaults to, so finding it
    // afterwards means nothing was written.
    o->mbDarkenFrame = 0;
    o->mDarkness = 0.9f;
    // Bit 2 blocks the native whatever the other bits are, as the last case shows with 4 | 1 = 5.
    o->mCutsceneFlags = c.flags;
    EXPECT_EQ(Call(c.fn, c.args).type, VM::T_NIL);
    EXPECT_EQ(o->mbDarkenFrame, c.darken);
    EXPECT_EQ(o->mDarkness, c.darkness);
  }
}

TEST_F(OverlayClassTest, IsPausedFollowsTheStateAndTheMovie) {
  ASSERT_TRUE(Script("function p() return overlay:ispaused() end\n"));
  Overlay* o = Overlay::mpOverlay;
  int fakeMovie = 0;  // only its presence is read
  // In state 1 the pause follows bit 1 of the cutscene flags, and in states 2 and 4 the menu-pause
  // byte. States 9 and 12 are paused with both at 0. A movie in state 1 switches to the menu-pause
  // byte, unless it cannot be skipped; then the flags decide again.
  struct Case {
    int state;
    u8 menuPause;
    u8 cutsceneFlags;
    bool movie;
    u8 noSkip;
    bool paused;
  } cases[] = {
      {1, 1, 0, false, 0, false}, {1, 0, 2, false, 0, true},  {2, 1, 0, false, 0, true}, {2, 0, 2, false, 0, false},
      {4, 1, 0, false, 0, true},  {4, 0, 2, false, 0, false}, {9, 0, 0, false, 0, true}, {12, 0, 0, false, 0, true},
      {1, 1, 0, true, 0, true},   {1, 0, 2, true, 0, false},  {1, 0, 2, true, 1, true},  {1, 1, 0, true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " menu pause " << (int)c.menuPause << " flags "
                                    << (int)c.cutsceneFlags << " movie " << c.movie << " no-skip " << (int)c.noSkip);
    o->mState = c.state;
    o->mbMenuPause = c.menuPause;
    o->mCutsceneFlags = c.cutsceneFlags;
    // The pointer leads to a plain int, so it must only be compared with null and never followed.
    o->mpMovie = c.movie ? reinterpret_cast<CMovie*>(&fakeMovie) : nullptr;
    o->mbMovieNoSkip = c.noSkip;
    VM::VarType r = Call("p");
    // Checked while the fake movie is still set, since the answer depends on it.
    EXPECT_EQ(o->IsPaused() != 0, c.paused);
    // Cleared before the assertion, which can leave the test early and would hand the fake pointer
    // to the teardown.
    o->mpMovie = nullptr;
    ASSERT_EQ(r.type, VM::T_BOOLEAN);
    EXPECT_EQ(r.value != 0, c.paused);
  }
}

TEST_F(OverlayClassTest, PauseSwitchWideScreenAndMovieQueries) {
  ASSERT_TRUE(
      Script("function allow(a) overlay:enablepause(a) end\n"
             "function wide() return overlay:iswidescreen() end\n"
             "function movie() return overlay:ismovieplaying() end\n"));
  Overlay* o = Overlay::mpOverlay;
  // A numeric 0 from the script switches pausing off; it is not taken as true.
  Call("allow", {Num(0)});
  EXPECT_EQ(o->mbPauseAllowed, 0);
  Call("allow", {Num(1)});
  EXPECT_EQ(o->mbPauseAllowed, 1);

  VM::VarType r = Call("wide");
  ASSERT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 0u) << "640 screen";
  // Both the flag and the width are set for the wide case; the native answered false before either
  // was.
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  r = Call("wide");
  ASSERT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_NE(r.value, 0u) << "854 screen";

  int fakeMovie = 0;  // only its presence is read
  for (bool playing : {false, true}) {
    o->mpMovie = playing ? reinterpret_cast<CMovie*>(&fakeMovie) : nullptr;
    r = Call("movie");
    // Cleared ahead of the assertion, so an early return cannot leave the fake movie behind.
    o->mpMovie = nullptr;
    ASSERT_EQ(r.type, VM::T_BOOLEAN) << playing;
    EXPECT_EQ(r.value != 0, playing);
  }
}

// The descriptor file makes the overlay ready; a script's blur then ramps
// over updates and reaches the GL layer from the effects pass.
TEST_F(OverlayClassTest, DescriptorFileAndScriptDriveTheBlur) {
  ASSERT_TRUE(DescMgr::Create(256 << 10));
  // Both descriptor types are registered before the file is handled, so its entries have a type to
  // go to.
  OverlayDesc_Register();
  EffectDesc_Register();
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/tests/data/ui/universe.ddf");
  ASSERT_FALSE(text.empty());
  DBFileQEntry entry = {};
  entry.size = (u32)text.size();
  // From the allocator that the handler frees with, so a vector's own memory could not be passed
  // here.
  entry.data = _Mem_Alloc(entry.size);  // the handler frees it
  ASSERT_NE(entry.data, nullptr);
  memcpy(entry.data, text.data(), text.size());
  snprintf(entry.name, sizeof entry.name, "global/scripts/universe.ddf");
  Dataset_ExtensionCB_ddf(&entry, ".ddf", nullptr);
  // Runs after the file has been handled and before the overlay looks for its descriptors.
  DescMgr::Fixup();

  Overlay* o = Overlay::mpOverlay;
  // Two updates are enough for the overlay to pick up its descriptor and the effect, and to reach
  // the normal state.
  for (int i = 0; i < 2; i++) Overlay::Update(1.0f / 60);
  ASSERT_NE(Overlay::SafeDesc(), nullptr);
  ASSERT_EQ(o->mNumEffectDescs, 1);
  ASSERT_EQ(o->mState, Overlay::STATE_NORMAL);

  // Blur to a strength of 1.0 over 0.5 seconds, which is 30 updates at 60 per second.
  ASSERT_TRUE(Script("function go() overlay:setblureffect(1.0, 0.5) end\n"));
  Call("go");
  // Draws one frame and returns how many texture copies it made, leaving the strength used in __gl
  // for the caller.
  auto frame = [] {
    // No blur uses -1, so a frame that sets no strength cannot pass on the value of the frame
    // before.
    __gl.strength = -1.0f;
    // Old records are dropped and recording covers only this frame, so the count belongs to it
    // alone.
    GXHostClearRecords();
    GXHostSetRecording(true);
    RenderFrame();
    GXHostSetRecording(false);
    int copies = 0;
    // The comparison adds 1 for a copy and 0 for another kind of record.
    for (const GXHostRecord& r : GXHostRecords()) copies += r.kind == GX_REC_COPY_TEX;
    return copies;
  };
  // 15 updates are 0.25 seconds, half of the ramp, so the strength should be 0.5.
  for (int i = 0; i < 15; i++) Overlay::Update(1.0f / 60);
  EXPECT_GT(frame(), 0) << "the blur passes copy the frame";
  EXPECT_NEAR(__gl.strength, 0.5f, 1e-5f);
  // The other half brings the total to 30 updates and the strength to its target.
  for (int i = 0; i < 15; i++) Overlay::Update(1.0f / 60);
  EXPECT_GT(frame(), 0);
  EXPECT_NEAR(__gl.strength, 1.0f, 1e-5f);
  // One update past the end of the ramp. The strength must be exactly 1.0, not merely near it, so
  // the ramp has to stop at the target and not run beyond it.
  Overlay::Update(1.0f / 60);
  frame();
  EXPECT_EQ(__gl.strength, 1.0f) << "held at the target";
}

}  // namespace
