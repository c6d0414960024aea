// The statistics manager: condition tolerances, firing once, groups and
// their end-of-frame callbacks, resetting groups, tracking, the persistence
// record, and the script definition of groups.

#include "core/byteorder.h"
#include "core/hostnames.h"
#include "tests/gameplay/worldmgr_fixture.h"

namespace worldtest {
namespace {

// Drives StatMgr both directly, through AddGroup, Find and PerformTestCondition, and through
// script functions loaded into the VM, then reads back the entries, their group and the stored
// record. A group joins one or more statistics: meeting a condition marks that entry fired, and
// when all have fired the group is complete and its callback waits for DScriptMgr::Update. Tests
// therefore change values, step the frame, then check. The manager is a singleton made on first
// use, so a test that must not create it looks through HostPeek instead of Get.
class StatMgrTest : public WorldMgrTest {
 protected:
  static PersistenceMgr* Store() { return GameState::GetGamePersistence(); }
  // Looks the record up again on each call, so a test sees the store as it stands now; null when
  // there is no record, as after a Flush with nothing written since.
  static const u8* Record() { return static_cast<const u8*>(Store()->Load(StatMgr::RECORD_KEY)); }
  // The operator is stored as the hash of its name, so an unknown name still builds a condition.
  // AddGroup accepts one, and it then never fires, as the "max" case shows; the script function
  // refuses such a name outright.
  static StatCondition Cond(const char* op, f32 target, f32 reset = 0.0f) {
    return StatCondition{0, target, reset, H(op)};
  }
};

// The tolerance widens the ordered comparisons too: "lt" 3 fires at 3.0005, which is above the
// target but by less than 0.001, and not at 3.002. "neq" is narrowed instead, so 5.0005 still
// counts as equal to 5.
TEST_F(StatMgrTest, ConditionsTestWithinAThousandth) {
  struct Case {
    const char* op;
    f32 target, value;
    bool fires;
  };
  // clang-format off
  const Case cases[] = {
      {"eq",  5, 5.0005f, true},  {"eq",  5, 5.002f, false}, {"eq", 5, 4.9995f, true},
      {"lt",  3, 3.0005f, true},  {"lt",  3, 3.002f, false},
      {"lte", 3, 3.0009f, true},  {"lte", 3, 3.01f,  false},
      {"gt",  3, 2.9995f, true},  {"gt",  3, 2.99f,  false},
      {"gte", 3, 2.9991f, true},  {"gte", 3, 2.99f,  false},
      {"neq", 5, 5.0005f, false}, {"neq", 5, 5.002f, true},
      {"max", 5, 5.0f,    false},  // no such operator
  };
  // clang-format on
  StatMgr& m = StatMgr::Get();
  // A key can be defined only once, so each case takes a fresh one.
  u32 key = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.target) + " " + std::to_string(c.value));
    const StatCondition cond = Cond(c.op, c.target);
    ASSERT_TRUE(m.AddGroup(0, 0, &key, &cond, 1));
    StatEntry* e = m.Find(key);
    ASSERT_NE(e, nullptr);
    // Written straight into the entry, so nothing is tested until the explicit call below.
    e->value = c.value;
    m.PerformTestCondition((int)key);
    EXPECT_EQ(e->fired, c.fires ? 1u : 0u);
    // With a single entry in the group, fired and complete must agree.
    EXPECT_EQ(e->group->complete, c.fires ? 1u : 0u);
    key++;
  }
}

