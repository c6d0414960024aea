// The text manager over FreeType: the font read and set-up, glyph caching
// against FreeType's own metrics, sizes, measuring and word wrapping, the
// queued lines' life, glyph expiry, paged prints, refused fonts and an
// allocation-failure sweep.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

#include "gfx/texobj.h"
#include "gfx/texstr.h"
#include "tests/gfx/text_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

// What FreeType itself gives for c at px pixels.
struct FtGlyph {
  // The zeros are also the answer when FreeType fails, so a broken reference shows up as a
  // mismatch rather than as garbage.
  int width = 0, rows = 0, advance = 0, bearingX = 0, drop = 0, height = 0;
};

// Renders c with a FreeType library of its own, so the expected values do not pass through the
// manager's code. The memory face reads the font's bytes in place, which works because
// TextTest_Font keeps them in a static vector.
FtGlyph Reference(u8 c, int px) {
  FtGlyph g;
  FT_Library lib;
  FT_Face face;
  const std::vector<u8>& font = TextTest_Font();
  if (FT_Init_FreeType(&lib)) return g;
  if (!FT_New_Memory_Face(lib, font.data(), (FT_Long)font.size(), 0, &face)) {
    FT_Set_Pixel_Sizes(face, px, px);
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) &&
        !FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
      FT_GlyphSlot s = face->glyph;
      // The bitmap's width and rows are already whole pixels; the advance and the metrics are in
      // 1/64 pixel. The division truncates toward zero: a drop of -130 becomes -2 and one of -40
      // becomes 0. A negative drop means the glyph reaches below the baseline.
      g = {(int)s->bitmap.width,
           (int)s->bitmap.rows,
           (int)(s->advance.x / 64),
           (int)(s->metrics.horiBearingX / 64),
           (int)((s->metrics.horiBearingY - s->metrics.height) / 64),
           (int)(s->metrics.height / 64)};
    }
  }
  // This also frees the face, so no separate FT_Done_Face is needed on either path.
  FT_Done_FreeType(lib);
  return g;
}

const Keystone::Crc32 kNormal((int)glTextMgr::SIZE_NORMAL);
const Keystone::Crc32 kBig((int)glTextMgr::SIZE_BIG);
const Keystone::Crc32 kSmall((int)glTextMgr::SIZE_SMALL);

// Caches the glyphs first, so the result does not depend on what earlier calls left in the cache.
// Callers run it inside InHeap.
float Width(const char* text) {
  glTextMgr::CacheStringTextureBuffers(text);
  return glTextMgr::CalcWidth(text, 0.0f);
}

}  // namespace

