// The skinned mesh component: a cube skinned to a two-bone skeleton, posed
// by a skeletal animation that lifts the upper bone, drawn through the
// bins; pause and hide keep the last pose without skinning; without a
// ROM-instance mesh nothing is made or drawn.

#include <cstring>

#include "components/skinnedmeshcomponent.h"
#include "core/db.h"
#include "gfx/animkeys.h"
#include "gfx/animtable.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_skelanim.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "gfx/skelanimcache.h"
#include "gfx/skin_4_wii.h"
#include "gfx/texobj.h"
#include "tests/components/render_fixture.h"
#include "tests/gfx/anim_test_util.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kCube = 0xC0BE, kBones = 0xB0DE;
constexpr u32 kVisible = 0xFE96A053, kSkeleton = 0xF686B6CD, kPlaying = 0xA2A63EF8;
constexpr u32 kPlay = 0xF4E18D6E, kPause = 0x19455B25, kRewind = 0x6F53F835, kHide = 0xA3911CA7;
constexpr u32 kTypesHash = 0x5EE1;

// The skeleton (root at the origin, bone 1 half a unit up), the cube's skin
// (upper corners on bone 1) and an animation lifting bone 1 by one unit
// over a second.
struct SkinnedCubeData {
  TestMesh cube;
  BoneArray* bones = static_cast<BoneArray*>(DB_GetBones(kBones));
  Skin4Rom_Wii* skin = static_cast<Skin4Rom_Wii*>(DB_GetSkin4Rom(kCube));
  Loaded<AnimTrack, AnimTrack_Load> lift{
      AnimWriter::Track(ANIMKEY_LINV, 4, AnimWriter::TrackFlags(false, false),
                        {AnimWriter::LinV(0, Vec(0, 0.5f, 0)), AnimWriter::LinV(4800, Vec(0, 1.5f, 0))})};
  EngineBytes animImage{AnimWriter::SkelAnim(0, 4800, kTypesHash, AnimWriter::NO_TRACK,
                                             {{2, AnimWriter::NO_TRACK, AnimWriter::NO_TRACK, AnimWriter::NO_TRACK}})};
  SkelAnim* anim = SkelAnim_Load(animImage.data(), animImage.size());

  static MeshWriter::Bytes SkinBytes() {
    MeshWriter::MeshData d = SceneTest_Cube(true, 0);
    MeshWriter::Skin s;
    s.normals = true;
    for (size_t i = 0; i < d.positions.size(); i++) {
      MeshWriter::SkinVertex v{};
      v.pos = d.positions[i];
      v.nrm = d.normals[i];
      v.bones[0] = d.positions[i].y > 0 ? 1u : 0u;
      s.groups[0].push_back(v);
    }
    return MeshWriter::Write(s);
  }
  // The cube, its skeleton and skin in one data set, with placed objects of
  // the archetype "blob" (their ids) drawing the cube.
  explicit SkinnedCubeData(std::vector<u32> placed = {})
      : cube(kCube, SceneTest_Cube(true, 0),
             {{DATASET_SLOT_BONES,
               {{kBones, AnimWriter::BoneArray(kTypesHash, {{{0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}, 255, 1},
                                                            {{0, 0, 0, 1}, {0, 0.5f, 0}, {1, 1, 1}, 0, 2}})}}},
              {DATASET_SLOT_SKIN4ROM, {{kCube, SkinBytes()}}},
              {DATASET_SLOT_INSTANCE, Placed(placed)}}) {
    if (anim) {
      SkelAnim_SetPosAnim(anim, 0, lift.get());
      SkelAnim_SetRotAnim(anim, 0, nullptr);
      SkelAnim_SetScaleAnim(anim, 0, nullptr);
      SkelAnim_SetNotetrack(anim, nullptr);
      SkelAnim_UpdateInterval(anim);
    }
  }
  // A placed object of the archetype "blob" drawing the mesh.
  static bake::Item PlacedOn(u32 id, u32 mesh) {
    bake::RomInstanceDesc d;
    d.id = id;
    d.archetype = H("blob");
    d.entries = {bake::RomMeshEntry(mesh)};
    return {id, bake::RomInstanceRecord(d)};
  }
  static std::vector<bake::Item> Placed(const std::vector<u32>& ids) {
    std::vector<bake::Item> items;
    for (u32 id : ids) items.push_back(PlacedOn(id, kCube));
    return items;
  }
};

