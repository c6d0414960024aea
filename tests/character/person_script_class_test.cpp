// The script class "person": its table, the natives through a person's
// table, and weapons given through them, on the sample disc's data.

#include <cmath>
#include <string>
#include <vector>

#include "character/lasercomponent.h"
#include "components/containerscript.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "script/dscriptmgr.h"
#include "tests/character/disc_data_fixture.h"
#include "tests/support/scriptvalues.h"

namespace {

using namespace persontest;
using testvm::Bool;
using testvm::Id;
using testvm::Nil;
using testvm::Num;

// Both functions become globals that Fn looks up. The first leaves its argument in the global got,
// where Got reads it back, so a callback shows that it ran and with what value. The second does
// nothing; it gives the setters a different function object to replace the first with.
const char kScript[] = R"(
function oncb(v) got = v end
function other() end
)";

class PersonScriptClassTest : public DiscDataTest {
 protected:
  // The order matters: the script manager is warmed before the base fixture sets up, and the VM
  // has to exist before the test script can be loaded into it. Tests that look up "oncb" or
  // "other" depend on that load.
  void SetUp() override {
    WarmScriptMgr();
    DiscDataTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the rest would run on a half-made fixture.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/personclass.ds"), 1);
  }
  // Persons let go of their script tables while the VM still exists, then the class table goes,
  // then the VM, and the base fixture last. A person a test has already destroyed is not destroyed
  // twice, but its table is cleared all the same.
  void TearDown() override {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();
    }
    PersonSim::DestroyZephyrClass();
    DScriptMgr::Destroy();
    DiscDataTest::TearDown();
  }

  // The name must be a defined global: GetVar gives null for an unknown one, and the result is
  // dereferenced here without a check.
  static VM::VarType Fn(const char* name) { return *VM::GetVar(H(name)); }
  static VM::VarType Table(VM::VMObject* t) {
    VM::VarType v;
    VM::SetTable(&v, t);
    return v;
  }
  // Makes a VM string, for arguments that are passed as text, such as bone names. Most names in
  // these tests go in as hashed ids through Id instead.
  static VM::VarType Str(const char* text) {
    VM::VarType v;
    VM::SetString(&v, VM::NewString(text));
    return v;
  }
  // A whole number this small is held exactly in a float, so tests can compare with EXPECT_EQ.
  // Reading it back means that the slot or global was not written with a number of its own.
  static constexpr float kUntouched = -12345.0f;
  // Calls the method key on table with args; the result slot starts as a
  // number no native writes.
  static VM::VarType CallOn(VM::VMObject* cls, VM::VMObject* table, const char* key,
                            std::vector<VM::VarType> args = {}) {
    // The class and the person's table are separate parameters, so that a method can still be
    // called on a table whose person is gone, or on a container's table with the container's
    // class.
    VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(cls, H(key)));
    EXPECT_NE(fn, nullptr) << key;
    // Slot 1 takes the table as the method's own object and the arguments follow from slot 2. With
    // two arguments, slots 1 to 3 are filled. Slots beyond the last argument keep whatever an
    // earlier call left there, which one test below makes use of.
    VM::SetTable(VM::Slot(1), table);
    for (size_t i = 0; i < args.size(); i++) *VM::Slot(2 + (int)i) = args[i];
    VM::SetNumber(0, kUntouched);
    // The arguments start at slot 1, their count includes the table itself, and the result goes to
    // slot 0. A call with three arguments therefore passes a count of 4.
    VM::Call(fn, 1, 1 + (int)args.size(), 0);
    return *VM::Slot(0);
  }
  // Asks the person for its class and table on each call, so it needs a person that still has
  // them. For a destroyed person, fetch both beforehand and use CallOn.
  static VM::VarType Call(PersonSim* p, const char* key, std::vector<VM::VarType> args = {}) {
    return CallOn(p->GetZephyrClass(), p->GetZephyrTable(), key, std::move(args));
  }
  // Compares addresses and never reads through c, so it may be asked about a container that has
  // already been deleted.
  static bool Alive(const ComponentContainer* c) {
    for (ComponentContainer* x = ComponentContainerMgr::GetHead(); x; x = x->mpNext)
      if (x == c) return true;
    return false;
  }
  // An unset, nil or non-number global reads as kUntouched. Tests set it to nil to forget an
  // earlier callback and then check that no new one has run.
  static float Got() {
    VM::VarType* v = VM::GetVar(H("got"));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : kUntouched;
  }
  // Gives an empty string when no error was added since the count in before, so a message left by
  // an earlier call cannot satisfy a comparison by accident.
  static std::string LastError(unsigned before) {
    return VM::GetErrorCount() > before ? std::string(VM::GetLastError()) : std::string();
  }
};

// clang-format off
const char* const kKeys[69] = {
    "slot", "name", "position", "angle", "gethealth", "sethealth", "getmaxhealth", "addmaxhealth", "addhealth",
    "getmaxenergy", "setmaxenergy", "addmaxenergy", "getenergy", "setenergy", "addenergy", "getenergyregenrate",
    "setenergyregenrate", "addenergyregenrate", "kill", "faction", "playanim", "blendanim", "setmeleehitcallback",
    "setmagichitcallback", "setfumeshitcallback", "setdeathcallback", "setnodie", "inzone", "dontrender", "freeze",
    "freezepose", "isdead", "sethand", "setweapon", "getweapon", "sethintcomponent", "cancelhintcomponent",
    "attachobject", "attachobjecttobone", "detachobject", "setchartexture", "settexturecolor", "setalpha",
    "sethealthchangedcallback", "setenergychangedcallback", "changeanimtable", "setinvulnerable",
    "setallowturninganims", "switchcharacter", "getmovespeed", "setheadturning", "setrenderindeathscene", "setscale",
    "setanimationspeed", "container", "changedesc", "setmeshgrouprender", "setshadowselectionset", "gettype",
    "settype", "isincapacitated", "getaisectorid", "setdamagemultiplier", "setbreath", "setphysical",
    "setblockreflectcostfactor", "isstruggling", "getcapsuleradius", "firstperson"};
