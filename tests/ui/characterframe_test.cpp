// The character frame element: what "addcharacterframe" makes or refuses,
// the projection, the eased zoom and its script methods, turning by rate and
// by stick, the preview's animation plays, and methods called on elements
// of another type.

#include <cmath>
#include <cstring>

#include "components/descmgr.h"
#include "core/input.h"
#include "gfx/characterdesc.h"
#include "gfx/cs_skelanim.h"
#include "tests/support/allocsweep.h"
#include "tests/ui/ui_fixture.h"
#include "ui/characterframeelement.h"
#include "ui/overlayclass.h"

namespace {

constexpr float kPi = 3.14159265f;

const char kDescs[] = R"(<descriptors>
<character name="framed" mesh="framed" skeleton="framed_bones"/>
</descriptors>)";

const char kScript[] = R"(
function add(who, layer)
  return overlay:addcharacterframe('frame_lo', 'frame_hi', 0.2, 0.1, 0.4, 0.6, 'frame_bg', 0.02, 0.03, 0.36, 0.5, who, layer)
end
function playanim(f, a, n) f:playanim(a, n) end
function pos(f, x, y, z) f:setcharacterpos(x, y, z) end
function rot(f, d) f:setcharacterrotation(d) end
function rate(f, d) f:setcharacterrotationrate(d) end
function user(f, on) f:enableuserrotation(on) end
function zoom(f, x, y, z, k, t) f:setzoom(x, y, z, k, t) end
function unzoom(f) f:unzoom() end
function aspect(f, a) f:setaspect(a) end
function light(f) f:setlight(1, 2, 3, 0.5, 0.25, 0.125) end
)";

class CharacterFrameTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(64 << 10));
    ASSERT_TRUE(CharacterDesc_Register());
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 0);
    DescMgr::Fixup();
    // The player manager queues the native once per run; each test's
    // overlay gets it directly.
    Overlay::RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14, CharFrameReg::DAddCharacterFrame,
                          nullptr);
    ASSERT_TRUE(Script(kScript));
  }
  void TearDown() override {
    Overlay::Destroy();
    CharacterFrameElement::DestroyZephyrClass();
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  static CharacterFrameElement* Of(VM::VarType v) {
    return static_cast<CharacterFrameElement*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(&v, CharacterFrameElement::TYPE)));
  }
  // A frame without a preview, placed in layer 3; its table.
  VM::VarType Bare(CharacterFrameElement** out) {
    auto* e = new CharacterFrameElement(1, 2, 0.2f, 0.1f, 0.4f, 0.6f, 3, 0.02f, 0.03f, 0.36f, 0.5f, 0, 3);
    *out = e;
    return Tab(Add(e));
  }
  static V_t Pos(const CharacterFrameElement* e) { return {e->mModel.m[3][0], e->mModel.m[3][1], e->mModel.m[3][2]}; }
  static void ExpectPos(const CharacterFrameElement* e, V_t want) {
    V_t p = Pos(e);
    EXPECT_NEAR(p.x, want.x, 1e-5f);
    EXPECT_NEAR(p.y, want.y, 1e-5f);
    EXPECT_NEAR(p.z, want.z, 1e-5f);
  }
  // The zoom the projection was made with (its row 1 holds cot(fov / zoom)).
  static float ZoomOf(const CharacterFrameElement* e) { return (kPi / 4) / std::atan(1.0f / e->mProjection.m[1][1]); }
};