// An 8 x 8 I8 checker of 4 x 4 squares.
std::vector<u8> CheckerTexture() {
  TexRomDesc t;
  t.formatWord = 0x10810000u;  // I8
  t.width = t.height = 8;
  std::vector<u8> texels(64);
  for (u32 y = 0; y < 8; y++)
    for (u32 x = 0; x < 8; x++) texels[(y / 4) * 32 + (y % 4) * 8 + x] = ((x / 4) ^ (y / 4)) ? 255 : 150;
  return TexWriter_Build(t, texels);
}

class SkinTest : public RenderCompTest {
 protected:
  void SetUp() override {
    MeshSkinComponentFactoryForceLink();
    RenderCompTest::SetUp();
    ASSERT_TRUE(AnimTableMgr::Create());  // the leaf's bone translation tables
  }
  void TearDown() override {
    SkelAnimCache::Destroy();  // before the stream manager its units live in
    RenderCompTest::TearDown();
    AnimTableMgr::Destroy();
  }
  static MeshSkinComponent* SkinOf(ComponentContainer* c) {
    return static_cast<MeshSkinComponent*>(c->GetComponentByType(MeshSkinComponent::TYPE));
  }
};

CompSpec Skinned() {
  return CompSpec{"skin", (u32)MeshSkinComponent::TYPE, [](W& w) {
                    w.Word(kVisible, 1);
                    w.Word(kSkeleton, kBones);
                    w.Word(kPlaying, 1);
                    w.Word(kPlay, H("go"));
                    w.Word(kPause, H("stop"));
                    w.Word(kRewind, H("back"));
                    w.Word(kHide, H("off"));
                  }};
}

TEST_F(SkinTest, SkeletonAndAnimationPoseTheDrawnMesh) {
  SkinnedCubeData d({1});
  ASSERT_NE(d.bones, nullptr);
  ASSERT_NE(d.skin, nullptr);
  ASSERT_NE(d.anim, nullptr);
  Bake({{"blob", {Skinned()}}});
  ComponentContainer* c = MakeFromInstance(1);
  ASSERT_NE(c, nullptr);
  MeshSkinComponent* s = SkinOf(c);
  ASSERT_NE(s->GetSkin(), nullptr);
  // Posed once at creation: the bind pose leaves the cube as it is.
  ASSERT_NE(s->GetPositions(), nullptr);
  const MeshWriter::MeshData bind = SceneTest_Cube(true, 0);
  for (u32 i = 0; i < 24; i++) {
    EXPECT_NEAR(s->GetPositions()[i * 3 + 0], bind.positions[i].x, 1e-5f) << i;
    EXPECT_NEAR(s->GetPositions()[i * 3 + 1], bind.positions[i].y, 1e-5f) << i;
    EXPECT_NEAR(s->GetPositions()[i * 3 + 2], bind.positions[i].z, 1e-5f) << i;
  }
  MeshSkinComponent::AnimCB(s, d.anim);
  // The skinned draw has no light state of its own: it is lit by the GL
  // lights an earlier lit draw of the frame left programmed, here those of
  // an object beside it that the scene's light reaches.
  Step(1.0f);
  const V_t beside{0, 0, 1.5f};
  LightState* other = LightMgr::NewLightState(0, &beside, 1.0f, nullptr);
  ASSERT_NE(other, nullptr);
  other->Update(&beside, 1.0f);
  BeginScene();
  other->EnableLightsForRendering();
  LightState::DisableLightsForRendering();
  ComponentContainerMgr::Render();
  RenderMgr_Render();
  LightMgr::DeleteLightState(other);
  ExpectMatchesReference("mesh_skinned");
  EXPECT_EQ(BinCount(5), 0u);
  // The upper corners rose with bone 1.
  float top = -10;
  for (u32 i = 0; i < 24; i++) top = std::max(top, s->GetPositions()[i * 3 + 1]);
  EXPECT_NEAR(top, 1.5f, 1e-3);
  // Paused or hidden: the last pose stays and nothing is skinned.
  u32 skinned = s->GetSkinCount();
  c->SendMsg((int)H("stop"), 0);
  Step(0.1f);
  c->SendMsg((int)H("go"), 0);
  c->SendMsg((int)H("off"), 0);
  Step(0.1f);
  EXPECT_EQ(s->GetSkinCount(), skinned);
  BeginScene();
  EXPECT_EQ(c->Render(1), 1);
  EXPECT_EQ(BinCount(5), 0u);  // hidden
  RenderMgr_Render();
  // Rewind restarts the animation from time 0.
  c->SendMsg((int)H("back"), 0);
  EXPECT_EQ(s->GetLeaf()->GetTime(), 0.0f);
}