TEST_F(TextTest, TheFontIsReadAndGlyphsCarryFreeTypesMetrics) {
  StartManager();
  ASSERT_TRUE(glTextMgr::IsFreetypeReady());
  u8 w, h;
  glTextMgr::GetSize(w, h);
  EXPECT_EQ(w, 16);  // set-up ends on "normal"
  // halfCap[2] goes with the big size (20) and halfCap[0] with the small one (12). The cast drops
  // the fraction: a capital 14 pixels high gives 15 * 0.5 = 7.5, stored as 7.
  EXPECT_EQ(glTextMgr::mpMgr->halfCap[2], (u8)((Reference('A', 20).height + 1) * 0.5f));
  EXPECT_EQ(glTextMgr::mpMgr->halfCap[0], (u8)((Reference('A', 12).height + 1) * 0.5f));

  InHeap([] { glTextMgr::CacheStringTextureBuffers("Ag\xE9 j"); });
  for (u8 c : {(u8)'A', (u8)'g', (u8)0xE9, (u8)'j'}) {
    SCOPED_TRACE(c);
    u32 key = glTextMgr::ComputeKeyCodeForCache(c, 16, 16);
    // The character sits above two size bytes: 'A' (0x41) at 16 x 16 gives 0x411010.
    EXPECT_EQ(key, (u32)c << 16 | 16 << 8 | 16);
    const FontBufferCacheElement* e = glTextMgr::FindGlyph(key);
    ASSERT_NE(e, nullptr);
    FtGlyph r = Reference(c, 16);
    EXPECT_EQ(e->width, r.width);
    EXPECT_EQ(e->rows, r.rows);
    EXPECT_EQ(e->drop, r.drop);
    EXPECT_FLOAT_EQ(e->uExtent, r.width / 16.0f);
    EXPECT_FLOAT_EQ(e->vExtent, r.rows / 16.0f);
    // A glyph narrower than its advance splits the spare space into left and right. With width 9,
    // advance 12 and bearing 1, the gap is 2 and the advance stays 12. With bearing 4 the gap
    // would be -1, so it is held to 0 and the advance grows to 13.
    if (r.advance > r.width) {
      int left = r.bearingX > 0 ? r.bearingX : 0;
      int gap = r.advance - r.width - left;
      EXPECT_EQ(e->leftBearing, left);
      EXPECT_EQ(e->rightGap, gap < 0 ? 0 : gap);
      EXPECT_EQ(e->advance, gap < 0 ? r.width + left : r.advance);
    } else {
      EXPECT_EQ(e->advance, r.width);
      EXPECT_EQ(e->leftBearing + e->rightGap, 0);
    }
    EXPECT_TRUE(glIsTexture(key)) << "a screen glyph owns a GL texture named by its key";
  }
  // Unlike the control bytes below, a space does get a cache entry, only with no width.
  EXPECT_EQ(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache(' ', 16, 16))->width, 0);

  // Control bytes are no characters: no glyph (not the font's missing-glyph
  // box), so they neither draw nor take width.
  const float plain = InHeap([] { return Width("A"); });
  EXPECT_EQ(InHeap([] { return Width("\n\r\tA\x7F\x1F"); }), plain);
  for (u8 c : {(u8)'\n', (u8)'\r', (u8)'\t', (u8)0x7F, (u8)0x1F})
    EXPECT_EQ(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache(c, 16, 16)), nullptr) << (int)c;
}

// The cell is larger than the pixel size when that is no exact fit: 16 pixels use a 16-texel cell,
// 17 already need 32.
TEST_F(TextTest, SizesPickCellsAndUnknownSizesKeepThePixels) {
  StartManager(
      "<freetype name=\"ingame\"><font file=\"fonts/ingame\" bigsize=\"17\" normalsize=\"16\" smallsize=\"99\"/>"
      "</freetype>");
  ASSERT_TRUE(glTextMgr::IsFreetypeReady());
  glTextMgr::SetSize(kBig);
  EXPECT_EQ(glTextMgr::mpMgr->cellW, 32);
  EXPECT_EQ(glTextMgr::mpMgr->cellH, 32);
  glTextMgr::SetSize(kNormal);
  EXPECT_EQ(glTextMgr::mpMgr->cellW, 16);
  // The unknown name is still recorded in sizeCrc, while the pixel size stays at the 16 set just
  // before.
  glTextMgr::SetSize(Keystone::Crc32("huge"));
  u8 w, h;
  glTextMgr::GetSize(w, h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(glTextMgr::mpMgr->sizeCrc, TextCrc("huge"));
  glTextMgr::SetSize(kSmall);
  glTextMgr::GetSize(w, h);
  EXPECT_EQ(w, 50) << "a desc size past 50 is held to 50";
  InHeap([] { glTextMgr::CacheStringTextureBuffers("W@|"); });  // 64-texel cells
  // The key holds the pixel size, 50, not the 64-texel cell.
  EXPECT_NE(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache('W', 50, 50)), nullptr);
}

