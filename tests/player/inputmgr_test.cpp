// PlayerInputMgr and the script input manager over scripted remotes: the
// frame's order under the home-button menu and system conditions, the keys
// of the channel tables, the "inputmgr" natives (callbacks, speaker data,
// rumble, the left hand, refused numbers and arguments) and, end to end, the
// sample disc's counting script over a recorded input file.

#include "player/inputmgr.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/crc32.h"
#include "core/inplay.h"
#include "core/hostnames.h"
#include "core/input.h"
#include "host/hostsettings.h"
#include "host/pad.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "script/dscriptmgr.h"
#include "script/scriptfunctionref.h"
#include "tests/support/testutil.h"
#include "ui/hbmmgr.h"
#include "ui/overlay.h"

namespace {

// Drives remotes from short pad texts, one simulated frame at a time, and checks the player input
// records, the script tables and the native calls that result. Step() updates PlayerInputMgr and
// then moves gFrame on, and the pad host reads gFrame through FrameSource, so the counter picks
// which frame of the pad text is in force. Natives are reached either from loaded scripts or
// through Method(), which fills the VM slots by hand. The managers are global, so the fixture
// creates them before each test and destroys them after it.
constexpr float kDt = 1.0f / 60.0f;
u32 gFrame = 0;
u32 FrameSource() { return gFrame; }

u32 Crc(const char* name) { return Keystone::Crc32(name).Value(); }

// These helpers build loose VM values, so arguments can be prepared before Method() copies them
// into the slots.
VM::VarType Num(float f) {
  VM::VarType v;
  VM::SetNumber(&v, f);
  return v;
}
VM::VarType Bool(bool b) {
  VM::VarType v;
  VM::SetBool(&v, b ? 1 : 0);
  return v;
}
VM::VarType Nil() {
  VM::VarType v;
  VM::SetNil(&v);
  return v;
}
// Needs a live VM, because the text becomes a VM string; use it only after SetUp has created
// DScriptMgr.
VM::VarType Str(const char* text) {
  VM::VarType v;
  VM::SetString(&v, VM::NewString(text));
  return v;
}

// Holds no state of its own: the helpers are static and work on the global managers, so what one
// call leaves in them is seen by the next call of the same test.
class InputMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An input script or recording named in the host settings is dropped first, so that the pad
    // text of the test is the input.
    Host_Settings().inputScript.clear();
    Host_Settings().recordInput.clear();
    Quickstep_vDelta = kDt;
    gFrame = 0;
    PADHostSetFrameSource(FrameSource);
    // The controller channels come first, since the player input records are bound to their
    // inputs, and the script manager comes before anything that publishes tables or natives.
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(0));
    ControllerMgr::EnableAllChannels();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(PlayerInputMgr::Create());
  }
  void TearDown() override {
    // Runs for every test, though only some create the overlay or the home menu. The managers go
    // in the reverse order of SetUp, so nothing outlives what it refers to.
    Overlay::Destroy();
    HBMmgr::Destroy();
    PlayerInputMgr::Destroy();
    DScriptMgr::Destroy();
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    PADHostStopRecording();
    PADHostSetFrameSource(nullptr);
  }
  static void Pad(const char* text) {
    std::string err;
    // A failed ASSERT here returns from Pad() only; the test is marked failed but carries on.
    ASSERT_TRUE(PADHostLoadScriptText(text, "test", &err)) << err;
  }
  // The update reads the current frame and only then does the counter move: from gFrame 0, Step(2)
  // plays frames 0 and 1 and leaves gFrame at 2.
  static void Step(int frames = 1) {
    for (int i = 0; i < frames; i++) {
      PlayerInputMgr::Update(kDt);
      gFrame++;
    }
  }
  // Twelve frames: channels without a remote read as connected until their
  // tenth empty read.
  static void Settle() { Step(12); }
  static void Script(const char* source) {
    ASSERT_EQ(DScriptMgr::LoadScript(source, (int)strlen(source), "test/scripts/input.ds"), 1);
  }
  static void Run(const char* function) { DScriptMgr::Call(Crc(function), 0, -1); }
  // Gives -1 for a global that is missing or not a number, so a counter that was never set can't
  // pass for one that is still 0.
  static float Global(const char* name) {
    VM::VarType* v = VM::GetVar(Crc(name));
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1.0f;
  }
  static VM::VMObject* Fn(const char* name) {
    VM::VarType* v = VM::GetVar(Crc(name));
    return v ? VM::GetFunction(v) : nullptr;
  }
  // Calls the "inputmgr" method with these arguments after the table itself
  // (the VM passes any count); returns the result.
  static VM::VarType Method(const char* name, std::initializer_list<VM::VarType> args) {
    // The method is looked up in the class table, while the instance table is what gets passed as
    // self. A missing method fails the test and yields nil instead of calling through a null
    // pointer.
    VM::VMObject* self = VM::GetTable(VM::GetVar(InputMgr::GLOBAL_NAME));
    VM::VarType* f = self ? VM::GetTableVar(InputMgr::GetZephyrClass(), Crc(name)) : nullptr;
    if (!f) {
      ADD_FAILURE() << "no method " << name;
      return Nil();
    }
    // Slot 1 takes the table and the arguments follow from slot 2, hence the count of size + 1:
    // {Num(2), FnValue("cb1")} fills slots 2 and 3 and passes 3. Slot 0 is set to nil first, so a
    // method that returns nothing reads as nil rather than as an older result. Slots past the
    // arguments are left as they were.
    VM::SetTable(1, self);
    int slot = 2;
    for (const VM::VarType& a : args) *VM::Slot(slot++) = a;
    VM::SetNil(0);
    VM::Call(VM::GetFunction(f), 1, (int)args.size() + 1, 0);
    return *VM::Slot(0);
  }
  static Input* In(int c) { return ControllerMgr::GetChannelInput(c); }
  static PlayerInput& P(int c) { return PlayerInputMgr::mpInstance[c]; }
  static VM::VMObject* Table(int c) { return InputMgr::GetScriptInput(In(c)); }
  // The keys of the channel's table that hold a value.
  static std::set<u32> Keys(int c) {
    std::set<u32> keys;
    VM::TableCall(
        Table(c),
        [](int key, VM::VarType* v, void* user) {
          // A row can stay in the table with a nil value; skipping such rows makes the set hold
          // only keys that a script would find.
          if (!VM::IsNil(v)) static_cast<std::set<u32>*>(user)->insert((u32)key);
        },
        &keys);
    return keys;
  }
  // The result is null when the table has no such key, so callers that dereference it must know
  // the key was set.
  static const VM::VarType* Key(int c, u32 key) { return VM::GetTableVar(Table(c), key); }
  static void SetKey(int c, u32 key, VM::VarType v) { VM::SetTableVar(Table(c), key, &v); }
  static VM::VarType FnValue(const char* name) {
    VM::VarType v;
    VM::SetFunction(&v, Fn(name));
    return v;
  }
  // False covers a missing key, a value of another type and a false boolean alike. Where the
  // presence of a key matters, compare Keys() instead.
  static bool True(int c, u32 key) {
    const VM::VarType* v = Key(c, key);
    return v && v->type == VM::T_BOOLEAN && VM::GetBool(v);
  }
};

