// The frame's trigger scan on real trigger volumes around the hero: the
// nearest allowed interact component, a false condition hiding one, rumble
// and camera-shake volumes, the point-of-interest view; the prompt rules;
// beaming and the cut-scene hand-over.

#include <string>

#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/inplay.h"
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

// Steps one player through single frames and checks what its scan of nearby triggers leaves in the
// flags, prompt list, interact target, rumble and camera. The fixture loads a script condition
// that is false; tests then spawn containers pairing a trigger filtered to "player" with one other
// component, set the held buttons in Pi() and call Step(). Buttons and cut-scene playback stay as
// set between steps, so they are changed just before the step that should see them. The prompt
// test also adds texts by hand, and the beam test calls the player directly without stepping.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }
// A big-endian 1: the low byte comes last.
u8 kOnWord[4] = {0, 0, 0, 1};  // a saved "on" word

class PlayerScanTest : public PlayerWithPersonTest {
 protected:
  void SetUp() override {
    PlayerWithPersonTest::SetUp();
    // A fatal failure in the base SetUp returns only from the base, so it has to be tested for
    // here before going on.
    if (HasFatalFailure()) return;
    static const char kScript[] = "function lever_never()\n  return false\nend\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "levers.ds"), 1);
  }
  // A trigger the player's listener meets, of half-size range.
  static TriggerSettings Volume(float range = 3.0f) {
    // Fields not set below stay 0. With a half-size of 3, volumes centred at x 0.5, 1 and 2 all
    // reach the origin, so range alone does not choose between them.
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = range;
    t.triggerBits = Bits("player");
    return t;
  }
  // "lever<id>": a trigger and an interact component started with C.
  InteractComponent* Lever(int id, V_t at, u32 condition = 0, u32 flags = 0) {
    InteractSettings s{};
    s.interactMode = (u32)Player::INTERACT_NORMAL;
    // The id goes into the text as well, so a prompt's hash tells which lever it came from: id 3
    // gives "text3".
    s.activateText = H(("text" + std::to_string(id)).c_str());
    s.interactingText = H("busy");
    s.flags = flags;
    s.condition = condition;
    const std::string name = "lever" + std::to_string(id);
    AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, Volume()), P("i", (u32)InteractComponent::TYPE, s)});
    ComponentContainer* c = Make(name.c_str(), At(at.x, at.y, at.z), id);
    // The ASSERT macros cannot be used in a function that returns a value, so a failed build is
    // handed back as null and the tests assert on the pointer.
    if (!c) return nullptr;
    auto* ic = static_cast<InteractComponent*>(c->GetComponentByType(InteractComponent::TYPE));
    if (ic) ic->TurnOn();
    return ic;
  }
  // A template because each kind of volume has its own settings type. The id is fixed at 50, so
  // use it for one container per test; the levers use 1 to 5.
  template <class S>
  ComponentContainer* Place(const char* name, u32 type, const S& settings, V_t at = {0, 0, 0}) {
    AddArchetype(name, {P("t", TriggerComponent::TYPE, Volume()), P("c", type, settings)});
    return Make(name, At(at.x, at.y, at.z), 50);
  }
};

// Lever 1 is the nearest at 0.5, but its condition is false. That leaves lever 3 at 1.0 to beat
// lever 2 at 2.0.
TEST_F(PlayerScanTest, TheNearestAllowedInteractComponentWinsAndAFalseConditionHidesOne) {
  InteractComponent* hidden = Lever(1, {0.5f, 0, 0}, H("lever_never"));
  InteractComponent* far = Lever(2, {2.0f, 0, 0});
  InteractComponent* near = Lever(3, {1.0f, 0, 0});
  ASSERT_TRUE(hidden && far && near);
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INTERACTABLE);
  EXPECT_EQ(mP->mpInteractTarget, nullptr) << "C is not held";
  ASSERT_EQ(mP->GetActivateTextCount(), 1);
  EXPECT_EQ((u32)mP->GetActivateText(0), H("text3")) << "the nearest allowed prompt only";

  // Holding C turns the prompt into a use. Only the chosen lever may record the person; the one
  // further off must stay untouched.
  Pi().heldC = 1;
  Step();
  EXPECT_EQ(mP->mpInteractTarget, near);
  EXPECT_EQ(near->GetLastInteracter(), mP->GetPersonSim()) << "the Person state uses it";
  EXPECT_TRUE(near->IsActive());
  EXPECT_EQ(far->GetLastInteracter(), nullptr);

  // Nothing allowed in range: no flag, no prompt.
  near->TurnOff();
  far->TurnOff();
  Pi().heldC = 0;
  Step();
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_INTERACTABLE);
  EXPECT_EQ(mP->GetActivateTextCount(), 0);
}

