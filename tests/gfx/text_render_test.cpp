// Text through the whole stack: the button font from its "font" desc (text
// and binary forms through DescMgr) fixed up against a texture loaded by
// the file database, TrueType glyphs rasterised into the cache, queued lines
// drawn in render bin 14 and immediate prints, compared as pixels with
// tests/data/text; text-object alignment, icon sizes and paged prints.

#include <cstring>

#include "core/boot_all.h"
#include "core/byteorder.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "gfx/texstr.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/text_fixture.h"
#include "tools/bakelib/dataset_writer.h"
#include "tools/bakelib/descwriter.h"
#include "tools/bakelib/texwriter.h"

namespace {

// The numbers in st are left, right, top and bottom in whole texels, both ends included, so "16 31
// 0 15" is a 16 x 16 icon. Codes 1, 2, 16 and 17 lie side by side on the 64-wide sheet. Code 99
// sits inside a section the reader does not know, and the first test expects it to be passed over.
// In font_edges, code 6 has fractional texels.
const char kButtonDesc[] = R"(<descriptors>
<font name="font_button" texture="buttons">
  <char id="1" st="0 15 0 15"/>
  <char id="2" st="16 31 0 15"/>
  <unknown><char id="99" st="1 2 3 4"/></unknown>
  <char id="16" st="32 47 0 15"/>
  <char id="17" st="48 63 0 15"/>
</font>
<font name="font_edges" texture="square">
  <char id="5" st="0 15 0 15"/>
  <char id="6" st="10.7 20.2 0 0"/>
</font>
</descriptors>)";

// Wrapped here because the immediate prints take the size as a Crc32, while the queued print calls
// take no size.
const Keystone::Crc32 kNormal((int)glTextMgr::SIZE_NORMAL);
const Keystone::Crc32 kBig((int)glTextMgr::SIZE_BIG);

// An I8 texture record: icon k of the 64 x 16 button sheet is a frame, a
// disc, a cross and a checker; "square" is 256 x 256 and plain.
std::vector<u8> I8Texture(u16 w, u16 h, bool icons) {
  // The plain texture keeps this even 200. With icons the loop below overwrites the whole sheet
  // with 0 or 255.
  std::vector<u8> linear((size_t)w * h, 200);
  for (int y = 0; icons && y < h; y++)
    for (int x = 0; x < w; x++) {
      // The icon number k comes from the column and u is the column inside the icon. For x = 37, k
      // is 2 (the cross) and u is 5. The sheet is one icon high, so v is simply y.
      int k = x / 16, u = x % 16, v = y;
      // The frame is two texels thick on every side: columns and rows 0, 1, 14 and 15 are lit. The
      // alignment test looks for these lit sides, so changing the thickness moves what it
      // measures.
      bool on = k == 0   ? (u < 2 || u > 13 || v < 2 || v > 13)
                : k == 1 ? ((u - 8) * (u - 8) + (v - 8) * (v - 8) < 36)
                : k == 2 ? (u == v || u == 15 - v || u + 1 == v)
                         : ((u / 4 + v / 4) % 2 == 0);
      linear[(size_t)y * w + x] = on ? 255 : 0;
    }
  std::vector<u8> tiled(linear.size());
  // The texture record holds its texels in the hardware's tile order, while the loop above wrote
  // them row by row.
  SwizzleI8(w, h, linear.data(), tiled.data());
  TexRomDesc d;
  d.formatWord = 0x10810000u;  // I8
  d.width = w;
  d.height = h;
  return TexWriter_Build(d, tiled);
}