// Runs parallel to kKeys, so a method added to one needs its entry at the same index in the other.
// A count includes the person's table: "sethealth" at index 5 has 2, the table and the value. A
// method with -1 takes a varying number, as "kill" at index 18, which is called below with no
// argument and with one.
const int kCounts[69] = {1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2, -1, 1, -1, -1, 2, 2, 2, 2, 2, 2, 2, 2,
                         3, 1, -1, -1, 1, 3, 1, -1, 3, -1, 2, 5, 2, 2, 2, 2, 2, 2, 3, 1, 2, 2, -1, 2, 1, 2, 3, 2,
                         -1, 2, 1, 1, 2, 2, 2, 2, 1, 1, -1};
// clang-format on

TEST_F(PersonScriptClassTest, TheClassTableHoldsEveryMethodOnceAndIsKeptUntilDestroyed) {
  PersonSim* p = NewPerson();
  VM::VMObject* table = p->GetZephyrClass();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(p->GetZephyrClass(), table) << "made once";
  for (int i = 0; i < 69; i++) {
    VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(table, H(kKeys[i])));
    ASSERT_NE(fn, nullptr) << kKeys[i];
    // The function's registered name is "person_" plus its key, except at index 4, where the key
    // "gethealth" belongs to "person_health".
    const std::string debug = i == 4 ? "person_health" : std::string("person_") + kKeys[i];
    EXPECT_EQ(VM::GetFunctionName(fn), H(debug.c_str())) << kKeys[i];
    EXPECT_EQ(VM::GetFunctionRec(fn)->nParams, kCounts[i]) << kKeys[i];
    // The methods are to be reached through the class table alone. A global of the same name would
    // let a script call one without going through a person.
    EXPECT_EQ(VM::GetVar(H(debug.c_str())), nullptr) << debug << " is no global";
  }
  PersonSim::DestroyZephyrClass();
  // Asking after the destruction has to build a new table. It is not compared with the old
  // pointer, since new memory may lie at the same address; a method found in it shows that it was
  // filled again.
  VM::VMObject* again = p->GetZephyrClass();
  EXPECT_NE(again, nullptr);
  EXPECT_NE(VM::GetFunction(VM::GetTableVar(again, H("kill"))), nullptr);
}

// A table whose person is gone: every method does nothing, reports nothing
// and writes no result.
TEST_F(PersonScriptClassTest, ATableWithoutItsPersonDoesNothing) {
  PersonSim* p = NewPerson();
  // Class and table are fetched while the person lives, because Call would ask the destroyed
  // person for them.
  VM::VMObject* cls = p->GetZephyrClass();
  VM::VMObject* table = p->GetZephyrTable();
  // The test goes on using the table after its person is destroyed, so it holds a lock on it until
  // the last call is done.
  VM::LockObject(table);
  const float health = p->mfHealth;
  p->Destroy();
  const unsigned errors = VM::GetErrorCount();
  for (const char* key : kKeys) {
    // Four arguments and the table make 5, the largest count in kCounts, so no method here is
    // short of arguments. What stops them has to be the absent person.
    VM::VarType r = CallOn(cls, table, key, {Id(0xB4CA7514), Num(2), Num(3), Num(4)});
    EXPECT_TRUE(r.type == VM::T_NUMBER && VM::GetNumber(&r) == kUntouched) << key;
  }
  EXPECT_EQ(VM::GetErrorCount(), errors);
  EXPECT_EQ(p->mfHealth, health);
  VM::UnlockObject(table);
}

TEST_F(PersonScriptClassTest, QueriesAndResultsOnlyToARealSlot) {
  // The engine keeps the angle in radians and the script reads degrees: 1.5707964 * 180 / pi is
  // 90.
  PersonSim* p = NewPerson(Options{.angle = 1.5707964f});
  VM::VarType a = Call(p, "angle");
  EXPECT_NEAR(VM::GetNumber(&a), 90.0f, 1e-3f);
  // The speed is the length of the velocity: the square root of 9 + 16 is 5.
  p->mvVel = V_t{3, 0, 4};
  VM::VarType s = Call(p, "getmovespeed");
  EXPECT_FLOAT_EQ(VM::GetNumber(&s), 5.0f);
  // A stunned person tells the two queries apart: it is incapacitated but not dead.
  p->mnMode = PM_STUNNED;
  EXPECT_EQ(Call(p, "isincapacitated").value, 1u);
  EXPECT_EQ(Call(p, "isdead").value, 0u);
  VM::VarType w = Call(p, "getweapon");
  EXPECT_EQ(w.type, VM::T_NIL) << "no right-hand weapon";

  // "inzone": a person without a zone list is in no zone; a zone that is
  // not an id gives the message and no result.
  ASSERT_EQ(p->GetZoneList(), nullptr);
  VM::VarType z = Call(p, "inzone", {Id(H("zone"))});
  EXPECT_EQ(z.type, VM::T_BOOLEAN);
  EXPECT_EQ(z.value, 0u);
  unsigned before = VM::GetErrorCount();
  z = Call(p, "inzone", {Num(1)});
  EXPECT_EQ(LastError(before), "Error, syntax is person:inzone('zone_name')\n");
  EXPECT_EQ(VM::GetNumber(&z), kUntouched);

  // A native called without a result slot writes nothing.
  VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(p->GetZephyrClass(), H("gethealth")));
  // Done by hand because CallOn always asks for a result in slot 0. Here the last argument is -1,
  // for no result, and the number put in slot 0 must still be there afterwards.
  VM::SetTable(VM::Slot(1), p->GetZephyrTable());
  VM::SetNumber(0, kUntouched);
  VM::Call(fn, 1, 1, -1);
  EXPECT_EQ(VM::GetNumber(0), kUntouched);
}

