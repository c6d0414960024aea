// Attack definitions: the "attackdefinition" descriptor (defaults, the
// button bit field both ways, the combo array and its count, the unused
// word), the definition object's binding (only records of its own type),
// which weapon slots take part, and the person core's reads of the running
// definition.

#include "character/attackdefinition.h"

#include <cstring>
#include <memory>

#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

// "plain" sets nothing, so it shows the defaults. "combo" lists seven follow-ups, one more than a
// record holds, and names itself as one. The names a3 to a7 have no record here; only their hashes
// are compared.
const char kAttackDescs[] = R"(<descriptors>
<attackdefinition name="plain"/>
<attackdefinition name="combo">
  <attackinfo move="punch" triggerbuttons="btn_a|dir_up" dmgmultiplier="2" isinterruptible="0"
              deactivatecollision="weapon_off" type="attack_melee" attackRange="4"/>
  <righthandweapon weapontype="weapon_none" activateeffect="fx_on" deactivateeffect="fx_off"/>
  <leftfootweapon weapontype="kick"/>
  <nextattacks transitionMove="t1" attackdef="plain"/>
  <nextattacks transitionMove="t2" attackdef="combo"/>
  <nextattacks attackdef="a3"/>
  <nextattacks attackdef="a4"/>
  <nextattacks attackdef="a5"/>
  <nextattacks attackdef="a6"/>
  <nextattacks attackdef="a7"/>
</attackdefinition>
</descriptors>)";

// Adds the two records above to the person fixture and looks them up by name.
class AttackDefinitionTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this check stops the
    // rest from running on a half-built fixture.
    if (HasFatalFailure()) return;
    // The descriptor type is registered before any XML that uses its element is added.
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    DescMgr::AddXML(kAttackDescs, (int)strlen(kAttackDescs), 1);
  }
  static const AttackDefinitionDesc* Attack(const char* name) {
    // The cast relies on the type passed to the lookup. Tests that read the result through d first
    // assert that it isn't null.
    return static_cast<const AttackDefinitionDesc*>(DescMgr::FindName(name, (int)ATTACKDEFINITIONDESC_TYPE));
  }
};

TEST_F(AttackDefinitionTest, TableAndDefaults) {
  int count = 0;
  AttackDefinitionDesc_Fields(&count);
  // Adding or removing a field in the table means changing this count.
  EXPECT_EQ(count, 52);
  const AttackDefinitionDesc* d = Attack("plain");
  ASSERT_NE(d, nullptr);
  AttackDefinitionDesc expected;
  // The memset also clears padding bytes, which the memcmp below compares along with the fields. A
  // new field with a default other than 0 must be set here too.
  memset(&expected, 0, sizeof expected);
  // The default is btn_b's bit: in TriggerButtonsBothWays, btn_a and btn_b give 0x00280000, and
  // btn_a accounts for 0x00080000 of it.
  expected.triggerButtons = 0x00200000;
  expected.dmgMultiplier = 1.0f;
  expected.maxSpeed = -1.0f;
  expected.attackRange = 3.0f;
  expected.isAutoAim = 1;
  expected.isInterruptible = 1;
  EXPECT_EQ(memcmp(d, &expected, sizeof expected), 0) << "every other field is 0";
  for (int slot = 0; slot < ATTACK_NUM_WEAPONS; slot++) EXPECT_TRUE(d->UsesWeapon(slot)) << "weapontype 0 takes part";
}

TEST_F(AttackDefinitionTest, FieldsWeaponsAndCombo) {
  const AttackDefinitionDesc* d = Attack("combo");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->move, H("punch"));
  EXPECT_EQ(d->triggerButtons, 0x40080000u);
  EXPECT_FLOAT_EQ(d->dmgMultiplier, 2.0f);
  EXPECT_EQ(d->isInterruptible, 0);
  // The XML leaves this field out, so setting its neighbours must not disturb the default of 1.
  EXPECT_EQ(d->isAutoAim, 1);
  EXPECT_EQ(d->type, 0x11ABFEA5u);
  EXPECT_FLOAT_EQ(d->attackRange, 4.0f);
  EXPECT_EQ(d->weapons[AttackDefinition::RIGHTHAND].weaponType, ATTACK_WEAPON_UNUSED);
  EXPECT_FALSE(d->UsesWeapon(AttackDefinition::RIGHTHAND)) << "only the left-out value leaves a slot out";
  EXPECT_TRUE(d->UsesWeapon(AttackDefinition::LEFTFOOT));
  // No lefthandweapon element is given, so the type stays 0, which counts as in use.
  EXPECT_TRUE(d->UsesWeapon(AttackDefinition::LEFTHAND));
  ASSERT_EQ(d->numNextAttacks, 6u) << "the seventh entry finds no slot";
  EXPECT_EQ(d->nextAttacks[0].transitionMove, H("t1"));
  EXPECT_EQ(d->nextAttacks[0].attackDef, H("plain"));
  // Counting plain, combo, a3, a4, a5, a6 from 0 puts a6 in the last slot, 5; a7 is dropped and
  // doesn't overwrite it.
  EXPECT_EQ(d->nextAttacks[5].attackDef, H("a6"));
  EXPECT_EQ(d->unused196, 0u);

  std::unique_ptr<AttackDefinition> def(new AttackDefinition((int)H("combo")));
  // The object points at the descriptor manager's own record, not at a copy.
  ASSERT_EQ(def->mpDesc, d);
  EXPECT_EQ(def->getActivateMsg(AttackDefinition::RIGHTHAND), (int)H("fx_on"));
  EXPECT_EQ(def->getDeactivateMsg(AttackDefinition::RIGHTHAND), (int)H("fx_off"));
  // A slot without an element in the XML yields message 0.
  EXPECT_EQ(def->getActivateMsg(AttackDefinition::HEAD), 0);
}

