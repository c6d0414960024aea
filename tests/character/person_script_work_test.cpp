// The script class "person" doing its work: each method called through the
// class table on a live person with valid arguments, and its effect checked
// (a field, a returned value, a container made). On the sample disc's data
// with the sample city's placed objects, so that weapons and attached
// objects made from a placed object's id are really made.

#include <functional>
#include <vector>

#include "ai/maparea.h"
#include "ai/mapcellmgr.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/lightmgr.h"
#include "script/dscriptmgr.h"
#include "tests/character/disc_data_fixture.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/support/scriptvalues.h"

namespace {

using namespace persontest;
using testvm::Bool;
using testvm::Id;
using testvm::Num;
using testvm::Str;

// Drives the person natives through the script class table and checks what each leaves on the
// person, in its return value or in the containers it makes. One test runs a table of rows, each
// on a fresh person; the other two follow detaching and the AI sector through several steps.
// Containers are made by requests that a later frame of the container manager fulfils, so Run
// stands between such a call and its check. The mScripts, mLights and mMap flags record how far
// the set-up got, and TearDown takes down only what they name.
constexpr u32 kRightHand = 0xB4CA7514;      // "sethand"'s right hand
constexpr u32 kRightHandSlot = 0xAF572B52;  // "setweapon"'s right hand

class PersonScriptWorkTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    // A failed ASSERT in a called function leaves only that function, so SetUp has to ask for the
    // failure and stop by itself.
    if (HasFatalFailure()) return;
    DiscData_Load();
    if (HasFatalFailure()) return;
    ASSERT_NE(LightMgr::Create(), nullptr);  // each person's light state, updated by a frozen pose
    // Set only once the manager exists. A set-up that stops earlier leaves it false, and TearDown
    // then skips LightMgr::Destroy.
    mLights = true;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    mScripts = true;
    Open(BakedDisc(), {{RomInstanceStr::kType, "cities/sample/sample_r"}});
    // Resident, so that a container from its id is made at once.
    RomInstanceStr* placed = Load<RomInstanceStr>("fx_spawn");
    ASSERT_TRUE(placed && placed->RomInstance()) << "the city places \"fx_spawn\"";
  }
  void TearDown() override {
    // Persons go first, while the script, light and stream managers they use still exist. One that
    // a test already destroyed is inactive and only has its table pointer cleared.
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();
    }
    // The copies of "fx_spawn" hold themselves for half a second: gone
    // before the stream units they were made from.
    if (mOpen) Run(60);
    // The 60 frames above are one second of container time, twice the half second that the copies
    // hold themselves.
    DropPersons();  // their light states go before the light manager
    if (mMap) {
      // The map manager was created with the stream heap current, so it is destroyed under the
      // same heap.
      HeapScope in(mStreamHeap);
      MapCellMgr::Destroy();
    }
    if (mLights) LightMgr::Destroy();
    if (mScripts) {
      // The script class is taken down while the script manager still runs.
      PersonSim::DestroyZephyrClass();
      DScriptMgr::Destroy();
    }
    PersonStreamTest::TearDown();
  }
  static VM::VarType Call(PersonSim* p, const char* key, const std::vector<VM::VarType>& args = {}) {
    // Unlike the row loop, this does not look at the VM's error count. A test that cares takes the
    // count before its calls and compares it after.
    return testvm::CallMethod(p->GetZephyrClass(), p->GetZephyrTable(), key, args);
  }
  // Runs the container manager: streamed creations arrive.
  static void Run(int frames) {
    for (int i = 0; i < frames; i++) {
      // Both managers advance by the same step, factories before containers, so Run(1) is one
      // frame of 1/60 s.
      ComponentFactoryMgr::Update(1.0f / 60);
      ComponentContainerMgr::Update(1.0f / 60);
    }
  }
  bool mScripts = false;
  bool mLights = false;
  bool mMap = false;
};

