// Billboards (full, upright, a user camera, the container's own matrix
// kept), trees handed to the tree manager and culled, and hint icons
// (fades that take over each other's alpha, bobbing, persistence, drawn).

#include <cmath>

#include "components/billboardcomponent.h"
#include "components/hinticoncomponent.h"
#include "components/meshcomponent.h"
#include "components/paramparticlescomponent.h"
#include "components/texscrollcomponent.h"
#include "components/trailcomponent.h"
#include "components/treecomponent.h"
#include "components/watercomponent.h"
#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/inplay.h"
#include "core/rominstance.h"
#include "gfx/treemgr.h"
#include "tests/components/render_fixture.h"
#include "tools/bakelib/citywriter.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// These are settings field names in the CRC form that OverrideWriter takes. Several are shared
// between component classes: kUpright is written for both billboards and hint icons, and kShow and
// kHide for both trees and hint icons.
constexpr u32 kUpright = 0x61DD1C13, kScale = 0xEC462584;
constexpr u32 kOnAtStart = 0x8DDAF3EE, kShow = 0x750F694A, kHide = 0xA3911CA7;
constexpr u32 kYOffset = 0x0C5421F5, kSize = 0x19FCBD54, kFadeTime = 0xD200C32C, kTexture = 0x82660D72;
constexpr u32 kFadeOut = 0xE5057A82, kFadeIn = 0xDB26239F, kExists = 0xF861EF15;
constexpr u32 kBobAmp = 0x2BD7CDB1, kBobFreq = 0x2BAFE8C1, kPulseAmp = 0x9D8DB70A, kPulseFreq = 0x7F51F6B3;

template <class T>
T* Of(ComponentContainer* c) {
  // The cast is unchecked and the tests mostly use the result straight away, so the archetype must
  // hold a component of type T.
  return static_cast<T*>(c->GetComponentByType(T::TYPE));
}

// The unit direction from p towards q.
V_t Towards(V_t p, V_t q) {
  // p and q must differ: at zero distance the division by l yields NaN.
  V_t d{q.x - p.x, q.y - p.y, q.z - p.z};
  f32 l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return V_t{d.x / l, d.y / l, d.z / l};
}

// Compares x, y and z with an absolute tolerance, which suits the unit-sized directions and small
// positions used here.
void ExpectNear(V_t a, V_t b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5) << what;
}

class FacingTest : public RenderCompTest {
 protected:
  // Calling into each factory's unit keeps it in the program. The calls come before the base
  // SetUp, so the factories are there when the framework comes up.
  void SetUp() override {
    BillboardComponentFactoryForceLink();
    TreeComponentFactoryForceLink();
    HintIconComponentFactoryForceLink();
    RenderCompTest::SetUp();
  }
  // One frame of updates with the world matrices refreshed from the local ones.
  static void Tick(float dt = 1.0f / 60.0f) {
    // Both calls are given dt, yet a component ages by it once: a single Tick(0.3f) takes a
    // one-second fade to alpha 0.3 in the hint icon test.
    ComponentContainerMgr::Update(dt);
    Step(dt);
  }
};

// Row 2 of the container's matrix is the axis that is turned to the viewer and row 3 is its place.
// From (1, 0, 0) the eye at (1, 3, 4) lies along (0, 3, 4), length 5, so row 2 must become (0,
// 0.6, 0.8).
TEST_F(FacingTest, FullBillboardFacesTheCameraOrAUserCamera) {
  Bake({{"card", {CompSpec{"bb", (u32)BillboardComponent::TYPE, nullptr}}}});
  ComponentContainer* c = MakeAt("card", 1, 1, 0, 0);
  BillboardComponent* b = Of<BillboardComponent>(c);
  Meadow_CamEye = V_t{1, 3, 4};
  Tick();
  const Mtx_t* m = c->GetCompMtx();
  ExpectNear(Mtx_Row(m, 2), Towards(V_t{1, 0, 0}, Meadow_CamEye), "faces the eye");
  ExpectNear(Mtx_Row(m, 3), V_t{1, 0, 0}, "keeps its place");
  EXPECT_NEAR(m->m[0][1], 0.0f, 1e-6);  // the side axis stays horizontal
  // The user camera is unrotated at (-4, 0, 0), so what counts is its translation row: seen from x
  // = 1 it lies exactly along -x. The game camera stays where it was, which lets the last step
  // prove that switching the user camera off brings it back.
  const Mtx_t user = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-4, 0, 0, 1}}};
  b->SetUserCamera(1, &user);
  Tick();
  ExpectNear(Mtx_Row(c->GetCompMtx(), 2), V_t{-1, 0, 0}, "faces the user camera");
  b->SetUserCamera(0, nullptr);
  Tick();
  ExpectNear(Mtx_Row(c->GetCompMtx(), 2), Towards(V_t{1, 0, 0}, Meadow_CamEye), "back to the game camera");
}

