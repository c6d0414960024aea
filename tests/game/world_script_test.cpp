// The script class "world": the requests and the fields they leave, the
// selectable-world list, the callbacks of "dotransition" and "doquittitle",
// and the object lookups, called from script code on the global "world".

#include <cstring>
#include <iterator>
#include <gtest/gtest.h>
#include <string>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/crc32.h"
#include "core/inplay.h"
#include "game/rozida.h"
#include "gameplay/skydome.h"
#include "script/dscriptmgr.h"
#include "tests/support/native_args.h"

namespace {

// Drives the script class "world" from real script code. The fixture loads one chunk of small
// functions and registers the class on the global gtheROZida. A test runs a function by the hash
// of its name and then reads the fields the natives wrote. Script results come back through
// globals such as "r", because the Run helpers return nothing. Since the object is a global shared
// by the tests, SetUp puts its requests, selection and world list into a known state and TearDown
// takes the fixture's pointers out again.
u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// Queries store their result in the globals r, a, b and c for the tests to read with Var. "picked"
// adds to the global "calls", which must already hold a number, and its 42 is a value a test can
// recognise as the callback's own result.
const char kScript[] = R"(
function start_then_credits() world:worldstart('m2') world:docredits() end
function newgame0() world:donewgame() end
function newgame1() world:donewgame(0x1234) end
function newgame2() world:donewgame(0x1234, 5) end
function alt_name() world:setalternatestart('m3') end
function alt_number() world:setalternatestart(7) end
function count() r = world:getselworldcount() end
function sel(n) r = world:getselmission(n) end
function sel_fields(n) a = world:getselmissiontxt(n) b = world:getselmissionthumb(n) c = world:getselmissionimage(n) end
function picked() calls = calls + 1 return 42 end
function other() end
function quit_fn() r = world:doquittitle(picked) end
function quit_number() r = world:doquittitle(3) end
function quit_plain() world:doquittitle() end
function quit_two() r = world:doquittitle(picked, 1) end
function transition(f) world:dotransition('marker', f) end
function misc() world:doresumegame() world:endcredits() end
function abandon() world:doabandongame() end
function obj(id) r = world:obj(id) end
function objpos(id) r = world:objpos(id) end
function message(id) world:objmessage(id, 'hello') end
function sky(n) world:changeskybox(n) end
function start(m) world:worldstart(m) end
)";

// The three content words are derived from one number so that a mixed-up getter shows: caption 300
// gives thumb 301 and image 302. Fields not set here are zero.
WorldDesc World(u32 mission, s32 selectable, u32 caption = 0) {
  WorldDesc w{};
  w.mission = mission;
  w.selectable = selectable;
  w.caption = caption;
  w.missionThumb = caption + 1;
  w.missionImage = caption + 2;
  return w;
}

class WorldScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT leaves SetUp at once, so a failure here or on the next line skips the registration
    // and the world list below.
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/world.ds"), 1);
    ROZida::RegisterZephyr(&f);
    Number("calls", 0);
    // The middle world is not selectable, so a position in the selectable list differs from an
    // index in mapWorlds: m3 is position 2 but index 2 counted from 0, which is the third entry.
    worlds[0] = World(H("m1"), 1, 100);
    worlds[1] = World(H("m2"), 0, 200);
    worlds[2] = World(H("m3"), 1, 300);
    // The global gets pointers into this fixture, not copies. They are valid only while the
    // fixture lives, so TearDown has to null them.
    for (int i = 0; i < 3; i++) f.mapWorlds[i] = &worlds[i];
    f.mNumWorlds = 3;
    f.mRequests = 0;
    // -1 is no index of the list, so a selection made by a test cannot be mistaken for the
    // starting value.
    f.mSelectedWorld = -1;
    f.mKeepProgress = f.mResume = 0;
    f.mRequestedMission = f.mAlternateStart = 0;
  }
  void TearDown() override {
    // The callback holds a lock on a script function, so it is let go while the script manager
    // still exists.
    f.mpTransitionCB.Reset();
    // The dome belongs to the global, which outlives the test. Without the null the next test
    // would find, and delete, a dangling pointer.
    delete f.mpSkyDome;
    f.mpSkyDome = nullptr;
    for (WorldDesc*& w : f.mapWorlds) w = nullptr;
    f.mNumWorlds = 0;
    ROZida::DestroyZephyrClass();
    DScriptMgr::Destroy();
  }
  static void Number(const char* name, float v) {
    VM::VarType n;
    VM::SetNumber(&n, v);
    VM::SetVar(H(name), &n);
  }
  static void Run(const char* fn) { VM::Call(H(fn), 0, 0, -1); }
  // Calls fn with one argument of the given type and value word.
  static void Run(const char* fn, s16 type, u32 value) {
    // The argument goes straight into slot 0, and the call below names slot 0 as its base and 1 as
    // its count. The type is passed beside the raw word, so the caller must make the two agree.
    VM::Put(VM::Slot(0), type, value);
    VM::Call(H(fn), 0, 1, -1);
  }
  // A number travels as the bit pattern of its float, hence FloatWord and not a cast to an
  // integer.
  static void RunNumber(const char* fn, float n) { Run(fn, VM::T_NUMBER, VM::FloatWord(n)); }
  static VM::VarType* Var(const char* name) { return VM::GetVar(H(name)); }

  ROZida& f = gtheROZida;
  WorldDesc worlds[3];
};

// The class holds the eighteen natives of its list and nothing more (a
// world's start marker is the front end's script data, not a native).
TEST_F(WorldScriptTest, TheClassHoldsItsListOfNatives) {
  const char* const names[] = {"obj", "objpos", "objmessage", "changeskybox", "setalternatestart", "worldstart",
                               "getselworldcount", "getselmission", "getselmissiontxt", "getselmissionthumb",
                               "getselmissionimage", "dotransition", "doresumegame", "donewgame", "doabandongame",
                               "doquittitle", "docredits", "endcredits"};
  VM::VMObject* cls = ROZida::mpClassTable;
  ASSERT_NE(cls, nullptr);
  int n = 0;
  // The callback has no captures, so the counter reaches it through the user pointer. Eighteen
  // entries counted here, together with the eighteen names found below, leave no room for an extra
  // one.
  VM::TableCall(
      cls, [](int, VM::VarType*, void* user) { ++*static_cast<int*>(user); }, &n);
  EXPECT_EQ(n, (int)std::size(names));
  for (const char* name : names) {
    VM::VarType* v = VM::GetTableVar(cls, H(name));
    EXPECT_TRUE(v && VM::GetFunction(v)) << name;
  }
  EXPECT_EQ(VM::GetTableVar(cls, H("startmarker")), nullptr);
}

TEST_F(WorldScriptTest, TheLastRequestOfAFrameWinsAndWorldStartKeepsItsFields) {
  Run("start_then_credits");
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_CREDITS);
  // Index 1 is m2, which is not selectable: worldstart searches the whole list, not just the
  // worlds a player can pick. The later docredits replaced the request bit but left these three
  // fields alone.
  EXPECT_EQ(f.mSelectedWorld, 1);
  EXPECT_EQ(f.mRequestedMission, H("m2"));
  EXPECT_EQ(f.mKeepProgress, 1);
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();

  f.mRequests = 0;
  Run("abandon");
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_ABANDON);
  // "misc" makes two calls. The request left behind is the one of doresumegame, so endcredits
  // posts none over it, and the sub-step goes up by exactly one, from 4 to 5.
  f.mSubStep = 4;
  Run("misc");
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_RESUME_GAME);
  EXPECT_EQ(f.mResume, 1);
  EXPECT_EQ(f.mSubStep, 5u);
}

