// The front end's menu panels, in-process in the running sample mission on
// the baked sample disc: each menu of frontend.ds (the pause menu, the
// world select, the title menu's question, and title panels of one to
// twelve rows) is opened in every language that has a string file, and at
// every place of its highlight every row and the highlight lie inside the
// panel's inner box (the picture's frame is a sixteenth of each side), each
// row on one line at its font's size. The pause menu offers "Back to the
// start" only when the front end names a start marker for the mission's
// world; B in the world select goes back one menu.

#include <algorithm>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/db.h"
#include "core/language.h"
#include "game/gamestate.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "script/dscriptmgr.h"
#include "script/scriptcall.h"
#include "tests/tools/disc_flow_fixture.h"
#include "ui/overlay.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"

namespace {

// Opens a menu by number (2 the world select, 3 the new game's question, 4
// a title panel of n rows; 1 finds the pause menu, which the test opens by
// its hash as the flow does) and answers its rows' count; moves the
// highlight down; closes the menu.
const char kMenuScript[] =
    "function menutest_open(which, n)\n"
    "  if which == 2 then\n"
    "    world_select(1)\n"
    "  elseif which == 3 then\n"
    "    local choices = {}\n"
    "    choices[1] = 'txt_fe_no'\n"
    "    choices[2] = 'txt_fe_yes'\n"
    "    title_panel('txt_fe_new_game_ask', 'txt_fe_new_game_note', choices, menutest_idle)\n"
    "  elseif which == 4 then\n"
    "    local choices = {}\n"
    "    for i = 1, n do\n"
    "      choices[i] = 'txt_fe_restart'\n"
    "    end\n"
    "    title_panel('txt_fe_choose_world', nil, choices, menutest_idle)\n"
    "  end\n"
    "  return menu.count\n"
    "end\n"
    "function menutest_idle(input, dt)\n"
    "end\n"
    "function menutest_down()\n"
    "  local input = {}\n"
    "  input.dir_down = true\n"
    "  menu_input(input, false)\n"
    "end\n"
    "function menutest_close()\n"
    "  menu_close()\n"
    "  overlay:setsavestate(false)\n"
    "end\n"
    "function menutest_back(from_menu)\n"
    "  if from_menu then\n"
    "    title_new_game(title_menu_show)\n"
    "  else\n"
    "    title_new_game(nil)\n"
    "  end\n"
    "  local input = {}\n"
    "  input.btn_b = true\n"
    "  world_select_update(input, 0)\n"
    "  if menu == nil then\n"
    "    return 0\n"
    "  end\n"
    "  return menu.count\n"
    "end\n"
    "function menutest_startmarker()\n"
    "  return pause_start_marker()\n"
    "end\n";
// The front end's start markers with none for any world.
const char kNoMarkersScript[] =
    "function world_start_markers()\n"
    "  return {}\n"
    "end\n";

constexpr int kMenuLayer = 8;  // the first system layer
constexpr unsigned kPauseMenu = 0xDE879A82;  // the pause menu's function

struct Box {
  float x0, y0, x1, y1;
  bool Inside(const Box& o) const { return x0 >= o.x0 - 0.01f && x1 <= o.x1 + 0.01f && y0 >= o.y0 - 0.01f && y1 <= o.y1 + 0.01f; }
};
Box BoxOf(const OverlayElement* e) { return {e->mX, e->mY, e->mX + e->mWidth, e->mY + e->mHeight}; }
bool Near(float a, float b) { return a > b - 0.5f && a < b + 0.5f; }

class DiscMenusTest : public DiscFlowFixture {
 protected:
  DiscMenusTest() : DiscFlowFixture("menus-nand") {}

  int Open(int which, int rows = 0) {
    if (which == 1) HostScriptCall().Number(1).Call(kPauseMenu);
    const VM::VarType r = HostScriptCall().Number((float)which).Number((float)rows).CallResult(Crc("menutest_open"));
    return VM::IsNumber(&r) ? (int)VM::GetNumber(&r) : -1;
  }
  static unsigned Crc(const char* name) { return Keystone::Crc32(name).Value(); }

