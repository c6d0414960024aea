// The script class "soundmgr" through script snippets, and the sound
// component with its container: messages, following, retries, unloaded
// groups, persistence and deletion.

#include <string>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "core/hostnames.h"
#include "core/job.h"
#include "script/datahandlers.h"
#include "sound/soundcomponent.h"
#include "tests/sound/sound_fixture.h"
#include "tests/support/native_args.h"

namespace soundtest {
namespace {

// Drives the sound manager from script snippets that call soundmgr and from sound components in
// containers. The snippets share two script globals: h, the result of the last play, which the
// playing and stop helpers read, and done, a counter that the callbacks add to. A group request
// moves in stages: a sound frame takes it, the load raises the bank's count, and a script callback
// waits for a later script update, so the tests step these apart with Frames, Settle and
// DScriptMgr. The component tests send messages and step the managers, which moves a component
// from state to state.
const char kScript[] = R"(
function play(name) h = soundmgr:play(crc32(name)) return h end
function playat(name) h = soundmgr:play(crc32(name), {x = 5, y = 0, z = 0}) return h end
function playxyz(name) h = soundmgr:play(crc32(name), 5, 0, 0) return h end
function playxy(name) h = soundmgr:play(crc32(name), 5, 0) return h end
function playing() return soundmgr:isplaying(h) end
function stop() soundmgr:stop(h) end
function stopnow(flag) soundmgr:stop(h, flag) end
function stopall() soundmgr:stopall() end
function duck(on) soundmgr:enableducking(on) end
function group(name, action) soundmgr:handleeventgroup(crc32(name), action, loaded) end
function loaded() done = done + 1 end
function remote(n) soundmgr:playonremote(crc32("shot"), n) end
function hold(name) soundmgr:handleeventgroup(crc32(name), 1, cb) end
)";

class SoundScriptTest : public SoundTest {
 protected:
  // Sets done to 0 after the load because the callbacks compute done + 1 and need a number there.
  // The script's cb stays undefined until a test loads one; hold looks it up when it is called.
  void SetUp() override {
    SoundTest::SetUp();
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/sound.ds"), 1);
    VM::VarType zero;
    VM::SetNumber(&zero, 0.0f);
    VM::SetVar((unsigned)H("done"), &zero);
  }
  // Calls a global script function with a string or number argument.
  static VM::VarType Call(const char* fn, const char* text = nullptr, float number = -1.0f, float second = -1.0f) {
    // The whole stack is cleared so that a function called with fewer arguments than it takes
    // finds nil, not what an earlier call left in the slots.
    for (VM::VarType& v : VM::maFullStack) v = VM::VarType{VM::T_NIL, 0, 0};
    int n = 0;
    // Arguments fill the slots from 1 without gaps: Call("group", "swapfx", 1) gives the string
    // slot 1 and the number slot 2, while Call("duck", nullptr, 0) gives the number slot 1. A
    // negative number means no argument, so 0 can be passed but -1 cannot.
    if (text) VM::SetString(++n, VM::NewString(text));
    if (number >= 0) VM::SetNumber(++n, number);
    if (second >= 0) VM::SetNumber(++n, second);
    // The result is read back from slot 0, so it starts as nil; a call that writes no result there
    // then reads as nil, which the playxy case relies on.
    VM::SetNil(0);
    VM::Call((unsigned)H(fn), 1, n, 0);
    return *VM::Slot(0);
  }
  static bool Playing() {
    VM::VarType v = Call("playing");
    // The type is tested as well, so a nil left by a failed call counts as not playing.
    return v.type == VM::T_BOOLEAN && v.value != 0;
  }
  static float Done() { return VM::GetNumber(VM::GetVar((unsigned)H("done"))); }
  static void Load(const char* text) { ASSERT_EQ(DScriptMgr::LoadScript(text, (int)strlen(text), "test/more.ds"), 1); }
  // Asks for "swapfx" with the callback cb, then takes cb's global away and
  // collects, so that only the sound side keeps the function; another
  // function may then take a freed slot.
  static void HoldLonelyCallback() {
    // The amounts tell the functions apart in the sum: cb adds 10 and other adds 1000, so a call
    // that reaches the wrong function shows in done at once.
    Load("function cb() done = done + 10 end");
    Call("hold", "swapfx");
    VM::VarType zero;
    VM::SetNumber(&zero, 0.0f);
    // Overwriting the global with a number drops the script's own reference to the function; the
    // collection that follows would free it if the sound side did not hold it.
    VM::SetVar((unsigned)H("cb"), &zero);
    VM::CollectGarbage();
    Load("function other() done = done + 1000 end");
  }
  // Collects before counting, so that garbage waiting to be freed does not blur the figure. Equal
  // counts before and after a test mean that the functions it made are gone again.
  static unsigned FreeAfterCollect() {
    VM::CollectGarbage();
    return VM::NumFreeObjects();
  }
};

TEST_F(SoundScriptTest, PlayOverloadsAndHandlesAfterTheirEvents) {
  SoundMgr& m = Loaded();
  // The group is loaded up front because hum, one of the cases, cannot start without it.
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  struct Case {
    const char* fn;
    const char* sound;
    bool starts;
  } cases[] = {{"play", "shot", true},
               {"playat", "hum", true},
               {"playxyz", "theme", true},
               {"playxy", "once", false},
               {"play", "nosuch", false}};
  for (const Case& c : cases) {
    unsigned errors = VM::GetErrorCount();
    VM::VarType r = Call(c.fn, c.sound);
    // The method call adds soundmgr itself to the hash and two numbers, which makes four
    // parameters, a count that no overload takes. This case ends here because it yields nil,
    // whereas an unknown sound yields a userdata of value 0.
    if (!strcmp(c.fn, "playxy")) {
      EXPECT_EQ(VM::GetErrorCount(), errors + 1) << "four parameters: an error";
      EXPECT_STREQ(VM::GetLastError(), "soundmgr:play() : no overloaded function takes 3 parameters");
      EXPECT_EQ(r.type, VM::T_NIL) << "and no result";
      continue;
    }
    EXPECT_EQ(r.type, VM::T_USERDATA) << c.fn;
    EXPECT_EQ(r.value != 0, c.starts) << c.fn << " " << c.sound;
    EXPECT_EQ(Playing(), c.starts) << c.fn << " " << c.sound;
  }
  Call("stopall");
  Frames(1);
  Call("play", "shot");
  // Mixes past the end of the shot, so the event is over while h still refers to it.
  Mix(8);
  Frames(1);
  EXPECT_FALSE(Playing()) << "the handle a script kept answers after its event ended";
  Call("play", "hum");
  ASSERT_TRUE(Playing());
  // With flag 0 the stop is looked at after a frame; with flag 1, below, the sound has to be
  // silent with no frame between.
  Call("stopnow", nullptr, 0);
  Frames(1);
  EXPECT_FALSE(Playing()) << "stop(event, 0) stops as stop(event) does";
  Call("play", "hum");
  Call("stopnow", nullptr, 1);
  EXPECT_FALSE(Playing());
  Call("stop");  // a dead handle: nothing
  Call("play", "theme");
  Call("stopall");
  EXPECT_FALSE(Playing());
  // h is dead by now, after stopall, and stopping it once more must not count as a script error
  // either.
  unsigned errors = VM::GetErrorCount();
  DScriptMgr::Call((unsigned)H("stop"), 0, -1);
  EXPECT_EQ(VM::GetErrorCount(), errors);
}

// A group no bank lists is dropped: said once, naming the group and the call.
TEST_F(SoundScriptTest, AGroupNoBankListsIsSaidOnceWithItsCall) {
  Loaded();
  // Forgets what was already reported, since a name reported by an earlier test would otherwise
  // stay silent here.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  Load("function stray() soundmgr:handleeventgroup('swapfz', 1, loaded) end");
  // Two calls, so that a report made per call would give two lines instead of one.
  for (int i = 0; i < 2; i++) Call("stray");
  // The stray calls pass the same callback, so done would pass 1 if a dropped group still ran it.
  Call("group", "swapfx", 1);
  Settle();
  DScriptMgr::Update(0.0f);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Done(), 1.0f) << "the listed group's callback alone";
  size_t lines = 0;
  // Counts the error lines by searching on from one character past the last hit.
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  EXPECT_NE(std::string::npos,
            log.find("the script function 'stray' (test/more.ds), calling soundmgr_handleeventgroup, names the sound "
                     "event group 'swapfz', which is not on the disc"))
      << log;
}