// The eye is level with the card and straight ahead on z, so the facing alone would give row 2 as
// (0, 0, 1). The container's own scale of 2 makes it (0, 0, 2). Multiplying two matrices that both
// carry the place would move the card off y = 1, hence the check on row 3.
TEST_F(FacingTest, ScaleKeepsTheContainersOwnMatrixUnderTheFacing) {
  Bake({{"card", {CompSpec{"bb", (u32)BillboardComponent::TYPE, [](W& w) { w.Word(kScale, 1); }}}}});
  const Mtx_t big = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 1, 0, 1}}};
  // Created through the manager directly, because the matrix has to carry a scale as well as a
  // position.
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&big, (int)H("card"), 0, 2, 0, nullptr);
  Meadow_CamEye = V_t{0, 1, 5};
  Tick();
  const Mtx_t* m = c->GetCompMtx();
  ExpectNear(Mtx_Row(m, 2), V_t{0, 0, 2}, "facing times the scale");
  ExpectNear(Mtx_Row(m, 3), V_t{0, 1, 0}, "its place, not the product's");
}

TEST_F(FacingTest, UprightBillboardTurnsAboutItsOwnUpAxisOnly) {
  Bake({{"card", {CompSpec{"bb", (u32)BillboardComponent::TYPE, [](W& w) { w.Word(kUpright, 1); }}}}});
  ComponentContainer* c = MakeAt("card", 3, 0, 0, 0);
  // The eye is 3 to the side and 10 up. A turn about the up axis can't follow the height, which
  // leaves (3, 0, 0), or (1, 0, 0) as a unit vector.
  Meadow_CamEye = V_t{3, 10, 0};
  Tick();
  const Mtx_t* m = c->GetCompMtx();
  ExpectNear(Mtx_Row(m, 1), V_t{0, 1, 0}, "stays upright");
  ExpectNear(Mtx_Row(m, 2), V_t{1, 0, 0}, "turned towards the eye's side");
  // Straight above: the container keeps its own orientation.
  Meadow_CamEye = V_t{0, 10, 0};
  Tick();
  ExpectNear(Mtx_Row(c->GetCompMtx(), 2), V_t{0, 0, 1}, "own orientation");
  // With the eye on the up axis no sideways direction is left, and normalising that zero vector
  // would give NaN. All sixteen elements are checked because one bad axis could spread through the
  // matrix.
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < 4; k++) EXPECT_FALSE(std::isnan(c->GetCompMtx()->m[r][k]));
}

// ---- Trees ------------------------------------------------------------------------------

// A ROM instance (in the engine arena) whose tree entry holds n particles
// of texture 0x7E61; words cut from the end of the entry.
struct TreeInstance {
  u8* record = nullptr;
  // The entry is four header words, the first being the particle count, then four words per
  // particle, so n = 3 makes 16 words.
  TreeInstance(u32 n, u32 cut = 0) {
    bake::RomInstanceDesc d;
    d.id = 0x7EE;
    bake::RomEntry e;
    e.kind = ROMENTRY_TREE;
    e.words = {n, 0x7E61, 0, 0};
    for (u32 i = 0; i < n; i++) {
      // Each word packs two 16-bit values, high half first. Successive particles differ in z
      // alone: 0, 16, 32 and so on.
      e.words.push_back((u32)(i * 16) << 16 | 16);  // z, y
      e.words.push_back(2048);                      // x 0, half width 0.5
      e.words.push_back(4096u << 16 | 1024);        // blue, green
      e.words.push_back(1024u << 16 | 2048);        // red, half height
    }
    // Cutting leaves the count in the first word as it was, so the entry then claims more
    // particles than it has words for.
    e.words.resize(e.words.size() - cut);
    d.entries.push_back(e);
    bake::Bytes b = bake::RomInstanceRecord(d);
    // The baked bytes live in a local buffer, so they are copied to a block that lasts as long as
    // this object. The destructor frees it, so the object must outlive every use of the record.
    record = static_cast<u8*>(_Mem_AllocAlign((u32)b.size(), 4));
    memcpy(record, b.data(), b.size());
  }
  ~TreeInstance() { Mem_Free(record); }
};

// The lookup is a plain function without state, so the instance reaches it through this global. A
// test must set it before it makes a tree container, since TreeLookup dereferences it
// unconditionally. Every container gets the same record.
TreeInstance* gTree = nullptr;
RomInstance* TreeLookup(ComponentContainer*) { return reinterpret_cast<RomInstance*>(gTree->record); }

