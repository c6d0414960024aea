// The menus' and the save layer's texts on the sample disc: string ids of the
// language files (disc/global/scripts/wiistr??.txt), which must each hold
// every string, and each text fits the box its script draws it in, at the
// game's own font sizes, in every language (a longer one would wrap onto the
// line below it, over the next row).

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/stringmgr.h"
#include "gfx/meadow.h"
#include "tests/gfx/text_fixture.h"
#include "tests/support/testutil.h"

namespace {

const char* const kLanguages[] = {"us", "ge", "sp", "fr", "it", "du", "jp"};

std::string SourceText(const std::string& path) {
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/disc/" + path);
  return std::string(bytes.begin(), bytes.end());
}

// A language file's strings by identifier, as its text form lists them.
std::map<std::string, std::string> LanguageFile(const char* code) {
  std::map<std::string, std::string> strings;
  const std::string text = SourceText(std::string("global/scripts/wiistr") + code + ".txt");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i].empty() || lines[i][0] == '#') continue;
    strings[lines[i]] = i + 1 < lines.size() ? lines[i + 1] : "";
    i++;
  }
  return strings;
}

// The string ids a script names ('txt_...').
std::set<std::string> IdsOf(const char* script) {
  std::set<std::string> ids;
  const std::string text = SourceText(std::string("global/scripts/") + script);
  static const std::regex kId("'(txt_[a-z0-9_]+)'");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kId); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1]);
  return ids;
}

TEST(MenuStrings, EveryLanguageFileHoldsEveryStringTheMenusName) {
  const std::map<std::string, std::string> english = LanguageFile("us");
  for (const char* script : {"frontend.ds", "sgiistat.ds"}) {
    const std::set<std::string> ids = IdsOf(script);
    EXPECT_GT(ids.size(), 5u) << script;
    for (const std::string& id : ids) EXPECT_TRUE(english.count(id)) << script << " names " << id;
  }
  for (const char* code : kLanguages) {
    SCOPED_TRACE(code);
    const std::map<std::string, std::string> strings = LanguageFile(code);
    for (const auto& [id, text] : english) EXPECT_TRUE(strings.count(id)) << "missing " << id;
    for (const auto& [id, text] : strings) EXPECT_TRUE(english.count(id)) << "not in the English file: " << id;
  }
  // The menus are translated (the names and the title's own token aside).
  const std::map<std::string, std::string> japanese = LanguageFile("jp");
  for (const char* id : {"txt_fe_main_menu", "txt_fe_paused", "txt_sv_no_data", "txt_world_sample"})
    EXPECT_NE(japanese.at(id), english.at(id)) << id;
}

// The subtitles the disc's scripts start are translated in each European
// language file, with the English text's control codes ({N}) kept as they
// are.
TEST(MenuStrings, EverySubtitleIsTranslatedInEachEuropeanLanguage) {
  std::set<std::string> ids;
  static const std::regex kStart("subtitlemgr:start\\('(txt_[a-z0-9_]+)'");
  for (const auto& e : std::filesystem::recursive_directory_iterator(Test_SourceDir() + "/disc")) {
    if (e.path().extension() != ".ds") continue;
    const std::string text = SourceText(std::filesystem::relative(e.path(), Test_SourceDir() + "/disc").string());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kStart); it != std::sregex_iterator(); ++it)
      ids.insert((*it)[1]);
  }
  ASSERT_FALSE(ids.empty());
  static const std::regex kCode("\\{[0-9]+\\}");
  auto codes = [](const std::string& text) {
    std::string out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kCode); it != std::sregex_iterator(); ++it)
      out += it->str();
    return out;
  };
  const std::map<std::string, std::string> english = LanguageFile("us");
  for (const char* code : {"ge", "sp", "fr", "it", "du"}) {
    const std::map<std::string, std::string> strings = LanguageFile(code);
    for (const std::string& id : ids) {
      SCOPED_TRACE(std::string(code) + " " + id);
      ASSERT_TRUE(english.count(id) && strings.count(id));
      EXPECT_NE(english.at(id), strings.at(id));
      EXPECT_EQ(codes(english.at(id)), codes(strings.at(id)));
    }
  }
}