TEST_F(SoundScriptTest, DuckingGroupsAndRemotes) {
  SoundMgr& m = Loaded();
  // The number 0 counts as off here, so the script may pass 0 and 1 for the flag.
  Call("duck", nullptr, 0);
  EXPECT_TRUE(m.GetDucker(0)->IsDisabled());
  Call("duck", nullptr, 1);
  EXPECT_FALSE(m.GetDucker(0)->IsDisabled());

  Call("group", "swapfx", 1);
  Settle();
  EXPECT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 1);
  EXPECT_EQ(Done(), 0.0f) << "the callback waits for the script update";
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Done(), 1.0f);
  // Loads are counted, not just switched: this second request takes the count from 1 to 2, and the
  // single unload below takes it back to 1, which leaves the group in.
  Call("group", "swapfx", 1);
  Frames(1);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Done(), 2.0f) << "already loaded: called in the next script update";
  EXPECT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 2);
  Call("group", "swapfx", 0);
  Frames(1);
  EXPECT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 1);

  // Scripts number the remotes from 1 while the host counts controllers from 0, so remote 2 is
  // looked up as controller 1.
  Call("remote", nullptr, 2);
  unsigned routed = 0;
  EXPECT_EQ(FMODHost_GetControllerSpeaker(1, &routed), FMOD_WII_CONTROLLER_SPEAKER_ON);
  EXPECT_NE(routed, 0u);
  unsigned errors = VM::GetErrorCount();
  Call("remote", nullptr, 9);
  EXPECT_EQ(VM::GetErrorCount(), errors + 1) << "remotes are 1 to 4";
}

