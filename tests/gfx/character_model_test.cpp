// The character model over its streamed data: construction of the parts,
// loading over frames with the texture variant rule, the frame update
// (level switch, scale ramp, alternating skinning buffers, the skip-bones
// flag), drawing (rest pose against a reference image, the billboard level
// from two camera angles, limbs, the look-up of a limbs name), skins and
// palette blending, and an allocation-failure sweep over a model's whole
// life.

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/hostnames.h"
#include "core/streamunittypes.h"
#include "gfx/animtreetransition.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/skin_4_wii.h"
#include "host/hostout.h"
#include "host/mtx.h"
#include "host/os.h"
#include "tests/gfx/character_fixture.h"
#include "tests/support/allocsweep.h"
#include "tests/support/testutil.h"

namespace {

using namespace chartest;

void ExpectIdentity(const Mtx_t& m, const char* what) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << what << " " << r << c;
}

TEST_F(CharacterTest, ConstructionBuildsThePartsAndTheirViews) {
  Character* c = Make("tst");
  const Character::Part& p0 = c->GetPart(0);
  ASSERT_NE(p0.skeleton, nullptr);
  ASSERT_TRUE(p0.working && p0.temp[0] && p0.temp[1] && p0.markerMtx);
  EXPECT_NE(p0.working, p0.skeleton) << "a working clone";
  // Bind pose times inverse bind is the identity, bone by bone.
  for (int b = 0; b < 3; b++) {
    Mtx_t m;
    PSMTX44Concat(p0.boneMtx[b].m, p0.invBind[b].m, m.m);
    ExpectIdentity(m, "bind x inverse");
  }
  EXPECT_FLOAT_EQ(p0.boneMtx[2].m[3][0], 0.7f);
  EXPECT_FLOAT_EQ(p0.boneMtx[2].m[3][1], 1.3f);
  ASSERT_NE(p0.limbs, nullptr);
  EXPECT_EQ(p0.selection, 1) << "the level's limbs name is the record's first set";
  EXPECT_EQ(c->GetPart(1).selection, 0) << "level 1 has no limbs record";
  EXPECT_NE(c->GetPart(2).skeleton, nullptr);
  EXPECT_EQ(c->GetPart(3).skeleton, nullptr) << "the billboard level has no skeleton";
  EXPECT_EQ(c->GetPart(Character::SHADOW_PART).skeleton, nullptr);
  EXPECT_NE(c->GetRoot(), nullptr);
  EXPECT_EQ(c->mnBuiltLod, Character::NOT_BUILT);
  EXPECT_EQ(c->mfScale, 1.0f);
  EXPECT_EQ(c->GetShadowIndex(), 0);

  // What the person reads: bones by type and parent, markers by id.
  ASSERT_EQ(c->NumBones(), 3);
  EXPECT_EQ(c->GetBoneType(2), 40);
  EXPECT_EQ(c->GetBoneType(3), -1);
  EXPECT_EQ(c->GetBoneParent(0), -1);
  EXPECT_EQ(c->GetBoneParent(2), 1);
  EXPECT_EQ(c->GetBoneMtx(2), &p0.boneMtx[2]);
  EXPECT_EQ(c->GetInvBindMtx(1), &p0.invBind[1]);
  EXPECT_EQ(c->GetBoneMtx(3), nullptr);
  EXPECT_EQ(c->GetBoneMtx(-1), nullptr);
  ASSERT_NE(c->FindMarkerMtx(0x62), nullptr);
  EXPECT_EQ(c->FindMarkerMtx(0x61), &p0.markerMtx[0]);
  EXPECT_FLOAT_EQ(c->FindMarkerMtx(0x62)->m[3][0], 0.6f);
  EXPECT_EQ(c->FindMarkerMtx(0x63), nullptr);
  const Mtx_t* hand = c->GetBoneByType(40);
  ASSERT_NE(hand, nullptr);
  EXPECT_FLOAT_EQ(hand->m[3][0], 0.7f);
  EXPECT_EQ(c->GetBoneByType(1), nullptr) << "no head bone";
  EXPECT_EQ(c->GetSelectionSetFlag((int)H("alt"), 0), 2);
  EXPECT_EQ(c->GetSelectionSetFlag((int)H("other"), 0), 0);
}