// One counter per function tells which callback ran and how often. Run reset before stepping
// frames, as the counters have no value until then; tests that only compare slots do without it.
const char kCounters[] =
    "function cb1(t, dt) n1 = n1 + 1 end\n"
    "function cb2(t, dt) n2 = n2 + 1 end\n"
    "function cb3(t, dt) n3 = n3 + 1 end\n"
    "function cb4(t, dt) n4 = n4 + 1 end\n"
    "function reset() n1 = 0 n2 = 0 n3 = 0 n4 = 0 end\n";

TEST_F(InputMgrTest, CreateBindsTheChannelsAndPublishesTheClass) {
  for (int c = 0; c < 4; c++) {
    EXPECT_EQ(P(c).input, In(c));
    EXPECT_EQ(PlayerInputMgr::GetPlayerInput(In(c)), &P(c));
    EXPECT_TRUE(Table(c));
  }
  EXPECT_EQ(PlayerInputMgr::GetPlayerInput(nullptr), nullptr);
  // The auxiliary input is not one of the four channels and has no script table.
  EXPECT_EQ(InputMgr::GetScriptInput(ControllerMgr::GetAuxInput()), nullptr);
  VM::VMObject* global = VM::GetTable(VM::GetVar(Crc("inputmgr")));
  ASSERT_TRUE(global);
  int rows = 0;
  VM::TableCall(
      InputMgr::GetZephyrClass(), [](int, VM::VarType*, void* n) { ++*static_cast<int*>(n); }, &rows);
  // Counts the rows of the class table, so adding or removing a method means changing this number
  // too.
  EXPECT_EQ(rows, 18);
  EXPECT_FALSE(VM::GetVar(Crc("inputmgr_setinputcb"))) << "long names make no globals";
  EXPECT_EQ(InputMgr::mpInstance->useCurrentButtons, 0);
  EXPECT_EQ(InputMgr::mpInstance->useRepeatButtons, 0);
}