// Each method converted to the argument reader, called with too few
// arguments after a call that left a function and name hashes in its
// slots, with a number that has no int or with a wrong type: one report and
// the person's numbers, flags, tables, callbacks and weapons as they were. (No SCOPED_TRACE: its first use
// keeps a block of the checked heap for the rest of the program.)
TEST_F(PersonScriptClassTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  PersonSim* p = NewPerson();
  // Neither NaN nor 1e10 fits an int, whose largest value is 2147483647. Converting such a float
  // in C++ is undefined, so the argument reader has to refuse it before the cast.
  const float nan = std::nanf("");
  struct Case {
    const char* key;
    std::vector<VM::VarType> args;
  };
  // The lists leave out a needed argument or put a wrong type or number in one place. All rows run
  // on the same person, so state that one row changed would carry over into the next. A row
  // belongs here only if its call is refused with exactly one report.
  const std::vector<Case> cases = {
      {"addmaxhealth", {}},
      {"addhealth", {}},
      {"setmaxenergy", {}},
      {"addmaxenergy", {}},
      {"setenergy", {}},
      {"addenergy", {}},
      {"setenergyregenrate", {}},
      {"addenergyregenrate", {}},
      {"setdamagemultiplier", {}},
      {"setinvulnerable", {}},
      {"setphysical", {}},
      {"settype", {}},
      {"freeze", {}},
      {"freezepose", {Id(1)}},
      {"changeanimtable", {}},
      {"setanimationspeed", {}},
      {"setalpha", {}},
      {"setscale", {}},
      {"setmeshgrouprender", {Id(1)}},
      {"setshadowselectionset", {}},
      {"setchartexture", {Num(nan)}},
      {"setchartexture", {Num(1e10f)}},
      {"playanim", {Id(1), Num(nan)}},
      // Those that read names, callbacks and weapons.
      {"switchcharacter", {Id(1)}},
      {"changedesc", {}},
      {"setbreath", {}},
      {"sethintcomponent", {Id(1)}},
      {"sethintcomponent", {Id(1), Id(2)}},
      {"attachobject", {Id(1)}},
      {"attachobjecttobone", {Str("head")}},
      {"detachobject", {}},
      {"sethand", {Id(0xB4CA7514u)}},
      {"setweapon", {Id(0xAF572B52u)}},
      {"setmeleehitcallback", {}},
      {"playanim", {Id(1), Num(1), Num(0), Id(5)}},
      {"blendanim", {Id(1), Id(2)}},
      {"blendanim", {Id(1), Num(2), Id(3)}},
      {"settexturecolor", {Id(1), Id(2)}},
      {"inzone", {}},
      {"sethealth", {}},
      {"setblockreflectcostfactor", {}},
  };
  for (const Case& c : cases) {
    // Fills slots 2 to 11 with values a method would gladly take: ids in the even slots, such as
    // 0x1236 in slot 2, and a function in the odd ones. CallOn overwrites just the slots of the
    // arguments given. A method that reads past its argument count then finds a usable name or
    // callback and acts on it, which the checks below would show.
    for (int k = 2; k < 12; k++) *VM::Slot(k) = (k % 2) ? Fn("oncb") : Id(0x1234u + (u32)k);
    // Taken again for each row, so that a failure is put down to the row that caused the change
    // and not to those after it.
    const float health = p->mfMaxHealth, energy = p->mfEnergy, maxEnergy = p->mfMaxEnergy;
    const float regen = p->mfEnergyRegenRate, damage = p->mfDamageMultiplier, scale = p->mfScale;
    const float pose = p->mfFreezePoseTime, reflect = p->mfBlockReflectCostFactor;
    const u64 flags = p->mFlags;
    const int type = p->mnType, table = p->mnAnimTable, mode = p->mnMode, breath = p->mnBreathArchetype;
    const float hint = p->mfHintHeight, hp = p->mfHealth;
    // The sum of both counts also shows an attachment that was accepted but is still waiting for
    // its creation.
    const int attached = p->mnAttached + p->mnAttachPending;
    const PersonSimDesc* desc = p->mpDesc;
    // Object pointers are enough here: a callback wrongly taken from a leftover slot would be the
    // function "oncb" and differ from what was held.
    VM::VMObject* const held[] = {p->mpLoadedCB.Get(), p->mpMeleeHitCB.Get(), p->mpUserAnimCB.Get(),
                                  p->mpUserAnimBlendCB.Get()};
    ComponentContainer* const weapon = p->mapWeapons[WEAPON_RIGHTHAND];
    const unsigned before = VM::GetErrorCount();
    Call(p, c.key, c.args);
    // Exactly one more: a method that went on after its first complaint could report again, and
    // one that took the leftovers would report nothing.
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << c.key << ": " << LastError(before);
    EXPECT_EQ(p->mfMaxHealth, health) << c.key;
    EXPECT_EQ(p->mfEnergy, energy) << c.key;
    EXPECT_EQ(p->mfMaxEnergy, maxEnergy) << c.key;
    EXPECT_EQ(p->mfEnergyRegenRate, regen) << c.key;
    EXPECT_EQ(p->mfDamageMultiplier, damage) << c.key;
    EXPECT_EQ(p->mfScale, scale) << c.key;
    EXPECT_EQ(p->mfFreezePoseTime, pose) << c.key;
    EXPECT_EQ(p->mfBlockReflectCostFactor, reflect) << c.key;
    EXPECT_EQ(p->mFlags, flags) << c.key;
    EXPECT_EQ(p->mnType, type) << c.key;
    EXPECT_EQ(p->mnAnimTable, table) << c.key;
    EXPECT_EQ(p->mnMode, mode) << c.key;
    EXPECT_EQ(p->mnBreathArchetype, breath) << c.key;
    EXPECT_EQ(p->mfHintHeight, hint) << c.key;
    EXPECT_EQ(p->mfHealth, hp) << c.key;
    EXPECT_EQ(p->mnAttached + p->mnAttachPending, attached) << c.key;
    EXPECT_EQ(p->mpDesc, desc) << c.key;
    EXPECT_EQ(p->mpLoadedCB.Get(), held[0]) << c.key;
    EXPECT_EQ(p->mpMeleeHitCB.Get(), held[1]) << c.key;
    EXPECT_EQ(p->mpUserAnimCB.Get(), held[2]) << c.key;
    EXPECT_EQ(p->mpUserAnimBlendCB.Get(), held[3]) << c.key;
    EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], weapon) << c.key;
  }
}