// The desc record in the disc's byte order.
std::vector<u8> BigEndian(const MFFontDesc& d) {
  // Starts as zeros, so bytes that are not written below, such as those between the texture key
  // and the glyph table, have a known value.
  std::vector<u8> out(sizeof d, 0);
  // The name is bytes and needs no swapping; the numbers after it are written one at a time in
  // big-endian order.
  memcpy(out.data(), d.name, sizeof d.name);
  WriteBE32(&out[256], d.textureCrc);
  for (u32 i = 0; i < FONT_MAX_GLYPHS; i++) {
    // The glyph table begins at byte 272 with 20 bytes a glyph: a code and four floats. Glyph 2
    // therefore starts at 312. These offsets must follow the layout of MFFontDesc if that changes.
    u8* p = &out[272 + 20 * i];
    WriteBE32(p, d.glyphs[i].code);
    WriteBEF32(p + 4, d.glyphs[i].left);
    WriteBEF32(p + 8, d.glyphs[i].top);
    WriteBEF32(p + 12, d.glyphs[i].right);
    WriteBEF32(p + 16, d.glyphs[i].bottom);
  }
  return out;
}

// The texture records' fix-up as the texture loader does it: checked, then
// registered with the GL layer under their key.
int RegisterTexture(void* record, u32 key, u32 size, void*) {
  // Returning 0 refuses the record before the GL layer hears of it; 1 accepts it.
  if (!TexRom_IsValid(static_cast<TexRom*>(record), size)) return 0;
  GL_AddTexRom(static_cast<TexRom*>(record), key);
  return 1;
}
// The counterpart of RegisterTexture: it takes the record out of the GL layer under the same key
// when the dataset goes away.
int RemoveTexture(void* record, u32 key, u32, void*) {
  GL_RemoveTex(static_cast<TexRom*>(record), key);
  return 1;
}

// Fixture for text drawn with real textures. LoadFonts brings textures and font descs in,
// StartWithButtons adds the text manager and a font set on top, and TearDown takes these apart
// again. Tests that check only the descs call LoadFonts alone.
class TextRenderTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(InHeap([] { return RenderMgr_New(); }), nullptr);
    // Must be in place before LoadFonts loads a dataset, because the texture records reach the GL
    // layer through these two functions.
    ASSERT_TRUE(Dataset_RegisterFixType(DATASET_SLOT_TEXTURES, RegisterTexture, RemoveTexture));
    ASSERT_NE(InHeap([] { return Meadow_Open(64 * 1024); }), nullptr);
  }
  void TearDown() override {
    // The manager goes first because it was given the font set, and the set goes before the
    // database whose texture it was made with.
    glTextMgr::Destroy();
    Fontset_Delete(set);
    DB_Delete();
    // Cleared after DB_Delete, so that RemoveTexture is still registered while the database lets
    // its textures go.
    Dataset_RegisterFixType(DATASET_SLOT_TEXTURES, nullptr, nullptr);
    InHeap([] {
      RenderMgr_HostDestroy();
      Meadow_HostClose();
    });
    // The icon test leaves this at 1, and as a global it would change the widths measured in later
    // tests.
    Quickstep_isWideScreen = 0;
    TextTest::TearDown();
  }

  // Loads the textures through the file database and the font descs in the
  // given form; the fixed-up button desc.
  MFFontDesc* LoadFonts(bool binary) {
    // The keys are the hashes of the names used as texture="..." in the descs; the fix-up finds a
    // font's texture by that key.
    WriteDiscFile("sets/fonts.wii", bake::DatasetImage({{DATASET_SLOT_TEXTURES,
                                                         {{TextCrc("buttons"), I8Texture(64, 16, true)},
                                                          {TextCrc("square"), I8Texture(256, 256, false)}}}}));
    Mount();
    EXPECT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
    DB_QFile(5, "sets/fonts", nullptr, nullptr);
    // Loading takes several frames. The bound of 100 turns a load that never ends into a failed
    // check instead of a hang.
    InHeap([] {
      for (int i = 0; i < 100 && DB_Pending() > 0; i++) Frames(1);
    });
    // The text form is read in both cases, because the binary file is built from the records it
    // produces.
    AddDescs(kButtonDesc);
    if (binary) {
      bakelib::DescFileWriter w;
      for (const char* name : {"font_button", "font_edges"}) {
        auto* d = static_cast<MFFontDesc*>(DescMgr::FindName(name, (int)MFFONTDESC_TYPE));
        // The record is copied before any fix-up, so the binary form carries the texel numbers of
        // the text form and not texture coordinates.
        std::vector<u8> be = BigEndian(*d);
        w.Add(TextCrc(name), MFFONTDESC_TYPE, 2, nullptr, 0, be.data(), (u32)be.size());
      }
      // Drops the descs read from text, so that the lookups below find the ones loaded from the
      // binary file.
      DescMgr::Flush(1);
      EXPECT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
    }
    auto* button = static_cast<MFFontDesc*>(DescMgr::FindName("font_button", (int)MFFONTDESC_TYPE));
    EXPECT_NE(button, nullptr);
    if (!button) return nullptr;
    // The fix-up finds the texture and turns texel rectangles into fractions of its size, so it
    // must come after the textures are loaded and before the glyphs are used.
    MFFontDesc_Fixup(button);
    MFFontDesc_Fixup(DescMgr::FindName("font_edges", (int)MFFONTDESC_TYPE));
    return button;
  }

  // Leaves the button set as the current font. Its ASSERTs return from this method but not from
  // the test that called it.
  void StartWithButtons(bool binary = false) {
    MFFontDesc* d = LoadFonts(binary);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->texture.get(), nullptr);
    StartManager();
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
    // The set takes the texture and glyph table of the desc after its fix-up; the glyphs must
    // already be in texture coordinates.
    set = InHeap([&] { return Fontset_New2("font_button", d->texture.get(), (int)d->textureCrc, d->glyphs); });
    ASSERT_NE(set, nullptr);
    glTextMgr::AddFont(set);
    glTextMgr::SetFont(set);
  }

  static void ClearFrame() { glClear(4); }

  // Made by StartWithButtons and deleted in TearDown. It stays null in a test that calls LoadFonts
  // alone.
  Fontset* set = nullptr;
};

