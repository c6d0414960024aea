// The player's life: the person it takes from the player pool and gives
// back, the "player" desc and its colour fix-up, the state table (ids in
// registration order, a switch to the current state doing nothing, the
// person's death switching to Dead), and the "player" persistence block.

#include <cmath>
#include <cstring>

#include "core/byteorder.h"
#include "core/inplay.h"
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

// Builds players and checks the person they hold, the values read from their desc, the order of
// their states and the block they save. NewPlayer leaves its object in the fixture's mPlayer;
// resetting that destroys the player, so a second one can load what the first saved. Saving takes
// two steps in order: Update notes the person's maximum health, then UpdateGameState writes the
// block to the store. States are entered by id through SwitchToState, and Update runs the current
// one.
TEST_F(PlayerTest, ConstructionTakesThePlayerPersonAndDestructionGivesItBack) {
  Player* p = NewPlayer({2, 0, 3}, 0.5f);
  ASSERT_NE(p, nullptr);
  PersonSim* person = p->GetPersonSim();
  ASSERT_NE(person, nullptr);
  // Pool 2 holds the player's persons: one is out while the player lives and none after the reset
  // at the end.
  EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[2], 1);
  EXPECT_EQ(person->mnName, PERSON_NAME_PLAYER);
  EXPECT_EQ(person->mpOwnerPlayer, p);
  EXPECT_FALSE(person->TstFlag(LO_TURNANIMS | LO_STRAFECLASS));
  EXPECT_TRUE(person->TstFlag(LO_SMOOTHTURN)) << "turns to its move direction";
  EXPECT_EQ(person->mnShadowType, 2);
  EXPECT_NEAR(p->mFacing, 0.5f, 1e-5f) << "the start matrix's row 2";
  EXPECT_NEAR(p->GetPos()->x, 2.0f, 1e-4f);
  // This flag has to be down again by the time the constructor returns.
  EXPECT_EQ(p->GetFlags() & Player::FLAG_CONSTRUCTING, 0u);
  EXPECT_NE(p->GetVel(), nullptr);
  EXPECT_TRUE(p->mpInteractListener && p->mpThreatListener);
  EXPECT_TRUE(p->IsZephyrType((int)0x98197A65));
  // No saved block: attacking only, full health.
  EXPECT_EQ(p->GetAbilities(), Player::DEFAULT_ABILITIES);
  EXPECT_EQ(person->mfMaxHealth, 1.0f);

  // The ten states in order, Person current.
  EXPECT_EQ(p->mnStates, 10);
  EXPECT_EQ(p->GetCurrentState(), 0);
  const u8 ids[] = {
      p->mStatePerson.mnId,           p->mStateDead.mnId,           p->mStateLedge.mnId,   p->mStateGlide.mnId,
      p->mStateAnimationControl.mnId, p->mStateLadder.mnId,         p->mStateWebShot.mnId, p->mStateAttack.mnId,
      p->mStateStruggle.mnId,         p->mStatePushBoxFreeForm.mnId};
  // Ids are handed out from 0 in the order of registration, so inserting a state or moving one
  // fails here.
  for (int i = 0; i < 10; i++) EXPECT_EQ(ids[i], i);
  // Each is listed in the in-play report under its own name.
  const std::string report = Test_TempDir("player_states") + "/states.acted";
  ASSERT_TRUE(InPlay_Write(report.c_str()));
  const std::vector<u8> bytes = Test_ReadFile(report);
  const std::string text(bytes.begin(), bytes.end());
  // The search has a tab on both sides of the name, so "Dead" cannot match inside a longer name.
  for (const char* name : {"Person", "Dead", "Ledge", "Glide", "AnimationControl", "Ladder", "WebShot", "Attack",
                           "Struggle", "PushBoxFreeForm"})
    EXPECT_NE(text.find(std::string("playerstate\t") + name + "\t"), std::string::npos) << name;

  mPlayer.reset();
  EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[2], 0) << "the person went back to its pool";
}

