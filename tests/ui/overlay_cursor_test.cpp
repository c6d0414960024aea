// The overlay's cursor natives: player numbers that select nothing, the
// cursor switch and its keyword, the pointer-lost function held through a
// collection, the 3-D cursor placed in front of the camera and moved by
// script, the user bits, and the pointer drawn on system screens.

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/descmgr.h"
#include "core/brixmtx.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "gfx/scene.h"
#include "tests/ui/ui_fixture.h"
#include "ui/buttonelement.h"
#include "ui/overlaydesc.h"

namespace {

// Script functions installed by the fixture call the overlay's natives, and the tests then read
// the overlay's fields, the 3-D cursor's container or the drawn pixels. The tests share the
// Overlay::mpOverlay instance, the controller assignments and the script global hits, which counts
// callbacks. Some natives take effect at once, while others leave a pending switch or a running
// move that Overlay::Update finishes, so the point at which a check stands matters. Cursor3DTest
// builds on the base fixture with a component container and a known camera.
GXColor At(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }

// Player 1 sits on channel 0 and player 4 on channel 2, so for player 4 the channel (2) and the
// player index (3) differ. A mix-up of the two kinds of index shows there and not with player 1.
class OverlayCursorTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(ControllerMgr::CreateInstance());
    ControllerMgr::AssignPlayerToChannel(1, 0);
    ControllerMgr::AssignPlayerToChannel(4, 2);  // player 2 has no channel
    ControllerMgr::GetChannelInput(0)->connected = 1;
    // Desc() results are dereferenced without a check in several tests, so the descs have to be
    // loaded before any test body runs.
    OverlayTest_LoadDescs("<effect name=\"blur\"/>");
    SetGlobal("hits", 0);
    // The digit in enable2 and enable3 counts the native's arguments with overlay itself included,
    // so enable passes four. The natives behave differently when trailing arguments are left out,
    // which is why each count has its own wrapper. The move wrapper hands over done, so a finished
    // move adds 1 to hits.
    ASSERT_TRUE(
        Script("function done() hits = hits + 1 end\n"
               "function enable(p, on, kw) overlay:setcursorenable(p, on, kw) end\n"
               "function enable2(p) overlay:setcursorenable(p) end\n"
               "function enable3(p, on) overlay:setcursorenable(p, on) end\n"
               "function colour(p, r, g, b) overlay:setcursorcolor(p, r, g, b) end\n"
               "function pos(p) return overlay:getcursorpos(p) end\n"
               "function move(x, y, t, p) overlay:movecursorpos(x, y, t, p, done) end\n"
               "function mesh(id) overlay:set3dcursormesh(id) end\n"
               "function on3d(on) overlay:set3dcursorenable(on) end\n"
               "function bit(n, on) overlay:enableuserbit(n, on) end\n"
               "function bit1(n) overlay:enableuserbit(n) end\n"
               "function isbit(n) return overlay:isuserbitset(n) end\n"));
  }
  // The base fixture goes down first, while the descs and the controller manager still exist.
  void TearDown() override {
    OverlayTest::TearDown();
    DescMgr::Destroy();
    ControllerMgr::DestroyInstance();
  }
  static OverlayDesc* Desc() { return static_cast<OverlayDesc*>(Overlay::SafeDesc()); }
  static VM::VarType Bool(bool b) {
    VM::VarType v;
    VM::SetBool(&v, b);
    return v;
  }
};

