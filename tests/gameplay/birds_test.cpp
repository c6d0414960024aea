// Flocks of birds: drawn-before-moving, wing beats, the box push, the random
// rules, the three states, fleeing the player and the saved state.

#include <cmath>
#include <cstdlib>

#include "core/hostnames.h"
#include "core/inplay.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gameplay/flockcomponent.h"
#include "gfx/mesh3d_wii.h"
#include "player/playermgr.h"
#include "tests/components/render_fixture.h"
#include "tests/gfx/scene_fixture.h"

namespace comptest {
namespace {

// Checks the flock one step at a time: a test bakes an archetype from a FlockSpec, sets the birds'
// positions and velocities by hand, then calls Render and Update itself and compares the result
// with simple sums. The spec's defaults leave the random rule, the box push and fleeing without
// effect, so a test names only what it is about. Init leaves the flock marked as drawn, so the
// first Update works at once, while each later step needs a Render before it. The player's
// position is state shared between tests and is cleared before and after each one.
struct FlockSpec {
  u32 type = 0;
  float random = 0.0f;
  float boxPush = 0.0f;
  float frameTime = 0.1f;
  float minDist = 0.0f;
  float separation = 0.0f;
  u32 flee = 0;
  std::vector<u32> meshes;
};

class BirdsTest : public RenderCompTest {
 protected:
  void SetUp() override {
    FlockComponentFactoryForceLink();
    RenderCompTest::SetUp();
    // Null stands for no player. A position left by another test would make birds flee here.
    PlayerMgr::HostSetPos(nullptr);
  }
  void TearDown() override {
    PlayerMgr::HostSetPos(nullptr);
    RenderCompTest::TearDown();
  }
  // Bakes the spec as the archetype "flock" and makes one container of it at (0, 0, z). Returns
  // null when the container could not be made, so callers check the result before use.
  FlockComponent* Flock(const FlockSpec& f, int id = 1, float z = 0.0f, s32 number = 4) {
    Bake({{"flock", {CompSpec{"f", (u32)FlockComponent::TYPE, [&](auto& w) {
                                w.Word(0x8DDAF3EE, 1);
                                w.Word(0x8541406C, H("birds_on"));
                                w.Word(0xF7BE9018, H("birds_off"));
                                w.Word(0xA451FE71, H("birds_freeze"));
                                w.Word(0x1F029D0E, f.flee);
                                w.Word(0x96901F54, (u32)number);
                                w.Float(0x92552FB6, f.frameTime);
                                w.Float(0xDECC6A0E, f.minDist);
                                w.Float(0x41B79942, f.separation);
                                w.Float(0x0383CDDA, 100.0f);
                                w.Float(0x9DDE9E12, 100.0f);
                                w.Float(0xCF3B5D4B, f.boxPush);
                                w.Float(0x163BDAD5, f.random);
                                w.Word(0x8CDE5729, f.type);
                                // With no meshes the field is left out of the archetype
                                // altogether, instead of being written as an empty list.
                                if (!f.meshes.empty()) w.List(0xB63A6DA6, f.meshes, (u32)f.meshes.size());
                              }}}}});
    ComponentContainer* c = MakeAt("flock", id, 0, 0, z);
    return c ? static_cast<FlockComponent*>(c->GetComponentByType(FlockComponent::TYPE)) : nullptr;
  }
  // Gives every bird the same state, overwriting what Init chose, so that looking at bird 0 is
  // enough wherever the rule treats them alike.
  static void Place(FlockComponent* f, V_t pos, V_t vel) {
    for (int i = 0; i < f->GetNumBirds(); i++) {
      f->GetBird(i)->pos = pos;
      f->GetBird(i)->vel = vel;
    }
  }
};

TEST_F(BirdsTest, MovesOnlyAfterADrawByOneStep) {
  FlockComponent* f = Flock({.type = FlockComponent::RULE_AVOID, .meshes = {}});
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->GetNumBirds(), 4);
  EXPECT_EQ(f->GetState(), FlockComponent::STATE_ACTIVE);
  Place(f, {0, 0, 0}, {1, 0, 0});
  f->Update(0.5f);  // drawn at Init: this one moves
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.5f);
  // The time of a skipped update is lost, not saved up: x stays at 0.5 here, and the later step of
  // 0.25 leads to 0.75, not 1.25.
  f->Update(0.5f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.5f) << "not drawn since";
  f->Render(0);
  EXPECT_TRUE(f->IsDrawn());
  f->Update(0.25f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.75f);
}

