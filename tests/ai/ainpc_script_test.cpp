// The agents' script class "ai": its table, a table of calls on one agent,
// "changeclass", the faction masks, and the errors (no person, another
// class's table, unknown names).

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "components/havokphysics.h"
#include "components/triggermgr.h"
#include "core/inplay.h"
#include "gameplay/zonecomponent.h"
#include "gameplay/zonelist.h"
#include "script/scriptcall.h"
#include "tests/ai/agent_fixture.h"
#include "tests/support/native_args.h"
#include "tests/support/scriptvalues.h"

namespace agenttest {
namespace {

using namespace testvm;

// Calls the natives behind an agent's script table and compares both the answer and the state left
// in the agent, its person and its trigger listener. SetUp loads one extra agent class, one extra
// person and two small script functions, which the tests then refer to by hashed name. Calls go
// two ways: straight from C++ with a list of values, or through generated script functions where a
// missing argument and an explicit nil must be told apart. Errors are judged by the growth of the
// VM's error count, so the count is read just before the call under test. Faction changes and
// queued callbacks take effect later, which is why some tests run an update or the delayed calls
// before they check.
const char kScoutClass[] = R"(<descriptors>
  <aiclass name="scout">
    <worlddb range="12"/>
    <friends faction="player"/>
    <neutral objects="explosion"/>
    <goals function="scout_goals" init="scout_init"/>
  </aiclass>
  <person name="lookout">
    <Properties archetype="personbody"/>
    <triggers group="player"/>
  </person>
</descriptors>)";

class AgentScriptTest : public AgentTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("gtest's trace stack grows once, outside the checked heap"); }
    AgentTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // descriptors and the script would be loaded into a half-built fixture.
    if (HasFatalFailure()) return;
    DescMgr::AddXML(kScoutClass, (int)strlen(kScoutClass), 1);
    // These two functions give Global() real function values to pass as callbacks and as a voice
    // lookup. The scout class's goal functions are not defined in this script; the tests compare
    // them as name hashes alone.
    const char script[] = "function scout_cb() end\nfunction scout_lines(line, me) return nil end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(script, (int)strlen(script), "test/scout.ds"), 1);
  }

  // Builds the kind of table that natives taking a place expect. The angle goes in as degrees, so
  // Pos(origin, 45) given to "sethomeangle" ends as about 0.785 radians in the agent.
  static VM::VarType Pos(V_t p, float degrees) {
    VM::VarType v;
    VM::SetTable(&v, DScriptMgr::PosAngle2Table(&p, degrees));
    return v;
  }
  // A table of keys and values ("changeclass").
  static VM::VarType Keys(std::initializer_list<std::pair<const char*, VM::VarType>> keys) {
    VM::VMObject* t = VM::NewTable(nullptr);
    // Keys are stored under their hash, the same form Field uses to read a table back.
    for (const auto& [key, value] : keys) VM::SetTableVar(t, H(key), &value);
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }

  // The method is looked up in the agents' class table whatever table is passed as the object.
  // That lets a test call an agent native on a person's table or on an empty one.
  static VM::VarType CallOn(VM::VMObject* table, const char* key, std::vector<VM::VarType> args = {}) {
    return CallMethod(AiNpc_pClassTable, table, key, args);
  }
  static VM::VarType Call(AiNpc* a, const char* key, std::vector<VM::VarType> args = {}) {
    return CallOn(a->GetZephyrTable(), key, std::move(args));
  }
  // Returns the newest error text if the count has risen above the given one, and an empty string
  // if not. When a call reports twice only the last text is seen, so a test that needs exactly one
  // report compares the counts themselves.
  static std::string ErrorSince(unsigned before) {
    return VM::GetErrorCount() > before ? std::string(VM::GetLastError()) : std::string();
  }
  // Gives UNTOUCHED when the value is no table, the key is absent or its value is no number. A
  // native that answers wrongly then fails the comparison instead of crashing the test.
  static float Field(const VM::VarType& t, const char* key) {
    VM::VMObject* o = VM::GetTable(&t);
    VM::VarType* v = o ? VM::GetTableVar(o, H(key)) : nullptr;
    return v && VM::IsNumber(v) ? VM::GetNumber(v) : UNTOUCHED;
  }
  // The type is checked along with the value, so nil or the number 1 does not pass for true. A nil
  // answer fails both IsTrue and IsFalse.
  static bool IsTrue(const VM::VarType& v) { return v.type == VM::T_BOOLEAN && v.value == 1; }
  static bool IsFalse(const VM::VarType& v) { return v.type == VM::T_BOOLEAN && v.value == 0; }

  // A fixed wall across z = 5 on the layer.
  static hkpRigidBody* Wall(const char* layer) {
    // The vector holds half extents: centred on (0, 1, 5), the box runs from -3 to 3 in x, from -2
    // to 4 in y and from 4.8 to 5.2 in z, before the 0.05 convex radius.
    hkpShape* box = new hkpBoxShape(hkVector4(3, 3, 0.2f), 0.05f);
    hkpRigidBody* b =
        AddBody(box, V_t{0, 1, 5}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H(layer)));
    // The body keeps its own reference to the shape, so the one held since creation is given up
    // here. Without this the shape would outlive the body.
    box->removeReference();
    return b;
  }
  // A live agent whose table has the class.
  AiNpc* Agent(int slot = 0, const Options& o = Options{}) {
    AiNpc* a = LiveAgent(slot, o);
    // A null agent is passed on as it is, so the tests assert on the result before they use it.
    // GetZephyrClass also makes the class table if there is none yet, and CallOn needs that table.
    if (a) {
      EXPECT_NE(a->GetZephyrClass(), nullptr);
    }
    return a;
  }
};

// clang-format off
const char* const kKeys[44] = {
    "remove", "destroy", "removefrommission", "forceupdate", "changeclass", "changegoal", "setdeathcb",
    "setdeletecb", "addfactionfriends", "addfactionenemies", "addfactionneutral", "remfactionfriends",
    "remfactionenemies", "remfactionneutral", "isdead", "isstuck", "gethomeangle", "sethomeangle", "home2angledif",
    "gethomeposition", "sethomeposition", "home2positionlen", "setpriority", "setforceraycast", "isforceraycast",
    "setignoreavoidance", "checkareaforenemies", "person", "isalert", "beam", "position", "angle", "inzone",
    "insector", "setmood", "forcemood", "attach", "detach", "playvo", "queuevo", "flushvo", "changevolookuptable",
    "settargetalpha", "canseepos"};
// Runs parallel to kKeys: the count at an index belongs to the key at the same index, so a new
// native needs an entry at the same place in both. The object itself counts as a parameter:
// "gethomeangle" has 1 and "sethomeangle" 2. The entries of -1 belong to "attach" and "playvo";
// the tests below call "attach" with one argument and with four.
const int kCounts[44] = {1, 1, 1, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 1, 1, 2, 1, 2, 2, 1, 2, 2, 1, 1, 2,
                         1, 1, 2, 1, 2, 2, -1, 1, -1, 2, 1, 2, 2, 2};
// clang-format on