TEST_F(OverlayCursorTest, PlayerNumbersWithoutAChannelChangeNothing) {
  Overlay* o = Overlay::mpOverlay;
  for (int c = 0; c < 4; c++) o->maCursorX[c] = o->maCursorY[c] = 100.0f;
  // 0, 5 and -1 lie outside players 1 to 4, while 2 is in range but has no channel. Both kinds
  // must be ignored alike.
  const struct {
    float player;
    bool valid;
  } cases[] = {{0, false}, {1, true}, {4, true}, {5, false}, {2, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player);
    // Without this reset a rejected player would inherit the marks of the accepted one before it,
    // as 5 follows 4.
    for (int k = 0; k < 4; k++) o->mab2DCursor[k] = o->mab2DSwitchPending[k] = 0;
    for (auto& rgb : o->maCursorColour) rgb[0] = rgb[1] = rgb[2] = 1.0f;
    o->mb3DCursorMoving = 0;
    // With the on argument left out, the native switches the cursor on.
    Call("enable2", {Num(c.player)});
    // 51 / 255 gives 0.2. 102.9 becomes 102 and so 0.4, where an untruncated value would give
    // about 0.4035.
    Call("colour", {Num(c.player), Num(51), Num(102.9f), Num(255)});
    // The move lasts one second and no Update follows, so the cursor is still at 100, 100 when pos
    // reads it.
    Call("move", {Num(0.5f), Num(0.5f), Num(1), Num(c.player)});
    VM::VarType p = Call("pos", {Num(c.player)});
    const int channel = ControllerMgr::GetPlayerChannel((int)c.player);
    if (!c.valid) {
      for (int k = 0; k < 4; k++) EXPECT_EQ(o->mab2DSwitchPending[k], 0);
      for (auto& rgb : o->maCursorColour) EXPECT_EQ(rgb[0], 1.0f);
      EXPECT_EQ(o->mb3DCursorMoving, 0);
      EXPECT_EQ(p.type, VM::T_NIL);
      continue;
    }
    // The switch is stored by channel, so player 4 marks entry 2.
    EXPECT_EQ(o->mab2DCursor[channel], 1);
    EXPECT_EQ(o->mab2DSwitchPending[channel], 1);
    // Colours are stored by player number less one, so player 4 uses entry 3 here although its
    // switch is in entry 2.
    const float* rgb = o->maCursorColour[(int)c.player - 1];
    EXPECT_FLOAT_EQ(rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(rgb[1], 0.4f) << "truncated before the division";
    EXPECT_FLOAT_EQ(rgb[2], 1.0f);
    EXPECT_EQ(o->mb3DCursorMoving, 1);
    EXPECT_EQ(o->m3DCursorIndex, (int)c.player - 1) << "the player, not the channel, picks the cursor";
    ASSERT_EQ(p.type, VM::T_TABLE);
    V_t xyz;
    float angle;
    DScriptMgr::Table2PosAngle(TabOf(p), &xyz, &angle);
    // The position comes back as a fraction of the 640 by 480 screen, 0.15625 across here. All
    // four cursors hold 100, so this check does not show which entry was read.
    EXPECT_FLOAT_EQ(xyz.x, 100.0f / 640.0f);
    EXPECT_FLOAT_EQ(xyz.y, 100.0f / 480.0f);
  }
}

TEST_F(OverlayCursorTest, EnableKeywordAndPendingSwitch) {
  Overlay* o = Overlay::mpOverlay;
  const u32 kInvisible = 0x3474A6FF, kNormal = 0x218568E4;
  Call("enable", {Num(1), Bool(true), Raw(kInvisible)});
  EXPECT_EQ(o->mCursorSettings, 1);
  Call("enable", {Num(1), Bool(true), Raw(kNormal)});
  EXPECT_EQ(o->mCursorSettings, 0);
  Call("enable", {Num(1), Bool(false), Raw(kInvisible)});
  EXPECT_EQ(o->mCursorSettings, 0) << "off: 0 whatever the keyword";
  EXPECT_EQ(o->mab2DCursor[0], 0);
  // Puts the setting back to 1, so that the three-argument call below has something to reset.
  Call("enable", {Num(1), Bool(true), Raw(kInvisible)});
  Call("enable3", {Num(1), Bool(true)});
  EXPECT_EQ(o->mCursorSettings, 0) << "the keyword is read only with four arguments";
  EXPECT_EQ(o->GetCursorEnable(1), 0) << "while the pointer switch is pending";
  // One update settles the pending switch, and only then does GetCursorEnable report the cursor as
  // on.
  Overlay::Update(0.01f);
  EXPECT_EQ(o->GetCursorEnable(1), 1);
  EXPECT_EQ(o->GetCursorEnable(2), 0);
  EXPECT_EQ(o->GetCursorEnable(0), 0);
  // This native takes no player: the switch reaches player 1 on channel 0 and not player 4.
  Call("on3d", {Bool(true)});
  EXPECT_EQ(o->Get3DCursorEnable(1), 1);
  EXPECT_EQ(o->Get3DCursorEnable(4), 0);
}

// setcb clears the global lostcb after handing the function over, so the script's own name no
// longer keeps it alive and the overlay's hold must do so through the collection.
TEST_F(OverlayCursorTest, PointerLostFunctionSurvivesACollection) {
  ASSERT_TRUE(
      Script("lostcb = function(ch, lost) hits = hits + 1 end\n"
             "function setcb() overlay:setcursoroffscreencb(lostcb) lostcb = nil end\n"
             "function clearcb() overlay:setcursoroffscreencb(nil) end\n"));
  Call("setcb");
  Overlay* o = Overlay::mpOverlay;
  ASSERT_NE(o->mpPointerLostFn.Get(), nullptr);
  // The raw pointer is kept so that lockCount can still be read after clearcb has emptied the
  // overlay's reference.
  VM::VMObject* fn = o->mpPointerLostFn.Get();
  VM::CollectGarbage();
  o->mab2DCursor[0] = 1;
  Input* in = ControllerMgr::GetChannelInput(0);
  in->flags &= ~INPUT_FLAG_POINTER;
  // Five updates raise hits by just 1, so the function runs once for the loss and not once per
  // update.
  for (int i = 0; i < 5; i++) Overlay::Update(0.01f);
  EXPECT_EQ(Global("hits"), 1.0f) << "the held function still runs";
  const u16 locks = fn->lockCount;
  Call("clearcb");
  EXPECT_EQ(o->mpPointerLostFn.Get(), nullptr);
  EXPECT_EQ(fn->lockCount, locks - 1) << "released when cleared";
}

TEST_F(OverlayCursorTest, UserBits) {
  Overlay* o = Overlay::mpOverlay;
  EXPECT_EQ(o->GetUserBits(), 0u);
  // A shift count cut to five bits would turn 40 into 8 and set 0x100, which the zero below rules
  // out.
  Call("bit1", {Num(40)});
  EXPECT_EQ(o->GetUserBits(), 0u) << "bit 40 selects no bit";
  EXPECT_EQ(Call("isbit", {Num(40)}).value, 0u);
  Call("bit1", {Num(3)});
  Call("bit1", {Num(1)});
  // Bits 3 and 1 give 0x8 + 0x2 = 0xA, so the second call adds to the first.
  EXPECT_EQ(o->GetUserBits(), 0xAu);
  EXPECT_EQ(o->IsUserBitSet(1), 1);
  VM::VarType r = Call("isbit", {Num(3)});
  EXPECT_EQ(r.type, VM::T_BOOLEAN);
  EXPECT_EQ(r.value, 1u);
  Call("bit", {Num(3), Bool(false)});
  EXPECT_EQ(o->GetUserBits(), 0x2u);
  Call("bit", {Num(3), Bool(true)});
  EXPECT_EQ(o->GetUserBits(), 0xAu);
  Call("bit", {Num(40), Bool(false)});
  EXPECT_EQ(o->GetUserBits(), 0xAu);
}

// During a system condition the pointer stays only for a system button.
TEST_F(OverlayCursorTest, SystemScreensDrawThePointerOnlyWithASystemButton) {
  SolidTexture(H("ptr"), 255, 0, 0, 255);
  OverlayDesc* d = Desc();
  d->cursorTexture[0].texture = H("ptr");
  d->cursorSize = 0.05f;  // 32 pixels
  Overlay* o = Overlay::mpOverlay;
  // The cursor's state is written straight into the fields, since this test makes no
  // Overlay::Update call to settle a switch.
  o->mab2DCursor[0] = 1;
  o->maCursorX[0] = 320;
  o->maCursorY[0] = 240;
  o->maCursorRamp[0] = 1.0f;
  // The clear keeps red from an earlier frame from counting as drawn. The probe at 336, 224 lies
  // 16 pixels, half the pointer's size, from 320, 240 on each axis.
  auto drawn = [] {
    glClear(3);
    RenderFrame();
    return At(336, 224).r == 255;
  };
  EXPECT_TRUE(drawn());
  o->SetSystemCondition(1);
  EXPECT_FALSE(drawn());
  ASSERT_TRUE(o->AddButtonElement(new ButtonElement(0, 0, 10, 10, 0, 0, 0, 0), 1));
  EXPECT_TRUE(drawn());
  // 1 is the value the native stores for the kInvisible keyword. The button is still there, so
  // only this setting can hide the pointer now.
  o->mCursorSettings = 1;
  EXPECT_FALSE(drawn()) << "an invisible pointer";
}

// ---- The 3-D cursor ----------------------------------------------------------------------

constexpr int kCursorId = 77;

// Holds a container with the id kCursorId that stands in the scene as the cursor. The three
// managers are created in the order archetypes, factories, containers and destroyed in reverse.
class Cursor3DTest : public OverlayCursorTest {
 protected:
  void SetUp() override {
    OverlayCursorTest::SetUp();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    const char kText[] = "<archetypes><archetype name=\"cursor3d\"></archetype></archetypes>";
    ArchetypeMgr::ParseFile(kText, (int)sizeof kText - 1);
    const Mtx_t identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    cursor = ComponentContainerMgr::CreateContainer(&identity, H("cursor3d"), 1, kCursorId, 0, nullptr);
    ASSERT_NE(cursor, nullptr);
    // Flag 0x100 starts clear so that the tests can tell from it whether the cursor has been
    // placed.
    cursor->ClearFlags(0x100);
    saved = Meadow_CamToWorldMtx;
    // No rotation, and the translation is in the last row, so a camera-space point becomes a world
    // point by adding 10, 20, 30. The matrix is a global, hence the saved copy that TearDown puts
    // back.
    Meadow_CamToWorldMtx = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};
    OverlayDesc* d = Desc();
    // With the sizes below, the cursor's plane runs from -2 to 2 across and from -3 to 0 in
    // height, at depth -5.
    d->cursor3dPos[0] = -2.0f;
    d->cursor3dPos[1] = -3.0f;
    d->cursor3dPos[2] = -5.0f;
    d->cursor3dWidth = 4.0f;
    d->cursor3dHeight = 3.0f;
    Call("mesh", {Raw(kCursorId)});
  }
  void TearDown() override {
    Meadow_CamToWorldMtx = saved;
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    OverlayCursorTest::TearDown();
  }
  const V_t* Pos() const { return cursor->GetPos(); }
  ComponentContainer* cursor = nullptr;
  Mtx_t saved;
};

