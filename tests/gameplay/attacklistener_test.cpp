// Attack types and the attack listener: the conversions between name hashes,
// names, lists and masks; which hits a listener built from archetype data
// accepts and what an accepted hit does; overrides whose lists do not fit
// their records; and the listener's saved state.

#include <cstring>

#include "character/attackattributes.h"
#include "components/componentclass.h"
#include "gameplay/attacklistenercomponent.h"
#include "gameplay/healthcomponent.h"
#include "host/os.h"
#include "tests/components/enginecomp_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Tests attack types and the attack listener from the bare conversions up to whole containers. The
// fixture bakes four archetypes that differ in attacker filter, health and number of listeners,
// and the tests call Hit directly on listeners of containers made from them. An accepted hit shows
// up in the message log and, if it has damage, in the health component beside it. Save and load go
// through small byte images, and the last test applies a hand-written override to an archetype.
const Mtx_t kIdentityMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

TEST(AttackTypes, Conversions) {
  // A type's hash turns into a single bit, and an unknown hash or 0 into no bit at all.
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)0x11ABFEA5), 1);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)0xF9931137), 512);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType(0), 0);
  EXPECT_EQ(AttackListenerComponent::ConvertCRCtoAttackType((int)H("attack_unknown")), 0);
  // The two tables run in parallel: entry i of one must be the hash of the name at entry i of the
  // other.
  for (int i = 0; i < NUM_ATTACK_TYPES; i++)
    EXPECT_EQ(H(g_attackTypesStrings[i]), g_attackTypes[i]) << g_attackTypesStrings[i];

  // Both '|' and a space separate names, case is ignored and the unknown "foo" adds nothing: melee
  // is 1 and laser 128, together 129.
  EXPECT_EQ(AttackListenerComponent::ParseAttackTypesFromString("attack_melee|ATTACK_LASER foo"), 129);
  char out[256];
  AttackListenerComponent::CreateStringFromAttackTypes(129, out);
  EXPECT_STREQ(out, "attack_melee|attack_laser");
  AttackListenerComponent::CreateStringFromAttackTypes(0, out);
  EXPECT_STREQ(out, "");

  W w;
  // The last argument is the count written into the list. The unknown name is skipped and the
  // repeated range sets its bit once, so the mask is 2 | 512.
  w.List(1, {ATTACK_RANGE, H("nothing"), ATTACK_KNOCKBACK, ATTACK_RANGE}, 4);
  const std::vector<u8>& b = w.Finish();
  const auto* list = reinterpret_cast<const ComponentListHeader*>(b.data() + 8);
  EXPECT_EQ(AttackListenerComponent::ParseAttackTypes(list), 2u | 512u);
  EXPECT_EQ(AttackListenerComponent::ParseAttackTypes(nullptr), 0u);
}

class AttackListenerTest : public EngineCompTest {
 protected:
  void SetUp() override {
    AttackListenerComponentFactoryForceLink();
    HealthComponentFactoryForceLink();
    EngineCompTest::SetUp();
    auto listener = [](u32 hitMsg, std::vector<u32> attackers) {
      // The writer runs later, when the archetypes are baked, so it captures the message and the
      // attackers by value; references to the parameters would be dead by then.
      return CompSpec{"l", (u32)AttackListenerComponent::TYPE, [hitMsg, attackers](W& w) {
                        w.Word(0x8DDAF3EE, 1);
                        w.Word(0x8541406C, H("on"));
                        w.Word(0xF7BE9018, H("off"));
                        w.Word(0xD2B16B66, hitMsg);
                        w.List(0xF30E38C6, {ATTACK_MELEE, ATTACK_RANGE}, 2);
                        w.List(0x8EF37D00, attackers, (u32)attackers.size());
                      }};
    };
    CompSpec health{"h", (u32)HealthComponent::TYPE, [](W& w) {
                      w.Word(0x8DDAF3EE, 1);
                      w.Float(0xF7FBCE84, 1.0f);
                      w.Float(0xF1804584, 1.0f);
                    }};
    CompSpec second = listener(H("x"), {});
    // The copy needs another name so that "twin" holds two separate listeners, told apart by their
    // messages "x" and "hit".
    second.name = "l2";
    Bake({{"target", {Probe(), listener(H("hit"), {}), health}},
          {"picky", {Probe(), listener(H("hit"), {H("goblin"), H("troll")}), health}},
          {"bare", {Probe(), listener(H("hit"), {})}},
          {"twin", {Probe(), listener(H("hit"), {}), second, health}}});
  }
  static AttackListenerComponent* Listener(ComponentContainer* c) {
    return static_cast<AttackListenerComponent*>(c->GetComponentByType(AttackListenerComponent::TYPE));
  }
  static HealthComponent* Health(ComponentContainer* c) {
    return static_cast<HealthComponent*>(c->GetComponentByType(HealthComponent::TYPE));
  }
};