// A movement lock does not stop the scan from choosing a target. It stops the person from using
// it, until the person flag set below allows that.
TEST_F(PlayerScanTest, WhileLockedOnlyAPersonAllowedToInteractUsesTheChosenComponent) {
  InteractComponent* lever = Lever(5, {1.0f, 0, 0});
  ASSERT_NE(lever, nullptr);
  mP->SetFlags(Player::FLAG_MOVEMENT_LOCKED);
  Pi().heldC = 1;
  Step();
  // A use that came one frame late would show up after this second step.
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INPUT_LOCKED);
  EXPECT_EQ(mP->mpInteractTarget, lever);
  EXPECT_EQ(lever->GetLastInteracter(), nullptr);
  mP->GetPersonSim()->SetFlag(0x40000);  // second word: may interact while locked
  Step();
  EXPECT_EQ(lever->GetLastInteracter(), mP->GetPersonSim());
}

// With the automatic flag, one step with no button held both picks the component and activates it,
// and the prompt list stays empty.
TEST_F(PlayerScanTest, AnAutomaticComponentIsTakenAndActivatedWithoutAPrompt) {
  InteractComponent* automatic = Lever(4, {1.0f, 0, 0}, 0, InteractComponent::FLAG_AUTOMATIC);
  ASSERT_NE(automatic, nullptr);
  Step();
  EXPECT_EQ(mP->mpInteractTarget, automatic);
  EXPECT_EQ(mP->GetActivateTextCount(), 0);
  EXPECT_TRUE(automatic->IsActive());
  EXPECT_EQ(automatic->GetLastInteracter(), nullptr) << "activated with no person";
}

TEST_F(PlayerScanTest, ARumbleVolumeRumblesAFifthOfASecondAtItsStrength) {
  // The last value is the strength. The scan scales it by 0.6, so 0.8 comes out as 0.48.
  RumbleSettings r{5, 10, 0.8f};
  ASSERT_NE(Place("rumbler", (u32)RumbleComponent::TYPE, r, {1, 0, 0}), nullptr);
  Step();
  // The whole fifth of a second is still left after the step, so this frame's own time has not
  // been taken off.
  EXPECT_NEAR(mInput.rumbleTimeLeft, 0.2f, 1e-6f);
  EXPECT_NEAR(mInput.rumbleStrength, 0.6f * 0.8f, 1e-6f);
}

TEST_F(PlayerScanTest, ACameraShakeVolumeShakesTheActiveCamera) {
  // The last two values are the time and then the strength, the reverse of the order in which they
  // are checked below.
  CameraShakeSettings s{1, 0, 0, 2.0f, 0.5f};
  ASSERT_NE(Place("shaker", (u32)CameraShakeComponent::TYPE, s), nullptr);
  Step();
  EXPECT_EQ(gCamera->mShakeStrength, 0.5f);
  EXPECT_EQ(gCamera->mShakeTime, 2.0f);
}

// A shake zone acts (in play) in the frames it shakes the camera: while
// it is off the player sets a zero shake, which counts nothing.
TEST_F(PlayerScanTest, AShakeZoneCountsOnlyWhileOn) {
  // The count belongs to the component type, not to one zone, and may already hold acts from
  // earlier tests, so only the rise from "before" is compared.
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)CameraShakeComponent::TYPE); };
  const u32 before = acts();
  // The first value is 0 here and 1 in the test above; that is what leaves this zone off.
  CameraShakeSettings s{0, H("shake_on"), 0, 2.0f, 0.5f};
  ComponentContainer* zone = Place("still", (u32)CameraShakeComponent::TYPE, s);
  ASSERT_NE(zone, nullptr);
  Step();
  EXPECT_EQ(gCamera->mShakeStrength, 0.0f);
  EXPECT_EQ(acts(), before) << "switched off: no shake";
  // Loading a saved word switches the existing zone on in place, so the same container is tested
  // in both conditions.
  static_cast<CameraShakeComponent*>(zone->GetComponentByType(CameraShakeComponent::TYPE))->PersistenceLoad(kOnWord);
  Step();
  EXPECT_EQ(gCamera->mShakeStrength, 0.5f);
  EXPECT_EQ(acts(), before + 1) << "on: one frame's shake";
}

// Three frames are walked through: in range, engaged, let go. On release the flag and the target
// are cleared at once, but the prompt still reads "leave" for that frame.
TEST_F(PlayerScanTest, PlusAloneInAPointOfInterestEngagesTheViewAndLettingGoReleasesIt) {
  CameraPOISettings s{H("poi_off"), H("look"), H("leave")};
  ASSERT_NE(Place("poi", (u32)CameraPOIComponent::TYPE, s), nullptr);
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_POI_IN_RANGE);
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_POI_BADGE);
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_POI_ENGAGED);
  ASSERT_EQ(mP->GetActivateTextCount(), 1);
  EXPECT_EQ((u32)mP->GetActivateText(0), H("look"));

  Pi().heldPlusOnly = 1;
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_POI_ENGAGED);
  EXPECT_EQ((u32)mP->GetActivateText(0), H("leave"));

  Pi().heldPlusOnly = 0;
  Step();
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_POI_ENGAGED);
  EXPECT_EQ((u32)mP->GetActivateText(0), H("leave")) << "the letting-go frame says so";
  EXPECT_EQ(mP->mpPointOfInterest, nullptr);
}

