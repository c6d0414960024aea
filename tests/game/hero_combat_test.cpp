// The hero against the sample mission's grunts, in-process through the game
// flow on the baked sample disc, driven by controller buttons: the mission
// arms the hero, its blows kill a grunt (its death mode and callback run and
// the agent goes), and while it blocks the grunts' clubs do not hurt it;
// when one does, the mission's HUD shows the health falling.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "character/attackphantomcomponent.h"
#include "character/personsim.h"
#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "core/crc32.h"
#include "core/reversecrc32mgr.h"
#include "gfx/character.h"
#include "player/player.h"
#include "player/playerinput.h"
#include "player/playerinputmgr.h"
#include "player/playermgr.h"
#include "script/vm.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/textelement.h"

namespace {

constexpr float kDt = 1.0f / 60;

class HeroCombatTest : public DiscFlowFixture {
 protected:
  HeroCombatTest() : DiscFlowFixture("hero-nand") {}
  // One frame with these buttons held, of which pressed are new, read by
  // the player's input before the jobs run, as the main loop reads it
  // (the controllers themselves are not read: the buttons are set on the
  // primary input as the fixture's frames set them).
  void Play(u32 held, u32 pressed = 0) {
    Input* in = ControllerMgr::GetPrimaryInput();
    PlayerInput* pi = PlayerInputMgr::GetPlayerInput(in);
    ASSERT_TRUE(in && pi);
    in->held = held;
    in->pressed = pressed;
    pi->Update(kDt);
    JobLib_ExecuteUpdateJobs(kDt);
    in->pressed = 0;
  }
  // The running mission with its three grunts made.
  void EnterWithGrunts() {
    EnterMission();
    if (HasFatalFailure()) return;
    m = AiSpatialMgr::spAiSpatialMgr;
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 300 && m->mnActive < 3; i++) Frame();
    ASSERT_EQ(m->mnActive, 3);
    hero = PlayerMgr::GetPersonSim(0);
    ASSERT_NE(hero, nullptr);
    // The mission's start holds the hero a few frames longer.
    Player* p = PlayerMgr::GetPlayer(0);
    for (int i = 0; i < 60 && (p->GetFlags() & Player::FLAG_INPUT_LOCKED); i++) Frame();
    ASSERT_FALSE(p->GetFlags() & Player::FLAG_INPUT_LOCKED);
  }
  // The hero put 1.2 in front of the grunt, facing it (or behind it,
  // facing its back).
  static void FaceGrunt(const PersonSim* g, bool behind = false) {
    const float a = g->mfAngle, r = behind ? -1.2f : 1.2f;
    const V_t at{g->mvPos.x + cosf(a) * r, g->mvPos.y, g->mvPos.z + sinf(a) * r};
    PlayerMgr::Beam(&at, behind ? a : a + 3.14159265f, 0);
  }
  // The agent is active or fading out.
  bool IsKnown(const AiNpc* a) const {
    for (int i = 0; i < m->mnActive; i++)
      if (m->mapActive[i] == a) return true;
    for (int i = 0; i < m->mnFading; i++)
      if (m->mapFading[i] == a) return true;
    return false;
  }

  AiSpatialMgr* m = nullptr;
  PersonSim* hero = nullptr;
};

// The number the mission's HUD shows for the hero's health (its "Health"
// text's argument), -1 without one.
int HudHealth() {
  Overlay* o = Overlay::mpOverlay;
  for (int l = 0; o && l < Overlay::NUM_LAYERS; l++)
    for (int i = 0; i < o->manLayerCount[l]; i++) {
      OverlayElement* e = o->mapLayers[l][i];
      if (!e->IsZephyrType(TextElement::TYPE)) continue;
      const TextElement* t = static_cast<const TextElement*>(e);
      if (strncmp(t->mText, "Health", 6) == 0 && t->mArgCount > 0) return (int)(s32)t->maArgs[0];
    }
  return -1;
}

float Number(const char* name) {
  VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
  return v && VM::IsNumber(v) ? VM::GetNumber(v) : -1.0f;
}

u32 H(const char* name) { return Keystone::Crc32(name).Value(); }

// The animation the person's model plays now (0 none).
u32 Playing(const PersonSim* p) {
  const Character* c = p->GetCharacter();
  const int i = c ? c->GetPlayingIndex() : -1;
  return i >= 0 ? c->GetSlot(i).anim : 0;
}