// Both forms must give the same records after the fix-up. Then come the cases of a narrow texture,
// a texture that is not there and a font that names none.
TEST_F(TextRenderTest, FontDescsReadTheSameInBothFormsAndFixUpAgainstTheirTexture) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    MFFontDesc* d = LoadFonts(binary);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "font_button");
    EXPECT_EQ(d->textureCrc, TextCrc("buttons"));
    EXPECT_EQ(d->glyphs[0].code, 1u);
    EXPECT_EQ(d->glyphs[2].code, 16u) << "rows inside other sections are skipped";
    // The desc has four valid rows, so the fifth glyph still has code 0.
    EXPECT_EQ(d->glyphs[4].code, 0u);
    EXPECT_FLOAT_EQ(d->glyphs[1].left, 16.0f / 64);
    // The right edge is one past the last texel: st 16 to 31 gives (31 + 1) / 64 = 0.5. In the
    // same way the bottom is (15 + 1) / 16 = 1.
    EXPECT_FLOAT_EQ(d->glyphs[1].right, 32.0f / 64);
    EXPECT_FLOAT_EQ(d->glyphs[1].bottom, 1.0f);

    auto* e = static_cast<MFFontDesc*>(DescMgr::FindName("font_edges", (int)MFFONTDESC_TYPE));
    ASSERT_NE(e, nullptr);
    // The same 16 texels are a smaller fraction here, since the divisor is the size of the font's
    // own texture.
    EXPECT_FLOAT_EQ(e->glyphs[0].right, 16.0f / 256);
    EXPECT_FLOAT_EQ(e->glyphs[0].bottom, 16.0f / 256);
    FontPage* page = FontPage_New2(0, e->texture.get(), 7, e->glyphs);
    ASSERT_NE(page, nullptr);
    // The page turns the fractions back into pixels: 16 / 256 of a 256-wide texture is 16.
    EXPECT_FLOAT_EQ(FontPage_SpaceX(page, 5), 16.0f);
    EXPECT_EQ(FontPage_GridH(page), 16);
    EXPECT_EQ(FontPage_CharST(page, 12345), page->quadData[0]) << "a missing code draws glyph 0";
    FontPage_Delete(page);
    // The next pass loads the same files and names again, so the database and both groups of descs
    // are emptied here.
    DB_Delete();
    DescMgr::Flush(1);
    DescMgr::Flush(2);
  }
  // The 64-wide case: st 10.7 .. 20.2.
  MyBitmapST g[FONT_MAX_GLYPHS] = {};
  MFFontDesc narrow{};
  narrow.glyphs[0] = {1, 10.7f, 0.0f, 20.2f, 0.0f};
  WriteDiscFile("sets/narrow.wii",
                bake::DatasetImage({{DATASET_SLOT_TEXTURES, {{TextCrc("narrow"), I8Texture(64, 16, false)}}}}));
  Mount();
  ASSERT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
  DB_QFile(5, "sets/narrow", nullptr, nullptr);
  InHeap([] {
    for (int i = 0; i < 100 && DB_Pending() > 0; i++) Frames(1);
  });
  // This desc is built by hand and not held by DescMgr; the key alone ties it to its texture.
  narrow.textureCrc = TextCrc("narrow");
  MFFontDesc_Fixup(&narrow);
  // Fractional texels are cut to whole ones first: 10.7 becomes 10, and 10 / 64 is 160 / 1024.
  EXPECT_FLOAT_EQ(narrow.glyphs[0].left, 160.0f / 1024);
  // 20.2 becomes 20, plus one for the inclusive end: 21 / 64 is 336 / 1024.
  EXPECT_FLOAT_EQ(narrow.glyphs[0].right, 336.0f / 1024);
  (void)g;

  // The missing texture below is intended, so its report is kept out of the test's output.
  OSHostSetReportEnabled(false);
  MFFontDesc missing{};
  missing.textureCrc = TextCrc("nowhere");
  missing.glyphs[0] = {1, 3.0f, 0.0f, 5.0f, 0.0f};
  MFFontDesc_Fixup(&missing);
  EXPECT_EQ(missing.texture.get(), nullptr);
  EXPECT_EQ(missing.glyphs[0].left, 3.0f) << "no texture: the record stays as it was";
  // A set can be made without a texture, but it then has no page, and AddFont leaves the manager's
  // font slot null.
  Fontset* orphan = Fontset_New2("orphan", nullptr, 0, missing.glyphs);
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(Fontset_GetPage(orphan), nullptr);
  glTextMgr::AddFont(orphan);
  EXPECT_EQ(glTextMgr::maFonts.set, nullptr) << "a set without a page is refused";
  Fontset_Delete(orphan);

  // A font that leaves its page out is told once as that field left out.
  OSHostSetReportEnabled(true);
  AddDescs("<descriptors><font name=\"font_bare\"><char id=\"1\" st=\"0 1 0 1\"/></font></descriptors>");
  auto* bare = static_cast<MFFontDesc*>(DescMgr::FindName("font_bare", (int)MFFONTDESC_TYPE));
  ASSERT_NE(bare, nullptr);
  testing::internal::CaptureStderr();
  MFFontDesc_Fixup(bare);
  // The second call must add nothing: the whole captured output is compared with a single line, so
  // a repeated report would fail.
  MFFontDesc_Fixup(bare);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string line = "Data: Error, the record 'font_bare' (font) names no texture: its field 'texture' is left out\n";
  EXPECT_EQ(out, line);
}

