// End to end on the sample disc: the disc's ledge and push crate archetypes
// loaded from the baked archetype file, the disc's hero, and a recorded
// input file run through PlayerInputMgr::Update, the world and the player
// each frame: the hero grabs the ledge, drops from it, then pushes the
// crate. The disc's "strugglegraphic" record loads with the player's. The
// disc's ladder archetype against a wall, climbed with the stick held.

#include <cmath>
#include <string>

#include "core/boot_all.h"
#include "game/componentlinks.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathmgr.h"
#include "gameplay/pathtrack.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "tests/character/straight_track.h"
#include "tests/player/player_disc_fixture.h"

namespace playertest {
namespace {

TEST_F(PlayerDiscTest, TheStruggleGraphicRecordLoadsFromThePlayerFile) {
  const auto* d =
      static_cast<const StruggleGraphicDesc*>(DescMgr::FindName("strugglegraphic", (int)STRUGGLEGRAPHIC_DESC_TYPE));
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->tint, 0.6f);
  EXPECT_FLOAT_EQ(d->alpha, 0.6f);
  ASSERT_EQ(d->count, 1u);
  EXPECT_EQ(d->element[0].texture, H("struggle_button"));
  EXPECT_FLOAT_EQ(d->element[0].xpos, 320.0f);
  EXPECT_FLOAT_EQ(d->element[0].width, 64.0f);
}

class TraversalDiscTest : public PlayerDiscTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();
    PlayerDiscTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PathMgr::Create());
    const std::vector<u8> file = Test_ReadFile(Test_BinaryDir() + "/disc/global/scripts/archetyp.at");
    ASSERT_FALSE(file.empty()) << "the sample disc is baked";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.data()), (int)file.size()));
  }
  void TearDown() override {
    mPlayer.reset();
    PathMgr::Destroy();
    mTrack.reset();
    PlayerDiscTest::TearDown();
  }
  // A component of type T made from the disc's archetype at m along a new
  // straight track from a to b with normal n; null when it is not made.
  template <class T>
  T* OnTrack(const char* archetype, const Mtx_t& m, const V_t& a, const V_t& b, const V_t& n) {
    mTrack = std::make_unique<StraightTrack>(a, b, n, 4800);
    ComponentContainer* c = mTrack->track ? Make(archetype, m, 1) : nullptr;
    if (!c) return nullptr;
    c->UpdateCompMtx();
    auto* t = static_cast<T*>(c->GetComponentByType(T::TYPE));
    if (t) t->HostSetTrack(mTrack->track);
    return t;
  }
  std::unique_ptr<StraightTrack> mTrack;
};

TEST_F(TraversalDiscTest, ARecordedRunGrabsTheLedgeDropsAndPushesTheCrate) {
  Floor();
  // The ledge runs along z, 0.2 ahead of the hero at its reach above the
  // floor; the crate stands 3 m ahead.
  auto* ledge = OnTrack<LedgeComponent>("ledge", At(0.2f, 2.0f, 0), {0, 0, -2}, {0, 0, 2}, {0, 1, 0});
  ASSERT_NE(ledge, nullptr);
  PathTrack_Box(mTrack->track, PathMgr::GetPathRadius(), &ledge->mBox);
  ComponentContainer* crate = Make("push_crate", At(3.0f, 0.5f, 0), 2);
  ASSERT_NE(crate, nullptr);
  auto* box = static_cast<PushBoxFreeFormComponent*>(crate->GetComponentByType(PushBoxFreeFormComponent::TYPE));
  ASSERT_NE(box, nullptr);

  Mtx_t start = At(0, 0.1f, 0);
  start.m[2][0] = 1, start.m[2][2] = 0;  // facing +x
  start.m[0][0] = 0, start.m[0][2] = -1;
  mPlayer.reset(new (std::nothrow) Player(&start, H("player"), 1, 0, 0));
  ASSERT_NE(mPlayer, nullptr);
  PersonSim* person = mPlayer->GetPersonSim();
  ASSERT_NE(person, nullptr);
  mPlayer->SetAbilities(Player::ABILITY_RUN | Player::ABILITY_JUMP | Player::ABILITY_LEDGE | Player::ABILITY_PUSHBOX);
  // The camera looks along +x: right +z, up +y, row 2 (backward) -x.
  gCamera->SetWorld(CameraMtx({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}));

  LoadInput("ledge_drop_push.txt");
  if (HasFatalFailure()) return;
  Input* input = ControllerMgr::GetChannelInput(0);
  ASSERT_NE(input, nullptr);
  const float dt = 1.0f / 60.0f;
  int grabbed = -1, dropped = -1, pushing = -1;
  for (int frame = 0; frame < 280; frame++) {
    PlayerInputMgr::Update(dt);
    gDiscFrame++;
    Frame(dt);
    person->Update(dt);
    mPlayer->Update(input, dt);
    const u8 state = mPlayer->GetCurrentState();
    if (grabbed < 0 && state == mPlayer->mStateLedge.mnId && person->mnMode == PM_LEDGE) grabbed = frame;
    if (grabbed >= 0 && dropped < 0 && mPlayer->mStateLedge.mfDropTimer > 0) dropped = frame;
    if (dropped >= 0 && pushing < 0 && state == mPlayer->mStatePushBoxFreeForm.mnId) pushing = frame;
  }
  EXPECT_GE(grabbed, 30) << "the jump reaches the ledge";
  EXPECT_GT(dropped, grabbed) << "Z with the stick down drops";
  EXPECT_GT(pushing, dropped) << "C at the crate takes it";
  EXPECT_EQ(person->mpPushBox.Get(), box);
  EXPECT_EQ(person->IsPushingFreeFormBox(), 1) << "grabbed and pushing at the end";
}

