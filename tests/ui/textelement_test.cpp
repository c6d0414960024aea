// Text element tests: construction (substitution, arguments, alignment),
// the safe formatting of texts that carry printf directives, the script
// methods, and drawing through the text manager (a differential check
// against the text manager's own wrapped print).

#include "ui/textelement.h"

#include <cstring>

#include "core/inplay.h"
#include "gfx/draw.h"
#include "gfx/fontset.h"
#include "gfx/matrix.h"
#include "gfx/mffontdesc.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/text_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/texwriter.h"

namespace {

TextElement* MakeText(const char* text, int count = 0, const float* args = nullptr, u32 align = 0x35D3B237) {
  return new TextElement(100, 200, 0, text, 300, 20, (int)align, Keystone::Crc32((int)glTextMgr::SIZE_NORMAL), 1, 1, 1,
                         1, 1, 0, count, args);
}

TEST_F(OverlayTest, TextConstructionSubstitutesAndConvertsArguments) {
  TextElement* none = MakeText(nullptr);
  EXPECT_STREQ(none->mText, "");
  delete none;
  TextElement* plain = MakeText("mail @1%.1f me");  // no arguments: the at sign stays
  EXPECT_STREQ(plain->mText, "mail @1%.1f me");
  delete plain;
  const float values[4] = {2.5f, -3.0f, 5e9f, 7.9f};
  TextElement* e = MakeText("a @0%.1f b @1%.0f c @9%.1f %u", 4, values);
  EXPECT_STREQ(e->mText, "a 2.5 b -3 c @9%.1f %u");  // index 9 is no argument
  EXPECT_EQ(e->maArgs[0], 2u);
  EXPECT_EQ(e->maArgs[1], 0u);           // negative gives 0
  EXPECT_EQ(e->maArgs[2], 0xFFFFFFFFu);  // 2^32 or more saturates
  EXPECT_EQ(e->maArgs[3], 7u);
  delete e;
  const float six[6] = {1, 2, 3, 4, 5, 6};
  TextElement* many = MakeText("%u", 6, six);
  EXPECT_EQ(many->mArgCount, 6);
  EXPECT_EQ(many->maArgs[3], 4u);
  delete many;
  std::string longText(400, 'x');
  TextElement* cut = MakeText(longText.c_str());
  EXPECT_EQ(strlen(cut->mText), 255u);
  delete cut;
  const struct {
    u32 hash, flags;
  } aligns[] = {{0x66D24070, 1}, {0x0432BEA9, 10}, {0x2FB421BE, 20}, {0xE61BB83E, 36}, {0x12345678, 0}};
  for (const auto& a : aligns) EXPECT_EQ(TextElement::AlignmentFlags(a.hash), a.flags) << std::hex << a.hash;
}

TEST(TextElementFormat, OnlyIntegerConversionsTakeArguments) {
  const u32 args[4] = {3, 7, 0xFFFFFFFFu, 65};
  const struct {
    const char* text;
    int count;
    const char* out;
  } cases[] = {
      {"%u of %u", 2, "3 of 7"},
      {"%d|%x|%c", 4, "3|7|\xff"},  // three conversions take the first three
      {"[%4u] %-3d|", 2, "[   3] 7  |"},
      {"%lu %hd %02X", 3, "3 7 FFFFFFFF"},
      {"100%% done %u", 1, "100% done 3"},
      {"%u %u %u", 1, "3 %u %u"},     // no argument left: shown as written
      {"%s and %n", 4, "%s and %n"},  // never read as pointers
      {"%f %*d %1$d %llu", 4, "%f %*d %1$d %llu"},
      {"trailing %", 4, "trailing %"},
      {"%u", 0, "%u"},
  };
  for (const auto& c : cases) {
    char out[64];
    TextElement::FormatText(out, sizeof out, c.text, c.count, args);
    EXPECT_STREQ(out, c.out) << c.text;
  }
  char small[6];
  TextElement::FormatText(small, sizeof small, "%u%u%u%u", 4, args);
  EXPECT_STREQ(small, "37429");
}

TEST_F(OverlayTest, TextScriptMethods) {
  ASSERT_TRUE(
      Script("function args2(t) t:setargs(5, 6) end function args0(t) t:setargs() end "
             "function args5(t) t:setargs(1, 2, 3, 4, 5) end function raw(t, a) t:val16(a) end "
             "function scale(t, x, y) t:setscale(x, y) end function temp(t, x, y) t:settempscale(x, y) end "
             "function restore(t) t:restore() end function fh(t) return t:getfontheight() end "
             "function colour(t, r, g, b) t:setcolor(r, g, b) end"));
  TextElement* e = MakeText("%u");
  VM::VMObject* t = Add(e);
  e->maArgs[2] = 9;
  Call("args2", {Tab(t)});
  EXPECT_EQ(e->mArgCount, 2);
  EXPECT_EQ(e->maArgs[0], 5u);
  EXPECT_EQ(e->maArgs[1], 6u);
  EXPECT_EQ(e->maArgs[2], 0u);
  Call("args5", {Tab(t)});
  EXPECT_EQ(e->mArgCount, 5);
  EXPECT_EQ(e->maArgs[3], 4u);
  Call("args0", {Tab(t)});
  EXPECT_EQ(e->mArgCount, 0);
  Call("raw", {Tab(t), Num(1.0f)});
  EXPECT_EQ(e->maArgs[0], 0x3F800000u);  // the number's bits
  const u32 key = InPlay_NameKey("textelement_setscale");
  const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
  Call("scale", {Tab(t), Num(2), Num(3)});
  Call("scale", {Tab(t), Num(2), Num(3)});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, 1u) << "the second: the scale it holds, no work";
  Call("temp", {Tab(t), Num(0.5f), Num(2)});
  Call("temp", {Tab(t), Num(0.5f), Num(2)});
  EXPECT_FLOAT_EQ(e->mScaleX, 0.5f);
  EXPECT_FLOAT_EQ(e->mScaleY, 12);
  Call("restore", {Tab(t)});
  EXPECT_FLOAT_EQ(e->mScaleX, 2);
  EXPECT_FLOAT_EQ(e->mScaleY, 3);
  e->mLineHeight = 24;
  Call("scale", {Tab(t), Num(1), Num(1)});
  const float one = NumOf(Call("fh", {Tab(t)}));
  Call("scale", {Tab(t), Num(1), Num(2)});
  EXPECT_FLOAT_EQ(one, 0.05f);
  EXPECT_FLOAT_EQ(NumOf(Call("fh", {Tab(t)})), 2 * one);
  Call("colour", {Tab(t), Num(0.25f), Num(0.5f), Num(0.75f)});
  EXPECT_FLOAT_EQ(e->mBlue, 0.75f);
  // After removal the table (kept by its holder) holds no element: the
  // methods touch nothing.
  VM::LockObject(t);
  Overlay::mpOverlay->RemoveElement(e);
  Call("args2", {Tab(t)});
  Call("restore", {Tab(t)});
  EXPECT_EQ(Call("fh", {Tab(t)}).type, VM::T_NIL);
  VM::UnlockObject(t);
}

