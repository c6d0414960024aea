// GameState's requests through the save layer: dispatch when the layer is
// idle, busy until the operation ends, the profile taken from a loaded
// game's header, the saving flag the outer loop reads, and the autosave that
// never makes the state busy.

#include <cstring>

#include "tests/game/savegame_fixture.h"

namespace sgtest {
namespace {

class GameStateSaveTest : public SaveGameTest {
 protected:
  void SetUp() override {
    // The options' setters make the sound manager (in MEM2) once per run:
    // let that happen before the MEM2 count starts.
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    GameState::Destroy();
    SaveGameTest::SetUp();
    delete sg;
    ASSERT_TRUE(GameState::Create(nullptr, 96, "QS", 10));
    gs = GameState::pGS;
    sg = gs->GetSaveGame();
    for (int i = 0; i < 50 && !sg->mScriptLoaded; i++) Frames(1);
    ASSERT_EQ(sg->mScriptLoaded, 1u);
    Script("setcbs");
  }
  void TearDown() override {
    sg = nullptr;
    gs = nullptr;
    GameState::Destroy();
    SaveGameTest::TearDown();
  }
  // Answers every dialog with choice 0 until the state is idle again.
  void AnswerAll() {
    for (int i = 0; i < 20 && !gs->isIdle(); i++) {
      if (RunToDialog()) Choose(0);
    }
    Frame();
    ASSERT_TRUE(gs->isIdle());
  }
};

TEST_F(GameStateSaveTest, RequestsRunThroughTheSaveLayer) {
  // Boot check, then the title's data created from its dialog.
  ASSERT_EQ(gs->McBootCheck(), 1);
  Frame();
  EXPECT_FALSE(gs->isIdle());
  EXPECT_EQ(gs->McSave(0, 1), 0);  // busy: refused
  ASSERT_TRUE(RunToDialog());
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  Choose(3);
  AnswerAll();
  EXPECT_TRUE(Exists(HomeFile("banner.bin")));

  // A save with its question, writing the profile into the header.
  gs->SetProfile("Hero", 2);
  ASSERT_EQ(gs->McSave(2, 1), 1);
  for (int i = 0; i < 20 && (i == 0 || !gs->isIdle()); i++) {
    if (RunToDialog()) Choose(0);
  }
  Frame();
  EXPECT_TRUE(gs->isIdle());
  EXPECT_TRUE(gs->IsSaveStatusOK());
  EXPECT_EQ(GameState::isSaving(), 0);
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, 0xCBD4FDE3, 0, 0x907F6D01}));
  EXPECT_EQ(callbacks.back().which, 1);
  EXPECT_EQ(callbacks.back().arg.value, 1u);

  // The check reads the headers; a load then makes the slot's profile current.
  ASSERT_EQ(gs->McStatusLoading(), 1);
  Frame();
  AnswerAll();
  EXPECT_EQ(gs->isSaveUsed(2), 1u);
  EXPECT_STREQ(gs->GetSaveNameString(2), "Hero");
  gs->SetProfile("Other", 2);
  ASSERT_EQ(gs->McLoad(2, 0), 1);
  Frame();
  AnswerAll();
  EXPECT_STREQ(gs->GetDefaultSaveString(), "Hero");
  EXPECT_EQ(sg->mSuccess, 0);  // read and cleared
  EXPECT_TRUE(gs->IsSaveStatusOK());

  // Deleting the profile reformats its file.
  gs->DeleteProfile(2);
  Frame();
  AnswerAll();
  EXPECT_EQ(Test_ReadFile(HomeFile("game3.dat"))[100], 0xDD);
  EXPECT_FALSE(gs->IsSaveStatusOK());  // a reformat always reports failure
}

TEST_F(GameStateSaveTest, AutosaveRunsInTheBackground) {
  ASSERT_EQ(gs->McBootCheck(), 1);
  Frame();
  ASSERT_TRUE(RunToDialog());
  Choose(3);
  AnswerAll();

  sg->mErrorCode = 0;
  ASSERT_EQ(gs->McAutoSave(), 1);
  Frame();
  EXPECT_TRUE(gs->isAutoSaving());
  EXPECT_TRUE(gs->isIdle());
  EXPECT_EQ(gs->PendingRequest(), 0u);
  // A save recorded while the autosave runs is handed on, refused and dropped.
  EXPECT_EQ(gs->McSave(1, 0), 1);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last().context, 0x3A61BE6Bu);
  EXPECT_EQ(gs->PendingRequest(), 0u);
  Choose(0);
  ASSERT_TRUE(RunToDialog());
  EXPECT_EQ(Last(), (DialogRec{SaveGame::OP_SAVE, 0xCBD4FDE3, 0x3A61BE6B, 0x907F6D01}));
  Choose(0);
  EXPECT_FALSE(RunToDialog(20));
  EXPECT_TRUE(gs->isIdle());
  EXPECT_FALSE(gs->isAutoSaving());
  EXPECT_EQ(callbacks.back().arg.value, 1u);
}

}  // namespace
}  // namespace sgtest