TEST_F(AgentScriptTest, TheClassHoldsEveryNativeUnderItsShortNameOnce) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  VM::VMObject* cls = a->GetZephyrClass();
  ASSERT_NE(cls, nullptr);
  // CallOn reads this static pointer while scripts go through the agent's class, so both must lead
  // to the same table.
  EXPECT_EQ(AiNpc_pClassTable, cls);
  EXPECT_EQ(a->GetZephyrClass(), cls) << "made once";
  for (int i = 0; i < 44; i++) {
    VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(cls, H(kKeys[i])));
    ASSERT_NE(fn, nullptr) << kKeys[i];
    const std::string longName = std::string("ai_") + kKeys[i];
    // A native goes by two names: the class holds it under the short key, such as "beam", while
    // the function object carries the long one, "ai_beam".
    EXPECT_EQ(VM::GetFunctionName(fn), H(longName.c_str())) << kKeys[i];
    EXPECT_EQ(VM::GetFunctionRec(fn)->nParams, kCounts[i]) << kKeys[i];
    // The long name must not resolve as a global, so a script cannot call the native by it without
    // going through the class.
    EXPECT_EQ(VM::GetVar(H(longName.c_str())), nullptr) << longName << " is no global";
  }
  // Destroying the class drops the shared table, so the pointer saved in cls must not be used past
  // this point.
  AiNpc::DestroyZephyrClass();
  EXPECT_EQ(AiNpc_pClassTable, nullptr);
  EXPECT_NE(a->GetZephyrClass(), nullptr) << "made again on demand";
}