TEST_F(Cursor3DTest, PlacedInFrontOfTheCameraOnNarrowAndWideScreens) {
  EXPECT_EQ(Desc()->cursor3dMesh, (u32)kCursorId);
  Overlay* o = Overlay::mpOverlay;
  o->maCursorX[0] = 160;
  o->maCursorY[0] = 360;
  Overlay::Set3DCursorPos(o, 0.0f);
  // X = -2 + 4 x 0.25, Y = -3 + 3 x 0.75, Z = -5; then the camera's translation.
  EXPECT_FLOAT_EQ(Pos()->x, 10.0f - 1.0f);
  EXPECT_FLOAT_EQ(Pos()->y, 20.0f - 0.75f);
  EXPECT_FLOAT_EQ(Pos()->z, 30.0f - 5.0f);
  EXPECT_NE(cursor->GetFlags() & 0x100, 0u);
  EXPECT_FLOAT_EQ(cursor->GetCompPos()->x, 9.0f);
  const Mtx_t* m = cursor->GetMtx();
  EXPECT_EQ(m->m[0][0], 1.0f);
  EXPECT_EQ(m->m[0][1], 0.0f) << "angles of 0 or less leave no rotation";

  // Two negative angles still leave the matrix unrotated, as the check after the wide-screen
  // placement shows.
  Desc()->cursor3dAngle[0] = -1.0f;
  Desc()->cursor3dAngle[2] = -0.5f;
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  // The cursor stays a quarter of the way across, so the offsets are again -1 and -0.75 before the
  // wide-screen factors. These give about 8.969 for x and 19.375 for y.
  o->maCursorX[0] = 854.0f * 0.25f;
  Overlay::Set3DCursorPos(o, 0.0f);
  EXPECT_FLOAT_EQ(Pos()->x, 10.0f + -1.0f * (1.05f - 16.0f / 854.0f));
  EXPECT_FLOAT_EQ(Pos()->y, 20.0f + -0.75f * (0.8f + 16.0f / 480.0f));
  EXPECT_EQ(cursor->GetMtx()->m[0][1], 0.0f);

  Desc()->cursor3dAngle[2] = 0.5f;
  Overlay::Set3DCursorPos(o, 0.0f);
  Mtx_t r;
  Mtx_Euler(&r, -1.0f, 0.0f, 0.5f);
  EXPECT_FLOAT_EQ(cursor->GetMtx()->m[0][1], r.m[0][1]) << "one positive angle turns it by all three";
}

