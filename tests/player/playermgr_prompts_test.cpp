// The players' prompts on the HUD: the one-player layout's background quads
// and the point-of-interest badge, the two-player layout without quads,
// nothing while a hidden-overlay cut-scene plays, and the overlay's request
// count that the manager raises and lowers each frame.

#include <gtest/gtest.h>

#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "core/db.h"
#include "core/rominstance.h"
#include "core/stringmgr.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "player/playerinteracttext.h"
#include "player/playermgr.h"
#include "tests/ui/ui_fixture.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/dataset_writer.h"
#include "ui/overlaydesc.h"

namespace {

// Draws prompt lists straight through PlayerInteractText into the host frame buffer, then judges
// them by sampled pixels and by the count of recorded 4-vertex draws. SetUp supplies what the
// drawing reads: the overlay desc's layout and textures, and a string table behind DB_pDB. The
// request count test instead runs the player manager for some frames and watches the overlay's
// counter. The pixel reader flips y, so coordinates in the tests grow upwards from the bottom row:
// y = 0 reads row GX_EFB_HEIGHT - 1.
GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

// Both ids get a string in SetUp; an id outside the table, such as 0, stands for a prompt without
// text.
constexpr u32 kTextA = 0x1001, kTextB = 0x1002;

class PromptTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    OverlayTest_LoadDescs();
    ASSERT_TRUE(PlayerMgrDesc_Register());
    desc = static_cast<OverlayDesc*>(Overlay::SafeDesc());
    ASSERT_NE(desc, nullptr);
    // Prompts from (160, 240) down, 128 x 48 each.
    desc->interactX = 0.25f;
    desc->interactY = 0.5f;
    // Width and height are shares of a 640 x 480 screen: 0.2 * 640 = 128 and 0.1 * 480 = 48.
    desc->interactWidth = 0.2f;
    desc->interactHeight = 0.1f;
    desc->interactSize = 1.0f;
    desc->interactTex = H("prompt_bg");
    desc->interactPoiTex = H("prompt_badge");
    // Plain red and plain green let a single sampled pixel tell which of the two quads covers it.
    SolidTexture(H("prompt_bg"), 255, 0, 0, 255);
    SolidTexture(H("prompt_badge"), 0, 255, 0, 255);
    OSHostSetReportEnabled(false);  // no font: the strings print nothing
    // Two prompt strings, through a string table of the test's own.
    ASSERT_EQ(DB_pDB, nullptr);
    strings = new StringMgr(16, 16);
    const bake::Bytes image = bake::StringFileImage({{kTextA, "Open"}, {kTextB, "Climb"}});
    ASSERT_EQ(strings->LoadStrings2Mem(image.data(), (u32)image.size()), 0);
    db.strings = strings;
    DB_pDB = &db;
  }
  void TearDown() override {
    // The global goes first, so nothing can reach the string table through it once the table is
    // deleted.
    DB_pDB = nullptr;
    delete strings;
    PlayerMgr::Destroy();
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }

  // Draws the list as the overlay would, over black; the 4-vertex strips drawn.
  static int Draw(const PlayerInteractText::Prompt* list, int n, int players, u32 flags) {
    glClear(3);
    // Records of earlier draws are dropped, so a second Draw in the same test counts its own
    // strips alone.
    GXHostClearRecords();
    GXHostSetRecording(true);
    GL_PushOrtho();
    PlayerInteractText::RenderPrompts(list, n, players, flags, 1.0f);
    GL_PopOrtho();
    GXHostSetRecording(false);
    int strips = 0;
    // The comparison adds 1 for a draw of exactly four vertices and 0 for any other record.
    for (const GXHostRecord& r : GXHostRecords()) strips += r.kind == GX_REC_DRAW && r.nverts == 4;
    return strips;
  }
  static bool Red(GXColor c) { return c.r > 200 && c.g < 50 && c.b < 50; }
  static bool Green(GXColor c) { return c.g > 200 && c.r < 50 && c.b < 50; }
  static bool Black(GXColor c) { return c.r < 30 && c.g < 30 && c.b < 30; }

  OverlayDesc* desc = nullptr;
  StringMgr* strings = nullptr;
  DBSingleton db{};
};