TEST_F(CharacterFrameTest, AddMakesAHiddenTransparentFrameOverTheDescsModel) {
  const int before = Overlay::mpOverlay->manLayerCount[4];
  VM::VarType r = Call("add", {Raw(H("framed")), Num(4.7f)});
  CharacterFrameElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[4], before + 1) << "layer truncated to 4";
  EXPECT_EQ(e->mLayer, 4);
  EXPECT_EQ(e->mbVisible, 0);
  EXPECT_EQ(e->mAlpha, 0.0f);
  EXPECT_EQ(e->mAnchor, 0);
  // Screen fractions as given; the stored size is one frame quarter.
  EXPECT_FLOAT_EQ(e->mX, 0.2f);
  EXPECT_FLOAT_EQ(e->mY, 0.1f);
  EXPECT_FLOAT_EQ(e->mWidth, 0.2f);
  EXPECT_FLOAT_EQ(e->mHeight, 0.3f);
  EXPECT_EQ(e->mLowerFrame, H("frame_lo"));
  EXPECT_EQ(e->mUpperFrame, H("frame_hi"));
  EXPECT_EQ(e->mBackground, H("frame_bg"));
  EXPECT_FLOAT_EQ(e->maViewport[0], 1.15f * 0.02f);
  EXPECT_FLOAT_EQ(e->maViewport[1], 1.15f * 0.03f);
  EXPECT_FLOAT_EQ(e->maViewport[2], 0.36f - 0.3f * 0.02f);
  EXPECT_FLOAT_EQ(e->maViewport[3], 0.5f - 0.3f * 0.03f);
  auto* preview = dynamic_cast<CharacterPreview*>(e->mpPreview);
  ASSERT_NE(preview, nullptr);
  EXPECT_NE(preview->mpCharacter, nullptr);
  EXPECT_EQ(preview->mpModel, &e->mModel);
  EXPECT_TRUE(e->IsZephyrType(CharacterFrameElement::TYPE));
  EXPECT_TRUE(e->IsZephyrType(OverlayElement::TYPE));
  EXPECT_FALSE(e->IsZephyrType((int)H("textelement")));

  // Its class: its nine methods first, then the shared ones, under its prefix.
  VM::VarType* m = VM::GetTableVar(CharacterFrameElement::mpClass, H("setlight"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(VM::GetFunctionRec(VM::GetFunction(m))->nameCrc, H("characterframeelement_setlight"));
  m = VM::GetTableVar(CharacterFrameElement::mpClass, H("setalpha"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(VM::GetFunctionRec(VM::GetFunction(m))->nameCrc, H("characterframeelement_setalpha"));
}

// The frame is placed by screen fractions on every screen: the wide-screen
// remap of pixel positions does not move it.
TEST_F(CharacterFrameTest, OnAWideScreenTheFrameKeepsItsFractions) {
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  CharacterFrameElement* e;
  Bare(&e);
  EXPECT_FLOAT_EQ(e->mX, 0.2f);
  EXPECT_FLOAT_EQ(e->mY, 0.1f);
  EXPECT_FLOAT_EQ(e->mWidth, 0.2f);
  EXPECT_FLOAT_EQ(e->mHeight, 0.3f);
}

// Nothing is made, and nil answers, for each refused call.
TEST_F(CharacterFrameTest, AddRefusesAFullLayerAnUnknownDescAndATableWithoutAPerson) {
  Overlay* o = Overlay::mpOverlay;
  VM::VMObject* plain = VM::NewTable(nullptr);
  VM::LockObject(plain);
  CharacterFrameElement* other;
  VM::VarType otherFrame = Bare(&other);
  const struct {
    const char* what;
    VM::VarType who;
  } kCases[] = {
      {"unknown desc", Raw(H("nobody"))},
      {"a plain table", Tab(plain)},
      {"an element's table", otherFrame},
      {"a number", Num(3)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const int before = o->manLayerCount[5];
    EXPECT_EQ(Call("add", {c.who, Num(5)}).type, VM::T_NIL);
    EXPECT_EQ(o->manLayerCount[5], before);
  }
  VM::UnlockObject(plain);

  for (int layer : {-1, Overlay::NUM_LAYERS})
    EXPECT_EQ(Call("add", {Raw(H("framed")), Num((float)layer)}).type, VM::T_NIL);
  while (o->manLayerCount[6] < Overlay::LAYER_SIZE) ASSERT_NE(Add(new TestElement(0, 0, 1, 1, 6)), nullptr);
  EXPECT_EQ(Call("add", {Raw(H("framed")), Num(6)}).type, VM::T_NIL);
  EXPECT_EQ(TestElement::sDeleted, 0);
}

// Out of memory at any allocation: nil and nothing left behind, or a whole
// frame with its model.
TEST_F(CharacterFrameTest, AddFailsCleanlyWhenMemoryRunsOut) {
  auto add = [] {
    VM::Put(VM::Slot(1), VM::T_USERDATA, H("framed"));
    VM::SetNumber(VM::Slot(2), 4);
    VM::SetNil(0);
    VM::Call(H("add"), 1, 2, 0);
    return Of(*VM::Slot(0));
  };
  CharacterFrameElement* warm = add();  // the class table exists first
  ASSERT_NE(warm, nullptr);
  Overlay::mpOverlay->RemoveElement(warm);
  VM::CollectGarbage();
  Heap* heap = Heap_NewInMem1(4 << 20, "Character Frame Test Heap", 5);
  ASSERT_NE(heap, nullptr);
  OSHostSetReportEnabled(false);
  const int runs = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        return add();
      },
      [&](int, bool hit, CharacterFrameElement* e) {
        HeapScope in(heap);
        EXPECT_TRUE(hit || e);
        if (e) {
          EXPECT_NE(static_cast<CharacterPreview*>(e->mpPreview)->mpCharacter, nullptr);
          Overlay::mpOverlay->RemoveElement(e);
        }
        EXPECT_EQ(Overlay::mpOverlay->manLayerCount[4], 0);
        VM::CollectGarbage();
      },
      {.heap = heap});
  EXPECT_GE(runs, 3) << "the element, its preview and its model at least";
  Heap_Delete(heap);
}

TEST_F(CharacterFrameTest, SetPerspFOVRows) {
  for (float angle : {kPi / 4, kPi / 8, kPi / 3}) {
    SCOPED_TRACE(angle);
    Mtx_t m;
    SetPerspFOV(&m, angle, 0.6f, 0.1f, 1000.0f);
    const float c = std::cos(angle) / std::sin(angle);
    const float want[4][4] = {
        {c / 0.6f, 0, 0, 0}, {0, c, 0, 0}, {0, 0, -0.1f / 999.9f, -(1000.0f * 0.1f) / 999.9f}, {0, 0, -1, 0}};
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < 4; k++) EXPECT_NEAR(m.m[r][k], want[r][k], 1e-5f) << r << "," << k;
  }
}

TEST_F(CharacterFrameTest, TheFirstUpdateEasesToTheTargetWithTheNearPlaneAt0Point1) {
  CharacterFrameElement* e;
  Bare(&e);
  EXPECT_NEAR(e->mProjection.m[2][2], -1.0f / 999.0f, 1e-7f) << "the constructor's near plane is 1.0";
  ExpectPos(e, {0, 0, 0});
  e->Update(nullptr, 0.004f, 0);
  ExpectPos(e, {0, -0.6f, -1.0f});
  EXPECT_NEAR(e->mProjection.m[2][2], -0.1f / 999.9f, 1e-7f);
  EXPECT_NEAR(e->mProjection.m[0][0], e->mProjection.m[1][1] / 0.6f, 1e-5f);
  e->Update(nullptr, 0.004f, 0);
  const float s = std::sin(kPi / 2 * 0.4f);
  ExpectPos(e, {0, -0.6f - 0.2f * s, -1.0f - 0.2f * s});
  e->Update(nullptr, 0.004f, 0);
  e->Update(nullptr, 0.004f, 0);
  ExpectPos(e, {0, -0.8f, -1.2f});
  EXPECT_EQ(e->mbZoomRunning, 0);
  EXPECT_NEAR(ZoomOf(e), 1.0f, 1e-5f);
}

TEST_F(CharacterFrameTest, ZoomUnzoomAndAMovedEndPoint) {
  CharacterFrameElement* e;
  VM::VarType f = Bare(&e);
  e->Update(nullptr, 0.1f, 0);
  e->Update(nullptr, 0.1f, 0);  // resting at (0, -0.8, -1.2)
  Call("pos", {f, Num(0.5f), Num(-1), Num(-2)});
  EXPECT_EQ(e->mvHome.x, 0.5f);
  e->Update(nullptr, 0.1f, 0);
  ExpectPos(e, {0.5f, -1, -2});  // taken at once while no zoom runs

  Call("zoom", {f, Num(0), Num(0), Num(-4), Num(2), Num(0.5f)});
  EXPECT_EQ(e->mbZoomRunning, 1);
  e->Update(nullptr, 0.25f, 0);  // t = 0: the start
  ExpectPos(e, {0.5f, -1, -2});
  e->Update(nullptr, 0.25f, 0);  // t = 0.5
  const float s = std::sin(kPi / 4);
  ExpectPos(e, {0.5f - 0.5f * s, -1 + s, -2 - 2 * s});
  EXPECT_NEAR(ZoomOf(e), 1.5f, 1e-4f);
  // A new end point mid-way: the eased move keeps its start.
  Call("pos", {f, Num(1), Num(1), Num(-3)});
  e->Update(nullptr, 0.25f, 0);  // t = 1
  ExpectPos(e, {1, 1, -3});
  e->Update(nullptr, 0.25f, 0);
  EXPECT_EQ(e->mbZoomRunning, 0);
  EXPECT_NEAR(ZoomOf(e), 2.0f, 1e-4f);

  // Home again at zoom 1, in the last zoom's duration.
  Call("pos", {f, Num(0.5f), Num(-1), Num(-2)});
  e->Update(nullptr, 0.0f, 0);
  Call("unzoom", {f});
  EXPECT_FLOAT_EQ(e->mfZoomDuration, 0.5f);
  EXPECT_EQ(e->mfStartZoom, 2.0f);
  e->Update(nullptr, 0.25f, 0);
  e->Update(nullptr, 0.25f, 0);
  EXPECT_NEAR(ZoomOf(e), 1.5f, 1e-4f);
  e->Update(nullptr, 0.25f, 0);
  ExpectPos(e, {0.5f, -1, -2});
  EXPECT_NEAR(ZoomOf(e), 1.0f, 1e-4f);

  // A zero duration ends at the next update.
  Call("zoom", {f, Num(2), Num(2), Num(2), Num(3), Num(0)});
  e->Update(nullptr, 0.0f, 0);
  ExpectPos(e, {2, 2, 2});
  EXPECT_NEAR(ZoomOf(e), 3.0f, 1e-4f);

  Call("aspect", {f, Num(1.5f)});
  e->Update(nullptr, 0.1f, 0);
  EXPECT_NEAR(e->mProjection.m[0][0], e->mProjection.m[1][1] / 1.5f, 1e-5f);
  Call("light", {f});
  const float wantPos[4] = {1, 2, 3, 0}, wantColour[4] = {0.5f, 0.25f, 0.125f, 1};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(e->maLightPos[i], wantPos[i]) << i;
    EXPECT_EQ(e->maLightColour[i], wantColour[i]) << i;
  }
}

