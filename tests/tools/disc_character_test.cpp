// The sample disc's character, end to end: its data set and descriptors
// baked into the build's disc folder, loaded through the file database and
// the descriptor manager, built by the character model over resident stream
// units, and drawn (reference image); its levels of detail switched while it
// walks, each level skinning its own mesh.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gfx/animtreeskelanim.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/skin_4_wii.h"
#include "host/os.h"
#include "tests/support/reference.h"
#include "tests/tools/disc_character_fixture.h"

namespace {

using chartest::H;

class DiscCharacterTest : public DiscCharacterFixture {
 protected:
  void SetUp() override {
    BakedDiscFixture::SetUp();
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
    Load({"samples/samples", "samples/walker.ddf"});
    if (HasFatalFailure()) return;
    scene = InHeap([] { return chartest::StartDrawing(); });
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    Unload([&] { chartest::StopDrawing(scene); });
    wiiglHostShutdown();
    DBFixture::TearDown();
  }
  Scene* scene = nullptr;
};

TEST_F(DiscCharacterTest, TheSampleCharacterLoadsAndDraws) {
  const CharacterDesc* desc =
      static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->numSkins, 2u);
  EXPECT_EQ(desc->mesh[3], H("walker_lod3"));
  ASSERT_NE(DescMgr::FindID((int)H("defaultpalettesection"), (int)CHARACTERPALETTE_DESC_TYPE), nullptr);

  model = InHeap([&] { return new Character(desc, 0, nullptr, nullptr, 0); });
  WaitResident();
  ASSERT_NE(model->GetMesh(0), nullptr) << "resident in the data set";
  ASSERT_TRUE(model->GetPositions(0));
  // Levels 0-2 skinned with fewer triangles each, level 3 a quad.
  u32 last = 0xFFFF;
  for (int l = 0; l < 3; l++) {
    ASSERT_NE(model->GetSkin(l), nullptr) << l;
    u32 n = model->GetMesh(l)->data->numVerts;
    EXPECT_LT(n, last) << l;
    last = n;
    EXPECT_EQ(Skin4Rom_NumVerts(model->GetSkin(l)->rom), n) << l;
  }
  EXPECT_EQ(model->GetSkin(3), nullptr);
  EXPECT_EQ(model->GetMesh(3)->data->numVerts, 4);
  // The skeleton: a root bone, the hand and foot markers, the club on the
  // right hand.
  const Character::Part& p0 = model->GetPart(0);
  ASSERT_NE(p0.skeleton, nullptr);
  EXPECT_EQ(BoneArray_Bone(p0.skeleton, 0)->type, SkelBone_StringToType("root"));
  ASSERT_EQ(BoneArray_NumMarkers(p0.skeleton), 4);
  for (int marker : {97, 98, 65, 66}) EXPECT_NE(model->FindMarkerMtx(marker), nullptr) << marker;
  ASSERT_NE(p0.limbs, nullptr);
  ASSERT_EQ(Limbs_NumLimbs(p0.limbs), 1);
  EXPECT_EQ(BoneArray_Bone(p0.skeleton, Limbs_Limb(p0.limbs, 0)->bone)->type, SkelBone_StringToType("r hand"));
  EXPECT_EQ(p0.selection, 1);
  EXPECT_TRUE(model->AreLimbsLoaded(0));

  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  InHeap([&] {
    model->Update(&world, 1.0f / 60, 0.0f, 0);
    return 0;
  });
  chartest::DrawModel(scene, heap, model, 0, 0.6f);
  Test_ExpectEfbMatchesReference("character", "sample_walker", 2);
}

