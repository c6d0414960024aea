// The character frame over a person of the world: "addcharacterframe" with
// a person's table borrows the person (out of the physics events, attached
// to the frame) and the frame's removal gives it back where and as it
// stood; a person that is gone, or was made again, is left alone.

#include <cstring>

#include "tests/character/person_fixture.h"
#include "ui/characterframeelement.h"
#include "ui/overlay.h"
#include "ui/overlayclass.h"

namespace {

using namespace persontest;

const char kScript[] = R"(
function add(who)
  return overlay:addcharacterframe('lo', 'hi', 0.2, 0.1, 0.4, 0.6, 'bg', 0.02, 0.03, 0.36, 0.5, who, 2)
end
function rm(f) f:remove() end
)";

class CharacterFramePersonTest : public PersonTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    ASSERT_TRUE(Overlay::Create(nullptr));
    Overlay::RegisterDFun("addcharacterframe", "overlay_addcharacterframe", 14, CharFrameReg::DAddCharacterFrame,
                          nullptr);
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/frame.ds"), 1);
  }
  void TearDown() override {
    Overlay::Destroy();  // frames give their persons back first
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();  // the tables go with the script manager
    }
    DScriptMgr::Destroy();
    PersonTest::TearDown();
  }
  static VM::VarType Call(const char* fn, VM::VarType arg) {
    *VM::Slot(1) = arg;
    VM::SetNil(0);
    VM::Call(H(fn), 1, 1, 0);
    return *VM::Slot(0);
  }
  static VM::VarType TableOf(ZephyrObject* o) {
    VM::VarType v;
    VM::SetTable(&v, o->GetZephyrTable());
    return v;
  }
  static CharacterFrameElement* Of(VM::VarType v) {
    return static_cast<CharacterFrameElement*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(&v, CharacterFrameElement::TYPE)));
  }
  PersonSim* Borrowable() {
    Options o;
    o.pos = V_t{3, 0, 4};
    o.angle = 0.7f;
    o.keyframed = 1;  // its body is in the physics world
    return NewPerson(o);
  }
};

TEST_F(CharacterFramePersonTest, TheFrameBorrowsThePersonAndGivesItBackAsItStood) {
  PersonSim* p = Borrowable();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->mpKeyframedBody, nullptr);
  VM::VarType r = Call("add", TableOf(p));
  CharacterFrameElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(dynamic_cast<PersonPreview*>(e->mpPreview), nullptr);
  EXPECT_TRUE(p->TstFlag(LO_EVENTSOFF)) << "out of the physics events";
  EXPECT_EQ(p->mpKeyframedBody->getWorld(), nullptr);
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED));
  EXPECT_EQ(p->mpAttachMtx, &e->mModel);

  e->mfRotationRate = 1.0f;
  for (int i = 0; i < 10; i++) e->Update(nullptr, 1.0f / 60, 0);
  EXPECT_NEAR(p->mvPos.x, 0.0f, 1e-4f) << "placed by the frame";
  EXPECT_NEAR(p->mvPos.z, -1.2f, 1e-4f);
  p->SetDontRender(1);

  Call("rm", r);
  EXPECT_EQ(p->mvPos.x, 3.0f);
  EXPECT_EQ(p->mvPos.y, 0.0f);
  EXPECT_EQ(p->mvPos.z, 4.0f);
  EXPECT_FLOAT_EQ(p->mfAngle, 0.7f);
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED));
  EXPECT_EQ(p->mpAttachMtx, nullptr);
  EXPECT_EQ(p->GetDontRenderFlag(), 0);
  EXPECT_FALSE(p->TstFlag(LO_EVENTSOFF));
  EXPECT_NE(p->mpKeyframedBody->getWorld(), nullptr) << "back in the physics events";
}

// The frame holds a person of the pool: once it is freed, or made again for
// someone else, the frame neither drives nor restores it.
TEST_F(CharacterFramePersonTest, APersonGoneOrMadeAgainIsLeftAlone) {
  PersonSim* p = Borrowable();
  ASSERT_NE(p, nullptr);
  VM::VarType r = Call("add", TableOf(p));
  CharacterFrameElement* e = Of(r);
  ASSERT_NE(e, nullptr);
  p->Destroy();
  e->Update(nullptr, 1.0f / 60, 0);
  e->mpPreview->PlayAnim(3, 1);
  const V_t at{5, 0, 5};
  p->Create(&at, 0.1f, Desc("hero"), nullptr, 7, 0, 0, 0, 0, 1, 0, nullptr, nullptr, 0);
  const u64 flags = p->mFlags;
  e->Update(nullptr, 1.0f / 60, 0);
  Call("rm", r);
  EXPECT_EQ(p->mvPos.x, 5.0f) << "not beamed back";
  EXPECT_FLOAT_EQ(p->mfAngle, 0.1f);
  EXPECT_EQ(p->mFlags, flags);
}

TEST_F(CharacterFramePersonTest, AFreedPersonsTableGivesNilAndNothing) {
  PersonSim* p = Borrowable();
  ASSERT_NE(p, nullptr);
  VM::VarType t = TableOf(p);
  p->Destroy();  // a pooled person, free again
  const int before = Overlay::mpOverlay->manLayerCount[2];
  EXPECT_EQ(Call("add", t).type, VM::T_NIL);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[2], before);
}

}  // namespace
