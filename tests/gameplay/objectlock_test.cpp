// Object locks: the distance lock over the lock, middle and release bands
// with the release delay, the message lock that stamps a locked file on the
// tree and destroys the tree's meshes at its release, forcing every lock
// off, and the saved message-lock word.

#include "components/meshcomponent.h"
#include "components/texscrollcomponent.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gameplay/meshshockwavecomponent.h"
#include "gfx/mesh3d_wii.h"
#include "gameplay/objectlockcomponent.h"
#include "player/playermgr.h"
#include "tests/components/render_fixture.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Drives ObjectLockComponent through player positions, messages and persistence calls, and reads
// the result from the container's lock count, the component's lock flags and IsDead. The streaming
// world and its resident ring mesh come up before the checked heap and go down after it, so their
// memory is not counted against a test. Tests with a locked file also follow the lock down the
// container tree and check what its release does to the mesh units. Lock counts are compared with
// a base taken from the container itself, since it may hold other locks.
class ObjectLockTest : public GameplayTest {
 protected:
  void SetUp() override {
    { SCOPED_TRACE("warm-up"); }  // the framework's trace stack outlives the checked heap
    // The rings' mesh, resident in a data set outside the checked heap.
    comptest::StreamWorld_Up();
    // The mesh record names its data by id, so the data set has to hold both entries under
    // matching ids.
    MeshWriter::Instance inst;
    inst.dataId = H("ringmesh_d");
    comptest::RenderCompTest::LoadDataset(
        "ring", 1,
        {{DATASET_SLOT_MESH3DDATA, {{H("ringmesh_d"), MeshWriter::Write(SceneTest_Cube(false, 0))}}},
         {DATASET_SLOT_MESH3D, {{H("ringmesh"), MeshWriter::Write(inst)}}}});
    GameplayTest::SetUp();
  }
  void TearDown() override {
    PlayerMgr::HostSetPos(nullptr);
    // The hook is a static pointer and would otherwise stay set for the containers of later tests.
    ComponentContainer::mpfLockFileFunc = nullptr;
    GameplayTest::TearDown();
    comptest::StreamWorld_Down();
  }
  void PlayerAt(f32 x) {
    // The position is kept in a member so that the address handed over stays valid through the
    // frames that follow.
    mPlayer = V_t{x, 0, 0};
    PlayerMgr::HostSetPos(&mPlayer);
  }
  // Locks within 5, keeps the lock up to 7, drops it after 1 s between 7 and 10, and at once
  // beyond 10.
  static ObjectLockSettings Near() {
    ObjectLockSettings s{};
    s.distanceLock = 1;
    s.lockDistance = 5;
    s.releaseDistance = 10;
    s.middleDistance = 7;
    s.releaseDelay = 1;
    return s;
  }
  V_t mPlayer{0, 0, 0};
};

TEST_F(ObjectLockTest, DistanceLockFollowsTheBandsAndTheReleaseDelay) {
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, Near())});
  ComponentContainer* c = Make("crane");
  ASSERT_NE(c, nullptr);
  ObjectLockComponent* lock = Get<ObjectLockComponent>(c);
  ASSERT_NE(lock, nullptr);
  const int base = c->GetLockCount();
  // The steps run in order on one container, so each starts from the lock and the timer the step
  // before left behind.
  struct Step {
    f32 x;
    int frames;
    int locks;  // above the base after the frames
    const char* what;
  };
  // clang-format off
  const Step steps[] = {
      {20, 1, 0, "far away: no lock"},
      {8,  1, 0, "in the middle band without a lock: none taken"},
      {4,  1, 1, "inside the lock distance: one lock"},
      {4,  3, 1, "staying: still one lock"},
      {6,  2, 1, "between lock and middle distance: kept"},
      {8,  3, 1, "middle band for 0.75 s of a 1 s delay: kept"},
      {6,  1, 1, "back inside the middle distance: the timer restarts"},
      {8,  3, 1, "middle band again for 0.75 s: kept"},
      {8,  1, 0, "a full second in the middle band: dropped"},
      {4,  1, 1, "inside again: locked again"},
      {11, 1, 0, "beyond the release distance: dropped at once"},
  };
  // clang-format on
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    PlayerAt(s.x);
    // A quarter second is exact in binary, so four frames make exactly the 1 s delay. Three frames
    // at x = 8 reach 0.75 s, the frame at x = 6 sets the timer back, and only the fourth frame of
    // the second stay drops the lock.
    Frames(s.frames, 0.25f);
    EXPECT_EQ(c->GetLockCount() - base, s.locks);
    // The component's flag has to agree with the container's count, and the component is dead
    // exactly while it holds no lock.
    EXPECT_EQ((lock->GetLockFlags() & ObjectLockComponent::LOCK_DISTANCE) != 0, s.locks == 1);
    EXPECT_EQ(lock->IsDead(), s.locks == 0 ? 1 : 0);
  }
}