// B pressed three times a second, the hero put in front of a grunt every
// two seconds: the punch and the kick it chains into land until the grunt
// dies.
TEST_F(HeroCombatTest, TheHerosBlowsKillAGrunt) {
  EnterWithGrunts();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Number("hero_armed"), 3.0f) << "the mission's customisation armed the hero";
  for (int w : {WEAPON_LEFTHAND, WEAPON_RIGHTHAND, WEAPON_RIGHTFOOT}) {
    ASSERT_NE(hero->mapWeapons[w], nullptr) << w;
    auto* a =
        static_cast<AttackPhantomComponent*>(hero->mapWeapons[w]->GetComponentByType(AttackPhantomComponent::TYPE));
    ASSERT_NE(a, nullptr) << w;
    EXPECT_EQ(a->GetOwner(), hero) << w;
  }

  AiNpc* target = m->mapActive[0];
  PersonSim* grunt = target->GetPersonSim();
  ASSERT_NE(grunt, nullptr);
  const float deaths = Number("aienemy_huntdeaths");
  ASSERT_NE(grunt->mpContainer, nullptr);
  char line[80];  // its death's log line: a spawner's grunt goes by its archetype
  const ComponentContainer* body = grunt->mpContainer;
  const bool spawned = body->GetName() == 0;
  const u32 id = spawned ? body->GetArchetype()->name : (u32)body->GetName();
  char hex[16];
  snprintf(line, sizeof line, spawned ? "Enemy: a spawned %s dies\n" : "Enemy: %s dies\n",
           Keystone::NameOrHex(id, hex));
  bool attacked = false, hitFront = false;
  int n = 0;
  for (; n < 1200 && grunt->mnMode != PM_DEAD; n++) {
    if (n % 120 == 0) FaceGrunt(grunt);
    Play(n % 20 < 2 ? INPUT_BUTTON_B : 0, n % 20 == 0 ? INPUT_BUTTON_B : 0);
    attacked |= hero->mnMode == PM_ATTACK;
    hitFront |= grunt->mnMode == PM_HIT && Playing(grunt) == H("walker_hit");
  }
  EXPECT_TRUE(attacked);
  EXPECT_TRUE(hitFront) << "a blow from the front plays the walker's hit";
  ASSERT_EQ(grunt->mnMode, PM_DEAD) << "after " << n << " frames, health " << grunt->GetHealth();
  EXPECT_GT(hero->GetHealth(), 0.0f);
  testing::internal::CaptureStderr();  // the death is handled once the death move played out
  bool deathMove = false;
  for (int i = 0; i < 600 && !grunt->IsDead(); i++) {
    Frame();
    deathMove |= Playing(grunt) == H("walker_death");
  }
  EXPECT_TRUE(deathMove) << "the grunt plays the walker's death";
  EXPECT_TRUE(grunt->IsDead()) << "the death move played out";
  for (int i = 0; i < 600 && IsKnown(target); i++) Frame();
  EXPECT_FALSE(IsKnown(target)) << "the dead grunt's agent went";
  const std::string log = testing::internal::GetCapturedStderr();
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << "the death is logged";
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "once";
  // A blow may take a second grunt standing by.
  EXPECT_GE(Number("aienemy_huntdeaths"), deaths + 1) << "its death callback ran";
}

// A blow on a grunt's back: it plays the walker's hit from behind.
TEST_F(HeroCombatTest, AGruntHitFromBehindPlaysTheBackHit) {
  EnterWithGrunts();
  if (HasFatalFailure()) return;
  PersonSim* grunt = m->mapActive[0]->GetPersonSim();
  ASSERT_NE(grunt, nullptr);
  u32 played = 0;  // the first hit move seen
  for (int n = 0; n < 600 && !played; n++) {
    if (n % 20 == 0) FaceGrunt(grunt, true);
    Play(n % 20 < 2 ? INPUT_BUTTON_B : 0, n % 20 == 0 ? INPUT_BUTTON_B : 0);
    const u32 anim = Playing(grunt);
    if (grunt->mnMode == PM_HIT && (anim == H("walker_hit") || anim == H("walker_hit_back"))) played = anim;
  }
  EXPECT_EQ(played, H("walker_hit_back"));
}

// C held in front of the swinging grunts: the hero blocks and its health
// stays whole while they swing; let go, their clubs hurt it.
TEST_F(HeroCombatTest, BlockingKeepsTheGruntsClubsOff) {
  EnterWithGrunts();
  if (HasFatalFailure()) return;
  PersonSim* grunt = m->mapActive[0]->GetPersonSim();
  ASSERT_NE(grunt, nullptr);
  FaceGrunt(grunt);
  const float full = hero->GetHealth();
  const float swings = Number("aienemy_huntswings");
  Play(INPUT_BUTTON_C, INPUT_BUTTON_C);
  float least = full;  // the hero's health regenerates: watched every frame
  for (int n = 0; n < 600; n++) {
    Play(INPUT_BUTTON_C);
    ASSERT_TRUE(hero->IsBlocking()) << "frame " << n << ", mode " << hero->mnMode;
    least = fminf(least, hero->GetHealth());
  }
  EXPECT_GE(Number("aienemy_huntswings"), swings + 2) << "the grunts swung at the hero";
  EXPECT_EQ(least, full) << "no blow came through the block";

  const int shown = HudHealth();
  EXPECT_EQ(shown, 100) << "the HUD shows the whole health as 100%";
  for (int n = 0; n < 600 && hero->GetHealth() >= full; n++) Play(0);
  EXPECT_FALSE(hero->IsBlocking());
  EXPECT_LT(hero->GetHealth(), full) << "without the block a club hurts";
  Play(0);  // the HUD's next refresh
  EXPECT_LT(HudHealth(), shown) << "the HUD's health falls with the hero's";
  EXPECT_EQ(HudHealth(), (int)(hero->GetHealth() * 100 / hero->mfMaxHealth));
}

}  // namespace