TEST_F(TextRenderTest, QueuedAndImmediateTextMatchTheReference) {
  StartWithButtons();
  ClearFrame();
  // Bytes 1 and 2 are icon codes from the button font, mixed with ordinary letters and format
  // conversions in one line.
  glTextMgr::print(40, 420, 1.0f, 1.0f, 1.0f, 1.0f, glTextBase::LEFT, "Hello, %s! \x01 \x02 %d", "World", 42);
  // Bytes 0x10 and 0x11 are icon codes 16 and 17. With RIGHT, x = 600 is where the line ends.
  glTextMgr::print(600, 380, 1.0f, 0.8f, 0.2f, 1.0f, glTextBase::RIGHT, "Right \x10\x11 aligned");
  // The high bytes are accented letters in Latin-1, and the alpha of 0.7 tests blending as well.
  glTextMgr::print(320, 340, 0.4f, 1.0f, 0.6f, 0.7f, glTextBase::CENTRE, "Centred: \xC9t\xE9 \xE0 la plage");
  // The three lines above are only queued. They are drawn when RenderMgr_Render reaches bin 14 and
  // runs this callback.
  RenderObj_AddCB(14, 0, glTextMgr::Render, nullptr, nullptr);
  InHeap([] { RenderMgr_Render(); });
  // Immediate prints draw at once and outside the render manager, so the test sets the
  // orthographic view itself.
  GL_PushOrtho();
  InHeap([] {
    glTextMgr::printNow(40, 250, 1, 1, 1, 1, glTextBase::LEFT, kBig, "Big \x01 text");
    // The argument itself holds conversions. It must come out as the plain characters "%s %n", so
    // the text must not be formatted a second time.
    glTextMgr::printWrapNow(40, 200, 20, 260, 0.9f, 0.9f, 0.5f, 1.0f, glTextBase::LEFT, kNormal,
                            "A longer line of text that wraps onto more lines, 100%% safe: %s", "%s %n");
  });
  GL_PopOrtho();
  GLTest_ExpectMatchesReference("../text/lines");
}