// Calls with too few arguments right after a call that left name hashes
// and functions in their slots, or with a wrong type: one report each, no
// sound started, the ducking as it was.
TEST_F(SoundScriptTest, ShortOrWrongArgumentsStartNothing) {
  SoundMgr& m = Loaded();
  // Registers the call that leaves stale values in the argument slots, so a native that read past
  // its real arguments would find something plausible there instead of nil.
  NativeArgs_RegisterStale();
  const char* const calls[] = {
      "soundmgr:enableducking()",     "soundmgr:playonremote('shot')",        "soundmgr:playonremote('shot', 'two')",
      "h = soundmgr:play('shot', 5)", "h = soundmgr:play('shot', 'x', 0, 0)",
  };
  std::string src;
  // Wraps each snippet in a function of its own, bad0 to bad4, so that each can be called and its
  // errors counted separately.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("bad" + std::to_string(i), calls[i]);
  Load(src.c_str());
  for (size_t i = 0; i < std::size(calls); i++) {
    // Read anew for each snippet, so an error that Playing() might raise on an unset h is not
    // charged to the next one.
    const unsigned errors = VM::GetErrorCount();
    Call(("bad" + std::to_string(i)).c_str());
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << calls[i] << ": " << VM::GetLastError();
    EXPECT_FALSE(Playing()) << calls[i];
    EXPECT_FALSE(m.GetDucker(0)->IsDisabled()) << calls[i];
    unsigned routed = 0;
    EXPECT_NE(FMODHost_GetControllerSpeaker(1, &routed), FMOD_WII_CONTROLLER_SPEAKER_ON) << calls[i];
  }
}

// The counter's address doubles as the callback's context, which lets CountLoad see that the
// pointer comes back unchanged.
int gLoadedCalls = 0;
void CountLoad(void* context) {
  gLoadedCalls++;
  EXPECT_EQ(context, &gLoadedCalls);
}