TEST_F(PlayerTest, WithoutADescThePlayerHasNoPersonAndKeepsItsStartMatrix) {
  Mtx_t m = At(4, 5, 6);
  // No desc has this name, so the player gets no person. Health then reads 0, there is no
  // velocity, and the position comes from the start matrix.
  mPlayer.reset(new (std::nothrow) Player(&m, H("nothing"), 1, 0, 0));
  ASSERT_NE(mPlayer, nullptr);
  EXPECT_EQ(mPlayer->GetPersonSim(), nullptr);
  EXPECT_EQ(mPlayer->GetHealth(), 0.0f);
  EXPECT_EQ(mPlayer->GetVel(), nullptr);
  EXPECT_EQ(mPlayer->GetPos()->y, 5.0f);
  mPlayer->Update(&mInput, 1.0f / 60.0f);  // every person step is skipped
  mPlayer->UpdateGameState();
}

TEST_F(PlayerTest, TheDescIsReadWithItsListsAndItsColourDividedOnce) {
  const auto* d = static_cast<const PlayerDesc*>(DescMgr::FindID((int)PlayerDescId(), (int)PLAYER_DESC_TYPE));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->personDesc, H("hero"));
  // 0.610865 radians is 35 degrees.
  EXPECT_NEAR(d->angleThreshold, 0.610865f, 1e-5f);
  EXPECT_EQ(d->aimCurveCount, 2u);
  EXPECT_EQ(d->aimCurve[1][1], 0.5f);
  EXPECT_EQ(d->radius, 3.0f);
  EXPECT_EQ(d->autoAimRange, 5.0f) << "defaults fill what the text leaves out";
  EXPECT_EQ(d->startAttackCount, 0u);
  // The colour is checked only after this call. A second division would take the green value below
  // 0.2.
  DescMgr::Fixup();
  EXPECT_NEAR(d->tracerColor.x, 1.0f, 1e-6f);
  EXPECT_NEAR(d->tracerColor.y, 0.2f, 1e-6f);

  // The response curve goes to the channel's record on the first update.
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  p->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(p->GetPlayerInput(), &Pi());
  EXPECT_EQ(Pi().curveCount, 2);
  // The curve's points lie flat as pairs, so the second value of point 1, aimCurve[1][1], is at
  // index 1 * 2 + 1 = 3.
  EXPECT_EQ(Pi().curvePoints[3], 0.5f);
  EXPECT_EQ(p->GetPersonSim()->mpPlayerInput, &Pi());
}

// A "player" record that gives no field: every field takes the default of
// the record's table, the angle in radians and the colour divided once,
// however often the manager fixes up.
TEST_F(PlayerTest, AnEmptyPlayerRecordTakesEveryDefault) {
  const char kText[] = "<descriptors><player name=\"p\"/></descriptors>";
  DescMgr::AddXML(kText, (int)strlen(kText), 0);
  const auto* d = static_cast<const PlayerDesc*>(DescMgr::FindName("p", (int)PLAYER_DESC_TYPE));
  ASSERT_NE(d, nullptr);
  DescMgr::Fixup();
  // Called a second time on purpose: a colour divided again would not come out as 1 in the table
  // below.
  DescMgr::Fixup();
  // Integer fields are cast to float so that one table can hold them all. Each of them is expected
  // to be 0, so the cast costs no precision.
  struct Field {
    const char* name;
    float value, expected;
  } fields[] = {
      {"persondesc", (float)d->personDesc, 0},
      {"chardesc", (float)d->charDesc, 0},
      {"animdesc", (float)d->animDesc, 0},
      {"Radius", d->radius, 3},
      {"turnspeed", d->turnSpeed, 5},
      {"anglethreshold", d->angleThreshold, 0.610865f},
      {"acc", d->acc, 1000},
      {"dec", d->dec, 1000},
      {"aimfactor", d->aimFactor, 0.5f},
      {"aimcurve count", (float)d->aimCurveCount, 0},
      {"function", (float)d->voFunction, 0},
      {"basetime", d->idleBaseTime, 15},
      {"variance", d->idleVariance, 5},
      {"moveadjustment", (float)d->moveAdjustment, 0},
      {"AttackAutoAimRange", d->autoAimRange, 5},
      {"offsetfromcamera x", d->tracerOffset.x, 0},
      {"offsetfromcamera y", d->tracerOffset.y, -0.5f},
      {"offsetfromcamera z", d->tracerOffset.z, 1},
      {"color r", d->tracerColor.x, 1},
      {"color g", d->tracerColor.y, 1},
      {"color b", d->tracerColor.z, 1},
      {"life", d->tracerLife, 0.5f},
      {"width", d->tracerWidth, 0.05f},
      {"maxflydist", d->tracerMaxFlyDist, 15},
      {"texture", (float)d->tracerTexture, 0},
      {"particles", (float)d->tracerParticles, 0},
      {"startattacks count", (float)d->startAttackCount, 0},
  };
  for (const Field& f : fields) EXPECT_NEAR(f.value, f.expected, 1e-6f) << f.name;
}