// Each row: a person of the "brawler" descriptor, made ready, one call, its
// effect (a failure's line names its row). No error may be reported. (No
// SCOPED_TRACE: its first use keeps a block of the checked heap.)
TEST_F(PersonScriptWorkTest, EveryMethodDoesItsWorkOnALivePerson) {
  using Args = std::function<std::vector<VM::VarType>()>;
  // One case of the table. The loop runs ready, then args, then the call, then check, which gets
  // the person and the value the native returned.
  struct Row {
    const char* key;
    Args args;
    std::function<void(PersonSim*)> ready;
    std::function<void(PersonSim*, const VM::VarType&)> check;
  };
  auto none = [](PersonSim*) {};
  // A flag's setter called with on (0 or 1), the flag the other way before.
  auto flag = [](const char* key, u64 mask, int on) {
    // The flag starts as the opposite of what the call asks for, so a setter that does nothing
    // fails. With on = 0, ready sets the flag and the check expects it cleared.
    return Row{key, [on] { return std::vector<VM::VarType>{Num((float)on)}; },
               [mask, on](PersonSim* p) { p->SetFlag(mask, !on); },
               [mask, on](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->TstFlag(mask), on != 0) << on; }};
  };
  // Any result that is not a number becomes -1, which no row expects, so a wrong type fails the
  // comparison instead of being read as a number.
  auto number = [](const VM::VarType& r) { return VM::IsNumber(&r) ? VM::GetNumber(&r) : -1.0f; };
  // Some checks capture number by reference, so the rows must not outlive this test body.
  const Row rows[] = {
      // Queries.
      {"slot", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->mnPlayer = 2; },
       [&](PersonSim* p, const VM::VarType& r) {
         EXPECT_EQ(number(r), 2.0f);
         // Puts the player number back before the loop destroys this person.
         p->mnPlayer = 0;
       }},
      {"name", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->SetName((int)H("bert")); },
       [](PersonSim*, const VM::VarType& r) {
         // Names and other ids come back as userdata whose value is the id itself, not as a script
         // number, which is why these rows compare r.value directly.
         EXPECT_EQ(r.type, VM::T_USERDATA);
         EXPECT_EQ(r.value, H("bert"));
       }},
      {"faction", [] { return std::vector<VM::VarType>{}; }, none,
       [](PersonSim* p, const VM::VarType& r) {
         EXPECT_EQ(r.type, VM::T_USERDATA);
         // Without this, a descriptor with no group would let the comparison below pass with zero
         // on both sides.
         EXPECT_NE(p->mpDesc->triggerGroup, 0u) << "\"enemies\"";
         EXPECT_EQ(r.value, p->mpDesc->triggerGroup);
       }},
      {"getcapsuleradius", [] { return std::vector<VM::VarType>{}; }, none,
       [&](PersonSim*, const VM::VarType& r) { EXPECT_FLOAT_EQ(number(r), 0.4f); }},
      {"isstruggling", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->mnMode = PM_STRUGGLE; },
       [](PersonSim*, const VM::VarType& r) {
         EXPECT_EQ(r.type, VM::T_BOOLEAN);
         EXPECT_EQ(r.value, 1u);
       }},
      {"isstruggling", [] { return std::vector<VM::VarType>{}; }, none,
       [](PersonSim*, const VM::VarType& r) {
         EXPECT_EQ(r.type, VM::T_BOOLEAN);
         EXPECT_EQ(r.value, 0u) << "a person standing";
       }},
      // The last of the four modes that count.
      {"isincapacitated", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->mnMode = PM_STRUGGLE; },
       [](PersonSim*, const VM::VarType& r) { EXPECT_EQ(r.value, 1u); }},
      {"isincapacitated", [] { return std::vector<VM::VarType>{}; }, none,
       [](PersonSim*, const VM::VarType& r) {
         EXPECT_EQ(r.type, VM::T_BOOLEAN);
         EXPECT_EQ(r.value, 0u) << "idle";
       }},
      // Health.
      {"addmaxhealth", [] { return std::vector<VM::VarType>{Num(0.5f)}; },
       [](PersonSim* p) { p->mfMaxHealth = 2.0f; },
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfMaxHealth, 2.5f); }},
      {"addhealth", [] { return std::vector<VM::VarType>{Num(1.5f)}; },
       [](PersonSim* p) {
         // The maximum is raised to 4 so that 1 + 1.5 = 2.5 stays below it and the whole amount
         // shows.
         p->mfMaxHealth = 4.0f;
         p->mfHealth = 1.0f;
       },
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfHealth, 2.5f); }},
      // Energy.
      {"getenergy", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->mfEnergy = 0.375f; },
       [&](PersonSim*, const VM::VarType& r) { EXPECT_EQ(number(r), 0.375f); }},
      {"getmaxenergy", [] { return std::vector<VM::VarType>{}; }, [](PersonSim* p) { p->mfMaxEnergy = 3.5f; },
       [&](PersonSim*, const VM::VarType& r) { EXPECT_EQ(number(r), 3.5f); }},
      {"addmaxenergy", [] { return std::vector<VM::VarType>{Num(-0.5f)}; },
       [](PersonSim* p) { p->mfMaxEnergy = p->mfEnergy = 1.0f; },
       [](PersonSim* p, const VM::VarType&) {
         // Adding -0.5 to a maximum of 1 gives 0.5. The energy stood at the old maximum of 1, so
         // it has to come down with it.
         EXPECT_EQ(p->mfMaxEnergy, 0.5f);
         EXPECT_EQ(p->mfEnergy, 0.5f) << "capped at the new maximum";
       }},
      {"addenergy", [] { return std::vector<VM::VarType>{Num(0.5f)}; },
       [](PersonSim* p) {
         // 0.25 + 0.5 = 0.75 stays under the maximum of 1, so this row sees the plain sum; the
         // next adds 2 and meets the cap.
         p->mfMaxEnergy = 1.0f;
         p->mfEnergy = 0.25f;
       },
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfEnergy, 0.75f); }},
      {"addenergy", [] { return std::vector<VM::VarType>{Num(2.0f)}; },
       [](PersonSim* p) {
         // The plain sum would be 2.25, well over the maximum of 1.
         p->mfMaxEnergy = 1.0f;
         p->mfEnergy = 0.25f;
       },
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfEnergy, 1.0f) << "capped at the maximum"; }},
      {"getenergyregenrate", [] { return std::vector<VM::VarType>{}; },
       [](PersonSim* p) { p->mfEnergyRegenRate = 0.125f; },
       [&](PersonSim*, const VM::VarType& r) { EXPECT_EQ(number(r), 0.125f); }},
      {"setenergyregenrate", [] { return std::vector<VM::VarType>{Num(0.75f)}; }, none,
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfEnergyRegenRate, 0.75f); }},
      {"addenergyregenrate", [] { return std::vector<VM::VarType>{Num(0.25f)}; },
       [](PersonSim* p) { p->mfEnergyRegenRate = 0.5f; },
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfEnergyRegenRate, 0.75f); }},
      {"setdamagemultiplier", [] { return std::vector<VM::VarType>{Num(2.5f)}; }, none,
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mfDamageMultiplier, 2.5f); }},
      // Flags and state.
      {"dontrender", [] { return std::vector<VM::VarType>{Bool(1)}; }, none,
       [](PersonSim* p, const VM::VarType&) { EXPECT_TRUE(p->TstFlag(HI_DONTRENDER)); }},
      flag("setinvulnerable", LO_KNOCKINVUL, 1),
      flag("setinvulnerable", LO_KNOCKINVUL, 0),
      flag("setheadturning", HI_HEADTURN, 1),
      flag("setheadturning", HI_HEADTURN, 0),
      flag("setallowturninganims", LO_TURNANIMS, 1),
      flag("setallowturninganims", LO_TURNANIMS, 0),
      flag("setrenderindeathscene", LO_DEATHSCENE, 1),
      flag("setrenderindeathscene", LO_DEATHSCENE, 0),
      {"setphysical", [] { return std::vector<VM::VarType>{Num(1)}; },
       [](PersonSim* p) { p->ClrFlag(LO_PHYSICAL | LO_PHYSICALINTERNAL); },
       [](PersonSim* p, const VM::VarType&) {
         // The two flags are tested one at a time, so that one being set cannot hide that the
         // other is not.
         EXPECT_TRUE(p->TstFlag(LO_PHYSICAL));
         EXPECT_TRUE(p->TstFlag(LO_PHYSICALINTERNAL));
       }},
      {"setphysical", [] { return std::vector<VM::VarType>{Num(0)}; },
       [](PersonSim* p) { p->SetFlag(LO_PHYSICAL | LO_PHYSICALINTERNAL); },
       [](PersonSim* p, const VM::VarType&) { EXPECT_FALSE(p->TstFlag(LO_PHYSICAL | LO_PHYSICALINTERNAL)); }},
      {"freezepose", [] { return std::vector<VM::VarType>{Id(21), Num(0.5f)}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         EXPECT_NE(p->GetLightState(), nullptr) << "updated with the pose";
         EXPECT_TRUE(p->TstFlag(HI_FROZEN | LO_SCRIPTFREEZE));
         EXPECT_EQ(p->mfFreezePoseTime, 0.5f);
         // An ASSERT inside a check leaves only that lambda. The loop still destroys the person
         // and goes on to the next row.
         ASSERT_NE(p->GetCharacter(), nullptr);
         EXPECT_EQ(p->GetCharacter()->mbPhaseLock, 1);
       }},
      // The model.
      {"changeanimtable", [] { return std::vector<VM::VarType>{Id(H("frame_anims"))}; }, none,
       [](PersonSim* p, const VM::VarType&) { EXPECT_EQ(p->mnAnimTable, (int)H("frame_anims")); }},
      {"setanimationspeed", [] { return std::vector<VM::VarType>{Num(0.5f)}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         ASSERT_NE(p->GetCharacter(), nullptr);
         EXPECT_EQ(p->GetCharacter()->mfMainSpeed, 0.5f);
       }},
      {"setalpha", [] { return std::vector<VM::VarType>{Num(0.25f)}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         ASSERT_NE(p->GetCharacter(), nullptr);
         EXPECT_EQ(p->GetCharacter()->GetAlpha(), 0.25f);
       }},
      // (Skins and limbs sets: person_script_model_test.cpp.)
      // Containers: the breath from an archetype, weapons and attached
      // objects from a placed object's id.
      {"setbreath", [] { return std::vector<VM::VarType>{Id(H("brawler_club"))}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         ASSERT_NE(p->mpBreathContainer, nullptr);
         // The name shows which archetype the container was made from; the id kept on the person
         // is checked separately below.
         EXPECT_EQ(p->mpBreathContainer->GetArchetype()->name, H("brawler_club"));
         EXPECT_EQ(p->mnBreathArchetype, (int)H("brawler_club"));
       }},
      {"setweapon", [] { return std::vector<VM::VarType>{Id(kRightHandSlot), Id(H("fx_spawn"))}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         // Read straight after the call with no Run between: the set-up keeps "fx_spawn" resident,
         // so the weapon is made at once.
         ComponentContainer* c = p->mapWeapons[WEAPON_RIGHTHAND];
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->GetName(), (int)H("fx_spawn")) << "the placed object's copy";
       }},
      {"sethand", [] { return std::vector<VM::VarType>{Id(kRightHand), Id(H("fx_spawn"))}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         // "sethand" knows the right hand by another id than "setweapon" does, yet both fill the
         // same WEAPON_RIGHTHAND slot.
         ComponentContainer* c = p->mapWeapons[WEAPON_RIGHTHAND];
         ASSERT_NE(c, nullptr);
         EXPECT_EQ(c->GetName(), (int)H("fx_spawn"));
       }},
      {"attachobject", [] { return std::vector<VM::VarType>{Id(PERSON_MARKER_SELF), Id(H("fx_spawn"))}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         EXPECT_EQ(p->mnAttachPending, 1) << "made on the container manager's next frame";
         // This frame turns the request into an object: the pending count goes from 1 to 0 and the
         // attached count from 0 to 1.
         Run(1);
         ASSERT_EQ(p->mnAttached, 1);
         EXPECT_EQ(p->mnAttachPending, 0);
         EXPECT_EQ(p->maAttached[0].container->GetName(), (int)H("fx_spawn"));
         EXPECT_EQ(p->maAttached[0].marker, PERSON_MARKER_SELF);
       }},
      {"attachobjecttobone", [] { return std::vector<VM::VarType>{Str("head"), Id(H("fx_spawn"))}; }, none,
       [](PersonSim* p, const VM::VarType&) {
         // The object is only requested by the call, as with "attachobject", and maAttached has no
         // entry to read before this frame.
         Run(1);
         ASSERT_EQ(p->mnAttached, 1);
         EXPECT_EQ(p->maAttached[0].container->GetName(), (int)H("fx_spawn"));
         EXPECT_EQ(p->maAttached[0].bone, 0) << "a model without that bone: bone 0";
       }},
  };
  for (const Row& row : rows) {
    // A new person for each row, so that no flag, energy or container left by one call can help or
    // spoil the next.
    PersonSim* p = NewPerson(Options{.desc = "brawler"});
    ASSERT_NE(p, nullptr) << row.key;
    ASSERT_NE(p->GetCharacter(), nullptr) << row.key;
    row.ready(p);
    // Taken after ready, so that only errors raised from here on count against the row.
    const unsigned errors = VM::GetErrorCount();
    const VM::VarType r = Call(p, row.key, row.args());
    EXPECT_EQ(VM::GetErrorCount(), errors) << row.key << ": " << VM::GetLastError();
    // Must come before Destroy, since the checks read the live person, its model and its
    // containers.
    row.check(p, r);
    p->Destroy();
    Run(1);
  }
}

