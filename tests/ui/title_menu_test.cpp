// End to end: the sample disc's universe.ddf and frontend.ds loaded through
// the game's file handlers, a pointer-driven title menu
// (tests/data/ui/title_menu_pointer.ds) built by its script function and
// drawn by the overlay with the text manager's font, on a 4:3 and a wide
// screen, against reference images; the disc's title and pause menus in
// two languages.

#include <cstring>
#include <tuple>

#include "components/datahandlers.h"
#include "core/db.h"
#include "core/stringmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/texobj.h"
#include "script/datahandlers.h"
#include "tests/gfx/text_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/texwriter.h"
#include "ui/buttonelement.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"
#include "ui/textelement.h"

namespace {

class TitleMenuTest : public TextTest {
 protected:
  void Start(bool wide) {
    Quickstep_isWideScreen = wide ? 1 : 0;
    Meadow_SetScreenWidth(wide ? 854 : 640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(Overlay::Create(nullptr));
    OverlayDesc_Register();
    EffectDesc_Register();
    WriteDiscFile("global/ingame.ttf", TextTest_Font());
    Mount();  // again, with the font where universe.ddf names it
    OverlayTest_HandleDiscFile("global/scripts/universe.ddf", Dataset_ExtensionCB_ddf);
    DescMgr::Fixup();
    StartManager("<descriptors></descriptors>");  // the font desc came with universe.ddf
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
    AddPlainFontSet();
    if (HasFatalFailure()) return;
    for (auto [name, r, g, b, a] :
         {std::tuple{"title_menu_panel", 30, 40, 110, 255}, std::tuple{"title_menu_light", 250, 200, 40, 255}}) {
      u8* t = OverlayTest_SolidTexture(TextCrc(name), (u8)r, (u8)g, (u8)b, (u8)a);
      ASSERT_NE(t, nullptr);
      textures.push_back(t);
    }
    OverlayTest_HandleDiscFile("global/scripts/frontend.ds", Dataset_ExtensionCB_ds);
    const std::vector<u8> pointer = Test_ReadFile(Test_SourceDir() + "/tests/data/ui/title_menu_pointer.ds");
    ASSERT_EQ(DScriptMgr::LoadScript((const char*)pointer.data(), (int)pointer.size(), "title_menu_pointer.ds"), 1);
    for (int i = 0; i < 2; i++) Overlay::Update(1.0f / 60);  // ready, in the normal state
  }

  void TearDown() override {
    Overlay::Destroy();
    glTextMgr::Destroy();
    ReleasePlainFontSet();
    DScriptMgr::Destroy();
    RenderMgr_HostDestroy();
    for (u8* t : textures) Mem_Free(t);
    Quickstep_isWideScreen = 0;
    Meadow_SetScreenWidth(640);
    TextTest::TearDown();
  }

  // The overlay over a dark backdrop, drawn into the frame.
  void Draw() {
    glClear(3);
    OverlayTest_Backdrop(0.1f, 0.1f, 0.1f);
    Overlay::Render();
    InHeap([] {
      RenderMgr_Render();
      return 0;
    });
  }

  void BuildAndCompare(const char* reference) {
    VM::SetNil(0);
    VM::Call(TextCrc("title_menu_build"), 1, 0, 0);
    Overlay* o = Overlay::mpOverlay;
    ASSERT_EQ(o->manLayerCount[8], 6) << "the panel, two highlights and three texts";
    ASSERT_EQ(o->mnButtons, 2);
    int texts = 0;
    for (int i = 0; i < 6; i++) texts += o->mapLayers[8][i]->IsZephyrType(TextElement::TYPE) ? 1 : 0;
    EXPECT_EQ(texts, 3);
    EXPECT_EQ(o->mbSystemLayersShown, 1) << "layer 8 is drawn with the system layers";
    // The second button's top edge, measured from the top of the screen.
    EXPECT_FLOAT_EQ(o->mapButtons[1]->mY, 0.65f * 480);
    Draw();
    OverlayTest_ExpectMatchesReference(reference);

    // The buttons' callbacks: pointing lights a choice, pressing picks it.
    VM::VarType* light = VM::GetVar(TextCrc("title_menu_start_light"));
    ASSERT_TRUE(light);
    auto* e = static_cast<OverlayElement*>(static_cast<ZephyrObject*>(ZephyrObject::GetThis(light, 0)));
    ASSERT_NE(e, nullptr);
    VM::SetNumber(VM::Slot(1), 0.0f);
    VM::Call(TextCrc("title_menu_hover_start"), 1, 1, 0);
    EXPECT_EQ(e->mAlpha, 1.0f);
    VM::SetNumber(VM::Slot(1), 1.0f);
    VM::Call(TextCrc("title_menu_hover_start"), 1, 1, 0);
    EXPECT_NEAR(e->mAlpha, 0.35f, 1e-6f);
    VM::Call(TextCrc("title_menu_options"), 1, 0, 0);
    VM::VarType* choice = VM::GetVar(TextCrc("title_menu_choice"));
    ASSERT_TRUE(choice);
    EXPECT_EQ(VM::GetNumber(choice), 2.0f);
  }

  std::vector<u8*> textures;
};

TEST_F(TitleMenuTest, BuiltFromTheDiscScriptOnA640Screen) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  BuildAndCompare("title_menu_640");
}

TEST_F(TitleMenuTest, BuiltFromTheDiscScriptOnAn854Screen) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  BuildAndCompare("title_menu_854");
}

// The title menu and the pause menu take their texts from the loaded
// language file: with the German strings their frames differ from the
// English ones.
TEST_F(TitleMenuTest, TheMenusShowTheLoadedLanguage) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(InHeap([] { return DB_New(nullptr, nullptr); }));
  auto frame = [&](const char* code, const char* open, const char* close) {
    const std::vector<u8> strings =
        Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/wiistr" + code + ".txt");
    EXPECT_EQ(DB_pDB->strings->ParseStrings2Mem(strings.data(), (u32)strings.size()), 0);
    VM::SetNumber(VM::Slot(1), 1.0f);
    VM::Call(TextCrc(open), 1, 1, 0);
    EXPECT_GE(Overlay::mpOverlay->manLayerCount[8], 5) << open;
    Draw();
    std::vector<u8> efb;
    GXHostReadEFB(&efb);
    VM::SetNumber(VM::Slot(1), 1.0f);
    VM::Call(TextCrc(close), 1, 1, 0);
    EXPECT_EQ(Overlay::mpOverlay->manLayerCount[8], 0) << close;
    return efb;
  };
  for (auto [open, close] : {std::pair{"title_menu_show", "title_panel_remove"}, std::pair{"pause_menu", "pause_menu_pick"}}) {
    SCOPED_TRACE(open);
    const std::vector<u8> english = frame("us", open, close), german = frame("ge", open, close);
    ASSERT_FALSE(english.empty());
    EXPECT_TRUE(english != german);
    EXPECT_TRUE(english == frame("us", open, close)) << "the same language draws the same frame";
  }
}

}  // namespace