// A state that counts its calls, registered after the ten.
struct CountingState {
  int enters = 0, exits = 0, updates = 0;
  // Starts at a value that is no state's id here. The exit is expected to pass 0, so a start of 0
  // would prove nothing.
  u8 lastNext = 0xFF;
  // Static, with the object passed as a void pointer, because RegisterState takes three plain
  // functions and a context.
  static void Enter(void* c) { static_cast<CountingState*>(c)->enters++; }
  static void Update(void* c, Input*, float) { static_cast<CountingState*>(c)->updates++; }
  static void Exit(void* c, u8 next) {
    static_cast<CountingState*>(c)->exits++;
    static_cast<CountingState*>(c)->lastNext = next;
  }
};

TEST_F(PlayerTest, SwitchingToTheCurrentStateCallsNeitherExitNorEnter) {
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  CountingState counting;
  // The player is given a pointer to this local object, and the test switches back to Person
  // before the object goes out of scope.
  const u8 id = p->RegisterState({CountingState::Enter, CountingState::Update, CountingState::Exit, &counting});
  // The ten built-in states hold ids 0 to 9, so the next one is 10.
  EXPECT_EQ(id, 10);
  p->SwitchToState(id);
  EXPECT_EQ(counting.enters, 1);
  p->SwitchToState(id);
  EXPECT_EQ(counting.enters, 1);
  EXPECT_EQ(counting.exits, 0);
  p->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(counting.updates, 1);
  p->SwitchToState(p->mStatePerson.mnId);
  EXPECT_EQ(counting.exits, 1);
  // Exit is told the id of the state that follows, which is 0 for Person.
  EXPECT_EQ(counting.lastNext, 0);
}

TEST_F(PlayerTest, AnEndedStateReturnsToThePersonStateAndTheDeadPersonSwitchesToDead) {
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  // Glide ends during its first update here, and the player falls back to Person without another
  // call.
  p->SwitchToState(p->mStateGlide.mnId);
  p->Update(&mInput, 1.0f / 60.0f);
  EXPECT_EQ(p->GetCurrentState(), p->mStatePerson.mnId);
  EXPECT_FALSE(p->IsDead());

  p->GetPersonSim()->Kill((int)PERSON_CAUSE_BOTTOMLESSPIT);
  // The person may need a few steps to reach PM_DEAD, so up to three are allowed. The assert after
  // the loop separates a death that never came from a missing state switch.
  for (int i = 0; i < 3 && p->GetPersonSim()->mnMode != PM_DEAD; i++) Step();
  ASSERT_EQ(p->GetPersonSim()->mnMode, PM_DEAD);
  // One more frame lets the player notice the dead person and switch state.
  Step();
  EXPECT_TRUE(p->IsDead());
  // Dead keeps the person facing the player's facing.
  p->mFacing = 1.0f;
  Step();
  EXPECT_EQ(p->GetPersonSim()->mfAimAngle, 1.0f);
}