// The disc's hero and ladder as the sample city places them: the ladder
// 4.3 up, its path 0.5 from the face of a wall (the tower's), nearer than
// the hero's attach distance plus its radius, so the wall holds the hero
// off the path. Pushed into the ladder, the hero climbs, slower than its
// ladder speed against the wall but without stalling, and is held at the
// top.
TEST_F(TraversalDiscTest, PushedIntoTheLadderAgainstItsWallTheHeroClimbsToTheTop) {
  Floor();
  hkpShape* wall = new hkpBoxShape(hkVector4(2, 1.5f, 4), 0.05f);
  AddBody(wall, V_t{2.5f, 1.5f, 0}, hkpMotion::MOTION_FIXED, HavokPhysics::Crc32ToCollisionLayer(H("layer_static")));
  wall->removeReference();
  ASSERT_NE(OnTrack<PathComponent>("ladder", At(0, 0, 0), {0, 0, 0}, {0, 4.3f, 0}, {-1, 0, 0}), nullptr);

  // The hero 1.5 in front of the ladder, facing it (+x), the camera behind.
  Mtx_t start = At(-1.5f, 0.1f, 0);
  start.m[2][0] = 1, start.m[2][2] = 0;
  start.m[0][0] = 0, start.m[0][2] = -1;
  mPlayer.reset(new (std::nothrow) Player(&start, H("player"), 1, 0, 0));
  ASSERT_NE(mPlayer, nullptr);
  PersonSim* person = mPlayer->GetPersonSim();
  ASSERT_NE(person, nullptr);
  mPlayer->SetAbilities(Player::ABILITY_RUN | Player::ABILITY_LADDER);
  gCamera->SetWorld(CameraMtx({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}));
  const float speed = person->mpDesc->ladderSpeed;
  const float top = 4.3f - person->mpDesc->ladderAttachOffset[1];

  Input* input = ControllerMgr::GetChannelInput(0);
  ASSERT_NE(input, nullptr);
  const float dt = 1.0f / 60.0f;
  int climbing = -1;
  float from = 0, risen = 0;
  for (int frame = 0; frame < 420; frame++) {
    Stick(1, 1.5708f);  // forward: into the ladder
    Frame(dt);
    person->Update(dt);
    mPlayer->Update(input, dt);
    if (climbing < 0 && person->mnMode == PM_LADDER && person->mnLadderClimb == 1) climbing = frame;
    if (climbing >= 0 && frame == climbing + 10) from = person->GetPos()->y;
    if (climbing >= 0 && frame == climbing + 40) risen = person->GetPos()->y - from;
  }
  ASSERT_GE(climbing, 0) << "the hero took the ladder";
  EXPECT_GT(risen, 0.1f) << "held off the path by the wall, the hero still climbs";
  EXPECT_LE(risen, speed * 0.5f) << "never faster than its ladder speed";
  EXPECT_EQ(person->mnMode, PM_LADDER) << "held at the top";
  EXPECT_NEAR(person->GetPos()->y, top, 0.1f);
  Stick(0, 0);
}

}  // namespace
}  // namespace playertest