// One agent, one call after another: each row sets the agent up, calls one
// native and checks the answer and what it changed.
TEST_F(AgentScriptTest, CallsOnOneAgent) {
  // The position is chosen for the "distance home" row: from (3, 0, 4) to a home at the origin is
  // 5. The angle is close to the wrap at 180 degrees so that the angle difference row has to cross
  // it.
  AiNpc* a = Agent(0, Options{.pos = {3, 0, 4}, .angle = -2.9670597f});  // -170 degrees
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  const float kDeg = 0.0174533f;
  using Setup = std::function<void()>;
  using Check = std::function<void(const VM::VarType&)>;
  // Rows share one agent and run in order. A row with a null "before" starts from what the rows
  // above it left, so moving or removing a row can break later ones.
  struct Row {
    const char* what;
    Setup before;
    const char* key;
    std::vector<VM::VarType> args;
    Check check;
  };
  const V_t origin{0, 0, 0};
  VM::VMObject* lines = VM::NewTable(nullptr);
  // Until a row hands this table to the person, only C++ variables refer to it. It is locked for
  // as long as the rows run so that the VM does not collect it in between.
  VM::LockObject(lines);
  VM::VarType linesValue;
  VM::SetTable(&linesValue, lines);
  // The voice counters are static and may already have counted. The "flushvo" row stores their
  // values here just before its call and then expects each to be one higher.
  int flushes = 0, stops = 0;
  // Two angle rows depend on folding. A home angle of 3.5 radians becomes 3.5 - 6.2832 = -2.7832,
  // which is about -159.5 degrees. From home at 170 to facing -170 the plain difference is -340,
  // and adding a full turn gives 20. For "isstuck", either of the two move flags 0x0080 and 0x0100
  // is enough for true.
  std::vector<Row> rows = {
      {"home angle in degrees",
       nullptr,
       "sethomeangle",
       {Num(90)},
       [&](auto& r) {
         // A setter without a result leaves the result slot as it was. That is not the same as
         // answering nil, which "forceupdate" and others do, so the rows check the two
         // differently.
         EXPECT_TRUE(Untouched(r));
         EXPECT_NEAR(a->mVars.mfHomeAngle, 1.5707963f, 1e-5f);
       }},
      {"and back", nullptr, "gethomeangle", {}, [&](auto& r) { EXPECT_NEAR(VM::GetNumber(&r), 90.0f, 1e-3f); }},
      {"a table gives its angle",
       nullptr,
       "sethomeangle",
       {Pos(origin, 45)},
       [&](auto&) { EXPECT_NEAR(a->mVars.mfHomeAngle, 45 * kDeg, 1e-5f); }},
      {"a home angle past pi folds once",
       [&] { a->mVars.mfHomeAngle = 3.5f; },
       "gethomeangle",
       {},
       [&](auto& r) { EXPECT_NEAR(VM::GetNumber(&r), (3.5f - 6.2831853f) * 57.2958f, 1e-3f); }},
      {"home 170 to facing -170 is 20",
       [&] { a->mVars.mfHomeAngle = 170 * kDeg; },
       "home2angledif",
       {},
       [&](auto& r) { EXPECT_NEAR(VM::GetNumber(&r), 20.0f, 1e-2f); }},
      {"home position keeps the home angle",
       [&] { a->mVars.mfHomeAngle = 0.5f; },
       "sethomeposition",
       {Pos(V_t{1, 2, 3}, 80)},
       [&](auto&) {
         EXPECT_EQ(a->mVars.mvHomePos.x, 1.0f);
         EXPECT_EQ(a->mVars.mvHomePos.y, 2.0f);
         EXPECT_EQ(a->mVars.mvHomePos.z, 3.0f);
         // The table passed in carries an angle of 80, but this call takes the position from it
         // and nothing more.
         EXPECT_EQ(a->mVars.mfHomeAngle, 0.5f);
       }},
      {"home position table",
       nullptr,
       "gethomeposition",
       {},
       [&](auto& r) {
         // Reads back what the row above stored: z is 3, and the home angle of 0.5 radians comes
         // out as about 28.65 degrees.
         EXPECT_EQ(Field(r, "z"), 3.0f);
         EXPECT_NEAR(Field(r, "angle"), 0.5f * 57.2958f, 1e-3f);
       }},
      {"distance home",
       [&] { a->mVars.mvHomePos = origin; },
       "home2positionlen",
       {},
       [&](auto& r) { EXPECT_FLOAT_EQ(VM::GetNumber(&r), 5.0f); }},
      {"priority alone keeps the goal period",
       nullptr,
       "setpriority",
       {Num(3.7f)},
       [&](auto&) {
         // The fraction is cut off, not rounded: 3.7 becomes 3.
         EXPECT_EQ(a->mnPriority, 3);
         // "changeclass" with the same priority of 3 sets the period to 100, so the 2000 here
         // shows that this native leaves the period alone.
         EXPECT_EQ(a->mnGoalPeriod, 2000u);
       }},
      {"not stuck", nullptr, "isstuck", {}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"hemmed in", [&] { a->mVars.mnMoveFlags = 0x0080; }, "isstuck", {}, [&](auto& r) { EXPECT_TRUE(IsTrue(r)); }},
      {"stuck", [&] { a->mVars.mnMoveFlags = 0x0100; }, "isstuck", {}, [&](auto& r) { EXPECT_TRUE(IsTrue(r)); }},
      {"ignore avoidance",
       [&] { a->mVars.mnMoveFlags = 0; },
       "setignoreavoidance",
       {Bool(1)},
       [&](auto&) { EXPECT_EQ(a->mVars.mnMoveFlags, AiNpcVariables::MOVE_IGNOREAVOID); }},
      {"and not", nullptr, "setignoreavoidance", {Bool(0)}, [&](auto&) { EXPECT_EQ(a->mVars.mnMoveFlags, 0); }},
      {"force update",
       [&] { a->mnFlags = 0; },
       "forceupdate",
       {},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         // The call marks the agent and changes no other agent flag; the flags were cleared first
         // so that the whole word can be compared.
         EXPECT_EQ(a->mnFlags, AiNpc::FLAG_REEVALUATE);
       }},
      {"out of its mission (none here): nothing to clear",
       nullptr,
       "removefrommission",
       {},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         EXPECT_EQ(a->mpMission, nullptr);
         EXPECT_EQ(a->GetPersonSim(), p) << "the agent stays";
       }},
      {"forced ray cast",
       [&] { a->mnFlags = 0; },
       "setforceraycast",
       {Bool(1)},
       [&](auto&) {
         // Forcing shows in three places that have to agree: the agent's own flag, the person's
         // ray cast bit set and its no-ray bit cleared.
         EXPECT_EQ(a->mnFlags, AiNpc::FLAG_FORCERAYCAST);
         EXPECT_TRUE(p->TstFlag(LO_RAYCAST));
         EXPECT_FALSE(p->TstFlag(LO_NORAY));
       }},
      {"is forced", nullptr, "isforceraycast", {}, [&](auto& r) { EXPECT_TRUE(IsTrue(r)); }},
      {"is not forced", [&] { a->mnFlags = 0; }, "isforceraycast", {}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"a non-physical person is never forced",
       [&] { a->mnFlags = AiNpc::FLAG_NONPHYSICAL; },
       "setforceraycast",
       {Bool(1)},
       [&](auto&) {
         // The agent's flag is not set even though true was passed. The person still had the ray
         // cast bit from the earlier row, so the call must actively turn it off and set the no-ray
         // bit.
         EXPECT_EQ(a->mnFlags, AiNpc::FLAG_NONPHYSICAL);
         EXPECT_FALSE(p->TstFlag(LO_RAYCAST));
         EXPECT_TRUE(p->TstFlag(LO_NORAY));
       }},
      {"target alpha starts a fade",
       [&] { a->mnFlags = 0; },
       "settargetalpha",
       {Num(0.25f)},
       [&](auto&) {
         // The native stores the target and raises the fading flag, and no other flag, since the
         // word was cleared before.
         EXPECT_EQ(a->mfTargetAlpha, 0.25f);
         EXPECT_EQ(a->mnFlags, AiNpc::FLAG_FADING);
       }},
      {"mood",
       nullptr,
       "setmood",
       {Num(2.9f)},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         // Cut off like the priority: 2.9 gives mood 2.
         EXPECT_EQ(p->mnMood, 2);
       }},
      {"forced mood",
       nullptr,
       "forcemood",
       {Num(5)},
       [&](auto&) {
         EXPECT_EQ(p->mnMood, 5);
         // This flag is what makes the next row's "setmood" leave the mood at 5. Other flags may
         // be set by now, so the bit is tested alone.
         EXPECT_TRUE(a->mnFlags & AiNpc::FLAG_MOODFORCED);
       }},
      {"a forced mood stays", nullptr, "setmood", {Num(1)}, [&](auto&) { EXPECT_EQ(p->mnMood, 5); }},
      {"until forcemood(nil)",
       nullptr,
       "forcemood",
       {Nil()},
       [&](auto&) {
         // Passing nil lifts the lock but does not bring back the mood from before it; 5 stays
         // until the next "setmood".
         EXPECT_FALSE(a->mnFlags & AiNpc::FLAG_MOODFORCED);
         EXPECT_EQ(p->mnMood, 5);
       }},
      {"then setmood works", nullptr, "setmood", {Num(1)}, [&](auto&) { EXPECT_EQ(p->mnMood, 1); }},
      {"not alert", nullptr, "isalert", {}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"alert", [&] { p->mnMode = PM_ALERT; }, "isalert", {}, [&](auto& r) { EXPECT_TRUE(IsTrue(r)); }},
      {"dead",
       [&] {
         // The row sets both the mode and the death step. The "not dead" row later restores the
         // mode and leaves the step at 2, so the step alone must not count as dead.
         p->mnMode = PM_DEAD;
         p->mnDeadStep = 2;
       },
       "isdead",
       {},
       [&](auto& r) { EXPECT_TRUE(IsTrue(r)); }},
      {"not dead", [&] { p->mnMode = PM_IDLE; }, "isdead", {}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"position with angle 0",
       nullptr,
       "position",
       {},
       [&](auto& r) {
         EXPECT_EQ(Field(r, "x"), 3.0f);
         EXPECT_EQ(Field(r, "z"), 4.0f);
         // The agent faces -170 degrees, yet the table's angle is 0. The facing has to be asked
         // for with "angle".
         EXPECT_EQ(Field(r, "angle"), 0.0f);
       }},
      {"angle in degrees", nullptr, "angle", {}, [&](auto& r) { EXPECT_NEAR(VM::GetNumber(&r), -170.0f, 1e-2f); }},
      {"its person's table", nullptr, "person", {}, [&](auto& r) { EXPECT_EQ(VM::GetTable(&r), p->GetZephyrTable()); }},
      {"in no zone", nullptr, "inzone", {Id(H("zone1"))}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"in no sector without a map", nullptr, "insector", {}, [&](auto& r) { EXPECT_TRUE(IsFalse(r)); }},
      {"a death callback",
       nullptr,
       "setdeathcb",
       {Global("scout_cb")},
       [&](auto& r) {
         EXPECT_TRUE(Untouched(r));
         // The agent keeps the function object behind the global, not the global's name, so both
         // sides are compared as objects.
         EXPECT_EQ(a->mVars.mpDeathCB.Get(), VM::GetFunction(VM::GetVar(H("scout_cb"))));
       }},
      {"a non-function clears it",
       nullptr,
       "setdeathcb",
       {Num(1)},
       [&](auto&) { EXPECT_EQ(a->mVars.mpDeathCB.Get(), nullptr); }},
      {"a delete callback",
       nullptr,
       "setdeletecb",
       {Global("scout_cb")},
       [&](auto&) { EXPECT_EQ(a->mVars.mpDeleteCB.Get(), VM::GetFunction(VM::GetVar(H("scout_cb")))); }},
      {"new goals",
       nullptr,
       "changegoal",
       {Id(H("scout_goals")), Id(H("scout_init"))},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         EXPECT_EQ(a->mGoalMgr.mnGoalFunction, H("scout_goals"));
         EXPECT_EQ(a->mGoalMgr.mnGoalInit, H("scout_init"));
         // Changing the goals also puts the goal manager in its initial state, along with storing
         // the two new function names.
         EXPECT_EQ(a->mGoalMgr.mnState, AiGoalMgr::STATE_INIT);
       }},
      {"a voice lookup table for the person",
       nullptr,
       "changevolookuptable",
       {Global("scout_lines")},
       [&](auto&) { EXPECT_EQ(p->mpVOLookupTable, VM::GetFunction(VM::GetVar(H("scout_lines")))); }},
      {"or a table",
       nullptr,
       "changevolookuptable",
       {linesValue},
       [&](auto&) { EXPECT_EQ(p->mpVOLookupTable, lines); }},
      {"the voice queue flushed and the line stopped",
       [&] {
         // Taken here and not when the rows are built, so that the rows run before this one cannot
         // shift the expected counts.
         flushes = AiVoManager::snFlushes;
         stops = AiVoManager::snStops;
       },
       "flushvo",
       {},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         EXPECT_EQ(AiVoManager::snFlushes, flushes + 1);
         EXPECT_EQ(AiVoManager::snStops, stops + 1);
         EXPECT_EQ(AiVoManager::spLastStopPos, a->GetPosition()) << "at the agent";
       }},
      {"beam: position, angle, sector and flat ground",
       [&] {
         // Home is at height 0.5 and the beam target at height 1. The ground plane's distance
         // comes out as 0.5, so it follows the home position and not the target.
         a->mVars.mvHomePos = V_t{0, 0.5f, 0};
       },
       "beam",
       {Pos(V_t{7, 1, -2}, 90)},
       [&](auto& r) {
         EXPECT_TRUE(VM::IsNil(&r));
         EXPECT_EQ(p->mvPos.x, 7.0f);
         EXPECT_EQ(p->mvPos.z, -2.0f);
         EXPECT_NEAR(p->mfAngle, 1.5707963f, 1e-5f);
         EXPECT_EQ(a->mVars.mnSector, MAPAREA_NO_SECTOR);
         EXPECT_EQ(a->mVars.mGroundPlane.d, 0.5f);
       }},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.before) row.before();
    // Read after the row's setup, so that the comparison below covers the native's call alone.
    unsigned errors = VM::GetErrorCount();
    VM::VarType r = Call(a, row.key, row.args);
    row.check(r);
    // The rows hold valid calls, so a report counts as a failure even when the answer was right.
    EXPECT_EQ(ErrorSince(errors), "");
  }
  VM::UnlockObject(lines);
}

