// Halos: the "halodesc" desc in text and binary form, groups by desc, the
// trail history, and the glow and reflection drawn through the render bins.
#include <cstring>
#include <vector>

#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hashfixed.h"
#include "gfx/halomgr.h"
#include "tests/gfx/world_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace {

// Exercises the halo manager from descriptor data through to pixels. The fixture loads the XML
// descriptors, and the halo records name one of them by the CRC of its name, which is also the key
// used to look up a group. HaloMgr::Create lists the descriptors present at that moment, so they
// have to be loaded before it. The drawing tests add halos, call Update, then Render, and
// RenderMgr_Render comes last, before the frame is compared with a reference image.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

// The three records give the descriptor count checked after HaloMgr::Create. "lamp" carries an
// extra <other> element that must not disturb its settings, and "plain" omits the reflection
// texture, which must then read as 0.
const char kDescs[] =
    "<halodesc name=\"lamp\">\n"
    "<settings texture=\"glowtex\" reflectiontexture=\"refltex\" view_angle=\"0.5\" light_angle=\"0.25\" "
    "fade_max=\"20\" fade_min=\"1\" fade_size=\"0.5\" z_offset=\"0.1\" color=\"255 128 0\" radius=\"0.75\"/>\n"
    "<other a=\"1\"/>\n"
    "</halodesc>\n"
    "<halodesc name=\"trail\"><settings texture=\"glowtex\" trailtexture=\"glowtex\" color=\"0 255 0\" "
    "view_angle=\"1\" radius=\"0.5\" fade_max=\"10\"/></halodesc>\n"
    "<halodesc name=\"plain\"><settings texture=\"glowtex\" color=\"10 20 30\" radius=\"1\"/></halodesc>\n";

// Packs the fields big-endian, with the descriptor CRC in the last word at offset 28. A group
// keeps the address of the record passed to AddHalo, so callers hold the result in a local
// variable instead of passing a temporary.
RomHalo MakeHalo(V_t p, f32 fade, V_t dir, u32 desc) {
  RomHalo h{};
  WriteBEF32(h.data + 0, p.x);
  WriteBEF32(h.data + 4, p.y);
  WriteBEF32(h.data + 8, p.z);
  WriteBEF32(h.data + 12, fade);
  WriteBEF32(h.data + 16, dir.x);
  WriteBEF32(h.data + 20, dir.y);
  WriteBEF32(h.data + 24, dir.z);
  WriteBE32(h.data + 28, desc);
  return h;
}

// TearDown also runs after the descriptor test, which creates no HaloMgr, so HaloMgr::Destroy is
// called there without a manager. The halo manager goes before the descriptors it was built from.
struct HaloTest : SceneTest {
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(65536));
    ASSERT_TRUE(HaloDesc_Register());
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 0);
  }
  void TearDown() override {
    HaloMgr::Destroy();
    DescMgr::Destroy();
    SceneTest::TearDown();
  }
  static const HaloDesc* Desc(const char* name) {
    return static_cast<const HaloDesc*>(DescMgr::FindName(name, (int)HALODESC_TYPE));
  }
};

TEST_F(HaloTest, DescInTextAndBinaryForm) {
  // The type id is the CRC of the XML tag, so the text and binary forms name the same type.
  EXPECT_EQ(Crc("halodesc"), HALODESC_TYPE);
  const HaloDesc* d = Desc("lamp");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->name, Crc("lamp"));
  EXPECT_EQ(d->texture, Crc("glowtex"));
  EXPECT_EQ(d->reflectionTexture, Crc("refltex"));
  EXPECT_EQ(d->trailTexture, 0u);
  EXPECT_FLOAT_EQ(d->fadeMax, 20.0f);
  EXPECT_FLOAT_EQ(d->zOffset, 0.1f);
  // Colour components from 0 to 255 are scaled to 0 to 1: 128 becomes about 0.502.
  EXPECT_FLOAT_EQ(d->colour[1], 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(d->radius, 0.75f);
  EXPECT_EQ(Desc("plain")->reflectionTexture, 0u);

  // Copied by value because d points into the manager destroyed below. One copy stays as the
  // expected result while the other is byte-swapped for the file.
  HaloDesc text = *d;
  HaloDesc image = text;
  DescMgr::FindType(HALODESC_TYPE)->flipEndian(&image);
  bakelib::DescFileWriter w;
  ASSERT_TRUE(w.Add(Crc("lamp"), HALODESC_TYPE, 0, nullptr, 0, &image, sizeof image));
  // Starting from an empty manager proves that "lamp" comes from the binary file and not from the
  // earlier XML. The type has to be registered again too.
  DescMgr::Destroy();
  ASSERT_TRUE(DescMgr::Create(65536));
  ASSERT_TRUE(HaloDesc_Register());
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  const HaloDesc* b = Desc("lamp");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(memcmp(b, &text, sizeof text), 0);
}

