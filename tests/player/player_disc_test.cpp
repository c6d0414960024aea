// End to end on the sample disc's data: the "player" record of
// global/scripts/player.ddf on the disc's hero person and walker, built
// through the real loaders, steered by a recorded input file through
// PlayerInputMgr::Update and Player::Update: the person runs along the
// camera-relative stick direction.

#include <cmath>
#include <string>

#include "core/boot_all.h"
#include "tests/player/player_disc_fixture.h"

namespace playertest {
namespace {

TEST_F(PlayerDiscTest, ARecordedWalkRunsTheHeroAlongTheCameraRelativeStick) {
  const auto* d = static_cast<const PlayerDesc*>(DescMgr::FindName("player", (int)PLAYER_DESC_TYPE));
  ASSERT_NE(d, nullptr) << "the disc's player record";
  EXPECT_EQ(d->personDesc, H("playerform"));
  EXPECT_EQ(d->charDesc, H("walker"));
  EXPECT_EQ(d->aimCurveCount, 3u);

  Floor();
  Mtx_t start = At(0, 0.1f, 0);
  mPlayer.reset(new (std::nothrow) Player(&start, H("player"), 1, 0, 0));
  ASSERT_NE(mPlayer, nullptr);
  PersonSim* person = mPlayer->GetPersonSim();
  ASSERT_NE(person, nullptr);
  mPlayer->SetAbilities(Player::ABILITY_RUN);
  // The camera looks along +x: right +z, up +y, row 2 (backward) -x.
  gCamera->SetWorld(CameraMtx({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}));

  LoadInput("walk_and_attack.txt");
  if (HasFatalFailure()) return;
  Input* input = ControllerMgr::GetChannelInput(0);
  ASSERT_NE(input, nullptr);
  const float dt = 1.0f / 60.0f;
  V_t before = {};
  for (int frame = 0; frame < 90; frame++) {  // 30 frames to settle, then a second of walking
    if (frame == 30) before = *person->GetPos();
    PlayerInputMgr::Update(dt);
    gDiscFrame++;
    Frame(dt);
    person->Update(dt);
    mPlayer->Update(input, dt);
  }
  EXPECT_EQ(mPlayer->GetPlayerInput(), &PlayerInputMgr::mpInstance[0]);
  V_t moved;
  V_SubV(&moved, person->GetPos(), &before);
  moved.y = 0;
  EXPECT_GT(V_Length(&moved), 1.0f) << "ran for most of a second";
  V_Norm(&moved);
  EXPECT_GT(moved.x, 0.95f) << "stick up runs the way the camera looks";
  EXPECT_NEAR(cosf(mPlayer->mFacing), 1.0f, 0.05f);
}

}  // namespace
}  // namespace playertest