// "inzone" answers true for the zone its person's body is listed in, and
// false for another.
TEST_F(AgentScriptTest, InZoneIsTrueForTheZoneThePersonIsIn) {
  ZoneComponentFactoryForceLink();
  AddArchetype("zonebox", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0})}, false);
  // The container is given the hash of "zone1" as its name, and that is the hash "inzone" is later
  // asked for.
  ComponentContainer* box = Make("zonebox", kIdentity, (int)H("zone1"));
  ASSERT_NE(box, nullptr);
  auto* zone = static_cast<ZoneComponent*>(box->GetComponentByType(ZoneComponent::TYPE));
  ASSERT_NE(zone, nullptr);
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  // The fixture's persons have no body to overlap with: the list the body
  // would have, given by hand.
  PersonSim* p = a->GetPersonSim();
  // The pointer is overwritten below, so a list already there would be lost.
  ASSERT_EQ(p->mpZoneList, nullptr);
  ZoneList* list = p->mpZoneList = new (std::nothrow) ZoneList(nullptr, p);
  ASSERT_NE(list, nullptr);
  list->AddZoneComponent(zone);
  EXPECT_TRUE(IsTrue(Call(a, "inzone", {Id(H("zone1"))})));
  EXPECT_TRUE(IsFalse(Call(a, "inzone", {Id(H("zone2"))})));
  // The zone is taken out while both it and the list still exist. The person's pointer is then
  // cleared after the delete, so that the person's own teardown does not meet a freed list.
  list->RemoveZoneComponent(zone);
  delete list;
  p->mpZoneList = nullptr;
}

TEST_F(AgentScriptTest, WrongArgumentsAreReported) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  // A value other than zero makes it visible if the failed call stored a default.
  a->mVars.mfHomeAngle = 0.25f;
  unsigned errors = VM::GetErrorCount();
  Call(a, "sethomeangle", {Str("north")});
  EXPECT_EQ(ErrorSince(errors), "ERROR: no number or position table passed in!\n");
  EXPECT_EQ(a->mVars.mfHomeAngle, 0.25f);

  // The count is read again because ErrorSince would otherwise also count the report from the
  // first call.
  errors = VM::GetErrorCount();
  V_t before = a->GetPersonSim()->mvPos;
  // IsNil takes a pointer, and the cast lets the address of the temporary result be taken; it
  // lives to the end of this statement. Unlike "sethomeangle", "beam" answers nil when it refuses
  // its argument.
  EXPECT_TRUE(VM::IsNil(&(const VM::VarType&)Call(a, "beam", {Num(3)})));
  EXPECT_EQ(ErrorSince(errors), "ERROR: Syntax is ai:beam(position)\n");
  EXPECT_EQ(a->GetPersonSim()->mvPos.x, before.x);
}

