// Spawn requests: one agent every other frame with priority-0 requests last,
// markers not streamed yet, spots too far, occupied or taken without a test,
// cancelling, the person pools, and the disc enemy's create callback.

#include "core/streammgr.h"
#include "game/mission.h"
#include "tests/ai/aispawn_fixture.h"

namespace spawntest {
namespace {

TEST_F(SpawnTest, OneAgentEveryOtherFramePriorityZeroLast) {
  AiNpc* low = File("low", Request{.at = {0, 0, 0}, .priority = 0});
  AiNpc* a = File("a", Request{.at = {3, 0, 0}});
  AiNpc* b = File("b", Request{.at = {6, 0, 0}, .priority = 3});
  AiNpc* c = File("c", Request{.at = {0, 0, 3}, .priority = 1});
  ASSERT_TRUE(low && a && b && c);
  EXPECT_EQ(M()->mnRequests, 4);
  EXPECT_EQ(M()->maRequests[0].agent, low) << "priority below 1 sorts first";

  int made[4] = {};
  for (int frame = 0; frame < 8; frame++) {
    Frames();
    made[frame / 2] = M()->mnActive;
    if (frame % 2) {
      EXPECT_EQ(M()->mnActive, made[frame / 2]) << "odd frames make nothing";
    }
  }
  EXPECT_EQ(made[0], 1);
  EXPECT_EQ(made[1], 2);
  EXPECT_EQ(made[2], 3);
  EXPECT_EQ(made[3], 4);
  EXPECT_EQ(M()->mapActive[3], low) << "made after every other request";
  EXPECT_EQ(M()->mnRequests, 0);
  EXPECT_EQ(M()->mnFree, Mgr::NUM_AGENTS - 4);
  EXPECT_EQ(Number("aienemy_creates"), 4.0f);

  // Pool 0 below priority 2, else pool 1; the request's fields reach the agent.
  EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[0], 2);
  EXPECT_EQ(PersonSimMgr::mpMgr->manPoolCount[1], 2);
  EXPECT_EQ(b->mnPriority, 3);
  EXPECT_EQ(b->mnGoalPeriod, 100u);
  EXPECT_EQ(b->mnDistanceClass, 4);
  EXPECT_EQ(b->mVars.mfHomeAngle, 0.5f);
  EXPECT_NEAR(b->mVars.mvHomePos.y, 0.025f, 1e-6f) << "a physical spawn is raised";
  EXPECT_EQ(b->GetPersonSim()->mvPos.x, 6.0f);
  EXPECT_TRUE(b->AiSpatialReader::mnFlags & AiSpatialReader::FLAG_INGRID);
  EXPECT_EQ(b->mnDetailLevel, 0);
  EXPECT_EQ(Mgr::FindAi((int)H("b")), b);
  EXPECT_EQ(Mgr::FindAi((int)H("nobody")), nullptr);
}

TEST_F(SpawnTest, RequestsThatWaitAndRequestsThatAreDropped) {
  // A marker that is not streamed in keeps its request waiting.
  AiNpc* m = Mgr::AiAlloc((int)H("m"), 2);
  ASSERT_NE(m, nullptr);
  Mgr::AiCreateRequestNormal(m, Class(), (int)H("hero"), (int)H("walker"), 7, 0, 0, -1, nullptr, nullptr, nullptr,
                             nullptr, 2, 4, 0, 0, (int)H("no such marker"), 0);
  EXPECT_EQ(M()->maRequests[0].kind, Mgr::KIND_MARKER);
  // So does one whose container does not exist yet.
  File("boxed", Request{.at = {0, 0, 9}, .container = (int)H("no such container")});
  Frames(6);
  EXPECT_EQ(M()->mnRequests, 2);
  EXPECT_EQ(M()->mnActive, 0);

  // Beyond 25 cells the request goes and its agent is freed, with no script call.
  Mgr::AiRemoveAllCreateRequests();
  EXPECT_EQ(M()->mnFree, Mgr::NUM_AGENTS);
  AiNpc* far = File("far", Request{.at = {8 * 26 + 1, 0, 0}, .priority = 3});
  Frames(2);
  EXPECT_EQ(M()->mnRequests, 0);
  EXPECT_TRUE(Free(far));
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_creates") + Number("aienemy_deletes"), 0.0f);

  // An occupied spot: class 4 without the phantom test waits, with it goes.
  SpotReader* spot = Occupy(V_t{20, 0, 0});
  AiNpc* waits = File("waits", Request{.at = {20, 0, 0}});
  Frames(6);
  EXPECT_EQ(M()->mnRequests, 1);
  AiNpc* tested = File("tested", Request{.at = {20.2f, 0, 0}, .phantomTest = 1});
  Frames(2);
  EXPECT_TRUE(Free(tested)) << "dropped";
  EXPECT_EQ(M()->mnRequests, 1);
  spot->pos.x = 40;  // the spot clears once the reader has moved on
  Frames(2);
  EXPECT_TRUE(Active(waits));

  // Create flag 4 takes a non-physical person even on an occupied spot; the
  // agent is then skipped by other requests' spot tests.
  AiNpc* ghost = File("ghost", Request{.at = {40, 0, 0}, .flags = Mgr::CREATE_NONPHYSICAL});
  Frames(2);
  ASSERT_TRUE(Active(ghost));
  EXPECT_TRUE(ghost->mnFlags & AiNpc::FLAG_NONPHYSICAL);
  EXPECT_TRUE(ghost->AiSpatialReader::mnFlags & AiSpatialReader::FLAG_NONPHYSICAL);
  EXPECT_EQ(ghost->GetPersonSim()->mvPos.y, 0.0f) << "not raised";
  spot->pos.x = 60;
  AiNpc* beside = File("beside", Request{.at = {40.3f, 0, 0}, .flags = 0});
  Frames(2);
  EXPECT_TRUE(Active(beside));
}

TEST_F(SpawnTest, CancellingGivesTheAgentBack) {
  Mgr::AiRemoveAllCreateRequests();  // an empty queue: nothing happens
  AiNpc* a = File("a", Request{});
  AiNpc* b = File("b", Request{.at = {4, 0, 0}});
  EXPECT_EQ(M()->mnFree, Mgr::NUM_AGENTS - 2);
  EXPECT_EQ(Mgr::FindAi((int)H("a")), nullptr) << "queued agents are not found";
  Mgr::AiRemoveRequest(a);
  EXPECT_EQ(Mgr::AiRemove(a), 1);
  EXPECT_EQ(M()->mnDeferred, 0) << "a freed agent keeps no removal mark";
  EXPECT_EQ(M()->mnRequests, 1);
  EXPECT_TRUE(Free(a));
  EXPECT_EQ(M()->maRequests[0].agent, b);
  Frames(2);
  EXPECT_TRUE(Active(b));
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("aienemy_creates"), 1.0f) << "the cancelled agent was never made";
  EXPECT_EQ(Number("aienemy_deletes"), 0.0f);
}

