// Element methods no disc script calls yet, each through a script call as a
// script makes it: the name, position, size and alpha readers, hide, "setpos", a
// bar's "settexturemode", the effects' removal methods, and the shared
// methods in the counter's own table.

#include "ui/barelement.h"
#include "ui/counterelement.h"
#include "ui/elementeffect.h"

#include "tests/ui/ui_fixture.h"

namespace {

class ElementNativesTest : public OverlayTest {};

TEST_F(ElementNativesTest, ReadersAndHide) {
  ASSERT_TRUE(
      Script("function rd(e) rd_name = e:getname() rd_y = e:getypos() rd_h = e:getheight() rd_alpha = e:getalpha()"
             " e:hide() end"));
  TestElement* e = new TestElement(64, 120, 48, 32, 0, 0, 0xABCD1234);
  VM::VMObject* t = Add(e);
  e->mAlpha = 0.625f;
  EXPECT_EQ(e->mbVisible, 1);
  Call("rd", {Tab(t)});
  EXPECT_EQ(VM::GetVar(Keystone::Crc32("rd_name").Value())->value, 0xABCD1234u);
  EXPECT_NEAR(VM::GetNumber(VM::GetVar(Keystone::Crc32("rd_y").Value())), 120.0f / ORTHO_H, 1e-5);
  EXPECT_NEAR(VM::GetNumber(VM::GetVar(Keystone::Crc32("rd_h").Value())), 48.0f / ORTHO_H, 1e-5);
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Keystone::Crc32("rd_alpha").Value())), 0.625f);
  EXPECT_EQ(e->mbVisible, 0);
}

// The shared "setpos" places an element by its shares of the screen; a
// bar's "settexturemode" takes the mode it names and the second texture.
TEST_F(ElementNativesTest, SetPosAndTheBarsTextureMode) {
  ASSERT_TRUE(Script("function pos(e, x, y) e:setpos(x, y) end function mode(b, m, s) b:settexturemode(m, s) end"));
  TestElement* e = new TestElement(64, 120, 48, 32, 0);
  Call("pos", {Tab(Add(e)), Num(0.25f), Num(0.5f)});
  EXPECT_FLOAT_EQ(e->mX, OverlayElement::GetHDPosX(e->mAnchor, 0.25f * ORTHO_W));
  EXPECT_FLOAT_EQ(e->mY, OverlayElement::GetHDPosY(e->mAnchor, 0.5f * ORTHO_H));

  Keystone::Crc32 frame("frame"), bar("bar");
  BarElement* b = new BarElement(
      &frame, 100, 100, 100, 20, 0, &bar, 0, 0, 100, 20, 1.0f, 0x1DB0EC64, 1.0f, 1, [](OverlayElement*) {}, 0);
  ASSERT_NE(b->mTextureMode, 2);
  Call("mode", {Tab(Add(b)), Raw(0x8369B1E6), Raw(H("bar_lit"))});  // the third mode
  EXPECT_EQ(b->mTextureMode, 2);
  EXPECT_EQ(b->mSecondTexture, H("bar_lit"));
}

// An effect's own removal method takes it off its element; the element and
// its other effects stay.
TEST_F(ElementNativesTest, AnEffectRemovesItself) {
  ASSERT_TRUE(
      Script("function expand(e) e:addexpandeffect(0.1, 0.1, 0.2, 0.2) end "
             "function rotate(e) e:addrotationeffect(0.5, 1.0, 0, 0) end "
             "function fx(e, i) return e:geteffect(i) end "
             "function rm_expand(x) x:removemyself() end function rm_rotation(x) x:removeeffect() end"));
  TestElement* e = new TestElement(64, 120, 48, 32, 0);
  VM::VMObject* t = Add(e);
  Call("expand", {Tab(t)});
  Call("rotate", {Tab(t)});
  ASSERT_EQ(e->mNumEffects, 2);
  struct Case {
    const char* remove;
    u32 name;
  } cases[] = {{"rm_rotation", RotationEffect::NAME}, {"rm_expand", ExpandEffect::NAME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remove);
    int at = 0;
    while (at < e->mNumEffects && e->mapEffects[at]->GetName() != c.name) at++;
    ASSERT_LT(at, e->mNumEffects);
    const int before = e->mNumEffects;
    Call(c.remove, {Call("fx", {Tab(t), Num((float)(at + 1))})});
    e->Update(nullptr, 0.0f, 0);  // removal takes effect at the element's next update
    EXPECT_EQ(e->mNumEffects, before - 1);
    for (int i = 0; i < e->mNumEffects; i++) EXPECT_NE(e->mapEffects[i]->GetName(), c.name);
  }
}

// The counter lists the shared element methods in a table of its own: each,
// called through a counter, reads or changes that counter.
TEST_F(ElementNativesTest, ACounterTakesTheElementMethodsThroughItsOwnTable) {
  ASSERT_TRUE(
      Script("function rd(c) rd_name = c:getname() rd_alpha = c:getalpha() end "
             "function place(c) c:setpos(0.25, 0.5) c:setlayer(3) rd_layer = c:getlayer() end "
             "function anim(c) c:addanimationeffect(1, 0.5, 0.5, 2) rd_fx = c:geteffect(1) end "
             "function clear(c) c:cleareffects() c:hide() end"));
  Keystone::Crc32 bg("bg");
  CounterElement* c = new CounterElement(0, &bg, 100, 100, 200, 50, "", 0, 0, 0x66D24070, Keystone::Crc32("normal"), 1,
                                         1, 1, 0.75f, 1);
  VM::VMObject* t = Add(c);
  auto var = [](const char* name) { return VM::GetVar(Keystone::Crc32(name).Value()); };
  Call("rd", {Tab(t)});
  EXPECT_EQ(var("rd_name")->value, (u32)bg);
  EXPECT_FLOAT_EQ(VM::GetNumber(var("rd_alpha")), 0.75f);
  Call("place", {Tab(t)});
  EXPECT_FLOAT_EQ(c->mX, OverlayElement::GetHDPosX(c->mAnchor, 0.25f * ORTHO_W));
  EXPECT_FLOAT_EQ(c->mY, OverlayElement::GetHDPosY(c->mAnchor, 0.5f * ORTHO_H));
  EXPECT_EQ(c->mLayer, 3);
  EXPECT_FLOAT_EQ(VM::GetNumber(var("rd_layer")), 3.0f);
  Call("anim", {Tab(t)});
  ASSERT_EQ(c->mNumEffects, 1);
  EXPECT_EQ(c->mapEffects[0]->GetName(), AnimationEffect::NAME);
  EXPECT_EQ(VM::GetTable(var("rd_fx")), c->mapEffects[0]->GetZephyrTable());
  EXPECT_EQ(c->mbVisible, 1);
  Call("clear", {Tab(t)});
  EXPECT_EQ(c->mNumEffects, 0);
  EXPECT_EQ(c->mbVisible, 0);
}

}  // namespace
