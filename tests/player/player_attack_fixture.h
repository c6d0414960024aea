// Player attack tests: the player fixture plus a "player" record whose start
// attacks are "atk_a" and "atk_b"; both chain into "atk_c", which chains into
// "atk_d" (reached only as the third attack or later). Buttons are written
// straight into the channel's PlayerInput record.
#pragma once

#include <cstdio>

#include "character/attackdefinitiondesc.h"
#include "components/surfacepropertiescomponent.h"
#include "core/byteorder.h"
#include "tests/player/player_fixture.h"

namespace playertest {

inline const char kAttackDescs[] = R"(<descriptors>
<attackdefinition name="atk_a">
  <attackinfo move="meleeattack1" type="attack_melee" isunlocked="1" isholding="1" attackRange="0"/>
  <nextattacks transitionMove="a_to_c" attackdef="atk_c"/>
</attackdefinition>
<attackdefinition name="atk_b">
  <attackinfo move="meleeattack2" type="attack_melee" triggerbuttons="btn_a" isunlocked="1"/>
  <nextattacks attackdef="atk_c"/>
</attackdefinition>
<attackdefinition name="atk_c">
  <attackinfo move="meleeattack3" type="attack_kick" isunlocked="1"/>
  <nextattacks attackdef="atk_d"/>
</attackdefinition>
<attackdefinition name="atk_d">
  <attackinfo move="meleeattack1" type="attack_melee" isunlocked="1" mincombolength="3"/>
</attackdefinition>
<player name="combo_player">
  <person persondesc="hero" chardesc="heromodel" animdesc="heroanims"/>
  <listener Radius="3" AttackAutoAimRange="5"/>
  <startattacks attackdef="atk_a"/>
  <startattacks attackdef="atk_b"/>
</player>
</descriptors>)";

inline u32 Buttons(const char* names) { return AttackDefinitionBitField::ParseBitFieldStr(names); }

class PlayerAttackTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    DescMgr::AddXML(kAttackDescs, (int)strlen(kAttackDescs), 1);
    Mtx_t m = kIdentity;  // facing +z
    mPlayer.reset(new (std::nothrow) Player(&m, H("combo_player"), 1, 0, 0));
    mP = mPlayer.get();
    ASSERT_NE(mP, nullptr);
    ASSERT_NE(mP->GetPersonSim(), nullptr);
    mP->Update(&mInput, 1.0f / 60.0f);  // binds the channel's PlayerInput
  }
  void TearDown() override {
    for (int i = 0; i < mnRows; i++) Mem_Free(mRows[i]);
    PlayerTest::TearDown();
  }

  // The buttons of this frame: pressed now, and held.
  void Press(u32 pressed, u32 held) {
    Pi().triggered = pressed;
    Pi().held = held | pressed;
  }
  PlayerAttackDefinition* Node(const char* name) {
    for (int i = 0; i < mP->mnAttackCount; i++)
      if ((u32)mP->maAttacks[i].mnDescId == H(name)) return &mP->maAttacks[i];
    return nullptr;
  }
  // A container whose material rows give weapon kind `kind` for "weapon".
  ComponentContainer* Weapon(u32 kind) {
    if (mnRows >= kMaxRows) return nullptr;
    u8* rows = static_cast<u8*>(_Mem_Alloc(20));  // engine memory: settings hold 32-bit pointers
    if (!rows) return nullptr;
    mRows[mnRows++] = rows;
    WriteBE32(rows, 1);
    WriteBE32(rows + 4, H("weapon"));
    WriteBE32(rows + 8, 0x34C1BFD6);
    WriteBEF32(rows + 12, 0.0f);
    WriteBE32(rows + 16, kind);
    MaterialPropertiesSettings m{};
    m.rows.set(reinterpret_cast<ComponentListHeader*>(rows));
    char name[16];
    snprintf(name, sizeof name, "weapon%d", mnRows);
    AddArchetype(name, {P("m", (u32)MaterialPropertiesComponent::TYPE, m)});
    ComponentContainer* c = Make(name);
    if (c) c->SetFlags(CCF_DELETEWHENUNLOCKED);
    return c;
  }

  Player* mP = nullptr;
  static constexpr int kMaxRows = 4;
  u8* mRows[kMaxRows] = {};  // the weapons' material rows (outside the heap check's reach of std containers)
  int mnRows = 0;
};

}  // namespace playertest