TEST_F(Cursor3DTest, ScriptedMoveRunsItsTimeAndCallsDoneOnce) {
  Overlay* o = Overlay::mpOverlay;
  o->maCursorX[0] = 100;  // player 1's pointer cursor is off: the update leaves it
  o->maCursorY[0] = 200;
  // The speed is distance over time: (320 - 100) / 0.5 = 440 and (120 - 200) / 0.5 = -160 pixels
  // per second. A quarter second later the cursor is at 210, 160.
  Call("move", {Num(0.5f), Num(0.25f), Num(0.5f), Num(1)});  // to (320, 120)
  EXPECT_FLOAT_EQ(o->m3DCursorVelX, 440.0f);
  EXPECT_FLOAT_EQ(o->m3DCursorVelY, -160.0f);
  Overlay::Update(0.25f);
  EXPECT_FLOAT_EQ(o->maCursorX[0], 210.0f);
  EXPECT_FLOAT_EQ(o->maCursorY[0], 160.0f);
  EXPECT_FLOAT_EQ(Pos()->x, 10.0f - 2.0f + 4.0f * 210.0f / 640.0f) << "placed while it runs";
  EXPECT_EQ(Global("hits"), 0.0f);
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("hits"), 1.0f) << "called when the time is up";
  EXPECT_EQ(o->mb3DCursorMoving, 0);
  EXPECT_EQ(o->mp3DCursorDone.Get(), nullptr);
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("hits"), 1.0f) << "and forgotten";

  // With a time of 0 the cursor jumps and done runs inside the call itself, as hits is already 2
  // before the next Update.
  Call("move", {Num(0.25f), Num(0.5f), Num(0), Num(1)});
  EXPECT_FLOAT_EQ(o->maCursorX[0], 160.0f) << "no time: at the target at once";
  EXPECT_FLOAT_EQ(o->maCursorY[0], 240.0f);
  EXPECT_EQ(Global("hits"), 2.0f);
  Overlay::Update(0.25f);
  EXPECT_EQ(Global("hits"), 2.0f) << "called once";
}

