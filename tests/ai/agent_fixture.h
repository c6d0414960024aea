// Fixture for the AI agent tests: the person fixture (physics, triggers,
// descriptors, persons) plus the script manager with the sample enemy's
// callbacks from the baked disc (global/scripts/aienemy.ds, with its aliased
// names), the "aiclass" type
// with the disc's class records, and agents brought to life the way the
// spawn processing does it.
#pragma once

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/ainpc.h"
#include "ai/aivomanager.h"
#include "ai/mapcell.h"
#include "character/personsimmgr.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace agenttest {

using namespace persontest;

inline std::string DiscText(const char* path) {
  std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/" + path);
  return std::string(bytes.begin(), bytes.end());
}

class AgentTest : public PersonTest {
 protected:
  void SetUp() override {
    // The script manager keeps a little for good on its first run: let it
    // do so outside the checked heap.
    static bool warm = DScriptMgr::Create(3072, 1280, 4096) && LoadEnemyScript();
    if (warm) {
      DScriptMgr::Destroy();
      warm = false;
    }
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(LoadEnemyScript()) << DScriptMgr::GetLoadError(nullptr);
    Run("aienemy_reset");
    ASSERT_TRUE(AiDesc_Register());
    std::string descs = DiscText("global/scripts/ai_descs.ddf");
    DescMgr::AddXML(descs.data(), (int)descs.size(), 1);
  }
  void TearDown() override {
    for (AiNpc* a : mAgents) {
      a->mWorldDb.Clear();
      a->ClrZephyrTable();  // the tables go with the script manager
      delete a;
    }
    std::vector<AiNpc*>().swap(mAgents);
    for (PersonSim* p : mPersons) p->ClrZephyrTable();
    DScriptMgr::Destroy();
    PersonTest::TearDown();
  }

  static bool LoadEnemyScript() {
    std::vector<u8> baked = Test_ReadFile(BakedDisc() + "/global/scripts/aienemy.ds");
    std::string text(baked.begin(), baked.end());
    std::vector<u8> reset = Test_ReadFile(Test_SourceDir() + "/tests/data/ai/aienemy_reset.ds");
    return DScriptMgr::LoadScript(text.data(), (int)text.size(), "global/scripts/aienemy.ds") == 1 &&
           DScriptMgr::LoadScript((const char*)reset.data(), (int)reset.size(), "aienemy_reset.ds") == 1;
  }
  static void Run(const char* name) { DScriptMgr::Call(H(name), 0, -1); }
  static float Number(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -999.0f;
  }
  static VM::VMObject* Function(const char* name) { return VM::GetFunction(VM::GetVar(H(name))); }
  static const AiClassDesc* Class(const char* name) {
    return static_cast<const AiClassDesc*>(DescMgr::FindName(name, (int)AICLASSDESC_TYPE));
  }

  // A free agent, as the spatial manager holds it in its block.
  AiNpc* NewAgent(int slot) {
    AiNpc* a = new (std::nothrow) AiNpc((char)slot);
    if (a) mAgents.push_back(a);
    return a;
  }
  // An agent on a new person, with the disc's enemy class and callbacks.
  AiNpc* LiveAgent(int slot, const Options& o = Options{}) {
    AiNpc* a = NewAgent(slot);
    PersonSim* p = NewPerson(o);
    if (!a || !p) return nullptr;
    a->mVars.mnNameId = H("grunt");
    a->mVars.mvHomePos = p->mvPos;
    a->PersonUse(p, 0);
    a->CreateClass(Class("enemy_basic"));
    a->ConnectToPosition(&p->mvPos);
    a->CreateZephyr(Function("aienemy_oncreate"), Function("aienemy_ondeath"), Function("aienemy_ondelete"));
    return a;
  }
  // Gives the agent's perception database a listener in the trigger world.
  static TriggerListener* AddListener(AiNpc* a) {
    V_t at{0, 0, 0};
    TriggerListener* l = TriggerListener::Create(&at, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    if (!l) return nullptr;
    l->Add();
    a->mWorldDb.mpListener = l;
    return l;
  }

  std::vector<AiNpc*> mAgents;
};

}  // namespace agenttest
