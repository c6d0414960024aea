// The obstacle component: filed once while on, a still container's reader
// never re-filed, a movable one's following its container, its messages,
// saved word and destruction.

#include "ai/aiavoidcomponent.h"

#include "ai/aispatialmgr.h"
#include "player/playermgr.h"
#include "tests/components/phys_fixture.h"

namespace {

using namespace phystest;
using Mgr = AiSpatialMgr;

// The tests make containers from one archetype and follow the reader that its obstacle component
// files with the spatial manager, through the manager's reader count and the reader's cell. The
// manager has to exist before a container is made, since an active component files its reader at
// once. The two ids are written into the settings and later sent as messages.
constexpr u32 kOn = 0xA1, kOff = 0xA2;

class AvoidComponentTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    if (HasFatalFailure()) return;
    V_t origin{0, 0, 0};
    PlayerMgr::HostSetPos(&origin);
    ASSERT_NE(Mgr::Create(), nullptr);
    Mgr::InitCamera();
    // In order: active from the start, the messages for on and off, and the radius the reader
    // reports.
    AiAvoidSettings s{1, kOn, kOff, 1.5f};
    AddArchetype("obstacle", {P("avoid", AiAvoidComponent::TYPE, s)}, false);
  }
  void TearDown() override {
    Mgr::Destroy();
    PlayerMgr::HostSetPos(nullptr);
    PhysTest::TearDown();
  }
  static AiAvoidComponent* Obstacle(ComponentContainer* c) {
    return c ? static_cast<AiAvoidComponent*>(c->GetComponentByType(AiAvoidComponent::TYPE)) : nullptr;
  }
  static void Destroy(ComponentContainer* c) {
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  // The updates give the manager its chance to re-file the reader; setting the position alone does
  // not change its cell.
  static void MoveTo(ComponentContainer* c, V_t at) {
    c->SetCompPos(&at);
    for (int i = 0; i < 3; i++) Mgr::Update(1.0f / 60);
  }
  static Mgr* M() { return Mgr::spAiSpatialMgr; }
};

TEST_F(AvoidComponentTest, StillObstacleIsFiledOnceAndStaysInItsCell) {
  AiAvoidComponentFactoryForceLink();
  ComponentContainer* c = Make("obstacle", At(20, 0, 4));
  AiAvoidComponent* a = Obstacle(c);
  ASSERT_TRUE(a && a->GetReader());
  AiAvoidReader* r = a->GetReader();
  EXPECT_TRUE(a->IsOn()) << "\"isactive\"";
  EXPECT_EQ(r->mnType, AiSpatialReader::SPATIALREADER_AVOID);
  // FLAG_MOVES is in the mask but not in the expected value, so this also proves that it is clear.
  EXPECT_EQ(r->mnFlags & (AiSpatialReader::FLAG_OBSTACLE | AiSpatialReader::FLAG_MOVES | AiSpatialReader::FLAG_INGRID),
            AiSpatialReader::FLAG_OBSTACLE | AiSpatialReader::FLAG_INGRID);
  // The cells here fit a width of 8 units: 20 / 8 = 2.5 gives 2, and 60 / 8 = 7.5 gives 7 further
  // down.
  EXPECT_EQ(r->mnCellX, 2);
  EXPECT_EQ(r->GetRadius(), 1.5f);
  // The pointers themselves are equal: the reader looks at the container's own position, so that
  // stays current even while the cell does not.
  EXPECT_EQ(r->GetPosition(), c->GetCompPos());
  EXPECT_EQ(r->GetVelocity()->x + r->GetVelocity()->y + r->GetVelocity()->z, 0.0f);
  ASSERT_EQ(M()->mnReaders, 1);

  a->Message((int)kOn);
  a->TurnOn();
  EXPECT_EQ(M()->mnReaders, 1) << "switching on twice files it once";
  MoveTo(c, V_t{60, 0, 4});
  EXPECT_EQ(r->mnCellX, 2) << "a still container's reader is never re-filed";

  a->Message((int)kOff);
  EXPECT_FALSE(a->IsOn());
  EXPECT_EQ(M()->mnReaders, 0);
  EXPECT_FALSE(r->mnFlags & AiSpatialReader::FLAG_INGRID);
  u8 block[4];
  EXPECT_EQ(a->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 0u);
  // The saved state is one big-endian word, 0 for off. Loading a 1 has to switch the component on
  // again and not merely set a flag.
  WriteBE32(block, 1);
  EXPECT_EQ(a->PersistenceLoad(block), block + 4);
  EXPECT_TRUE(a->IsOn());
  EXPECT_EQ(r->mnCellX, 7) << "filed again where the container is now";
  Destroy(c);
  EXPECT_EQ(M()->mnReaders, 0) << "the destructor takes the reader out";
}

TEST_F(AvoidComponentTest, MovableObstacleFollowsItsContainer) {
  ComponentContainer* c = Make("obstacle", At(4, 0, 4));
  // The component already exists and is filed here, so its reader has to pick up the change
  // afterwards.
  c->EnableMovable();
  AiAvoidComponent* a = Obstacle(c);
  ASSERT_TRUE(a && a->GetReader());
  EXPECT_TRUE(a->GetReader()->mnFlags & AiSpatialReader::FLAG_MOVES);
  MoveTo(c, V_t{-20, 0, 30});
  // Cells round down, not towards zero: -20 / 8 = -2.5 gives -3.
  EXPECT_EQ(a->GetReader()->mnCellX, -3);
  EXPECT_EQ(a->GetReader()->mnCellZ, 3);
  a->PersistenceReset();
  EXPECT_TRUE(a->IsOn());
  Destroy(c);
  EXPECT_EQ(M()->mnReaders, 0);
}

}  // namespace