TEST_F(StatMgrTest, AGroupCallsItsCallbackOnceAtTheEndOfTheFrame) {
  ASSERT_TRUE(Load(R"(function init() calls = 0 end
function done(group)
  calls = calls + 1
  got = group
end
function define(reset)
  return statmgr:addgroup('done', reset, 'kills', 'gte', 3, 0, 'hits', 'eq', 2, 1)
end
function add(key, n) statmgr:addstatvalue(key, n) end
function set(key, n) statmgr:setstatvalue(key, n) end
function get(key) return statmgr:getstatvalue(key) end)"));
  Call("init");
  // Slot 0 carries define's argument: false, for a group that does not reset after its callback.
  VM::SetBool(VM::Slot(0), 0);
  DScriptMgr::Call(H("define"), 1, -1);
  StatMgr* m = StatMgr::HostPeek();
  ASSERT_NE(m, nullptr) << "the first native made the manager";
  ASSERT_NE(m->Find(H("kills")), nullptr);
  EXPECT_EQ(m->Find(H("hits"))->value, 1.0f) << "a statistic starts at its reset value";

  // Scripts see a key as a userdata value holding the hash of its name, so the key has to be put
  // in that form; the 2 is the number of arguments.
  auto run = [](const char* fn, const char* key, float n) {
    VM::Put(VM::Slot(0), VM::T_USERDATA, H(key));
    VM::SetNumber(VM::Slot(1), n);
    DScriptMgr::Call(H(fn), 2, -1);
  };
  run("add", "kills", 2);
  run("add", "kills", 1);  // 3: fires
  EXPECT_EQ(m->Find(H("kills"))->fired, 1u);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("calls"), 0.0f) << "one of two";
  run("set", "hits", 2);
  EXPECT_EQ(Number("calls"), 0.0f) << "queued for the end of the frame";
  // Both values meet "gte" 3 while the callback is already queued. Queuing it a second time would
  // show as two calls after the update.
  run("set", "kills", 4);
  run("set", "kills", 3);  // a fired entry does not fire again
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("calls"), 1.0f);
  VM::VarType got = Global("got");
  EXPECT_EQ(got.type, VM::T_USERDATA);
  // The callback is handed the group's definition, as a pointer encoded in 32 bits, and not the
  // group itself.
  EXPECT_EQ(got.value, Ptr32_Encode(m->Find(H("kills"))->group->def));
  EXPECT_EQ(m->Find(H("kills"))->group->complete, 1u);
  // The group stays complete after its callback, so meeting a condition again must not queue
  // another call.
  run("set", "hits", 2);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("calls"), 1.0f);

  VM::Put(VM::Slot(0), VM::T_USERDATA, H("kills"));
  DScriptMgr::Call(H("get"), 1, 210);
  // The last value set, 3, is kept: a fired entry stops testing but still takes new values.
  EXPECT_EQ(VM::GetNumber(VM::AbsSlot(210)), 3.0f);
  VM::Put(VM::Slot(0), VM::T_USERDATA, H("nothing"));
  // Slot 210 still holds the 3 from the call before, so the 0 below must have been written by this
  // one.
  DScriptMgr::Call(H("get"), 1, 210);
  EXPECT_EQ(VM::AbsSlot(210)->type, VM::T_NUMBER);
  EXPECT_EQ(VM::GetNumber(VM::AbsSlot(210)), 0.0f) << "an unknown key gives 0.0";
}

TEST_F(StatMgrTest, AResettingGroupStartsAgainFromItsResetValues) {
  ASSERT_TRUE(Load(R"(function init() calls = 0 end
function done(group) calls = calls + 1 end
function define() statmgr:addgroup('done', true, 'laps', 'gte', 2, 0.5, 'fuel', 'lt', 1, 10) end
function set(key, n) statmgr:setstatvalue(key, n) end)"));
  Call("init");
  Call("define");
  StatMgr* m = StatMgr::HostPeek();
  ASSERT_NE(m, nullptr);
  auto set = [](const char* key, float n) {
    VM::Put(VM::Slot(0), VM::T_USERDATA, H(key));
    VM::SetNumber(VM::Slot(1), n);
    DScriptMgr::Call(H("set"), 2, -1);
  };
  // The second round passes only if the first cleared the fired and complete flags. The reset
  // values must not meet their own conditions: 0.5 is below 2 laps, and 10 is well above 1 fuel.
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    set("laps", 2);
    set("fuel", 0);
    DScriptMgr::Update(0);
    EXPECT_EQ(Number("calls"), (float)round);
    const StatEntry* laps = m->Find(H("laps"));
    EXPECT_EQ(laps->group->complete, 0u);
    EXPECT_EQ(laps->fired, 0u);
    EXPECT_EQ(laps->value, 0.5f);
    EXPECT_EQ(m->Find(H("fuel"))->value, 10.0f);
  }
}

