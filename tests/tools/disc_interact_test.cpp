// The sample disc's usable objects, as baked into the build's disc folder
// and read back through the engine's loaders: the lever's interaction point
// (used with "use"; the mission script reads its last user), the cover
// spot's hotspot and the sign's first-person listener and grapple target.

#include <cmath>
#include <memory>

#include "character/personsim.h"
#include "components/triggercomponent.h"
#include "gameplay/fpilistenercomponent.h"
#include "gameplay/grappletargetcomponent.h"
#include "gameplay/hotspotcomponent.h"
#include "gameplay/interactcomponent.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/gameplay/gameplay_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

using namespace gptest;

class DiscInteractTest : public GameplayTest {
 protected:
  static bool LoadMissionScript() {
    std::vector<u8> script = Test_ReadFile(BakedDisc() + "/levels/m01/m01.ds");
    return DScriptMgr::Create(3072, 1280, 4096) && DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()),
                                                                          (int)script.size(), "levels/m01/m01.ds") == 1;
  }
  void SetUp() override {
    // The script manager keeps a little for good on its first load: outside the test heap.
    static bool warm = LoadMissionScript();
    if (warm) DScriptMgr::Destroy();
    warm = false;
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(LoadMissionScript());
    const std::string dir = BakedDisc();
    std::vector<u8> archetypes = Test_ReadFile(dir + "/global/scripts/archetyp.at");
    ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(archetypes.data()), (int)archetypes.size()));
  }
  void TearDown() override {
    ComponentContainerMgr::Destroy();  // the containers' script tables go before the script manager
    InteractComponent::DestroyZephyrClass();
    DScriptMgr::Destroy();
    GameplayTest::TearDown();
  }
};

TEST_F(DiscInteractTest, ThePersonWhoUsedTheLeverIsItsLastUser) {
  ComponentContainer* lever = Make("lever", At(18, 0, 28), 1);
  InteractComponent* ic = Get<InteractComponent>(lever);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(ic->GetInteractMode(), (int)H("use"));
  EXPECT_EQ(ic->GetInAnim(), (int)H("lever_pull_in"));
  EXPECT_EQ(ic->GetLoopAnim(), (int)H("lever_pull"));
  EXPECT_EQ(ic->GetOutAnim(), (int)H("lever_pull_out"));
  EXPECT_EQ(ic->GetLoopCount(), 1);
  EXPECT_EQ(ic->GetSettings().activationMsg, H("lever_pulled"));
  EXPECT_EQ(ic->GetSettings().outDoneMsg, H("lever_done"));
  EXPECT_EQ(ic->GetSettings().sound, H("lever_click"));
  EXPECT_TRUE(ic->IsOn());
  EXPECT_NE(Get<TriggerComponent>(lever)->GetActiveFilter() & (u32)TriggerMgr::ParseCollisionFilterStr("interact"), 0u);
  V_t spot, facing;
  ic->GetAnimPos(&spot, &facing);
  EXPECT_EQ(spot.x, 18.0f);
  EXPECT_EQ(spot.z, 29.0f);

  // The lever's last user through its interaction's script class: nil while nobody used it.
  const char user[] = "function lever_user(lever) return lever.interact:lastinteracter() end";
  ASSERT_EQ(DScriptMgr::LoadScript(user, (int)sizeof user - 1, "test/lever_user.ds"), 1);
  auto call = [&] {
    VM::SetTable(VM::Slot(1), lever->GetZephyrTable());
    VM::SetNil(0);
    VM::Call(H("lever_user"), 1, 1, 0);
    return *VM::Slot(0);
  };
  EXPECT_EQ(call().type, VM::T_NIL) << "nobody used it yet";

  auto person = std::make_unique<PersonSim>();
  person->mbActive = 1;
  EXPECT_EQ(ic->Activate((int)H("hold"), person.get()), 0);
  EXPECT_EQ(ic->Activate((int)H("use"), person.get()), 1);
  VM::VarType r = call();
  ASSERT_EQ(r.type, VM::T_TABLE);
  EXPECT_EQ(VM::GetTable(&r), person->GetZephyrTable());
  person.reset();
  EXPECT_EQ(call().type, VM::T_NIL);
}

TEST_F(DiscInteractTest, CoverSpotAndSign) {
  HotspotComponent* h = Get<HotspotComponent>(Make("cover_spot", At(36, 0, 28), 1));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(h->IsOn());
  EXPECT_NEAR(h->GetSettings().rightLimit, 0.0f, 1e-6f) << "cos 90";
  EXPECT_EQ(h->GetSettings().type, H("cover"));
  EXPECT_EQ(h->GetPersonPos()->z, 27.0f);
  V_t front{36, 0, 30}, back{36, 0, 26};
  EXPECT_EQ(h->TstArea(&front), 1);
  EXPECT_EQ(h->TstArea(&back), 0);

  ComponentContainer* sign = Make("sign", At(30, 0, 16), 2);
  FPIListenerComponent* look = Get<FPIListenerComponent>(sign);
  GrappleTargetComponent* hook = Get<GrappleTargetComponent>(sign);
  ASSERT_TRUE(look && hook);
  EXPECT_TRUE(look->IsListening());
  EXPECT_EQ(look->Hit(), 1);
  EXPECT_EQ(look->Hit(), 0) << "2 s to re-arm";
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, hook);
  EXPECT_EQ(hook->GetWorldPos()->y, 2.0f);
}

}  // namespace