TEST_F(AttackListenerTest, WhichHitsAreAcceptedAndWhatTheyDo) {
  struct Case {
    const char* what;
    const char* archetype;
    bool off;
    int bit;
    u32 attacker;
    float damage;
    int accepted;
    float hp;  // -1: no health
  } cases[] = {
      {"switched off", "target", true, 1, 0, 0.5f, 0, 1.0f},
      {"type not listened to", "target", false, 4, 0, 0.5f, 0, 1.0f},
      {"no type", "target", false, 0, 0, 0.5f, 0, 1.0f},
      {"empty filter, any attacker", "target", false, 2, H("orc"), 0.0f, 1, 1.0f},
      {"filter, attacker 0", "picky", false, 1, 0, 0.0f, 1, 1.0f},
      {"filter, listed attacker", "picky", false, 1, H("troll"), 0.0f, 1, 1.0f},
      {"filter, unlisted attacker", "picky", false, 1, H("orc"), 0.5f, 0, 1.0f},
      {"positive damage reaches the health", "target", false, 1, 0, 0.25f, 1, 0.75f},
      {"positive damage without a health", "bare", false, 1, 0, 0.5f, 1, -1.0f},
  };
  int id = 1;
  // Every row gets a fresh container with its own id, so damage or an off switch cannot carry
  // over, and the id in the log ties the message to that row.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Make(k.archetype, id);
    AttackListenerComponent* l = Listener(c);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(l->IsOn()) << "on after the reset with isactive";
    if (k.off) c->SendMsg((int)H("off"), 0);
    // Drops the "off" message just sent, which the probe would otherwise leave in front of the
    // hit.
    gLog.clear();
    EXPECT_EQ(l->Hit(k.bit, (int)k.attacker, k.damage), k.accepted);
    std::vector<std::string> want;
    if (k.accepted) want.push_back(std::to_string(id) + ":hit");
    EXPECT_EQ(gLog, want);
    if (k.hp >= 0) {
      EXPECT_FLOAT_EQ(Health(c)->GetHP(), k.hp);
    }
    id++;
  }
}

TEST_F(AttackListenerTest, TwoListenersOfOneContainerBothSend) {
  ComponentContainer* c = Make("twin", 7);
  Component* ls[5];
  ASSERT_EQ(c->GetAllComponentsByType(AttackListenerComponent::TYPE, ls, 5), 2);
  gLog.clear();
  int accepted = 0;
  // Goes from the last listener to the first, which is why "x" of the second comes before "hit" in
  // the log. One listener accepting does not keep the other from doing so.
  for (int i = 1; i >= 0; i--) accepted += static_cast<AttackListenerComponent*>(ls[i])->Hit(1, 0, 0.0f);
  EXPECT_EQ(accepted, 2);
  EXPECT_EQ(gLog, (std::vector<std::string>{"7:x", "7:hit"}));
  EXPECT_FLOAT_EQ(Health(c)->GetHP(), 1.0f) << "a phantom's zero damage leaves the health";
}