TEST_F(ObjectLockTest, NoPlayerChangesNothing) {
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, Near())});
  ComponentContainer* c = Make("crane");
  ASSERT_NE(c, nullptr);
  const int base = c->GetLockCount();
  PlayerAt(1);
  Frame();
  PlayerMgr::HostSetPos(nullptr);
  // Ten frames are 2.5 s, well past the 1 s delay, so a missing player treated as a distant one
  // would have lost the lock.
  Frames(10, 0.25f);
  EXPECT_EQ(c->GetLockCount(), base + 1);
}

// The locked-file hook's calls (no allocation: the test heap is checked).
int gFileLocks;
// The hook is a lambda without captures, so what it sees has to go out through globals.
unsigned gLastFile;

TEST_F(ObjectLockTest, MessageLockStampsTheTreeAndItsReleaseDestroysTheMeshes) {
  ObjectLockSettings s{};
  s.lockMsg = H("pin");
  s.unlockMsg = H("unpin");
  s.lockedFile = 0x1234;
  MeshShockwaveSettings wave{};
  wave.mesh = H("ringmesh");
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, s), P("ring", MeshShockwaveComponent::TYPE, wave)});
  // Two mesh components on one container show that the release goes through all of them and not
  // just the first.
  AddArchetype("hook", {P("ring", MeshShockwaveComponent::TYPE, wave), P("ring2", MeshShockwaveComponent::TYPE, wave)});
  ComponentContainer* crane = Make("crane");
  ASSERT_NE(crane, nullptr);
  // The tree is two levels deep with a branch: arm and rope hang on the crane, hook hangs on arm.
  ComponentContainer* arm = Make("hook", kIdentity, 2, crane);
  ComponentContainer* hook = Make("hook", kIdentity, 3, arm);
  ComponentContainer* rope = Make("hook", kIdentity, 4, crane);
  ASSERT_TRUE(arm && hook && rope);
  gFileLocks = 0;
  ComponentContainer::mpfLockFileFunc = [](unsigned file, int lock) {
    // Adds up the lock argument, so four containers locked once with 1 each give 4.
    gFileLocks += lock;
    gLastFile = file;
  };
  const int base = crane->GetLockCount();
  ComponentContainer* tree[] = {crane, arm, hook, rope};
  for (ComponentContainer* c : tree) {
    Component* rings[4];
    const int n = c->GetAllComponentsByType(MeshShockwaveComponent::TYPE, rings, 4);
    // The meshes must be there before the lock, or the null checks after the release would prove
    // nothing.
    for (int i = 0; i < n; i++) ASSERT_NE(static_cast<MeshShockwaveComponent*>(rings[i])->GetMesh3dStr(), nullptr);
  }

  crane->SendMsg((int)H("pin"), 0);
  EXPECT_EQ(crane->GetLockCount(), base + 1);
  EXPECT_EQ(gFileLocks, 4) << "every container of the tree";
  EXPECT_EQ(gLastFile, 0x1234u);
  for (ComponentContainer* c : tree) EXPECT_TRUE(c->GetFlags() & CCF_LOCKEDFILE);
  crane->SendMsg((int)H("pin"), 0);
  EXPECT_EQ(crane->GetLockCount(), base + 1) << "one message lock at most";

  crane->SendMsg((int)H("unpin"), 0);
  EXPECT_EQ(crane->GetLockCount(), base);
  // These settings leave the distance lock off, so without the message lock no flag is left.
  EXPECT_EQ(Get<ObjectLockComponent>(crane)->IsDead(), 1);
  for (ComponentContainer* c : tree) {
    Component* rings[4];
    const int n = c->GetAllComponentsByType(MeshShockwaveComponent::TYPE, rings, 4);
    for (int i = 0; i < n; i++) EXPECT_EQ(static_cast<MeshShockwaveComponent*>(rings[i])->GetMesh3dStr(), nullptr);
  }
}

