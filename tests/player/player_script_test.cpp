// The script class "player": scripts get the player's table as an argument
// and call its natives; the combo callback records its arguments in globals.

#include <string>

#include "ai/aivomanager.h"
#include "character/personsim.h"
#include "core/byteorder.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "game/gamestate.h"
#include "gameplay/animationcontrolcomponent.h"
#include "game/persistencemgr.h"
#include "script/dscriptmgr.h"
#include "tests/player/player_attack_fixture.h"
#include "tests/support/native_args.h"

namespace playertest {
namespace {

// Runs small script functions that call the player's natives, then checks the player, its person
// and the voice counters. This chunk is loaded in SetUp; Call passes the player's table to one of
// its functions, found by hashed name, and returns the result. "setup" has to run before the call
// counter is read, since it sets the counter to 0 and registers combo. What combo records appears
// only after DScriptMgr::ExecuteDelayedCalls, and error checks compare VM::GetErrorCount before
// and after a call. Two tests load further chunks and call them in the same way.
const char kScript[] = R"(
function combo(started, id, kind, result)
  calls = calls + 1
  gotstarted = started
  gotid = id
  gotkind = kind
  gotresult = result
end
function setup(p) calls = 0 p:setcombocallback(combo) end
function nocallback(p) p:setcombocallback(nil) end
function badcallback(p) p:setcombocallback(5) end
function unknownability(p) p:enableability('no_such_ability') end
function enablejump(p) p:enableability('jump') end
function disablejump(p) p:enableability('jump', false) end
function badability(p) p:enableability(5, true) end
function abilitycount(p) p:enableability('jump', true, 3) end
function hasjump(p) return p:isabilityenabled('jump') end
function hasjumq(p) return p:isabilityenabled('jumq') end
function strafe(p) p:strafemovement(true) end
function nostrafe(p) p:strafemovement(false) end
function lock(p) p:lockmovement() end
function unlock(p) p:unlockmovement() end
function attachnothing(p) p:attach("no_such_object") end
function lockattack(p) p:unlockattack('atk_c', false) end
function unlockattack(p) p:unlockattack('atk_c') end
function removeall(p) p:removeallattacks() end
function addstart(p) p:addstartattack('atk_c') p:addstartattack('atk_c') end
function health(p) return p:gethealth() end
function me(p) return p:person() end
function where(p) return p:position() end
function detach(p) p:detach() end
function voice(p) p:playvo_ex({}, 'hello') p:flushvo() end
function transform(p) return p:isabletotransform() end
function disabled(p) return p:isplayermovementdisabled() end
)";

// Adds script access to the attack fixture. The inherited helpers press buttons and find attack
// nodes by name, so a test can change something from script and look at the result in C++, or the
// other way round.
class PlayerScriptTest : public PlayerAttackTest {
 protected:
  void SetUp() override {
    PlayerAttackTest::SetUp();
    // The base's fatal failure does not end this function, and without a player there is nothing
    // to call.
    if (HasFatalFailure()) return;
    // sizeof also counts the closing NUL of the literal, so one is taken off to pass the text
    // alone.
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/player.ds"), 1);
  }
  // Calls fn(player table); its result.
  VM::VarType Call(const char* fn) {
    VM::VMObject* table = mP->GetZephyrTable();
    // EXPECT and not ASSERT, because this function returns a value and ASSERT works only in void
    // functions.
    EXPECT_NE(table, nullptr);
    // Slot 0 is where the result is read afterwards. It is set to nil first so that a value left
    // by an earlier call cannot pass for this one's result.
    VM::SetNil(0);
    VM::SetTable(1, table);
    // The third value is the number of script arguments, here just the player's table in slot 1.
    // The animation control test passes 2 because it fills slot 2 as well.
    VM::Call(H(fn), 1, 1, 0);
    // Returned by value, so a result stays usable after later calls have written to the slots
    // again.
    return *VM::Slot(0);
  }
  bool Bool(const char* fn) {
    const VM::VarType v = Call(fn);
    return VM::GetAsBool(&v) != 0;
  }
  static VM::VarType Global(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    // A name with no variable gives an empty value, so a check fails with a message where a null
    // pointer would crash.
    return v ? *v : VM::VarType{};
  }
  // Valid after "setup", which creates the counter.
  static float Calls() { return VM::GetNumber(VM::GetVar(H("calls"))); }
};

// One attack gives two callbacks: started is true when it begins, and false, with the result, when
// it finishes. Both carry the same attack id, and both wait for ExecuteDelayedCalls.
TEST_F(PlayerScriptTest, TheComboCallbackGetsTheStartAndTheEndAtTheEndOfTheFrame) {
  Call("setup");
  Press(Buttons("btn_b"), 0);
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);
  EXPECT_EQ(Calls(), 0.0f) << "queued for the end of the frame";
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(Calls(), 1.0f);
  EXPECT_EQ(Global("gotstarted").type, VM::T_BOOLEAN);
  EXPECT_EQ(VM::GetBool(VM::GetVar(H("gotstarted"))), 1);
  EXPECT_EQ(Global("gotid").value, H("atk_a"));
  EXPECT_EQ(Global("gotkind").value, H("attack_melee"));
  // The attack has only begun, so there is no result to report and the value is 0.
  EXPECT_EQ(Global("gotresult").value, 0u);

