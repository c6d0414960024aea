// Fixture for the plan-step tests on the AI-map test grid: the agent map
// fixture plus the step pool and the perception pools, one live agent, the
// step under test (given back to the pool when replaced) and world-db
// entries the test holds.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ai/actionpages.h"
#include "ai/aiworlddb.h"
#include "character/personsim.h"
#include "tests/ai/agent_map_fixture.h"

namespace agenttest {

struct StepDeleter {
  void operator()(ActionBase* s) const { ActionMemPool::DeleteAction(s); }
};
using StepPtr = std::unique_ptr<ActionBase, StepDeleter>;

class StepMapTest : public AgentMapTest {
 protected:
  void SetUp() override {
    AgentMapTest::SetUp();
    if (HasFatalFailure()) return;
    AiWorldDb::MemPoolCreate();
    ActionMemPool::Initialize();
    mpAgent = LiveAgent(0);
    ASSERT_NE(mpAgent, nullptr);
    mpPerson = mpAgent->GetPersonSim();
  }
  void TearDown() override {
    mpStep.reset();
    ActionMemPool::Destroy();
    for (AiWorldDbEntry* e : mEntries) e->UnLock();
    std::vector<AiWorldDbEntry*>().swap(mEntries);
    AiWorldDb::MemPoolDestroy();
    AgentMapTest::TearDown();
  }
  // Streams the map cells around at in and puts the agent there.
  void Place(V_t at) {
    {
      HeapScope in(mMapHeap);
      for (int i = 0; i < 20; i++) {
        StreamMgr::Update(0.016f);
        MapCellMgr::UpdateAround(&at);
      }
    }
    mpPerson->mvPos = at;
    mpAgent->ConnectToAreaMap(&at);
  }
  AiWorldDbEntry* Held(AiWorldDbEntry* e) {
    if (e) {
      e->Lock();
      mEntries.push_back(e);
    }
    return e;
  }
  AiWorldDbEntry* FixedEntry(int key, V_t at) {
    return Held(AiWorldDbEntry::Create(AiWorldDbEntry::KIND_EXPLOSION, 0.0f, key, &at));
  }
  // An entry over a second person at at; the person going back to its
  // pool (Destroy) makes it invalid.
  AiWorldDbEntry* PersonEntry(int key, V_t at) {
    PersonSim* other = NewPerson(Options{.pos = at});
    return other ? Held(AiWorldDbEntry::Create(AiWorldDbEntry::KIND_PERSON, 0.0f, key, other)) : nullptr;
  }
  template <class T, class... Args>
  T* Make(Args&&... args) {
    T* s = ActionNew<T>(&mpAgent->mVars, std::forward<Args>(args)...);
    mpStep.reset(s);
    return s;
  }
  // One frame of the step; the person then moves along what it was handed.
  int Frame(float dt = 0.1f, bool move = true) {
    mpAgent->mVars.mfFrameTime = dt;
    int status = mpStep->Update();
    if (move) V_AddVK(&mpPerson->mvPos, &mpPerson->mvPos, &mpPerson->mvMoveDir, dt);
    return status;
  }

  AiNpc* mpAgent = nullptr;
  PersonSim* mpPerson = nullptr;
  StepPtr mpStep;
  std::vector<AiWorldDbEntry*> mEntries;
};

}  // namespace agenttest