class TreeCompTest : public FacingTest {
 protected:
  void SetUp() override {
    FacingTest::SetUp();
    // The manager has to exist before any tree container is made, because a tree that starts shown
    // is handed to it during creation.
    ASSERT_NE(TreeMgr::Create(), nullptr);
    TreeComponent::HostSetRomInstanceLookup(TreeLookup);
    Bake({{"tree", {CompSpec{"tree", (u32)TreeComponent::TYPE, [](W& w) {
                               w.Word(kOnAtStart, 1);
                               w.Word(kShow, H("on"));
                               w.Word(kHide, H("off"));
                             }}}}});
  }
  void TearDown() override {
    // The order matters. The base teardown goes first, so that containers it takes down can still
    // remove their trees from a live manager. The record is freed last, after the trees built from
    // it and their manager. Deleting a null gTree is harmless if a test never got as far as
    // setting it.
    RenderCompTest::TearDown();
    TreeComponent::HostSetRomInstanceLookup(nullptr);
    TreeMgr::Destroy();
    delete gTree;
    gTree = nullptr;
  }
};

// GetTree and the manager's mCount are checked together, so a tree dropped by the component but
// left in the manager would show up. Messages and persistence images are both used to hide and
// show it.
TEST_F(TreeCompTest, HidingRemovesTheTreeAndShowingAddsItAnew) {
  gTree = new TreeInstance(3);
  ComponentContainer* c = MakeAt("tree", 4, 0, 0, 0);
  TreeComponent* t = Of<TreeComponent>(c);
  ASSERT_NE(t->GetTree(), nullptr);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 1);
  EXPECT_EQ(t->GetTexture(), nullptr);  // no streaming manager here
  // The saved state is a single big-endian word: 1 while the tree is shown, 0 while it is hidden.
  u8 image[4];
  t->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
  c->SendMsg((int)H("off"), 0);
  EXPECT_EQ(t->GetTree(), nullptr);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 0);
  t->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);
  c->SendMsg((int)H("on"), 0);
  c->SendMsg((int)H("on"), 0);  // shown already: nothing more
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 1);
  // Each load meets the opposite state, so it has to change something: 0 over a shown tree removes
  // it, 1 over a hidden one adds it again.
  WriteBE32(image, 0);
  t->PersistenceLoad(image);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 0);
  WriteBE32(image, 1);
  t->PersistenceLoad(image);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 1);
  // c and t dangle after this, so the manager's count is all that can still be checked.
  Reset();  // the container goes: its tree goes with it
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 0);
}

TEST_F(TreeCompTest, TheTreeIsCulledAgainstTheScreen) {
  gTree = new TreeInstance(2);
  TreeComponent* near = Of<TreeComponent>(MakeAt("tree", 5, 0, 0, 0));
  TreeComponent* far = Of<TreeComponent>(MakeAt("tree", 6, 0, 0, -500));
  // The scene is begun before the step because culling needs this frame's camera. Bit 0 of mFlags
  // then tells a tree on the screen from a culled one.
  BeginScene();
  Step();
  EXPECT_EQ(near->GetTree()->mFlags & 1u, 1u);
  EXPECT_EQ(far->GetTree()->mFlags & 1u, 0u);
  RenderMgr_Render();
}

// A tree acts (in play) when drawn: neither its planting at creation nor a
// tree culled off the screen counts.
TEST_F(TreeCompTest, CountsEachDrawNotItsPlanting) {
  gTree = new TreeInstance(2);
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)TreeComponent::TYPE); };
  // The counter is a running total that earlier tests may have raised, so the checks are relative
  // to this value.
  const u32 before = acts();
  MakeAt("tree", 5, 0, 0, -500);
  BeginScene();
  Step();
  TreeMgr::spTreeMgr->Render();
  RenderMgr_Render();
  EXPECT_EQ(acts(), before) << "planted, then culled";
  // The first tree is still there, off the screen, and goes through this second frame too. A rise
  // of exactly one therefore shows that it was skipped again.
  MakeAt("tree", 6, 0, 0, 0);
  BeginScene();
  Step();
  TreeMgr::spTreeMgr->Render();
  RenderMgr_Render();
  EXPECT_EQ(acts(), before + 1) << "the one on the screen drawn";
}