  // Ends the attack by hand with a result of 1, which must reach the script as true.
  Player::AttackFinishedCB(mP, 1);
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(Calls(), 2.0f);
  EXPECT_EQ(VM::GetBool(VM::GetVar(H("gotstarted"))), 0);
  EXPECT_EQ(Global("gotid").value, H("atk_a"));
  EXPECT_EQ(VM::GetBool(VM::GetVar(H("gotresult"))), 1);

  Call("nocallback");
  // Passing nil from the script clears the stored function.
  EXPECT_EQ(mP->mpComboCallback.Get(), nullptr);
  ASSERT_EQ(mP->AttemptAttack(&mInput), 1);  // chains atk_c
  DScriptMgr::ExecuteDelayedCalls();
  // Still 2. The second attack does begin, but with the callback cleared nothing reaches the
  // script.
  EXPECT_EQ(Calls(), 2.0f);
}

// Each method that reads arguments, called with too few after a call that
// left name hashes and functions in its slots, or with numbers that do not
// convert: one report and nothing changed.
TEST_F(PlayerScriptTest, ShortOrUnconvertibleArgumentsChangeNothing) {
  NativeArgs_RegisterStale();
  // Gives the player a real combo callback. With none set, a call that wrongly cleared it would go
  // unseen, as null would match null.
  Call("setup");
  // clang-format off
  const char* const calls[] = {
      "p:playvo()",              "p:playvo_ex({})",          "p:queuevo()",          "p:isabilityenabled()",
      "p:attach()",              "p:useanimationcontrol()",  "p:changeanimtable()",  "p:changevolookuptable()",
      "p:setinputcb()",          "p:strafemovement()",       "p:unlockattack()",     "p:addstartattack()",
      "p:setcombocallback()",    "p:enableability()",
      "p:setinputcb(stale, -1)", "p:setinputcb(stale, 0 / 0)", "p:setinputcb(stale, 10000000000)",
      "p:attach('no_such_object', 0 / 0)",
  };
  // clang-format on
  std::string src;
  // Makes one function per row, named short0, short1 and so on, so the index alone ties a function
  // to its row. All of them are loaded as one chunk.
  for (size_t i = 0; i < std::size(calls); i++) src += NativeArgs_Function("short" + std::to_string(i), calls[i], "p");
  ASSERT_EQ(DScriptMgr::LoadScript(src.data(), (int)src.size(), "test/scripts/short.ds"), 1);
  PersonSim* person = mP->GetPersonSim();
  for (size_t i = 0; i < std::size(calls); i++) {
    SCOPED_TRACE(calls[i]);
    // The state is read again for each row, so a change made by one bad call fails that row and is
    // not blamed on the rows after it.
    const u32 abilities = mP->GetAbilities(), flags = mP->GetFlags(), starts = mP->mnStartAttacks;
    VM::VMObject* const input = mP->mpInputCallback.Get();
    VM::VMObject* const combo = mP->mpComboCallback.Get();
    VM::VMObject* const vo = person->mpVOLookupTable;
    const s32 edge = mP->mEdgeClearFrames;
    const u8 strafe = mP->mStrafeScripted;
    const u64 personFlags = person->mFlags;
    const int animTable = person->mnAnimTable;
    const u32 control = mP->mpAnimationControl.Handle();
    const unsigned before = VM::GetErrorCount();
    Call(("short" + std::to_string(i)).c_str());
    // This line and the next together ask for exactly one new error. Too few fails here as
    // unreported; too many fails below and prints the last message.
    EXPECT_GE(VM::GetErrorCount(), before + 1) << "reported";
    EXPECT_LE(VM::GetErrorCount(), before + 1) << VM::GetLastError();
    EXPECT_EQ(mP->GetAbilities(), abilities);
    EXPECT_EQ(mP->GetFlags(), flags);
    EXPECT_EQ(mP->mnStartAttacks, starts);
    EXPECT_EQ(mP->mpInputCallback.Get(), input);
    EXPECT_EQ(mP->mpComboCallback.Get(), combo);
    EXPECT_EQ(person->mpVOLookupTable, vo);
    EXPECT_EQ(mP->mEdgeClearFrames, edge);
    EXPECT_EQ(mP->mStrafeScripted, strafe);
    EXPECT_EQ(person->mFlags, personFlags);
    EXPECT_EQ(person->mnAnimTable, animTable);
    // Animation control is compared by handle, so no component needs to be found for the check.
    EXPECT_EQ(mP->mpAnimationControl.Handle(), control);
  }
}