TEST_F(Cursor3DTest, TheCursorCallbackPlacesTheEnabled3DCursor) {
  Overlay* o = Overlay::mpOverlay;
  o->maCursorX[0] = 320;
  o->maCursorY[0] = 240;
  // The first frame proves that drawing alone does not place the cursor. Flag 0x100, cleared in
  // SetUp, is still clear after it.
  RenderFrame();
  EXPECT_EQ(cursor->GetFlags() & 0x100, 0u) << "not while channel 0's 3-D cursor is off";
  Call("on3d", {Bool(true)});
  RenderFrame();
  EXPECT_NE(cursor->GetFlags() & 0x100, 0u);
  // Half way across gives -2 + 4 x 0.5 = 0, which leaves just the camera's 10.
  EXPECT_FLOAT_EQ(Pos()->x, 10.0f);
}

// The mesh is an id; anything else clears it.
TEST_F(OverlayCursorTest, AMeshThatIsNoIdClearsIt) {
  Call("mesh", {Raw(kCursorId)});
  EXPECT_EQ(Desc()->cursor3dMesh, (u32)kCursorId);
  // Num passes a script number where Raw passes an id. A valid id is stored first, so the 0 that
  // follows shows a real clearing.
  Call("mesh", {Num(1)});
  EXPECT_EQ(Desc()->cursor3dMesh, 0u);
}

TEST_F(OverlayCursorTest, MeshNeedsTheDesc) {
  // The overlay keeps its own desc pointer, so it is nulled along with the manager. TearDown calls
  // DescMgr::Destroy again, which therefore has to accept a second call.
  DescMgr::Destroy();
  Overlay::mpOverlay->mpDesc = nullptr;
  Call("mesh", {Raw(kCursorId)});  // no desc: nothing written, no fault
  EXPECT_EQ(Overlay::SafeDesc(), nullptr);
}

}  // namespace