// The idle of the sample's animation table, half way through its second:
// the spine leans and the right hand (with its club) rises.
TEST_F(DiscCharacterTest, TheSampleCharacterPlaysItsIdleThroughItsAnimationTable) {
  const CharacterDesc* desc =
      static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(desc, nullptr);
  model = InHeap([&] { return new Character(desc, (int)H("walker_anims"), nullptr, nullptr, 0); });
  ASSERT_NE(model->mpAnimTable, nullptr);
  EXPECT_EQ(model->GetAnimFromTable(1, 0), (int)H("walker_idle"));
  // The moves of a person's spawn, run, hit and death modes all resolve.
  for (int move : {2, 5, 9, 42, 43, 45, 46}) EXPECT_NE(model->GetAnimFromTable(move, 0), 0) << move;
  EXPECT_EQ(model->GetAnimFromTable(5, 0), (int)H("walk"));
  EXPECT_EQ(model->GetAnimFromTable(9, 0), (int)H("walker_run"));
  WaitResident();
  ASSERT_NE(model->GetMesh(0), nullptr);
  ASSERT_EQ(InHeap([&] { return model->PlayAnim(1, 0, 0.0f, nullptr, nullptr); }), 1);
  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  InHeap([&] {
    model->Update(&world, 0.5f, 0.0f, 0);
    return 0;
  });
  ASSERT_EQ(model->GetMainLeaf()->GetAnim(), DB_GetSkelAnim(H("walker_idle")));
  EXPECT_NEAR(model->GetAnimTime(), 0.5f, 1e-4f);
  chartest::DrawModel(scene, heap, model, 0, 0.6f);
  Test_ExpectEfbMatchesReference("character", "sample_walker_idle", 2);
}

// The person picks a level by distance every frame and the model is drawn at
// it: walking, through every switch up and down (the billboard included),
// each skinned level's skin drives its own mesh, and its vertices move from
// one frame to the next.
TEST_F(DiscCharacterTest, EveryLevelSkinsItsOwnMeshWhileTheWalkPlays) {
  const CharacterDesc* desc =
      static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(desc, nullptr);
  model = InHeap([&] { return new Character(desc, (int)H("walker_anims"), nullptr, nullptr, 0); });
  WaitResident();
  for (int l = 0; l < Character::NUM_LEVELS; l++) ASSERT_NE(model->GetMesh(l), nullptr) << l;
  ASSERT_EQ(InHeap([&] { return model->PlayAnim(5, 0, 0.0f, nullptr, nullptr); }), 1);

  Mtx_t world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::vector<V_t> before[3];
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  for (int level : {0, 1, 2, 3, 2, 1, 0, 2, 0, 1, 0, 3, 1, 2, 0}) {
    model->SetLod(level);
    InHeap([&] {
      model->Update(&world, 0.1f, 1.0f, 0);
      return 0;
    });
    EXPECT_EQ(model->mnCurrentLod, level);
    chartest::DrawModel(scene, heap, model, level, 0.6f);
    if (level == Character::BILLBOARD_LEVEL) continue;
    SCOPED_TRACE(level);
    u32 n = model->GetMesh(level)->data->numVerts;
    EXPECT_EQ(Skin4Rom_NumVerts(model->GetSkin(level)->rom), n);
    EXPECT_EQ(model->GetSkinMesh()->mpMesh, model->GetMesh(level)) << "skinned and drawn as one pair";
    const V_t* now = model->GetPositions((int)model->mnSkinIndex);
    EXPECT_EQ(reinterpret_cast<const f32*>(now), model->GetSkinMesh()->mpPositions);
    if (!before[level].empty()) {
      f32 moved = 0;
      for (u32 v = 0; v < n; v++)
        moved = std::max(moved, std::fabs(now[v].x - before[level][v].x) + std::fabs(now[v].y - before[level][v].y) +
                                    std::fabs(now[v].z - before[level][v].z));
      EXPECT_GT(moved, 1e-3f) << "the walk deforms the level's vertices";
    }
    before[level].assign(now, now + n);
  }
  std::string reports = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(false);
  EXPECT_EQ(reports.find("more vertices"), std::string::npos) << reports;
}

}  // namespace