// Both frames use the font from the binary file. The first is drawn by an immediate print and the
// second by the queue, and they must agree in every byte.
TEST_F(TextRenderTest, BinaryFontDescsDrawTheSameIcons) {
  StartWithButtons(true);
  ClearFrame();
  GL_PushOrtho();
  InHeap([] { glTextMgr::printNow(40, 420, 1, 1, 1, 1, glTextBase::LEFT, kNormal, "Hello, World! \x01 \x02 42"); });
  GL_PopOrtho();
  std::vector<u8> binary;
  // The frame has to be read back before the next clear wipes it.
  GXHostReadEFB(&binary);
  ClearFrame();
  glTextMgr::print(40, 420, 1, 1, 1, 1, glTextBase::LEFT, "Hello, World! \x01 \x02 42");
  // Called directly, without the render manager, to draw the line just queued.
  glTextMgr::Render(nullptr);
  std::vector<u8> queued;
  GXHostReadEFB(&queued);
  EXPECT_TRUE(binary == queued) << "an immediate print draws what the queued line draws";
}

TEST_F(TextRenderTest, TextObjectsAlignAndIconsWiden) {
  StartWithButtons();
  // This is the manager's own text object, borrowed to measure with.
  TexStr* ts = glTextMgr::maFonts.text;
  ASSERT_NE(ts, nullptr);
  // The size is worked out from cached glyphs, so the letters must be in the cache first.
  InHeap([] { glTextMgr::CacheStringTextureBuffers("wide"); });
  ts->text = "wide";
  ts->scaleX = ts->scaleY = 1.0f;
  TexStr_CalcSize(ts, 16, 0, *glTextMgr::mp_FontBufferCache);
  float w = ts->width;
  ASSERT_GT(w, 0.0f);
  EXPECT_EQ(ts->height, 16.0f);
  // The break is a backslash followed by the letter n, two characters in the string. Two lines of
  // 16 give 32.
  ts->text = "wide\\nwide";
  TexStr_CalcSize(ts, 16, 0, *glTextMgr::mp_FontBufferCache);
  EXPECT_EQ(ts->height, 32.0f);

  // Takes the literal back out of the borrowed object before the manager prints again.
  ts->text = nullptr;
  // The frame icon's first lit column at y = 203 for each alignment of a
  // two-icon text (32 pixels wide) at x = 100, and the last lit column.
  auto litColumns = [](u32 align, int* first, int* last) {
    glClear(4);
    GL_PushOrtho();
    glTextMgr::printNow(100, 200, 1, 1, 1, 1, align, kNormal, "\x01\x01");
    GL_PopOrtho();
    *first = *last = -1;
    for (int x = 0; x < 640; x++) {
      // Text y counts up from the bottom while the pixel rows count down from the top, hence the
      // flip. The threshold of 200 skips dim, filtered edges.
      if (GXHostGetPixel((u32)x, GX_EFB_HEIGHT - 1 - 203).r > 200) {
        if (*first < 0) *first = x;
        *last = x;
      }
    }
  };
  struct Case {
    u32 align;
    int first;
  } cases[] = {{glTextBase::LEFT, 100}, {glTextBase::RIGHT, 100 - 32}, {glTextBase::CENTRE, 100 - 16}};
  // The text is 2 x 16 = 32 wide, so at x = 100 it begins at 100, 68 or 84 for left, right and
  // centre.
  for (const Case& c : cases) {
    int first, last;
    InHeap([&] { litColumns(c.align | glTextBase::TOP, &first, &last); });
    EXPECT_EQ(first, c.first) << "align " << c.align;
  }

  // An icon 16 pixels wide: (16 + 0.5) x 1.32 on a wide screen; the pen moves 16 x 1.32.
  for (int wide : {0, 1}) {
    Quickstep_isWideScreen = wide;
    int first, last;
    InHeap([&] { litColumns(glTextBase::LEFT | glTextBase::TOP, &first, &last); });
    float step = wide ? 16 * 1.32f : 16.0f, quad = wide ? 16.5f * 1.32f : 16.5f;
    EXPECT_EQ(first, 100);
    // Normal: 100 + 16 + 16.5 = 132.5, so the last column is 131. Wide: 100 + 21.12 + 21.78 =
    // 142.9, so it is 141. One column less is accepted too.
    int edge = (int)(100 + step + quad) - 1;  // the quad's last column; filtering may dim it
    EXPECT_GE(last, edge - 1) << "wide " << wide;
    EXPECT_LE(last, edge) << "wide " << wide;
  }
}

