// The sample disc's attack data through the real loaders: the
// "attackdefinition" descriptors of global/scripts/char.ddf give the same
// records in text and binary form; the brawler made from its descriptor owns
// the attack phantom of its person container; the brawler's club, owned by
// it and switched on by its attack's message, reports a second person's
// proxy entering and never the brawler's own; end to end, the brawler's
// swing switches the club on by its note and the club's hit lowers its
// sparring partner's health by the club's "damage" x the swing's
// "dmgmultiplier" x the brawler's "damagemultiplier", weighed by the
// partner's "damagefactor" and "adjustment".

#include <cstring>
#include <memory>
#include <string>

#include "character/attackdefinition.h"
#include "character/attackphantomcomponent.h"
#include "character/attackphantoms.h"
#include "core/hostnames.h"
#include "game/componentlinks.h"
#include "gfx/animtreemasker.h"
#include "tests/character/disc_data_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tools/bakelib/descwriter.h"

namespace {

using namespace persontest;

class Entered : public PhantomCollisionListener {
 public:
  void collisionEnterCallback(const PhantomCollisionEvent& e) override {
    persons.push_back(HavokPhysics::GetObjectProperty(hkGetWorldObject(e.mpOther), HAVOK_PROP_PERSON));
  }
  std::vector<void*> persons;
};

using AttackDiscTest = DiscDataTest;

TEST_F(AttackDiscTest, TextAndBinaryAttackDefinitionsAgree) {
  const char* names[] = {"brawler_swing", "brawler_charge", "brawler_jab"};
  AttackDefinitionDesc fromText[3];
  bakelib::DescFileWriter w;
  int count = 0;
  const DescriptorEntry* fields = AttackDefinitionDesc_Fields(&count);
  for (int i = 0; i < 3; i++) {
    const AttackDefinitionDesc* d = Attack(names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    fromText[i] = *d;
    ASSERT_TRUE(w.Add(H(names[i]), ATTACKDEFINITIONDESC_TYPE, 2, fields, count, d, sizeof *d));
  }
  DescMgr::Flush(10);
  ASSERT_EQ(Attack("brawler_jab"), nullptr);
  const std::vector<u8>& bin = w.Bytes();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size()));
  for (int i = 0; i < 3; i++) {
    const AttackDefinitionDesc* d = Attack(names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_EQ(memcmp(d, &fromText[i], sizeof *d), 0) << names[i] << ": the binary record differs";
  }

  const AttackDefinitionDesc* charge = Attack("brawler_charge");
  EXPECT_EQ(charge->chargeMove, H("rangedattack_charge"));
  EXPECT_EQ(charge->triggerButtons, 0x00080000u) << "\"btn_a\"";
  EXPECT_FLOAT_EQ(charge->dmgMultiplier, 2.0f);
  EXPECT_EQ(Attack("brawler_swing")->triggerButtons, 0x00200000u) << "the default \"btn_b\"";
  const AttackDefinitionDesc* jab = Attack("brawler_jab");
  ASSERT_EQ(jab->numNextAttacks, 1u);
  EXPECT_EQ(jab->nextAttacks[0].attackDef, H("brawler_swing"));
  std::unique_ptr<AttackDefinition> next(new AttackDefinition((int)jab->nextAttacks[0].attackDef));
  EXPECT_EQ(next->mpDesc, Attack("brawler_swing")) << "the combo's next step binds";
  for (const AttackDefinitionDesc* d : {jab, charge}) {
    EXPECT_TRUE(d->UsesWeapon(AttackDefinition::RIGHTHAND));
    EXPECT_FALSE(d->UsesWeapon(AttackDefinition::LEFTHAND));
  }
}

TEST_F(AttackDiscTest, BrawlerOwnsItsPhantomsAndItsClubHitsAnotherPerson) {
  PersonSim* brawler = NewPerson(Options{.desc = "brawler", .pos = {0.9f, 0, 0}, .physical = 1});
  PersonSim* victim = NewPerson(Options{.desc = "enemy", .pos = {0, 0, 0}, .physical = 1});
  ASSERT_TRUE(brawler && victim);
  ASSERT_NE(brawler->mpContainer, nullptr);
  auto* body =
      static_cast<AttackPhantomComponent*>(brawler->mpContainer->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(body, nullptr) << "the brawler's person container carries an attack phantom";
  EXPECT_EQ(body->GetOwner(), brawler);
  EXPECT_EQ(body->IsOwnerPerson(), 1);
  brawler->mpContainer->SendMsg((int)H("body_attack_on"), 0);
  ASSERT_NE(body->GetPhantom(), nullptr);
  EXPECT_EQ(HavokPhysics::GetObjectProperty(body->GetPhantom(), HAVOK_PROP_PERSON), brawler);
  EXPECT_EQ(body->GetAttackType(), 512);

  // The club in the brawler's hand, between the two persons, as the
  // person's weapon set-up hands it its owner.
  const Mtx_t at = At(0.45f, 1.0f, -0.4f);
  ComponentContainer* club = Make("brawler_club", at);
  ASSERT_NE(club, nullptr);
  auto* attack = static_cast<AttackPhantomComponent*>(club->GetComponentByType(AttackPhantomComponent::TYPE));
  ASSERT_NE(attack, nullptr);
  EXPECT_EQ(attack->GetAttributesTable()->count, 1);
  EXPECT_EQ(attack->GetAttributesTable()->entries[0].attribute, H("stun"));
  attack->SetOwner(brawler, 1);
  club->SendMsg((int)Attack("brawler_swing")->activateCollision, 0);
  ASSERT_NE(attack->GetPhantom(), nullptr);
  EXPECT_EQ(attack->GetPhantom()->getShape()->getType(), HK_SHAPE_BV);
  Entered entered;
  attack->GetPhantom()->addListener(&entered);
  Step(brawler);
  ASSERT_EQ(entered.persons.size(), 1u) << "the victim only, never the brawler's own proxy";
  EXPECT_EQ(entered.persons[0], victim);
  Step(brawler);
  EXPECT_EQ(entered.persons.size(), 1u);

  club->SendMsg((int)Attack("brawler_swing")->deactivateCollision, 0);
  Step(brawler);
  EXPECT_EQ(attack->GetPhantom(), nullptr);
  club->Release();
}

TEST_F(AttackDiscTest, TheBrawlersSwingHurtsItsSparringPartner) {
  PersonSim* brawler = NewPerson(Options{.desc = "brawler", .pos = {0.9f, 0, 0}, .physical = 1});
  PersonSim* partner = NewPerson(Options{.desc = "sparrer", .pos = {0, 0, 0}, .physical = 1});
  ASSERT_TRUE(brawler && partner && brawler->GetCharacter());
  ASSERT_NE(brawler->mpDesc->affectedGroup & partner->mpDesc->triggerGroup, 0u) << "the partner's faction is hurt";
  partner->mfMaxHealth = partner->mfHealth = 100;

  // The club in the brawler's right hand, reaching the partner, owned by the
  // brawler as the person's weapon set-up hands it.
  AttackPhantomComponent* attack = ArmRightHand(brawler, "brawler_club");
  ASSERT_NE(attack, nullptr);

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

// An attack whose message to its weapons none of them takes (a misspelt
// "weapon_on") switches nothing on, and says the word once.
TEST_F(AttackDiscTest, AWeaponMessageNoWeaponTakesIsSaidOnce) {
  PersonSim* brawler = NewPerson(Options{.desc = "brawler", .pos = {0.9f, 0, 0}, .physical = 1});
  ASSERT_TRUE(brawler && brawler->GetCharacter());
  AttackPhantomComponent* attack = ArmRightHand(brawler, "brawler_club");
  ASSERT_NE(attack, nullptr);
  std::unique_ptr<AttackDefinition> swing(new AttackDefinition((int)H("brawler_swing")));
  ASSERT_NE(swing->mpDesc, nullptr);
  AttackDefinitionDesc* desc = const_cast<AttackDefinitionDesc*>(swing->mpDesc);
  const u32 kept = desc->activateCollision;
  desc->activateCollision = H("weapon_oq");
  AttackCombo step{0, swing.get(), nullptr};
  ASSERT_EQ(brawler->DoAttack(&step, nullptr, nullptr), 1);
  brawler->mfEnergy = 0;
  for (int i = 0; i < 2; i++) Step(brawler);
  HostNames_ResetReports();
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0x04000000;
    brawler->mfFrameTime = 1.0f / 60;
    brawler->TestCollisionMessage();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  desc->activateCollision = kept;
  brawler->GetCharacter()->GetMasker()->*NotesAccess::Field() = 0;
  EXPECT_EQ(attack->GetPhantom(), nullptr);
  const size_t at = err.find(" names the sent message '");
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(at, err.rfind(" names the sent message '")) << "once\n" << err;
  HostNames_ResetReports();
  brawler->SwitchMode(PM_IDLE);  // while its definition lives
  Step(brawler);
}

}  // namespace
