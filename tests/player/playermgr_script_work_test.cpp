// The "playermgr" script methods doing their work on live players with
// persons: health, the camera shake, the model queries, the zone queries,
// the beam of two players and "killall".

#include <string>
#include <utility>
#include <vector>

#include "core/brixmtx.h"
#include "gameplay/zonecomponent.h"
#include "gameplay/zonelist.h"
#include "player/basecamera.h"
#include "script/dscriptmgr.h"
#include "tests/player/playermgr_person_fixture.h"
#include "tests/support/scriptvalues.h"

namespace playertest {
namespace {

using testvm::Id;
using testvm::Num;

class PlayerMgrScriptWorkTest : public PlayerMgrPersonTest {
 protected:
  void SetUp() override {
    ZoneComponentFactoryForceLink();
    PlayerMgrPersonTest::SetUp();
    if (HasFatalFailure()) return;
    const char kScript[] =
        "function addhealth(x) playermgr:addhealth(x) end\n"
        "function shake(s, t) playermgr:camerashake(s, t) end\n"
        "function charloaded(n) return playermgr:ischarloaded(n) end\n"
        "function texresolved(n) return playermgr:istexresolved(n) end\n"
        "function allin(z) return playermgr:allplayerinzone(z) end\n"
        "function onein(z) return playermgr:oneplayerinzone(z) end\n"
        "function beam(x, z) playermgr:beam({x = x, y = 0.1, z = z, angle = 0}) end\n"
        "function killall() playermgr:killall() end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/playermgrwork.ds"), 1);
  }
  void TearDown() override {
    // The zones leave the lists before the persons go.
    for (auto& [list, zone] : mListed) list->RemoveZoneComponent(zone);
    std::vector<std::pair<ZoneList*, ZoneComponent*>>().swap(mListed);  // it grew in the checked heap
    if (mSecond) PlayerMgr::mpPlayerMgr->players[1] = nullptr;
    delete mSecond;
    PlayerMgrPersonTest::TearDown();
  }
  // Calls a global script function with up to two arguments; its result.
  static VM::VarType Call(const char* fn, std::vector<VM::VarType> args = {}) {
    VM::SetNil(0);
    for (size_t i = 0; i < args.size(); i++) *VM::Slot(1 + (int)i) = args[i];
    VM::Call(H(fn), 1, (int)args.size(), 0);
    return *VM::Slot(0);
  }
  static int Truth(const VM::VarType& v) { return v.type == VM::T_BOOLEAN ? (int)v.value : -1; }
  // A zone container named id, listed as overlapping p's body.
  void PutInZone(PersonSim* p, u32 id) {
    ComponentContainer* box = Make("zonebox", kIdentity, (int)id);
    ASSERT_NE(box, nullptr);
    auto* zone = static_cast<ZoneComponent*>(box->GetComponentByType(ZoneComponent::TYPE));
    ASSERT_NE(zone, nullptr);
    ASSERT_NE(p->mpZoneList, nullptr);
    p->mpZoneList->AddZoneComponent(zone);
    mListed.push_back({p->mpZoneList, zone});
  }
  // A second player, made as the manager makes the first and held in its
  // second slot (the manager itself makes only player 0).
  Player* SecondPlayer() {
    Mtx_t m = At(4, 0.1f, 0);
    mSecond = new (std::nothrow) Player(&m, PlayerDescId(), 2, 1, 0);
    if (mSecond) PlayerMgr::mpPlayerMgr->players[1] = mSecond;
    return mSecond;
  }
  std::vector<std::pair<ZoneList*, ZoneComponent*>> mListed;
  Player* mSecond = nullptr;
};

TEST_F(PlayerMgrScriptWorkTest, HealthShakeAndTheModelQueries) {
  PersonSim* p = PlayerMgr::GetPersonSim(0);
  p->mfMaxHealth = 1.0f;
  p->mfHealth = 0.25f;
  const float adjust = p->mpDesc->adjustment;
  Call("addhealth", {Num(0.5f)});
  EXPECT_FLOAT_EQ(p->mfHealth, 0.75f + adjust);
  Call("addhealth", {Num(5)});
  EXPECT_FLOAT_EQ(p->mfHealth, 1.0f + adjust) << "from the maximum";

  BaseCamera* cam = PlayerMgr::GetBaseCamera();
  ASSERT_NE(cam, nullptr);
  Call("shake", {Num(0.5f), Num(2)});
  EXPECT_EQ(cam->mShakeStrength, 0.5f);
  EXPECT_EQ(cam->mShakeTime, 2.0f);

  ASSERT_NE(p->GetCharacter(), nullptr);
  EXPECT_EQ(Truth(Call("charloaded", {Num(0)})), 1);
  EXPECT_EQ(Truth(Call("texresolved", {Num(0)})), 1) << "no texture waits to be placed";
  EXPECT_EQ(Truth(Call("charloaded", {Num(1)})), 0) << "no player 1";
}

TEST_F(PlayerMgrScriptWorkTest, ZoneQueriesOverOneAndTwoPlayers) {
  AddArchetype("zonebox", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0})}, false);
  PersonSim* p0 = PlayerMgr::GetPersonSim(0);
  PutInZone(p0, H("zone_a"));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(Truth(Call("allin", {Id(H("zone_a"))})), 1) << "one player, in it";
  EXPECT_EQ(Truth(Call("onein", {Id(H("zone_a"))})), 1);
  EXPECT_EQ(Truth(Call("allin", {Id(H("zone_b"))})), 0);
  EXPECT_EQ(Truth(Call("onein", {Id(H("zone_b"))})), 0);

  // A second player has no person (the player pool holds one): the first
  // alone answers.
  ASSERT_NE(SecondPlayer(), nullptr);
  EXPECT_EQ(PlayerMgr::GetPersonSim(1), nullptr);
  EXPECT_EQ(Truth(Call("allin", {Id(H("zone_a"))})), 1);
  EXPECT_EQ(Truth(Call("onein", {Id(H("zone_b"))})), 0);
}

// One position for two players: the second goes to the join point beside
// the first; "killall" kills the player's person.
TEST_F(PlayerMgrScriptWorkTest, BeamTwoPlayersAndKillAll) {
  ASSERT_NE(SecondPlayer(), nullptr);
  Call("beam", {Num(3), Num(-2)});
  for (int i = 0; i < 10; i++) {
    Frame(1.0f / 60);
    PlayerMgr::GetPersonSim(0)->Update(1.0f / 60);
    PlayerMgr::Update(1.0f / 60);
  }
  Player* first = PlayerMgr::GetPlayer(0);
  const V_t at = *first->GetPos();
  EXPECT_NEAR(at.x, 3.0f, 0.05f);
  EXPECT_NEAR(at.z, -2.0f, 0.05f);
  // 1.1 along the first player's side axis.
  const V_t side = Mtx_Row(first->GetMtx(), 0);
  const V_t second = *mSecond->GetPos();
  EXPECT_NEAR(second.x, at.x + 1.1f * side.x, 0.05f);
  EXPECT_NEAR(second.z, at.z + 1.1f * side.z, 0.05f);

  Call("killall");
  EXPECT_EQ(PlayerMgr::GetPersonSim(0)->mnDeathCause, (int)0x11ABFEA5);
}

}  // namespace
}  // namespace playertest