TEST_F(SoundScriptTest, ACallbackWhoseGlobalGoesRunsOnceAndIsReleased) {
  SoundMgr& m = Loaded();
  // The baseline is taken before any callback exists; the count must return to it once both have
  // run and been released.
  unsigned free0 = FreeAfterCollect();
  unsigned errors = VM::GetErrorCount();
  HoldLonelyCallback();
  Frames(1);
  HoldLonelyCallback();  // the same again, now while the bank holds the first
  Settle();
  ASSERT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 2);
  EXPECT_EQ(Done(), 0.0f);
  // Runs the queued callbacks: 10 + 10 = 20. A slot reused by other would have added 1000 instead,
  // and a callback run twice another 10.
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Done(), 20.0f) << "each old function once, nothing else";
  EXPECT_EQ(VM::GetErrorCount(), errors);
  DScriptMgr::Update(0.0f);
  EXPECT_EQ(Done(), 20.0f);
  // The function other is still held by its global, so that is cleared too before the free objects
  // are compared.
  VM::VarType nil{VM::T_NIL, 0, 0};
  VM::SetVar((unsigned)H("other"), &nil);
  EXPECT_EQ(FreeAfterCollect(), free0) << "the functions are released";

  gLoadedCalls = 0;
  // Two unloads undo the two loads above and bring the count to 0, so that the requests in the
  // loop cause real loads and not just a higher count.
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  Settle();
  ASSERT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 0);
  for (int load = 1; load <= 2; load++) {
    m.HandleEventGroup(H("swapfx"), 1, nullptr, CountLoad, &gLoadedCalls);
    Settle();
    // The extra frames give a callback that was wrongly kept the chance to run again before the
    // count is compared.
    Frames(3);
    EXPECT_EQ(gLoadedCalls, load) << "the C callback once per load";
    m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
    Settle();
  }
}

// The script manager is destroyed and made again while the bank holds one
// callback and a request waits with another; new functions take the freed
// slots. The old holders neither run nor unlock anything of the new VM.
TEST_F(SoundScriptTest, CallbacksHeldAcrossAScriptManagerRecreation) {
  SoundMgr& m = Loaded();
  HoldLonelyCallback();
  Frames(1);
  HoldLonelyCallback();
  // The class goes before its VM here. The bank and the waiting request are left alone, so both
  // still hold callbacks of the VM that is about to go.
  SoundMgr::DestroyZephyrClass();
  DScriptMgr::Destroy();
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/sound.ds"), 1);
  // Each function adds a different power of ten, so one called in place of an old callback could
  // be told from the sum.
  Load(
      "function cb() done = done + 10 end\nfunction other() done = done + 1000 end\n"
      "function third() done = done + 100000 end\n");
  VM::VarType zero;
  VM::SetNumber(&zero, 0.0f);
  VM::SetVar((unsigned)H("done"), &zero);
  Settle();
  Frames(3);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(Done(), 0.0f) << "nothing of the old VM ran, nothing of the new one was called in its place";
  // The loads themselves go on: both requests still count, though their callbacks are dropped.
  EXPECT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 2);
  // Collecting first would take away a function whose lock an old holder had wrongly released. 10
  // + 1000 + 100000 = 101010 then shows that each of the three is there and ran once.
  VM::CollectGarbage();
  for (const char* fn : {"cb", "other", "third"}) Call(fn);
  EXPECT_EQ(Done(), 101010.0f) << "the new functions keep their locks";
}

TEST_F(SoundScriptTest, HeldCallbacksGoWithoutRunningWhenTheirHolderGoes) {
  struct Case {
    int frames;  // 0: the request holds it; 1: the bank does
    bool flush;  // else the bank is unloaded
  } cases[] = {{0, true}, {1, true}, {0, false}, {1, false}};
  Loaded();
  // Measured with the manager already made, because its tables are VM objects too and are present
  // at each later count.
  unsigned free0 = FreeAfterCollect();
  for (const Case& c : cases) {
    SoundMgr& m = Loaded();
    HoldLonelyCallback();
    // With 0 frames the request is still queued and owns the callback; one frame hands it to the
    // bank. Together with flush or unload this gives four ways for a holder to go.
    Frames(c.frames);
    if (c.flush) {
      m.Flush();
    } else {
      m.UnloadBank(H("level1"));
    }
    EXPECT_EQ(m.GetNumRequests(), 0);
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Done(), 0.0f) << c.frames << c.flush;
    VM::VarType nil{VM::T_NIL, 0, 0};
    VM::SetVar((unsigned)H("other"), &nil);
    EXPECT_EQ(FreeAfterCollect(), free0) << c.frames << c.flush;
    // The next case starts from a new manager, since this one has been flushed or has lost its
    // bank.
    DestroyMgr();
  }
}

