// The first-person look ray: each frame of the first-person mode the hero's
// ray from the eye along its facing calls Hit on the listening first-person
// listener of the body it meets, at most once a frame; a listener that does
// not listen, a body behind another, and a person out of the mode get none.
// person:firstperson enters and leaves the mode.

#include <string>

#include "components/physicalshapecomponent.h"
#include "gameplay/fpilistenercomponent.h"
#include "script/dscriptmgr.h"
#include "tests/player/player_fixture.h"

namespace playertest {
namespace {

constexpr float kLookDt = 1.0f / 60.0f;

class FirstPersonLookTest : public PlayerWithPersonTest {
 protected:
  void SetUp() override {
    PhysicalShapeComponentFactoryForceLink();
    FPIListenerComponentFactoryForceLink();
    PlayerWithPersonTest::SetUp();
    if (HasFatalFailure()) return;
    Floor();
    const char kScript[] =
        "function fp(p, on) p:firstperson(on) end\n"
        "function fpyaw(p, on, yaw) p:firstperson(on, yaw) end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/scripts/firstperson.ds"), 1);
  }
  void TearDown() override {
    PersonSim::DestroyZephyrClass();
    PlayerWithPersonTest::TearDown();
  }
  // A fixed ball of radius 0.5 at x on the hero's eye line (the hero faces
  // +x) with a first-person listener and a probe of its messages.
  FPIListenerComponent* Sign(float x, u32 listen, float delay, int id, float z = 0.0f) {
    PhysicalShapeSettings body{};
    body.onAtStart = 1;
    body.radius = 0.5f;
    body.collision = H("layer_static");
    const FPIListenerSettings look{0, 0, listen, delay, H("sign_read")};
    const std::string name = "sign" + std::to_string(id);
    AddArchetype(name.c_str(), {P("b", PhysicalShapeComponent::TYPE, body), P("l", FPIListenerComponent::TYPE, look),
                                P("p", ProbeComponent::TYPE, kNoSettings)});
    V_t eye = mP->GetPersonSim()->mvPos;
    eye.y += mP->GetPersonSim()->mpDesc->proxyLength + mP->GetPersonSim()->mpDesc->proxyRadius;
    ComponentContainer* c = Make(name.c_str(), At(x, eye.y, eye.z + z), id);
    return c ? static_cast<FPIListenerComponent*>(c->GetComponentByType(FPIListenerComponent::TYPE)) : nullptr;
  }
  // person:firstperson(on), or (on, yaw) with yaw in degrees.
  void FirstPerson(int on, float yaw = -1.0f) {
    VM::SetNil(0);
    VM::SetTable(1, mP->GetPersonSim()->GetZephyrTable());
    VM::SetNumber(2, (float)on);
    if (yaw >= 0.0f) VM::SetNumber(3, yaw);
    VM::Call(H(yaw >= 0.0f ? "fpyaw" : "fp"), 1, yaw >= 0.0f ? 3 : 2, 0);
  }
  // Frames of the person (the world's first); the messages the signs got.
  int Look(int frames) {
    gProbeMessages.clear();
    for (int i = 0; i < frames; i++) {
      Frame(kLookDt);
      mP->GetPersonSim()->Update(kLookDt);
    }
    int n = 0;
    for (int m : gProbeMessages) n += m == (int)H("sign_read");
    return n;
  }
};

TEST_F(FirstPersonLookTest, TheRayHitsTheListeningSignOnceAFrameUntilTheModeIsLeft) {
  FPIListenerComponent* sign = Sign(3.0f, 1, 0.0f, 1);
  ASSERT_NE(sign, nullptr);
  PersonSim* p = mP->GetPersonSim();
  EXPECT_EQ(Look(5), 0) << "out of the mode: no ray";
  FirstPerson(1);
  ASSERT_EQ(p->mnMode, PM_FIRSTPERSON);
  EXPECT_EQ(Look(6), 6) << "delay 0: every frame's one hit is accepted";
  EXPECT_EQ(p->HostFirstPersonLook(), sign);
  FirstPerson(0);
  Look(2);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(Look(5), 0) << "left the mode: the ray stops";
}

// The sign stands north (+z) of the hero, which faces +x: entering with a
// yaw of 90 degrees looks at it.
TEST_F(FirstPersonLookTest, EnteringWithAYawLooksAlongIt) {
  ASSERT_NE(Sign(0.0f, 1, 0.0f, 1, 3.0f), nullptr);
  FirstPerson(1);
  EXPECT_EQ(Look(2), 0) << "looking along +x";
  FirstPerson(0);
  Look(2);
  FirstPerson(1, 90.0f);
  EXPECT_EQ(Look(2), 2);
  EXPECT_NEAR(mP->GetPersonSim()->mfAngle, 1.5707964f, 1e-5f);
}

TEST_F(FirstPersonLookTest, ADelayedSignRepeatsEveryTwoSecondsWhileLookedAt) {
  ASSERT_NE(Sign(3.0f, 1, 2.0f, 1), nullptr);
  FirstPerson(1);
  EXPECT_EQ(Look(1), 1) << "the first look";
  EXPECT_EQ(Look(100), 0) << "within the delay";
  EXPECT_EQ(Look(150), 2) << "at 2 s and at 4 s (frames summed in float)";
}

TEST_F(FirstPersonLookTest, NoHitWithoutListenOrBehindAnotherBody) {
  struct Case {
    const char* what;
    u32 nearListen, farListen;
    int nearHits, farHits;
  };
  const Case cases[] = {
      {"the near sign does not listen: it blocks the far one", 0, 1, 0, 0},
      {"the near sign listens: the far one is not reached", 1, 1, 1, 0},
  };
  int id = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FPIListenerComponent* nearSign = Sign(3.0f, k.nearListen, 0.0f, ++id);
    FPIListenerComponent* farSign = Sign(6.0f, k.farListen, 0.0f, ++id);
    ASSERT_TRUE(nearSign && farSign);
    FirstPerson(1);
    Look(1);
    EXPECT_EQ(nearSign->HasFired() ? 1 : 0, k.nearHits);
    EXPECT_EQ(farSign->HasFired() ? 1 : 0, k.farHits);
    FirstPerson(0);
    Look(2);
    for (ComponentContainer* c : {nearSign->GetParent(), farSign->GetParent()}) {
      ComponentContainerMgr::PreDeleteContainer(c);
      delete c;
    }
  }
}

}  // namespace
}  // namespace playertest