TEST_F(WorldScriptTest, WorldStartWithAnUnknownMissionSelectsPastTheList) {
  // Starting from the valid index 0 shows that the failed search really writes the field. With
  // worlds at 0 to 2 the result is 3, equal to mNumWorlds, so it must not be used as an index. The
  // mission name is stored all the same.
  f.mSelectedWorld = 0;
  Run("start", VM::T_USERDATA, H("nowhere"));
  EXPECT_EQ(f.mSelectedWorld, 3);
  EXPECT_EQ(f.mRequestedMission, H("nowhere"));
}

// Arguments are counted after the world table: none or one posts the
// request, one sets the keep-progress flag or calls the function, two or
// more do neither.
TEST_F(WorldScriptTest, NewGameAndQuitByArgumentCount) {
  struct Case {
    const char* fn;
    s32 keep;
    u32 requests;
    float calls;  // calls of "picked" so far
  } cases[] = {
      {"newgame0", 0, 1u << ROZida::REQ_START_WORLD, 0},
      {"newgame1", 0x1234, 1u << ROZida::REQ_START_WORLD, 0},
      {"newgame2", 0, 0, 0},
      {"quit_plain", 77, 1u << ROZida::REQ_QUIT_TO_TITLE, 0},
      {"quit_fn", 77, 1u << ROZida::REQ_QUIT_TO_TITLE, 1},
      {"quit_number", 77, 1u << ROZida::REQ_QUIT_TO_TITLE, 1},
      {"quit_two", 77, 0, 1},
  };
  // The order of the rows matters: "calls" is not cleared between them. Only quit_fn raises it, so
  // the rows after it expect 1 as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    f.mRequests = 0;
    // 77 marks a flag nobody wrote. The quit rows keep it, while newgame2 ends at 0: with two
    // arguments donewgame posts no request, yet it still clears the flag.
    f.mKeepProgress = 77;
    Run(c.fn);
    EXPECT_EQ(f.mKeepProgress, c.keep);
    EXPECT_EQ(f.mRequests, c.requests);
    EXPECT_FLOAT_EQ(VM::GetNumber(Var("calls")), c.calls);
    EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
  }
}

TEST_F(WorldScriptTest, AlternateStartTakesOnlyAName) {
  Run("alt_name");
  EXPECT_EQ(f.mAlternateStart, H("m3"));
  // The number does not leave the earlier m3 in place; it overwrites the field with 0.
  Run("alt_number");
  EXPECT_EQ(f.mAlternateStart, 0u);
}

// Worlds selectable 1, 0, 1: two are listed; positions past the last name
// the last world; positions below 1 and an empty list answer nil.
TEST_F(WorldScriptTest, SelectableWorldPositions) {
  Run("count");
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("r")), 2.0f);
  struct Case {
    float n;
    const char* mission;  // null: nil
  } cases[] = {{1, "m1"}, {2, "m3"}, {2.9f, "m3"}, {5, "m3"}, {0, nullptr}, {0.5f, nullptr}, {-3, nullptr}};
  // Positions count from 1 and lose their fraction first: 2.9 becomes 2 and gives m3, while 0.5
  // becomes 0 and gives nil. 5 is past the two listed worlds and is held at the last, again m3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    RunNumber("sel", c.n);
    VM::VarType* r = Var("r");
    if (!c.mission) {
      // A global set to nil may have no variable at all, so a null pointer counts as nil here.
      EXPECT_TRUE(!r || VM::IsNil(r));
      continue;
    }
    ASSERT_TRUE(r && VM::IsUserdata(r));
    EXPECT_EQ(r->value, H(c.mission));
  }
  // Position 2 skips the unselectable m2 and lands on m3, whose caption is 300.
  RunNumber("sel_fields", 2);
  EXPECT_EQ(Var("a")->value, 300u);
  EXPECT_EQ(Var("b")->value, 301u);
  EXPECT_EQ(Var("c")->value, 302u);

  // The pointers stay in mapWorlds; the count alone makes the list empty. Position 1 then has no
  // last world to fall back on.
  f.mNumWorlds = 0;
  Run("count");
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("r")), 0.0f);
  RunNumber("sel", 1);
  EXPECT_TRUE(VM::IsNil(Var("r")));
}