TEST_F(InputMgrTest, HomeMenuStopsAfterTheFirstConnectedChannel) {
  // The connect line is frame 0 and *11 covers frames 1 to 11, so B goes down on frame 12, the
  // first one after Settle().
  Pad("1: connect ext=nunchuk 2: connect ext=nunchuk\n*11\n1: B 2: B\n");
  Script(kCounters);
  Run("reset");
  // setinputcb counts channels from 1: these two calls register on channels 1 and 2 as P() and
  // Table() count them.
  Method("setinputcb", {Num(2), FnValue("cb1")});
  Method("setinputcb", {Num(3), FnValue("cb2")});
  // Channel 0 has no remote but reads as connected at first. Without these frames it would be the
  // first connected channel and the menu rule would stop there instead of at channel 1.
  Settle();
  EXPECT_EQ(Global("n1"), 12.0f);
  EXPECT_EQ(Global("n2"), 12.0f);
  HBMmgr::Create();
  HBMmgr::HostSetMenuOpen(1);
  const u32 spin = 0x693AED42;
  // Plants a number under a key that belongs to the player input's part of the table; finding 123
  // after the step shows that this part was not written while the menu was open.
  for (int c : {1, 2}) SetKey(c, spin, Num(123.0f));
  Step();
  EXPECT_EQ(P(1).pressedB, 1) << "the first connected channel is updated";
  EXPECT_EQ(P(2).pressedB, 0) << "the later ones are not";
  EXPECT_EQ(Global("n1"), 12.0f);
  EXPECT_EQ(Global("n2"), 12.0f);
  for (int c : {1, 2}) EXPECT_EQ(VM::GetNumber(Key(c, spin)), 123.0f) << "no keys on channel " << c;
  EXPECT_TRUE(True(1, Crc("btn_b"))) << "the script input manager's own keys still flow";
}

TEST_F(InputMgrTest, SystemConditionHoldsEveryPlayerInput) {
  // B is down on frames 12 and 13. The first is played under the system condition and the second
  // without it, which is why the last check looks at heldB.
  Pad("0: connect ext=nunchuk\n*11\nB *2\n");
  Settle();
  ASSERT_TRUE(Overlay::Create(nullptr));
  Overlay::mpOverlay->mSystemConditions = 1;
  Step();
  EXPECT_EQ(P(0).pressedB, 0);
  EXPECT_TRUE(True(0, Crc("btn_b"))) << "the tables are still refreshed";
  Overlay::mpOverlay->mSystemConditions = 0;
  Step();
  EXPECT_EQ(P(0).heldB, 1);
}