TEST_F(TextTest, MeasuringAndWordWrapping) {
  StartManager();
  InHeap([] {
    float a = Width("aaa "), ab = Width("aaa b");
    ASSERT_LT(a, ab);
    // The limit lies halfway between the two widths, so "aaa " fits and one more letter does not.
    // The space stays at the end of the first line.
    glTextMgr::WordWrap("aaa bbb", 0.5f * (a + ab));
    ASSERT_EQ(glTextMgr::GetWrapLineCount(), 2);
    EXPECT_STREQ(glTextMgr::GetWrapLine(0), "aaa ");
    EXPECT_STREQ(glTextMgr::GetWrapLine(1), "bbb");

    glTextMgr::WordWrap("abcdefghijkl", 5.0f);
    ASSERT_EQ(glTextMgr::GetWrapLineCount(), 1) << "a word is never split";
    EXPECT_STREQ(glTextMgr::GetWrapLine(0), "abcdefghijkl");

    // The break is a backslash followed by the letter n, two characters in the text, not a newline
    // byte. Before another letter, as in \q, only the backslash is dropped.
    glTextMgr::WordWrap("one\\ntwo\\qx", 1000.0f);
    ASSERT_EQ(glTextMgr::GetWrapLineCount(), 2);
    EXPECT_STREQ(glTextMgr::GetWrapLine(1), "twoqx");

    // Twenty breaks ask for more lines than the 16 that are kept.
    std::string many;
    for (int i = 0; i < 20; i++) many += "l\\n";
    glTextMgr::WordWrap(many.c_str(), 1000.0f);
    EXPECT_EQ(glTextMgr::GetWrapLineCount(), 16);

    std::string longWord(300, 'i');
    // The huge width limit rules out wrapping, so only the line's own capacity can cut the word.
    glTextMgr::WordWrap(longWord.c_str(), 1e6f);
    EXPECT_EQ(strlen(glTextMgr::GetWrapLine(0)), 127u) << "a line holds 127 characters";

    float wide = Width("wide"), two = Width("ab\\nwide");
    EXPECT_EQ(two, wide + 0.0f + 0.0f) << "the widest line counts";
    // The backslash glyph is in the cache because the Width call above cached the whole string,
    // escape included.
    const FontBufferCacheElement* bs = glTextMgr::FindGlyph(glTextMgr::CurrentKey('\\'));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(Width("wide\\n"), wide + bs->advance) << "the backslash is measured";
  });
}

// An element goes from queued to drawn in one Render and from drawn to free in the next, so its
// text outlives the pass that drew it.
TEST_F(TextTest, QueuedLinesLiveOneFrameAfterTheirPass) {
  StartManager();
  glTextMgr* m = glTextMgr::mpMgr;
  glTextMgr::print(10, 10, 1, 1, 1, 1, glTextBase::LEFT, "%s %d", "score", 42);
  ASSERT_EQ(m->queuedCount, 1);
  EXPECT_STREQ(m->queuedList[0]->text, "score 42");
  EXPECT_EQ(m->queuedList[0]->textObj, nullptr) << "no bitmap font set yet";

  std::string longText(100, 'x');
  glTextMgr::print(0, 0, 1, 1, 1, 1, glTextBase::LEFT, "%s", longText.c_str());
  EXPECT_EQ(strlen(m->queuedList[1]->text), 63u);

  glTextMgr::Render(nullptr);
  EXPECT_EQ(m->queuedCount, 2) << "no pass runs before a font set is added";
  Fontset set{TextCrc("none"), 1.05f, nullptr};
  glTextMgr::maFonts.set = &set;  // current, though the test draws nothing with it
  glTextMgr::Render(nullptr);
  EXPECT_EQ(m->queuedCount, 0);
  EXPECT_EQ(m->drawnCount, 2);
  EXPECT_EQ(m->freeCount, glTextMgr::MAX_LINES - 2) << "drawn elements wait for the next pass";
  glTextMgr::Render(nullptr);
  EXPECT_EQ(m->freeCount, glTextMgr::MAX_LINES);

  // All elements are free again here, so the first 100 of the 120 prints find one.
  for (int i = 0; i < 120; i++) glTextMgr::print(0, 0, 1, 1, 1, 1, glTextBase::LEFT, "%d", i);
  EXPECT_EQ(m->queuedCount, glTextMgr::MAX_LINES) << "lines past 100 are dropped";
  // set is a local, so the manager must not keep pointing at it when TearDown destroys the
  // manager.
  glTextMgr::maFonts.set = nullptr;
}

