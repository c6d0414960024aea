// The sample disc's "person" descriptors (global/scripts/char.ddf, as the
// build baked it): the text form and the binary form give the same records,
// and persons made from them carry their faction, owner and heat. The two
// archetypes a person makes by hash (its container and its physical
// container) come from the baked disc's archetype file, under the hashes the
// disc's alias table gives their readable names.

#include <cmath>
#include <cstring>
#include <string>

#include "components/archetypes.h"
#include "components/triggermgr.h"
#include "game/componentlinks.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_fixture.h"
#include "tests/support/modelrequests.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tools/bakelib/descwriter.h"

namespace {

using namespace persontest;

constexpr u32 kPersonContainer = 0x712A52D2;  // the descriptor's default container
constexpr u32 kPersonPhysical = 0x09DB5CDD;   // the container InitPhysical makes

class PersonDiscTest : public PersonTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // every type the disc's archetypes name
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<u8> file = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(file.empty()) << "the baked disc has no global/scripts/archetyp.at";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
    std::vector<u8>().swap(file);  // it lives in the checked heap
    ASSERT_NE(ArchetypeMgr::Find((int)kPersonContainer), nullptr);
    ASSERT_NE(ArchetypeMgr::Find((int)kPersonPhysical), nullptr);
  }
};

TEST_F(PersonDiscTest, TextAndBinaryDescriptorsMakeTheirPersons) {
  ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/char.ddf", 10)) << "the baked disc's global/scripts/char.ddf";

  const char* names[] = {"playerform", "enemy"};
  PersonSimDesc fromText[2];
  bakelib::DescFileWriter w;
  int count = 0;
  const DescriptorEntry* fields = PersonSimDesc_Fields(&count);
  for (int i = 0; i < 2; i++) {
    const PersonSimDesc* d = Desc(names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    fromText[i] = *d;
    ASSERT_TRUE(w.Add(H(names[i]), PERSONSIMDESC_TYPE, 2, fields, count, d, sizeof *d));
  }
  static_assert(sizeof(PersonSimDesc) == 1044);
  DescMgr::Flush(10);
  ASSERT_EQ(Desc("enemy"), nullptr);
  const std::vector<u8>& bin = w.Bytes();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(bin.data()), (int)bin.size()));
  for (int i = 0; i < 2; i++) {
    const PersonSimDesc* d = Desc(names[i]);
    ASSERT_NE(d, nullptr) << names[i];
    EXPECT_EQ(memcmp(d, &fromText[i], sizeof *d), 0) << names[i] << ": the binary record differs";
  }

  const PersonSimDesc* enemy = Desc("enemy");
  EXPECT_EQ(enemy->archetype, kPersonContainer) << "the default container";
  EXPECT_EQ(enemy->triggerGroup, (u32)TriggerMgr::ParseCollisionFilterStr("enemies"));
  EXPECT_EQ(Desc("playerform")->triggerGroup, (u32)TriggerMgr::ParseCollisionFilterStr("player"));
  EXPECT_EQ(enemy->heatFactor, 2.5f);
  ASSERT_EQ(enemy->numBoneManipulators, 1u);
  EXPECT_STREQ(enemy->boneManipulators[0].boneName, "head");

  for (const char* name : names) {
    PersonSim* p = NewPerson(Options{.desc = name, .player = strcmp(name, "playerform") == 0 ? 1 : 0});
    ASSERT_NE(p->mpContainer, nullptr) << name;
    EXPECT_EQ(p->mpContainer->GetArchetype()->name, kPersonContainer);
    EXPECT_NE(p->mpPhysicalContainer, nullptr) << name;
    auto* trigger = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
    ASSERT_NE(trigger, nullptr) << name;
    const u32 bits = p->mpDesc->triggerGroup | 0x1;
    EXPECT_EQ(trigger->GetActiveFilter() & bits, bits) << name << ": the faction and the \"person\" bit";
    EXPECT_EQ(trigger->GetOwner(), p) << name;
    auto* heat = static_cast<HeatComponent*>(p->mpContainer->GetComponentByType(HeatComponent::TYPE));
    ASSERT_NE(heat, nullptr) << name;
    EXPECT_EQ(heat->mfHeat, p->mpDesc->heatFactor) << name;
    Step(p);
  }
  EXPECT_EQ(static_cast<HeatComponent*>(mPersons[1]->mpContainer->GetComponentByType(HeatComponent::TYPE))->mfHeat,
            2.5f);
}

// The sample disc's non-player end to end: its descriptor and script as the
// build baked them, loaded by the engine's loaders (its archetypes from the
// fixture above); it fades in through its spawn, dies, plays its death move
// and calls the death function of persons.ds at the end of the frame its
// death move ends.
class PersonDiscScriptTest : public PersonDiscTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    PersonDiscTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    LoadDiscPersons();
  }
  void TearDown() override {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();  // the tables go with the script manager
    }
    DScriptMgr::Destroy();
    PersonDiscTest::TearDown();
  }
  static float Deaths() {
    VM::VarType* v = VM::GetVar(H("persons_deaths"));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  }
};

