// The follow camera placed from player 0's person: behind it at "mindist",
// the look-at point above it, and a point of interest that lifts the look-at
// point to the top of the person's proxy.

#include <cmath>
#include <gtest/gtest.h>
#include <memory>

#include "gameplay/camerapoicomponent.h"
#include "player/ballnchaincamera.h"
#include "player/playerdescs.h"
#include "player/playermgr.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;

class BallNChainPersonTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    BallNChainCamDesc_Register();
  }
  void TearDown() override {
    PlayerMgr::HostSetPersonSim(nullptr);
    PersonTest::TearDown();
  }
};

TEST_F(BallNChainPersonTest, StartsBehindPlayerZerosPerson) {
  Options o;
  o.pos = {5, 0, 3};
  o.angle = 1.0f;
  PersonSim* person = NewPerson(o);
  ASSERT_TRUE(person);
  PlayerMgr::HostSetPersonSim(person);
  auto cam = std::make_unique<BallNChainCamera>();
  const V_t p = *person->GetPos();
  const Mtx_t& m = *person->GetMtx();
  EXPECT_NEAR(cam->mEye.x, p.x - m.m[2][0] * 8.0f, 1e-4f);
  EXPECT_NEAR(cam->mEye.y, p.y - m.m[2][1] * 8.0f + 3.0f, 1e-4f);
  EXPECT_NEAR(cam->mEye.z, p.z - m.m[2][2] * 8.0f, 1e-4f);
  EXPECT_NEAR(cam->GetLookAt()->y, p.y + 1.5f, 1e-4f);
  EXPECT_EQ(cam->mShownEye.x, cam->mEye.x);

  // A point of interest raises the look-at point to the proxy's top.
  const Mtx_t player = *person->GetMtx();
  cam->SetPlayerMtx(&player);
  ComponentContainer* target = Make("bodyfx", At(p.x, p.y, p.z + 20), 9);
  ASSERT_TRUE(target);
  auto poi = std::make_unique<CameraPOIComponent>((int)H("poi"), target, nullptr);
  cam->SetPointOfInterest(poi.get());
  for (int i = 0; i < 120; i++) cam->Update(nullptr, 1.0f / 60.0f);
  const f32 top = person->mpDesc->proxyLength + 2.0f * person->GetBallRadius();
  EXPECT_NEAR(cam->mLookAtHeight, std::fmax(top, 1.5f), 1e-4f);
  cam->SetPointOfInterest(nullptr);
}

}  // namespace