// A message-locked tree with a mesh and its accelerating scroll, and a
// child with a mesh wave and its UV scroll: the release with a locked file
// lets both units go while the container's own lock keeps it alive. The
// scrolls write nothing more, the units are gone once the last reference
// goes, and a mesh taken again is scrolled again.
TEST_F(ObjectLockTest, TheReleaseLetsTheMeshesGoAndTheScrollsWithThem) {
  MeshComponentFactoryForceLink();
  TexScrollFactoriesForceLink();
  ObjectLockSettings lock{};
  lock.lockMsg = H("pin");
  lock.unlockMsg = H("unpin");
  lock.lockedFile = 0x1234;
  MeshComponentSettings mesh{};
  mesh.visibleAtStart = 1;
  mesh.meshId = (s32)H("ringmesh");
  UVAccelerateScrollComponentSettings ramp{};
  ramp.accelerateAtStart = 1;
  ramp.accelerationTime = 1.0f;
  ramp.fullSpeed[0] = 0.5f;
  UVScrollComponentSettings scroll{1, 0, 0, 0.25f, 0.0f, 0};
  MeshShockwaveSettings wave{};
  wave.mesh = H("ringmesh");
  AddArchetype("belt", {P("lock", ObjectLockComponent::TYPE, lock), P("mesh", MeshComponent::TYPE, mesh),
                        P("ramp", UVAccelerateScrollComponent::TYPE, ramp)});
  AddArchetype("wavearm", {P("wave", MeshShockwaveComponent::TYPE, wave), P("scroll", UVScrollComponent::TYPE, scroll)});
  // Counted before any container exists; the count has to come back to this number once the units
  // are released.
  const int units = StreamMgr::GetNumEntries((int)Mesh3dStr::kType);
  ComponentContainer* belt = Make("belt");
  ASSERT_NE(belt, nullptr);
  ComponentContainer* arm = Make("wavearm", kIdentity, 2, belt);
  ASSERT_NE(arm, nullptr);
  auto* meshComp = Get<MeshComponent>(belt);
  auto* waveComp = Get<MeshShockwaveComponent>(arm);
  auto* uv = Get<UVScrollComponent>(arm);
  ASSERT_TRUE(meshComp && waveComp && uv);
  ASSERT_NE(meshComp->GetMesh3dStr(), nullptr);
  ASSERT_NE(waveComp->GetMesh3dStr(), nullptr);
  ASSERT_NE(meshComp->GetMesh3dStr()->Mesh(), nullptr);
  // The mesh data is resident: it outlives the units.
  Mesh3dData_Wii* data = meshComp->GetMesh3dStr()->Mesh()->data.get();
  ASSERT_NE(data, nullptr);
  EXPECT_GT(StreamMgr::GetNumEntries((int)Mesh3dStr::kType), units);

  belt->SendMsg((int)H("pin"), 0);
  // These frames cover 0.3 s of the 1 s acceleration, enough for the offset to leave zero.
  for (int i = 0; i < 3; i++) Frame(0.1f);
  EXPECT_NE(data->uvOffset[0], 0.0f) << "scrolling";
  EXPECT_EQ(uv->GetMesh(), waveComp->GetMesh3dStr());

  belt->SendMsg((int)H("unpin"), 0);
  ASSERT_EQ(meshComp->GetMesh3dStr(), nullptr);
  ASSERT_EQ(waveComp->GetMesh3dStr(), nullptr);
  // If the container went with its meshes, the pointers to its components used below would dangle.
  ASSERT_GT(belt->GetLockCount(), 0) << "the container lives on";
  EXPECT_EQ(uv->GetMesh(), nullptr);
  // 0.75 is a marker that is exact in binary, so the equality checks below catch even a tiny write
  // by either scroll.
  data->uvOffset[0] = data->uvOffset[1] = 0.75f;
  for (int i = 0; i < 10; i++) Frame(0.1f);
  EXPECT_EQ(data->uvOffset[0], 0.75f) << "nothing written once the mesh is gone";
  EXPECT_EQ(data->uvOffset[1], 0.75f);
  EXPECT_EQ(StreamMgr::GetNumEntries((int)Mesh3dStr::kType), units) << "no unit left behind";

  // Taken again (as a reset of the components does): scrolled again.
  meshComp->Init();
  waveComp->Init();
  ASSERT_NE(waveComp->GetMesh3dStr(), nullptr);
  // The scroll has to find the new unit by itself: nothing is called on it between the mesh's Init
  // and this frame.
  Frame(0.1f);
  EXPECT_NE(data->uvOffset[0], 0.75f);
  EXPECT_EQ(uv->GetMesh(), waveComp->GetMesh3dStr());
}

