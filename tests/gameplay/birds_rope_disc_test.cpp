// The sample disc's flock and rope archetypes on ROM instances that come in
// through the real ROM-instance unit: a few hundred frames of updates and
// draws keep the birds about their box, and the rope, once its end is
// freed, hangs below its pinned start within its length. A mesh list in an
// instance's override that announces more items than it holds is refused.

#include <cmath>
#include <string>

#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gameplay/flockcomponent.h"
#include "gameplay/ropecomponent.h"
#include "tests/gameplay/path_fixture.h"
#include "tests/tools/baked_disc.h"

namespace pathtest {
namespace {

// Checks the flock and the rope with the archetypes and settings of the baked disc instead of
// hand-made ones. SetUp registers the component factories and loads the disc's archetype file;
// each test then places ROM instances, spawns the components by instance name and drives them with
// factory updates and flock draws. The override tests put a baked override on an instance to show
// that a bad value is refused while the component itself is still made.
class BirdsRopeDiscTest : public PathTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();
    PathTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    const std::vector<u8> archetypes = Test_ReadFile(BakedDisc() + "/global/scripts/archetyp.at");
    ASSERT_FALSE(archetypes.empty()) << "the baked disc has no archetypes";
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
  }
  // The announced count is passed apart from the items, so that a test can bake a list whose count
  // does not match its contents.
  static bake::Bytes MeshListOverride(std::vector<u32> items, u32 count) {
    bakelib::OverrideWriter w;
    w.Component(H("flock"), (u32)FlockComponent::TYPE);
    w.List(0xB63A6DA6, items, count);
    return w.Finish();
  }
};

TEST_F(BirdsRopeDiscTest, TheDiscFlockStaysAboutItsBoxAndTheRopeHangsOnceFreed) {
  Place({{"disc_flock", "bird_flock", {}, {24, 4, 30}}, {"disc_rope", "hanging_rope", {}, {20, 5, 12}}});
  FlockComponent* flock = SpawnAs<FlockComponent>("disc_flock");
  RopeComponent* rope = SpawnAs<RopeComponent>("disc_rope");
  ASSERT_TRUE(flock && rope);
  EXPECT_EQ(flock->GetNumBirds(), 4);
  EXPECT_EQ(flock->mSettings.type, FlockComponent::RULE_AVOID);
  EXPECT_EQ(Component_ListCount(flock->mSettings.meshes), 2u);
  EXPECT_EQ(flock->GetState(), FlockComponent::STATE_ACTIVE);
  ExpectV(flock->GetBoxMin(), -1, -1, -1, "the instance's box");
  ExpectV(flock->GetBoxMax(), 1, 1, 1, "the instance's box");
  ComponentContainer* rc = rope->GetParent();
  rope->PersistenceReset();  // a fresh start: on from isactive
  ASSERT_TRUE(rope->IsOn());
  ASSERT_EQ(rope->GetNumMasses(), 9u);

  // A copy, because a reference would follow the bird and the distance flown would come out as 0.
  const V_t start = flock->GetBird(0)->pos;
  std::vector<V_t> ribbon;
  auto collect = [](const V_t& p, void* out) { static_cast<std::vector<V_t>*>(out)->push_back(p); };
  // 400 frames are about 6.7 seconds. The rope is freed at frame 100, which leaves it 300 frames,
  // or 5 seconds, to swing down before its end is measured.
  for (int f = 0; f < 400; f++) {
    if (f == 100) rc->SendMsg((int)H("rope_drop"), 0);
    ComponentFactoryMgr::Update(1.0f / 60);
    // The flock takes a step only if it was drawn since the last one, so without this draw the
    // birds would stand still.
    flock->Render(0);
    // The callback appends, so the vertices of the frame before must go first. The rope's 9 masses
    // have 8 spans between them, and 8 x 10 + 2 gives 82 vertices.
    ribbon.clear();
    rope->RibbonVertices(collect, &ribbon);
    ASSERT_EQ(ribbon.size(), 8u * 10 + 2);
    for (int i = 0; i < flock->GetNumBirds(); i++) {
      // Positions are relative to the flock's container: they are held against 0, not against its
      // place at 24, 4, 30. The limit of 3 leaves room to overshoot the box, which ends at 1.
      const V_t& p = flock->GetBird(i)->pos;
      ASSERT_TRUE(std::fabs(p.x) < 3 && std::fabs(p.y) < 3 && std::fabs(p.z) < 3)
          << "bird " << i << " at frame " << f << ": " << p.x << ", " << p.y << ", " << p.z;
    }
  }
  const V_t& moved = flock->GetBird(0)->pos;
  EXPECT_GT(std::fabs(moved.x - start.x) + std::fabs(moved.y - start.y) + std::fabs(moved.z - start.z), 0.01f)
      << "the birds fly";
  EXPECT_TRUE(rope->IsEndFree());
  ExpectV(rope->GetMass(0)->pos, 20, 5, 12, "the pinned start");
  const V_t& end = rope->GetMass(8)->pos;
  const float dx = end.x - 20, dy = end.y - 5, dz = end.z - 12;
  EXPECT_LT(dy, -3.0f) << "hangs below its start";
  // The length is 4 and a tenth of stretch is allowed, so the end may be up to 4.4 from the pinned
  // start.
  EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), 4.0f * 1.1f) << "within its length";
}