TEST_F(TreeCompTest, AShortTreeEntryIsRefused) {
  // Three particles need 4 + 3 * 4 = 16 words and the entry has 15.
  gTree = new TreeInstance(3, 1);
  // Reports are muted just for the creation, where the refusal is expected. The component itself
  // is still made; it merely has no tree.
  OSHostSetReportEnabled(false);
  TreeComponent* t = Of<TreeComponent>(MakeAt("tree", 7, 0, 0, 0));
  OSHostSetReportEnabled(true);
  EXPECT_EQ(t->GetTree(), nullptr);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 0);
}

// One container carrying every effect component of this family (the tree,
// with the tree manager up, among them), built with each allocation failing
// in turn.
TEST_F(TreeCompTest, AllocationFailureSweepOverEveryEffectComponent) {
  // The fixture links just the billboard, tree and hint icon factories, so the other effect
  // classes are linked here, before the archetype is used.
  ParamParticlesComponentFactoryForceLink();
  TrailComponentFactoryForceLink();
  WaterComponentFactoryForceLink();
  TexScrollFactoriesForceLink();
  gTree = new TreeInstance(3);
  TestMesh cube(0xC0BE, SceneTest_Cube(false, 0));
  // Components with a start flag have it set, so that their start-up work happens during creation
  // and falls within the sweep. The mesh setting is the id under which the cube was made.
  Bake({{"all",
         {CompSpec{"mesh", (u32)MeshComponent::TYPE, [](W& w) { w.Word(0xACD1EBB8, 0xC0BE); }},
          CompSpec{"bb", (u32)BillboardComponent::TYPE, nullptr},
          CompSpec{"tree", (u32)TreeComponent::TYPE, [](W& w) { w.Word(kOnAtStart, 1); }},
          CompSpec{"icon", (u32)HintIconComponent::TYPE, [](W& w) { w.Word(kExists, 1); }},
          CompSpec{"scroll", (u32)UVScrollComponent::TYPE, [](W& w) { w.Word(kOnAtStart, 1); }},
          CompSpec{"ramp", (u32)UVAccelerateScrollComponent::TYPE, [](W& w) { w.Word(kOnAtStart, 1); }},
          CompSpec{"trail", (u32)TrailComponent::TYPE,
                   [](W& w) {
                     w.Word(kOnAtStart, 1);
                     w.Word(0x1479F8C7, 8);
                   }},
          CompSpec{"water", (u32)WaterComponent::TYPE,
                   [](W& w) {
                     w.Float(0x214C5EE1, 2.0f);
                     w.Float(0xCF423FCD, 2.0f);
                     w.Float(0x17B8B568, 0.5f);
                   }},
          CompSpec{"fx", (u32)ParamParticlesComponent::TYPE, [](W& w) {
                     // An emitter with no rate gets no slots, as the particle tests show, so a
                     // slot count and a rate are both given.
                     w.Word(0x9D762289, 16);
                     w.Float(0xE7965460, 10.0f);
                     w.Words(0xD7943D68, {0x3F800000, 0, 0});  // area (1, 0, 0)
                     w.Word(kOnAtStart, 1 << 9);
                   }}}}});
  // Requiring more than 5 keeps a sweep that stops almost at once from passing. The count of zero
  // after it shows that containers which failed part-way left no tree behind in the manager.
  EXPECT_GT(SweepAllocationFailures("all", 12), 5);
  EXPECT_EQ(TreeMgr::spTreeMgr->mCount, 0);
}

// ---- Hint icons ---------------------------------------------------------------------

class HintIconTest : public FacingTest {};

CompSpec Icon(std::function<void(W&)> extra = nullptr) {
  // extra is captured by value because the returned CompSpec is used after this function's
  // parameter is gone.
  return CompSpec{"icon", (u32)HintIconComponent::TYPE, [extra](W& w) {
                    w.Float(kYOffset, 1.0f);
                    w.Float(kSize, 0.8f);
                    w.Float(kFadeTime, 1.0f);
                    w.Word(kTexture, 0x1C0);
                    w.Word(kShow, H("on"));
                    w.Word(kHide, H("off"));
                    w.Word(kFadeOut, H("out"));
                    w.Word(kFadeIn, H("in"));
                    if (extra) extra(w);
                  }};
}

