// The sample disc's enemy: its "aiclass" record (text and binary forms and
// the defaults), and an agent built from it with the disc script's
// callbacks that is created, killed and removed; its mission tie.

#include <cmath>

#include "components/triggermgr.h"
#include "game/mission.h"
#include "tests/ai/agent_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace agenttest {
namespace {

// Checks class records field by field, then takes them through the binary writer and loader, and
// finally runs live agents built from the enemy's record. View angles are held as cosines, which
// this helper computes from degrees for the expected values. In the agent tests the script
// callbacks raise counters, and these are read after DScriptMgr::Update has let the scripts run.
// The last test puts an agent into a mission's script table and takes it out again.
float Cos(float degrees) { return (float)cos((double)degrees * M_PI / 180.0); }

TEST_F(AgentTest, TheDiscClassRecord) {
  const DescMgr::DescType* t = DescMgr::FindType(AICLASSDESC_TYPE);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->tag, "aiclass");
  // Size and field count pin the record's layout, on which the binary form and the byte comparison
  // in the next test depend.
  EXPECT_EQ(t->size, 60u);
  EXPECT_EQ(t->fieldCount, 24);

  const AiClassDesc* c = Class("enemy_basic");
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->hfov, Cos(45)) << "hfov 90 is held as the cosine of half the angle";
  EXPECT_FLOAT_EQ(c->vfovUpper, Cos(30));
  EXPECT_FLOAT_EQ(c->vfovLower, Cos(60));
  EXPECT_EQ(c->range, 40.0f);
  EXPECT_EQ(c->fadeTime, 0.5f);
  EXPECT_EQ(c->lookahead, 2.0f);
  EXPECT_EQ(c->useTurnAnimations, 1);
  EXPECT_EQ(c->enemyFactions, (u32)TriggerMgr::ParseCollisionFilterStr("player"));
  // The literal bits are checked beside the parser's result; otherwise a changed filter numbering
  // would alter both sides alike and go unnoticed.
  EXPECT_EQ(c->enemyFactions, 1u << 30);
  EXPECT_EQ(c->enemyObjects,
            (u32)TriggerMgr::ParseCollisionFilterStr("person|explosion|hotspot|worlddbentrycomponent"));
  EXPECT_EQ(c->enemyObjects, 0x1u | 0x2u | 0x200u | 0x800u);
  // Joined with or, the four masks give 0 only if each of them is 0.
  EXPECT_EQ(c->friendFactions | c->neutralFactions | c->friendObjects | c->neutralObjects, 0u);
  EXPECT_EQ(c->goalFunction, H("aienemy_goals"));
  EXPECT_EQ(c->goalInit, H("aienemy_goalinit"));
}

TEST_F(AgentTest, ClassDefaultsAndTheBinaryForm) {
  const char text[] = R"(<descriptors>
  <aiclass name="plain"/>
  <aiclass name="mixed">
    <friends faction="ally neutral" objects="hotspot"/>
    <neutral objects="grenade"/>
  </aiclass>
</descriptors>)";
  DescMgr::AddXML(text, (int)strlen(text), 1);
  const AiClassDesc* plain = Class("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_FLOAT_EQ(plain->hfov, Cos(45));
  EXPECT_FLOAT_EQ(plain->vfovUpper, Cos(30));
  EXPECT_FLOAT_EQ(plain->vfovLower, Cos(60));
  EXPECT_EQ(plain->range, 50.0f);
  EXPECT_EQ(plain->fadeTime, 0.1f);
  EXPECT_EQ(plain->lookahead, 2.0f);
  EXPECT_EQ(plain->useTurnAnimations, 0);
  EXPECT_EQ(plain->enemyFactions | plain->goalFunction | plain->goalInit, 0u);
  const AiClassDesc* mixed = Class("mixed");
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(mixed->friendFactions, (u32)TriggerMgr::ParseCollisionFilterStr("ally neutral"));
  // Without this, two names unknown to the parser could give 0 on both sides and the comparison
  // above would still pass.
  EXPECT_NE(mixed->friendFactions, 0u);
  EXPECT_EQ(mixed->friendObjects, (u32)TriggerMgr::ParseCollisionFilterStr("hotspot"));
  EXPECT_EQ(mixed->neutralObjects, (u32)TriggerMgr::ParseCollisionFilterStr("grenade"));

  // The binary form of each record reads back word for word.
  const DescMgr::DescType* t = DescMgr::FindType(AICLASSDESC_TYPE);
  bakelib::DescFileWriter w;
  const char* names[] = {"enemy_basic", "mixed"};
  for (const char* name : names) {
    std::string copy = std::string(name) + "_bin";
    // The suffix gives the copy its own name hash, so that it loads beside the text record and the
    // two can be compared.
    ASSERT_TRUE(w.Add(H(copy.c_str()), AICLASSDESC_TYPE, 2, t->fields, t->fieldCount, Class(name), t->size));
  }
  ASSERT_TRUE(DescMgr::LoadFile((const char*)w.Bytes().data(), (int)w.Bytes().size()));
  for (const char* name : names) {
    std::string copy = std::string(name) + "_bin";
    const AiClassDesc* b = Class(copy.c_str());
    ASSERT_NE(b, nullptr) << name;
    // All bytes are compared, so a field missing from the type's field table would show here if
    // its value were not the loader's default.
    EXPECT_EQ(memcmp(b, Class(name), sizeof(AiClassDesc)), 0) << name;
  }

  // A record's name, as the spawn log finds it: each copy by its own name;
  // memory that is no loaded record has none.
  EXPECT_EQ(DescMgr::HostNameOf(Class("enemy_basic")), H("enemy_basic"));
  EXPECT_EQ(DescMgr::HostNameOf(Class("enemy_basic_bin")), H("enemy_basic_bin"));
  // The bytes equal those of a loaded record but the address does not, so the lookup has to go by
  // address and not by content.
  AiClassDesc loose = *Class("mixed");
  EXPECT_EQ(DescMgr::HostNameOf(&loose), 0u);
  EXPECT_EQ(DescMgr::HostNameOf(nullptr), 0u);
}