TEST_F(BirdsRopeDiscTest, AShortOrOverLongMeshListInAnOverrideIsRefused) {
  // One list announces 5 items and holds 1. The other announces 0x40000000, which at four bytes an
  // item is 2^32 bytes, a size that wraps to 0 in 32 bits. The third is sound and shows that the
  // override is read at all.
  Place({{"short_list", "bird_flock", {}, {0, 0, 0}, {0, 0, 0, 1}, MeshListOverride({H("bird_up")}, 5)},
         {"long_list", "bird_flock", {}, {0, 0, 0}, {0, 0, 0, 1}, MeshListOverride({H("bird_up")}, 0x40000000)},
         {"one_mesh", "bird_flock", {}, {0, 0, 0}, {0, 0, 0, 1}, MeshListOverride({H("bird_up")}, 1)}});
  for (const char* name : {"short_list", "long_list"}) {
    FlockComponent* f = SpawnAs<FlockComponent>(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(Component_ListCount(f->mSettings.meshes), 2u) << name << ": the archetype's list is kept";
  }
  FlockComponent* one = SpawnAs<FlockComponent>("one_mesh");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Component_ListCount(one->mSettings.meshes), 1u) << "a whole list is taken";
}

TEST_F(BirdsRopeDiscTest, AnOverrideWithACountBeyondItsCapIsRefusedOnce) {
  auto word = [](const char* component, u32 type, u32 field, u32 value) {
    bakelib::OverrideWriter w;
    w.Component(H(component), type);
    w.Word(field, value);
    return w.Finish();
  };
  Place({{"many_birds",
          "bird_flock",
          {},
          {0, 0, 0},
          {0, 0, 0, 1},
          word("flock", (u32)FlockComponent::TYPE, 0x96901F54, 0x08000000)},
         {"long_rope",
          "hanging_rope",
          {},
          {0, 0, 0},
          {0, 0, 0, 1},
          word("rope", (u32)RopeComponent::TYPE, 0x978520BD, 0x0AAAAAAB)}});
  testing::internal::CaptureStderr();
  FlockComponent* flock = SpawnAs<FlockComponent>("many_birds");
  RopeComponent* rope = SpawnAs<RopeComponent>("long_rope");
  ASSERT_TRUE(flock && rope);
  // The frames run while stderr is still captured, so a report repeated on each update or draw
  // would raise the count below. They also take the refused components, with no birds and no
  // masses, through updates.
  for (int f = 0; f < 10; f++) {
    ComponentFactoryMgr::Update(1.0f / 60);
    flock->Render(0);
  }
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(flock->GetNumBirds(), 0);
  EXPECT_EQ(rope->GetNumMasses(), 0u);
  size_t reports = 0;
  for (size_t at = out.find("beyond its cap"); at != std::string::npos; at = out.find("beyond its cap", at + 1))
    reports++;
  EXPECT_EQ(reports, 2u) << "one for each: " << out;
}

}  // namespace
}  // namespace pathtest