TEST_F(PlayerScanTest, PromptsKeepTheFirstFourAndHideOneTextInCutscenesWithoutControl) {
  // Texts 1 to 5 go in, and 1 to 4 stay in the order they were added.
  for (int i = 1; i <= 5; i++) mP->AddActivatedText(i);
  mP->AddActivatedText(0);
  ASSERT_EQ(mP->GetActivateTextCount(), 4) << "outside a cut-scene the fifth is dropped too";
  for (int i = 0; i < 4; i++) EXPECT_EQ(mP->GetActivateText(i), i + 1);
  // Index 4 is one past the last prompt and must read as 0.
  EXPECT_EQ(mP->GetActivateText(4), 0);

  // Fresh list each frame; 0x0688A1E8 shows only when the player has control.
  const struct {
    bool playing, control;
    // Counts the two texts added after each step: 2 when both are kept, 1 when the first is
    // refused.
    int want;
  } cases[] = {{false, false, 2}, {true, true, 2}, {true, false, 1}};
  for (const auto& c : cases) {
    // The trace number is playing * 2 + control, so 2 means a cut-scene without control, the row
    // that wants 1.
    SCOPED_TRACE(c.playing * 2 + c.control);
    CutSceneInGameMgr::HostSetPlaying(c.playing, c.control);
    // Without this step the first row would start from the full list of four above and neither
    // text would get in.
    Step();
    mP->AddActivatedText((int)Player::TEXT_NEVER_IN_CUTSCENE);
    mP->AddActivatedText(7);
    EXPECT_EQ(mP->GetActivateTextCount(), c.want);
    // Text 7 is last in each row: at index 1 behind the restricted text, or at index 0 without it.
    EXPECT_EQ(mP->GetActivateText(c.want - 1), 7);
  }
}

TEST_F(PlayerScanTest, ACutsceneWithoutControlStopsAndShieldsThePersonAndSkipsTheState) {
  CutSceneInGameMgr::HostSetPlaying(true, false);
  // Gives the person an angle for the player to pick up: during the cut-scene the player's facing
  // follows the person.
  mP->GetPersonSim()->mfAngle = 0.4f;
  Step();
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_INPUT_LOCKED);
  EXPECT_TRUE(mP->GetPersonSim()->TstFlag(LO_INVULNERABLE));
  EXPECT_TRUE(mP->GetPersonSim()->TstFlag(0x1000ull << 32)) << "the person's input lock";
  EXPECT_EQ(mP->mFacing, mP->GetPersonSim()->mfAngle);

  CutSceneInGameMgr::HostSetPlaying(false, false);
  // The locks and the shield are checked after a normal frame has run, not straight after playback
  // stops.
  Step();
  EXPECT_FALSE(mP->GetFlags() & Player::FLAG_INPUT_LOCKED);
  EXPECT_FALSE(mP->GetPersonSim()->TstFlag(LO_INVULNERABLE)) << "the overlay's user bit is clear";
  EXPECT_FALSE(mP->GetPersonSim()->TstFlag(0x1000ull << 32));
}

TEST_F(PlayerScanTest, FinishingABeamPlacesThePersonResetsTheCameraAndRefreshesTheSpawn) {
  const V_t to = {6, 0, -2};
  // Beam does its work inside the call. No Step runs in this test, so the placing, the facing, the
  // camera reset and the spawn refresh must all be done when it returns.
  mP->Beam(&to, 1.25f);
  PersonSim* person = mP->GetPersonSim();
  EXPECT_NEAR(person->GetPos()->x, 6.0f, 1e-4f);
  EXPECT_NEAR(person->GetPos()->z, -2.0f, 1e-4f);
  EXPECT_EQ(mP->mFacing, 1.25f);
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_BEAMED);
  EXPECT_EQ(mP->mBeamHold, 1);
  ASSERT_EQ(gCamera->resets.size(), 1u);
  EXPECT_EQ(gCamera->resets[0], 0);
  EXPECT_EQ(gReflashes, 1) << "player 0";
  // Row 3 of the matrix holds the position, so this checks that the camera's copy was taken after
  // the person had moved.
  EXPECT_EQ(gCamera->GetPlayerMtx()->m[3][0], person->GetMtx()->m[3][0]);

  // Entering a cut-scene with a beam clears the beamed flag first; leaving keeps it.
  const V_t back = {0, 0, 0};
  // The last argument, 0, asks for no beam; the exit below passes 1.
  EXPECT_EQ(mP->EnterCutsceneMode(&back, 0, 0), 1);
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_BEAMED) << "no beam: the flag stays";
  mP->ExitCutsceneMode(&back, 0, 1);
  EXPECT_TRUE(mP->GetFlags() & Player::FLAG_BEAMED);
  // One more than after Beam: of the two calls, only the exit asked for a beam.
  EXPECT_EQ(gReflashes, 2);
}

}  // namespace
}  // namespace playertest