// Short calls (after a call that left name hashes and functions in the
// slots they would read), wrong types and numbers with no int: one report
// each and the agent, its person and its listener as they were; natives
// with a result answer nil ("canseepos" false).
TEST_F(AgentScriptTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  TriggerListener* l = a->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  // One function serves as the old value of both callbacks and of the voice lookup, so a call that
  // cleared or replaced one of them would be noticed.
  VM::VMObject* cb = VM::GetFunction(VM::GetVar(H("scout_cb")));
  // Has to come before the generated functions run, since they use this call to leave old values
  // in the argument slots.
  NativeArgs_RegisterStale();
  struct Case {
    const char* call;
    // Whether the mood starts out forced. "forcemood()" starts forced, because reading the missing
    // argument as nil would lift the lock and that must show; the out-of-range number starts
    // unforced, so that wrongly setting the lock shows.
    bool moodForced;
    const char* result;  // a global the call sets, or null
  };
  // clang-format off
  const Case cases[] = {
      {"a:changegoal()", false, nullptr},             {"a:changegoal('g')", false, nullptr},
      {"a:setdeathcb()", false, nullptr},             {"a:setdeletecb()", false, nullptr},
      {"a:addfactionenemies()", false, nullptr},      {"a:remfactionfriends()", false, nullptr},
      {"a:sethomeangle()", false, nullptr},           {"a:sethomeposition()", false, nullptr},
      {"a:sethomeposition(5)", false, nullptr},       {"a:setpriority()", false, nullptr},
      {"a:setpriority(10000000000)", false, nullptr}, {"a:setpriority(0 / 0)", false, nullptr},
      {"a:setforceraycast()", false, nullptr},        {"a:setignoreavoidance()", false, nullptr},
      {"r = a:checkareaforenemies()", false, "r"},    {"r = a:inzone()", false, "r"},
      {"r = a:setmood()", false, "r"},                {"a:setmood(10000000000)", false, nullptr},
      {"a:setmood(0 / 0)", false, nullptr},           {"a:forcemood()", true, nullptr},
      {"a:forcemood(-10000000000)", false, nullptr},  {"a:forcemood(0 / 0)", true, nullptr},
      {"a:playvo()", false, nullptr},                 {"a:playvo(5)", false, nullptr},
      {"a:queuevo()", false, nullptr},                {"a:changevolookuptable()", false, nullptr},
      {"a:changevolookuptable(5)", false, nullptr},   {"a:settargetalpha()", false, nullptr},
      {"a:beam()", false, nullptr},                   {"a:changeclass()", false, nullptr},
      {"a:changeclass({priority = 0 / 0})", false, nullptr},
  };
  // clang-format on
  std::string src;
  // Each case becomes its own script function, "short0", "short1" and so on. The index ties a case
  // to its function, and the loop below builds the name again from the same index.
  for (size_t i = 0; i < std::size(cases); i++)
    src += NativeArgs_Function("short" + std::to_string(i), cases[i].call, "a");
  // Kept out of the table because "canseepos" answers false on a bad call, where the cases with a
  // result expect nil.
  src += NativeArgs_Function("blind", "r = a:canseepos()", "a");
  ASSERT_EQ(DScriptMgr::LoadScript(src.c_str(), (int)src.size(), "test/short.ds"), 1);

  const V_t home{1, 2, 3}, at = p->mvPos;
  // Puts the agent and its person in a known state before each case, mostly with values other than
  // zero. A native that wrote 0 or a leftover word would then change something the checks look at.
  auto reset = [&](bool moodForced) {
    a->mnPriority = 2;
    a->mnFlags = moodForced ? AiNpc::FLAG_MOODFORCED : 0;
    a->mVars.mnMoveFlags = AiNpcVariables::MOVE_IGNOREAVOID;
    a->mVars.mfHomeAngle = 0.5f;
    a->mVars.mvHomePos = home;
    a->mfTargetAlpha = 0.75f;
    a->mVars.mpDeathCB.Set(cb);
    a->mVars.mpDeleteCB.Set(cb);
    a->mGoalMgr.Init(a, H("scout_goals"), H("scout_init"));
    // Cleared so that a faction native which marked the database as changed would show in the
    // check after the call.
    a->mWorldDb.mnFlags = 0;
    p->mnMood = 3;
    p->ChangeVOLookupTable(cb);
    p->SetFlag(LO_RAYCAST);
    p->ClrFlag(LO_NORAY);
    // The result global starts as 77. Finding nil there afterwards proves that the call returned
    // and its answer was assigned, while a function that broke off earlier would leave the 77.
    VM::VarType sentinel;
    VM::SetNumber(&sentinel, 77.0f);
    VM::SetVar(H("r"), &sentinel);
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.call);
    reset(c.moodForced);
    // Read after the reset, which itself changes the person's ray cast bits.
    const u64 personFlags = p->mFlags;
    // The wanted masks are not part of the reset, so they are compared with this copy. The three
    // filters are friends, enemies and neutral, in that order.
    u32 pending[3];
    for (int k = 0; k < 3; k++) pending[k] = l->maFilters[k].pending;
    const unsigned errors = VM::GetErrorCount();
    HostScriptCall().Table(a->GetZephyrTable()).Call(H(("short" + std::to_string(i)).c_str()));
    // Exactly one more: a call that fails silently and one that reports twice are both wrong.
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << VM::GetLastError();
    EXPECT_EQ(a->mnPriority, 2);
    EXPECT_EQ(a->mnFlags, c.moodForced ? AiNpc::FLAG_MOODFORCED : 0u);
    EXPECT_EQ(a->mVars.mnMoveFlags, AiNpcVariables::MOVE_IGNOREAVOID);
    EXPECT_EQ(a->mVars.mfHomeAngle, 0.5f);
    EXPECT_EQ(a->mVars.mvHomePos.z, home.z);
    EXPECT_EQ(a->mfTargetAlpha, 0.75f);
    EXPECT_EQ(a->mVars.mpDeathCB.Get(), cb);
    EXPECT_EQ(a->mVars.mpDeleteCB.Get(), cb);
    EXPECT_EQ(a->mGoalMgr.mnGoalFunction, H("scout_goals"));
    EXPECT_EQ(a->mGoalMgr.mnGoalInit, H("scout_init"));
    EXPECT_EQ(a->mWorldDb.mnFlags, 0u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(l->maFilters[k].pending, pending[k]);
    EXPECT_EQ(p->mnMood, 3);
    EXPECT_EQ(p->mpVOLookupTable, cb);
    EXPECT_EQ(p->mFlags, personFlags);
    EXPECT_EQ(p->mvPos.x, at.x);
    if (c.result) {
      EXPECT_TRUE(VM::IsNil(VM::GetVar(H(c.result))));
    }
  }
  // Restores the 77 in the result global, so that the false checked below comes from this call and
  // not from an earlier case.
  reset(false);
  const unsigned errors = VM::GetErrorCount();
  HostScriptCall().Table(a->GetZephyrTable()).Call(H("blind"));
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  EXPECT_TRUE(IsFalse(*VM::GetVar(H("r")))) << "no position sees nothing";
}

// An explicit nil reads as 0, never as the word an earlier call left in
// its slot: no mask added or removed, no ray cast forced, no goal function.
TEST_F(AgentScriptTest, NilArgumentsReadAsZero) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  TriggerListener* l = a->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  NativeArgs_RegisterStale();
  // The four calls share one function, so the error check and the state checks after it cover them
  // together.
  const std::string src = NativeArgs_Function("nils",
                                              "a:addfactionenemies(nil) a:remfactionfriends(nil) "
                                              "a:setforceraycast(nil) a:changegoal(nil, nil)",
                                              "a");
  ASSERT_EQ(DScriptMgr::LoadScript(src.c_str(), (int)src.size(), "test/nils.ds"), 1);
  // Starts with ray casts forced, so that nil has to clear the flag. Had the flag started at 0, a
  // native that ignored its argument would pass as well.
  a->mnFlags = AiNpc::FLAG_FORCERAYCAST;
  u32 pending[3];
  for (int k = 0; k < 3; k++) pending[k] = l->maFilters[k].pending;
  const unsigned errors = VM::GetErrorCount();
  HostScriptCall().Table(a->GetZephyrTable()).Call(H("nils"));
  // A nil that is written out counts as an argument given, so nothing is reported, while leaving
  // it out is an error in the test above.
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  for (int k = 0; k < 3; k++) EXPECT_EQ(l->maFilters[k].pending, pending[k]) << k;
  EXPECT_EQ(a->mnFlags, 0u);
  EXPECT_EQ(a->mGoalMgr.mnGoalFunction, 0u);
  EXPECT_EQ(a->mGoalMgr.mnGoalInit, 0u);
}

// "changeclass" with only a priority: the priority, the goal period that
// follows it and the distance class change, and nothing else.
TEST_F(AgentScriptTest, ChangeClassWithOnlyAPriority) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  // Set to a value that the priority does not lead to, so that the 4 expected below must come from
  // the call.
  a->mnDistanceClass = 0;
  const AiClassDesc* cls = a->mVars.mpClass;
  u32 name = a->mVars.mnNameId;
  VM::VMObject *death = a->mVars.mpDeathCB.Get(), *del = a->mVars.mpDeleteCB.Get();
  TriggerListener* l = a->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  // The active mask is the one in force, as opposed to the pending one that the faction natives
  // edit.
  u32 enemies = l->maFilters[1].active;
  float radius = l->mRadius;
  u32 goals = a->mGoalMgr.mnGoalFunction;
  const PersonSimDesc* desc = a->GetPersonSim()->mpDesc;
  auto vision = a->mWorldDb.mpfInFOV;

  unsigned errors = VM::GetErrorCount();
  VM::VarType r = Call(a, "changeclass", {Keys({{"priority", Num(3)}})});
  EXPECT_TRUE(VM::IsNil(&r));
  EXPECT_EQ(ErrorSince(errors), "");
  EXPECT_EQ(a->mnPriority, 3);
  // The period follows the priority: 3 gives 100 here, and 1 gives 1000 in the next test.
  EXPECT_EQ(a->mnGoalPeriod, 100u);
  EXPECT_EQ(a->mnDistanceClass, 4);
  EXPECT_EQ(a->mVars.mpClass, cls);
  EXPECT_EQ(a->mVars.mnNameId, name);
  EXPECT_EQ(a->mVars.mpDeathCB.Get(), death);
  EXPECT_EQ(a->mVars.mpDeleteCB.Get(), del);
  EXPECT_EQ(a->mVars.mpVoiceLookup.Get(), nullptr);
  EXPECT_EQ(l->maFilters[1].active, enemies);
  EXPECT_EQ(l->mRadius, radius);
  EXPECT_EQ(a->mGoalMgr.mnGoalFunction, goals);
  EXPECT_EQ(a->GetPersonSim()->mpDesc, desc);
  EXPECT_EQ(a->mWorldDb.mpfInFOV, vision);
}

