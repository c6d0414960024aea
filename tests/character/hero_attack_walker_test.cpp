// The hero's three attacks on the sample disc's walker as the build baked
// it: each attack's move plays from the walker's animation table, its note
// track switches on the weapon of its own slot only (the fists in the
// hands, the foot on the right foot, at the walker's markers), and that
// weapon reaches a grunt standing in front and takes the weapon's damage
// times the attack's multiplier from its health.

#include <memory>

#include "character/attackdefinition.h"
#include "tests/character/disc_data_fixture.h"
#include "tests/character/person_walker_fixture.h"

namespace {

using namespace persontest;

class HeroAttackWalkerTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wiiglInit());  // the walker's textures
    mGl = true;
    OpenWalker();
    if (HasFatalFailure()) return;
    DiscData_Load();
  }
  void TearDown() override {
    {
      HeapScope in(mStreamHeap);
      DropPersons();
    }
    CloseWalker();
    if (mGl) wiiglHostShutdown();
    PersonStreamTest::TearDown();
  }
  bool mGl = false;
  // A person of desc on the walker, loaded and standing.
  PersonSim* Walker(const char* desc, V_t at, float angle) {
    const auto* cd = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
    PersonSim* p = new (std::nothrow) PersonSim;
    if (!p || !cd || !Desc(desc)) return nullptr;
    mPersons.push_back(p);
    p->Create(&at, angle, Desc(desc), cd, (int)H("walker_anims"), 0, 1, 0, 1, 0, 0, nullptr, nullptr, 0);
    p->Loaded();
    return p;
  }
  // One world frame for the persons.
  void Frame(PersonSim* a, PersonSim* b = nullptr) {
    const float dt = 1.0f / 60;
    HavokPhysics::Update(dt);
    a->Update(dt);
    if (b) b->Update(dt);
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    TriggerMgr::Update(dt);
  }
  static AttackPhantomComponent* Phantom(ComponentContainer* c) {
    return static_cast<AttackPhantomComponent*>(c->GetComponentByType(AttackPhantomComponent::TYPE));
  }
};

TEST_F(HeroAttackWalkerTest, EachAttackStrikesWithItsOwnWeapon) {
  // clang-format off
  const struct { const char* attack; int slot; float damage; } cases[] = {
      {"hero_punch",    WEAPON_RIGHTHAND, 0.35f},
      {"hero_uppercut", WEAPON_LEFTHAND,  0.35f * 1.5f},
      {"hero_kick",     WEAPON_RIGHTFOOT, 0.5f},
  };
  // clang-format on
  Floor();
  // The persons, their model data and weapons live in the streaming heap,
  // as the walker's loads do.
  HeapScope in(mStreamHeap);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attack);
    DropPersons();
    PersonSim* hero = Walker("playerform", {0, 0, 0}, 0.0f);
    ASSERT_NE(hero, nullptr);
    ComponentContainer* weapons[NUM_WEAPONS] = {};
    for (int slot : {WEAPON_LEFTHAND, WEAPON_RIGHTHAND, WEAPON_RIGHTFOOT}) {
      weapons[slot] = Make(slot == WEAPON_RIGHTFOOT ? "hero_foot" : "hero_fist");
      ASSERT_NE(weapons[slot], nullptr);
      weapons[slot]->SetFlags(CCF_DELETEWHENUNLOCKED);
      hero->SetWeapon(slot, weapons[slot], 0);
    }
    for (int i = 0; i < 3; i++) Frame(hero);
    ASSERT_TRUE(hero->GetCharacter()->IsLoaded());
    ASSERT_EQ(hero->mnMode, PM_IDLE);
    // The enemy 1.1 ahead, along the hero's forward axis.
    const Mtx_t* m = hero->GetMtx();
    PersonSim* enemy = Walker("grunt", {m->m[2][0] * 1.1f, 0, m->m[2][2] * 1.1f}, hero->mfAngle + 3.14159265f);
    ASSERT_NE(enemy, nullptr);
    enemy->mfMaxHealth = enemy->mfHealth = 1.0f;
    for (int i = 0; i < 3; i++) Frame(hero, enemy);

    std::unique_ptr<AttackDefinition> def(new AttackDefinition((int)H(c.attack)));
    ASSERT_NE(def->mpDesc, nullptr);
    AttackCombo step{0, def.get(), nullptr};
    ASSERT_EQ(hero->DoAttack(&step, nullptr, nullptr), 1);
    const int move = AnimTable::ParseMoveFromCrc32((int)def->mpDesc->move);
    bool played = false, on[NUM_WEAPONS] = {};
    int frames = 0;
    for (; frames < 120 && hero->mnMode == PM_ATTACK; frames++) {
      Frame(hero, enemy);
      played |= hero->mnCurMove == move;
      for (int slot = 0; slot < NUM_WEAPONS; slot++) on[slot] |= weapons[slot] && Phantom(weapons[slot])->GetPhantom();
    }
    EXPECT_LT(frames, 120) << "the attack ends";
    EXPECT_TRUE(played) << "its move played";
    for (int slot = 0; slot < NUM_WEAPONS; slot++) EXPECT_EQ(on[slot], slot == c.slot) << "slot " << slot;
    EXPECT_NEAR(1.0f - enemy->GetHealth(), c.damage, 1e-4f) << "one blow landed";
  }
}

}  // namespace