TEST_F(PlayerScriptTest, ErrorsAreReportedWithTheirMessages) {
  // clang-format off
  struct { const char* fn; const char* message; } cases[] = {
    {"badcallback",  "Error, syntax is player:setcombocallback(function)\n"},
    {"badability",   "Error: Syntax is player:enableability(type, true/false) ***\n"},
    {"abilitycount", "Error: Expected 1 or 2 parameters! ***\n"},
    {"attachnothing", "*** DAttach - Error, Object 'no_such_object' not found. If this is a marker, make sure you "
                      "assigned root|marker or other components to it.\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The error count has to rise by one for each case, which shows that the message compared
    // below came from this call and not from an earlier one.
    const unsigned before = VM::GetErrorCount();
    Call(c.fn);
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << c.fn;
    EXPECT_STREQ(VM::GetLastError(), c.message) << c.fn;
  }
  EXPECT_FALSE(mP->GetPersonSim()->TstFlag(LO_ATTACHED)) << "nothing attached";
  // Two of the bad calls name or try to set an ability. "abilitycount" asks for jump with one
  // parameter too many, and jump must stay off.
  EXPECT_EQ(mP->GetAbilities(), Player::DEFAULT_ABILITIES);
}

TEST_F(PlayerScriptTest, AbilitiesAndMovementFlags) {
  PersonSim* person = mP->GetPersonSim();
  // Zeroed so the copy can be seen: enableability writes the player's whole ability word to the
  // person even when the name is unknown.
  person->mnAbilities = 0;
  HostNames_ResetReports();
  // The capture spans four calls. Two name unknown abilities and must appear in the log; two name
  // jump and must not.
  testing::internal::CaptureStderr();
  Call("unknownability");
  EXPECT_EQ(mP->GetAbilities(), Player::DEFAULT_ABILITIES) << "an unknown name changes nothing";
  EXPECT_EQ(person->mnAbilities, (int)Player::DEFAULT_ABILITIES) << "but the word is copied";
  Call("enablejump");
  EXPECT_TRUE(Bool("hasjump"));
  // An unknown name answers false just as a disabled ability does, so only the log tells a
  // misspelt name from one that is off.
  EXPECT_FALSE(Bool("hasjumq"));
  // A word of no ability is said, with its caller, as written; a known one is not.
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("'unknownability' (test/scripts/player.ds), calling player_enableability, names the ability "
                     "'no_such_ability'"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("'hasjumq'"), std::string::npos) << log;
  EXPECT_NE(log.find("names the ability 'jumq'"), std::string::npos) << log;
  EXPECT_EQ(log.find("ability 'jump'"), std::string::npos) << log;
  // The person's word follows the player's: the default abilities stay and jump is added to them.
  EXPECT_EQ(person->mnAbilities, (int)(Player::DEFAULT_ABILITIES | Player::ABILITY_JUMP));
  Call("disablejump");
  EXPECT_FALSE(Bool("hasjump"));

  // Strafing and smooth turning exclude each other. Turning strafing on clears smooth turning, and
  // turning it off sets smooth turning again.
  Call("strafe");
  EXPECT_TRUE(person->TstFlag(LO_STRAFECLASS));
  EXPECT_FALSE(person->TstFlag(LO_SMOOTHTURN));
  EXPECT_EQ(mP->mStrafeScripted, 1);
  Call("nostrafe");
  EXPECT_FALSE(person->TstFlag(LO_STRAFECLASS));
  EXPECT_TRUE(person->TstFlag(LO_SMOOTHTURN));

  // Transforming is allowed until movement is locked, and "disabled" gives the opposite answer in
  // the locked state.
  EXPECT_TRUE(Bool("transform"));
  Call("lock");
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  EXPECT_FALSE(Bool("transform"));
  EXPECT_TRUE(Bool("disabled")) << "movement locked";
  // Set by hand so that the unlock has something it could wrongly clear.
  mP->mAngleHold = 1;
  Call("unlock");
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_MOVEMENT_LOCKED);
  EXPECT_EQ(mP->mAngleHold, 1) << "the player's unlock keeps the angle hold";
  EXPECT_FALSE(Bool("disabled"));

  // The other ways movement is off: a cut-scene that takes the player's
  // control, and the locked flag (0x10) alone.
  const struct {
    const char* what;
    bool playing, control;
    u32 flags;
    bool disabled;
  } rows[] = {
      {"a cut-scene without player control", true, false, 0, true},
      {"a cut-scene that leaves the player control", true, true, 0, false},
      {"flag 0x10 alone", false, false, Player::FLAG_LOCKED_ANY, true},
  };
  // Each pass applies one cause, asks the script, and then takes the flags off and stops playback,
  // so no row sees the cause of the row before.
  for (const auto& r : rows) {
    CutSceneInGameMgr::HostSetPlaying(r.playing, r.control);
    mP->SetFlags(r.flags);
    EXPECT_EQ(r.disabled, Bool("disabled")) << r.what;
    mP->ClearFlags(r.flags);
    CutSceneInGameMgr::HostSetPlaying(false);
  }
}

