// A damaged sample disc, in-process through the game flow: each required
// file cut short is refused by its loader, reported once by name, and the
// game shows its disc-error screen and stays there (the start-up screen for
// a boot file, the flow's disc-error state after, whose message the status
// script puts over everything else the overlay still holds, such as the
// loading screen's text).

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "game/gameroot.h"
#include "host/os.h"
#include "tests/tools/disc_flow_fixture.h"
#include "gfx/meadow.h"
#include "host/sc.h"
#include "ui/overlay.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"

namespace {

struct Damaged {
  const char* file;  // under the disc, cut to half its length
  // Or cut just after the first of these bytes in its second half: a script
  // cut where a statement may end still compiles, one cut after "(" never.
  const char* cutAfter;
  u8 language = SC_LANG_ENGLISH;  // the console's, which the message is in
};

class DiscDamagedTest : public DiscFlowFixture, public ::testing::WithParamInterface<Damaged> {
 protected:
  DiscDamagedTest() : DiscFlowFixture("damaged-nand") {}
  void SetUp() override {
    DiscFlowFixture::SetUp();
    DVDHostSetBadFileIsReadError(true);
    ASSERT_TRUE(SCHostSetLanguage(GetParam().language));
  }
  void TearDown() override {
    OSHostSetLogFile(nullptr);
    SCHostSetLanguage(SC_LANG_ENGLISH);
    // A healthy drive again, so that the tear-down's reads end.
    DVDHostSetBadFileIsReadError(false);
    DVDHostClearDriveStatus();
    DiscFlowFixture::TearDown();
  }
  bool OnErrorScreen() {
    return job->pUpdate == Game_DvdError || (Root() && Root()->root && f.mState == ROZida::STATE_DVD_ERROR);
  }
  // The texts of a layer's visible elements, in drawing order.
  static std::vector<std::string> Texts(int layer) {
    std::vector<std::string> texts;
    Overlay* o = Overlay::mpOverlay;
    for (int i = 0; o && i < o->manLayerCount[layer]; i++)
      if (auto* t = dynamic_cast<TextElement*>(o->mapLayers[layer][i])) texts.push_back(t->mText);
    return texts;
  }
  // Whether the last layer begins with a picture over the whole screen.
  static bool CoveredByTheLastLayer() {
    Overlay* o = Overlay::mpOverlay;
    const int last = Overlay::NUM_LAYERS - 1;
    if (!o || o->manLayerCount[last] == 0) return false;
    auto* panel = dynamic_cast<TextureElement*>(o->mapLayers[last][0]);
    return panel && panel->mWidth >= ORTHO_W && panel->mHeight >= ORTHO_H;
  }
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_P(DiscDamagedTest, ARefusedFileShowsTheDiscErrorScreen) {
  const std::string file = GetParam().file;
  dir = Test_TempDir("damaged_disc");
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "/.' '" + dir + "'").status);
  std::vector<u8> bytes = Test_ReadFile(dir + "/" + file);
  ASSERT_GT(bytes.size(), 64u) << file;
  std::string content(bytes.begin(), bytes.end());
  size_t cut = bytes.size() / 2;
  if (GetParam().cutAfter) {
    cut = content.find(GetParam().cutAfter, cut);
    ASSERT_NE(std::string::npos, cut) << file;
    cut += strlen(GetParam().cutAfter);
  }
  ASSERT_EQ(0, truncate((dir + "/" + file).c_str(), (off_t)cut));
  std::string log = Test_TempDir("damaged_log") + "/log";
  ASSERT_TRUE(OSHostSetLogFile(log.c_str()));

  // Power-on, the warnings skipped, a new game from the title menu's world
  // select.
  Start();
  int n = 0;
  for (; n < 9000 && !(DVDHostBadFileCount() > 0 && OnErrorScreen()); n++) {
    bool title = Root() && Root()->root && f.mState == ROZida::STATE_TITLE_RUN;
    if (title)
      TitleFrame(n);
    else
      Frame(n % 90 == 0 ? INPUT_BUTTON_A : 0);
  }
  ASSERT_EQ(1u, DVDHostBadFileCount()) << "after " << n << " frames";
  ASSERT_TRUE(OnErrorScreen()) << "state " << f.mState;
  // It stays there: the drive keeps reporting the error.
  for (int i = 0; i < 120; i++) Frame(i % 30 == 0 ? INPUT_BUTTON_A : 0);
  EXPECT_TRUE(OnErrorScreen()) << "state " << f.mState;
  EXPECT_EQ(DVD_STATE_RETRY, DVDGetDriveStatus());
  if (job->pUpdate != Game_DvdError) {
    // The status script's message, from the English language file, over a
    // panel that hides whatever the interrupted screen left (the world, the
    // loading screen's "Loading...").
    const std::vector<std::string> message =
        GetParam().language == SC_LANG_GERMAN
            ? std::vector<std::string>{"Die Disc konnte nicht gelesen werden.", "Disc auswerfen, pruefen und wieder einlegen."}
            : std::vector<std::string>{"The disc could not be read.", "Eject the disc, check it and insert it again."};
    EXPECT_EQ(Texts(Overlay::NUM_LAYERS - 1), message) << file;
    EXPECT_TRUE(CoveredByTheLastLayer()) << file;
    EXPECT_GT(Overlay::mpOverlay->GetSystemConditions(), 0);
  } else {
    EXPECT_NE(nullptr, Game_HostDvdErrorText(DVDGetDriveStatus(), SCGetLanguage()));
  }

  OSHostSetLogFile(nullptr);
  std::vector<u8> text = Test_ReadFile(log);
  std::string s(text.begin(), text.end());
  EXPECT_EQ(1, Count(s, "DVD: the disc file ")) << s.substr(s.size() > 4000 ? s.size() - 4000 : 0);
  EXPECT_EQ(1, Count(s, "DVD: the disc file " + file + " is damaged")) << file;
  EXPECT_LT(Count(s, "\n"), 3000) << "no flood of reports";
}

INSTANTIATE_TEST_SUITE_P(HalfFiles, DiscDamagedTest,
                         ::testing::Values(Damaged{"global/global.wii", nullptr}, Damaged{"global/a_plyr.wii", nullptr},
                                           Damaged{"cities/sample/sample.wii", nullptr},
                                           Damaged{"cities/sample/sample_r.wii", nullptr},
                                           Damaged{"levels/m01/m01.ds", "("},
                                           Damaged{"cities/sample/vo/vo_eng.wii", nullptr},
                                           Damaged{"cities/sample/sample_r.wii", nullptr, SC_LANG_GERMAN}),
                         [](const ::testing::TestParamInfo<Damaged>& info) {
                           std::string name = info.param.file;
                           for (char& c : name)
                             if (!isalnum((unsigned char)c)) c = '_';
                           return info.param.language == SC_LANG_ENGLISH ? name : name + "_german";
                         });

}  // namespace