TEST_F(AgentTest, TheDiscEnemyIsCreatedKilledAndRemoved) {
  AiNpc* a = LiveAgent(2);
  ASSERT_NE(a, nullptr);
  PersonSim* p = a->GetPersonSim();
  EXPECT_EQ(a->mVars.mpClass, Class("enemy_basic"));
  // An update of no length is enough to let the creation callback run before its counter is read.
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_creates"), 1.0f);

  p->Kill((int)ATTACK_MELEE);
  // 40 frames of 1/60 s make about 0.67 s, which leaves some 10 frames beyond the 0.5 s fade. The
  // agent's clock goes up by 17 a frame, about 1/60 s in milliseconds, to keep pace with the time
  // step.
  for (int frame = 0; frame < 40; frame++) {
    Step(p);
    a->mnClock += 17;
    a->Update(0, 1.0f / 60.0f);
    DScriptMgr::Update(1.0f / 60.0f);
  }
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(Number("aienemy_deaths"), 1.0f);
  EXPECT_EQ(p->GetAlpha(), 0.0f) << "faded out within the class's half second";

  a->Remove();
  DScriptMgr::Update(0);
  // Creation and death must still stand at 1: removing an agent that is already dead adds a delete
  // and repeats neither of the others.
  EXPECT_EQ(Number("aienemy_creates"), 1.0f);
  EXPECT_EQ(Number("aienemy_deaths"), 1.0f);
  EXPECT_EQ(Number("aienemy_deletes"), 1.0f);
}

TEST_F(AgentTest, TheMissionsAiTableListsTheAgentUntilItLeaves) {
  Mission* m = new (std::nothrow) Mission(H("no such mission"));
  ASSERT_NE(m, nullptr);
  VM::VMObject* missionTable = m->GetZephyrTable();
  ASSERT_NE(missionTable, nullptr);
  VM::VMObject* ai = VM::NewTable(nullptr);
  ASSERT_NE(ai, nullptr);
  VM::VarType v;
  VM::SetTable(&v, ai);
  // The table is hung in the mission's own under the agent type's key before the agent joins,
  // because joining enters the agent there under the hash of its name.
  VM::SetTableVar(missionTable, AiNpc::ZEPHYR_TYPE, &v);

  AiNpc* a = LiveAgent(0);
  ASSERT_NE(a, nullptr);
  a->AddMission(m);
  EXPECT_EQ(a->mpMission, m);
  VM::VarType* entry = VM::GetTableVar(ai, H("grunt"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(VM::GetTable(entry), a->GetZephyrTable());

  a->Remove();  // leaves the mission on its way out
  EXPECT_EQ(a->mpMission, nullptr);
  entry = VM::GetTableVar(ai, H("grunt"));
  // Leaving may drop the key or set its value to nil; either way a script reading the entry finds
  // nothing.
  EXPECT_TRUE(!entry || entry->type == VM::T_NIL);
  // The script table is cleared while the mission still exists, before the delete.
  m->ClrZephyrTable();
  delete m;
}

}  // namespace
}  // namespace agenttest