TEST_F(CharacterFrameTest, TurningByRateAndByStick) {
  CharacterFrameElement* e;
  VM::VarType f = Bare(&e);
  Input input{};
  Call("rate", {f, Num(90)});
  e->Update(&input, 1.0f, 0);
  EXPECT_NEAR(e->mfAngle, kPi / 2, 1e-5f);
  EXPECT_NEAR(e->mModel.m[0][0], std::cos(kPi / 2), 1e-5f) << "the model matrix turns about y";

  Call("rot", {f, Num(30)});
  Call("user", {f, VM::VarType{VM::T_BOOLEAN, 0, 1}});
  input.axes[0].current = 0.5f;
  e->Update(&input, 1.0f, 0);
  EXPECT_NEAR(e->mfAngle, kPi / 6 + kPi / 4, 1e-5f) << "rotation + stick x rate x dt";
  input.axes[0].current = 0.0f;
  for (int i = 0; i < 3; i++) e->Update(&input, 1.0f, 0);
  e->Update(nullptr, 1.0f, 0);
  EXPECT_NEAR(e->mfAngle, kPi / 6 + kPi / 4, 1e-5f) << "the stick at rest holds the angle";

  Call("user", {f, VM::VarType{VM::T_BOOLEAN, 0, 0}});
  e->Update(&input, 0.5f, 0);
  EXPECT_NEAR(e->mfAngle, kPi / 6 + kPi / 4 + kPi / 4, 1e-5f) << "turning goes on from the angle reached";

  // Paused with freeze-on-pause: nothing moves.
  e->mbFreezeOnPause = 1;
  const float angle = e->mfAngle;
  e->Update(&input, 1.0f, 1);
  EXPECT_EQ(e->mfAngle, angle);
  e->mbFreezeOnPause = 0;
  e->Update(&input, 1.0f, 1);
  EXPECT_NE(e->mfAngle, angle);
}