// Each text in the box its script gives it: the width as a fraction of the
// 640-pixel screen and the size.
class MenuStringsFit : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    // The game's own sizes: the "ingame" descriptor of universe.ddf over
    // the test font, the disc's font.
    const std::string universe = SourceText("global/scripts/universe.ddf");
    const size_t begin = universe.find("<freetype name=\"ingame\">");
    const size_t end = universe.find("</freetype>", begin);
    ASSERT_NE(end, std::string::npos);
    std::string desc = universe.substr(begin, end + 11 - begin);
    const size_t file = desc.find("global/ingame");
    ASSERT_NE(file, std::string::npos);
    desc.replace(file, 13, "fonts/ingame");
    StartManager(("<descriptors>" + desc + "</descriptors>").c_str());
    ASSERT_TRUE(glTextMgr::IsFreetypeReady());
  }
  void TearDown() override {
    glTextMgr::Destroy();
    TextTest::TearDown();
  }
};

TEST_F(MenuStringsFit, EveryMenuAndSaveTextFitsItsBoxInEveryLanguage) {
  struct Box {
    u32 size;
    float width;
    std::vector<std::string> ids;
  };
  const u32 big = glTextMgr::SIZE_BIG, normal = glTextMgr::SIZE_NORMAL;
  std::vector<Box> boxes = {
      // frontend.ds: the panels' captions and note, their rows, the loading text
      {big, 0.6f, {"txt_fe_main_menu", "txt_fe_new_game_ask", "txt_fe_choose_world", "txt_fe_loading_save",
                   "txt_fe_load_failed", "txt_fe_paused"}},
      {normal, 0.6f, {"txt_fe_new_game_note"}},
      {normal, 0.4f, {"txt_fe_continue", "txt_fe_new_game", "txt_fe_no", "txt_fe_yes", "txt_fe_resume", "txt_fe_restart", "txt_fe_back_to_start",
                      "txt_fe_quit", "txt_world_sample", "txt_world_proving", "txt_world_moves", "txt_fe_credits"}},
      {big, 0.5f, {"txt_fe_loading"}},
      {normal, 0.4f, {"txt_hud_health", "txt_hud_energy"}},  // the HUD's texts
      {normal, 0.3f, {"txt_hud_score"}},
      // sgiistat.ds: the caption and the prompt, then each line of a message
      {big, 0.7f, {"txt_sv_data", "txt_sv_save"}},
      {normal, 0.7f, {"txt_sv_yes_no", "txt_sv_press_a"}},
      {normal, 0.64f, {}},
  };
  std::set<std::string> boxed;
  for (const Box& b : boxes) boxed.insert(b.ids.begin(), b.ids.end());
  for (const std::string& id : IdsOf("sgiistat.ds"))
    if (!boxed.count(id)) boxes.back().ids.push_back(id);
  EXPECT_GT(boxes.back().ids.size(), 15u) << "the messages' lines";
  for (const std::string& id : IdsOf("frontend.ds")) EXPECT_TRUE(boxed.count(id)) << id << " has no box here";

  float widest = 0;
  for (const char* code : kLanguages) {
    const std::map<std::string, std::string> strings = LanguageFile(code);
    for (const Box& b : boxes) {
      glTextMgr::SetSize(Keystone::Crc32((int)b.size));
      for (const std::string& id : b.ids) {
        const float width = InHeap([&] {
          glTextMgr::CacheStringTextureBuffers(strings.at(id).c_str());  // the glyphs it measures
          return glTextMgr::CalcWidth(strings.at(id).c_str(), 0.0f);
        });
        EXPECT_LT(width, b.width * 640) << code << " " << id << ": \"" << strings.at(id) << "\"";
        widest = std::max(widest, width);
      }
    }
  }
  EXPECT_GT(widest, 0.4f * 640) << "the texts are measured";
}

}  // namespace
