// The sample disc's pointer: universe.ddf from disc/ through the real
// handlers, the disc's cursor picture, a script that turns player 1's
// cursor on in the front end's gold (menu_cursor(true)), a recorded remote
// pointing at the screen centre, and the frame against its reference.

#include <cstring>
#include <string>

#include "components/datahandlers.h"
#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/database.h"
#include "host/pad.h"
#include "tests/support/testutil.h"
#include "tests/ui/ui_fixture.h"
#include "ui/effectdesc.h"
#include "ui/overlaydesc.h"

namespace {

u32 gFrame = 0;
u32 FrameSource() { return gFrame; }

class OverlayCursorDiscTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    gFrame = 0;
    PADHostSetFrameSource(FrameSource);
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ASSERT_TRUE(ControllerMgr::CreateInternal(1));
  }
  void TearDown() override {
    ControllerMgr::DestroyInternal();
    ControllerMgr::DestroyInstance();
    PADHostSetFrameSource(nullptr);
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  static void Frame() {
    ControllerMgr::Update(1.0f / 60.0f);
    gFrame++;
    Overlay::Update(1.0f / 60.0f);
  }
};

TEST_F(OverlayCursorDiscTest, MenuCursorFollowsTheRemoteToTheScreenCentre) {
  ASSERT_TRUE(DescMgr::Create(256 << 10));
  OverlayDesc_Register();
  EffectDesc_Register();
  OverlayTest_HandleDiscFile("global/scripts/universe.ddf", Dataset_ExtensionCB_ddf);
  DescMgr::Fixup();
  ASSERT_TRUE(Script("function menu_cursor(on)\n"
                     "  overlay:setcursorenable(1, on)\n"
                     "  overlay:setcursorcolor(1, 255, 214, 96)\n"
                     "end\n"));
  u8* cursor = OverlayTest_DiscPngTexture(H("cursor_pointer"), "global/cursor_pointer.png");
  ASSERT_NE(cursor, nullptr);
  textures.push_back(cursor);
  std::string err;
  ASSERT_TRUE(PADHostLoadScriptText("connect ptr=0,0\nptr=0,0 *200\n", "centre", &err)) << err;
  for (int i = 0; i < 2; i++) Frame();  // the overlay reads its desc and goes to its normal state
  ASSERT_NE(Overlay::SafeDesc(), nullptr);
  VM::VarType on;
  VM::SetBool(&on, 1);
  Call("menu_cursor", {on});
  for (int i = 0; i < 80; i++) Frame();
  Overlay* o = Overlay::mpOverlay;
  ASSERT_EQ(o->GetCursorEnable(1), 1);
  EXPECT_FLOAT_EQ(o->maCursorX[0], 320.0f);
  EXPECT_FLOAT_EQ(o->maCursorY[0], 240.0f);
  o->ClearFrameBufferEffects();  // the disc's effect descs are for scripts to ramp
  OverlayTest_Backdrop(0.1f, 0.2f, 0.4f);
  RenderFrame();
  OverlayTest_ExpectMatchesReference("menu_cursor_centre");

  VM::SetBool(&on, 0);
  Call("menu_cursor", {on});
  Frame();
  OverlayTest_Backdrop(0.1f, 0.2f, 0.4f);
  RenderFrame();
  const GXColor c = GXHostGetPixel(322, GX_EFB_HEIGHT - 1 - 236);
  EXPECT_NEAR(c.r, 26, 2) << "switched off: the backdrop only";
  EXPECT_NEAR(c.b, 102, 2);
}

}  // namespace