TEST_F(SoundScriptTest, ClassTableMadeOnceGlobalReplaced) {
  Mgr();
  // Copied by value, because GetVar returns a pointer to the variable and InitZephyrClass replaces
  // what it holds; through the pointer, both reads would show the new table.
  VM::VarType first = *VM::GetVar(0x2712F51F);
  ASSERT_EQ(first.type, VM::T_TABLE);
  VM::VMObject* classTable = SoundMgr_pClassTable;
  ASSERT_NE(classTable, nullptr);
  EXPECT_EQ(VM::GetTable(&first)->classTable.get(), classTable);
  SoundMgr::InitZephyrClass();
  VM::VarType second = *VM::GetVar(0x2712F51F);
  EXPECT_NE(first.value, second.value) << "a new table for the global";
  EXPECT_EQ(SoundMgr_pClassTable, classTable) << "one class table";
  EXPECT_EQ(VM::GetTable(&second)->classTable.get(), classTable);
  // The script global outlives the manager, so play can still be called and has to answer with a
  // null handle.
  DestroyMgr();
  VM::VarType r = Call("play", "shot");
  EXPECT_EQ(r.value, 0u) << "no manager: nothing starts and none is made";
  EXPECT_EQ(SoundMgr::Get(), nullptr);
}

TEST_F(SoundScriptTest, ANewVMGetsANewClassTable) {
  Loaded();
  ASSERT_NE(SoundMgr_pClassTable, nullptr);
  // The VM goes without DestroyZephyrClass, so SoundMgr_pClassTable is left from the old VM;
  // InitZephyrClass must replace it rather than hang it on the new global.
  DScriptMgr::Destroy();
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  // Loaded before the class is set up, which works because soundmgr is looked up when shoot runs.
  Load("function shoot() return soundmgr:play(crc32(\"shot\")) end");
  SoundMgr::InitZephyrClass();
  VM::VarType* global = VM::GetVar(0x2712F51F);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(VM::GetTable(global)->classTable.get(), SoundMgr_pClassTable);
  unsigned errors = VM::GetErrorCount();
  Release();
  VM::VarType r = Call("shoot");
  EXPECT_EQ(VM::GetErrorCount(), errors);
  EXPECT_NE(r.value, 0u) << "the sound started";
  EXPECT_EQ(Peak(Mix(3)), kShotLevel) << "and reached the mixer";

  DScriptMgr::Destroy();  // and a release after the VM went touches nothing of it
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  SoundMgr::DestroyZephyrClass();
  EXPECT_EQ(SoundMgr_pClassTable, nullptr);
}

// The game's path: a script file read by the file database asks for a
// group; its callback, run after the frame the group came in, plays from it.
TEST_F(SoundScriptTest, AScriptFromTheFileDatabasePlaysFromItsGroupCallback) {
  const std::string text =
      "function fire() h = soundmgr:play(crc32(\"once\")) end\n"
      "function start() soundmgr:handleeventgroup(crc32(\"swapfx\"), 1, fire) end\n";
  WriteDiscFile("scripts/sounde2e.ds", std::vector<u8>(text.begin(), text.end()));
  // The disc is mounted again after the write so that the new script file can be found.
  RemountDisc();
  // The job managers, the database and the script handlers must all be up before the file is
  // queued, as its read and its loading depend on them.
  ASSERT_TRUE(JobLib_EnsureManagers());
  ASSERT_TRUE(DB_New(Dataset_Fixup, Dataset_Fixdown));
  ASSERT_TRUE(Script_RegisterDataHandlers());
  DB_QFile(9, "scripts/sounde2e.ds", nullptr, nullptr);
  // Bounded at 100 rounds, so a read that never completes fails the test below instead of hanging
  // it.
  for (int i = 0; i < 100 && DB_Pending() > 0; i++) {
    JobLib_ExecuteUpdateJobs(1.0f / 60);
    Frames(1);  // the file's read completes with the stream frame
  }
  VM::VarType* start = VM::GetVar((unsigned)H("start"));
  ASSERT_TRUE(start && VM::GetFunction(start)) << "the script is in";

  SoundMgr& m = Loaded();
  Release();
  Mix(1);
  Call("start");
  int frames = 0;
  // The file's fire() sets the same global h that playing() reads, so the loop ends once the
  // callback has started the sound, or after 20 frames without it.
  while (!Playing() && frames++ < 20) {
    Frames(1);
    DScriptMgr::ExecuteDelayedCalls();  // the end of the game's frame
  }
  EXPECT_EQ(m.GetBank(H("level1"))->GetLoadCount(1), 1);
  ASSERT_TRUE(Playing()) << "the callback played the sound";
  EXPECT_EQ(Peak(Mix(3)), kOnceLevel) << "into the mix";
  DB_Delete();
}