// In the in-play report a call counts when it changed the player: an
// ability or a lock that is so already, or a detach with nothing attached,
// counts nothing.
TEST_F(PlayerScriptTest, ACallCountsOnlyWhenItChangesThePlayer) {
  const struct {
    const char* fn;
    const char* native;
    // The rise expected in the native's own count, not its total.
    u32 acts;
  } rows[] = {
      {"disablejump", "player_enableability", 0},
      {"enablejump", "player_enableability", 1},
      {"enablejump", "player_enableability", 0},
      {"unlock", "player_unlockmovement", 0},
      {"lock", "player_lockmovement", 1},
      {"lock", "player_lockmovement", 0},
      {"unlock", "player_unlockmovement", 1},
      {"detach", "player_detach", 0},  // nothing attached
      {"detach", "player_detach", 1},  // attached, below
  };
  // Run once before counting, so that the person's ability word already matches the player's.
  // Otherwise the first row could count for the copy alone, which is the case tested at the end.
  Call("disablejump");
  // The order of the rows matters, as each starts from the state the last one left. The first
  // "enablejump" changes something and counts 1; the second finds jump already on and counts 0.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fn);
    // The two detach rows differ only in the count they expect, so the second is picked out by its
    // address, index 8. A row added above it means moving this index.
    if (&r == &rows[8]) mP->GetPersonSim()->SetFlag(LO_ATTACHED);
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native));
    Call(r.fn);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(r.native)) - acts, r.acts);
  }
  // The player's word copied into a person that holds another counts.
  mP->GetPersonSim()->mnAbilities = 0;
  const u32 acts = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey("player_enableability"));
  // Jump is already on from the rows above, so the single count here comes from writing the word
  // to the person, whose copy was zeroed.
  Call("enablejump");
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey("player_enableability")) - acts, 1u);
  EXPECT_EQ(mP->GetPersonSim()->mnAbilities, (int)mP->GetAbilities());
}

