// The component-container element: made by "addcompcontainer" from an
// archetype or a container's table, its object scales and their methods,
// the billboards it turns (five per container, children one level deep),
// its container hidden in the world while it lives and given back after.

#include "ui/compcontainerelement.h"

#include <cstring>

#include "components/archetypes.h"
#include "components/billboardcomponent.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/inplay.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/scene.h"
#include "tests/ui/ui_fixture.h"

namespace {

const char kArchetypes[] = R"(<archetypes>
<archetype name="card7">
  <component name="b1" type="billboard"/><component name="b2" type="billboard"/>
  <component name="b3" type="billboard"/><component name="b4" type="billboard"/>
  <component name="b5" type="billboard"/><component name="b6" type="billboard"/>
  <component name="b7" type="billboard"/>
</archetype>
<archetype name="card1"><component name="b" type="billboard"/></archetype>
<archetype name="quad"><component name="q" type="testquad"/></archetype>
<archetype name="messy"><component name="q" type="testquad"/><component name="m" type="testmess"/></archetype>
</archetypes>)";

// A component that draws a red square from -1 to 1 at once in the
// container's drawing pass (the world pass only reports it as drawn).
class QuadComponent : public Component {
 public:
  static int Type() { return (int)Keystone::Crc32("testquad").Value(); }
  QuadComponent(int name, ComponentContainer* owner) : Component(name, owner) {}
  int GetType() override { return Type(); }
  int Render(int pass) override {
    if (pass != 0) return 1;
    const int textured = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 0, 0, 1);
    glBegin(GL_TRIANGLE_STRIP);
    glVertex3f(-1, -1, 0);
    glVertex3f(1, -1, 0);
    glVertex3f(-1, 1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    if (textured) glEnable(GL_TEXTURE_2D);
    return 1;
  }
};

// The factory of one of the test's component classes.
template <class C>
class TestFactory : public ComponentFactory {
 public:
  TestFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(C::Type(), this);
    ArchetypeMgr::RegisterComponent(C::Type(), 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) C(name, owner);
  }
};

TestFactory<QuadComponent> gQuadFactory;

// A component whose drawing leaves the state of its own material behind:
// no texturing, no blending, back faces culled, additive blending.
class MessComponent : public Component {
 public:
  static int Type() { return (int)Keystone::Crc32("testmess").Value(); }
  MessComponent(int name, ComponentContainer* owner) : Component(name, owner) {}
  int GetType() override { return Type(); }
  int Render(int) override {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glBlendFunc(1, 1);
    return 1;
  }
};

TestFactory<MessComponent> gMessFactory;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class CompContainerElementTest : public OverlayTest {
 protected:
  void SetUp() override {
    BillboardComponentFactoryForceLink();
    OverlayTest::SetUp();
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
    ASSERT_TRUE(Script(
        "function add(c, sx, sy) return overlay:addcompcontainer(c, 0.1, 0.1, 0.2, 0.2, sx, sy, 2, 1, true) end\n"
        "function setscale(e, x, y) e:setobjectscale(x, y) end\n"
        "function sx(e) return e:getobjectscalex() end\n"
        "function sy(e) return e:getobjectscaley() end\n"
        "function rm(e) e:remove() end\n"));
  }
  void TearDown() override {
    Overlay::Destroy();  // the elements give their containers back first
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    OverlayTest::TearDown();
  }
  static int Turned(ComponentContainer* c) {
    int n = 0;
    for (unsigned i = 0; i < c->GetNumComponents(); i++)
      n += static_cast<BillboardComponent*>(c->GetComponent(i))->IsUserCamera() ? 1 : 0;
    return n;
  }
  static bool RendersInWorld(ComponentContainer* c) { return (c->GetFlags() & CCF_RENDERING) != 0; }
  static CompContainerElement* Of(VM::VarType v) {
    return v.type == VM::T_TABLE ? static_cast<CompContainerElement*>(static_cast<ZephyrObject*>(
                                       ZephyrObject::GetThis(&v, CompContainerElement::TYPE)))
                                 : nullptr;
  }
};

