// The sample disc's seeker-fume turret, as the build baked it, through the
// real loaders: switched on, it launches its fumes, which lock onto the
// disc's heat source and reach it; the disc's "seekerfume" descriptor reads
// as its table says.

#include <string>

#include "components/descmgr.h"
#include "components/triggercomponent.h"
#include "gameplay/seekerfumeemittercomponent.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace gptest {
namespace {

class SeekerFumeDiscTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    GameplayTest::SetUp();
    // A fatal assertion in a called function returns only from that function, so each step is
    // followed by a check before the next one relies on it.
    if (HasFatalFailure()) return;
    LoadDiscArchetypes();
    if (HasFatalFailure()) return;
    SeekerFumeMgr::Create();
  }
  void TearDown() override {
    // The manager goes first, since its fumes hold bodies and containers that belong to the world
    // the base class takes down.
    SeekerFumeMgr::Destroy();
    GameplayTest::TearDown();
  }
};

TEST_F(SeekerFumeDiscTest, TheTurretsFumesReachTheHeatSource) {
  // The target stands 8 units along +z, straight ahead of the turret at the identity.
  const Mtx_t far = At(0, 0, 8);
  ComponentContainer* target = ComponentContainerMgr::CreateContainer(&far, (int)H("fume_target"), 0, 0, 0, nullptr);
  ComponentContainer* turret =
      ComponentContainerMgr::CreateContainer(&kIdentity, (int)H("fume_turret"), 0, 0, 0, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(turret, nullptr);
  auto* e = Get<SeekerFumeEmitterComponent>(turret);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mSettings.number, 3);
  EXPECT_EQ(e->mpDesc->targetFaction, FUME_TRIGGER_NEUTRAL);
  EXPECT_EQ(e->mpDesc->trailParticles, H("fume_trail"));
  EXPECT_EQ(e->mpDesc->trailBallLength, 3);
  // One frame passes before the message, so both objects have run once when the turret is switched
  // on.
  Frame();
  turret->SendMsg((int)H("fume_turret_on"), 0);

  auto* heat = Get<TriggerComponent>(target);
  bool locked = false, reached = false;
  // The limit is 300 frames, 5 seconds of game time; the loop ends early once a fume arrives.
  for (int i = 0; i < 300 && !reached; i++) {
    Frame();
    SeekerFumeMgr::Update(1.0f / 60.0f);
    // The count is read anew each frame, as the turret adds fumes and the manager deletes them.
    for (int k = 0; k < SeekerFumeMgr::NumFumes(); k++) {
      SeekerFume* f = SeekerFumeMgr::GetFume(k);
      // Both results are kept once set, because a fume may let its target go or be deleted later.
      locked |= f->mpTarget == heat;
      // A fume that stops because its lifetime ran out is fading, so it doesn't count as an
      // arrival.
      reached |= (f->mFlags & SeekerFume::F_STOPPED) && !(f->mFlags & SeekerFume::F_FADING) && f->mpTarget == heat;
    }
  }
  EXPECT_TRUE(locked);
  EXPECT_TRUE(reached) << "a fume stops within 0.4 of the hot source";
  EXPECT_GE(e->mnEmitted, 1);
}

TEST_F(SeekerFumeDiscTest, TheDiscDescriptorReadsAsItsTableSays) {
  ASSERT_TRUE(DescMgr::Create(0x10000));
  ASSERT_TRUE(SeekerFumeDesc_Register());
  std::vector<u8> text = Test_ReadFile(BakedDisc() + "/global/scripts/fumes.ddf");
  ASSERT_FALSE(text.empty());
  DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 1);
  // The swap frees the text, which clear() would not do, so the checks below read a record that
  // can't depend on that buffer.
  std::vector<u8>().swap(text);
  const auto* d = static_cast<const SeekerFumeDesc*>(DescMgr::FindName("fume_homing", SEEKERFUME_DESC_TYPE));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->speed, 6.0f);
  EXPECT_EQ(d->expParticle, H("fume_blast"));
  EXPECT_EQ(d->targetFaction, FUME_TRIGGER_NEUTRAL);
  // The lock angle is kept as a cosine: cos 30 degrees = 0.8660254. It is computed, hence the
  // tolerance.
  EXPECT_NEAR(d->lockAngleCos, 0.8660254f, 1e-6f);
  DescMgr::Destroy();
}

}  // namespace
}  // namespace gptest