TEST_F(AttackDefinitionTest, TriggerButtonsBothWays) {
  struct Case {
    const char* text;
    unsigned bits;
    // The text written back can differ from the input: lower case, joined by "|", with unknown
    // names gone.
    const char* back;
  };
  // clang-format off
  const Case cases[] = {
      {"btn_a|dir_up",   0x40080000, "btn_a|dir_up"},
      {"BTN_A, btn_b",   0x00280000, "btn_a|btn_b"},
      {"",               0,          ""},
      {"jump  btn_z",    0x00100000, "btn_z"},
      {"shaking_1|dir_left", 0x80000100, "shaking_1|dir_left"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Names match in either case, and "|", a comma or blanks separate them. An unknown name adds
    // no bit, so "jump  btn_z" gives just 0x00100000.
    EXPECT_EQ(AttackDefinitionBitField::ParseBitFieldStr(c.text), c.bits) << c.text;
    // The "x" makes the row with no bits meaningful: the call must write an empty string, not
    // merely leave the buffer alone.
    char out[256] = "x";
    AttackDefinitionBitField::ParseBitFieldToStr((int)c.bits, out);
    EXPECT_STREQ(out, c.back) << c.text;
  }
}

TEST_F(AttackDefinitionTest, BindsOnlyAttackDefinitionRecords) {
  std::unique_ptr<AttackDefinition> unknown(new AttackDefinition((int)H("nosuchattack")));
  // The id is kept even when no record is found, so a null mpDesc is the sign of a failed binding,
  // not a zero id.
  EXPECT_EQ(unknown->mnDescId, (int)H("nosuchattack"));
  EXPECT_EQ(unknown->mpDesc, nullptr);
  // Without this check a missing "hero" would also give a null binding, and the type test below
  // would prove nothing.
  ASSERT_NE(Desc("hero"), nullptr);
  std::unique_ptr<AttackDefinition> person(new AttackDefinition((int)H("hero")));
  EXPECT_EQ(person->mpDesc, nullptr) << "a \"person\" record is no attack definition";
  EXPECT_EQ(person->changeDescriptor((int)H("plain")), Attack("plain"));
  EXPECT_EQ(person->mnDescId, (int)H("plain"));
  // A failed change drops the binding to "plain" instead of keeping it, so callers must expect
  // null afterwards.
  EXPECT_EQ(person->changeDescriptor((int)H("hero")), nullptr);
  EXPECT_EQ(person->mpDesc, nullptr);
  EXPECT_EQ(person->changeDescriptor(0), nullptr);
}

TEST_F(AttackDefinitionTest, PersonReadsTheRunningDefinition) {
  PersonSim* p = NewPerson({});
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->IsAttackInterruptible()) << "no attack";
  std::unique_ptr<AttackDefinition> combo(new AttackDefinition((int)H("combo")));
  std::unique_ptr<AttackDefinition> plain(new AttackDefinition((int)H("plain")));
  std::unique_ptr<AttackDefinition> none(new AttackDefinition((int)H("nosuchattack")));
  // The step holds a plain pointer; the unique_ptrs above own the definitions and must outlive its
  // use.
  AttackCombo step{0, combo.get(), nullptr};
  p->mpAttackCombo = &step;
  EXPECT_FALSE(p->IsAttackInterruptible());
  // Only the step is changed, which shows that the person reads the definition through it at each
  // call and keeps no copy of the flag.
  step.mpDefinition = plain.get();
  EXPECT_TRUE(p->IsAttackInterruptible());
  step.mpDefinition = none.get();
  EXPECT_TRUE(p->IsAttackInterruptible()) << "a definition without a record";
  // The step and definitions die with this function, before the fixture's TearDown, so the person
  // must not keep pointing at them.
  p->mpAttackCombo = nullptr;
}

TEST_F(AttackDefinitionTest, FreezingHitSwitchesOffTheRunningAttacksWeapons) {
  PersonSim* p = NewPerson({});
  p->SetCharacter(nullptr, 0);
  ASSERT_NE(p->GetCharacter(), nullptr);
  AddArchetype("weapon", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
  // The weapon carries a probe, so whatever message the person sends it ends up in gProbeMessages.
  p->SetWeapon(WEAPON_RIGHTHAND, Make("weapon"), 0);
  std::unique_ptr<AttackDefinition> combo(new AttackDefinition((int)H("combo")));
  std::unique_ptr<AttackDefinition> none(new AttackDefinition((int)H("nosuchattack")));
  AttackAttributesTable freeze{1, {{0x4691F41A, 2.0f}}};  // "freeze"
  V_t dir{1, 0, 0};
  for (AttackDefinition* def : {none.get(), combo.get()}) {
    AttackCombo step{0, def, nullptr};
    p->mpAttackCombo = &step;
    // Cleared for each definition, so that the list holds only what this hit causes.
    gProbeMessages.clear();
    p->HitByAttack(&dir, 0.0f, &freeze, (int)ATTACK_MAGIC, 0, 1);
    // The step lives for one pass of the loop, so the pointer is taken back before it goes.
    p->mpAttackCombo = nullptr;
    if (def->mpDesc) {
      // Comparing the whole list proves that exactly one message arrives: neither a repeat nor the
      // right hand's own "fx_off".
      EXPECT_EQ(gProbeMessages, std::vector<int>{(int)H("weapon_off")}) << "the definition's deactivatecollision";
    } else {
      EXPECT_TRUE(gProbeMessages.empty()) << "a definition without a record sends nothing";
    }
  }
}

}  // namespace