TEST_F(PlayerScriptTest, AttackNativesKeepTheStartCountInThePlayer) {
  // Locking and unlocking are the same native: "lockattack" passes false, while "unlockattack"
  // leaves the second argument out and so unlocks.
  Call("lockattack");
  EXPECT_EQ(Node("atk_c")->mUnlocked, 0u);
  Call("unlockattack");
  EXPECT_EQ(Node("atk_c")->mUnlocked, 1u);
  // This empties the player's list of attacks, yet atk_c can still be found by name afterwards and
  // added as a start attack.
  Call("removeall");
  EXPECT_EQ(mP->mnAttackCount, 0);
  Call("addstart");
  // Duplicates are kept: "addstart" adds atk_c twice and both entries count.
  EXPECT_EQ(mP->mnStartAttacks, 2u) << "the same start attack twice";
  EXPECT_EQ(mP->mapStartAttacks[1], Node("atk_c"));
  // This 2 is the desc's own number of start attacks and not the two just added. Players share the
  // record, so changes made from script go to the player's own list.
  EXPECT_EQ(mP->GetDesc()->startAttackCount, 2u) << "the shared record is never written";
}

TEST_F(PlayerScriptTest, QueriesAndVoice) {
  const VM::VarType h = Call("health");
  EXPECT_FLOAT_EQ(VM::GetNumber(&h), mP->GetHealth());
  const VM::VarType me = Call("me");
  // The script receives the person's own table, the same object and not a copy.
  EXPECT_EQ(VM::GetTable(&me), mP->GetPersonSim()->GetZephyrTable());
  const VM::VarType at = Call("where");
  ASSERT_EQ(at.type, VM::T_TABLE);
  const V_t* pos = mP->GetPosition();
  const float want[3] = {pos->x, pos->y, pos->z};
  const char* const axes[3] = {"x", "y", "z"};
  // The position comes back as a table whose fields are found by the hashes of "x", "y" and "z".
  for (int i = 0; i < 3; i++) {
    const VM::VarType* v = VM::GetTableVar(VM::GetTable(&at), H(axes[i]));
    ASSERT_NE(v, nullptr) << axes[i];
    EXPECT_FLOAT_EQ(VM::GetNumber(v), want[i]) << axes[i];
  }
  PersonSim* person = mP->GetPersonSim();
  // Puts the person by hand into the state of one that is attached: flag on, physics off. Detach
  // then has both to undo.
  person->SetFlag(LO_ATTACHED);
  person->ClrFlag(LO_PHYSICAL);
  Call("detach");
  EXPECT_FALSE(person->TstFlag(LO_ATTACHED));
  EXPECT_TRUE(person->TstFlag(LO_PHYSICAL)) << "let go, the person is physical again";
  // These are running totals shared by the tests, so only their rise is checked.
  const int plays = AiVoManager::snPlays, stops = AiVoManager::snStops, flushes = AiVoManager::snFlushes;
  // Calls playvo_ex and flushvo once each. Between them they must make one play, one stop and one
  // flush.
  Call("voice");
  EXPECT_EQ(AiVoManager::snPlays, plays + 1);
  EXPECT_EQ(AiVoManager::sLastTag, H("hello"));
  EXPECT_EQ(AiVoManager::snStops, stops + 1);
  EXPECT_EQ(AiVoManager::snFlushes, flushes + 1);
}