TEST_F(HaloTest, GroupsByDescAndTrailHistory) {
  HaloMgr* m = HaloMgr::Create();
  ASSERT_EQ(m->mnDescs, 3);
  // Point 7 returns to the x of point 1, closing the fan.
  EXPECT_FLOAT_EQ(m->maFan[7].pos.x, m->maFan[1].pos.x);
  EXPECT_NEAR(m->maFan[1].u, 0.75f, 1e-6f);
  EXPECT_FLOAT_EQ(m->maTrail[7].scale, 0.25f * 0.125f);
  RomHalo a = MakeHalo({0, 0, 0}, 1, {0, 0, 1}, Crc("lamp"));
  RomHalo b = MakeHalo({1, 0, 0}, 1, {0, 0, 1}, Crc("lamp"));
  RomHalo none = MakeHalo({1, 0, 0}, 1, {0, 0, 1}, Crc("nothing"));
  EXPECT_EQ(HaloMgr::AddHalo(&a, nullptr, nullptr), 1);
  EXPECT_EQ(HaloMgr::AddHalo(&b, nullptr, nullptr), 1);
  // The result is 1 even for an unknown descriptor, so only the group lookup below shows that
  // nothing was listed.
  EXPECT_EQ(HaloMgr::AddHalo(&none, nullptr, nullptr), 1);
  auto* g = static_cast<HaloGroup*>(HashFixed_Find(m->mpGroups, Crc("lamp")));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(HashFixed_Find(m->mpGroups, Crc("nothing")), nullptr);
  ASSERT_EQ(g->mnHalos, 2);
  EXPECT_EQ(g->mapHalos[0]->culled, 1);  // until the first cull
  // Both halos share a descriptor, so removal has to go by record address; b then moves down to
  // slot 0.
  HaloMgr::RemoveHalo(&a);
  ASSERT_EQ(g->mnHalos, 1);
  EXPECT_EQ(g->mapHalos[0]->halo, &b);

  // The first sample after a reset fills the history: no trail length.
  HaloMgr::ResetHaloTrailHistory();
  HaloMgr::Update(0.02f);
  for (const V_t& v : m->maNearRel) EXPECT_FLOAT_EQ(v.x * v.x + v.y * v.y + v.z * v.z, 0.0f);
  EXPECT_EQ(m->mHistoryIndex, 1);
  // A camera move leaves the older samples behind.
  Meadow_CamToWorldMtx.m[3][0] += 2.0f;
  HaloMgr::Update(0.02f);
  EXPECT_FLOAT_EQ(m->maNearRel[0].x, 0.0f);  // the newest sample
  // Samples are relative to the newest camera position and scaled by 0.35. The reset filled every
  // slot with the old position, so after a move of +2 the seven older ones read -0.7.
  for (int k = 1; k < 8; k++) EXPECT_FLOAT_EQ(m->maNearRel[k].x, -2.0f * 0.35f);
  // The camera matrix is global, so the move is undone for whatever runs next.
  Meadow_CamToWorldMtx.m[3][0] -= 2.0f;
}