// ---- Sound component ---------------------------------------------------------------

const Mtx_t kAt5 = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 0, 0, 1}}};

// Adds the archetype, factory and container managers to the sound fixture. The archetypes humbox
// and shotbox each hold one positional sound component that message 100 starts and message 200
// stops; one plays the looping hum, the other the one-shot.
class SoundComponentTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    SoundComponentFactoryForceLink();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    std::string text = "<archetypes>";
    for (const char* s : {"hum", "shot"}) {
      text += std::string("<archetype name=\"") + s +
              "box\"><component name=\"snd\" type=\"sound\">"
              "<int name=\"startmessage\" value=\"100\"/><int name=\"stopmessage\" value=\"200\"/>"
              "<int name=\"positional\" value=\"1\"/><int name=\"name\" value=\"" +
              std::to_string(H(s)) + "\"/></component></archetype>";
    }
    text += "</archetypes>";
    ArchetypeMgr::ParseFile(text.c_str(), (int)text.size());
    mCore2Free = Heap_Avail(Mem_pCore2Heap, 0);  // the framework keeps a block of its own
  }
  void TearDown() override {
    // The managers go in the reverse order of their creation, and before the sound fixture they
    // were built on.
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    SoundTest::TearDown();
  }
  static ComponentContainer* Make(const char* archetype) {
    return ComponentContainerMgr::CreateContainer(&kAt5, H(archetype), 1, 0, 0, nullptr);
  }
  static SoundComponent* Sound(ComponentContainer* c) {
    return static_cast<SoundComponent*>(c->GetComponentByType(SoundComponent::TYPE));
  }
  // One game frame: the components act first, then the sound frame carries out what they asked. dt
  // reaches only the two component managers, so a test can advance the retry time without changing
  // the sound frame.
  static void Step(float dt = 1.0f / 60) {
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    Frames(1, 0.0f);
  }
  // Left and right of the last mixed frame.
  std::pair<int, int> LastFrame() {
    Mix(2);
    std::vector<u8> f = Test_ReadFile(wav);
    // The last four bytes of the file are one stereo frame, left then right, each a 16-bit sample
    // with the low byte first: bytes 34 12 in hex give 0x1234. The cast to s16 brings back the
    // sign.
    return {(s16)(f[f.size() - 4] | f[f.size() - 3] << 8), (s16)(f[f.size() - 2] | f[f.size() - 1] << 8)};
  }
};

