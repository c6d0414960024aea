// Script callbacks of a person: the descriptor's attack callback runs at
// once with five arguments for every attribute of a hit; the health and
// energy callbacks wait for the end of the frame.

#include <string>

#include "gfx/cs_skelanim.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

const char kScript[] = R"(
function onhit(t, attr, value, amount, atype)
  calls = calls + 1
  lastvalue = value
  lastamount = amount
  gottable = istable(t)
end
function onhealth(h) health = h end
function onenergy(e) energy = e end
function ondeath() died = 1 end
function onfumes(t) fumestable = istable(t) end
function onuserend() userended = 1 end
function onuserblend() userblended = 1 end
)";

class PersonScriptTest : public PersonTest {
 protected:
  void SetUp() override {
    // The script manager keeps a little for good on its first run: let it
    // do so outside the checked heap.
    static bool warm = DScriptMgr::Create(3072, 1280, 4096) &&
                       DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/person.ds") == 1;
    if (warm) {
      DScriptMgr::Destroy();
      warm = false;
    }
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/person.ds"), 1);
    VM::VarType zero;
    VM::SetNumber(&zero, 0);
    VM::SetVar(H("calls"), &zero);
  }
  void TearDown() override {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();  // the tables go with the script manager
    }
    DScriptMgr::Destroy();
    PersonTest::TearDown();
  }
  static float Number(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -999.0f;
  }
  static VM::VMObject* Function(const char* name) {
    VM::VMObject* f = VM::GetFunction(VM::GetVar(H(name)));
    VM::LockObject(f);
    return f;
  }
};

TEST_F(PersonScriptTest, AttackCallbackAtOnceHealthAndEnergyAtTheEndOfTheFrame) {
  PersonSim* p = NewPerson(Options{.desc = "scripted"});
  p->mpHealthCB.Set(Function("onhealth"));
  p->mpEnergyCB.Set(Function("onenergy"));
  V_t dir{1, 0, 0};
  AttackAttributesTable stun{1, {{H("stun"), 1.5f}}};
  p->HitByAttack(&dir, 0.5f, &stun, (int)ATTACK_MELEE, 0, 0);
  EXPECT_EQ(Number("calls"), 1.0f) << "called inside the hit";
  EXPECT_EQ(Number("lastvalue"), 3.0f) << "attribute factor x value";
  EXPECT_EQ(Number("lastamount"), 1.5f) << "amount x the attribute's damage factor";
  EXPECT_EQ(VM::GetBool(VM::GetVar(H("gottable"))), 1);
  EXPECT_EQ(p->GetHealth(), -0.5f) << "the stun's damage factor scales the loss";
  EXPECT_EQ(Number("health"), -999.0f) << "not before the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("health"), -0.5f);

  p->SetEnergy(0.25f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("energy"), 0.25f);
  p->SetEnergy(0.25f);
  VM::VarType nil;
  VM::SetNil(&nil);
  VM::SetVar(H("energy"), &nil);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("energy"), -999.0f) << "an unchanged energy calls nothing";
}

// Natives find their person by the class's type id, "personsim"; the
// descriptor type "person" names no script class.
TEST_F(PersonScriptTest, TheClassTypeIdFindsALivePerson) {
  PersonSim* p = NewPerson();
  EXPECT_TRUE(p->IsZephyrType((int)0x69F0BC67));
  EXPECT_FALSE(p->IsZephyrType((int)0x34DCD176));
  VM::VMObject* table = p->GetZephyrTable();
  ASSERT_NE(table, nullptr);
  VM::VarType v;
  VM::SetTable(&v, table);
  EXPECT_EQ(ZephyrObject::GetThis(&v, (int)0x69F0BC67), static_cast<ZephyrObject*>(p));
  EXPECT_EQ(ZephyrObject::GetThis(&v, (int)0x34DCD176), nullptr);
  p->Destroy();
  EXPECT_EQ(ZephyrObject::GetThis(&v, (int)0x69F0BC67), nullptr) << "a destroyed person's table finds nothing";
}