TEST_F(AttackListenerTest, OffUntilResetOrLoadAndSavedAsItsFlag) {
  ComponentContainer* c = Make("target", 1);
  AttackListenerComponent* l = Listener(c);
  l->Init();
  EXPECT_FALSE(l->IsOn()) << "Init leaves it off";
  EXPECT_EQ(l->Hit(1, 0, 0.0f), 0);
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(l->IsOn());
  ASSERT_EQ(l->PersistenceSize(), 4u);
  // The filler differs from both saved values, so all four bytes must be written. The flag is
  // stored big-endian, as 0, 0, 0, 1.
  u8 image[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(l->PersistenceSave(image), image + 4);
  const u8 on[4] = {0, 0, 0, 1};
  EXPECT_EQ(memcmp(image, on, 4), 0);
  l->TurnOff();
  EXPECT_EQ(l->PersistenceLoad(image), image + 4);
  EXPECT_TRUE(l->IsOn());

  HealthComponent* h = Health(c);
  // 1.0 less 0.5 leaves 0.5, whose float bits are 0x3F000000. The reset then restores the full
  // 1.0, so the 0.5 read at the end can only come from the image.
  h->HitByAttack(0.5f);
  u8 himage[8];
  EXPECT_EQ(h->PersistenceSave(himage), himage + 8);
  const u8 hwant[8] = {0, 0, 0, 1, 0x3F, 0x00, 0, 0};  // on, 0.5
  EXPECT_EQ(memcmp(himage, hwant, 8), 0);
  h->PersistenceReset();
  EXPECT_FLOAT_EQ(h->GetHP(), 1.0f);
  h->PersistenceLoad(himage);
  EXPECT_FLOAT_EQ(h->GetHP(), 0.5f);
  EXPECT_TRUE(h->IsOn());
}

TEST_F(AttackListenerTest, OverrideListsThatDoNotFitTheirRecordAreRefused) {
  W w;
  w.Component(H("l"), (u32)AttackListenerComponent::TYPE);
  w.List(0x8EF37D00, {H("orc")}, 3);                // attackers: three announced, one there
  w.List(0xF30E38C6, {ATTACK_LASER}, 0xFFFFFFFFu);  // attack types: a count far past the data
  w.Word(0xD2B16B66, H("x"));                       // the hit message, applied
  const std::vector<u8>& bytes = w.Finish();
  auto* c = new ComponentContainerGeneral(&kIdentityMtx, ArchetypeMgr::Find((int)H("picky")), nullptr, nullptr, 9,
                                          nullptr, 0, 0, 0, 0);
  // The two bad lists are expected to be refused, so reports are off just for this Init, which
  // must still succeed.
  OSHostSetReportEnabled(false);
  ASSERT_TRUE(c->Init(reinterpret_cast<const ComponentHeader*>(bytes.data())));
  OSHostSetReportEnabled(true);
  // Init leaves a listener off; the reset turns it on, and without it the hits below would be
  // refused whatever the filter says.
  c->PersistenceReset();
  AttackListenerComponent* l = Listener(c);
  // 3 is melee 1 and range 2, so the laser of the refused list was not added. The refusals do not
  // end the reading either: the hit message after them is applied.
  EXPECT_EQ(l->GetSettings().attackTypes, 3u) << "the archetype's types stay";
  EXPECT_EQ(Component_ListCount(l->GetSettings().attackers), 2u) << "the archetype's attackers stay";
  EXPECT_EQ(l->GetSettings().hitMsg, H("x"));
  // The orc stood only in the refused list, so the archetype's goblin and troll remain the filter.
  EXPECT_EQ(l->Hit(1, (int)H("orc"), 0.0f), 0);
  EXPECT_EQ(l->Hit(1, (int)H("goblin"), 0.0f), 1);
  c->PreDelete();
  delete c;
}

}  // namespace
}  // namespace comptest