TEST_F(InputMgrTest, TablesHoldExactlyTheKeysOfTheirFlags) {
  // The press falls on frame 12 and the hold lasts from frame 13 to frame 52, long enough for the
  // auto-repeat to begin.
  Pad("0: connect ext=nunchuk\n*11\nB 2\nB 2 *40\n");
  const std::set<u32> always = {Crc("dir_up"), Crc("dir_right"), Crc("dir_down"), Crc("dir_left"), 0xE585980F,
                                0x6CFF61E4, 0x020267AF, 0x5D5456D9, 0x2A53664F, 0xB35A37F5, 0x638126B0, 0x14861626,
                                0x8D8F479C, 0x59B38E39, 0x2EB4BEAF, 0xB7BDEF15, 0x90385164, 0xE73F61F2, Crc("horizon"),
                                0x36E5DFBE, Crc("btn_a"), Crc("btn_b"), Crc("btn_c"), Crc("btn_z"), Crc("btn_plus"),
                                Crc("btn_minus"), Crc("btn_one"), Crc("btn_two"),
                                // the player input's keys
                                Crc("shaking_1"), Crc("shaking_2"), 0xAC5FCC35, 0x7A109BCE, 0x95D2F0F0, 0x831E7628,
                                0x555121D3, 0xBA934AED, 0x693AED42, 0xF033BCF8};
  const std::set<u32> current = {0x672F7FA3, 0x183D889A, 0x08897391, 0x9DC66977, 0x290FABD5, 0xD3D08F4B,
                                 0x9050FF6A, 0x0B3906AF, 0x4C997C7F, 0x71F955CF, 0x1C09A03C, 0xA3E5E9AF,
                                 0x650AE87F, 0xAF545D9E, 0x1DCC6462, 0xB1DCD166, 0xF67CABB6};
  const std::set<u32> repeat = {0xDE07C599, 0xA11532A0, 0xB1A1C9AB, 0x24EED34D, 0x902711EF,
                                0x6AF83571, 0x29784550, 0xB211BC95, 0xF5B1C645, 0xC8D1EFF5,
                                0xA5211A06, 0x1ACD5395, 0xDC225245, 0x167CE7A4, InputMgr::KEY_TWO_REPEAT};
  // A key listed twice would vanish silently in the set; the sizes catch a slip in the lists
  // before they are compared with the table.
  EXPECT_EQ(always.size(), 38u);
  EXPECT_EQ(current.size(), 17u);
  EXPECT_EQ(repeat.size(), 15u);
  Settle();
  Step();
  EXPECT_EQ(Keys(0), always);
  EXPECT_TRUE(True(0, Crc("btn_b")));
  EXPECT_TRUE(True(0, 0x6CFF61E4));
  EXPECT_TRUE(True(0, Crc("btn_two")));
  EXPECT_TRUE(True(0, 0x020267AF));
  EXPECT_FALSE(True(0, Crc("btn_a")));

  // This step plays frame 13, where both buttons are still down: the pressed keys turn false and
  // the keys for held buttons turn true.
  Method("scriptusecurrentbuttons", {Bool(true)});
  Step();
  std::set<u32> keys = Keys(0), want = always;
  want.insert(current.begin(), current.end());
  EXPECT_EQ(keys, want);
  EXPECT_FALSE(True(0, Crc("btn_b"))) << "held, not pressed";
  EXPECT_TRUE(True(0, 0x4C997C7F)) << "B held";
  EXPECT_TRUE(True(0, 0x1DCC6462)) << "2 held";

  // Empties the table in place, since Keys() skips nil values. What the next comparison finds was
  // therefore written after this point, not left from the time the other flag was on.
  VM::TableCall(
      Table(0), [](int, VM::VarType* v, void*) { VM::SetNil(v); }, nullptr);
  Method("scriptusecurrentbuttons", {Bool(false)});
  Method("scriptuserepeatbuttons", {Bool(true)});
  Step(30);  // past the auto-repeat delay
  bool repeated = false;
  // The exact frame of the repeat is not pinned down. The loop ends on the first frame that shows
  // it, so the checks below read the table of that same frame.
  for (int i = 0; i < 10 && !repeated; i++) {
    Step();
    repeated = True(0, InputMgr::KEY_TWO_REPEAT);
  }
  EXPECT_TRUE(repeated) << "2 repeats under a key of its own";
  EXPECT_TRUE(True(0, 0xF5B1C645)) << "B repeats with it";
  want = always;
  want.insert(repeat.begin(), repeat.end());
  EXPECT_EQ(Keys(0), want);
}