TEST_F(TextRenderTest, PagedPrintsShowOnePageAtATime) {
  StartWithButtons();
  InHeap([] { glTextMgr::CacheStringTextureBuffers("ABCD"); });
  // Returns the letters drawn at the given time, in drawing order. It knows a letter by its
  // texture: a recorded draw whose first texture is the cached bitmap of that letter.
  auto drawnGlyphs = [](float time) {
    // Without this the records of the call before would be counted again.
    GXHostClearRecords();
    GXHostSetRecording(true);
    GL_PushOrtho();
    glTextMgr::printWrapNowWithTime(10, 300, 20, 600, 1, 1, 1, 1, glTextBase::LEFT, 2, 4.0f, time, kNormal,
                                    "A\\nB\\nC\\nD");
    GL_PopOrtho();
    GXHostSetRecording(false);
    std::string drawn;
    for (const GXHostRecord& r : GXHostRecords()) {
      for (u8 c : {'A', 'B', 'C', 'D'}) {
        const FontBufferCacheElement* g = glTextMgr::FindGlyph(glTextMgr::ComputeKeyCodeForCache(c, 16, 16));
        if (r.kind == GX_REC_DRAW && g && r.textures[0] == g->bitmap) drawn += (char)c;
      }
    }
    return drawn;
  };
  // Four lines at two a page make two pages, which share the 4 seconds: the first shows from 0 up
  // to 2, the second from 2 up to 4. At exactly 2.0 the second page is already up, and at 4.0
  // nothing is drawn.
  EXPECT_EQ(drawnGlyphs(0.0f), "AB");
  EXPECT_EQ(drawnGlyphs(1.9f), "AB");
  EXPECT_EQ(drawnGlyphs(2.0f), "CD");
  EXPECT_EQ(drawnGlyphs(3.9f), "CD");
  EXPECT_EQ(drawnGlyphs(4.0f), "");
  GL_PushOrtho();
  glTextMgr::printWrapNowWithTime(10, 300, 20, 600, 1, 1, 1, 1, glTextBase::LEFT, 0, 4.0f, 1.0f, kNormal, "A");
  GL_PopOrtho();  // a page of no lines draws nothing and ends

  glTextMgr::maFonts.text->scaleY = 1.0f;
  glTextMgr::maFonts.glyphH = 256.0f;
  // A glyph height of 256 counts as 255 a line: 3 x 255 = 765, not 768.
  EXPECT_EQ(glTextMgr::CalcHeight(3), 765.0f);
}

}  // namespace