// Rows stack downwards from y = 240: the first covers 192 to 240, the second 144 to 192. So y =
// 168 is the middle of the second, and 130 lies below both.
TEST_F(PromptTest, OnePlayerDrawsABackgroundPerPromptDownwards) {
  const PlayerInteractText::Prompt list[] = {{kTextA, 0}, {kTextB, 0}};
  EXPECT_EQ(Draw(list, 2, 1, 0), 2);
  EXPECT_TRUE(Red(At(200, 216))) << "the first prompt: (160, 192) to (288, 240)";
  EXPECT_TRUE(Red(At(200, 168))) << "the second one row lower";
  EXPECT_TRUE(Black(At(200, 250)));
  EXPECT_TRUE(Black(At(300, 216))) << "128 wide";
  EXPECT_TRUE(Black(At(200, 130))) << "48 high";
}

// With x = 160 and w = 128 the badge runs from 236.8 to 275.2, so 256 is inside it and 282 is past
// it. It hangs from the top for 0.9 * 48 = 43.2, down to 196.8, which leaves red at 194.
TEST_F(PromptTest, PointOfInterestAddsTheBadgeOnTheRightOfTheBackground) {
  const PlayerInteractText::Prompt list[] = {{kTextA, 0}};
  EXPECT_EQ(Draw(list, 1, 1, PlayerInteractText::FLAG_POINT_OF_INTEREST), 2);
  EXPECT_TRUE(Green(At(256, 230))) << "0.3 w from x + 0.6 w, 0.9 h high";
  EXPECT_TRUE(Red(At(200, 230)));
  EXPECT_TRUE(Red(At(256, 194))) << "the badge stops short of the bottom";
  EXPECT_TRUE(Red(At(282, 230)));
  // The desc is read at each draw, so clearing the texture here takes effect in the next Draw
  // without a new fix-up.
  desc->interactPoiTex = 0;
  EXPECT_EQ(Draw(list, 1, 1, PlayerInteractText::FLAG_POINT_OF_INTEREST), 1) << "no badge texture";
}

TEST_F(PromptTest, TwoPlayersAndEmptyStringsDrawNoQuads) {
  const PlayerInteractText::Prompt list[] = {{kTextA, 0}, {kTextB, 1}};
  EXPECT_EQ(Draw(list, 2, 2, PlayerInteractText::FLAG_POINT_OF_INTEREST), 0);
  EXPECT_TRUE(Black(At(200, 216)));
  const PlayerInteractText::Prompt empty[] = {{0, 0}};
  EXPECT_EQ(Draw(empty, 1, 1, 0), 0) << "a text id without a string";
}

// The count goes 2, 1, 0 and then stays at 0 on the third update.
TEST_F(PromptTest, RequestCountFallsWithoutPromptsAndNeverBelowZero) {
  ASSERT_TRUE(HavokPhysics::Init());
  ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
  bake::RomInstanceDesc d;
  d.position = {8, 0, 8};
  const bake::Bytes b = bake::RomInstanceRecord(d);
  u8* marker = static_cast<u8*>(_Mem_AllocAlign((u32)b.size(), 4));
  ASSERT_NE(marker, nullptr);
  memcpy(marker, b.data(), b.size());
  PlayerMgr::Create();
  PlayerMgr::CreatePlayer(reinterpret_cast<RomInstance*>(marker), nullptr, nullptr, (int)H("player"), 1, 0);
  Overlay* o = Overlay::mpOverlay;
  o->mMessageRequests = 2;
  PlayerMgr::Update(1.0f / 60);
  EXPECT_EQ(o->mMessageRequests, 1) << "no player has a prompt";
  PlayerMgr::Update(1.0f / 60);
  PlayerMgr::Update(1.0f / 60);
  EXPECT_EQ(o->mMessageRequests, 0);
  // The manager must end while the overlay still exists, and before the marker and the physics
  // world it was made with are released.
  PlayerMgr::Destroy();
  EXPECT_EQ(o->mpMessageDisplay, nullptr) << "the manager's end clears the display";
  Mem_Free(marker);
  HavokPhysics::Destroy();
  HavokPhysics::Quit();
}

}  // namespace