// "detachobject": a marker with an archetype removes the first object of
// both, a marker alone every object at it; an object at another place
// stays. A call that finds nothing removes nothing, and the in-play report
// counts only the calls that removed something.
TEST_F(PersonScriptWorkTest, DetachRemovesTheObjectsAtTheMarkerAndCountsOnlyRemovals) {
  const u32 acted = InPlay_NameKey("person_detachobject");
  PersonSim* p = NewPerson(Options{.desc = "brawler"});
  ASSERT_NE(p, nullptr);
  // The count is compared with this starting value, never with zero, because other calls in the
  // same run may already have added to it.
  u32 acts = InPlay_Acts(INPLAY_NATIVE, acted);
  Call(p, "detachobject", {Id(PERSON_MARKER_SELF), Id(H("fx_spawn"))});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, acted), acts) << "nothing held: nothing done";

  // Two objects of one archetype at the marker let the test tell "first match" from "every match";
  // the third, at the bone, must survive both.
  for (int i = 0; i < 2; i++) ASSERT_TRUE(p->RequestAttachObject((int)H("fx_spawn"), PERSON_MARKER_SELF, 0, nullptr));
  ASSERT_TRUE(p->RequestAttachObject((int)H("fx_spawn"), 0, 0, nullptr));  // at bone 0, no marker
  Run(1);
  ASSERT_EQ(p->mnAttached, 3);
  // The object at the bone is found by its marker of 0 and remembered by pointer, so the test
  // depends neither on the order in which requests are fulfilled nor on entries keeping their
  // index.
  ComponentContainer* kept = nullptr;
  for (int i = 0; i < 3; i++)
    if (p->maAttached[i].marker == 0) kept = p->maAttached[i].container;
  ASSERT_NE(kept, nullptr);
  // One starting value serves all the calls down to the end of the test, including those that
  // match nothing.
  const unsigned errors = VM::GetErrorCount();
  Call(p, "detachobject", {Id(PERSON_MARKER_SELF), Id(H("fx_spawn"))});
  EXPECT_EQ(p->mnAttached, 2) << "the first match only";
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, acted), acts + 1);
  Call(p, "detachobject", {Id(PERSON_MARKER_SELF), Id(H("no_such_object"))});
  EXPECT_EQ(p->mnAttached, 2) << "no object of that archetype";
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, acted), acts + 1);
  // No archetype this time. One object is left at the marker and one at the bone, so the count
  // goes from 2 to 1.
  Call(p, "detachobject", {Id(PERSON_MARKER_SELF)});
  ASSERT_EQ(p->mnAttached, 1) << "every object at the marker";
  EXPECT_EQ(p->maAttached[0].container, kept) << "the object at the bone stays";
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, acted), acts + 2);
  // A marker no skeleton has matches nothing held: said once.
  HostNames_ResetReports();
  // Captures only the two calls below, so the log holds what they report and nothing from the
  // earlier steps.
  testing::internal::CaptureStderr();
  // The same unknown marker is passed twice, because a single call could not show that the report
  // is not repeated.
  for (int i = 0; i < 2; i++) Call(p, "detachobject", {Id(H("no_such_marker")), Id(H("fx_spawn"))});
  const std::string log = testing::internal::GetCapturedStderr();
  char line[96], marker[16];
  snprintf(line, sizeof line, "names the skeleton marker '%s', which",
           HostNames_Written(H("no_such_marker"), marker, sizeof marker));
  const size_t at = log.find(line);
  EXPECT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << "said once: " << log;
  // An unknown marker is reported on stderr but is no script error, so the VM's count has not
  // moved since it was taken.
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  p->Destroy();
  Run(1);
}