// A is left alone after caching while B is marked as used before each Update. A must last while
// its age is below 91 frames and be gone by the end of the 260.
TEST_F(TextTest, GlyphsExpireOnlyWhenTheirBucketComesRoundUnused) {
  StartManager();
  InHeap([] {
    u32 start = glTextMgr::GetFrameCount();
    u32 keyA = glTextMgr::ComputeKeyCodeForCache('A', 16, 16), keyB = glTextMgr::ComputeKeyCodeForCache('B', 16, 16);
    glTextMgr::CacheStringTextureBuffers("AB");
    int bucketA = (int)(keyA % glTextMgr::CACHE_BUCKETS);
    bool aFreedEarly = false;
    for (int f = 0; f < 260; f++) {
      glTextMgr::FindGlyph(keyB)->lastUse = glTextMgr::GetFrameCount();  // B is drawn every frame
      // Taken before this turn's Update, so a missing A was removed by an earlier one.
      u32 age = glTextMgr::GetFrameCount() - start;
      if (!glTextMgr::FindGlyph(keyA) && age < 91) aFreedEarly = true;
      glTextMgr::Update(1.0f / 60);
    }
    EXPECT_FALSE(aFreedEarly);
    EXPECT_EQ(glTextMgr::FindGlyph(keyA), nullptr) << "bucket " << bucketA;
    EXPECT_NE(glTextMgr::FindGlyph(keyB), nullptr);
    EXPECT_FALSE(glIsTexture(keyA)) << "an expired glyph's texture goes with it";
  });
}

TEST_F(TextTest, RefusedFontsLeaveAManagerThatDrawsNothing) {
  OSHostSetReportEnabled(false);
  std::vector<u8> truncated(TextTest_Font().begin(), TextTest_Font().begin() + 2000);
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    bool write;
  };
  const Case cases[] = {
      {"missing file", {}, false},
      {"empty file", {}, true},
      {"not a font", std::vector<u8>(4000, 0x5A), true},
      {"cut short", truncated, true},
      {"larger than the buffer", Test_ReadFile(kTestFontSource), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // c is a reference into the array, so the subtraction gives its index and the files are named
    // bad/0 to bad/4.
    std::string name = std::string("bad/") + std::to_string(&c - cases);
    if (c.write) WriteDiscFile(name + ".ttf", c.bytes);
    // The file was written after SetUp's mount, so the disc is mounted again.
    Mount();
    std::string desc = "<freetype name=\"ingame\"><font file=\"" + name + "\"/></freetype>";
    StartManager(desc.c_str());
    EXPECT_FALSE(glTextMgr::IsFreetypeReady());
    InHeap([] {
      glTextMgr::printNow(0, 0, 1, 1, 1, 1, glTextBase::LEFT, kNormal, "still %s", "safe");
      glTextMgr::printWrap(0, 0, 10, 100, 1, 1, 1, 1, glTextBase::LEFT, kNormal, "no font");
      glTextMgr::Update(1.0f / 60);
    });
    // The next case starts its own manager under the same descriptor name, so both the manager and
    // the descriptor go first.
    glTextMgr::Destroy();
    DescMgr::Flush(1);
  }
}

// The sweep repeats the first lambda with a later allocation in the private heap failing each
// time, and the second lambda cleans up and checks after each run.
TEST_F(TextTest, AllocationFailuresLeaveNoLeakAndSoundHeaps) {
  OSHostSetReportEnabled(false);
  AddDescs(kIngame);
  // Measured after the descriptors are added and before a manager exists, so it is the level each
  // Destroy must return to.
  u32 before2 = Heap_Avail(Mem_pCore2Heap, 0);
  bool completed = false;
  Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        glTextMgr::Create();
        for (int i = 0; i < 2; i++) glTextMgr::Update(1.0f / 60);
        glTextMgr::CacheStringTextureBuffers("Hello");
        glTextMgr::print(1, 2, 1, 1, 1, 1, glTextBase::LEFT, "Hello");
        glTextMgr::WordWrap("Hello world", 30.0f);
      },
      [&](int n, bool hit) {
        // A run in which no allocation was made to fail is the complete one, and only there must
        // the font and its glyphs be present.
        completed = !hit;
        {
          HeapScope in(heap);
          if (completed) {
            EXPECT_TRUE(glTextMgr::IsFreetypeReady());
            EXPECT_NE(glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache('H', 16, 16)), nullptr);
          }
          glTextMgr::Destroy();
        }
        ASSERT_EQ(Heap_Avail(Mem_pCore2Heap, 0), before2) << "MEM2 leak after failing allocation " << n;
      },
      {.heap = heap, .limit = 2000});
  // Without this, a sweep that stopped at its limit would pass without having seen a full run.
  EXPECT_TRUE(completed);
}