TEST_F(StatMgrTest, TrackingAndThePersistenceRecord) {
  // Emptied before the manager is first made, so the record found below comes from making it.
  Store()->Flush();
  StatMgr& m = StatMgr::Get();
  ASSERT_NE(Record(), nullptr) << "made zeroed with the manager";
  EXPECT_EQ(Store()->SizeOf(StatMgr::RECORD_KEY), 24u);
  for (int i = 0; i < 24; i++) EXPECT_EQ(Record()[i], 0) << i;
  // Tracking starts on although the new record's word for it is 0; the switch reaches the record
  // only with the first change of a value, below.
  EXPECT_EQ(m.mTracking, 1u);

  ASSERT_TRUE(Load(R"(function define() statmgr:addgroup(nil, false, 'coins', 'gte', 100, 0) end
function track(on) statmgr:setenablestattracking(on) end
function set(n) statmgr:setstatvalue('coins', n) end
function load() statmgr:loaddata() end)"));
  Call("define");
  VM::SetNumber(VM::Slot(0), 7);
  DScriptMgr::Call(H("set"), 1, -1);
  EXPECT_EQ(m.Find(H("coins"))->value, 7.0f);
  ASSERT_NE(Record(), nullptr);
  for (int w = 0; w < 5; w++) EXPECT_EQ(ReadBE32(Record() + 4 * w), 0u) << w;
  EXPECT_EQ(ReadBE32(Record() + 20), 1u) << "word 5, big-endian, is the tracking switch";

  // Tracking off: nothing changes and no record is written.
  VM::SetBool(VM::Slot(0), 0);
  DScriptMgr::Call(H("track"), 1, -1);
  EXPECT_EQ(m.mTracking, 0u);
  // Drops the record already written, so that one found after the set could only come from that
  // set.
  Store()->Flush();
  // 100 would meet the condition, so this shows that neither the value nor the fired flag moves.
  VM::SetNumber(VM::Slot(0), 100);
  DScriptMgr::Call(H("set"), 1, -1);
  EXPECT_EQ(m.Find(H("coins"))->value, 7.0f);
  EXPECT_EQ(m.Find(H("coins"))->fired, 0u);
  EXPECT_EQ(Record(), nullptr);

  // loaddata: a missing record is made zeroed; an existing one restores tracking.
  Call("load");
  ASSERT_NE(Record(), nullptr);
  EXPECT_EQ(m.mTracking, 0u);
  u8* p = static_cast<u8*>(Store()->Save(StatMgr::RECORD_KEY, 24));
  // Byte 20 is word 5, the tracking switch, changed in the store behind the manager's back so that
  // only loaddata can bring it in.
  WriteBE32(p + 20, 1);
  Call("load");
  EXPECT_EQ(m.mTracking, 1u);
}

// The rich presence is the console service's: the manager keeps none, so
// setting it changes nothing and reading it gives nil.
TEST_F(StatMgrTest, RichPresenceIsKeptByNoManager) {
  ASSERT_TRUE(Load(R"(function set() statmgr:setrichpresence('racing') end
function get() presence = statmgr:getrichpresence() end)"));
  StatMgr& m = StatMgr::Get();
  const u32 tracking = m.mTracking;
  const unsigned errors = VM::GetErrorCount();
  VM::VarType was;
  VM::SetNumber(&was, 5);
  // Seeds the global with a number, so a getter that returned nothing and left the global alone
  // would be noticed.
  VM::SetVar(H("presence"), &was);
  Call("set");
  Call("get");
  const VM::VarType* presence = VM::GetVar(H("presence"));
  EXPECT_TRUE(!presence || VM::IsNil(presence)) << "the 5 set before is gone";
  EXPECT_EQ(m.mTracking, tracking);
  EXPECT_EQ(VM::GetErrorCount(), errors);
}

// A value left out is 0, although the call before it in the same frame
// left a number in its slot; a key left out is refused with a report.
TEST_F(StatMgrTest, AValueLeftOutIsZero) {
  StatMgr& m = StatMgr::Get();
  ASSERT_TRUE(Load(R"(function define() statmgr:addgroup(nil, false, 'x', 'gte', 100, 0) end
function set() statmgr:setstatvalue('x', 42) statmgr:setstatvalue('x') end
function add() statmgr:setstatvalue('x', 5) statmgr:addstatvalue('x', 42) statmgr:addstatvalue('x') end
function nokey() statmgr:setstatvalue('x', 7) statmgr:setstatvalue() end)"));
  Call("define");
  const unsigned errors = VM::GetErrorCount();
  Call("set");
  EXPECT_EQ(m.Find(H("x"))->value, 0.0f);
  Call("add");
  // 5 + 42 + 0 = 47; reusing the 42 left in the slot would give 89.
  EXPECT_EQ(m.Find(H("x"))->value, 47.0f);
  EXPECT_EQ(VM::GetErrorCount(), errors);
  Call("nokey");
  EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  // The keyless call must not fall back on the key of the call before it, which would have set x
  // to 0.
  EXPECT_EQ(m.Find(H("x"))->value, 7.0f);
}

// A key no group defines reads 0 and takes nothing: said once a key and
// call, naming the key as the script wrote it.
TEST_F(StatMgrTest, AKeyNoGroupDefinesIsSaidOnce) {
  StatMgr& m = StatMgr::Get();
  ASSERT_TRUE(Load(R"(function define() statmgr:addgroup(nil, false, 'coins', 'gte', 100, 0) end
function misspelt() statmgr:addstatvalue('coinz', 5) statmgr:setstatvalue('coinz', 5) return statmgr:getstatvalue('coinz') end
function right() statmgr:addstatvalue('coins', 5) return statmgr:getstatvalue('coins') end)"));
  Call("define");
  // Reports already made are remembered, so they are cleared for the first one here to be printed.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  // Six uses of the unknown key in all, three in each call, for a single line in the log.
  for (int i = 0; i < 2; i++) Call("misspelt");
  Call("right");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.Find(H("coinz")), nullptr);
  EXPECT_EQ(m.Find(H("coins"))->value, 5.0f);
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << "one giver, the script function: " << log;
  EXPECT_NE(std::string::npos, log.find("names the statistic 'coinz', which is not on the disc")) << log;
}

TEST_F(StatMgrTest, MalformedOrDuplicateDefinitionsAreRefusedWhole) {
  ASSERT_TRUE(Load(R"(function good() return statmgr:addgroup(nil, false, 'a', 'eq', 1, 0) end
function dup() return statmgr:addgroup(nil, false, 'b', 'eq', 1, 0, 'a', 'lt', 2, 0) end
function twice() return statmgr:addgroup(nil, false, 'c', 'eq', 1, 0, 'c', 'lt', 2, 0) end
function short() return statmgr:addgroup(nil, false, 'd', 'eq', 1) end
function badop() return statmgr:addgroup(nil, false, 'e', 'about', 1, 0) end
function text() return statmgr:addgroup(nil, false, 'f', 'eq', "one", 0) end
function none() return statmgr:addgroup(nil, false) end)"));
  const int slot = 220;
  DScriptMgr::Call(H("good"), 0, slot);
  EXPECT_EQ(VM::AbsSlot(slot)->value, 1u);
  // In turn: a key already taken by good, a key repeated within one call, a missing reset value,
  // an unknown operator, text for a target, and no statistics at all.
  for (const char* fn : {"dup", "twice", "short", "badop", "text", "none"}) {
    SCOPED_TRACE(fn);
    const unsigned errors = VM::GetErrorCount();
    DScriptMgr::Call(H(fn), 0, slot);
    EXPECT_EQ(VM::AbsSlot(slot)->type, VM::T_BOOLEAN);
    EXPECT_EQ(VM::AbsSlot(slot)->value, 0u);
    EXPECT_EQ(VM::GetErrorCount(), errors + 1);
  }
  StatMgr* m = StatMgr::HostPeek();
  // "b" and the first "c" are valid by themselves, so finding neither shows that nothing is added
  // before the whole list has been checked.
  for (const char* key : {"b", "c", "d", "e", "f"}) EXPECT_EQ(m->Find(H(key)), nullptr) << key;
  EXPECT_NE(m->Find(H("a")), nullptr);
}

TEST_F(StatMgrTest, TheManagerIsASingletonOfLongevity13) {
  EXPECT_EQ(StatMgr::HostPeek(), nullptr);
  // Counted before the first Get, so that the two calls together must add exactly one tracker.
  const u32 trackers = Keystone::Private::SingletonLongevity::NumTrackers();
  StatMgr& a = StatMgr::Get();
  EXPECT_EQ(&StatMgr::Get(), &a);
  EXPECT_EQ(Keystone::Private::SingletonLongevity::NumTrackers(), trackers + 1);
  EXPECT_EQ(StatMgr::LONGEVITY, 13u);
  // The rich-presence natives do not make it.
  StatMgr::HostShutdown();
  StatMgr::RegisterZephyr();
  StatMgr::DGetRichPresence(1, -1);
  StatMgr::DSetRichPresence(2, -1);
  EXPECT_EQ(StatMgr::HostPeek(), nullptr);
}

}  // namespace
}  // namespace worldtest