// "getaisectorid" on the sample city's AI map: the sector of the east cell
// the person stands in (kept on the person).
TEST_F(PersonScriptWorkTest, TheAISectorIsTheOneOfTheLoadedMapThePersonStandsIn) {
  constexpr u32 kEastCell = 0x00020000;  // x 16..32, z 0..16
  // Inside the east cell: 26 lies in x 16..32 and 6 in z 0..16.
  const V_t at{26, 0, 6};
  {
    // The map file and the map manager are made with the stream heap current; the scope ends
    // before the person is created.
    HeapScope in(mStreamHeap);
    StreamMgr::AddStreamFile(AiMapStr::kType, "cities/sample/sample_a", 100);
    // Gives the map file 20 updates to arrive before the map manager is created.
    for (int i = 0; i < 20; i++) StreamMgr::Update(0.016f);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
    mMap = true;
    // Set before the first UpdateAround, so that the manager starts from the cell the person will
    // stand in.
    MapCellMgr::SetStartCellID(kEastCell);
    for (int i = 0; i < 40; i++) {
      // Streaming advances first in each pass, so that the map manager sees whatever has just
      // arrived.
      StreamMgr::Update(0.016f);
      MapCellMgr::UpdateAround(&at);
    }
  }
  // Starts as "no sector" and is filled by the lookup, which must succeed before its answer can
  // serve as the expected value.
  unsigned want = MAPAREA_NO_SECTOR;
  ASSERT_EQ(MapArea_SectorCloseBy(&at, &want, nullptr, nullptr), 1) << "the cell is in";
  PersonSim* p = NewPerson(Options{.desc = "brawler", .pos = at});
  ASSERT_NE(p, nullptr);
  // Zero cannot be the right answer, since the sector's upper half holds the east cell's id. A
  // match below therefore shows that the native stored it.
  p->mnAISector = 0;
  const VM::VarType r = Call(p, "getaisectorid");
  EXPECT_EQ(r.type, VM::T_USERDATA);
  EXPECT_EQ(r.value, want);
  // The upper 16 bits of a sector id name its cell. This ties the result to the east cell itself
  // and not just to what the lookup above returned.
  EXPECT_EQ(r.value & 0xFFFF0000u, kEastCell);
  EXPECT_EQ(p->mnAISector, (int)want);
}

}  // namespace
