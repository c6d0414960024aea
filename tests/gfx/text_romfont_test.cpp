// The ROM font: widths, line breaks and byte limits against the system
// font's own metrics, the disc-error text drawn as pixels, and nothing
// drawn while the font is not loaded.

#include <string>

#include "gfx/matrix.h"
#include "gfx/romfont.h"
#include "host/osfont.h"
#include "tests/gfx/gl_fixture.h"

namespace {

// Loads the font before each test and frees it after, so every test starts with gpFontData set.
class RomFontTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    InitROMFont();
    ASSERT_NE(gpFontData, nullptr);
  }
  void TearDown() override {
    FreeROMFont();
    GLTest::TearDown();
  }
  // Asks the system font directly for a single character's width, so the expected values do not
  // come from the code under test.
  static int CharWidth(char c) {
    char text[2] = {c, 0};
    s32 w = 0;
    OSHostGetFontTexture(OSHostGetFont(), text, nullptr, nullptr, nullptr, &w);
    return w;
  }
};

TEST_F(RomFontTest, WidthsLinesAndLimits) {
  const OSFontHeader* h = static_cast<const OSFontHeader*>(gpFontData);
  // The size is held in sixteenths of a pixel.
  EXPECT_EQ(gFontSize, h->cellWidth * 16);
  EXPECT_EQ(gFontSpace, -16);
  int a = CharWidth('A'), b = CharWidth('B');
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "AB", 512, 2), a - 1 + b - 1) << "each character is its width less one";
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "", 512, 10), 0);
  // The result is the pen's place on the last line, not the widest line.
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "ABAB\nA", 512, 10), a - 1) << "a newline starts the pen again";
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "ABAB", 512, 3), 2 * (a - 1) + b - 1) << "maxBytes stops inside a line";
  // The limit holds exactly two letters, so four make two full lines and the result is again two
  // advances.
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "AAAA", (short)(2 * (a - 1)), 10), 2 * (a - 1)) << "the third A wraps";
  InitROMFont();  // once only
  EXPECT_EQ(gFontSize, h->cellWidth * 16);
}

TEST_F(RomFontTest, TheDiscErrorTextMatchesTheReference) {
  glClear(4);
  GXHostSetRecording(true);
  ROMFontPutsEx(64, 400, 0,
                "An error has occurred.\nEject the disc, and then turn off\nthe power to the console. Please "
                "read the\noperations manual for further instructions.",
                512, 1000);
  GXHostSetRecording(false);
  // The line after this takes the first record, so an empty list must end the test here.
  ASSERT_FALSE(GXHostRecords().empty());
  const GXHostRecord& r = GXHostRecords().front();
  // One plus one adds the glyphs to the picture, with no depth test to hide them.
  EXPECT_EQ(r.blendSrc, GX_BL_ONE);
  EXPECT_EQ(r.blendDst, GX_BL_ONE);
  EXPECT_EQ(r.zFunc, GX_ALWAYS);
  GLTest_ExpectMatchesReference("../text/romfont");
  EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "the GL layer's state comes back";
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(RomFontTest, NothingIsDrawnWithoutTheFont) {
  // TearDown frees the font once more, so FreeROMFont has to accept a second call.
  FreeROMFont();
  GXHostSetRecording(true);
  EXPECT_EQ(ROMFontPutsEx(64, 400, 0, "text", 512, 4), 0);
  GXHostSetRecording(false);
  EXPECT_TRUE(GXHostRecords().empty());
}

}  // namespace