// With lockedFile left at 0 the message lock is still taken and released, but the tree gets no
// stamp and the release leaves the meshes alone.
TEST_F(ObjectLockTest, WithoutALockedFileTheMeshesStay) {
  ObjectLockSettings s{};
  s.lockMsg = H("pin");
  s.unlockMsg = H("unpin");
  MeshShockwaveSettings wave{};
  wave.mesh = H("ringmesh");
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, s), P("ring", MeshShockwaveComponent::TYPE, wave)});
  ComponentContainer* crane = Make("crane");
  ASSERT_NE(crane, nullptr);
  crane->SendMsg((int)H("pin"), 0);
  EXPECT_FALSE(crane->GetFlags() & CCF_LOCKEDFILE);
  crane->SendMsg((int)H("unpin"), 0);
  EXPECT_NE(Get<MeshShockwaveComponent>(crane)->GetMesh3dStr(), nullptr);
}

TEST_F(ObjectLockTest, ForceUnlockAllLeavesEveryLockDead) {
  ObjectLockSettings s = Near();
  s.isActive = 1;
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, s)});
  ComponentContainer* a = Make("crane", At(0, 0, 0), 1);
  ComponentContainer* b = Make("crane", At(1, 0, 0), 2, a);
  // Stands outside the tree of a and b, so its count is not mixed up with a parent's or a child's
  // locks.
  ComponentContainer* loose = Make("crane", At(2, 0, 0), 3);
  ASSERT_TRUE(a && b && loose);
  for (ComponentContainer* c : {a, b, loose}) c->PersistenceReset();
  const int base = loose->GetLockCount();  // the message lock taken at the reset
  // The containers are 0, 1 and 2 away from the player, all inside the lock distance of 5, so one
  // frame gives each its distance lock.
  PlayerAt(0);
  Frame();
  for (ComponentContainer* c : {a, b, loose})
    EXPECT_EQ(Get<ObjectLockComponent>(c)->GetLockFlags(),
              ObjectLockComponent::LOCK_MESSAGE | ObjectLockComponent::LOCK_DISTANCE);
  ObjectLockComponent_ForceUnlockAll();
  for (ComponentContainer* c : {a, b, loose}) EXPECT_EQ(Get<ObjectLockComponent>(c)->IsDead(), 1);
  // The base already holds the message lock: the distance lock makes it base + 1, and losing both
  // leaves base - 1.
  EXPECT_EQ(loose->GetLockCount(), base - 1) << "the message and the distance lock gone";
}

TEST_F(ObjectLockTest, SavedWordIsTheMessageLockBit) {
  ObjectLockSettings s = Near();
  s.isActive = 1;
  AddArchetype("crane", {P("lock", ObjectLockComponent::TYPE, s)});
  ComponentContainer* c = Make("crane");
  ASSERT_NE(c, nullptr);
  ObjectLockComponent* lock = Get<ObjectLockComponent>(c);
  lock->PersistenceReset();
  PlayerAt(0);
  Frame();  // and the distance lock, which is not saved
  // The 0xAA fill shows that the whole word is written. It comes out as 1 although the distance
  // lock is held too.
  u8 saved[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(lock->PersistenceSave(saved), saved + 4);
  EXPECT_EQ(memcmp(saved, "\0\0\0\1", 4), 0);
  const u8 zero[4] = {0, 0, 0, 0};
  lock->PersistenceLoad(const_cast<u8*>(zero));
  // Loading replaces the message lock only; the distance lock belongs to the player's position and
  // stays.
  EXPECT_EQ(lock->GetLockFlags(), ObjectLockComponent::LOCK_DISTANCE);
  lock->PersistenceLoad(saved);
  u8 again[4] = {};
  lock->PersistenceSave(again);
  EXPECT_EQ(memcmp(saved, again, 4), 0);
}

}  // namespace
}  // namespace gptest