// The methods that hand the player or its person something to use: each on
// the live player with valid arguments, and what it keeps.
TEST_F(PlayerScriptTest, InputVoiceAttachAndAnimationControl) {
  // oninput and looktable are globals so that the test can fetch them from the VM and compare them
  // with the pointers the player and its person keep.
  const char kMore[] = R"(
function oninput() end
function inputcb(p) p:setinputcb(oninput, 3) end
function lookup(p) looktable = {} p:changevolookuptable(looktable) end
function playvo(p) p:playvo('hello') end
function queuevo(p) p:queuevo('later') end
function attach(p) p:attach('post', 1, 0, true) end
function control(p, c) p:useanimationcontrol(c) end
)";
  ASSERT_EQ(DScriptMgr::LoadScript(kMore, (int)sizeof kMore - 1, "test/scripts/playerwork.ds"), 1);
  PersonSim* person = mP->GetPersonSim();
  // Compared again near the end: none of the valid calls in between may report an error.
  const unsigned errors = VM::GetErrorCount();

  Call("inputcb");
  EXPECT_EQ(mP->mpInputCallback.Get(), VM::GetFunction(VM::GetVar(H("oninput"))));
  // The second argument of setinputcb, 3, is kept here.
  EXPECT_EQ(mP->mEdgeClearFrames, 3);

  Call("lookup");
  VM::VMObject* table = VM::GetTable(VM::GetVar(H("looktable")));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(person->mpVOLookupTable, table);
  const int plays = AiVoManager::snPlays, queued = AiVoManager::snQueued;
  Call("playvo");
  EXPECT_EQ(AiVoManager::snPlays, plays + 1);
  EXPECT_EQ(AiVoManager::sLastTag, H("hello"));
  // The table set by "lookup" is what playvo passes on, so "lookup" has to run before "playvo".
  EXPECT_EQ(AiVoManager::spLastLookup, table) << "the person's lookup table";
  Call("queuevo");
  EXPECT_EQ(AiVoManager::snQueued, queued + 1);
  EXPECT_EQ(AiVoManager::sLastTag, H("later"));

  // "attach" to a container found by its name; a fourth argument sets the
  // person's attach flag.
  AddArchetype("post", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  // The id given is the hash of "post", the name the script passes to attach.
  ComponentContainer* post = Make("post", At(2, 0, 0), (int)H("post"));
  ASSERT_NE(post, nullptr);
  Call("attach");
  EXPECT_TRUE(person->TstFlag(LO_ATTACHED));
  EXPECT_TRUE(person->TstFlag(0x400ull << 32)) << "the attach flag";

  AnimationControlSettings s{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  AddArchetype("crank", {P("c", (u32)AnimationControlComponent::TYPE, s)}, false);
  ComponentContainer* crank = Make("crank", At(0, 0, 1));
  ASSERT_NE(crank, nullptr);
  auto* control = static_cast<AnimationControlComponent*>(crank->GetComponentByType(AnimationControlComponent::TYPE));
  ASSERT_NE(control, nullptr);
  // Call passes only the player's table, so the slots are filled by hand here: the player in slot
  // 1, the control in slot 2, and an argument count of 2.
  VM::SetNil(0);
  VM::SetTable(1, mP->GetZephyrTable());
  VM::SetTable(2, control->GetZephyrTable());
  VM::Call(H("control"), 1, 2, 0);
  EXPECT_EQ(mP->mpAnimationControl.Get(), control);
  // Accepting a control also switches the player to its animation control state, within the same
  // call.
  EXPECT_EQ(mP->GetCurrentState(), mP->mStateAnimationControl.mnId);
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();

  // Without a person the player answers nil for it.
  person->ClrFlag(LO_ATTACHED);
  mP->mpPerson = nullptr;
  EXPECT_EQ(Call("me").type, VM::T_NIL);
  // The person is put back because the player is what returns it to the pool when it is destroyed.
  mP->mpPerson = person;
}

TEST_F(PlayerScriptTest, TheUnlockBitsRoundTripInPlayerOrder) {
  Node("atk_a")->mUnlocked = 0;  // slot 0
  Node("atk_d")->mUnlocked = 0;  // slot 2
  // A high slot, set directly, shows that the bit follows the slot number.
  mP->maAttacks[19].mUnlocked = 1;
  // Writes the unlock bits to the store. This has to happen before the player is destroyed, since
  // the next player reads them from there.
  mP->UpdateGameState();
  const u8* b = static_cast<const u8*>(GameState::GetGamePersistence()->Load(PLAYER_PERSISTENCE_KEY));
  ASSERT_NE(b, nullptr);
  // Bit n stands for slot n. Slots 0 and 2 were cleared, 19 was set, and 1 and 3 were already
  // unlocked, so the word is 0x80000 + 2 + 8 = 0x0008000A.
  EXPECT_EQ(ReadBE32(b), (1u << 19) | (1u << 1) | (1u << 3));
  // The old player goes first, which gives its person back to the pool before the new player takes
  // one.
  mPlayer.reset();
  Mtx_t m = kIdentity;
  mPlayer.reset(new (std::nothrow) Player(&m, H("combo_player"), 1, 0, 0));
  mP = mPlayer.get();
  ASSERT_NE(mP, nullptr);
  // A clear bit has to lock the attack: loading replaces the starting values and does not merely
  // add unlocks.
  EXPECT_EQ(Node("atk_a")->mUnlocked, 0u);
  EXPECT_EQ(Node("atk_c")->mUnlocked, 1u);
  EXPECT_EQ(Node("atk_d")->mUnlocked, 0u);
  EXPECT_EQ(Node("atk_b")->mUnlocked, 1u);
  EXPECT_EQ(mP->maAttacks[19].mUnlocked, 1u);
}

}  // namespace
}  // namespace playertest