TEST_F(PersonScriptClassTest, HealthEnergyAndKill) {
  PersonSim* p = NewPerson();
  // The expected health values below are worked out with this adjustment, so the test stops here
  // if the descriptor's data has another one.
  ASSERT_FLOAT_EQ(p->mpDesc->adjustment, 0.001f);
  p->mfHealth = 1.0f;
  Call(p, "sethealthchangedcallback", {Fn("oncb")});
  // The adjustment is added on top of the value asked for: going down from 1.0 gives 0.5 - 0.001 =
  // 0.499, and going up from there to 2.0 gives 2.0 + 0.001 = 2.001.
  Call(p, "sethealth", {Num(0.5f)});
  EXPECT_FLOAT_EQ(p->mfHealth, 0.499f);
  EXPECT_EQ(Got(), kUntouched) << "at the end of the frame";
  // Changed callbacks are queued and run by this update. Without it, got would still be unset.
  DScriptMgr::Update(0);
  EXPECT_FLOAT_EQ(Got(), 0.499f);
  Call(p, "sethealth", {Num(2.0f)});
  EXPECT_FLOAT_EQ(p->mfHealth, 2.001f) << "not clamped";
  unsigned before = VM::GetErrorCount();
  Call(p, "sethealth", {Id(1)});
  EXPECT_EQ(LastError(before),
            "Error: Syntax is person:sethealth(float); the value should be in the range of 0.0 to 1.0 ***\n");
  EXPECT_FLOAT_EQ(p->mfHealth, 2.001f);

  // Energy: a lower maximum caps it without a callback; "setenergy" -1
  // gives 0 with one.
  DScriptMgr::Update(0);
  // The update above has run the callback still queued from the change to 2.001, which would
  // otherwise write to got later. Setting got to nil now makes Got report kUntouched until an
  // energy callback runs.
  VM::VarType nil = Nil();
  VM::SetVar(H("got"), &nil);
  Call(p, "setenergychangedcallback", {Fn("oncb")});
  p->mfMaxEnergy = 1.0f;
  p->mfEnergy = 0.8f;
  // Energy 0.8 is above the new maximum of 0.5 and is cut down to it. The update that follows
  // would run a queued callback, so got staying unset shows that there was none.
  Call(p, "setmaxenergy", {Num(0.5f)});
  EXPECT_FLOAT_EQ(p->mfEnergy, 0.5f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Got(), kUntouched);
  Call(p, "setenergy", {Num(-1)});
  EXPECT_EQ(p->mfEnergy, 0.0f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Got(), 0.0f);

  // "kill": none under "nodie" takes health below 0 without a death; one
  // number does nothing; an id is the cause.
  Call(p, "setnodie", {Bool(1)});
  EXPECT_TRUE(p->TstFlag(LO_NODIE));
  p->mfHealth = 1.0f;
  p->mnDeathCause = 0;
  // Health goes to 0 less the adjustment, -0.001. The cause staying 0 is the sign that no death
  // took place.
  Call(p, "kill");
  EXPECT_FLOAT_EQ(p->mfHealth, -0.001f);
  EXPECT_EQ(p->mnDeathCause, 0);
  p->mfHealth = 1.0f;
  Call(p, "kill", {Num(3)});
  EXPECT_EQ(p->mfHealth, 1.0f);
  Call(p, "setnodie", {Bool(0)});
  Call(p, "kill", {Id(ATTACK_MELEE)});
  EXPECT_EQ(p->mnDeathCause, (int)ATTACK_MELEE);
  // A cause no attack type is kept as none, said as written.
  HostNames_Remember(H("attack_melex"), "attack_melex");
  // The word's text was remembered under its hash, which lets the report quote it as written. The
  // report is read from stderr, so the capture has to begin before the call.
  HostNames_ResetReports();
  p->mnDeathCause = 0;
  testing::internal::CaptureStderr();
  Call(p, "kill", {Id(H("attack_melex"))});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p->mnDeathCause, 0);
  EXPECT_NE(log.find("names the attack type 'attack_melex'"), std::string::npos) << log;
  before = VM::GetErrorCount();
  Call(p, "setnodie", {Num(1)});
  EXPECT_EQ(LastError(before), "Error, syntax is person:setnodie(true/false)\n");
}

// Each setter takes a function or nil; anything else gives its message and
// keeps the held one.
TEST_F(PersonScriptClassTest, CallbackSetters) {
  PersonSim* p = NewPerson();
  struct Row {
    const char* key;
    // A pointer to member, so that one loop can check the six callbacks, each through its own
    // setter.
    HostScriptFunctionRef PersonSim::*field;
  };
  // clang-format off
  const Row rows[] = {{"setmeleehitcallback", &PersonSim::mpMeleeHitCB},
                      {"setmagichitcallback", &PersonSim::mpMagicHitCB},
                      {"setfumeshitcallback", &PersonSim::mpFumesHitCB},
                      {"setdeathcallback", &PersonSim::mpDeathCB},
                      {"sethealthchangedcallback", &PersonSim::mpHealthCB},
                      {"setenergychangedcallback", &PersonSim::mpEnergyCB}};
  // clang-format on
  VM::VMObject* oncb = VM::GetFunction(VM::GetVar(H("oncb")));
  VM::VMObject* other = VM::GetFunction(VM::GetVar(H("other")));
  // The steps build on each other. The number is passed while "oncb" is held, so that a refusal
  // can be told from a clearing; "other" then has to replace it, and nil has to leave nothing
  // held.
  for (const Row& r : rows) {
    Call(p, r.key, {Fn("oncb")});
    EXPECT_EQ((p->*r.field).Get(), oncb) << r.key;
    unsigned before = VM::GetErrorCount();
    Call(p, r.key, {Num(1)});
    EXPECT_EQ(LastError(before), std::string("Error, syntax is person:") + r.key + "(function)\n");
    EXPECT_EQ((p->*r.field).Get(), oncb) << r.key << " keeps the held one";
    Call(p, r.key, {Fn("other")});
    EXPECT_EQ((p->*r.field).Get(), other);
    Call(p, r.key, {Nil()});
    EXPECT_EQ((p->*r.field).Get(), nullptr);
  }
}

// "switchcharacter" holds a function or nil as its loaded callback.
TEST_F(PersonScriptClassTest, SwitchCharacterTakesOnlyAFunction) {
  PersonSim* p = NewPerson();
  // The test looks at the callback alone, whatever becomes of the character name. The function is
  // held first, so that the refused number has something to leave in place and nil has something
  // to clear.
  Call(p, "switchcharacter", {Id(H("nosuchcharacter")), Fn("oncb")});
  EXPECT_EQ(p->mpLoadedCB.Get(), VM::GetFunction(VM::GetVar(H("oncb"))));
  unsigned before = VM::GetErrorCount();
  Call(p, "switchcharacter", {Id(H("nosuchcharacter")), Num(2)});
  EXPECT_EQ(LastError(before), "Error, syntax is person:switchcharacter(character, function)\n");
  EXPECT_EQ(p->mpLoadedCB.Get(), VM::GetFunction(VM::GetVar(H("oncb"))));
  Call(p, "switchcharacter", {Id(H("nosuchcharacter")), Nil()});
  EXPECT_EQ(p->mpLoadedCB.Get(), nullptr);
}

