// End to end: the sample disc's character frame. The baked global and
// player data sets, universe.ddf, char.ddf and frontend.ds go through the
// real loaders; frame_show('frame_walker') makes the frame, which streams
// the walker in, turns it and draws it between its background and its
// frame, on a 4:3 and a wide screen, against reference images. The model's
// requested walk plays twice and the model idles again.

#include "gfx/cs_skelanim.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/wiigl_new.h"
#include "script/dscriptmgr.h"
#include "tests/tools/disc_character_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/characterframeelement.h"
#include "ui/overlayclass.h"

namespace {

class CharacterFrameDiscTest : public DiscCharacterFixture {
 protected:
  void Start(bool wide) {
    BakedDiscFixture::SetUp();
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
    Quickstep_isWideScreen = wide ? 1 : 0;
    Meadow_SetScreenWidth(wide ? 854 : 640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ASSERT_TRUE(Overlay::Create(nullptr));
    Overlay::RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14, CharFrameReg::DAddCharacterFrame,
                          nullptr);
    Load({"global/global", "global/a_plyr", "global/scripts/universe.ddf", "global/scripts/char.ddf",
          "global/scripts/frontend.ds"});
    for (int i = 0; i < 2; i++) Frame();  // the overlay ready, in its normal state
  }
  void SetUp() override {}
  void TearDown() override {
    if (!heap) return;
    Unload([] { Overlay::Destroy(); });
    DScriptMgr::Destroy();
    RenderMgr_HostDestroy();
    wiiglHostShutdown();
    Quickstep_isWideScreen = 0;
    Meadow_SetScreenWidth(640);
    DBFixture::TearDown();
  }
  // Elements and what they make live in the default heap (as in a game);
  // the fixture's heap holds the streaming.
  void Frame() {
    Overlay::Update(1.0f / 60);
    InHeap([] {
      StreamMgr::Update(1.0f / 60);
      return 0;
    });
  }
  // frame_show(desc name): the frame made, or null.
  CharacterFrameElement* Show(const char* desc) {
    VM::Put(VM::Slot(1), VM::T_USERDATA, H(desc));
    VM::SetNil(0);
    VM::Call(H("frame_show"), 1, 1, 0);
    return static_cast<CharacterFrameElement*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(VM::Slot(0), CharacterFrameElement::TYPE)));
  }
  void DrawAndCompare(const char* reference) {
    CharacterFrameElement* e = Show("frame_walker");
    ASSERT_NE(e, nullptr);
    auto* preview = dynamic_cast<CharacterPreview*>(e->mpPreview);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(e->mbVisible, 1) << "shown by the script";
    EXPECT_EQ(e->mAlpha, 1.0f);
    for (int i = 0; i < 30 && !preview->mpCharacter->GetMesh(0); i++) Frame();
    ASSERT_NE(preview->mpCharacter->GetMesh(0), nullptr) << "the walker streamed in";
    for (int i = 0; i < 30; i++) Frame();  // a half turn's worth of 30 degrees a second
    EXPECT_NEAR(e->mfAngle, 0.5f * 30.0f * 0.017453292f * 31.0f / 30.0f, 0.02f);
    glClear(3);
    OverlayTest_Backdrop(0.1f, 0.1f, 0.1f);
    Overlay::Render();
    RenderMgr_Render();
    OverlayTest_ExpectMatchesReference(reference);
  }
};

TEST_F(CharacterFrameDiscTest, FrameShowDrawsTheWalkerOnA640Screen) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  DrawAndCompare("character_frame_640");
}

TEST_F(CharacterFrameDiscTest, FrameShowDrawsTheWalkerOnAn854Screen) {
  Start(true);
  ASSERT_FALSE(HasFatalFailure());
  DrawAndCompare("character_frame_854");
}

TEST_F(CharacterFrameDiscTest, TheWalkPlaysTwiceThenTheModelIdles) {
  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  CharacterFrameElement* e = Show("frame_walker");
  ASSERT_NE(e, nullptr);
  auto* preview = static_cast<CharacterPreview*>(e->mpPreview);
  for (int i = 0; i < 30 && !preview->mpCharacter->GetMesh(0); i++) Frame();
  EXPECT_EQ(Show("nobody"), nullptr) << "an unknown record makes no frame";
  // The old frame went with the second call.
  e = Show("frame_walker");
  ASSERT_NE(e, nullptr);
  preview = static_cast<CharacterPreview*>(e->mpPreview);
  for (int i = 0; i < 30 && !preview->mpCharacter->GetMesh(0); i++) Frame();

  // "playanim" with the walk (move 5, as a raw word) and a count of 2.
  VM::VMObject* playanim = VM::GetFunction(VM::GetTableVar(CharacterFrameElement::mpClass, H("playanim")));
  VM::SetTable(VM::Slot(1), e->GetZephyrTable());
  VM::Put(VM::Slot(2), VM::T_USERDATA, 5);
  VM::SetNumber(VM::Slot(3), 2);
  VM::Call(playanim, 1, 3, -1);
  ASSERT_EQ(preview->mnAnim, 5);
  Frame();
  ASSERT_EQ(preview->mnHostPlays, 1);
  for (int i = 0; i < 10 && preview->mbHostWaiting; i++) Frame();
  const float length = preview->mfRemaining;
  EXPECT_GT(length, 0.1f) << "the walk's duration / 4800";
  int frames = 0;
  while (preview->mnAnim != 0 && frames < 2000) {
    Frame();
    frames++;
  }
  EXPECT_EQ(preview->mnHostPlays, 2);
  EXPECT_NEAR(frames / 60.0f, 2 * length, 0.2f);
}

}  // namespace