// The cube streamed under kStreamedSkin, its material naming a texture no
// file holds, and a checker texture streamed under the mesh's own id.
TEST_F(SkinTest, TheTextureStreamedUnderTheMeshIdBecomesTextureZero) {
  constexpr u32 kStreamedSkin = 0x5C1B, kMissingTex = 0x7E99;
  SkinnedCubeData d;  // the skeleton
  LoadDataset("streamedskin", 900,
              {{DATASET_SLOT_SKIN4ROM, {{kStreamedSkin, SkinnedCubeData::SkinBytes()}}},
               {DATASET_SLOT_INSTANCE, {SkinnedCubeData::PlacedOn(5, kStreamedSkin)}}});
  MeshWriter::Instance inst;
  inst.dataId = kStreamedSkin + 1;
  OpenStreamFiles({{kStreamedSkin, MeshWriter::Write(inst)}},
                  {{kStreamedSkin + 1, MeshWriter::Write(SceneTest_Cube(true, kMissingTex))}},
                  {{kStreamedSkin, CheckerTexture()}});
  Bake({{"blob", {Skinned()}}});
  int textures = Units(TexRomStr::kType);
  ComponentContainer* c = MakeFromInstance(5);
  ASSERT_NE(c, nullptr);
  MeshSkinComponent* s = SkinOf(c);
  ASSERT_NE(s->GetTexture(), nullptr);
  ASSERT_NE(s->GetMesh3dStr(), nullptr);
  EXPECT_EQ(c->Render(1), 0) << "not resolved yet";
  Stream();
  Mesh3d_Wii* mesh = s->GetMesh3dStr()->Mesh();
  ASSERT_NE(mesh, nullptr);
  SetCubeBounds(mesh->data.get());
  EXPECT_EQ(mesh->data->materials->Texture(0), _glTextureManager_Find(0)) << "its own entry: nothing streamed";
  Frame();
  EXPECT_EQ(mesh->data->materials->Texture(0), _glTextureManager_Find(kStreamedSkin));
  ExpectMatchesReference("mesh_skinned_textured");
  // Both units go with the container.
  Reset();
  StreamMgr::FlushDelayedDelete();
  EXPECT_EQ(Units(TexRomStr::kType), textures);
  EXPECT_EQ(StreamMgr::FindEntry(kStreamedSkin, Mesh3dStr::kType), nullptr);
}

// The same cube resident in a data set, with the checker under its id: its
// mesh data has no unit of its own, and still takes the texture.
TEST_F(SkinTest, AResidentMeshTakesTheTextureUnderItsIdAsTextureZero) {
  constexpr u32 kResidentSkin = 0x5C1C, kMissingTex = 0x7E99;
  SkinnedCubeData d;  // the skeleton
  TestMesh cube(kResidentSkin, SceneTest_Cube(true, kMissingTex),
                {{DATASET_SLOT_TEXTURES, {{kResidentSkin, CheckerTexture()}}},
                 {DATASET_SLOT_SKIN4ROM, {{kResidentSkin, SkinnedCubeData::SkinBytes()}}},
                 {DATASET_SLOT_INSTANCE, {SkinnedCubeData::PlacedOn(6, kResidentSkin)}}});
  ASSERT_NE(cube.data, nullptr);
  Bake({{"blob", {Skinned()}}});
  ComponentContainer* c = MakeFromInstance(6);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(SkinOf(c)->GetTexture() && SkinOf(c)->GetTexture()->TestFlags(SDE_RELOCATED));
  EXPECT_EQ(cube.data->materials->Texture(0), nullptr) << "its own entry names no texture";
  Frame();
  EXPECT_EQ(cube.data->materials->Texture(0), _glTextureManager_Find(kResidentSkin));
  ExpectMatchesReference("mesh_skinned_textured");
}