// Passes nine keys in one table and follows each to where it ends up. The "aiclass" key alone
// changes several things, since goals, faction masks and trigger radius are taken from the scout's
// descriptor and not from the table.
TEST_F(AgentScriptTest, ChangeClassTakesEveryKeyItIsGiven) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  const AiClassDesc* scout = Class("scout");
  ASSERT_NE(scout, nullptr);
  PersonSim* p = a->GetPersonSim();
  TriggerListener* l = a->mWorldDb.mpListener;
  // The listener must be in the trigger world beforehand, or finding it there after the call would
  // prove little.
  ASSERT_TRUE(l && l->IsAdded());
  unsigned errors = VM::GetErrorCount();
  Call(a, "changeclass",
       {Keys({{"name", Id(H("scout1"))},
              {"aiclass", Id(H("scout"))},
              {"visionmode", Id(AiWorldDb::VISION_SPHERE)},
              {"person", Id(H("tall"))},
              {"animtable", Id(9)},
              {"deathcb", Global("scout_cb")},
              {"deletecb", Num(0)},
              {"volookup", Global("scout_lines")},
              {"priority", Num(1)}})});
  EXPECT_EQ(ErrorSince(errors), "");
  EXPECT_EQ(a->mVars.mnNameId, H("scout1"));
  // The new name goes to the person as well as to the agent; the person keeps the hash as a signed
  // int, hence the cast.
  EXPECT_EQ(p->mnName, (int)H("scout1"));
  EXPECT_EQ(a->mVars.mpClass, scout);
  EXPECT_EQ(a->mGoalMgr.mnGoalFunction, H("scout_goals"));
  EXPECT_EQ(a->mGoalMgr.mnGoalInit, H("scout_init"));
  // The class's masks are active right after the call, with no update in between, whereas the
  // faction natives wait for one.
  EXPECT_EQ(l->maFilters[0].active, scout->friendFactions);
  EXPECT_EQ(l->maFilters[1].active, 0u) << "the scout has no enemies";
  EXPECT_EQ(l->maFilters[2].active, scout->neutralObjects);
  // The radius is the range of 12 from the scout's worlddb element.
  EXPECT_EQ(l->mRadius, 12.0f);
  EXPECT_TRUE(l->IsAdded()) << "back in the trigger world";
  EXPECT_EQ(a->mWorldDb.mpfInFOV, &AiWorldDb::InFOVSphere);
  EXPECT_EQ(p->mpDesc, Desc("tall"));
  EXPECT_EQ(p->mnAnimTable, 9);
  EXPECT_EQ(a->mVars.mpDeathCB.Get(), VM::GetFunction(VM::GetVar(H("scout_cb"))));
  EXPECT_EQ(a->mVars.mpDeleteCB.Get(), nullptr) << "a non-function clears";
  EXPECT_EQ(a->mVars.mpVoiceLookup.Get(), VM::GetFunction(VM::GetVar(H("scout_lines"))));
  EXPECT_EQ(a->mnPriority, 1);
  EXPECT_EQ(a->mnGoalPeriod, 1000u);
}

TEST_F(AgentScriptTest, ChangeClassReportsWhatItCannotTake) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  const AiClassDesc* cls = a->mVars.mpClass;
  const PersonSimDesc* desc = a->GetPersonSim()->mpDesc;
  // Not the normal mode, so that a refused call which fell back to the normal mode could not pass
  // for one that kept the old one.
  a->mWorldDb.SetVisionMode(AiWorldDb::VISION_SPHERE);
  // Each case is a table with a single bad key. A hash that names a descriptor of the wrong kind
  // is refused like an unknown one: "tall" is a person and not an agent class, "scout" the other
  // way round.
  struct Case {
    const char* key;
    VM::VarType value;
    const char* message;
  } cases[] = {
      {"name", Num(3), "Mission::DChangeClass - Error, table.name must be a userdata"},
      {"aiclass", Id(H("nosuchclass")), "Mission::DChangeClass - Error, table.aiclass 0x"},
      {"aiclass", Id(H("tall")), "Mission::DChangeClass - Error, table.aiclass 0x"},
      {"person", Id(H("scout")), "Mission::DChangeClass - Error, table.person 0x"},
      {"visionmode", Num(1), "Mission::DAiCreateTable - Error, table.visionmode must be a userdata / crc32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    unsigned errors = VM::GetErrorCount();
    Call(a, "changeclass", {Keys({{c.key, c.value}})});
    // rfind with position 0 tests whether the text starts with the message. Some of these reports
    // go on with the hash, so the expected text stops before it.
    EXPECT_EQ(ErrorSince(errors).rfind(c.message, 0), 0u) << ErrorSince(errors);
    EXPECT_EQ(a->mVars.mpClass, cls) << "the class is kept";
    EXPECT_EQ(a->GetPersonSim()->mpDesc, desc) << "the person is kept";
    EXPECT_EQ(a->mWorldDb.mpfInFOV, &AiWorldDb::InFOVSphere) << "the vision mode is kept";
    EXPECT_EQ(a->mnDistanceClass, 4);
  }
  // A vision mode of the wrong type is refused in the cases above and the old mode stays. A value
  // of the right type with an unknown name is reported too, but it does replace the mode.
  unsigned errors = VM::GetErrorCount();
  Call(a, "changeclass", {Keys({{"visionmode", Id(H("squint"))}})});
  EXPECT_EQ(ErrorSince(errors), "Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!");
  EXPECT_EQ(a->mWorldDb.mpfInFOV, &AiWorldDb::InFOVNormal) << "an unknown mode selects mode 0";
}