TEST_F(CharacterTest, LoadsOverFramesAndPicksItsSkin) {
  Character* c = Make("tst", -1);
  EXPECT_FALSE(c->IsLoaded());
  Frame(c);
  EXPECT_EQ(c->GetPositions(0), nullptr) << "level 0 is still on its way";
  EXPECT_GE(c->mnVariant, 0);
  EXPECT_LT(c->mnVariant, 3);
  // Buffers once level 0 resolved; drawable only once the override and
  // billboard units are usable too.
  for (int i = 0; i < 60 && !c->GetMesh(0); i++) {
    bool resolved = c->IsLoaded();
    Frame(c);
    EXPECT_EQ(c->GetPositions(0) != nullptr, resolved) << i;
    if (c->GetMesh(0)) {
      EXPECT_TRUE(c->IsSavedTexResolved() && c->GetBillboard()->TexRom());
    }
  }
  ASSERT_TRUE(c->IsLoaded());
  Frame(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  ASSERT_TRUE(c->GetPositions(1) && c->GetNormals(0) && c->GetNormals(1));
  for (int l = 0; l < 3; l++) EXPECT_NE(c->GetSkin(l), nullptr) << l;
  EXPECT_EQ(c->GetSkin(3), nullptr);
  EXPECT_NE(c->GetBillboard(), nullptr);

  // The variant rule: -1 draws from rand() mod 3, 5 of 3 becomes 0.
  std::set<int> seen;
  for (int i = 0; i < 40; i++) {
    Character* r = Make("tst", -1);
    InHeap([&] {
      r->Loaded();
      return 0;
    });
    seen.insert(r->mnVariant);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2}));
  Character* five = Make("tst", 5);
  Frame(five);
  EXPECT_EQ(five->mnVariant, 0);
  EXPECT_EQ(five->GetOverride(0)->id, H("tst_red"));
}