// A record loaded after the manager listed them (a mission's file) is
// never drawn: said once, naming it; a record that is nowhere is not.
TEST_F(HaloTest, AHaloOfARecordLoadedAfterTheListIsSaidOnce) {
  HaloMgr* m = HaloMgr::Create();
  ASSERT_NE(m, nullptr);
  const char late[] = "<halodesc name=\"late\"><settings texture=\"glowtex\" radius=\"1\"/></halodesc>\n";
  DescMgr::AddXML(late, (int)strlen(late), 0);
  RomHalo a = MakeHalo({0, 0, 0}, 1, {0, 0, 1}, Crc("late"));
  // A second halo of the same late record checks that the message is not repeated.
  RomHalo b = MakeHalo({1, 0, 0}, 1, {0, 0, 1}, Crc("late"));
  RomHalo none = MakeHalo({1, 0, 0}, 1, {0, 0, 1}, Crc("nothing"));
  testing::internal::CaptureStderr();
  HaloMgr::AddHalo(&a, nullptr, nullptr);
  HaloMgr::AddHalo(&b, nullptr, nullptr);
  HaloMgr::AddHalo(&none, nullptr, nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = "HaloMgr: Error, the record 'late' (halodesc) came after the halo records were listed";
  // Has to stop the test on failure: with npos, the search below would start again at 0, find
  // nothing and pass for the wrong reason.
  ASSERT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
  EXPECT_EQ(said.find("nothing"), std::string::npos) << said;
  EXPECT_EQ(HashFixed_Find(m->mpGroups, Crc("late")), nullptr);
}

TEST_F(HaloTest, GlowAndReflectionDrawThroughTheBins) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(Crc("glowtex"), texels);
  u8* refl = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(Crc("refltex"), refl);
  SceneTest_LookAt(scene, V_t{0, 1, 0}, 6.0f, 0.0f, 0.3f);
  glClear(3);
  Scene_Render(scene);
  HaloMgr::Create();
  // Trails are switched off so that the reference image holds only glow and reflection.
  HaloMgr::EnableHaloTrails(0);
  RomHalo lit = MakeHalo({0, 1.5f, 0}, 1, {0, 0, 1}, Crc("lamp"));
  // Same descriptor as the first halo, but with a fade of 0 instead of 1.
  RomHalo off = MakeHalo({1.5f, 1.5f, 0}, 0, {0, 0, 1}, Crc("lamp"));
  const f32 water = 0.0f;
  HaloMgr::AddHalo(&lit, nullptr, &water);
  HaloMgr::AddHalo(&off, nullptr, &water);
  HaloMgr::Update(1.0f / 60);
  HaloMgr::Render();
  RenderMgr_Render();
  GLTest_ExpectMatchesReferenceAt("world", "halos");
  Mem_Free(texels);
  Mem_Free(refl);
  // Textures are named by CRC and "glowtex" is used by the trail test too, so the names are
  // released here.
  const u32 names[2] = {Crc("glowtex"), Crc("refltex")};
  glDeleteTextures(2, names);
}

// Trails smear the glow along the camera's recent motion.
TEST_F(HaloTest, TrailFollowsTheCameraMotion) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(Crc("glowtex"), texels);
  HaloMgr::Create();
  RomHalo h = MakeHalo({0, 1, 0}, 1, {0, 0, 1}, Crc("trail"));
  HaloMgr::AddHalo(&h, nullptr, nullptr);
  // Eight steps, one for each history sample, take the camera value from 0 to 0.56.
  for (int i = 0; i < 8; i++) {
    SceneTest_LookAt(scene, V_t{0, 1, 0}, 6.0f, 0.08f * (f32)i, 1.3f);
    glClear(3);
    Scene_Render(scene);
    HaloMgr::Update(0.02f);
  }
  // The "trail" descriptor is pure green, so the green sum over the frame measures how much glow
  // was drawn.
  auto green = [] {
    u64 sum = 0;
    for (u32 y = 0; y < GX_EFB_HEIGHT; y++)
      for (u32 x = 0; x < 640; x++) sum += GXHostGetPixel(x, y).g;
    return sum;
  };
  HaloMgr::Render();
  RenderMgr_Render();
  GLTest_ExpectMatchesReferenceAt("world", "halo_trail");
  const u64 withTrail = green();
  // The scene is redrawn without another Update, so camera and history are unchanged and only the
  // trail switch differs between the two sums.
  glClear(3);
  Scene_Render(scene);
  HaloMgr::EnableHaloTrails(0);
  HaloMgr::Render();
  RenderMgr_Render();
  EXPECT_GT(withTrail, green());
  Mem_Free(texels);
  const u32 name = Crc("glowtex");
  glDeleteTextures(1, &name);
}

}  // namespace