TEST_F(PersonDiscScriptTest, TheSampleEnemySpawnsDiesAndCallsItsDeathFunction) {
  DScriptMgr::Call(H("persons_reset"), 0, -1);
  ASSERT_EQ(Deaths(), 0.0f);
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  ASSERT_NE(p->mpContainer, nullptr) << "the baked person container";
  EXPECT_EQ(p->mnMode, PM_SPAWN);
  EXPECT_TRUE(p->TstFlag(HI_IMMUNE));
  EXPECT_EQ(p->GetAlpha(), 0.0f) << "it fades in";
  Step(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "its spawn move (of no length on a model without data) is over";
  EXPECT_EQ(p->GetAlpha(), 1.0f);
  EXPECT_FALSE(p->TstFlag(HI_IMMUNE));

  VM::VMObject* fn = VM::GetFunction(VM::GetVar(H("persons_ondeath")));
  ASSERT_NE(fn, nullptr);
  p->mpDeathCB.Set(fn);
  p->Kill((int)ATTACK_MELEE);
  Step(p);
  EXPECT_EQ(p->mnMode, PM_DEAD);
  EXPECT_EQ(LastRequest(p->GetCharacter()), 43) << "deathtemptation";
  auto* trigger = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(trigger, nullptr);
  EXPECT_FALSE(trigger->IsOn());
  Step(p);
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(Deaths(), 0.0f) << "not before the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_EQ(Deaths(), 1.0f);
  Step(p);
  DScriptMgr::Update(0);
  EXPECT_EQ(Deaths(), 1.0f) << "once";
}

// The sample player regenerates with its descriptor's values after a test
// damages it, and its health function runs for each regenerating frame.
TEST_F(PersonDiscScriptTest, TheSamplePlayerRegeneratesAndCallsItsHealthFunction) {
  DScriptMgr::Call(H("persons_reset"), 0, -1);
  PersonSim* p = NewPerson(Options{.desc = "playerform", .player = 1});
  ASSERT_NE(p, nullptr);
  const PersonSimDesc* d = p->mpDesc;
  ASSERT_TRUE(d->enableRegenerate);
  EXPECT_EQ(d->healthRegenRate, 0.5f);
  EXPECT_EQ(d->timeToRegen, 1.0f);
  EXPECT_EQ(d->minRegenTime, 2.0f);
  EXPECT_EQ(d->regenSfx, H("chime"));
  VM::VMObject* fn = VM::GetFunction(VM::GetVar(H("persons_onhealth")));
  ASSERT_NE(fn, nullptr);
  p->mpHealthCB.Set(fn);
  p->Damage(0.5f, (int)ATTACK_MELEE);
  DScriptMgr::Update(0);
  auto number = [](const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -1.0f;
  };
  const float calls0 = number("persons_healthcalls");
  const float hurt = p->GetHealth();
  ASSERT_LT(hurt, 1.0f);
  ASSERT_TRUE(p->TstFlag(HI_REGEN));
  const float dt = 0.25f;
  for (int i = 0; i < 4; i++) Step(p, dt);  // "timetoregen" and the start step
  DScriptMgr::Update(0);
  EXPECT_EQ(p->GetHealth(), hurt) << "waits \"timetoregen\"";
  int frames = 0;
  for (; frames < 3; frames++) {
    Step(p, dt);
    DScriptMgr::Update(0);
  }
  EXPECT_NEAR(p->GetHealth(), std::fmin(hurt + (0.5f * dt + d->adjustment) * 2, 1.0f), 1e-4f);
  EXPECT_EQ(number("persons_healthcalls") - calls0, 2.0f) << "one call a regenerating frame";
  EXPECT_NEAR(number("persons_health"), p->GetHealth(), 1e-6f);
}

// An attached object's request callback runs at the end of the frame, once.
TEST_F(PersonDiscScriptTest, AnAttachedObjectsCallbackRunsAtTheEndOfTheFrame) {
  DScriptMgr::Call(H("persons_reset"), 0, -1);
  PersonSim* p = NewPerson(Options{.desc = "enemy"});
  VM::VMObject* fn = VM::GetFunction(VM::GetVar(H("persons_onhealth")));
  ASSERT_NE(fn, nullptr);
  PersonSim::AttachRequest r{p, 0, PERSON_MARKER_SELF, 0, HostScriptFunctionRef(fn)};  // released when it completes
  p->mnAttachPending = 1;
  ComponentContainer* c = Make("quietfx");
  ASSERT_NE(c, nullptr);
  c->SetFlags(CCF_DELETEWHENUNLOCKED);
  PersonSim::AttachObjectCB(&r, c);
  EXPECT_EQ(p->mnAttached, 1);
  VM::VarType* calls = VM::GetVar(H("persons_healthcalls"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(VM::GetNumber(calls), 0.0f) << "not before the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("persons_healthcalls"))), 1.0f);
  DScriptMgr::Update(0);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(H("persons_healthcalls"))), 1.0f) << "once";
}

}  // namespace
