// End to end on the sample disc's data: the "player" record and the hero's
// "attackdefinition" records build the combo graph through the real
// loaders; the disc's attack script sets the combo callback; a recorded B
// press run through the frame order starts the first start attack.

#include <string>

#include "script/dscriptmgr.h"
#include "tests/player/player_disc_fixture.h"

namespace playertest {
namespace {

class PlayerAttackDiscTest : public PlayerDiscTest {
 protected:
  void SetUp() override {
    PlayerDiscTest::SetUp();
    if (HasFatalFailure()) return;
    const std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/tests/data/player/playerattacks.ds");
    ASSERT_FALSE(script.empty());
    ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(),
                                     "playerattacks.ds"),
              1);
  }
  static VM::VarType Global(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v ? *v : VM::VarType{};
  }
};

TEST_F(PlayerAttackDiscTest, ARecordedBPressStartsTheFirstStartAttackAndRunsTheComboCallback) {
  Floor();
  Mtx_t start = At(0, 0.1f, 0);
  mPlayer.reset(new (std::nothrow) Player(&start, H("player"), 1, 0, 0));
  Player* p = mPlayer.get();
  ASSERT_NE(p, nullptr);
  PersonSim* person = p->GetPersonSim();
  ASSERT_NE(person, nullptr);

  // Two start attacks sharing their next attack: three nodes.
  ASSERT_EQ(p->mnStartAttacks, 2u);
  EXPECT_EQ(p->mnAttackCount, 3);
  EXPECT_EQ(p->mapStartAttacks[0]->mnDescId, (s32)H("hero_punch"));
  EXPECT_EQ(p->mapStartAttacks[0]->mapNext[0], p->mapStartAttacks[1]->mapNext[0]);

  VM::SetNil(0);
  VM::SetTable(1, p->GetZephyrTable());
  VM::Call(H("player_attacksetup"), 1, 1, 0);
  EXPECT_EQ(p->mnStartAttacks, 3u) << "the script's start attack";
  EXPECT_NE(p->mpComboCallback.Get(), nullptr);

  LoadInput("attack_b.txt");
  if (HasFatalFailure()) return;
  Input* input = ControllerMgr::GetChannelInput(0);
  ASSERT_NE(input, nullptr);
  const float dt = 1.0f / 60.0f;
  int attackFrame = -1;
  for (int frame = 0; frame < 40 && attackFrame < 0; frame++) {
    PlayerInputMgr::Update(dt);
    gDiscFrame++;
    Frame(dt);
    person->Update(dt);
    p->Update(input, dt);
    DScriptMgr::ExecuteDelayedCalls();  // the end of the frame
    if (person->mnMode == PM_ATTACK) attackFrame = frame;
  }
  ASSERT_GE(attackFrame, 30) << "the B press starts an attack";
  EXPECT_EQ(p->GetCurrentState(), p->mStateAttack.mnId);
  EXPECT_EQ(p->mpCurrentAttack, p->mapStartAttacks[0]);
  EXPECT_EQ(person->mpAttackCombo->mpDefinition, p->mapStartAttacks[0]);
  const VM::VarType calls = Global("player_combo_calls");
  EXPECT_EQ(VM::GetNumber(&calls), 1.0f);
  EXPECT_EQ(Global("player_combo_attack").value, H("hero_punch"));
  EXPECT_EQ(Global("player_combo_kind").value, H("attack_melee"));
}

}  // namespace
}  // namespace playertest