  // The panel's rows and highlight against its inner box; the rows' count
  // and the row under the highlight are returned through rows and lit.
  void CheckPanel(int* rows, int* lit) {
    const Overlay* o = Overlay::mpOverlay;
    ASSERT_NE(o, nullptr);
    const TextureElement *panel = nullptr, *light = nullptr;
    std::vector<const TextElement*> texts;
    for (int i = 0; i < o->manLayerCount[kMenuLayer]; i++) {
      const OverlayElement* e = o->mapLayers[kMenuLayer][i];
      if (auto* t = dynamic_cast<const TextureElement*>(e)) {
        if (Near(t->mWidth, 0.6f * ORTHO_W)) panel = t;
        if (Near(t->mWidth, 0.4f * ORTHO_W)) light = t;
      } else if (auto* t = dynamic_cast<const TextElement*>(e)) {
        if (Near(t->mWidth, 0.4f * ORTHO_W)) texts.push_back(t);
      }
    }
    ASSERT_TRUE(panel && light) << "a panel and its highlight";
    const Box p = BoxOf(panel);
    const float fx = panel->mWidth / 16, fy = panel->mHeight / 16;
    const Box inner = {p.x0 + fx, p.y0 + fy, p.x1 - fx, p.y1 - fy};
    const Box l = BoxOf(light);
    EXPECT_TRUE(l.Inside(inner)) << "the highlight at y " << l.y0 << ".." << l.y1 << " in " << inner.y0 << ".." << inner.y1;
    *rows = (int)texts.size();
    *lit = 0;
    for (const TextElement* t : texts) {
      // The row's line at its font and scale: it must fit the row's width
      // on one line, and a line's height either side of the row's place
      // (its glyphs' reach) must lie in the inner box.
      float sx, sy;
      glTextMgr::GetScale(sx, sy);
      glTextMgr::SetScale(t->mScaleX, t->mScaleY);
      glTextMgr::SetSize(Keystone::Crc32((int)t->mFont));
      u8 glyphW = 0, glyphH = 0;
      glTextMgr::GetSize(glyphW, glyphH);
      const float reach = glyphH * t->mScaleY;
      const Box b = {t->mX, t->mY - reach, t->mX + t->mWidth, t->mY + reach};
      EXPECT_GT(reach, 10.0f) << "the font's height";
      EXPECT_TRUE(b.Inside(inner)) << "\"" << t->mText << "\" at y " << b.y0 << ".." << b.y1;
      *lit += t->mY > l.y0 && t->mY < l.y1;
      glTextMgr::CacheStringTextureBuffers(t->mText);
      glTextMgr::WordWrap(t->mText, t->mWidth);
      EXPECT_EQ(1, glTextMgr::GetWrapLineCount()) << "\"" << t->mText << "\" wraps";
      EXPECT_LE(glTextMgr::CalcWidth(t->mText, 0), t->mWidth) << "\"" << t->mText << "\"";
      glTextMgr::SetScale(sx, sy);
    }
  }
};

TEST_F(DiscMenusTest, EveryRowAndItsHighlightLieInsideThePanelInEveryLanguage) {
  EnterMission();
  if (HasFatalFailure()) return;
  ASSERT_EQ(1, DScriptMgr::LoadScript(kMenuScript, (int)sizeof kMenuScript - 1, "menutest.ds"));
  struct Menu {
    const char* what;
    int which, rows;
  };
  std::vector<Menu> menus = {{"pause menu", 1, 0}, {"world select", 2, 0}, {"new game question", 3, 0}};
  for (int n = 1; n <= 12; n++) menus.push_back({"title panel", 4, n});
  for (int lang : {0, 1, 2, 3, 4, 5, 10}) {
    GameState::pGS->LanguageSet((TextLanguage_t)lang);
    for (int n = 0; n < 200 && DB_Pending(); n++) Frame();
    ASSERT_EQ(0, DB_Pending());
    for (const Menu& m : menus) {
      SCOPED_TRACE(std::string(m.what) + " of " + std::to_string(m.rows) + " rows in language " + std::to_string(lang));
      const int count = Open(m.which, m.rows);
      ASSERT_GT(count, 0);
      if (m.rows) {
        EXPECT_EQ(m.rows, count);
      }
      for (int place = 1; place <= count; place++) {
        SCOPED_TRACE("the highlight on row " + std::to_string(place));
        int shown = 0, lit = 0;
        CheckPanel(&shown, &lit);
        if (HasFatalFailure()) return;
        EXPECT_EQ(1, lit) << "the highlight on one shown row";
        EXPECT_GE(shown, std::min(count, 4)) << "rows shown at once";
        EXPECT_LE(shown, count);
        HostScriptCall().Call(Crc("menutest_down"));
      }
      HostScriptCall().Call(Crc("menutest_close"));
    }
  }
  GameState::pGS->LanguageSet((TextLanguage_t)0);
}

// B in the world select goes back one menu: to the title menu it was
// opened from (its two rows), or, opened from the title, to the title.
TEST_F(DiscMenusTest, BInTheWorldSelectGoesBackOneMenu) {
  EnterMission();
  if (HasFatalFailure()) return;
  ASSERT_EQ(1, DScriptMgr::LoadScript(kMenuScript, (int)sizeof kMenuScript - 1, "menutest.ds"));
  VM::VarType shown = HostScriptCall().Bool(1).CallResult(Crc("menutest_back"));
  ASSERT_TRUE(VM::IsNumber(&shown));
  EXPECT_EQ(2, (int)VM::GetNumber(&shown)) << "the title menu: continue, new game";
  HostScriptCall().Call(Crc("menutest_close"));
  shown = HostScriptCall().Bool(0).CallResult(Crc("menutest_back"));
  ASSERT_TRUE(VM::IsNumber(&shown));
  EXPECT_EQ(0, (int)VM::GetNumber(&shown)) << "no menu";
}

// "Back to the start" beams the hero to the start marker of its mission's
// world, which the front end's script names: the pause menu shows the row
// while the world has one, and not when it has none.
TEST_F(DiscMenusTest, BackToTheStartIsOfferedWhenTheWorldHasAStartMarker) {
  EnterMission();
  if (HasFatalFailure()) return;
  ASSERT_EQ(1, DScriptMgr::LoadScript(kMenuScript, (int)sizeof kMenuScript - 1, "menutest.ds"));
  VM::VarType marker = HostScriptCall().CallResult(Crc("menutest_startmarker"));
  ASSERT_TRUE(VM::IsUserdata(&marker));
  EXPECT_EQ(Crc("start_sample"), marker.value) << "the sample world's marker";
  EXPECT_EQ(4, Open(1));
  HostScriptCall().Call(Crc("menutest_close"));

  ASSERT_EQ(1, DScriptMgr::LoadScript(kNoMarkersScript, (int)sizeof kNoMarkersScript - 1, "nomarkers.ds"));
  marker = HostScriptCall().CallResult(Crc("menutest_startmarker"));
  EXPECT_TRUE(VM::IsNil(&marker));
  EXPECT_EQ(3, Open(1)) << "resume, restart, quit";
  HostScriptCall().Call(Crc("menutest_close"));
}

}  // namespace