TEST_F(PlayerTest, TheBlockRoundTripsAsSixteenBigEndianBytesWithTheLastFourZero) {
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  PersistenceMgr* store = GameState::GetGamePersistence();
  // The store gets a full block of 0xEE first, so the last four bytes can only be zero if the save
  // writes them.
  u8* old = static_cast<u8*>(store->Save(PLAYER_PERSISTENCE_KEY, PLAYER_PERSISTENCE_SIZE));
  ASSERT_NE(old, nullptr);
  memset(old, 0xEE, PLAYER_PERSISTENCE_SIZE);  // stale bytes from an earlier save

  // Slots 0, 3 and 19 give 1 + 8 + 0x80000 = 0x00080009, the first word of the block.
  p->maAttacks[0].mUnlocked = p->maAttacks[3].mUnlocked = p->maAttacks[19].mUnlocked = 1;
  p->SetAbilities(Player::ABILITY_RUN | Player::ABILITY_JUMP);
  p->GetPersonSim()->mfMaxHealth = 2.5f;
  p->Update(&mInput, 1.0f / 60.0f);  // the maximum health is kept for saving
  p->UpdateGameState();

  const u8* b = static_cast<const u8*>(store->Load(PLAYER_PERSISTENCE_KEY));
  ASSERT_NE(b, nullptr);
  // After the unlock word come the abilities, run 1 plus jump 2 = 3, then 2.5 as a float,
  // 0x40200000, and a last word of zero.
  const u8 want[16] = {0x00, 0x08, 0x00, 0x09, 0, 0, 0, 3, 0x40, 0x20, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], want[i]) << "byte " << i;

  // A new player takes the block: the saved abilities replace the default,
  // so attacking is off; health and unlocked attacks come back.
  mPlayer.reset();
  p = NewPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetAbilities(), Player::ABILITY_RUN | Player::ABILITY_JUMP);
  EXPECT_EQ(p->GetPersonSim()->mnAbilities, (int)(Player::ABILITY_RUN | Player::ABILITY_JUMP));
  EXPECT_EQ(p->GetPersonSim()->mfMaxHealth, 2.5f);
  EXPECT_EQ(p->maAttacks[3].mUnlocked, 1u);
  // Slot 4 was never unlocked; a bit read one place off would show here.
  EXPECT_EQ(p->maAttacks[4].mUnlocked, 0u);
  EXPECT_EQ(p->maAttacks[19].mUnlocked, 1u);
}

TEST_F(PlayerTest, ABlockTooShortForItsWordsCountsAsNone) {
  // Eight bytes have room for the unlock and ability words but not for the health at offset 8. The
  // block is then ignored as a whole, so its zero ability word is not taken either.
  u8* b = static_cast<u8*>(GameState::GetGamePersistence()->Save(PLAYER_PERSISTENCE_KEY, 8));
  ASSERT_NE(b, nullptr);
  memset(b, 0, 8);
  Player* p = NewPlayer();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetAbilities(), Player::DEFAULT_ABILITIES);
  EXPECT_EQ(p->GetPersonSim()->mfMaxHealth, 1.0f);
}

TEST_F(PlayerTest, ASavedMaximumHealthThatIsNoPositiveNumberGivesANewGames) {
  // Infinity is above zero and NaN fails each comparison, so the loader has to check for a finite
  // number as well as a positive one.
  for (f32 saved : {std::nanf(""), INFINITY, -1.0f, 0.0f}) {
    SCOPED_TRACE(saved);
    mPlayer.reset();
    u8* b = static_cast<u8*>(GameState::GetGamePersistence()->Save(PLAYER_PERSISTENCE_KEY, PLAYER_PERSISTENCE_SIZE));
    ASSERT_NE(b, nullptr);
    // The block has its full size and is otherwise zero, so it is not refused for its length and
    // only the health word is bad.
    memset(b, 0, PLAYER_PERSISTENCE_SIZE);
    WriteBEF32(b + 8, saved);
    // Reports are off only while the bad value is loaded, and on again before the checks.
    OSHostSetReportEnabled(false);
    Player* p = NewPlayer();
    OSHostSetReportEnabled(true);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPersonSim()->mfMaxHealth, 1.0f);
    // The current health is checked too, as it must not take over the bad number.
    EXPECT_TRUE(std::isfinite(p->GetPersonSim()->mfHealth) && p->GetPersonSim()->mfHealth > 0.0f);
  }
}

// A name without an ability, such as "fly", and the hash 0 both give no bit, so enabling an
// unknown name leaves the ability word as it was. Hashes are passed as int, and one above
// 0x7FFFFFFF, which turns negative, must still be matched.
TEST_F(PlayerTest, AbilityHashesMapToTheirBits) {
  // clang-format off
  const struct { u32 hash, bit; } cases[] = {
    {H("run"), 0x1}, {H("jump"), 0x2}, {H("walljump"), 0x8}, {H("pushboxfreeform"), 0x80},
    {H("pullup"), 0x800}, {H("attack"), 0x1000}, {H("glide"), 0x2000}, {H("webshot"), 0x8000},
    {H("ladder"), 0x10000}, {0xE73EC23A, 0x40000000}, {H("fly"), 0}, {0, 0},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(Player::GetAbilityFlagFromCrc32((int)c.hash), c.bit) << std::hex << c.hash;
}

}  // namespace
}  // namespace playertest