// The disc's enemy: its create callback receives the agent's table, which
// it marks.
TEST_F(SpawnTest, TheDiscEnemysCreateCallbackGetsItsTable) {
  AiNpc* a = File("grunt", Request{.at = {2, 0, 2}});
  ASSERT_NE(a, nullptr);
  Frames(1);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(a->mVars.mpClass, Class());
  VM::VarType* last = VM::GetVar(H("aienemy_last"));
  ASSERT_TRUE(last && VM::IsTable(last));
  EXPECT_EQ(VM::GetTable(last), a->GetZephyrTable());
  VM::VarType* mark = VM::GetTableVar(a->GetZephyrTable(), H("spawned"));
  ASSERT_TRUE(mark && VM::IsNumber(mark));
  EXPECT_EQ(VM::GetNumber(mark), 1.0f);
}

// A marker request waits for the sample city's streamed marker and then
// spawns at it, facing the marker's heading.
TEST_F(SpawnTest, AMarkerRequestSpawnsOnceTheMarkerStreamsIn) {
  {
    HeapScope in(mStreamHeap);
    StreamMgr::AddStreamFile(RomInstanceStr::kType, "cities/sample/sample_r", 100);
  }
  Settle();
  AiNpc* a = Mgr::AiAlloc((int)H("start"), 2);
  ASSERT_NE(a, nullptr);
  Mgr::AiCreateRequestNormal(a, Class(), (int)H("hero"), (int)H("walker"), 7, 0, 0, -1, nullptr, nullptr, nullptr,
                             nullptr, 2, 4, Mgr::CREATE_FLATGROUND, 0, (int)H("start_sample"), 0);
  HeapScope in(mStreamHeap);  // the stream unit is the stream manager's
  Frames(2);
  EXPECT_EQ(M()->mnRequests, 1) << "not streamed in yet";
  EXPECT_NE(M()->maRequests[0].markerInstance, nullptr) << "asked for once";
  Settle();
  Frames(2);
  ASSERT_TRUE(Active(a));
  EXPECT_EQ(M()->mnRequests, 0);
  EXPECT_FLOAT_EQ(a->mVars.mvHomePos.x, 8);
  EXPECT_FLOAT_EQ(a->mVars.mvHomePos.z, 8);
  EXPECT_NEAR(a->mVars.mfHomeAngle, 1.5707964f, 1e-5f) << "an unturned marker faces along z";
}