TEST_F(PersonScriptClassTest, UserAnimationsFromScripts) {
  PersonSim* p = NewPerson();
  ASSERT_EQ(p->mnMode, PM_IDLE);
  // The id's value is used as the animation number itself, which is why mnUserAnim can be compared
  // with 21 and 22 below.
  Call(p, "playanim", {Id(21), Num(2)});
  ASSERT_EQ(p->mnMode, PM_USERANIM);
  EXPECT_EQ(p->mnUserLoops, 2);
  Call(p, "playanim", {Id(22)});
  EXPECT_EQ(p->mnUserAnim, 21) << "refused in mode 10 without overwrite";
  Call(p, "playanim", {Id(22), Num(3), Bool(1), Fn("oncb")});
  EXPECT_EQ(p->mnUserAnim, 22);
  EXPECT_EQ(p->mpUserAnimCB.Get(), VM::GetFunction(VM::GetVar(H("oncb"))));
  unsigned before = VM::GetErrorCount();
  // Everything else in this call is acceptable, so animation 23 would start if the callback were
  // checked after the switch. The arguments have to be checked before anything changes.
  Call(p, "playanim", {Id(23), Num(1), Bool(1), Num(5)});
  EXPECT_EQ(LastError(before),
            "Error: Syntax is person:playanim('anim_name', nloops=[0-x], isOverwrite=false, end_cb=nil) ***\n");
  EXPECT_EQ(p->mnUserAnim, 22) << "a callback that is no function changes nothing";
  EXPECT_NE(p->mpUserAnimCB.Get(), nullptr);
  Call(p, "playanim");
  EXPECT_EQ(p->mbUserStop, 1) << "no argument stops the loop";

  // "blendanim": restarts in mode 10, 30 / blend time, the flag after.
  p->mbUserStop = 0;
  // 30 / 2.0 gives a blend of 15. HI_BLENDANIM, set by this call, marks the animation as a blended
  // one, which the "playanim" without arguments below then leaves running.
  Call(p, "blendanim", {Id(24), Num(2.0f)});
  EXPECT_EQ(p->mnUserAnim, 24);
  EXPECT_FLOAT_EQ(p->mfUserBlend, 15.0f);
  EXPECT_EQ(p->mnUserLoops, 0);
  EXPECT_TRUE(p->TstFlag(HI_BLENDANIM));
  Call(p, "playanim");
  EXPECT_EQ(p->mbUserStop, 0) << "a blended animation is not stopped";

  // Blend time 0: no blend rather than 30 / 0. The animation cuts in and the
  // blend callback comes with the first frame.
  Call(p, "blendanim", {Id(26), Num(0.0f), Fn("oncb")});
  EXPECT_EQ(p->mnUserAnim, 26);
  EXPECT_EQ(p->mfUserBlend, 0.0f);
  ASSERT_NE(p->mpUserAnimBlendCB.Get(), nullptr);
  // The mode's frame is run by hand, so the frame time it works with has to be set first.
  p->mfFrameTime = 1.0f / 60;
  p->RunModeState();
  EXPECT_EQ(p->mpUserAnimBlendCB.Get(), nullptr) << "called (at the end of the frame) and dropped";

  // The flag is cleared before the call, so that finding it afterwards shows that "blendanim" sets
  // it even when a dead person's mode stays as it is.
  p->SwitchMode(PM_DEAD);
  p->ClrFlag(HI_BLENDANIM);
  Call(p, "blendanim", {Id(25)});
  EXPECT_EQ(p->mnMode, PM_DEAD);
  EXPECT_TRUE(p->TstFlag(HI_BLENDANIM));
  before = VM::GetErrorCount();
  Call(p, "blendanim", {Num(1)});
  EXPECT_EQ(LastError(before), "Error: Syntax is person:blendanim('anim_name', blendtime = 5.0f) \n");
}

// In the in-play report a call counts when it did its work: a play past
// the argument form is reported and still plays; a cancel with nothing to
// cancel, a flag, a callback, a speed or an opacity that is so already,
// changes nothing.
TEST_F(PersonScriptClassTest, ACallCountsWhenItDidItsWork) {
  PersonSim* p = NewPerson();
  // The rows run in order on one person and depend on it: the first "playanim" finds nothing to
  // stop and counts 0, while the same call after an animation has started counts 1. The two
  // "setheadturning" values are read when the table is built, before any call, so the first
  // repeats the present state and the second reverses it.
  const struct {
    const char* key;
    std::vector<VM::VarType> args;
    // How far the method's count rises through this one call, not its total.
    u32 acts;
  } rows[] = {
      {"playanim", {}, 0},
      {"playanim", {Id(21), Num(1), Bool(1), Nil(), Num(9)}, 1},
      {"playanim", {}, 1},
      {"blendanim", {Id(22), Num(2), Nil(), Num(9)}, 1},
      {"setheadturning", {Bool(p->TstFlag(HI_HEADTURN))}, 0},
      {"setheadturning", {Bool(!p->TstFlag(HI_HEADTURN))}, 1},
      {"setdeathcallback", {Fn("oncb")}, 1},
      {"setdeathcallback", {Fn("oncb")}, 0},
      {"setdeathcallback", {Nil()}, 1},
      {"setanimationspeed", {Num(2)}, 1},
      {"setanimationspeed", {Num(2)}, 0},
      {"setalpha", {Num(0.5f)}, 1},
      {"setalpha", {Num(0.5f)}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " with " + std::to_string(r.args.size()) + " arguments");
    // The report files a method under its registered name, "person_" plus the key, and not under
    // the key a script uses.
    const u32 key = InPlay_NameKey((std::string("person_") + r.key).c_str());
    // The same method occurs in several rows and its count runs on, so the count before the call
    // is taken off afterwards.
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    Call(p, r.key, r.args);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, r.acts);
  }
  // Shows that the "blendanim" call with one argument too many really changed the animation and
  // did not just raise the count.
  EXPECT_EQ(p->mnUserAnim, 22);
}

