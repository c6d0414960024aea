// The sample disc's brawler attacks its sparring partner end to end: its
// swing's collision note switches on the club in its right hand, the club's
// phantom delivers the hit, and the partner's health falls by the club's
// "damage" x the swing's "dmgmultiplier" x the brawler's "damagemultiplier",
// weighed by the partner's "damagefactor" and "adjustment". The end of the
// attack switches the club off again.

#include <cstring>
#include <memory>
#include <vector>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "game/componentlinks.h"
#include "gfx/animtreemasker.h"
#include "tests/character/person_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace persontest;

struct NotesAccess : AnimTreeMasker {
  static int AnimTreePair::*Field() { return &NotesAccess::mNotesFirst; }
};

class AttackSampleTest : public PersonTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    const std::vector<u8> text = Test_ReadFile(BakedDisc() + "/global/scripts/char.ddf");
    ASSERT_FALSE(text.empty()) << "the baked disc has no global/scripts/char.ddf";
    DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 2);
    const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty());
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
  }
};

TEST_F(AttackSampleTest, TheBrawlersSwingHurtsItsSparringPartner) {
  PersonSim* brawler = NewPerson(Options{.desc = "brawler", .pos = {0.9f, 0, 0}, .physical = 1});
  PersonSim* partner = NewPerson(Options{.desc = "sparrer", .pos = {0, 0, 0}, .physical = 1});
  ASSERT_TRUE(brawler && partner && brawler->GetCharacter());
  ASSERT_NE(brawler->mpDesc->affectedGroup & partner->mpDesc->triggerGroup, 0u) << "the partner's faction is hurt";
  partner->mfMaxHealth = partner->mfHealth = 100;

  // The club in the brawler's right hand, reaching the partner, owned by the
  // brawler as the person's weapon set-up hands it.
  ComponentContainer* club = Make("brawler_club", At(0.45f, 1.0f, -0.4f));
  ASSERT_NE(club, nullptr);
  club->SetFlags(CCF_DELETEWHENUNLOCKED);
  brawler->SetWeapon(WEAPON_RIGHTHAND, club, 0);
  auto* attack = static_cast<AttackPhantomComponent*>(club->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(attack, nullptr);
  attack->SetOwner(brawler, 1);

  std::unique_ptr<AttackDefinition> swing(new AttackDefinition((int)H("brawler_swing")));
  ASSERT_NE(swing->mpDesc, nullptr);
  AttackCombo step{0, swing.get(), nullptr};
  ASSERT_EQ(brawler->DoAttack(&step, nullptr, nullptr), 1);
  brawler->mfEnergy = 0;
  for (int i = 0; i < 2; i++) Step(brawler);
  ASSERT_EQ(brawler->mnMode, PM_ATTACK);
  ASSERT_EQ(brawler->mnAttackPhase, AP_MAIN);
  EXPECT_EQ(attack->GetPhantom(), nullptr) << "off until the note";

  // The right hand's collision-on note of the swing.
  brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0x04000000;
  const float before = partner->GetHealth();
  brawler->mfFrameTime = 1.0f / 60;
  brawler->TestCollisionMessage();
  ASSERT_NE(attack->GetPhantom(), nullptr);
  brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0;
  HavokPhysics::Update(1.0f / 60);
  ComponentFactoryMgr::Update(1.0f / 60);
  const float damage = 10.0f * 1.0f * 1.5f;  // "damage" x "dmgmultiplier" x "damagemultiplier"
  EXPECT_NEAR(before - partner->GetHealth(), damage * 0.5f + 0.001f, 1e-4f);
  EXPECT_FLOAT_EQ(brawler->GetEnergy(), 1.0f) << "the club's energy per hit";

  // The attack's end switches the club off.
  brawler->SwitchMode(PM_IDLE);
  Step(brawler);
  EXPECT_EQ(attack->GetPhantom(), nullptr);
}

}  // namespace