TEST_F(SoundComponentTest, MessagesStartFollowAndStop) {
  SoundMgr& m = Loaded();
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  Release();
  V_t origin = {0, 0, 0}, fwd = {0, 0, 1}, up = {0, 1, 0};
  // The listener is at the origin and faces +z, so an object at x = 5 is heard wholly on one side,
  // and at x = 0 equally on both.
  SoundListener* ear = new SoundListener(&origin, &origin, &fwd, &up);
  m.AddListener(ear);
  ComponentContainer* c = Make("humbox");
  ASSERT_NE(c, nullptr);
  SoundComponent* s = Sound(c);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSettings().positional, 1);
  // A start message only records the wish; the event itself is made in the next Step. The stop
  // message further down works at once, with no Step.
  c->SendMsg(100, 0);
  EXPECT_EQ(s->GetState(), SoundComponent::START_WANTED);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::PLAYING);
  std::pair<int, int> lr = LastFrame();
  EXPECT_EQ(lr.first, 0);
  EXPECT_NEAR(lr.second, kHumLevel * 0.6, 2) << "started at the object's position";
  Mtx_t here = kAt5;
  here.m[3][0] = 0;
  c->SetMtx(&here);
  Step();
  lr = LastFrame();
  EXPECT_EQ(lr.first, kHumLevel) << "it follows the object";
  EXPECT_EQ(lr.second, kHumLevel);

  c->SendMsg(200, 0);
  EXPECT_EQ(s->GetState(), SoundComponent::IDLE);
  EXPECT_EQ(s->GetEvent(), nullptr);

  // Unloading the group stops the sound at once and it stays stopped.
  c->SendMsg(100, 0);
  Step();
  ASSERT_EQ(s->GetState(), SoundComponent::PLAYING);
  m.HandleEventGroup(H("swapfx"), 0, nullptr, nullptr, nullptr);
  // The unload is carried out in this frame, which ends the event; the Step after it lets the
  // component notice.
  Frames(1, 0.0f);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::IDLE);
  Step();
  EXPECT_EQ(s->GetEvent(), nullptr);

  // A looping sound that cannot start retries every second.
  c->SendMsg(100, 0);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::RETRY);
  // 0.6 s is short of the one second wait, so nothing is tried yet. The second 0.6 s makes 1.2 s
  // and asks for a new start, which by then finds the group loaded.
  Step(0.6f);
  EXPECT_EQ(s->GetState(), SoundComponent::RETRY);
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  Step(0.6f);
  EXPECT_EQ(s->GetState(), SoundComponent::START_WANTED);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::PLAYING);

  // A looping event that ends by itself starts again.
  FMOD::Event* first = s->GetEvent();
  // Stopped behind the component's back, as if the event had ended. With its group still loaded
  // the looping sound goes back to START_WANTED, whereas after an unload it went to IDLE.
  first->stop(true);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::START_WANTED);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::PLAYING);

  // Deleting the object stops its sound.
  FMOD::Event* held = s->GetEvent();
  c->Release();
  // The container released above is deleted in this update, so c and s must not be used from here
  // on.
  ComponentContainerMgr::Update(0.0f);
  Frames(1, 0.0f);
  EXPECT_EQ(SoundEmitter::IsPlaying(&held), 0);
  // The manager was given a bare pointer to the listener, so it has to let go of it before the
  // delete.
  m.RemoveListener(ear);
  delete ear;
}

TEST_F(SoundComponentTest, OneShotsAndPersistence) {
  SoundMgr& m = Loaded();
  m.HandleEventGroup(H("swapfx"), 1, nullptr, nullptr, nullptr);
  Settle();
  ComponentContainer* shot = Make("shotbox");
  ComponentContainer* hum = Make("humbox");
  SoundComponent* s = Sound(shot);
  SoundComponent* h = Sound(hum);
  shot->SendMsg(100, 0);
  hum->SendMsg(100, 0);
  Step();
  FMOD::Event* held = s->GetEvent();
  ASSERT_NE(held, nullptr);
  shot->SendMsg(100, 0);
  EXPECT_EQ(s->GetEvent(), held) << "a start while the event is held does nothing";
  EXPECT_EQ(s->GetState(), SoundComponent::PLAYING);

  u8 saved[2][4];
  // Saved while both sounds play, so the 0 for the shot comes from its being a one-shot and not
  // from its being idle. Each record is one big-endian 32-bit word, and the returned pointer is
  // just past it.
  s->PersistenceSave(saved[0]);
  EXPECT_EQ(h->PersistenceSave(saved[1]), saved[1] + 4);
  EXPECT_EQ(ReadBE32(saved[0]), 0u) << "a one-shot is not saved as playing";
  EXPECT_EQ(ReadBE32(saved[1]), 1u) << "a looping sound is";

  // Mixes the shot to its end; the component drops to IDLE only when the next Step sees that.
  Mix(8);
  Frames(1, 0.0f);
  Step();
  EXPECT_EQ(s->GetState(), SoundComponent::IDLE) << "played once";

  // The shot's record serves as a saved "not playing" state: loading it stops the running hum at
  // once, while loading the hum's own record only asks for a start, which the next Step makes.
  h->PersistenceLoad(saved[0]);
  EXPECT_EQ(h->GetState(), SoundComponent::IDLE);
  EXPECT_EQ(h->GetEvent(), nullptr);
  h->PersistenceLoad(saved[1]);
  EXPECT_EQ(h->GetState(), SoundComponent::START_WANTED);
  Step();
  EXPECT_EQ(h->GetState(), SoundComponent::PLAYING);
  h->PersistenceReset();  // on-at-start is 0
  EXPECT_EQ(h->GetState(), SoundComponent::IDLE);
  EXPECT_EQ(h->PersistenceSize(), 4u);
}

}  // namespace
}  // namespace soundtest