// The element draws what the text manager's own wrapped print draws for
// the formatted text, at its scale, and leaves the manager's scale alone.
class TextElementRenderTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    StartManager();
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
    AddPlainFontSet();
    if (HasFatalFailure()) return;
  }
  void TearDown() override {
    glTextMgr::Destroy();
    ReleasePlainFontSet();
    TextTest::TearDown();
  }
  // A digest of the frame drawn by draw (whole frames would not fit the
  // fixture's heaps).
  template <class Fn>
  u64 Frame(Fn draw) {
    glClear(4);
    GL_PushOrtho();
    InHeap([&] {
      draw();
      return 0;
    });
    GL_PopOrtho();
    u64 h = 1469598103934665603ull;
    {
      std::vector<u8> efb;
      GXHostReadEFB(&efb);
      for (u8 b : efb) h = (h ^ b) * 1099511628211ull;
    }
    return h;
  }
};

TEST_F(TextElementRenderTest, DrawsTheFormattedTextAtItsScale) {
  const float args[2] = {42, 7};
  TextElement* e = InHeap([&] {
    return new TextElement(40, 300, 0, "Score %u of %u, 100%% %s", 200, 24, 0x0432BEA9,
                           Keystone::Crc32((int)glTextMgr::SIZE_NORMAL), 1.0f, 0.5f, 0.25f, 1.0f, 1, 0, 2, args);
  });
  e->mScaleX = 1.5f;
  e->mScaleY = 2.0f;
  glTextMgr::SetScale(0.75f, 0.5f);
  const u64 element = Frame([&] { e->RenderElement(); });
  float sx, sy;
  glTextMgr::GetScale(sx, sy);
  EXPECT_EQ(sx, 0.75f);
  EXPECT_EQ(sy, 0.5f);
  const u64 direct = Frame([] {
    glTextMgr::SetScale(1.5f, 2.0f);
    // The line step: one line of the normal size (16) at scale 2, more than
    // the element's height.
    glTextMgr::printWrapNow(40, 300, 32, 200, 1.0f, 0.5f, 0.25f, 1.0f, 10, Keystone::Crc32((int)glTextMgr::SIZE_NORMAL),
                            "%s", "Score 42 of 7, 100% %s");
    glTextMgr::SetScale(0.75f, 0.5f);
  });
  const u64 empty = Frame([] {});
  EXPECT_NE(direct, empty);  // the text is visible
  EXPECT_EQ(element, direct);
  // Five arguments draw nothing.
  e->mArgCount = 5;
  EXPECT_EQ(Frame([&] { e->RenderElement(); }), empty);
  InHeap([&] {
    delete e;
    return 0;
  });
}