// The phantom test looks at the physics world once a reader is near: a box
// over the spot drops the request; the phantom leaves with its request.
TEST_F(SpawnTest, ThePhantomTestSeesBodiesOnTheSpot) {
  Occupy(V_t{62, 0, 0});  // near, not overlapping
  hkpShape* box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
  AddBody(box, V_t{60, 1.2f, 0}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
  box->removeReference();
  const int phantoms = HavokPhysics::GetWorld()->getNumPhantoms();
  AiNpc* blocked = File("blocked", Request{.at = {60, 0, 0}, .phantomTest = 1});
  Frames(1);
  EXPECT_TRUE(Free(blocked));
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), phantoms) << "the request's phantom is gone";
  // A clear spot: the agent is made and the world keeps no more phantoms
  // than after an agent made without the test.
  AiNpc* plain = File("plain", Request{.at = {66, 0, 0}});
  Frames(2);
  ASSERT_TRUE(Active(plain));
  const int withPersons = HavokPhysics::GetWorld()->getNumPhantoms();
  AiNpc* clear = File("clear", Request{.at = {64, 0, 0}, .phantomTest = 1});
  Frames(2);
  EXPECT_TRUE(Active(clear));
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), withPersons);
}

// A finished mission lets go of its queued agents; their requests stay.
TEST_F(SpawnTest, PurgingAMissionKeepsItsRequests) {
  Mission* m = new (std::nothrow) Mission(H("no such mission"));
  Mission* other = new (std::nothrow) Mission(H("other mission"));
  ASSERT_TRUE(m && other);
  AiNpc* a = File("a", Request{});
  AiNpc* b = File("b", Request{.at = {4, 0, 0}});
  a->AddMission(m);
  b->AddMission(other);
  Mgr::AiCreateRequestPurgeMission(m);
  EXPECT_EQ(a->mpMission, nullptr);
  EXPECT_EQ(b->mpMission, other);
  EXPECT_EQ(M()->mnRequests, 2);
  Mgr::AiRemoveAllCreateRequests();
  EXPECT_EQ(b->mpMission, nullptr) << "a cancelled agent leaves its mission";
  for (Mission* x : {m, other}) {
    x->ClrZephyrTable();
    delete x;
  }
}

}  // namespace
}  // namespace spawntest
