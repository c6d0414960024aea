// tools/textpicture: pictures of words from a grey TrueType font and from a
// 1-bit bitmap font, and UTF-8 text drawn as its own letters.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/gx.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

// A BDF font of one 8x8 glyph, 'A', a filled box: FreeType gives its glyphs
// as 1-bit rows.
const char kMonoFont[] =
    "STARTFONT 2.1\nFONT -test-box-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
    "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\n"
    "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\n"
    "FF\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nENDCHAR\nENDFONT\n";

struct Picture {
  Test_CommandRun run;
  std::vector<u8> rgba;
  u32 width = 0, height = 0;
  // Pixels that are not the black background.
  int Lit() const {
    int n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += rgba[i] != 0;
    return n;
  }
};

Picture Draw(const std::string& font, const std::string& line) {
  const std::string out = Test_TempDir("textpicture") + "/out.png";
  Picture p;
  p.run = Test_RunCommand(BakedDisc_BinDir() + "/textpicture '" + out + "' 64 32 '" + font +
                          "' 000000FF FFFFFFFF '" + line + "'");
  if (p.run.status == 0) GXHostReadPNG(out.c_str(), &p.rgba, &p.width, &p.height);
  return p;
}

TEST(TextPicture, ABitmapFontsOneBitGlyphsAreDrawn) {
  const std::string font = Test_TempDir("textpicture_font") + "/box.bdf";
  ASSERT_TRUE(Test_WriteFile(font, std::vector<u8>(kMonoFont, kMonoFont + sizeof kMonoFont - 1)));
  const Picture p = Draw(font, "8:AA");
  ASSERT_EQ(0, p.run.status) << p.run.output;
  EXPECT_EQ(2 * 8 * 8, p.Lit());
}

TEST(TextPicture, UTF8LettersAreDrawnAsThemselves) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const Picture plain = Draw(font, "20:a"), umlaut = Draw(font, "20:\xc3\xa4");
  ASSERT_EQ(0, plain.run.status) << plain.run.output;
  ASSERT_EQ(0, umlaut.run.status) << umlaut.run.output;
  // The umlaut's dots: more ink than the plain letter, one glyph wide.
  EXPECT_GT(umlaut.Lit(), plain.Lit());
  EXPECT_LT(umlaut.Lit(), 2 * plain.Lit());
}

}  // namespace