// A text wider than its box goes on to the line below, at the normal and the
// big size, with the height as the menus pass it (a fraction of the screen,
// unconverted): each line stands in rows of its own, never over the one
// before it.
TEST_F(TextElementRenderTest, AWrappedTextGoesOnToTheLineBelow) {
  struct Case {
    u32 size;
    float width;
    const char* text;
    bool wraps;
  } cases[] = {
      {glTextMgr::SIZE_NORMAL, 400, "The game was not saved.", false},
      {glTextMgr::SIZE_NORMAL, 200, "There is not enough free space in the system memory.", true},
      {glTextMgr::SIZE_BIG, 400, "Choose a world", false},
      {glTextMgr::SIZE_BIG, 200, "The saved game could not be loaded", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextElement* e = InHeap([&] {
      return new TextElement(40, 300, 0, c.text, c.width, 0.045f, 0x66D24070, Keystone::Crc32((int)c.size), 1.0f, 1.0f,
                             1.0f, 1.0f, 1, 0, 0, nullptr);
    });
    Frame([&] { e->RenderElement(); });
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    const u32 w = 640, h = (u32)(efb.size() / 4 / w);
    // The bands of rows that hold ink, from the top.
    std::vector<std::pair<u32, u32>> bands;
    for (u32 y = 0; y < h; y++) {
      bool ink = false;
      for (u32 x = 0; x < w && !ink; x++) ink = efb[(y * w + x) * 4] > 96;
      if (!ink) continue;
      if (!bands.empty() && bands.back().second + 1 >= y)
        bands.back().second = y;
      else
        bands.push_back({y, y});
    }
    u8 glyphW = 0, glyphH = 0;
    glTextMgr::SetSize(Keystone::Crc32((int)c.size));
    glTextMgr::GetSize(glyphW, glyphH);
    ASSERT_FALSE(bands.empty()) << "the text is drawn";
    EXPECT_EQ(bands.size() > 1, c.wraps) << bands.size() << " lines";
    for (const auto& [top, bottom] : bands) EXPECT_LE(bottom - top, glyphH * 3 / 2u) << "a line drawn over another";
    InHeap([&] {
      delete e;
      return 0;
    });
  }
}

}  // namespace