// The death callback waits for the end of the frame in which the death
// move's length runs out; the fumes callback gets the person's table.
TEST_F(PersonScriptTest, DeathAndFumesCallbacks) {
  PersonSim* p = NewPerson();
  p->mpDeathCB.Set(Function("ondeath"));
  p->mpFumesHitCB.Set(Function("onfumes"));
  p->HitByFumes(0.1f);
  auto gotTable = [] {
    VM::VarType* v = VM::GetVar(H("fumestable"));
    return v && VM::GetBool(v);
  };
  EXPECT_FALSE(gotTable()) << "not before the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_TRUE(gotTable());

  p->mnDeathCause = (int)ATTACK_MELEE;
  Step(p);
  ASSERT_EQ(p->mnMode, PM_DEAD);
  SkelAnim death{};
  death.endTime = 0.15f * 4800;  // a death move of 0.15 s
  p->mnDeadStep = 0;
  PersonSim::DeadAnimCB(nullptr, p, &death);
  Step(p, 0.1f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("died"), -999.0f) << "the move still plays";
  EXPECT_FALSE(p->IsDead());
  Step(p, 0.1f);
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(Number("died"), -999.0f) << "called at the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("died"), 1.0f);
  Step(p, 0.1f);
  VM::VarType nil;
  VM::SetNil(&nil);
  VM::SetVar(H("died"), &nil);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("died"), -999.0f) << "once only";

  PersonSim* q = NewPerson();
  q->mpDeathCB.Set(Function("ondeath"));
  q->mnDeathCause = (int)H("attack_other");  // no attack type: no death move
  for (int i = 0; i < 3; i++) Step(q, 0.1f);
  DScriptMgr::Update(0);
  EXPECT_EQ(q->mnMode, PM_DEAD);
  EXPECT_EQ(q->mnDeadStep, 0);
  EXPECT_EQ(Number("died"), -999.0f) << "nothing called";
}

// The user animation's blend callback fires once the blend has run its
// course, its end callback at the end of the frame in which the mode ends.
TEST_F(PersonScriptTest, UserAnimationCallbacksAtTheEndOfTheFrame) {
  PersonSim* p = NewPerson();
  p->mfGroundY = p->mvPos.y;
  ASSERT_EQ(p->PlayUserAnim(21, 0, 0, 0, 0, 5.0f), 1);
  p->mpUserAnimCB.Set(Function("onuserend"));
  p->mpUserAnimBlendCB.Set(Function("onuserblend"));
  p->SetFlag(HI_BLENDANIM);
  p->mfFrameTime = 0.1f;
  p->RunModeState();
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("userblended"), -999.0f) << "half way through the blend";
  p->RunModeState();
  EXPECT_EQ(p->mpUserAnimBlendCB.Get(), nullptr) << "cleared once called";
  EXPECT_EQ(Number("userblended"), -999.0f) << "not before the end of the frame";
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("userblended"), 1.0f);

  p->SwitchMode(PM_IDLE);
  EXPECT_FALSE(p->TstFlag(HI_BLENDANIM));
  EXPECT_EQ(Number("userended"), -999.0f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("userended"), 1.0f);
  EXPECT_NE(p->mpUserAnimCB.Get(), nullptr) << "kept for the next animation";
}

TEST_F(PersonScriptTest, DestroyGivesBackTheLockOfEveryHeldCallback) {
  PersonSim* p = NewPerson();
  VM::VMObject* f = VM::GetFunction(VM::GetVar(H("onhealth")));
  ASSERT_NE(f, nullptr);
  const u16 base = f->lockCount;
  HostScriptFunctionRef* held[] = {&p->mpHealthCB,  &p->mpEnergyCB, &p->mpMeleeHitCB,
                                   &p->mpMagicHitCB, &p->mpFumesHitCB, &p->mpDeathCB,
                                   &p->mpLoadedCB,   &p->mpUserAnimCB, &p->mpUserAnimBlendCB};
  for (HostScriptFunctionRef* cb : held) cb->Set(f);
  EXPECT_EQ(f->lockCount, base + 9);
  p->Destroy();
  EXPECT_EQ(f->lockCount, base) << "one lock given back for each callback";
  for (HostScriptFunctionRef* cb : held) EXPECT_EQ(cb->Get(), nullptr);
}

}  // namespace