TEST_F(SkinTest, WithoutAMeshNothingIsSkinnedOrDrawn) {
  SkinnedCubeData d;
  Bake({{"blob", {Skinned()}}});
  ComponentContainer* c = MakeAt("blob", 2, 0, 0, 0);
  MeshSkinComponent* s = SkinOf(c);
  EXPECT_EQ(s->GetSkin(), nullptr);
  Step();
  BeginScene();
  EXPECT_EQ(c->Render(1), 0);
  EXPECT_EQ(s->GetSkinCount(), 0u);
  RenderMgr_Render();
}

void Ignore(void*, SkelAnim*) {}

// The cache has no callback node free (32 requests of the animation are
// pending): the component keeps no reference it was not given, so making
// and destroying it changes nothing in the cache; kept, it asks again at
// each update and plays once a node frees.
TEST_F(SkinTest, ARefusedAnimationIsAskedForAgainAndNeverReleasedUnheld) {
  constexpr u32 kWalk = 0xA11A;
  constexpr u32 kAnimation = 0xCF190B30;
  SkinnedCubeData d({1});
  WriteDiscFile("st_a.wii",
                bake::StreamFile({{kWalk, AnimWriter::SkelAnim(0, 4800, kTypesHash, AnimWriter::NO_TRACK, {})}}));
  StreamMgr::AddStreamFile(SkelAnimStr::kType, "st_a", 100);
  for (int i = 0; i < 20 && !StreamMgr::isReady(); i++) Stream(1);
  ASSERT_TRUE(SkelAnimCache::Create());
  for (int i = 0; i < SkelAnimCache::MAX_CALLBACKS; i++)
    ASSERT_EQ(SkelAnimCache::GetAnim((int)kWalk, Ignore, nullptr), SkelAnimCache::GET_ACCEPTED);
  auto* unit = static_cast<SkelAnimStr*>(StreamMgr::FindEntry(kWalk, SkelAnimStr::kType));
  ASSERT_NE(unit, nullptr);
  const int refs = unit->refs;
  SkelAnimCache::Stats before, after;
  SkelAnimCache::GetStats(&before);
  CompSpec spec = Skinned();
  auto fields = spec.fields;
  spec.fields = [fields](W& w) {
    fields(w);
    w.Word(kAnimation, kWalk);
  };
  Bake({{"blob", {spec}}});

  ASSERT_NE(MakeFromInstance(1), nullptr);
  EXPECT_EQ(unit->refs, refs) << "refused: no reference taken";
  Reset();
  SkelAnimCache::GetStats(&after);
  EXPECT_EQ(unit->refs, refs) << "none given back either";
  EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);

  ComponentContainer* c = MakeFromInstance(1);
  ASSERT_NE(c, nullptr);
  MeshSkinComponent* s = SkinOf(c);
  Step();
  EXPECT_EQ(s->GetLeaf()->GetAnim(), nullptr);
  Stream();  // the animation resolves: the 32 pending callbacks are answered
  EXPECT_EQ(s->GetLeaf()->GetAnim(), nullptr) << "nothing was coming to it";
  Step();
  EXPECT_EQ(s->GetLeaf()->GetAnim(), unit->SkelAnim()) << "asked again and answered at once";
  EXPECT_EQ(unit->refs, refs + 1);
  Reset();
  EXPECT_EQ(unit->refs, refs);
  for (int i = 0; i < SkelAnimCache::MAX_CALLBACKS; i++) SkelAnimCache::ReleaseAnim((int)kWalk, nullptr, nullptr, 0);
}

TEST_F(SkinTest, AllocationFailureSweepLeavesNoLeak) {
  SkinnedCubeData d({3});
  Bake({{"blob", {Skinned()}}});
  EXPECT_GT(SweepAllocationFailures("blob", 3, 3), 5);
}

}  // namespace
}  // namespace comptest