// "checkareaforenemies" looks for living agents near it whose class takes
// its person's faction for an enemy.
TEST_F(AgentScriptTest, CheckAreaForEnemiesAsksWithThePersonsFaction) {
  // The lookout's triggers group gives its person the player faction, which the other agent's
  // class counts as an enemy. The two stand 2 apart, so a radius of 3 reaches and 0.5 does not.
  AiNpc* a = Agent(0, Options{.desc = "lookout", .pos = {0, 0, 0}});
  AiNpc* b = Agent(1, Options{.pos = {2, 0, 0}});
  ASSERT_TRUE(a && b);
  // Both agents are entered by hand so that the area search can find them.
  ASSERT_TRUE(AiSpatialMgr::ReaderAdd(a) && AiSpatialMgr::ReaderAdd(b));
  EXPECT_TRUE(IsTrue(Call(a, "checkareaforenemies", {Num(3)}))) << "the enemy class takes the player for an enemy";
  EXPECT_TRUE(IsFalse(Call(a, "checkareaforenemies", {Num(0.5f)}))) << "out of reach";
  // The same pair asked the other way round: the answer depends on the asking person's faction,
  // and this one has none.
  EXPECT_TRUE(IsFalse(Call(b, "checkareaforenemies", {Num(3)}))) << "a person of no faction";
  b->GetPersonSim()->mnMode = PM_DEAD;
  b->GetPersonSim()->mnDeadStep = 2;
  EXPECT_TRUE(IsFalse(Call(a, "checkareaforenemies", {Num(3)}))) << "the dead are no enemies";
  // Both agents leave the spatial manager before it is destroyed.
  AiSpatialMgr::ReaderRemove(a);
  AiSpatialMgr::ReaderRemove(b);
  AiSpatialMgr::Destroy();
}

// The faction natives change the wanted masks; the database's next update
// applies them. Each row with a mask changes its set (a bit not there is
// added, one there removed: the neutral bit added is removed again).
TEST_F(AgentScriptTest, FactionMasksApplyAtTheNextUpdate) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  TriggerListener* l = a->mWorldDb.mpListener;
  ASSERT_NE(l, nullptr);
  const u32 player = (u32)TriggerMgr::ParseCollisionFilterStr("player");
  const u32 explosion = (u32)TriggerMgr::ParseCollisionFilterStr("explosion");
  // Both names must give real bits. With a mask of 0 the rows that use them would change nothing
  // and prove nothing.
  ASSERT_TRUE(player && explosion);
  u32 enemies = l->maFilters[1].active;
  // The row that removes the player from the enemies needs the bit to be there at the start.
  ASSERT_TRUE(enemies & player);

  // "set" is the filter index: 0 friends, 1 enemies, 2 neutral. The order of the rows matters: the
  // explosion bit that the first row adds to the friends is what a later row removes.
  struct Case {
    const char* key;
    VM::VarType mask;
    int set;
    bool add;
  } cases[] = {
      {"addfactionfriends", Str("explosion"), 0, true}, {"addfactionneutral", Id(0x00010000), 2, true},
      {"remfactionenemies", Str("player"), 1, false},   {"addfactionenemies", Id(0x00040000), 1, true},
      {"remfactionfriends", Id(explosion), 0, false},   {"remfactionneutral", Id(0x00010000), 2, false},
      {"remfactionneutral", Str("nonsense"), 2, false},  // names no filter: mask 0, nothing changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    u32 before[3];
    for (int i = 0; i < 3; i++) before[i] = l->maFilters[i].active;
    // A string mask is turned into bits with the parser the test also uses for its own constants,
    // while an id carries its bits directly as the value.
    u32 mask = c.mask.type == VM::T_STRING
                   ? (u32)TriggerMgr::ParseCollisionFilterStr(VM::GetStringText(VM::ObjectOf(&c.mask)))
                   : c.mask.value;
    VM::VarType r = Call(a, c.key, {c.mask});
    EXPECT_TRUE(Untouched(r));
    for (int i = 0; i < 3; i++) EXPECT_EQ(l->maFilters[i].active, before[i]) << "not before the update";
    a->Update(0, 1.0f / 60);
    // Adding is an or, removing an and with the inverse: with 0x00010000 the neutral set gains
    // that one bit and later loses it again, and its other bits stay. A mask of 0 gives the old
    // set both ways.
    u32 want = c.add ? before[c.set] | mask : before[c.set] & ~mask;
    EXPECT_EQ(l->maFilters[c.set].active, want);
    if (mask) {
      EXPECT_NE(want, before[c.set]) << "each row with a mask changes its set";
    }
  }
  // Looks at the enemies after the whole run: the player's bit is gone and the added one is still
  // there, so later changes to other sets did not disturb them.
  EXPECT_FALSE(l->maFilters[1].active & player);
  EXPECT_TRUE(l->maFilters[1].active & 0x00040000u);
  EXPECT_TRUE(l->IsAdded());
}

// An agent without a person: every native that needs one reports and
// answers nil; the rest go on.
TEST_F(AgentScriptTest, AnAgentWithoutAPersonReportsIt) {
  // NewAgent is used in place of the Agent helper because the agent must have no person. Its
  // script side is then activated by hand, which gives Call a table to work on.
  AiNpc* a = NewAgent(1);
  ASSERT_NE(a, nullptr);
  a->ZephyrActivate();
  ASSERT_NE(a->GetZephyrClass(), nullptr);
  struct Case {
    const char* key;
    std::vector<VM::VarType> args;
  };
  // The arguments are well formed for each native, so the missing person is the only thing left to
  // report.
  const std::vector<Case> needPerson = {
      {"isdead", {}},
      {"home2angledif", {}},
      {"home2positionlen", {}},
      {"setforceraycast", {Bool(1)}},
      {"checkareaforenemies", {Num(2)}},
      {"person", {}},
      {"isalert", {}},
      {"beam", {Pos(V_t{1, 0, 1}, 0)}},
      {"position", {}},
      {"angle", {}},
      {"inzone", {Id(1)}},
      {"insector", {}},
      {"setmood", {Num(1)}},
      {"forcemood", {Num(1)}},
      {"playvo", {Id(H("hello"))}},
      {"queuevo", {Id(H("hello"))}},
      {"flushvo", {}},
      {"changevolookuptable", {Global("scout_lines")}},
      {"canseepos", {Pos(V_t{1, 0, 1}, 0)}},
  };
  for (const Case& c : needPerson) {
    SCOPED_TRACE(c.key);
    unsigned errors = VM::GetErrorCount();
    VM::VarType r = Call(a, c.key, c.args);
    EXPECT_TRUE(VM::IsNil(&r));
    EXPECT_EQ(ErrorSince(errors), "ERROR: Ai doesn't have a person\n");
  }
  // Natives that also write the agent's flags, such as "setforceraycast" and "forcemood", must
  // stop before they do so.
  EXPECT_EQ(a->mnFlags, 0u);

  // "attach" stands apart from the list: on an agent without a person it reports its own syntax
  // message.
  unsigned errors = VM::GetErrorCount();
  Call(a, "attach", {Id(H("crate"))});
  EXPECT_EQ(ErrorSince(errors), "*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
  Call(a, "sethomeangle", {Num(30)});
  EXPECT_NEAR(a->mVars.mfHomeAngle, 0.5235988f, 1e-5f) << "what needs no person works";
}

// A table of another class, or of an agent that is gone, reaches no agent.
TEST_F(AgentScriptTest, OtherTablesReachNoAgent) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  a->mVars.mfHomeAngle = 0.25f;
  unsigned errors = VM::GetErrorCount();
  // Two tables that are not an agent's: the person's own, which belongs to another class, and a
  // fresh one with nothing behind it.
  for (VM::VMObject* table : {p->GetZephyrTable(), VM::NewTable(nullptr)}) {
    for (const char* key : {"sethomeangle", "gethomeangle", "forceupdate", "isdead", "destroy"}) {
      SCOPED_TRACE(key);
      // The 90 is passed to each key, including those that take no argument. If "sethomeangle" did
      // reach the agent, its home angle would move from 0.25.
      VM::VarType r = CallOn(table, key, {Num(90)});
      EXPECT_TRUE(Untouched(r));
    }
  }
  a->ZephyrDeactivate();
  EXPECT_TRUE(Untouched(Call(a, "gethomeangle")));
  // A call that finds no agent is silent: no result, not even nil, and no report.
  EXPECT_EQ(VM::GetErrorCount(), errors);
  EXPECT_EQ(a->mVars.mfHomeAngle, 0.25f);
  // "destroy" was among the calls above, so an agent that still has its person shows that it was
  // not carried out.
  EXPECT_EQ(a->GetPersonSim(), p) << "not destroyed";
}