TEST_F(CompContainerElementTest, ScalesClampAtCreationAndTheMethodsSetThemAsGiven) {
  VM::VarType r = Call("add", {Raw(H("card7")), Num(0.5f), Num(0.5f)});
  CompContainerElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->mpContainer.Get(), nullptr) << "made from the archetype";
  EXPECT_EQ(e->mObjectScaleX, 1.0f) << "0.5 x 640 clamped";
  EXPECT_EQ(e->mObjectScaleY, 1.0f);
  EXPECT_EQ(e->mAnchor, 0);
  Call("setscale", {r, Num(0.5f), Num(0.25f)});
  EXPECT_EQ(NumOf(Call("sx", {r})), 0.5f);
  EXPECT_EQ(NumOf(Call("sy", {r})), 0.25f);
  VM::VarType text;
  VM::SetString(&text, VM::NewString("big"));
  Call("setscale", {r, text, Num(0.75f)});
  EXPECT_STREQ(VM::GetLastError(),
               "*** CompContainerElement::DSetObjectScale - Error, value passed in is not a number ***\n");
  EXPECT_EQ(e->mObjectScaleX, 0.5f) << "a string changes nothing";
  EXPECT_EQ(e->mObjectScaleY, 0.25f);
  const u32 key = InPlay_NameKey("compcontainerelement_setobjectscale");
  u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
  Call("setscale", {r, Num(3), Num(-1)});
  EXPECT_EQ(e->mObjectScaleX, 3.0f) << "the method does not clamp";
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, 1u);
  acts = InPlay_Acts(INPLAY_NATIVE, key);
  Call("setscale", {r, Num(3), Num(-1)});
  EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, 0u) << "the scales it holds: no work";

  // Neither userdata nor a table: nothing is made.
  const int before = Overlay::mpOverlay->manLayerCount[2];
  EXPECT_EQ(Call("add", {Num(1), Num(0.5f), Num(0.5f)}).type, VM::T_NIL);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[2], before);

  // Once the element is gone its table finds nothing (the method is held
  // from the class: the unbound table no longer reaches it).
  VM::VMObject* getter = VM::GetFunction(VM::GetTableVar(CompContainerElement::mpClass, H("getobjectscalex")));
  ASSERT_NE(getter, nullptr);
  Call("rm", {r});
  *VM::Slot(1) = r;
  VM::SetNumber(VM::Slot(0), 7.0f);
  VM::Call(getter, 1, 1, 0);
  EXPECT_EQ(VM::Slot(0)->type, VM::T_NIL);
  EXPECT_STREQ(VM::GetLastError(),
               "*** CompContainerElement::DGetObjectScaleX - Error, could not find Zephyr Object ***\n");
}

TEST_F(CompContainerElementTest, TurnsFiveBillboardsPerContainerAndGivesTheContainerBack) {
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&kIdentity, (int)H("card7"), 0, 1, 0, nullptr);
  ASSERT_NE(c, nullptr);
  ComponentContainer* kid = ComponentContainerMgr::CreateContainer(&kIdentity, (int)H("card1"), 0, 2, 0, c);
  ASSERT_NE(kid, nullptr);
  c->AddChildLink(kid);
  ASSERT_EQ(c->GetNumComponents(), 7u);
  VM::VarType r = Call("add", {Tab(c->GetZephyrTable()), Num(0.001f), Num(0.001f)});
  CompContainerElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mpContainer.Get(), c);
  EXPECT_EQ(e->mAnchor, 6);
  EXPECT_NEAR(e->mObjectScaleX, 0.64f, 1e-5f);
  EXPECT_NEAR(e->mObjectScaleY, 0.48f, 1e-5f);
  EXPECT_FALSE(RendersInWorld(c)) << "hidden in the world from the start";

  Meadow_CamToWorldMtx = kIdentity;
  Meadow_CamToWorldMtx.m[3][2] = 9.0f;
  const Mtx_t camera = Meadow_CamToWorldMtx;
  RenderFrame();
  EXPECT_EQ(Turned(c), 5) << "of seven billboards five turn";
  EXPECT_EQ(Turned(kid), 1) << "the child's too";
  EXPECT_FALSE(RendersInWorld(c)) << "drawn by the element only";
  EXPECT_EQ(memcmp(&Meadow_CamToWorldMtx, &camera, sizeof camera), 0) << "the camera is put back";

  Call("rm", {r});
  EXPECT_TRUE(RendersInWorld(c));
  EXPECT_EQ(Turned(c), 0);
  EXPECT_EQ(Turned(kid), 0);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), c) << "the element never deletes the container";
}