// Each native that reads arguments, called with too few after a call that
// left name hashes and functions in its slots, or with a position that has
// no int: one report, no request and no field changed.
TEST_F(WorldScriptTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  NativeArgs_RegisterStale();
  // clang-format off
  const char* const calls[] = {
      "r = world:obj()",                "r = world:objpos()",           "world:objmessage('x')",
      "world:changeskybox()",           "world:setalternatestart()",    "world:worldstart()",
      "r = world:getselmission()",      "r = world:getselmissiontxt()", "r = world:getselmissionthumb()",
      "r = world:getselmissionimage()", "world:dotransition()",         "world:dotransition('marker', 5)",
      "r = world:getselmission(0 / 0)", "r = world:getselmission(10000000000)",
  };
  // clang-format on
  std::string src;
  // Each call is wrapped in a script function of its own, short0, short1 and so on, so that the
  // loop below can run them one at a time. In the list, 0 / 0 is not a number and 10000000000 is
  // beyond a 32-bit int.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i]);
  ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/short.ds"), 1);
  for (size_t i = 0; i < std::size(calls); i++) {
    SCOPED_TRACE(calls[i]);
    // With 7 in "r" beforehand, a nil found afterwards must have been assigned by the call and is
    // not just an unset global.
    Number("r", 7);
    // The fields are compared with their values just before the call, not with fixed ones, so a
    // change is pinned to the call that made it.
    const u32 requests = f.mRequests, mission = f.mRequestedMission, alternate = f.mAlternateStart;
    const u32 sky = f.mSkyDomeName, target = f.mTransitionTarget;
    const s32 selected = f.mSelectedWorld, keep = f.mKeepProgress;
    const void* dome = f.mpSkyDome;
    VM::VMObject* const transition = f.mpTransitionCB.Get();
    const unsigned errors = VM::GetErrorCount();
    Run(("short" + std::to_string(i)).c_str());
    // Exactly one more error: a native that refuses silently fails this, and so does one that
    // reports twice.
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << VM::GetLastError();
    EXPECT_EQ(f.mRequests, requests);
    EXPECT_EQ(f.mSelectedWorld, selected);
    EXPECT_EQ(f.mRequestedMission, mission);
    EXPECT_EQ(f.mAlternateStart, alternate);
    EXPECT_EQ(f.mKeepProgress, keep);
    EXPECT_EQ(f.mSkyDomeName, sky);
    EXPECT_EQ(f.mpSkyDome, dome);
    EXPECT_EQ(f.mTransitionTarget, target);
    EXPECT_EQ(f.mpTransitionCB.Get(), transition);
    // Only the calls that assign "r" have an answer to check; after the others it still holds the
    // 7.
    if (strncmp(calls[i], "r =", 3) == 0) {
      EXPECT_TRUE(VM::IsNil(Var("r"))) << "a refused query answers nil";
    }
  }
}

// A nil keep-progress flag is 0, not the value word an earlier call left
// in its slot.
TEST_F(WorldScriptTest, NewGameWithNilKeepsNoProgress) {
  NativeArgs_RegisterStale();
  const std::string src = NativeArgs_Function("newgame_nil", "world:donewgame(nil)");
  ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/nil.ds"), 1);
  // Starts at 1 so that the 0 expected below has to be written by the native.
  f.mKeepProgress = 1;
  Run("newgame_nil");
  EXPECT_EQ(f.mKeepProgress, 0);
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_START_WORLD) << "one argument posts the request";
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
}

// The quit function's result is the native's; an argument that is no
// function is not called and answers nil.
TEST_F(WorldScriptTest, QuitToTitleCallsOnlyAFunction) {
  Run("quit_fn");
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("calls")), 1.0f);
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("r")), 42.0f);
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_QUIT_TO_TITLE);

  f.mRequests = 0;
  // A wrong argument type is no script error here: the count must stay as it was, and the request
  // is still posted.
  unsigned errors = VM::GetErrorCount();
  Run("quit_number");
  EXPECT_FLOAT_EQ(VM::GetNumber(Var("calls")), 1.0f);
  // "r" held 42 from the first call, so nil shows that the native answered afresh.
  EXPECT_TRUE(VM::IsNil(Var("r")));
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_QUIT_TO_TITLE);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
}

