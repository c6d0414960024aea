// The sample mission's sky dome on the baked sample disc, in-process through
// the game flow: the mission script names it, its mesh streams from the
// city's mesh file with its gradient texture, and it fills the sky that the
// clear colour showed without it.

#include <vector>

#include "core/crc32.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gameplay/skydome.h"
#include "gfx/framebuffer.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/texobj.h"
#include "tests/tools/disc_flow_fixture.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

class DiscSkydomeTest : public DiscFlowFixture {
 protected:
  DiscSkydomeTest() : DiscFlowFixture("skydome-nand") {}

  // One rasterised frame (the copy out of the last one cleared the EFB
  // first); the top quarter of the EFB.
  std::vector<u8> SkyBand() {
    std::vector<u8> efb = DrawnFrame();
    efb.resize((size_t)GX_EFB_WIDTH * (GX_EFB_HEIGHT / 4) * 4);
    return efb;
  }
};

TEST_F(DiscSkydomeTest, MissionStreamsAndDrawsItsSkyDome) {
  EnterMission();
  ASSERT_NE(f.mpSkyDome, nullptr) << "the mission script set a sky dome";
  EXPECT_EQ(f.mpSkyDome->MeshId(), H("skydome"));

  Mesh3dStr* unit = nullptr;
  for (int i = 0; i < 120 && !(unit && unit->Mesh()); i++) {
    Frame();
    unit = static_cast<Mesh3dStr*>(StreamMgr::FindEntry(H("skydome"), Mesh3dStr::kType));
  }
  ASSERT_NE(unit, nullptr) << "streamed from the city's mesh file";
  ASSERT_NE(unit->Mesh(), nullptr) << "its mesh data resolved";
  TextureObject_t* gradient = _glTextureManager_Find(H("sky_gradient"));
  ASSERT_NE(gradient, nullptr);
  EXPECT_EQ(unit->Mesh()->data->materials->Texture(0), gradient);

  // The same view without the dome and with it: the sky band turns from the
  // clear colour to the gradient's blues.
  for (int i = 0; i < 120; i++) Frame();
  Skydome* dome = f.mpSkyDome;
  f.mpSkyDome = nullptr;
  std::vector<u8> bare = SkyBand();
  f.mpSkyDome = dome;
  std::vector<u8> sky = SkyBand();
  ASSERT_FALSE(bare.empty());
  ASSERT_EQ(bare.size(), sky.size());
  size_t pixels = sky.size() / 4, turnedBlue = 0;
  for (size_t p = 0; p < pixels; p++) {
    const u8* a = &bare[p * 4];
    const u8* b = &sky[p * 4];
    bool changed = a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
    if (changed && b[2] > b[0] + 20 && b[2] >= b[1]) turnedBlue++;
  }
  EXPECT_GT(turnedBlue, pixels / 2) << "of " << pixels << " pixels above the horizon";
}

}  // namespace