TEST_F(InputMgrTest, SetInputCallbackSlots) {
  Script(kCounters);
  // Each points at the three callback slots of one channel, so slots() reads the live state each
  // time.
  HostScriptFunctionRef* ch0 = InputMgr::mpInstance->callbacks[0];
  HostScriptFunctionRef* ch1 = InputMgr::mpInstance->callbacks[1];
  auto slots = [](HostScriptFunctionRef* s) { return std::vector<VM::VMObject*>{s[0].Get(), s[1].Get(), s[2].Get()}; };
  VM::VMObject *f1 = Fn("cb1"), *f2 = Fn("cb2"), *f3 = Fn("cb3"), *f4 = Fn("cb4");

  for (const char* f : {"cb1", "cb2", "cb3"}) Method("setinputcb", {Num(1), FnValue(f)});
  unsigned errors = VM::GetErrorCount();
  Method("setinputcb", {Num(1), FnValue("cb4")});
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_STREQ(VM::GetLastError(), "inputmgr:setinputcb - inputcb is full (max = 3).\n");
  EXPECT_EQ(slots(ch0), (std::vector<VM::VMObject*>{f1, f2, f3})) << "the three are kept";

  // Leaves a hole in the middle instead of moving cb3 down; the next function added takes that
  // hole.
  Method("setinputcb", {Num(1), FnValue("cb2"), Bool(false)});
  EXPECT_EQ(slots(ch0), (std::vector<VM::VMObject*>{f1, nullptr, f3})) << "add=false removes only that function";
  Method("setinputcb", {Num(1), FnValue("cb4"), Bool(false)});
  EXPECT_EQ(slots(ch0), (std::vector<VM::VMObject*>{f1, f4, f3})) << "add=false of an absent one adds it";

  // Two errors because cb1 is already registered and no slot is free; with a free slot the
  // duplicate would be reported once and still go in, as channel 1 shows below.
  errors = VM::GetErrorCount();
  Method("setinputcb", {Num(1), FnValue("cb1")});
  EXPECT_EQ(VM::GetErrorCount(), errors + 2) << "reported as used, then full";
  // A number is neither a function nor nil, so it must not be taken for the request to clear the
  // channel.
  Method("setinputcb", {Num(1), Num(5)});
  EXPECT_EQ(slots(ch0), (std::vector<VM::VMObject*>{f1, f4, f3})) << "another type does nothing";

  // In the in-play report a call counts when it added or cleared something.
  const u32 key = InPlay_NameKey("inputmgr_setinputcb");
  // Returns how far the counter of effective calls moved during one call, so earlier calls in this
  // test don't matter.
  auto counted = [&](std::initializer_list<VM::VarType> args) {
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Method("setinputcb", args);
    return InPlay_Acts(INPLAY_NATIVE, key) - acts;
  };
  EXPECT_EQ(counted({Num(2), FnValue("cb1")}), 1u);
  EXPECT_EQ(counted({Num(2), FnValue("cb1")}), 1u) << "reported as used, and added";
  EXPECT_EQ(slots(ch1), (std::vector<VM::VMObject*>{f1, f1, nullptr})) << "a second registration still goes in";
  EXPECT_EQ(counted({Num(2), Nil()}), 1u);
  EXPECT_EQ(slots(ch1), (std::vector<VM::VMObject*>(3, nullptr))) << "(2, nil) clears 0-based channel 1";
  EXPECT_EQ(counted({Num(2), Nil()}), 0u) << "nothing to clear";
  EXPECT_EQ(counted({Num(1), FnValue("cb2")}), 0u) << "full: nothing added";
  EXPECT_EQ(slots(ch0), (std::vector<VM::VMObject*>{f1, f4, f3}));
}

TEST_F(InputMgrTest, CallbacksRunEachFrameWithTheTableAndTheFrameTime) {
  // B goes down on frame 3. The first Step(2) plays frames 0 and 1 and sees no press; the second
  // plays frames 2 and 3 and sees one.
  Pad("0: connect ext=nunchuk\n*2\nB\n");
  Script(
      "function seen(t, dt) if t.btn_b then hits = hits + 1 end step = dt end\n"
      "function start() hits = 0 step = 0 inputmgr:setinputcb(1, seen) end\n");
  Run("start");
  Step(2);
  EXPECT_EQ(Global("hits"), 0.0f);
  EXPECT_FLOAT_EQ(Global("step"), kDt);
  Step(2);
  EXPECT_EQ(Global("hits"), 1.0f);
}

