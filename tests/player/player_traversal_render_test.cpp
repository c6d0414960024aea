// The struggle button graphic on the GL layer: one textured 4-vertex strip
// around the record's centre in its grey level and opacity, nothing without
// an element.

#include <gtest/gtest.h>

#include "gfx/gl.h"
#include "host/gx.h"
#include "player/playerstates.h"
#include "tests/ui/ui_fixture.h"

namespace {

GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

class StruggleGraphicTest : public OverlayTest {
 protected:
  // Draws the sequence's graphic over black; the draws recorded.
  static std::vector<GXHostRecord> Draw(const PlayerStateStruggle::StruggleSequence& s) {
    glClear(3);
    GXHostClearRecords();
    GXHostSetRecording(true);
    s.Render();
    GXHostSetRecording(false);
    std::vector<GXHostRecord> draws;
    for (const GXHostRecord& r : GXHostRecords())
      if (r.kind == GX_REC_DRAW) draws.push_back(r);
    return draws;
  }
};

TEST_F(StruggleGraphicTest, OneTexturedStripAroundTheCentreInTheTintAndAlpha) {
  SolidTexture(H("button"), 255, 255, 255, 255);
  StruggleGraphicDesc d{0.6f, 0.5f, 1.0f, 1.0f, 1, {{H("button"), 320, 200, 64, 32}}};
  PlayerStateStruggle::StruggleSequence s;
  s.desc = &d;
  const std::vector<GXHostRecord> draws = Draw(s);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].prim, GX_TRIANGLESTRIP);
  EXPECT_EQ(draws[0].nverts, 4u);
  EXPECT_NE(draws[0].textures[0], nullptr) << "textured";
  EXPECT_EQ(draws[0].blendType, GX_BM_BLEND);

  // White at 0.6 grey, half opaque over black: 255 x 0.6 x 0.5.
  const GXColor c = At(320, 200);
  EXPECT_NEAR(c.r, 77, 3);
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.r, c.b);
  EXPECT_GT(At(290, 186).r, 60) << "inside, near a corner";
  EXPECT_LT(At(355, 200).r, 10) << "32 either side";
  EXPECT_LT(At(320, 219).r, 10) << "16 above and below";

  d.count = 0;
  EXPECT_TRUE(Draw(s).empty()) << "no element";
  s.desc = nullptr;
  EXPECT_TRUE(Draw(s).empty()) << "no record";
}

}  // namespace