TEST_F(PersonScriptClassTest, FreezePoseScaleAndFlags) {
  PersonSim* p = NewPerson();
  ASSERT_NE(p->GetCharacter(), nullptr);
  Call(p, "freezepose", {Id(21), Num(0.5f)});
  EXPECT_TRUE(p->TstFlag(HI_FROZEN | LO_SCRIPTFREEZE));
  EXPECT_EQ(p->GetCharacter()->mbPhaseLock, 1);
  EXPECT_FLOAT_EQ(p->mfFreezePoseTime, 0.5f);
  p->Unfreeze();
  EXPECT_TRUE(p->TstFlag(HI_FROZEN)) << "no timer ends a script freeze";
  // The script's own "freeze" with false is what ends a script freeze; it also releases the phase
  // lock that "freezepose" put on the character.
  Call(p, "freeze", {Bool(0)});
  EXPECT_FALSE(p->TstFlag(HI_FROZEN | LO_SCRIPTFREEZE));
  EXPECT_EQ(p->GetCharacter()->mbPhaseLock, 0);

  // Growing from 1 to 3 in a time of 2 gives a rate of (3 - 1) / 2 = 1. The person's own scale is
  // 3 at once, while the character moves towards its target.
  Call(p, "setscale", {Num(3), Num(2)});
  EXPECT_EQ(p->mfScale, 3.0f);
  EXPECT_FLOAT_EQ(p->GetCharacter()->mfScaleRate, 1.0f);
  EXPECT_EQ(p->GetCharacter()->mfTargetScale, 3.0f);
  Call(p, "setscale", {Num(2)});
  EXPECT_EQ(p->GetCharacter()->mfScale, 2.0f);
  // A time of 0 scales at once, as without a time: no rate of change / 0
  // (the last case is 0 / 0).
  for (float to : {4.0f, 1.0f, 1.0f}) {
    // The character stands at 2 before the loop, so the changes are 2, -3 and 0. Divided by a time
    // of 0 these would give two infinities and a NaN, which the finite check would catch.
    Call(p, "setscale", {Num(to), Num(0)});
    EXPECT_EQ(p->GetCharacter()->mfScale, to);
    EXPECT_EQ(p->GetCharacter()->mfTargetScale, to);
    EXPECT_TRUE(std::isfinite(p->GetCharacter()->mfScaleRate)) << to;
  }

  Call(p, "setinvulnerable", {Bool(1)});
  // The number 1 is accepted as true here, whereas "setnodie" reports a number as an error. The
  // two methods read their flag by different rules, so they cannot simply share one reader.
  Call(p, "setheadturning", {Num(1)});
  EXPECT_TRUE(p->TstFlag(LO_KNOCKINVUL | HI_HEADTURN));
  Call(p, "setinvulnerable", {Bool(0)});
  EXPECT_FALSE(p->TstFlag(LO_KNOCKINVUL));
  Call(p, "settype", {Id(0x1234)});
  VM::VarType t = Call(p, "gettype");
  EXPECT_EQ(t.value, 0x1234u);
  Call(p, "setblockreflectcostfactor", {Num(0.25f)});
  EXPECT_EQ(p->mfBlockReflectCostFactor, 0.25f);
}

TEST_F(PersonScriptClassTest, ChangeDescRefusesWhatIsNoPersonDescriptor) {
  PersonSim* p = NewPerson(Options{.desc = "brawler"});
  const PersonSimDesc* desc = p->mpDesc;
  // The person starts as "brawler", and both ids have to leave that descriptor in place. At least
  // one error is required and not exactly one, so a further report on the way does not fail the
  // test.
  for (u32 id : {H("nosuchperson"), H("brawler_swing")}) {
    unsigned before = VM::GetErrorCount();
    Call(p, "changedesc", {Id(id)});
    EXPECT_GT(VM::GetErrorCount(), before);
    EXPECT_EQ(p->mpDesc, desc);
  }
  Call(p, "changedesc", {Id(H("sparrer"))});
  EXPECT_EQ(p->mpDesc, Desc("sparrer"));
}

// A weapon given through the script: placed, owning every attack component
// of its tree; the old one released; nil takes it away.
TEST_F(PersonScriptClassTest, SetWeaponOwnsTheTreeAndReleasesTheOld) {
  PersonSim* p = NewPerson(Options{.desc = "brawler"});
  ComponentContainer* club = Make("brawler_club");
  ASSERT_NE(club, nullptr);
  // With this flag the container is deleted when its last lock goes, which is how the test can
  // later see that the person let go of it.
  club->SetFlags(CCF_DELETEWHENUNLOCKED);
  // Made as a child of the club, so that the weapon is a tree with an attack phantom at the top
  // and a laser below. Setting the owner on the club alone would miss the laser.
  ComponentContainer* gun = Make("laser_gun", kIdentity, 0, club);
  ASSERT_NE(gun, nullptr);
  auto* phantom = static_cast<AttackPhantomComponent*>(club->GetComponentByType(AttackPhantomComponent::TYPE));
  auto* laser = static_cast<LaserComponent*>(gun->GetComponentByType(LaserComponent::TYPE));
  ASSERT_TRUE(phantom && laser);

  // Make leaves one lock on the club and the person adds its own, which makes 2. The release below
  // brings it to 1, the person's.
  Call(p, "setweapon", {Id(0xAF572B52), Table(club->GetZephyrTable())});
  EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], club);
  club->Release();  // the creation lock: the person keeps its own
  EXPECT_EQ(club->GetLockCount(), 1);
  EXPECT_EQ(phantom->GetOwner(), p);
  EXPECT_EQ(phantom->IsOwnerPerson(), 1);
  EXPECT_EQ(laser->GetPersonOwner(), p) << "children too";
  VM::VarType w = Call(p, "getweapon");
  EXPECT_EQ(VM::GetTable(&w), club->GetZephyrTable());

  // An unknown location: a message, nothing changes.
  unsigned before = VM::GetErrorCount();
  ComponentContainer* other = Make("brawler_club");
  other->SetFlags(CCF_DELETEWHENUNLOCKED);
  // The lock count of 1 is the creation lock alone: a refused location must not leave a lock
  // behind, or the container could never be deleted.
  Call(p, "setweapon", {Id(H("tail")), Table(other->GetZephyrTable())});
  EXPECT_GT(VM::GetErrorCount(), before);
  EXPECT_EQ(other->GetLockCount(), 1);
  // A fourth argument to "setweapon" is refused.
  before = VM::GetErrorCount();
  Call(p, "setweapon", {Id(0xAF572B52), Table(other->GetZephyrTable()), Num(1)});
  EXPECT_EQ(LastError(before),
            "Error: Expected 1 or 2 parameters! Syntax is "
            "person:setweapon(left_hand/right_hand/left_foot/right_foot, weapon_name) ***\n");
  EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], club);

  // "sethand" with a number as offset acts as without one; another offset
  // gives its message.
  before = VM::GetErrorCount();
  Call(p, "sethand", {Id(0xB4CA7514), Table(other->GetZephyrTable()), Str("x")});
  EXPECT_EQ(LastError(before), "Error: Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n");
  // The new weapon ends with two locks, the creation lock and the person's. The club loses its
  // last one when it is replaced and is deleted, so from here on its pointer may be compared but
  // not read.
  Call(p, "sethand", {Id(0xB4CA7514), Table(other->GetZephyrTable()), Num(0.5f)});
  EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], other);
  EXPECT_EQ(other->GetLockCount(), 2);
  EXPECT_FALSE(Alive(club)) << "the old one released and gone";

  Call(p, "setweapon", {Id(0xAF572B52), Nil()});
  EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], nullptr);
  EXPECT_EQ(p->mpRightWeaponMesh, nullptr);
  EXPECT_EQ(Call(p, "getweapon").type, VM::T_NIL);
  // The nil above gave back the person's lock, so this releases the creation lock, the last one
  // left.
  other->Release();
}