// The model plays the requested animation count times (count 0: for ever),
// then returns to move 1. The model here has no data, so each play starts
// at once; the remaining time comes from the started animation's length.
TEST_F(CharacterFrameTest, PlayAnimPlaysCountTimesOrLoops) {
  Mtx_t model = {};
  const struct {
    int count, plays;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    CharacterPreview p(nullptr, &model);
    ASSERT_NE(p.mpCharacter, nullptr);
    p.PlayAnim(7, c.count);
    for (int i = 0; i < 10; i++) p.Update(0.1f);
    EXPECT_EQ(p.mnHostPlays, c.plays) << "each start takes one from the count";
    EXPECT_EQ(p.mnAnim, 0);
  }

  CharacterPreview p(nullptr, &model);
  p.PlayAnim(7, 0);
  for (int i = 0; i < 20; i++) p.Update(0.1f);
  EXPECT_EQ(p.mnAnim, 7);
  EXPECT_GT(p.mnHostPlays, 5) << "a loop keeps starting";

  // A play lasts the animation's duration (ticks of 1/4800 s), and a new
  // request starts only when it has run out.
  SkelAnim anim{};
  anim.startTime = 480.0f;
  anim.endTime = 480.0f + 2400.0f;
  p.PlayAnim(8, 1);
  p.Update(0.1f);
  ASSERT_EQ(p.mnHostPlays, 1);
  CharacterPreview::CharacterAnimCB(p.mpCharacter, &p, &anim);
  EXPECT_FLOAT_EQ(p.mfRemaining, 0.5f);
  for (int i = 0; i < 2; i++) p.Update(0.1f);
  p.PlayAnim(9, 2);
  EXPECT_EQ(p.mnAnim, 9);
  for (int i = 0; i < 2; i++) p.Update(0.1f);
  EXPECT_EQ(p.mnHostPlays, 0) << "the play under way runs on";
  EXPECT_NEAR(p.mfRemaining, 0.1f, 1e-5f);
  p.Update(0.2f);
  EXPECT_EQ(p.mnHostPlays, 0);
  p.Update(0.1f);
  EXPECT_EQ(p.mnHostPlays, 1) << "the new request starts as it runs out";
  EXPECT_EQ(p.mnRepeat, 1);
}

