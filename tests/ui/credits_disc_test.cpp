// The sample disc's credits through the real loaders: its descs, the baked
// credits file read by the file database's handler and the baked font under
// the text manager. Every character the credits print has a glyph, a frame
// of the credits shows their text, and the blank lines they start with draw
// nothing.

#include <ft2build.h>
#include FT_FREETYPE_H
#include <set>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/db.h"
#include "core/db_fix.h"
#include "gfx/gl.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "tests/gfx/text_fixture.h"
#include "tests/tools/baked_disc.h"
#include "tests/ui/ui_fixture.h"
#include "ui/datahandlers.h"
#include "ui/scrollcredits.h"

namespace {

class CreditsDiscTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    if (HasFatalFailure()) return;
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(InHeap([] { return RenderMgr_New(); }), nullptr);
    ScrollCreditsDesc_Register();
    for (const char* f : {"global/ingame.ttf", "global/credits.cre"}) {
      std::vector<u8> bytes = Test_ReadFile(BakedDisc() + "/" + f);
      ASSERT_FALSE(bytes.empty()) << f;
      WriteDiscFile(f, bytes);
    }
    Mount();
    ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/universe.ddf", 10000));
    DescMgr::Fixup();
    StartManager("<descriptors></descriptors>");  // the font desc came with universe.ddf
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
    AddPlainFontSet();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InHeap([] { return DB_New(Dataset_Fixup, Dataset_Fixdown); }));
    ASSERT_TRUE(Ui_RegisterDataHandlers());
    InHeap([] {
      ScrollCredits::Create();
      for (int i = 0; i < 100 && DB_Pending() > 0; i++) Frames(1);
      return 0;
    });
    ASSERT_NE(ScrollCredits::mpSC, nullptr);
    ASSERT_NE(ScrollCredits::mpText, nullptr) << "the credits file arrived";
  }

  void TearDown() override {
    ScrollCredits::Destroy();
    glTextMgr::Destroy();
    ReleasePlainFontSet();
    InHeap([] {
      RenderMgr_HostDestroy();
      return 0;
    });
    TextTest::TearDown();
  }

  static ScrollCredits* SC() { return ScrollCredits::mpSC; }

  // One frame of the credits over a flat grey scene: the number of pixels
  // that differ from the backdrop under the credits' tint.
  int TextPixels() {
    glClear(3);
    OverlayTest_Backdrop(0.5f, 0.5f, 0.5f);
    ScrollCredits::Render();
    InHeap([] {
      RenderMgr_Render();
      return 0;
    });
    std::vector<u8> rgba;
    GXHostReadEFB(&rgba);
    int n = 0;
    for (size_t i = 0; i + 4 <= rgba.size(); i += 4)
      for (int k = 0; k < 3; k++)
        if (rgba[i + k] != rgba[k]) {
          n++;
          break;
        }
    return n;
  }
};

TEST_F(CreditsDiscTest, EveryCharacterOfTheCreditsHasAGlyph) {
  // Scroll a pixel at a time; a record that moved down was refilled with
  // the next credits line.
  std::vector<std::string> lines;
  for (int step = 0; step < 100000 && SC()->mEndRefills == 0; step++) {
    f32 before[ScrollCredits::MAX_LINES];
    for (int i = 0; i < SC()->mNumLines; i++) before[i] = SC()->maLines[i].y;
    ScrollCredits::Update(nullptr, SC()->mStepTime * 1.0001f);
    for (int i = 0; i < SC()->mNumLines; i++)
      if (SC()->maLines[i].y < before[i] && SC()->mEndRefills == 0) lines.push_back(SC()->maLines[i].text);
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Quickstep") << "the first line, its header escape applied";

  std::set<u8> chars;
  for (const std::string& l : lines) chars.insert(l.begin(), l.end());
  ASSERT_GT(chars.size(), 20u);
  for (u32 size : {glTextMgr::SIZE_NORMAL, glTextMgr::SIZE_BIG}) {
    glTextMgr::SetSize(Keystone::Crc32((int)size));
    for (const std::string& l : lines) InHeap([&] { glTextMgr::CacheStringTextureBuffers(l.c_str()); });
    for (u8 c : chars) {
      EXPECT_NE(FT_Get_Char_Index(glTextMgr::m_Face, c), 0u) << "'" << (char)c << "' is in the font";
      EXPECT_NE(glTextMgr::FindGlyph(glTextMgr::CurrentKey(c)), nullptr) << "'" << (char)c << "' is cached";
    }
  }
}

TEST_F(CreditsDiscTest, AFrameOfTheCreditsShowsTextAndTheBlankLinesNone) {
  EXPECT_EQ(TextPixels(), 0) << "the blank lines (a space and a line feed) draw nothing";

  // Frames until a line of text is fully faded in.
  const ScrollCreditsDesc* d = SC()->mpDesc;
  bool shown = false;
  for (int f = 0; f < 60 * 20 && !shown; f++) {
    ScrollCredits::Update(nullptr, 1.0f / 60);
    for (int i = 0; i < SC()->mNumLines; i++) {
      const ScrollCredits::Line& l = SC()->maLines[i];
      shown = shown || (l.text[0] > ' ' && l.y >= d->fadeInEndY * ORTHO_H && l.y <= d->fadeOutStartY * ORTHO_H);
    }
  }
  ASSERT_TRUE(shown);
  EXPECT_GT(TextPixels(), 100);
}

}  // namespace