// The slot holds the function it was given: after the script redefines the
// name, the collector runs and new functions take the freed slots, the
// registered function still runs, never another one. Clearing the slot lets
// the function go.
TEST_F(InputMgrTest, RegisteredCallbackOutlivesItsName) {
  Pad("0: connect ext=nunchuk\n*8\n");
  Script(
      "function cb(t, dt) hits = hits + 1 end\n"
      "function start() hits = 0 wrong = 0 inputmgr:setinputcb(1, cb) end\n"
      "function stop() inputmgr:setinputcb(1, nil) end\n");
  // One round of start and stop before the baseline lets the script create its globals, so that
  // the free count compares like with like.
  Run("start");
  Run("stop");
  VM::CollectGarbage();
  const unsigned freeBefore = VM::NumFreeObjects();
  Run("start");
  Run("stop");
  VM::CollectGarbage();
  EXPECT_EQ(VM::NumFreeObjects(), freeBefore) << "register then clear leaves no object behind";

  Run("start");
  Step(1);
  EXPECT_EQ(Global("hits"), 1.0f);
  // The lambda returns nothing, which is what allows ASSERT_EQ inside it.
  auto load = [](const char* text, const char* file) {
    ASSERT_EQ(DScriptMgr::LoadScript(text, (int)strlen(text), file), 1);
  };
  // From here the name leads to the new function, and the callback slot is what keeps the old one
  // alive through the collection.
  load("function cb(t, dt) wrong = wrong + 1 end\n", "test/scripts/redefine.ds");
  VM::CollectGarbage();
  // The new functions would reuse the memory of the old one had it been freed, and a stale slot
  // would then raise wrong. Four give the reuse more chances.
  load(
      "function f1(t, dt) wrong = wrong + 1 end function f2(t, dt) wrong = wrong + 1 end\n"
      "function f3(t, dt) wrong = wrong + 1 end function f4(t, dt) wrong = wrong + 1 end\n",
      "test/scripts/fill.ds");
  // start is not run again, so hits goes on from 1 and three frames bring it to 4.
  Step(3);
  EXPECT_EQ(Global("hits"), 4.0f);
  EXPECT_EQ(Global("wrong"), 0.0f);
}

TEST_F(InputMgrTest, SpeakerDataBlocks) {
  Pad("0: connect 2: connect\n");
  Step();
  const char* hashed = "spk146]!hb";  // a name whose hash is 0x323895DD
  ASSERT_EQ(Crc(hashed), 0x323895DDu);
  struct Case {
    const char* name;
    int channel;
    std::string bytes;
  };
  // The third byte pair onwards is the same in each block; the second byte tells them apart.
  // "OPEN" expects the block of "open", so letter case must not matter. Empty bytes stand for a
  // name without a block.
  const Case kCases[] = {
      {hashed, 0, std::string("\x8A\x01\x81\xF0\xF0\x0F", 6)},
      {"close", 2, std::string("\x8A\x02\x81\xF0\xF0\x0F", 6)},
      {"open", 0, std::string("\x8A\x03\x81\xF0\xF0\x0F", 6)},
      {"OPEN", 2, std::string("\x8A\x03\x81\xF0\xF0\x0F", 6)},
      {"beep", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears earlier reports, so that the text captured for this case doesn't depend on the ones
    // before it.
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    Method("sendwiispeakerdata", {Str(c.name), Num((float)c.channel)});
    // A name of no block is said, as written.
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t said = log.find(std::string("names the speaker block '") + c.name + "'");
    // Checks both directions: a name without a block must be reported, and a known one must not
    // be.
    EXPECT_EQ(said != std::string::npos, c.bytes.empty()) << log;
    std::string sent;
    EXPECT_EQ(PADHostTakeStreamData(c.channel, &sent), c.bytes.empty() ? 0u : 1u);
    EXPECT_EQ(sent, c.bytes);
    // 2 - channel swaps 0 and 2, the two connected remotes, so this reads the one that was not
    // addressed.
    EXPECT_EQ(PADHostTakeStreamData(2 - c.channel, &sent), 0u) << "only the channel given";
  }
}

TEST_F(InputMgrTest, RumbleLeftHandAndChannelQueries) {
  Pad("0: connect ext=nunchuk 3: connect\n");
  Settle();
  // Players count from 1 but channels count from 0 here, unlike in setinputcb: player 2 gets the
  // input In(3).
  Method("assignplayertochannel", {Num(2), Num(3)});
  EXPECT_EQ(Method("getplayerchannel", {Num(2)}).value, Num(3.0f).value);
  EXPECT_EQ(Method("getplayerchannel", {Num(3)}).value, Num(-1.0f).value);
  EXPECT_EQ(Method("getnumconnectedcontrollers", {}).value, Num(2.0f).value);
  EXPECT_EQ(Method("ischannelconnected", {Num(3)}).value, Num(1.0f).value);
  EXPECT_EQ(Method("ischannelconnected", {Num(1)}).value, Num(0.0f).value);

  // The native takes a player, not a channel, so the time and strength land on In(3). The strength
  // is scaled: 0.6 x 0.5 = 0.3.
  Method("rumble", {Num(2), Num(1.5f), Num(0.5f)});
  EXPECT_FLOAT_EQ(In(3)->rumbleTimeLeft, 1.5f);
  EXPECT_FLOAT_EQ(In(3)->rumbleStrength, 0.3f) << "duty 0.6 x strength";
  EXPECT_EQ(In(0)->rumbleTimeLeft, 0.0f);
  Method("rumble", {Num(4), Num(1.0f), Num(1.0f)});  // no input: nothing
  Method("stoprumble", {});

  Method("setwiiremotelefthand", {Num(2), Bool(true)});
  EXPECT_TRUE(In(3)->flags & INPUT_FLAG_LEFT_HAND);
  EXPECT_FALSE(In(0)->flags & INPUT_FLAG_LEFT_HAND);
  Method("setwiiremotelefthand", {Num(2), Bool(false)});
  EXPECT_FALSE(In(3)->flags & INPUT_FLAG_LEFT_HAND);

  Method("unassignplayer", {Num(2)});
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(2), -1);
  // Channels 0 and 3 have remotes, so the second player ends up on channel 3 again.
  Method("autoassignplayerstochannels", {Num(2)});
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(2), 3);
  Method("unassignallplayers", {});
  EXPECT_EQ(ControllerMgr::GetPlayerChannel(1), -1);
  // Channel 3 is bit 3 of the enabled mask, that is 8; the four channels together make 15.
  Method("disablechannel", {Num(3)});
  EXPECT_FALSE(ControllerMgr::GetEnabledChannels() & 8u);
  Method("enablechannel", {Num(3)});
  EXPECT_TRUE(ControllerMgr::GetEnabledChannels() & 8u);
  // No player is assigned at this point, so no channel counts as used and the mask drops to 0.
  Method("disableunusedchannels", {});
  EXPECT_EQ(ControllerMgr::GetEnabledChannels(), 0u);
  Method("enableallchannels", {});
  EXPECT_EQ(ControllerMgr::GetEnabledChannels(), 15u);
}