TEST_F(CharacterTest, WithoutLevelsOnlyLevelZeroLoadsAndSetLodChangesNothing) {
  Character* c = Make("tst_single");
  Load(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  for (int l = 1; l < 4; l++) EXPECT_EQ(c->GetMesh3dStr(l), nullptr) << l;
  EXPECT_EQ(c->GetOverride(0), nullptr) << "a desc without skins streams no texture";
  EXPECT_EQ(c->GetBillboard(), nullptr);
  c->SetLod(2);
  Update(c);
  EXPECT_EQ(c->mnCurrentLod, 0);
  EXPECT_EQ(c->mnBuiltLod, 0);
  EXPECT_EQ(c->GetMesh(4), nullptr);
}

TEST_F(CharacterTest, UpdateSwitchesLevelsRampsTheScaleAndAlternatesBuffers) {
  Character* c = Make("tst");
  Load(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  Update(c);
  EXPECT_EQ(c->mnBuiltLod, 0);
  EXPECT_EQ(c->mnSkinIndex, 1u);
  Mesh3d_Wii* mesh = c->GetMesh(0);
  EXPECT_TRUE(mesh->data->format & 0x40);
  EXPECT_TRUE(mesh->flags & MESH3D_NO_RECEIVE);
  // The rest pose: the skinned positions are the mesh's own.
  const u8* pos = mesh->data->positions;
  for (int v = 0; v < mesh->data->numVerts; v++) {
    EXPECT_NEAR(c->GetPositions(1)[v].x, ReadBEF32(pos + 12 * v), 1e-5f) << v;
    EXPECT_NEAR(c->GetPositions(1)[v].y, ReadBEF32(pos + 12 * v + 4), 1e-5f) << v;
  }
  EXPECT_EQ(c->GetPositions(0)[0].y, 0.0f) << "the other buffer is untouched";
  Update(c);
  EXPECT_EQ(c->mnSkinIndex, 0u);
  EXPECT_NEAR(c->GetPositions(0)[8].y, ReadBEF32(pos + 12 * 8 + 4), 1e-5f);

  c->SetLod(1);
  EXPECT_EQ(c->mnCurrentLod, 0) << "taken at the next update";
  Update(c);
  EXPECT_EQ(c->mnCurrentLod, 1);
  EXPECT_EQ(c->mnBuiltLod, 1);
  EXPECT_EQ(c->GetRoot()->GetHeld(), c->GetPart(1).temp[0]) << "the tree follows level 1";
  c->SetLod(3);
  Update(c);
  EXPECT_EQ(c->mnBuiltLod, Character::NOT_BUILT) << "the billboard has no bones";
  c->SetLod(0);
  Update(c);
  u32 index = c->mnSkinIndex;
  Update(c, 1.0f / 60, 1);
  EXPECT_EQ(c->mnBuiltLod, Character::NOT_BUILT);
  EXPECT_EQ(c->mnSkinIndex, index) << "nothing skinned";

  // A scale over half a second ramps to its target and stops.
  c->mfTargetScale = 2.0f;
  c->mfScaleRate = (2.0f - c->mfScale) / 0.5f;
  Update(c, 0.3f);
  EXPECT_NEAR(c->mfScale, 1.6f, 1e-5f);
  Update(c, 0.3f);
  EXPECT_EQ(c->mfScale, 2.0f);
  EXPECT_EQ(c->mfScaleRate, 0.0f);
  c->mfTargetScale = 1.5f;
  c->mfScaleRate = -1.0f;
  Update(c, 1.0f);
  EXPECT_EQ(c->mfScale, 1.5f) << "a shrinking scale stops at its target";
}

// Drawn at a coarser level, then switched to a finer one (more vertices
// than the mesh drawn last): the finer level is skinned in the frame it is
// taken, not left with the other level's buffer for a frame.
TEST_F(CharacterTest, AFinerLevelTakenAfterACoarserOneIsDrawnIsSkinnedAtOnce) {
  Character* c = Make("tst");
  Load(c);
  ASSERT_GT(c->GetMesh(0)->data->numVerts, c->GetMesh(1)->data->numVerts);
  c->SetLod(1);
  Update(c);
  Render(c, 1);
  c->SetLod(0);
  Update(c);
  ASSERT_EQ(c->mnBuiltLod, 0);
  const Mesh3dData_Wii* d = c->GetMesh(0)->data;
  for (int v = 0; v < d->numVerts; v++) {
    EXPECT_NEAR(c->GetPositions(c->mnSkinIndex)[v].x, ReadBEF32(d->positions + 12 * v), 1e-5f) << v;
    EXPECT_NEAR(c->GetPositions(c->mnSkinIndex)[v].y, ReadBEF32(d->positions + 12 * v + 4), 1e-5f) << v;
  }
}

// Drawing a level points the skin mesh at that level's mesh; the next update
// at a bigger level still skins that level's own mesh. A level drawn without
// its skin having written the buffers draws nothing (they hold another
// level's vertices).
TEST_F(CharacterTest, EachLevelSkinsAndDrawsItsOwnMesh) {
  Character* c = Make("tst");
  Load(c);
  for (int i = 0; i < 60 && !(c->GetMesh(0) && c->GetMesh(2)); i++) Frame(c);
  ASSERT_TRUE(c->GetMesh(0) && c->GetMesh(2));
  Update(c);
  Render(c, 2);
  EXPECT_EQ(Covered(), 0) << "level 2 was not skinned";
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  for (int level : {2, 0, 2, 1, 0}) {
    c->SetLod(level);
    Update(c);
    EXPECT_EQ(c->GetSkinMesh()->mpMesh, c->GetMesh(level)) << level;
    Render(c, level);
    EXPECT_GT(Covered(), 0) << level;
  }
  std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports.find("SkinMesh"), std::string::npos) << reports;
}

TEST_F(CharacterTest, RestPoseMatchesTheReferenceImage) {
  Character* c = Make("tst");
  Load(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  for (int i = 0; i < 60 && !c->AreLimbsLoaded(0); i++) Frame(c);
  ASSERT_TRUE(c->AreLimbsLoaded(0));
  Update(c);
  Render(c, 0);
  GLTest_ExpectMatchesReferenceAt("character", "rest_pose");
}

TEST_F(CharacterTest, NothingIsDrawnBeforeTheModelLoaded) {
  Character* c = Make("tst");
  Render(c, 0);
  EXPECT_EQ(Covered(), 0);
  Frame(c);
  Render(c, 0);
  EXPECT_EQ(Covered(), 0);
}

// Seen from two sides the billboard quad covers the same area; a quad fixed
// in the world would narrow.
TEST_F(CharacterTest, TheBillboardLevelFacesTheCamera) {
  Character* c = Make("tst");
  Load(c);
  c->SetLod(3);
  for (int i = 0; i < 60 && !c->GetMesh(3); i++) Frame(c);
  ASSERT_NE(c->GetMesh(3), nullptr);
  Update(c);
  Render(c, 3, 0.0f);
  int front = Covered();
  Render(c, 3, 1.2f);
  int side = Covered();
  EXPECT_GT(front, 1000);
  EXPECT_NEAR(side, front, front / 20);
  EXPECT_EQ(c->GetMesh(3)->data->materials->Texture(0), _glTextureManager_Find(H("tst_bb")));
}

TEST_F(CharacterTest, LimbsDrawOnceTheirMeshesResolve) {
  Character* c = Make("tst");
  EXPECT_FALSE(c->AreLimbsLoaded(0)) << "the stick is still streaming";
  EXPECT_FALSE(c->AreLimbsLoaded(1)) << "no limbs record";
  Mtx_t w = World();
  c->RenderLimbs(&w, 0);  // nothing to draw yet
  Load(c);
  for (int i = 0; i < 60 && !c->AreLimbsLoaded(0); i++) Frame(c);
  EXPECT_TRUE(c->AreLimbsLoaded(0));
  Update(c);
  Render(c, 0);
  int withBody = Covered();
  c->SetLimbsSelectionSet((int)H("alt"), 0);
  Render(c, 0);
  EXPECT_LT(Covered(), withBody) << "the stick belongs to the first set only";

  Character* bare = Make("tst_bare");
  ASSERT_NE(bare->GetPart(0).limbs, nullptr);
  EXPECT_TRUE(bare->AreLimbsLoaded(0)) << "a record of no limbs is loaded at once";
}

// A record's limbs name is looked up among the sets of its skeleton's limbs
// record, at each level with one (level 0 here, with "_lod0" from the
// field; the shadow part's name as written, from its own field): the
// record of places has the look-ups (one a kind and places: an earlier
// character's may stand for them), and a name no set holds is said once,
// given by the record. Levels 1 and 2 keep no limbs record: nothing is
// looked up there.
TEST_F(CharacterTest, ALimbsNameIsALookUpOfItsSkeletonsSelectionSets) {
  const bool was = gHostNamesRecording;
  HostNames_SetRecording(true);
  const char descs[] = R"(<descriptors>
<character name="tst_look" mesh="tst" limbs="tst_gone" skeleton="tst_bones" uselod="1"
  shadowmapskeleton="tst_bones_lod0" shadowmaplimbs="tst_shade_gone"/>
</descriptors>)";
  DescMgr::AddXML(descs, (int)strlen(descs), 0);
  HostNames_ResetReports();
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  Character* c = Make("tst_look");
  const std::string err = testing::internal::GetCapturedStderr();
  OSHostSetReportEnabled(false);
  const std::string path = Test_TempDir("character_limbs") + "/record.names";
  const bool written = HostNames_WriteRecord(path.c_str());
  HostNames_SetRecording(was);
  EXPECT_EQ(c->GetPart(0).selection, 0);
  EXPECT_EQ(c->GetPart(Character::SHADOW_PART).selection, 0);
  ASSERT_TRUE(written);
  // The places of each "limbs" look-up (a line: kind, type, hash, name,
  // places and the call flag, tab-separated).
  const std::vector<u8> bytes = Test_ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  std::istringstream in(text);
  std::set<std::string> places;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "limbs\t") != 0) continue;
    const size_t last = line.rfind('\t'), before = line.rfind('\t', last - 1);
    places.insert(line.substr(before + 1, last - before - 1));
  }
  EXPECT_TRUE(places.count("0,character,limbs,0,0x00000000,_lod0")) << text;
  EXPECT_TRUE(places.count("0,character,shadowmaplimbs,0,0x00000000,")) << text;
  for (const std::string& p : places)
    EXPECT_TRUE(p.find("_lod1") == std::string::npos && p.find("_lod2") == std::string::npos) << p;
  for (const char* name : {"tst_gone_lod0", "tst_shade_gone"}) {
    const std::string said =
        std::string("Data: Error, the record 'tst_look' (character) names the limbs '") + name + "'";
    EXPECT_NE(std::string::npos, err.find(said)) << err;
  }
}