// A container the engine holds and hands to scripts survives any "release"
// a script makes on it: the holder keeps its lock, frames run, and the
// holder lets it go without touching freed memory.
TEST_F(PersonScriptClassTest, EngineHeldContainersSurviveAScriptsRelease) {
  struct Getter {
    const char* key;
    // Reads the engine's own pointer, to compare with the table the script method hands out.
    ComponentContainer* (*held)(PersonSim*);
  };
  const Getter kGetters[] = {
      {"getweapon", [](PersonSim* p) { return p->mapWeapons[WEAPON_RIGHTHAND]; }},
      {"container", [](PersonSim* p) { return p->mpContainer; }},
  };
  for (const Getter& g : kGetters) {
    SCOPED_TRACE(g.key);
    PersonSim* p = NewPerson(Options{.desc = "brawler"});
    ComponentContainer* club = Make("brawler_club");
    ASSERT_NE(club, nullptr);
    club->SetFlags(CCF_DELETEWHENUNLOCKED);
    p->SetWeapon(WEAPON_RIGHTHAND, club, 0);  // the creation lock handed over: the person's only lock
    ComponentContainer* c = g.held(p);
    ASSERT_NE(c, nullptr);
    // Read and not assumed: the weapon has the one lock handed over above, but nothing says the
    // same of the person's own container.
    const int locks = c->GetLockCount();
    VM::VarType t = Call(p, g.key);
    ASSERT_EQ(VM::GetTable(&t), c->GetZephyrTable());
    unsigned before = VM::GetErrorCount();
    // Three tries are more than the weapon's single lock, so accepting even one of them would
    // delete it while the person still points to it.
    for (int i = 0; i < 3; i++) CallOn(c->GetZephyrClass(), VM::GetTable(&t), "release");
    EXPECT_EQ(VM::GetErrorCount(), before + 3) << "each refusal reported";
    EXPECT_EQ(c->GetLockCount(), locks);
    EXPECT_TRUE(Alive(c));
    EXPECT_EQ(g.held(p), c);
    // Runs both updates for ten frames, since a container wrongly freed would first be touched
    // here and not in the release itself.
    for (int f = 0; f < 10; f++) {
      p->Update(1.0f / 30);
      ComponentContainerMgr::Update(1.0f / 30);
    }
    EXPECT_TRUE(Alive(club));
    Call(p, "setweapon", {Id(0xAF572B52), Nil()});
    EXPECT_FALSE(Alive(club)) << "the person's lock was the last";
    // Ends this person before the next getter makes its own. TearDown sees that it is no longer
    // active and does not destroy it again.
    p->Destroy();
  }
}

TEST_F(PersonScriptClassTest, AShieldMaterialMakesAShield) {
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  ComponentContainer* shield = Make("enemy_shield");
  ASSERT_NE(shield, nullptr);
  shield->SetFlags(CCF_DELETEWHENUNLOCKED);
  // Any shield the person came with is removed first, so that DoShield giving 1 afterwards must
  // come from the container handed over by the script.
  p->DestroyShield();
  ASSERT_EQ(p->DoShield(), 0);
  Call(p, "sethand", {Id(0x7A67E768), Table(shield->GetZephyrTable())});
  EXPECT_EQ(p->mapWeapons[WEAPON_LEFTHAND], shield);
  EXPECT_EQ(p->DoShield(), 1);
  EXPECT_EQ(p->mnShieldSlot, WEAPON_LEFTHAND);
}

// An archetype whose ROM instance cannot be made keeps the old weapon.
TEST_F(PersonScriptClassTest, AnArchetypeWithoutAnInstanceKeepsTheOldWeapon) {
  PersonSim* p = NewPerson(Options{.desc = "brawler"});
  ComponentContainer* club = Make("brawler_club");
  club->SetFlags(CCF_DELETEWHENUNLOCKED);
  Call(p, "sethand", {Id(0xB4CA7514), Table(club->GetZephyrTable())});
  ASSERT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], club);
  club->Release();
  // An id in place of a table names an archetype to be created. Since that fails here, the old
  // weapon may be released only once the new one exists. Both methods have to keep to this.
  Call(p, "sethand", {Id(0xB4CA7514), Id(H("no_such_instance"))});
  Call(p, "setweapon", {Id(0xAF572B52), Id(H("no_such_instance"))});
  EXPECT_EQ(p->mapWeapons[WEAPON_RIGHTHAND], club);
  // A hand that is neither has no marker for an archetype.
  // Said too, as the word was written.
  unsigned before = VM::GetErrorCount();
  HostNames_Remember(H("lefft"), "lefft");
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  // This mistake is reported twice, as a script error with the syntax and on stderr with the
  // misspelt word, and both are checked.
  Call(p, "sethand", {Id(H("lefft")), Id(H("brawler_club"))});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(LastError(before), "Error: Syntax is person:sethand(left/right_hand, weapon_name, offset) ***\n");
  EXPECT_NE(log.find("names the hand 'lefft'"), std::string::npos) << log;
  EXPECT_EQ(club->GetLockCount(), 1);
}