// Numbers out of their range, a NaN, missing arguments (after a call that
// left functions and name hashes in their slots) and wrong types are
// reported and change nothing.
TEST_F(InputMgrTest, RefusedArgumentsChangeNothing) {
  Pad("0: connect ext=nunchuk 1: connect\n");
  Step();
  Script(kCounters);
  const float nan = std::nanf("");
  struct Case {
    const char* method;
    std::vector<VM::VarType> args;
  };
  // The bounds are 1 to 4 for players and for the channel of setinputcb, and 0 to 3 for other
  // channel arguments. 3e9 and 1e10 don't fit an int, so the range has to be checked before
  // converting. {Num(1)} differs from an explicit nil: a missing function is an error, while nil
  // clears the slots.
  const std::vector<Case> kCases = {
      {"setinputcb", {Num(0), FnValue("cb1")}},
      {"setinputcb", {Num(5), FnValue("cb1")}},
      {"setinputcb", {Num(nan), FnValue("cb1")}},
      {"setinputcb", {Num(3e9f), Nil()}},
      {"setinputcb", {Num(1)}},
      {"enablechannel", {Num(4)}},
      {"disablechannel", {Num(-1)}},
      {"disablechannel", {Num(nan)}},
      {"disablechannel", {}},
      {"assignplayertochannel", {Num(1), Num(4)}},
      {"assignplayertochannel", {Num(5), Num(1)}},
      {"assignplayertochannel", {Num(2)}},
      {"unassignplayer", {Num(0)}},
      {"unassignplayer", {Str("1")}},
      {"getplayerchannel", {Num(9)}},
      {"rumble", {Num(0), Num(1), Num(1)}},
      {"rumble", {Num(nan), Num(1), Num(1)}},
      {"rumble", {Num(1), Str("long"), Num(1)}},
      {"rumble", {Num(1), Num(1)}},
      {"ischannelconnected", {Num(4)}},
      {"setwiiremotelefthand", {Num(0), Bool(true)}},
      {"setwiiremotelefthand", {Num(1), Num(1)}},
      {"sendwiispeakerdata", {Str("open"), Num(4)}},
      {"sendwiispeakerdata", {Str("open"), Num(nan)}},
      {"sendwiispeakerdata", {Num(1), Num(0)}},
      {"scriptusecurrentbuttons", {Num(1)}},
      {"scriptuserepeatbuttons", {}},
      {"autoassignplayerstochannels", {Num(nan)}},
      {"autoassignplayerstochannels", {Num(1e10f)}},
      {"autoassignplayerstochannels", {}},
  };
  // Gathers what the refused calls could have changed; the defaulted comparison covers each field,
  // so a new field is checked as soon as state() fills it.
  struct State {
    u32 enabled, assigned;
    int channels[4];
    float rumble[4];
    s16 flags[4];
    VM::VMObject* callbacks[4][3];
    u8 current, repeat;
    bool operator==(const State&) const = default;
  };
  auto state = [] {
    State s{};
    s.enabled = ControllerMgr::GetEnabledChannels();
    s.assigned = ControllerMgr::GetAssignedChannels();
    for (int i = 0; i < 4; i++) {
      s.channels[i] = ControllerMgr::GetPlayerChannel(i + 1);
      s.rumble[i] = In(i)->rumbleTimeLeft;
      s.flags[i] = In(i)->flags;
      for (int k = 0; k < 3; k++) s.callbacks[i][k] = InputMgr::mpInstance->callbacks[i][k].Get();
    }
    s.current = InputMgr::mpInstance->useCurrentButtons;
    s.repeat = InputMgr::mpInstance->useRepeatButtons;
    return s;
  };
  // Taken once, not per case: a change made by one case would also show in the cases after it.
  const State before = state();
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.args.size()) + " arguments");
    // What an earlier call left in the slots past the arguments: functions
    // and name hashes, never read.
    for (int k = 2; k < 10; k++) {
      // Even slots get a function and odd ones a userdata value. Method() then overwrites just the
      // slots it passes, so a native that ignores the argument count would pick up one of these.
      VM::VarType stale = FnValue("cb1");
      if (k % 2) VM::Put(&stale, VM::T_USERDATA, 0x1234u + (u32)k);
      *VM::Slot(k) = stale;
    }
    const unsigned errors = VM::GetErrorCount();
    VM::VarType r;
    // An initializer_list can't be made from a vector at run time, hence a branch per count. The
    // last branch passes three arguments; a case with more needs a branch of its own.
    switch (c.args.size()) {
      case 0: r = Method(c.method, {}); break;
      case 1: r = Method(c.method, {c.args[0]}); break;
      case 2: r = Method(c.method, {c.args[0], c.args[1]}); break;
      default: r = Method(c.method, {c.args[0], c.args[1], c.args[2]}); break;
    }
    // Exactly one error per call, so a native must stop at the first bad argument instead of
    // reporting each.
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << VM::GetLastError();
    EXPECT_EQ(r.type, VM::T_NIL);
    EXPECT_TRUE(state() == before);
    std::string sent;
    EXPECT_EQ(PADHostTakeStreamData(0, &sent) + PADHostTakeStreamData(1, &sent), 0u);
  }
}

// A counting script (tests/data/input/inputcount.ds: no game run needs
// one) over a recorded input file with five presses of B.
TEST_F(InputMgrTest, AScriptCountsThePressesOfARecording) {
  std::string err;
  ASSERT_TRUE(PADHostLoadScript((Test_SourceDir() + "/tests/data/input/b_presses.txt").c_str(), &err)) << err;
  std::vector<u8> source = Test_ReadFile(Test_SourceDir() + "/tests/data/input/inputcount.ds");
  ASSERT_FALSE(source.empty());
  ASSERT_EQ(DScriptMgr::LoadScript((const char*)source.data(), (int)source.size(), "inputcount.ds"), 1);
  // The counter is started before the first frame, so an early press in the recording is not
  // missed.
  Run("inputcount_start");
  int frames = 0;
  // The frame limit keeps the test from hanging should the recording never report its end.
  while (!PADHostScriptDone() && frames < 1000) {
    Step();
    frames++;
  }
  Step(5);
  EXPECT_EQ(Global("bpresses"), 5.0f) << VM::GetLastError();
}

}  // namespace
