// The proving ground's visuals station as the build baked it, read through
// the engine's loaders: the glow's halo joins the halo manager under the
// look the baked halo.ddf gives it and lights up when told, and the packed
// colours of the bolts and the trail (whose components read their bytes in
// opposite orders) come out as the colours the archetypes mean.

#include <gtest/gtest.h>
#include <vector>

#include "components/descmgr.h"
#include "components/halocomponent.h"
#include "components/lightningcomponent.h"
#include "components/trailcomponent.h"
#include "core/hashfixed.h"
#include "gfx/halomgr.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace gptest;

class DiscVisualsTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DescMgr::Create(65536));
    ASSERT_TRUE(HaloDesc_Register());
    std::vector<u8> halos = Test_ReadFile(BakedDisc() + "/global/scripts/halo.ddf");
    ASSERT_FALSE(halos.empty());
    DescMgr::AddXML(reinterpret_cast<const char*>(halos.data()), (int)halos.size(), 10);  // shipped as text
    ASSERT_NE(HaloMgr::Create(), nullptr);
    LoadDiscArchetypes();
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // the halos leave the manager first
    HaloMgr::Destroy();
    DescMgr::Destroy();
    GameplayTest::TearDown();
  }
  static int VisualsHalosOf(const char* desc) {
    auto* g = static_cast<HaloGroup*>(HashFixed_Find(HaloMgr::spHaloMgr->mpGroups, H(desc)));
    return g ? g->mnHalos : 0;
  }
};

TEST_F(DiscVisualsTest, TheGlowJoinsItsHaloLookAboveItsPostAndLightsUpWhenTold) {
  const auto* look = static_cast<const HaloDesc*>(DescMgr::FindID((int)H("pg_halo_glow"), (int)HALODESC_TYPE));
  ASSERT_NE(look, nullptr) << "halo.ddf gives the glow's look";
  EXPECT_EQ(look->texture, H("pg_glow"));
  EXPECT_EQ(look->reflectionTexture, 0u);
  EXPECT_FLOAT_EQ(look->radius, 1.2f);

  ComponentContainer* post = Make("pg_halo", At(15.5f, 0, 61), 1);
  ASSERT_NE(post, nullptr);
  HaloComponent* h = Get<HaloComponent>(post);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(VisualsHalosOf("pg_halo_glow"), 1);
  EXPECT_FLOAT_EQ(h->GetHaloMtx()->m[3][1], 1.6f) << "on top of the post";
  Frames(10);
  EXPECT_EQ(h->GetFade(), 0.0f) << "dark until the sensor";
  post->SendMsg((int)H("pg_halo_on"), 0);
  Frames(31);
  EXPECT_FLOAT_EQ(h->GetFade(), 1.0f) << "full half a second later";
}

TEST_F(DiscVisualsTest, PackedColoursMeanWhatTheArchetypesSay) {
  ComponentContainer* ball = Make("pg_lightning", At(14, 3, 63), 1);
  ComponentContainer* comet = Make("pg_comet", At(14, 2.5f, 56.5f), 2);
  ASSERT_TRUE(ball && comet);
  LightningComponent* bolts = Get<LightningComponent>(ball);
  TrailComponent* trail = Get<TrailComponent>(comet);
  ASSERT_TRUE(bolts && trail);
  // Bolts: red from the most significant byte. A grown segment of the first
  // bolt takes a blue-white, opaque.
  Frames(24);
  const Lightning* first = bolts->GetBolt(0);
  ASSERT_TRUE(first && first->IsFired() && first->GetSegmentLastNum() >= 3);
  const u8* rgba = first->GetSegmentColour(1);
  EXPECT_EQ(std::vector<u8>(rgba, rgba + 4), (std::vector<u8>{160, 200, 255, 255}));
  // Trail: red in bits 0-7; a fiery orange.
  EXPECT_EQ(trail->GetCurrentColor() & 0xFFFFFFu, 0x46BEFFu);
}

}  // namespace
