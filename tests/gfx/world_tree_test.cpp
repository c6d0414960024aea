// Trees: bounds from particles, grouping by texture, and crossed cards drawn
// from render bin 9 against a reference image.
#include <vector>

#include "core/byteorder.h"
#include "core/rominstance.h"
#include "gfx/treemgr.h"
#include "tests/gfx/world_fixture.h"
#include "tools/bakelib/citywriter.h"

namespace {

// The tests build tree records by hand or through the baker, hand them to the tree manager or a
// bare TreeBase, and check the cull sphere, the order of the tree list and the drawn cards.
// Particles are held here in the record's fixed-point units, so x = 16 means 1.0 and w = 2048
// means 0.5. Each test gets a fresh manager from the fixture, created after the scene and
// destroyed before it.
struct P {
  s16 x, y, z, w, h;
};

// A baked record: particles in tree units (x, y, z in 1/16, w, h in 1/4096);
// colour green.
std::vector<u8> Bake(u32 texture, const std::vector<P>& ps) {
  // A 16-byte header holds the count and the texture, then 16 bytes follow per particle. Positions
  // go in as z, y, x, and the height comes last, after the colour. An empty list gives the header
  // alone.
  std::vector<u8> b(16 + 16 * ps.size(), 0);
  WriteBE32(&b[0], (u32)ps.size());
  WriteBE32(&b[4], texture);
  for (size_t i = 0; i < ps.size(); i++) {
    u8* q = &b[16 + 16 * i];
    WriteBE16(q + 0, (u16)ps[i].z);
    WriteBE16(q + 2, (u16)ps[i].y);
    WriteBE16(q + 4, (u16)ps[i].x);
    WriteBE16(q + 6, (u16)ps[i].w);
    WriteBE16(q + 8, 1024);
    WriteBE16(q + 10, 4096);
    WriteBE16(q + 12, 1024);
    WriteBE16(q + 14, (u16)ps[i].h);
  }
  return b;
}

// Views the vector's bytes in place, so the vector must outlive the pointer and must not be
// resized meanwhile.
const RomTreeParticles* Rec(const std::vector<u8>& b) { return reinterpret_cast<const RomTreeParticles*>(b.data()); }

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

struct TreeTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    mgr = TreeMgr::Create();
    ASSERT_NE(mgr, nullptr);
  }
  void TearDown() override {
    TreeMgr::Destroy();
    SceneTest::TearDown();
  }
  TreeMgr* mgr = nullptr;
};

TEST_F(TreeTest, BoundsAndGrouping) {
  auto a = Bake(1, {{16, 32, 0, 2048, 4096}});
  auto b = Bake(2, {});
  TreeBase* t1 = mgr->AddTree(&kIdentity, Rec(a));
  const f32* s = t1->GetCullSphere();
  EXPECT_FLOAT_EQ(s[0], 1.0f);
  EXPECT_FLOAT_EQ(s[1], 2.0f);
  // w = 2048 is 0.5 and h = 4096 is 1.0, so the squared radius is w² + h² + w² = 1.5: the width
  // counts along both x and z.
  EXPECT_FLOAT_EQ(s[3], std::sqrt(0.25f + 1.0f + 0.25f));
  TreeBase* t2 = mgr->AddTree(&kIdentity, Rec(b));
  EXPECT_FLOAT_EQ(t2->GetCullSphere()[0], 0.0f);
  // With no particles the sphere sits at the origin with the half diagonal of a cube reaching
  // 100000 each way.
  EXPECT_FLOAT_EQ(t2->GetCullSphere()[3], std::sqrt(3.0f) * 100000.0f);
  TreeBase* t3 = mgr->AddTree(&kIdentity, Rec(a));
  ASSERT_EQ(mgr->mCount, 3);
  // t3 shares texture 1 with t1 and goes in ahead of it, while t2 with texture 2 moves back, so
  // equal textures stay adjacent.
  EXPECT_EQ(mgr->mapTrees[0], t3);
  EXPECT_EQ(mgr->mapTrees[1], t1);
  EXPECT_EQ(mgr->mapTrees[2], t2);
  mgr->RemoveTree(t1);
  TreeBase stray(&kIdentity, Rec(a));
  // Removing a tree that was never added must leave the list as it is.
  mgr->RemoveTree(&stray);
  ASSERT_EQ(mgr->mCount, 2);
  EXPECT_EQ(mgr->mapTrees[1], t2);
  // Two trees remain, so starting at 2 fills the list exactly to its limit and the next add must
  // return null.
  for (int i = 2; i < TreeMgr::kMaxTrees; i++) ASSERT_NE(mgr->AddTree(&kIdentity, Rec(b)), nullptr);
  OSHostSetReportEnabled(false);
  EXPECT_EQ(mgr->AddTree(&kIdentity, Rec(b)), nullptr);
  OSHostSetReportEnabled(true);
}

// The baker's tree entry (a placed object's tree=) reads back card for card:
// position, sizes, and which axis is which.
TEST_F(TreeTest, TheBakersTreeEntryReadsBackAsWritten) {
  // Red 0.25 and blue 1 differ, as do x, y and z, so a swapped channel or axis shows up in the
  // checks below.
  const bake::RomEntry e = bake::RomTreeEntry(0x7E61, {{1.5f, 2, -3, 0.5f, 1, 0.25f, 0.5f, 1}});
  ASSERT_EQ(e.kind, (u32)ROMENTRY_TREE);
  const RomTreeParticles* rec = Rec(e.raw);
  EXPECT_EQ(RomTreeParticles_Count(rec), 1u);
  EXPECT_EQ(RomTreeParticles_Texture(rec), 0x7E61u);
  const u8* card = e.raw.data() + 16;
  EXPECT_EQ((s16)ReadBE16(card + 8), 4096) << "blue";
  EXPECT_EQ((s16)ReadBE16(card + 12), 1024) << "red";
  TreeBase t(&kIdentity, rec);
  const f32* s = t.GetCullSphere();
  EXPECT_FLOAT_EQ(s[0], 1.5f);
  EXPECT_FLOAT_EQ(s[1], 2.0f);
  EXPECT_FLOAT_EQ(s[2], -3.0f);
  EXPECT_FLOAT_EQ(s[3], std::sqrt(0.25f + 1.0f + 0.25f));
}

TEST_F(TreeTest, CardsDrawInBinNine) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(0x7E61, texels);
  SceneTest_LookAt(scene, V_t{0, 1, 0}, 5.0f, 0.2f, 0.6f);
  auto rec = Bake(0x7E61, {{0, 8, 0, 4096, 4096}, {8, 24, 0, 2048, 3072}, {-8, 28, 4, 2048, 2048}});
  Mtx_t world = kIdentity;
  world.m[3][0] = -0.5f;
  mgr->AddTree(&world, Rec(rec));
  // Without the shift of -0.5 this copy would appear beside the first tree, so ignoring its
  // visibility would spoil the image.
  TreeBase* hidden = mgr->AddTree(&kIdentity, Rec(rec));
  hidden->SetVisible(0);
  glClear(3);
  Scene_Render(scene);
  mgr->Render();
  RenderMgr_Render();
  GLTest_ExpectMatchesReferenceAt("world", "trees");
  // Drawing the cards must leave alpha testing off and face culling on for whatever is drawn next.
  EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  Mem_Free(texels);
  const u32 name = 0x7E61;
  glDeleteTextures(1, &name);
}

}  // namespace