// With a fade time of 1 s, alpha moves by the elapsed seconds: in for 0.3 s gives 0.3, then out
// for 0.2 s gives 0.1. The next 0.2 s would pass zero, so the icon goes. Its alpha then returns to
// 1, the value without a fade.
TEST_F(HintIconTest, AFadeOutHalfWayThroughAFadeInContinuesFromTheSameAlpha) {
  Bake({{"hint", {Icon()}}});
  ComponentContainer* c = MakeAt("hint", 8, 0, 0, 0);
  HintIconComponent* h = Of<HintIconComponent>(c);
  EXPECT_FALSE(h->Exists());
  c->SendMsg((int)H("in"), 0);
  EXPECT_TRUE(h->Exists());
  EXPECT_FLOAT_EQ(h->GetFadeAlphaValue(), 0.0f);
  Tick(0.3f);
  EXPECT_NEAR(h->GetFadeAlphaValue(), 0.3f, 1e-5);
  c->SendMsg((int)H("out"), 0);
  EXPECT_TRUE(h->IsFadingOut());
  EXPECT_NEAR(h->GetFadeAlphaValue(), 0.3f, 1e-5);
  u8 image[4];
  h->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);  // fading out counts as gone
  Tick(0.2f);
  EXPECT_NEAR(h->GetFadeAlphaValue(), 0.1f, 1e-5);
  Tick(0.2f);
  EXPECT_FALSE(h->Exists());
  EXPECT_FALSE(h->IsFadingOut());
  EXPECT_FLOAT_EQ(h->GetFadeAlphaValue(), 1.0f);
  // Created and destroyed at once.
  c->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(h->Exists());
  h->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
  c->SendMsg((int)H("off"), 0);
  EXPECT_FALSE(h->Exists());
  // The image still holds the 1 saved before the icon was hidden, so loading it must bring the
  // icon back.
  h->PersistenceLoad(image);
  EXPECT_TRUE(h->Exists());
}

TEST_F(HintIconTest, BobsAroundItsOffsetAndPulses) {
  Bake({{"hint", {Icon([](W& w) {
           w.Word(kExists, 1);
           w.Word(kUpright, 1);  // moves along the world's up axis
           w.Float(kBobAmp, 0.2f);
           w.Float(kBobFreq, 3.0f);
           w.Float(kPulseAmp, 0.1f);
           w.Float(kPulseFreq, 1.0f);
         })}}});
  ComponentContainer* c = MakeAt("hint", 9, 0, 0, 0);
  HintIconComponent* h = Of<HintIconComponent>(c);
  ASSERT_TRUE(h->Exists());
  Meadow_CamEye = V_t{0, 0, 5};
  // The bounds start reversed and far out of range, so the first sample replaces both.
  f32 lo = 10, hi = -10;
  const int steps = 210;  // 2.1 s: one period of 2 pi / 3
  for (int i = 0; i < steps; i++) {
    Tick(0.01f);
    const f32 y = h->GetIconMtx()->m[3][1];
    lo = std::min(lo, y);
    hi = std::max(hi, y);
    // The tick comes before the reading, so sample i is taken at (i + 1) * 0.01 s. The offset of 1
    // is the centre of the swing and 0.2 its amplitude.
    EXPECT_NEAR(y, 1.0f + 0.2f * std::sin(3.0f * 0.01f * (f32)(i + 1)), 1e-4);
  }
  // Samples are 0.03 rad apart, so the one nearest a peak misses it by at most 0.015 rad, about
  // 0.00002 in height and well inside the tolerance.
  EXPECT_NEAR(hi, 1.2f, 1e-3);
  EXPECT_NEAR(lo, 0.8f, 1e-3);
  EXPECT_NEAR(h->GetSizePulse(), 0.1f * std::sin(2.1f), 1e-4);
  // Rendering the container puts one entry in bin 9, and RenderMgr_Render then works through the
  // queued frame.
  EXPECT_EQ(c->Render(1), 0);
  EXPECT_EQ(BinCount(9), 1u);
  RenderMgr_Render();
}

TEST_F(HintIconTest, IsDrawnFacingTheCamera) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  // The checker goes under 0x1C0, the texture id that Icon writes, so both icons pick it up.
  SceneTest_CheckerTexture(0x1C0, texels);
  Bake({{"hint", {Icon([](W& w) { w.Word(kExists, 1); })}}, {"upright", {Icon([](W& w) {
                                                               w.Word(kExists, 1);
                                                               w.Word(kUpright, 1);
                                                             })}}});
  MakeAt("hint", 10, -0.8f, -0.5f, 0);
  // The upright icon's centre is its container's y of -0.5 plus the offset of 1, so 0.5.
  MakeAt("upright", 11, 0.8f, -0.5f, 0);
  BeginScene();  // the camera of this frame for the updates
  Frame();
  ExpectMatchesReference("fx_hint_icons");
  EXPECT_EQ(BinCount(9), 0u);
  Mem_Free(texels);
  const u32 name = 0x1C0;
  // The GL texture is deleted so that it doesn't carry over into later tests under the same name.
  glDeleteTextures(1, &name);
}

}  // namespace
}  // namespace comptest