// The container is drawn under its own orthographic view (9.6 by 7.2 units
// over the screen), scaled by the object scales, wherever the element is.
TEST_F(CompContainerElementTest, DrawsTheContainerUnderItsOwnViewScaledByTheObjectScales) {
  VM::VarType r = Call("add", {Raw(H("quad")), Num(1), Num(1)});
  CompContainerElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->mpContainer.Get(), nullptr);
  ASSERT_EQ(e->mpContainer.Get()->GetNumComponents(), 1u);
  auto red = [](int x, int yUp) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - yUp).r > 200; };
  glClear(3);
  RenderFrame();
  // One unit is 640 / 9.6 = 66.7 pixels: the square spans 253..387 by 173..307.
  EXPECT_TRUE(red(320, 240));
  EXPECT_TRUE(red(380, 300));
  EXPECT_FALSE(red(395, 240));
  EXPECT_FALSE(red(320, 315));
  Call("setscale", {r, Num(0.5f), Num(1)});
  glClear(3);
  RenderFrame();
  EXPECT_TRUE(red(320, 300));
  EXPECT_FALSE(red(370, 240)) << "half as wide";
}

// The elements drawn after a container view get the overlay's drawing
// state back, whatever the container's materials left set: a textured
// element behind it still shows its texture.
TEST_F(CompContainerElementTest, ElementsDrawnAfterTheContainerKeepTheOverlaysDrawingState) {
  u8* green = OverlayTest_SolidTexture(H("green"), 0, 255, 0, 255);
  ASSERT_NE(green, nullptr);
  textures.push_back(green);
  ASSERT_TRUE(Script("function addtex() return overlay:addtexture('green', 0.7, 0.7, 0.2, 0.2, 2, 1, true) end\n"));
  ASSERT_NE(Of(Call("add", {Raw(H("messy")), Num(1), Num(1)})), nullptr);
  ASSERT_EQ(Call("addtex", {}).type, VM::T_TABLE);
  glClear(3);
  RenderFrame();
  // The texture spans 448..576 by 336..432 (y up).
  const GXColor c = GXHostGetPixel(500, GX_EFB_HEIGHT - 1 - 380);
  EXPECT_EQ(c.r, 0) << "drawn with its texture, not in plain white";
  EXPECT_GT(c.g, 200);
  EXPECT_TRUE(GXHostGetPixel(320, GX_EFB_HEIGHT - 1 - 240).r > 200) << "the container was drawn";
}

// The world may destroy a container the element shows (a flush, the
// manager's end): the element forgets it instead of touching it.
TEST_F(CompContainerElementTest, AContainerDestroyedByTheWorldIsForgotten) {
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&kIdentity, (int)H("quad"), 0, 3, 0, nullptr);
  ASSERT_NE(c, nullptr);
  VM::VarType r = Call("add", {Tab(c->GetZephyrTable()), Num(1), Num(1)});
  CompContainerElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->mpContainer.Get(), c);
  ComponentContainerMgr::Destroy();  // every container goes, locked or not
  ASSERT_TRUE(ComponentContainerMgr::Create());
  ASSERT_EQ(ComponentContainerMgr::FindContainer(3), nullptr);
  glClear(3);
  RenderFrame();
  EXPECT_EQ(GXHostGetPixel(320, 240).r, 0) << "nothing drawn";
  EXPECT_EQ(e->mpContainer.Get(), nullptr);
  Overlay::Update(0.1f);
  Call("rm", {r});
}

TEST_F(CompContainerElementTest, AnUnknownArchetypeGivesAnElementThatDoesNothing) {
  CompContainerElement* e = Of(Call("add", {Raw(H("nothing")), Num(0.5f), Num(0.5f)}));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->mpContainer.Get(), nullptr);
  e->AddFadeEffect(0.0f, (int)0x5FEC8E4E, 0, nullptr);
  e->mAlpha = 0.0f;
  Overlay::Update(0.1f);
  EXPECT_EQ(e->mAlpha, 0.0f) << "no update without a container";
  RenderFrame();
}

}  // namespace