TEST_F(BirdsTest, AWingBeatAdvancesOneFrameAndKeepsTheRemainder) {
  TestMesh a(H("bird_a"), SceneTest_Cube(false, 0)), b(H("bird_b"), SceneTest_Cube(false, 0));
  // The middle id belongs to no mesh, so two of the three remain and the gap must not end the list
  // early.
  FlockComponent* f = Flock({.frameTime = 0.1f, .meshes = {H("bird_a"), H("no_such_mesh"), H("bird_b")}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetNumMeshes(), 2u) << "only ids that resolve";
  Place(f, {0, 0, 0}, {0, 0, 0});
  const u32 frame = f->GetBird(0)->frame;
  // 0.25 holds two beats of 0.1, but one update advances a single frame and takes off a single
  // beat, leaving 0.15 in the timer.
  f->Update(0.25f);
  EXPECT_EQ(f->GetBird(0)->frame, frame + 1);
  EXPECT_NEAR(f->GetFrameTimer(), 0.15f, 1e-6f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.0f) << "type 0 keeps the birds still";
}

// A wing beat no data set holds is named once, with the archetype's
// setting, however many flocks the archetype makes, and though a stream
// file holds a mesh of that name: the flock looks in the data sets alone
// and keeps the meshes found there.
TEST_F(BirdsTest, AWingBeatNoDataSetHoldsIsNamedOnceThoughAStreamHoldsIt) {
  TestMesh a(H("bird_a"), SceneTest_Cube(false, 0));
  const u32 streamed = H("bird_streamed");
  MeshWriter::Instance inst;
  // The streamed instance refers to its mesh data by the id that follows its own; both files are
  // opened below.
  inst.dataId = streamed + 1;
  OpenStreamFiles({{streamed, MeshWriter::Write(inst)}},
                  {{streamed + 1, MeshWriter::Write(SceneTest_Cube(false, 0))}}, {});
  // Makes sure of the premise: if the stream did not hold the mesh, the test would only show that
  // an unknown id is dropped.
  ASSERT_TRUE(StreamMgr::HostHolds(streamed, Mesh3dStr::kType));
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  FlockComponent* f = Flock({.meshes = {H("bird_a"), streamed}});
  // A second flock of the same archetype meets the same missing mesh and must add no line to the
  // log.
  ComponentContainer* other = MakeAt("flock", 2, 0, 0, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  // Checked only after the capture has ended, since a failing ASSERT returns at once and would
  // leave stderr captured.
  ASSERT_TRUE(f && other);
  EXPECT_EQ(f->GetNumMeshes(), 1u) << "the data set's mesh alone";
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(1u, lines) << log;
  // Both names are used in one call, so each needs a buffer of its own.
  char line[192], archetype[16], mesh[16];
  snprintf(line, sizeof line, "the setting 'flock_meshes' of the archetype '%s' names the mesh '%s', which is not on",
           HostNames_Written(H("flock"), archetype, sizeof archetype), HostNames_Written(streamed, mesh, sizeof mesh));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

TEST_F(BirdsTest, NoMeshCyclesNoFrames) {
  FlockComponent* f = Flock({.frameTime = 0.1f, .meshes = {H("no_such_mesh")}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetNumMeshes(), 0u);
  // The step is longer than a beat, so a frame would pass here if there were a mesh to show.
  f->Update(0.25f);
  EXPECT_EQ(f->GetBird(0)->frame, 0u);
  BeginScene();
  EXPECT_EQ(RecordedVertices(GX_TRIANGLES, [&] { f->Render(0); }), 0u);
}

TEST_F(BirdsTest, ABirdOutsideTheBoxIsPushedBack) {
  // Without a ROM instance the box is the point at the origin.
  FlockComponent* f = Flock({.type = FlockComponent::RULE_AVOID, .boxPush = 0.5f, .meshes = {}});
  ASSERT_NE(f, nullptr);
  Place(f, {2, 0, 0}, {0, 0, 0});
  // With a dt of 0 the bird does not move, yet the push is added in full: it is a fixed amount per
  // step, not scaled by time. From x = 2 the velocity goes from 0 to -0.5, back towards the box.
  f->Update(0.0f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->vel.x, -0.5f);
  Place(f, {-2, 0, 0}, {0, 0, 0});
  // The first update used up the drawn mark, so the second push needs a new draw.
  f->Render(0);
  f->Update(0.0f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->vel.x, 0.5f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->vel.y, 0.0f);
}

TEST_F(BirdsTest, TheRandomRuleAddsAtMostFourPerComponent) {
  FlockComponent* f = Flock({.type = FlockComponent::RULE_RANDOM, .random = 2.0f, .meshes = {}});
  ASSERT_NE(f, nullptr);
  // A fixed seed makes the sequence of rand the same on each run.
  srand(7);
  float biggest = 0.0f;
  for (int k = 0; k < 50; k++) {
    // The velocity goes back to 0 each round, so that a sample is one addition and not the sum of
    // many. The limit of 4 is twice the random setting of 2.
    Place(f, {0, 0, 0}, {0, 0, 0});
    f->Render(0);
    f->Update(0.0f);
    for (int i = 0; i < 4; i++) {
      const V_t& v = f->GetBird(i)->vel;
      for (float c : {v.x, v.y, v.z}) {
        EXPECT_LE(std::fabs(c), 4.0f);
        biggest = std::fmax(biggest, std::fabs(c));
      }
    }
  }
  // The other half of the check: over 600 samples at least one must come near the limit, so a rule
  // that adds little or nothing fails.
  EXPECT_GT(biggest, 3.0f);
}

TEST_F(BirdsTest, StatesByMessageAndSaveLoad) {
  FlockComponent* f = Flock({.type = FlockComponent::RULE_AVOID, .meshes = {}});
  ASSERT_NE(f, nullptr);
  ComponentContainer* c = f->GetParent();
  c->SendMsg((int)H("birds_freeze"), 0);
  EXPECT_EQ(f->GetState(), FlockComponent::STATE_FROZEN);
  Place(f, {0, 0, 0}, {1, 0, 0});
  // The mark from Init is still unused, so an active flock would have moved to x = 1. Only the
  // frozen state holds the birds here.
  f->Update(1.0f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.0f) << "frozen: not simulated";
  BeginScene();
  EXPECT_NE(f->Render(1), 0) << "frozen: drawn";
  c->SendMsg((int)H("birds_off"), 0);
  EXPECT_EQ(f->GetState(), FlockComponent::STATE_OFF);
  BeginScene();
  EXPECT_EQ(f->Render(1), 0) << "off: not drawn";

  u8 save[4];
  ASSERT_EQ(f->PersistenceSize(), 4u);
  f->PersistenceSave(save);
  EXPECT_EQ(ReadBE32(save), FlockComponent::STATE_OFF);
  c->SendMsg((int)H("birds_on"), 0);
  EXPECT_EQ(f->GetState(), FlockComponent::STATE_ACTIVE);
  // Moves the birds away from the origin first, so that the scatter on loading shows. The box is a
  // single point, which makes the scattered position exactly 0.
  Place(f, {5, 5, 5}, {0, 0, 0});
  f->PersistenceLoad(save);
  EXPECT_EQ(f->GetState(), FlockComponent::STATE_OFF);
  EXPECT_FLOAT_EQ(f->GetBird(0)->pos.x, 0.0f) << "a loaded off scatters the birds into the box";
}

// An update counts as the flock's work only when its birds flew or beat
// their wings: an active flock that was not drawn, or whose birds neither
// move nor have wing beats to cycle, did nothing.
TEST_F(BirdsTest, AnUpdateCountsOnlyWhenTheBirdsMoveOrBeatTheirWings) {
  TestMesh a(H("bird_a"), SceneTest_Cube(false, 0));
  struct Case {
    const char* what;
    FlockSpec spec;
    V_t vel;
    bool drawn;
    u32 counts;
  };
  // The last number is the growth expected in the counter. The undrawn case shares its settings
  // and velocity with the first, so the missing draw alone turns 1 into 0; the wing beat case
  // rests, so its 1 comes from the 0.25 step passing the beat of 0.1.
  const Case cases[] = {
      {"flying after a draw", {.type = FlockComponent::RULE_AVOID, .meshes = {}}, {1, 0, 0}, true, 1},
      {"flying but not drawn since", {.type = FlockComponent::RULE_AVOID, .meshes = {}}, {1, 0, 0}, false, 0},
      {"at rest in its box, nothing to beat", {.type = FlockComponent::RULE_AVOID, .meshes = {}}, {0, 0, 0}, true, 0},
      {"a rule that moves nothing", {.type = 0, .meshes = {}}, {1, 0, 0}, true, 0},
      {"a wing beat", {.type = 0, .frameTime = 0.1f, .meshes = {H("bird_a")}}, {0, 0, 0}, true, 1},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlockComponent* f = Flock(c.spec, id++);
    ASSERT_NE(f, nullptr);
    Place(f, {0, 0, 0}, c.vel);
    f->Update(0.0f);  // drawn at Init: this step takes the drawn flag
    if (c.drawn) {
      BeginScene();
      f->Render(0);
    }
    // The counter belongs to the component type and keeps growing from case to case, so only the
    // difference across the update is compared.
    const u32 before = InPlay_Acts(INPLAY_COMPONENT, (u32)FlockComponent::TYPE);
    f->Update(0.25f);
    EXPECT_EQ(InPlay_Acts(INPLAY_COMPONENT, (u32)FlockComponent::TYPE) - before, c.counts);
    f->GetParent()->SendMsg((int)H("birds_freeze"), 0);
    const u32 frozen = InPlay_Acts(INPLAY_COMPONENT, (u32)FlockComponent::TYPE);
    f->Update(0.25f);
    EXPECT_EQ(InPlay_Acts(INPLAY_COMPONENT, (u32)FlockComponent::TYPE), frozen) << "frozen";
  }
}

TEST_F(BirdsTest, BirdsFleeAPlayerWithinMinDist) {
  FlockComponent* f =
      Flock({.type = FlockComponent::RULE_RANDOM, .minDist = 3.0f, .separation = 1.0f, .flee = 1, .meshes = {}});
  ASSERT_NE(f, nullptr);
  // At distance 1 the birds are inside the limit of 3. The random setting is 0, so the random rule
  // adds nothing and a change in velocity can come only from fleeing.
  Place(f, {1, 0, 0}, {0, 0, 0});
  f->Update(0.0f);
  EXPECT_FLOAT_EQ(f->GetBird(0)->vel.x, 0.0f) << "no player, no flee";
  const V_t player{0, 0, 0};
  PlayerMgr::HostSetPos(&player);
  Place(f, {1, 0, 0}, {0, 0, 0});
  f->Render(0);
  f->Update(0.0f);
  // The player stands at the origin and the bird at x = 1, so with a separation of 1 it is driven
  // along +x, away from the player.
  EXPECT_FLOAT_EQ(f->GetBird(0)->vel.x, 1.0f);
}

TEST_F(BirdsTest, EachBirdIsDrawnWithItsFrameAndTheMainPassCullsTheBox) {
  // Both wing beats are the same cube, so the total is four cubes whichever frame each bird is
  // showing.
  TestMesh a(H("bird_a"), SceneTest_Cube(false, 0)), b(H("bird_b"), SceneTest_Cube(false, 0));
  FlockComponent* f = Flock({.meshes = {H("bird_a"), H("bird_b")}});
  ASSERT_NE(f, nullptr);
  BeginScene();
  // The cube is drawn as quads.
  auto vertices = [](auto fn) { return RecordedVertices(GX_QUADS, fn); };
  const u32 cube = vertices([&] { Mesh3d_Render(a.mesh); });
  // Without this, a cube that recorded nothing would let the comparison with 4 x cube pass as 0 =
  // 0.
  ASSERT_GT(cube, 0u);
  f->GetParent()->SendMsg((int)H("birds_off"), 0);
  EXPECT_EQ(vertices([&] { f->Render(0); }), 4 * cube) << "pass 0 draws every bird whatever the state";
  EXPECT_TRUE(f->IsDrawn());
  BeginScene();
  EXPECT_EQ(f->Render(1), 0) << "off";
  f->GetParent()->SendMsg((int)H("birds_on"), 0);
  EXPECT_NE(f->Render(1), 0);
  // The flock is queued as one entry, not one for each of its four birds.
  EXPECT_EQ(BinCount(FlockComponent::RENDER_BIN), 1u);
}

TEST_F(BirdsTest, AFlockOutsideTheViewIsNotQueued) {
  FlockComponent* f = Flock({}, 1, 5000.0f);
  ASSERT_NE(f, nullptr);
  BeginScene();
  EXPECT_EQ(f->Render(1), 0);
  EXPECT_EQ(BinCount(FlockComponent::RENDER_BIN), 0u);
}

TEST_F(BirdsTest, NoBirdsForACountOfZeroOrBelow) {
  for (s32 n : {0, -3}) {
    FlockComponent* f = Flock({.type = FlockComponent::RULE_AVOID, .meshes = {}}, 1, 0.0f, n);
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(f->GetNumBirds(), 0) << n;
    // Updating and drawing an empty flock must work too; pass 0 still returns 1.
    f->Update(0.1f);
    EXPECT_EQ(f->Render(0), 1);
    // The next round uses the same archetype name and container id, so this one is cleared away
    // first.
    Reset();
  }
}

TEST_F(BirdsTest, TheSmoothRuleScalesEachComponentOfTheVelocity) {
  FlockComponent* f = Flock({.type = FlockComponent::RULE_SMOOTH, .random = 1.0f, .meshes = {}});
  ASSERT_NE(f, nullptr);
  // One positive, one negative and one zero component show that the rule multiplies: 1 ends
  // between 1.1 and 2.1, -1 between -2.1 and -1.1, and 0 stays 0. A rule that added an amount
  // would move the zero.
  Place(f, {0, 0, 0}, {1, -1, 0});
  f->Update(0.0f);
  const V_t& v = f->GetBird(0)->vel;
  EXPECT_GE(v.x, 1.1f);
  EXPECT_LE(v.x, 2.1f);
  EXPECT_LE(v.y, -1.1f);
  EXPECT_GE(v.y, -2.1f);
  EXPECT_FLOAT_EQ(v.z, 0.0f);
}

TEST_F(BirdsTest, RunningOutOfMemoryLeavesTheHeapWhole) {
  // Bakes its own archetype, because Flock would also make a container at once; here the sweep is
  // given only the name.
  Bake({{"sweep_flock", {CompSpec{"f", (u32)FlockComponent::TYPE, [](auto& w) {
                                    w.Word(0x8DDAF3EE, 1);
                                    w.Word(0x96901F54, 3);
                                    w.Word(0x8CDE5729, FlockComponent::RULE_AVOID);
                                    w.List(0xB63A6DA6, {H("bird_a")}, 1);
                                  }}}}});
  EXPECT_GT(SweepAllocationFailures("sweep_flock", 1), 0);
}

}  // namespace
}  // namespace comptest