TEST_F(PersonScriptClassTest, AttachmentsAreBoundedAndHintsWaitForTheirContainer) {
  PersonSim* p = NewPerson();
  unsigned before = VM::GetErrorCount();
  // No placed object has these ids here: each creation is refused at once,
  // so nothing waits and the slots stay free.
  for (int i = 0; i < PersonSim::MAX_ATTACHED; i++) Call(p, "attachobject", {Id(PERSON_MARKER_SELF), Id(H("empty"))});
  Call(p, "attachobjecttobone", {Str("nosuchbone"), Id(H("empty"))});
  EXPECT_EQ(VM::GetErrorCount(), before);
  EXPECT_EQ(p->mnAttached + p->mnAttachPending, 0);
  // A refused creation has to give its request back. One left taken would count against the limit
  // for good.
  for (auto& r : p->maAttachRequests) EXPECT_EQ(r.person, nullptr);

  // Six requests that wait (held by hand, as streamed creations would): a
  // seventh is refused with an error and changes nothing.
  for (int i = 0; i < PersonSim::MAX_ATTACH_REQUESTS; i++) {
    // Each request gets a different archetype, the hash plus its index, so that the check below
    // can tell whether the refused call overwrote one. The pending count is raised along with it,
    // as the limit is on attached and pending together.
    p->maAttachRequests[i] = PersonSim::AttachRequest{p, (int)H("empty") + i, PERSON_MARKER_SELF, 0, {}};
    p->mnAttachPending++;
  }
  Call(p, "attachobject", {Id(PERSON_MARKER_SELF), Id(H("empty"))});
  EXPECT_GT(VM::GetErrorCount(), before);
  Call(p, "attachobjecttobone", {Str("nosuchbone"), Id(H("empty"))});
  EXPECT_EQ(p->mnAttached + p->mnAttachPending, PersonSim::MAX_ATTACHED) << "the seventh is refused";
  for (int i = 0; i < PersonSim::MAX_ATTACH_REQUESTS; i++)
    EXPECT_EQ(p->maAttachRequests[i].archetype, (int)H("empty") + i);
  // No creation will ever arrive for these made-up requests, so they are cleared by hand together
  // with their count before the person is used or destroyed.
  for (auto& r : p->maAttachRequests) r = PersonSim::AttachRequest{};
  p->mnAttachPending = 0;

  PersonSim* q = NewPerson();
  // The height is stored even though the creation is refused, so it does not tell whether a hint
  // is on its way; HI_HINTPENDING does.
  Call(q, "sethintcomponent", {Id(H("empty")), Num(2)});
  EXPECT_FALSE(q->TstFlag(HI_HINTPENDING)) << "refused at once: nothing to wait for";
  EXPECT_EQ(q->mfHintHeight, 2.0f);
  q->SetFlag(HI_HINTPENDING);  // as a creation that waits
  ComponentContainer* hint = Make("brawler_club");
  // Called directly in place of the streaming. Its arrival ends the waiting and puts the container
  // in the person's hands, which "cancelhintcomponent" then undoes.
  PersonSim::HintCreationCB(q, hint);  // as the streamed creation arrives
  EXPECT_FALSE(q->TstFlag(HI_HINTPENDING));
  ASSERT_NE(q->mpHintContainer.Get(), nullptr);
  Call(q, "cancelhintcomponent");
  EXPECT_EQ(q->mpHintContainer.Get(), nullptr);
}

}  // namespace

// The persons script (tests/data/character/persons.ds) arms a disc person through its class, hurts
// it and kills it; its death function runs after the death move; "isdead" tells the two apart.
TEST_F(PersonScriptClassTest, TheDiscScriptArmsHurtsAndKillsADiscPerson) {
  // The file's bytes have no terminating zero, so the load goes by the size passed with them.
  const std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/tests/data/character/persons.ds");
  ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(),
                                   "persons.ds"),
            1);
  ContainerScript_CreateMgrGlobal();
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  Step(p);
  // A plain script function takes the person's table as its first argument in slot 0, unlike
  // CallOn, which keeps slot 0 for the result. The 1 is the number of arguments and -1 asks for no
  // result.
  auto run = [&](const char* fn) {
    VM::SetTable(VM::Slot(0), p->GetZephyrTable());
    DScriptMgr::Call(H(fn), 1, -1);
  };
  const unsigned errors = VM::GetErrorCount();
  run("persons_arm");
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  ComponentContainer* club = p->mapWeapons[WEAPON_RIGHTHAND];
  ASSERT_NE(club, nullptr);
  // A second lock here would mean that the creation lock was never given up, and the club would
  // outlive the person.
  EXPECT_EQ(club->GetLockCount(), 1) << "held by the person alone";
  auto* phantom = static_cast<AttackPhantomComponent*>(club->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(phantom, nullptr);
  EXPECT_EQ(phantom->GetOwner(), p);
  ASSERT_NE(p->mapWeapons[WEAPON_LEFTHAND], nullptr);
  EXPECT_EQ(p->DoShield(), 1);

  p->mfHealth = 1.0f;
  run("persons_hurt");
  DScriptMgr::Update(0);
  // The script's health callback has run in the update above, so its global holds 0.5 less the
  // descriptor's adjustment, as with a direct "sethealth".
  EXPECT_FLOAT_EQ(VM::GetNumber(VM::GetVar(H("persons_health"))), 0.5f - p->mpDesc->adjustment);

  // "isdead": false for the living person, true once the kill took it.
  VM::VarType dead = Call(p, "isdead");
  EXPECT_EQ(dead.type, VM::T_BOOLEAN);
  EXPECT_EQ(dead.value, 0u) << "hurt, not dead";
  run("persons_kill");
  Step(p);
  EXPECT_EQ(p->mnMode, PM_DEAD);
  // The script's "isdead" is already true once the person is in PM_DEAD, while the engine's IsDead
  // may need further steps until the death move is over. The loop below allows ten for that.
  dead = Call(p, "isdead");
  EXPECT_EQ(dead.type, VM::T_BOOLEAN);
  EXPECT_EQ(dead.value, 1u) << "killed";
  for (int i = 0; i < 10 && !p->IsDead(); i++) Step(p);
  ASSERT_TRUE(p->IsDead());
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("persons_deaths"))), 0.0f) << "not before the end of the frame";
  // The death function is queued like the other callbacks: the count is still 0 after the death
  // move and becomes 1 in this update, so it ran once.
  DScriptMgr::Update(0);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("persons_deaths"))), 1.0f);
}