TEST_F(CharacterTest, ChangeTextureIndexSwapsTheGroupsOverride) {
  Character* c = Make("tst", 0);
  Load(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  TexRomStr* red = c->GetOverride(0);
  ASSERT_EQ(red->id, H("tst_red"));
  EXPECT_TRUE(c->IsSavedTexResolved());
  InHeap([&] {
    c->SetUp();
    return 0;
  });
  Render(c, 0);
  GXColor bare = GXHostGetPixel(300, 260), bg = GXHostGetPixel(0, 0);
  EXPECT_TRUE(bare.r == bg.r && bare.g == bg.g && bare.b == bg.b) << "set up but not skinned yet: no body";
  Update(c);
  Render(c, 0);
  EXPECT_EQ(c->GetMesh(0)->data->materials->Texture(0), _glTextureManager_Find(H("tst_red")));
  GXColor before = GXHostGetPixel(300, 260);
  EXPECT_GT(before.r, before.b);
  InHeap([&] {
    c->ChangeTextureIndex(2);
    return 0;
  });
  EXPECT_EQ(c->mnVariant, 1);
  ASSERT_NE(c->GetOverride(0), nullptr);
  EXPECT_EQ(c->GetOverride(0)->id, H("tst_blue"));
  EXPECT_FALSE(c->IsSavedTexResolved());
  EXPECT_EQ(c->GetMesh(0), nullptr) << "not drawable while the new skin streams";
  for (int i = 0; i < 60 && !c->GetMesh(0); i++) Frame(c);
  ASSERT_NE(c->GetMesh(0), nullptr);
  Render(c, 0);
  EXPECT_EQ(c->GetMesh(0)->data->materials->Texture(0), _glTextureManager_Find(H("tst_blue")));
  GXColor after = GXHostGetPixel(300, 260);
  EXPECT_GT(after.b, after.r) << "the second skin shows";
  InHeap([&] {
    c->ChangeTextureIndex(9);  // no such skin: nothing changes
    return 0;
  });
  EXPECT_EQ(c->mnVariant, 1);
}

// A blend copies the section's entries from the source's palettes onto the
// target's; each refusal answers 0, copies nothing and logs no palette
// section line: a texture without a palette (target or source) among them.
TEST_F(CharacterTest, BlendTextureCopiesThePaletteSection) {
  const std::string log = Test_TempDir("blend") + "/log";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));
  OSHostSetReportConsole(0);
  OSHostSetReportEnabled(true);
  struct StopLog {
    ~StopLog() {
      OSHostSetReportEnabled(false);
      OSHostSetReportConsole(2);
      OSHostSetLogFile(nullptr);
    }
  } stopLog;
  for (const char* name : {"tst_red", "tst_blue", "tst_green", "tst_bb"}) HostNames_Remember(H(name), name);
  Character* c = Make("tst", 0);
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_red"), H("skin")), 1) << "same textures: nothing to do";
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_blue"), H("skin")), 0) << "no mesh yet";
  Load(c);
  Update(c);
  TexRomStr* blue = InHeap([] { return TexRomStr::Create(H("tst_blue"), 0, 0); });
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_blue"), H("skin")), 0) << "the source is still streaming";
  for (int i = 0; i < 60 && !blue->TexRom(); i++) Frame(c);
  ASSERT_NE(blue->TexRom(), nullptr);
  EXPECT_EQ(c->BlendTexture(H("tst_blue"), H("tst_red"), H("skin")), 0) << "no override carries the target";
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_blue"), H("nosuch")), 0) << "no such section";
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_green"), H("skin")), 0) << "the source is not loaded";
  int first = -1, count = -1;
  EXPECT_EQ(c->GetPaletteSection(H("nosuch"), first, count), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(c->GetPaletteSection(H("skin"), first, count), 1);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 2);

  const u8* pal = TexRom_Palettes(c->GetOverride(0)->TexRom());
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_bb"), H("skin")), 0) << "the source has no palette";
  EXPECT_EQ(ReadBE16(pal + 2), kRed565);
  Character* plain = Make("tst", 2);
  Load(plain);
  Update(plain);
  ASSERT_NE(plain->GetMesh(0), nullptr);
  EXPECT_EQ(plain->BlendTexture(H("tst_green"), H("tst_blue"), H("skin")), 0) << "the target has no palette";
  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_bb"), H("skin")), 0) << "said once a pair";
  const std::vector<u8> refused = Test_ReadFile(log);
  const std::string said(refused.begin(), refused.end());
  EXPECT_EQ(said.find("Character: palette section"), std::string::npos);
  // Each pair that copied nothing is said once, naming both textures and why.
  const char* const kSaid[] = {
      "blending 'tst_blue' onto 'tst_red' copied nothing: the character has no skin mesh yet",
      "blending 'tst_red' onto 'tst_blue' copied nothing: no skin texture unit of the character carries the target",
      "blending 'tst_green' onto 'tst_red' copied nothing: the source has no resident texture unit",
      "blending 'tst_bb' onto 'tst_red' copied nothing: a texture has no palette",
      "blending 'tst_blue' onto 'tst_green' copied nothing: a texture has no palette",
  };
  for (const char* line : kSaid) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
  size_t lines = 0;
  for (size_t at = 0; (at = said.find("copied nothing", at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, std::size(kSaid));

  EXPECT_EQ(c->BlendTexture(H("tst_red"), H("tst_blue"), H("skin")), 1);
  const std::vector<u8> blended = Test_ReadFile(log);
  EXPECT_NE(std::string(blended.begin(), blended.end()).find("Character: palette section"), std::string::npos);
  EXPECT_EQ(ReadBE16(pal + 0), 0);
  EXPECT_EQ(ReadBE16(pal + 2), kBlue565) << "entries 1 and 2 from the source";
  EXPECT_EQ(ReadBE16(pal + 4), kBlue565 ^ 0x0400);
  EXPECT_EQ(ReadBE16(pal + 6), 0x07E0) << "entry 3 is outside the section";
  EXPECT_EQ(ReadBE16(pal + 8), 0);
  InHeap([&] { return blue->Delete(0); });
}

TEST_F(CharacterTest, ShadowIdsAndDamageModels) {
  Character* c = Make("tst");
  Load(c);
  Update(c);
  u32 before = c->GetMesh(0)->renderId;
  c->SetShadowMapID(0);
  EXPECT_NE(c->GetMesh(0)->renderId, before);
  EXPECT_EQ(c->CreateDamageCharacter(), nullptr) << "no damage descs";
  // A damage model: same skin count, so the variant stays; loaded once.
  Character* hurt = Make("tst_hurt", 4);
  Character* damage = InHeap([&] { return hurt->CreateDamageCharacter(); });
  ASSERT_NE(damage, nullptr);
  made.push_back(damage);
  EXPECT_EQ(damage->mpDesc, Desc("tst_single"));
  EXPECT_EQ(damage->mnVariant, 4);
  EXPECT_NE(damage->GetMesh3dStr(0), nullptr) << "Loaded ran";
}

// A model's whole life with every allocation failing in turn: no leak, a
// sound heap, and every unit it took released.
TEST_F(CharacterTest, AllocationFailureSweep) {
  const CharacterDesc* desc = Desc("tst");
  // The translation-table cache of the skeleton is filled once, outside.
  InHeap([&] {
    delete new Character(desc, 0, nullptr, nullptr, 1);
    return 0;
  });
  int runs = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        Character* c = new (std::nothrow) Character(desc, 0, nullptr, nullptr, 1);
        if (!c) return 0;
        for (int i = 0; i < 40; i++) {
          c->Loaded();
          StreamMgr::Update(1.0f / 60);
        }
        Mtx_t w = World();
        c->Update(&w, 1.0f / 60, 0.0f, 0);
        int drawable = c->GetMesh(0) != nullptr;
        delete c;
        for (int i = 0; i < 10; i++) StreamMgr::Update(1.0f / 60);
        return drawable;
      },
      [&](int, bool hit, int drawable) {
        if (!hit) {
          EXPECT_EQ(drawable, 1) << "the run without a failure loads";
        }
        for (u32 id : {H("tst_lod0"), H("tst_lod1"), H("tst_lod3"), H("tst_stick")})
          EXPECT_EQ(StreamMgr::FindEntry(id, Mesh3dStr::kType), nullptr);
        for (u32 id : {H("tst_blue"), H("tst_bb")}) EXPECT_EQ(StreamMgr::FindEntry(id, TexRomStr::kType), nullptr);
      },
      {.heap = heap, .limit = 2000});
  EXPECT_GT(runs, 30);
}

}  // namespace
