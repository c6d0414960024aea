// A cut-scene actor casting a living agent whose removal (through the
// spatial manager, as "destroy" asks) comes mid-scene: the actor lets its
// person go and the scene plays on without it; a stop that comes first
// skips it, even when another agent by the same name has taken its place.

#include <cstring>
#include <string>

#include "components/componentcontainermgr.h"
#include "core/brixheap.h"
#include "host/byteorder.h"
#include "gfx/cs_skelanim.h"
#include "player/cutsceneactorcomponent.h"
#include "player/cutscenecomponent.h"
#include "player/cutsceneingamemgr.h"
#include "tests/ai/aispawn_fixture.h"

namespace spawntest {
namespace {

using CsMgr = CutSceneInGameMgr;

int Occurrences(const std::string& text, const char* what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class ActorAgentTest : public SpawnTest {
 protected:
  void SetUp() override {
    CutsceneComponentFactoryForceLink();
    ActorComponentFactoryForceLink();
    SpawnTest::SetUp();
    if (HasFatalFailure()) return;
    CsMgr::Create();
    // Two animations on no disc: each counts as arrived when asked for; the
    // test starts the first by hand.
    mList = static_cast<u8*>(_Mem_Alloc(12));
    ASSERT_NE(mList, nullptr);
    WriteBE32(mList, 2);
    WriteBE32(mList + 4, 0x1001);
    WriteBE32(mList + 8, 0x1002);
    memset(&mAnim, 0, sizeof mAnim);
    mAnim.endTime = 4800.0f;  // one second
  }
  void TearDown() override {
    CsMgr::Stop(1, nullptr);
    CsMgr::Destroy();
    if (mList) Mem_Free(mList);
    SpawnTest::TearDown();
  }

  // A scene container whose one actor casts the agent named "extra".
  ActorComponent* Scene(int id) {
    CutsceneSettings cs{};
    ActorSettings actor{};
    actor.character = (s32)H("extra");
    actor.anims.set(reinterpret_cast<const ComponentListHeader*>(mList));
    AddArchetype("actorscene", {P("cs", CutsceneComponent::TYPE, cs), P("actor", ActorComponent::TYPE, actor)}, false);
    ComponentContainer* c = PhysTest::Make("actorscene", phystest::kIdentity, id);
    mScene = c ? static_cast<CutsceneComponent*>(c->GetComponentByType(CutsceneComponent::TYPE)) : nullptr;
    return c ? static_cast<ActorComponent*>(c->GetComponentByType(ActorComponent::TYPE)) : nullptr;
  }
  // A living agent "extra" cast by the actor of scene id, playing.
  void Cast(int id, AiNpc** agent, ActorComponent** actor) {
    *agent = File("extra", Request{.at = V_t{2, 0, 2}});
    Frames(2);
    ASSERT_TRUE(*agent && Active(*agent));
    *actor = Scene(id);
    ASSERT_NE(*actor, nullptr);
    Play(*actor);
    if (HasFatalFailure()) return;
    ASSERT_EQ((*agent)->GetPersonSim(), (*actor)->GetPerson());
  }
  // The scene started and playing with its actor driving the agent's person
  // through its first animation.
  void Play(ActorComponent* actor) {
    CsMgr::Start(mScene);
    ASSERT_EQ(ActorComponent::STATE_READY, actor->GetState());
    CsMgr::Update(1.0f / 60);
    ASSERT_EQ(CsMgr::STATE_PLAYING, CsMgr::mpMgr->mState);
    ASSERT_EQ(ActorComponent::STATE_PLAYING, actor->GetState());
    actor->Update(1.0f / 60);  // plays the first animation
    ActorComponent::UserAnimCB(nullptr, actor->HostStartUser(), &mAnim);
    ASSERT_GT(actor->GetTimeLeft(), 0.5f);
  }

  u8* mList = nullptr;
  SkelAnim mAnim;
  CutsceneComponent* mScene = nullptr;
};

TEST_F(ActorAgentTest, AnAgentRemovedMidSceneIsLetGoAndTheScenePlaysOn) {
  AiNpc* a = nullptr;
  ActorComponent* actor = nullptr;
  Cast(1, &a, &actor);
  if (HasFatalFailure()) return;

  AiSpatialMgr::AiRemove(a);
  EXPECT_EQ(nullptr, actor->GetPerson()) << "its life ended with the removal";
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; i++) {
    actor->Update(1.0f / 60);
    CsMgr::Update(1.0f / 60);
    Frames(1);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, Occurrences(err, "its person was removed")) << err;
  EXPECT_TRUE(actor->IsDone());
  EXPECT_EQ(CsMgr::STATE_PLAYING, CsMgr::mpMgr->mState) << "the scene plays on without it";
  CsMgr::Stop(0, nullptr);
  CsMgr::Update(1.0f / 60);
  EXPECT_EQ(CsMgr::STATE_IDLE, CsMgr::mpMgr->mState) << "nothing to wait for";
}

TEST_F(ActorAgentTest, AStopAfterTheRemovalSkipsTheAgentThatTookItsName) {
  AiNpc* a = nullptr;
  ActorComponent* actor = nullptr;
  Cast(2, &a, &actor);
  if (HasFatalFailure()) return;

  AiSpatialMgr::AiRemove(a);
  AiNpc* b = File("extra", Request{.at = V_t{-2, 0, 2}});
  Frames(2);
  ASSERT_TRUE(b && Active(b));
  ASSERT_EQ(b, AiSpatialMgr::FindAi((int)H("extra")));
  PersonSim* other = b->GetPersonSim();
  ASSERT_NE(other, nullptr);
  other->SetDontRender(1);
  other->ClrFlag(HI_HEADTURN);

  CsMgr::Stop(0, nullptr);
  EXPECT_EQ(1, other->GetDontRenderFlag()) << "the newcomer's flags are its own";
  EXPECT_FALSE(other->TstFlag(HI_HEADTURN));
  EXPECT_TRUE(actor->IsDone());
  CsMgr::Update(1.0f / 60);
  EXPECT_EQ(CsMgr::STATE_IDLE, CsMgr::mpMgr->mState);
}

}  // namespace
}  // namespace spawntest