TEST_F(WorldScriptTest, ASecondTransitionReleasesTheFirstCallback) {
  VM::VMObject* picked = VM::GetFunction(Var("picked"));
  VM::VMObject* other = VM::GetFunction(Var("other"));
  // The counts are compared with this baseline because the VM may hold locks of its own. One
  // transition adds one lock, and replacing the callback must give it back, or the function would
  // stay locked for good.
  u16 pickedLocks = picked->lockCount, otherLocks = other->lockCount;
  Run("transition", VM::T_FUNCTION, VM::ObjectWord(picked));
  EXPECT_EQ(picked->lockCount, pickedLocks + 1);
  Run("transition", VM::T_FUNCTION, VM::ObjectWord(other));
  EXPECT_EQ(picked->lockCount, pickedLocks);
  EXPECT_EQ(other->lockCount, otherLocks + 1);
  EXPECT_EQ(f.mpTransitionCB.Get(), other);
  EXPECT_EQ(f.mTransitionTarget, H("marker"));
  EXPECT_EQ(f.mRequests, 1u << ROZida::REQ_TRANSITION);
}

TEST_F(WorldScriptTest, SkyDomeFollowsItsName) {
  Run("sky", VM::T_USERDATA, H("dome"));
  ASSERT_NE(f.mpSkyDome, nullptr);
  EXPECT_EQ(f.mpSkyDome->MeshId(), H("dome"));
  EXPECT_EQ(f.mSkyDomeName, H("dome"));
  // Name 0 removes the dome and creates none in its place.
  Run("sky", VM::T_USERDATA, 0);
  EXPECT_EQ(f.mpSkyDome, nullptr);
}

// An id or name that names nothing answers nil; a container's id its table.
TEST_F(WorldScriptTest, ObjectLookups) {
  // The container is built from an archetype, so the managers and the "Empty" archetype have to
  // exist before CreateContainer. They are destroyed in the reverse order at the end.
  ASSERT_TRUE(ArchetypeMgr::Create());
  ASSERT_TRUE(ComponentFactoryMgr::Create());
  ASSERT_TRUE(ComponentContainerMgr::Create());
  const char kArchetypes[] = R"(<archetypes><archetype name="Empty"/></archetypes>)";
  ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
  const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&identity, (int)H("Empty"), 0, 55, 0, nullptr);
  ASSERT_NE(c, nullptr);

  // A look-up or message that finds its object counts; one that finds none does nothing.
  const struct {
    const char* fn;
    u32 arg;
    const char* native;
    u32 acts;
  } rows[] = {{"obj", 55, "world_obj", 1},
              {"obj", 56, "world_obj", 0},
              {"message", 56, "world_objmessage", 0},
              {"message", 55, "world_objmessage", 1},
              {"objpos", H("nosuchinstance"), "world_objpos", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.fn) + " " + std::to_string(r.arg));
    const u32 key = InPlay_NameKey(r.native);
    // The act counter keeps running over the rows, so each row looks at the difference: 1 if the
    // native found its object, 0 if not.
    const u32 before = InPlay_Acts(INPLAY_NATIVE, key);
    Number("r", 0);
    Run(r.fn, VM::T_USERDATA, r.arg);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - before, r.acts);
    // The script's message function assigns nothing to "r", so there is no answer to look at.
    if (!strcmp(r.fn, "message")) continue;
    if (r.acts) {
      ASSERT_TRUE(VM::IsTable(Var("r")));
      EXPECT_EQ(VM::GetTable(Var("r")), c->GetZephyrTable());
    } else {
      EXPECT_TRUE(VM::IsNil(Var("r")));
    }
  }

  ComponentContainerMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
}

}  // namespace