// "playanim" from a script: a number is the move itself (move 5, not its
// float's bits), a name hash goes as its word; the count is truncated.
TEST_F(CharacterFrameTest, PlayAnimTakesANumberAsTheMoveAndAHashAsItsWord) {
  VM::VarType r = Call("add", {Raw(H("framed")), Num(3)});
  CharacterFrameElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  auto* preview = static_cast<CharacterPreview*>(e->mpPreview);
  const struct {
    VM::VarType anim;
    int want;
  } cases[] = {{Num(5), 5}, {Num(5.9f), 5}, {Raw(H("walk")), (int)H("walk")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    preview->mnAnim = 0;
    Call("playanim", {r, c.anim, Num(2.5f)});
    EXPECT_EQ(preview->mnAnim, c.want);
    EXPECT_EQ(preview->mnRepeat, 2);
  }
}

// Each method on an element of another type: nothing changes, nothing is
// written past that element. (Methods reach their element through a class
// table, so they are called straight with another element's table.)
TEST_F(CharacterFrameTest, MethodsOnAnotherElementTypeChangeNothing) {
  CharacterFrameElement* frame;
  Bare(&frame);  // makes the class
  auto* t = new TestElement(10, 20, 30, 40, 2);
  VM::VarType table = Tab(Add(t));
  for (const char* name : {"playanim", "setcharacterpos", "setcharacterrotation", "setcharacterrotationrate",
                           "enableuserrotation", "setzoom", "unzoom", "setaspect", "setlight"}) {
    SCOPED_TRACE(name);
    VM::VMObject* method = VM::GetFunction(VM::GetTableVar(CharacterFrameElement::mpClass, H(name)));
    ASSERT_NE(method, nullptr);
    *VM::Slot(1) = table;
    for (int i = 2; i <= 7; i++) VM::SetNumber(i, 9);
    VM::Put(VM::Slot(0), VM::T_NUMBER, 0);
    VM::Call(method, 1, 7, 0);
    EXPECT_EQ(VM::Slot(0)->type, VM::T_NUMBER) << "no result written";
    EXPECT_EQ(t->mX, 10);
    EXPECT_EQ(t->mY, 20);
    EXPECT_EQ(t->mHeight, 30);
    EXPECT_EQ(t->mWidth, 40);
    EXPECT_EQ(t->mAlpha, 1.0f);
    EXPECT_EQ(t->mLayer, 2);
  }
}

}  // namespace