TEST_F(AgentScriptTest, AttachToAnUnknownNameAttachesNothing) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  // The copy includes the head turning bit. A fourth argument of 0 clears that bit when attaching
  // works, so here the name has to be looked up first.
  u64 flags = p->mFlags;
  unsigned errors = VM::GetErrorCount();
  Call(a, "attach", {Id(0x1234ABCD), Bool(1), Bool(1), Num(0)});
  EXPECT_EQ(ErrorSince(errors),
            "*** DAttach - Error, Object '1234abcd' not found. If this is a marker, make sure you assigned "
            "root|marker or other components to it.\n");
  EXPECT_EQ(p->mFlags, flags) << "nothing attached, head turning untouched";
  errors = VM::GetErrorCount();
  // The object must be given as a hashed name; a plain string is turned down with the syntax
  // message before any search.
  Call(a, "attach", {Str("crate")});
  EXPECT_EQ(ErrorSince(errors), "*** DAttach - Error, syntax is ai:attach('object_name') ***\n");
}

TEST_F(AgentScriptTest, AttachRidesTheContainerWithItsOptions) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  AddArchetype("cart", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  ComponentContainer* cart = Make("cart", At(2, 0, 0), (int)H("cart1"));
  ASSERT_NE(cart, nullptr);
  PersonSim* p = a->GetPersonSim();
  // Set beforehand, so that clearing it through the fourth argument can be seen.
  p->SetFlag(HI_HEADTURN);
  unsigned errors = VM::GetErrorCount();
  // The second argument is a number where a boolean is wanted. That is reported, but the call goes
  // on, so a script must not take this report to mean that nothing was attached.
  Call(a, "attach", {Id(H("cart1")), Num(1), Bool(1), Num(0)});
  EXPECT_EQ(ErrorSince(errors), "*** DAttach - Error, syntax is player:attach('object_name', bUseOrientation) ***\n");
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED)) << "attached all the same";
  EXPECT_FALSE(p->TstFlag(HI_HEADTURN)) << "a fourth argument of 0 clears head turning";
  Call(a, "detach");
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED));
  // Counts the work recorded for "ai_detach" after the first detach. The second one finds no
  // attachment and must leave the count as it is.
  const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey("ai_detach"));
  Call(a, "detach");
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey("ai_detach")), acts) << "nothing attached: no work";
}

// "canseepos" casts from the head with the player's filter: a wall only AI
// rays meet does not block it, a wall the player's rays meet does.
TEST_F(AgentScriptTest, CanSeePosCastsAPlayerFilterRayFromTheHead) {
  AiNpc* a = Agent(0, Options{.pos = {0, 1, 0}});
  ASSERT_NE(a, nullptr);
  VM::VarType target = Pos(V_t{0, 1, 10}, 0);
  EXPECT_TRUE(IsTrue(Call(a, "canseepos", {target}))) << "nothing in the way";
  EXPECT_EQ(HavokPhysics::Crc32ToCollisionLayer(H("layer_player")), 18u);
  // Stands halfway between the agent at z = 0 and the target at z = 10, so a ray that collides
  // with its layer cannot miss it.
  hkpRigidBody* wall = Wall("layer_wall_ai");
  EXPECT_TRUE(IsTrue(Call(a, "canseepos", {target}))) << "an AI-only wall";
  // The first wall is taken away so that the next answer depends on the second wall alone.
  HavokPhysics::GetWorld()->removeEntity(wall);
  Wall("layer_wall_player");
  EXPECT_TRUE(IsFalse(Call(a, "canseepos", {target}))) << "a wall the player's rays meet";
  EXPECT_TRUE(IsFalse(Call(a, "canseepos", {Num(3)}))) << "no position";
}

}  // namespace
}  // namespace agenttest

namespace agenttest {
namespace {

// The natives below are lambdas without captures, since they are registered as plain functions.
// They reach the agent through this variable, which must be set before a script calls them.
AiNpc* gRecreated;

// Agent callbacks queued from inside a native that a script function calls
// (its own locals above, the native's argument in slot 0) get the agent's
// table: the create callback through a native standing in for the spawn,
// the delete callback through one standing in for the removal that
// victim:destroy() asks of the spatial manager.
TEST_F(AgentScriptTest, CallbacksQueuedFromInsideANativeGetTheAgentsTable) {
  AiNpc* a = Agent();
  ASSERT_NE(a, nullptr);
  // Kept in a local because the agent is removed before the final comparison, which then needs
  // only the table's address.
  VM::VMObject* table = a->GetZephyrTable();
  ASSERT_NE(table, nullptr);
  // Each function holds two locals across the native call and combines them afterwards. Queuing a
  // callback that overwrote the caller's stack would show as a wrong number in check1 or check2.
  const char script[] =
      "function on_create(t) created = t end\n"
      "function on_delete(t) deleted = t end\n"
      "function spawn_it(victim)\n local x = 5\n local y = 6\n recreate(victim)\n check1 = x * 10 + y\nend\n"
      "function kill_it(victim)\n local x = 1\n local y = 2\n drop(victim)\n check2 = x * 10 + y\nend\n";
  ASSERT_EQ(DScriptMgr::LoadScript(script, (int)strlen(script), "test/kill.ds"), 1);
  gRecreated = a;
  DScriptMgr::AddFunction(
      "recreate", 1,
      [](int, int) { gRecreated->CreateZephyr(VM::GetFunction(VM::GetVar(H("on_create"))), nullptr, nullptr); },
      nullptr);
  DScriptMgr::AddFunction("drop", 1, [](int, int) { gRecreated->Remove(); }, nullptr);
  // Stored on the agent before "drop" runs, because the removal is what queues this callback.
  Call(a, "setdeletecb", {Global("on_delete")});

  // The create side has to go first, since the second function removes the agent that both natives
  // work on.
  HostScriptCall().Table(table).Call(H("spawn_it"));
  HostScriptCall().Table(table).Call(H("kill_it"));
  // The callbacks were only queued so far; on_create and on_delete run here and set the globals
  // checked below.
  DScriptMgr::ExecuteDelayedCalls();
  // The locals 5 and 6 give 5 * 10 + 6 = 56, and 1 and 2 give 12, so both functions found them
  // unchanged after the native returned.
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("check1"))), 56.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("check2"))), 12.0f);
  VM::VarType* created = VM::GetVar(H("created"));
  VM::VarType* deleted = VM::GetVar(H("deleted"));
  ASSERT_TRUE(created && deleted);
  EXPECT_EQ(VM::GetTable(created), table);
  EXPECT_EQ(VM::GetTable(deleted), table);
}

}  // namespace
}  // namespace agenttest
