// Fixture for the text tests: the streaming fixture's disc folder and
// private heap, the GL layer, the job managers (for the file database),
// DescMgr with the "freetype" and "font" desc types, and the test font (the
// Latin-1 subset of the Debian DejaVuSans) at "fonts/ingame.ttf". The text
// manager is made in the private heap. Expected metrics are taken
// from FreeType itself, never written down.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/crc32.h"
#include "core/db.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/job.h"
#include "gfx/fontset.h"
#include "gfx/gltextmgr.h"
#include "gfx/mffontdesc.h"
#include "host/dvd.h"
#include "tests/core/stream_fixture.h"
#include "tests/gfx/gl_fixture.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/texwriter.h"
#include "tools/bakelib/ttfsubset.h"

inline const char* const kTestFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

inline const std::vector<u8>& TextTest_Font() {
  static const std::vector<u8> font =
      bakelib::TTF_Subset(Test_ReadFile(kTestFontSource), bakelib::TTF_Latin1Codes(), true);
  return font;
}

// The "ingame" FreeType descriptor over the test font.
inline constexpr const char* kTextTestIngame =
    "<descriptors><freetype name=\"ingame\"><font file=\"fonts/ingame\" bigsize=\"20\" normalsize=\"16\" "
    "smallsize=\"12\"/></freetype></descriptors>";

inline u32 TextCrc(const char* s) { return Keystone::Crc32(s).Value(); }

class TextTest : public StreamFixture {
 protected:
  static constexpr const char* kIngame = kTextTestIngame;

  void SetUp() override {
    ASSERT_FALSE(TextTest_Font().empty()) << "the test font needs " << kTestFontSource;
    StreamFixture::SetUp();
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
    JobLib_EnsureManagers();
    ASSERT_TRUE(DescMgr::Create(0x40000));
    ASSERT_TRUE(GLTextMgrDesc_Register());
    ASSERT_TRUE(MFFontDesc_Register());
    WriteDiscFile("fonts/ingame.ttf", TextTest_Font());
    Mount();
  }

  void TearDown() override {
    glTextMgr::Destroy();
    DB_Delete();
    DescMgr::Destroy();
    GXHostSetRecording(false);
    GXHostClearRecords();
    wiiglHostShutdown();
    StreamFixture::TearDown();
  }

  static void AddDescs(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 1); }

  // Makes the manager in the private heap and runs frames until FreeType is
  // set up (or gives up after a few).
  void StartManager(const char* ingame = kIngame) {
    AddDescs(ingame);
    InHeap([] {
      glTextMgr::Create();
      for (int i = 0; i < 3 && !glTextMgr::IsFreetypeReady(); i++) glTextMgr::Update(1.0f / 60);
    });
  }

  static void Frames(int n) {
    for (int i = 0; i < n; i++) JobLib_ExecuteUpdateJobs(1.0f / 60);
  }

  // The font set the immediate prints need: a plain 16 x 16 I8 page without
  // glyphs, added to the manager and made current. Freed by ReleasePlainFontSet.
  void AddPlainFontSet() {
    TexRomDesc d;
    d.formatWord = 0x10810000u;  // I8
    d.width = d.height = 16;
    std::vector<u8> bytes = TexWriter_Build(d, std::vector<u8>(256, 0));
    plainPage = static_cast<TexRom*>(InHeap([&] { return _Mem_AllocAlign((u32)bytes.size(), 5); }));
    ASSERT_NE(plainPage, nullptr);
    memcpy(plainPage, bytes.data(), bytes.size());
    static const MyBitmapST kNoGlyphs[FONT_MAX_GLYPHS] = {};
    plainSet = InHeap([&] { return Fontset_New2("plain", plainPage, (int)TextCrc("plain"), kNoGlyphs); });
    ASSERT_NE(plainSet, nullptr);
    InHeap([&] {
      glTextMgr::AddFont(plainSet);
      glTextMgr::SetFont(plainSet);
      return 0;
    });
  }
  // After glTextMgr::Destroy.
  void ReleasePlainFontSet() {
    if (plainSet) Fontset_Delete(plainSet);
    if (plainPage) Mem_Free(plainPage);
    plainSet = nullptr;
    plainPage = nullptr;
  }

  TexRom* plainPage = nullptr;
  Fontset* plainSet = nullptr;
};
