// The spawner component: its distance by priority, the request it files,
// the refused priority, its messages, its link with the agent and what it
// saves and loads across a mission reload.

#include "ai/aicreatecomponent.h"

#include <cmath>

#include "components/componentcontainermgr.h"
#include "components/descmgr.h"
#include "core/hostnames.h"
#include "host/os.h"
#include "tests/ai/aispawn_fixture.h"

namespace spawntest {
namespace {

// Builds spawners from a settings record, steps them by hand and checks what reaches the agent
// pool, the request queue and the link between spawner and agent. Update decides and files the
// request; the spatial manager's Frames then bring the agent to life, so tests of the raw request
// call Update alone and the others use Run, which alternates the two. Destroying a spawner does
// not remove its agent, so the tests take the agent out themselves where the next case needs a
// clean pool.
constexpr u32 kCreate = 0xC1, kRemoveRequest = 0xC2, kDestroy = 0xC3;
// One of the bits that survive the component's flag mask, 0x0E06 in the request test.
constexpr u32 kFlatGround = 0x200;

class SpawnerTest : public SpawnTest {
 protected:
  // A complete record for a spawner that is on from the start; tests change single fields of the
  // copy. What is not set here stays 0, which means no container to wait for and keepSpawning off,
  // so the spawner switches off once its agent is removed.
  static AiCreateSettings Settings(const char* prio) {
    AiCreateSettings s{};
    s.isActive = 1;
    s.createMsg = kCreate;
    s.removeRequestMsg = kRemoveRequest;
    s.destroyMsg = kDestroy;
    s.aiName = H("spawned");
    s.aiClass = H("enemy_basic");
    s.person = H("hero");
    s.character = H("walker");
    s.animTable = 7;
    // All ones reads as -1 in the signed field of the request, which the request test checks.
    s.textureIndex = 0xFFFFFFFF;
    s.creationCb = H("aienemy_oncreate");
    s.deathCb = H("aienemy_ondeath");
    s.deleteCb = H("aienemy_ondelete");
    s.prio = H(prio);
    s.flags = kFlatGround;
    s.visionMode = 0x78091523;  // the third mode
    return s;
  }
  // A spawner container at the place (archetypes are named per settings).
  AiCreateComponent* Make(const AiCreateSettings& s, const Mtx_t& at = phystest::kIdentity) {
    // The counter lives as long as the process, so no two calls share an archetype name. The
    // settings belong to the archetype, and each call may bring different ones.
    static int n = 0;
    std::string name = "spawner" + std::to_string(n++);
    AddArchetype(name.c_str(), {P("s", AiCreateComponent::TYPE, s)}, false);
    // The container itself is placed with name 0; the agent's name comes from aiName in the
    // settings.
    ComponentContainer* c = PhysTest::Make(name.c_str(), at, 0);
    return c ? static_cast<AiCreateComponent*>(c->GetComponentByType(AiCreateComponent::TYPE)) : nullptr;
  }
  static void Destroy(ComponentContainer* c) {
    // The manager has to hear of the container while it is still whole, so this comes before the
    // delete.
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  static void Destroy(AiCreateComponent* s) { Destroy(s->GetParent()); }
  // Spawner updates interleaved with the spatial manager's frames.
  static void Run(AiCreateComponent* s, int n) {
    // A request filed by an Update is served by the Frames of the same round or a later one; with
    // Update alone the agent would stay a waiting request.
    for (int i = 0; i < n; i++) {
      s->Update(1.0f / 60);
      Frames();
    }
  }
};

// Each priority is tried at its furthest cell and one cell beyond. Only the position differs
// between the two, so the distance alone decides.
TEST_F(SpawnerTest, SpawnsWithinItsPriorityDistance) {
  AiCreateComponentFactoryForceLink();
  struct Case {
    const char* prio;
    int cells;  // the furthest cell that spawns
  } cases[] = {{"low", 6}, {"normal", 10}, {"critical", 14}, {"manual", 127}};
  for (const Case& k : cases) {
    for (int beyond = 0; beyond < 2; beyond++) {
      // Cells are 8 wide and the 4 puts the spawner in the middle of one, away from rounding at a
      // border. For "low" this gives 8 * 6 + 4 = 52, which spawns, and 60, which does not.
      float x = 8.0f * (float)(k.cells + beyond) + 4.0f;
      AiCreateComponent* s = Make(Settings(k.prio), phystest::At(x, 0, 4));
      ASSERT_NE(s, nullptr);
      EXPECT_TRUE(s->IsOn()) << "\"isactive\"";
      // Read before the update, because the agent's slot is taken as soon as the request is filed
      // and not when it is served.
      u8 free = M()->mnFree;
      s->Update(1.0f / 60);
      if (beyond) {
        EXPECT_EQ(s->GetAi(), nullptr) << k.prio << " one cell past its distance";
        EXPECT_EQ(M()->mnFree, free) << k.prio;
      } else {
        ASSERT_NE(s->GetAi(), nullptr) << k.prio << " at its distance";
        EXPECT_EQ(M()->mnFree, free - 1) << k.prio;
        // Without this the slot would stay taken after the spawner is gone, and the later cases
        // would start with a smaller pool.
        Mgr::AiRemove(s->GetAi());
      }
      Destroy(s);
    }
  }
}

// One Update without Frames leaves the request in slot 0, where each field can be compared with
// the setting or placement it came from.
TEST_F(SpawnerTest, RequestCarriesTheSettingsAndThePlacement) {
  AiCreateSettings set = Settings("normal");
  // Setting all bits shows the mask at work: 0xFFFFFFFF comes out as 0x0E06, and the request adds
  // 0x80 to make 0x0E86.
  set.flags = 0xFFFFFFFF;  // every flag the table can set, and more
  set.container = 0x1234;
  set.option = 0x5678;
  Mtx_t at = phystest::At(20, 1, 12);
  // A turn about the vertical axis whose forward row is (0.6, 0, 0.8). The expected angle is
  // atan2(0.8, 0.6), about 0.927 radians, so swapped axes would show.
  at.m[0][0] = 0.8f, at.m[0][2] = -0.6f;
  at.m[2][0] = 0.6f, at.m[2][2] = 0.8f;
  AiCreateComponent* s = Make(set, at);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetCreateFlag(), 0x0E06u);
  EXPECT_EQ(s->GetPriority(), 2);
  EXPECT_EQ(s->GetVisionMode(), 2);
  s->Update(1.0f / 60);
  AiNpc* a = s->GetAi();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(M()->mnRequests, 1);
  const AiCreateRequest& r = M()->maRequests[0];
  EXPECT_EQ(r.agent, a);
  EXPECT_EQ(r.cls, Class());
  EXPECT_EQ(r.kind, Mgr::KIND_POSITION);
  EXPECT_EQ(r.flags, 0x0E86) << "the masked flags plus the AI-map connection";
  EXPECT_EQ(r.phantomTest, 1) << "from 0x800";
  EXPECT_EQ(r.priority, 2);
  EXPECT_EQ(r.distanceClass, 4);
  EXPECT_EQ(r.visionMode, 2);
  EXPECT_EQ(r.container, 0x1234);
  EXPECT_EQ(r.option, 0x5678);
  EXPECT_EQ(r.textureIndex, -1);
  EXPECT_EQ(r.personDesc, (int)H("hero"));
  EXPECT_EQ(r.position.x, 20.0f);
  EXPECT_EQ(r.position.z, 12.0f);
  EXPECT_NEAR(r.angle, atan2f(0.8f, 0.6f), 1e-6f) << "the heading of the forward axis";
  EXPECT_EQ(r.createCb.Get(), Function("aienemy_oncreate"));
  EXPECT_EQ(r.deathCb.Get(), Function("aienemy_ondeath"));
  EXPECT_EQ(r.voiceLookup.Get(), nullptr) << "no voice-lookup global: the person's own";
  EXPECT_EQ(a->mVars.mnNameId, H("spawned"));
  EXPECT_EQ(a->mpSpawner, s);
  VM::VarType table;
  // The agent's table is wrapped in a script variable because IsCreated takes one. No frame has
  // run yet, so the object must still be missing.
  VM::SetTable(&table, a->GetZephyrTable());
  EXPECT_FALSE(ZephyrObject::IsCreated(&table)) << "the script object waits for the request";
  // The agent is cancelled while the spawner still exists, so that the spawner's side of the link
  // can be read afterwards.
  Mgr::AiRemove(a);
  EXPECT_EQ(s->GetAi(), nullptr) << "a cancelled request lets go of the spawner";
  Destroy(s);
}

TEST_F(SpawnerTest, AgentComesAliveAndItsCreateCallbackRuns) {
  AiCreateSettings set = Settings("critical");
  set.aiName = 0;  // the container's name
  // Built by hand instead of through Make, which would place the container with name 0 and leave
  // nothing to fall back on.
  AddArchetype("named_spawner", {P("s", AiCreateComponent::TYPE, set)}, false);
  ComponentContainer* c = PhysTest::Make("named_spawner", phystest::At(4, 0, 4), (int)H("gate guard"));
  ASSERT_NE(c, nullptr);
  auto* s = static_cast<AiCreateComponent*>(c->GetComponentByType(AiCreateComponent::TYPE));
  EXPECT_EQ(s->BuildAiName(), (int)H("gate guard"));
  Run(s, 4);
  AiNpc* a = s->GetAi();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(Active(a));
  EXPECT_EQ(Number("aienemy_creates"), 1.0f);
  EXPECT_EQ(Mgr::FindAi((int)H("gate guard")), a);
  // The spawner stays on and in range for ten more rounds, so a second agent would appear here if
  // the living one did not hold it back.
  Run(s, 10);
  EXPECT_EQ(M()->mnActive, 1) << "one agent while it lives";
  Destroy(c);
  EXPECT_EQ(a->mpSpawner, nullptr) << "the spawner's end cuts the link";
  EXPECT_TRUE(Active(a)) << "the agent lives on";
}

// The request waits for its container; one no placed object of the disc
// holds is said once, naming the spawner, while one placed is found.
TEST_F(SpawnerTest, AContainerNothingPlacesIsSaidOnceAndTheAgentWaits) {
  // Reports already made are forgotten first, so that the count of one starts from this test.
  HostNames_ResetReports();
  // The settings carry just the hash, which cannot be turned back into text; registering the name
  // lets the report quote it.
  HostNames_Remember(H("box_gone"), "box_gone");
  AiCreateSettings set = Settings("normal");
  set.container = H("box_gone");
  AiCreateComponent* s = Make(set, phystest::At(4, 0, 4));
  ASSERT_NE(s, nullptr);
  testing::internal::CaptureStderr();
  Run(s, 30);
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string line = "names the placed object 'box_gone', which is not on the disc";
  EXPECT_NE(std::string::npos, log.find("the AI spawner '")) << log;
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  // The first and the last match are at the same position, so 30 rounds of waiting produced a
  // single line.
  EXPECT_EQ(log.find(line), log.rfind(line)) << "once" << log;
  ASSERT_NE(s->GetAi(), nullptr);
  EXPECT_FALSE(Active(s->GetAi())) << "the request waits for its container";
  EXPECT_EQ(M()->mnRequests, 1);
  Mgr::AiRemove(s->GetAi());
  Destroy(s);
}

TEST_F(SpawnerTest, UnknownPriorityNeverTakesAnAgent) {
  OSHostSetReportEnabled(false);
  // The empty string selects the case of a record whose priority field is 0.
  for (const char* prio : {"urgent", ""}) {
    AiCreateSettings set = Settings(prio);
    if (!*prio) set.prio = 0;
    AiCreateComponent* s = Make(set, phystest::At(4, 0, 4));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsRefused()) << prio;
    u8 free = M()->mnFree;
    // The place is within reach of the known priorities, so in 100 rounds the refusal is what
    // keeps the pool and the queue untouched.
    Run(s, 100);
    EXPECT_EQ(M()->mnFree, free) << prio;
    EXPECT_EQ(M()->mnRequests, 0) << prio;
    Destroy(s);
  }
}

TEST_F(SpawnerTest, AnAiClassNamingARecordOfAnotherTypeMakesNoAgent) {
  AiCreateSettings set = Settings("normal");
  // The id does exist, as the next check confirms, so the lookup succeeds and it is the record's
  // type that must be rejected.
  set.aiClass = set.person;  // a person record, not an "aiclass"
  ASSERT_NE(DescMgr::FindID((int)set.aiClass, -1), nullptr);
  AiCreateComponent* s = Make(set, phystest::At(4, 0, 4));
  ASSERT_NE(s, nullptr);
  u8 free = M()->mnFree;
  // The test counts report lines, so output is switched on here whatever state it was in before.
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  Run(s, 100);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(M()->mnFree, free);
  EXPECT_EQ(M()->mnRequests, 0);
  EXPECT_EQ(s->GetAi(), nullptr);
  EXPECT_TRUE(s->IsRefused());
  EXPECT_NE(out.find("is no \"aiclass\" record"), std::string::npos) << out;
  EXPECT_EQ(out.find("is no \"aiclass\" record"), out.rfind("is no \"aiclass\" record")) << "one report";
  Destroy(s);
}

// The remove request and the destroy message both switch the spawner off and cut the link. The
// first puts the agent on the deferred list, still active; the second frees it within the call.
TEST_F(SpawnerTest, MessagesRemoveTheAgentByRequestOrAtOnce) {
  AiCreateSettings set = Settings("normal");
  set.isActive = 0;
  AiCreateComponent* s = Make(set, phystest::At(4, 0, 4));
  ASSERT_NE(s, nullptr);
  Run(s, 4);
  EXPECT_EQ(s->GetAi(), nullptr) << "off until its create message";
  s->Message((int)kCreate);
  Run(s, 4);
  AiNpc* a = s->GetAi();
  ASSERT_TRUE(a && Active(a));

  s->Message((int)kRemoveRequest);
  EXPECT_FALSE(s->IsOn());
  EXPECT_EQ(s->GetAi(), nullptr);
  EXPECT_EQ(a->mpSpawner, nullptr);
  ASSERT_EQ(M()->mnDeferred, 1);
  EXPECT_EQ(M()->mapDeferred[0], a);
  EXPECT_TRUE(Active(a)) << "removed once unseen for long enough";

  // Switched on again, it finds the agent of its name instead of making one.
  s->Message((int)kCreate);
  // No update runs in between: the message itself looks up the agent called "spawned" and links
  // both sides again.
  EXPECT_EQ(s->GetAi(), a);
  EXPECT_EQ(a->mpSpawner, s);
  s->Message((int)kDestroy);
  EXPECT_TRUE(Free(a)) << "the destroy message removes it at once";
  EXPECT_EQ(s->GetAi(), nullptr);
  EXPECT_FALSE(s->IsOn());
  Destroy(s);
}

TEST_F(SpawnerTest, ReleaseAndPersistenceAcrossAReload) {
  struct Case {
    u32 keepSpawning;
    bool died;
    // Byte 0 is the on state and byte 2 the release after a death; bytes 1 and 3 are written as 0.
    u8 saved[4];
    // Needs both the on state and no death: {1, 0, 1, 0} is on but still held back.
    bool spawnsAfterReload;
  } cases[] = {
      {0, true, {0, 0, 1, 0}, false},
      {0, false, {0, 0, 0, 0}, false},
      {1, true, {1, 0, 1, 0}, false},
      {1, false, {1, 0, 0, 0}, true},
  };
  for (const Case& k : cases) {
    AiCreateSettings set = Settings("normal");
    set.keepSpawning = k.keepSpawning;
    AiCreateComponent* s = Make(set, phystest::At(4, 0, 4));
    ASSERT_NE(s, nullptr);
    Run(s, 4);
    AiNpc* a = s->GetAi();
    ASSERT_TRUE(a && Active(a));
    // The death is marked before the removal, since the spawner learns from this flag how its
    // agent ended.
    if (k.died) a->mnFlags |= AiNpc::FLAG_DEATHHANDLED;
    Mgr::AiRemove(a);
    EXPECT_EQ(s->GetAi(), nullptr);
    EXPECT_EQ(s->IsOn(), k.keepSpawning != 0) << k.keepSpawning << k.died;
    EXPECT_EQ(s->IsReleasedAfterDeath(), k.died);
    // The filler proves that all four bytes are written, the zeros included.
    u8 block[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(s->PersistenceSave(block), block + 4);
    EXPECT_EQ(memcmp(block, k.saved, 4), 0) << k.keepSpawning << k.died;
    Destroy(s);

    // The reload: a new spawner of the same settings reads the block.
    AiCreateComponent* again = Make(set, phystest::At(4, 0, 4));
    ASSERT_NE(again, nullptr);
    // The settings build it switched on. Turning it off first means that a saved 1 must switch it
    // on again during the load.
    again->TurnOff(0);  // as built, before the saved state
    EXPECT_EQ(again->PersistenceLoad(block), block + 4);
    Run(again, 4);
    EXPECT_EQ(again->GetAi() != nullptr, k.spawnsAfterReload) << k.keepSpawning << k.died;
    if (!k.spawnsAfterReload) {
      again->Message((int)kCreate);
      Run(again, 4);
      EXPECT_NE(again->GetAi(), nullptr) << "the create message starts it again";
    }
    Mgr::AiRemove(again->GetAi());
    // The reset goes back to the settings, where isActive is 1, so it also revives a spawner that
    // its agent's removal had switched off.
    again->PersistenceReset();
    EXPECT_TRUE(again->IsOn());
    EXPECT_FALSE(again->IsReleasedAfterDeath());
    Destroy(again);
  }
}

}  // namespace
}  // namespace spawntest
