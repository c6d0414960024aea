// The portal control component: its keys opened and closed only on a
// change, a reset to "isactive" 0 closing them, and the state kept in the
// mission persistence for a cell that arrives later.

#include "ai/aimapctrlcomponent.h"

#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"
#include "tests/components/phys_fixture.h"
#include "tools/bakelib/aimapwriter.h"

namespace {

using namespace phystest;

// Checks a component that opens and closes portals by key, reading back the word the mission
// persistence holds for a key. Make builds the component over a small binary key list, and the kOn
// and kOff messages then switch it. The first test compares the component's own state with the
// saved words; the second shows a saved word being applied to a map cell that is fixed up later.
constexpr u32 kOn = 0xB1, kOff = 0xB2;
constexpr u32 kDoor = 0xD00D0001, kGate = 0xD00D0002;

class MapCtrlComponentTest : public PhysTest {
 protected:
  void TearDown() override {
    Mem_Free(mpList);
    PhysTest::TearDown();
  }
  // A control over the two keys (the list lives in the test heap).
  AiMapCtrlComponent* Make(u32 isActive) {
    // The list is made once and shared by later calls: 12 bytes, a big-endian count of 2 followed
    // by the two four-byte keys.
    if (!mpList) {
      mpList = static_cast<u8*>(_Mem_Alloc(12));
      WriteBE32(mpList, 2);
      WriteBE32(mpList + 4, kDoor);
      WriteBE32(mpList + 8, kGate);
    }
    AiMapCtrlSettings s{isActive, kOn, kOff, {}};
    s.linkList.set(reinterpret_cast<const ComponentListHeader*>(mpList));
    // Each state has its own archetype name, so one test can make both an "on" and an "off"
    // control.
    const char* name = isActive ? "doorctrl_on" : "doorctrl_off";
    AddArchetype(name, {P("ctrl", AiMapCtrlComponent::TYPE, s)}, false);
    ComponentContainer* c = PhysTest::Make(name);
    return c ? static_cast<AiMapCtrlComponent*>(c->GetComponentByType(AiMapCtrlComponent::TYPE)) : nullptr;
  }
  // The saved word of a key: 1 open, 0 closed, -1 none.
  static int Saved(u32 key) {
    void* b = GameState::GetMissionPersistence()->Load(key);
    return b ? (int)ReadBE32(b) : -1;
  }
  u8* mpList = nullptr;
};

TEST_F(MapCtrlComponentTest, OpensAndClosesOnlyOnAChange) {
  AiMapCtrlComponentFactoryForceLink();
  AiMapCtrlComponent* on = Make(1);
  ASSERT_NE(on, nullptr);
  EXPECT_TRUE(on->IsOn());
  EXPECT_EQ(Saved(kDoor), -1) << "on from construction: the reset changes nothing";

  on->Message((int)kOff);
  EXPECT_EQ(Saved(kDoor), 0);
  EXPECT_EQ(Saved(kGate), 0);
  on->Message((int)kOn);
  EXPECT_EQ(Saved(kDoor), 1);
  EXPECT_EQ(Saved(kGate), 1);
  // The door changes behind the component's back. It still counts itself as on, so the two calls
  // below do nothing and the saved word stays 0.
  MapCellMgr::DeactivatePortal((int)kDoor);  // a script shuts the door
  on->TurnOn();
  on->Message((int)kOn);
  EXPECT_EQ(Saved(kDoor), 0) << "switching on twice opens the portals once";

  u8 block[4];
  EXPECT_EQ(on->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 1u);
  WriteBE32(block, 0);
  EXPECT_EQ(on->PersistenceLoad(block), block + 4);
  EXPECT_FALSE(on->IsOn());
  // The gate is the telling key here: it was still open at 1, while the door was already 0.
  EXPECT_EQ(Saved(kGate), 0);

  AiMapCtrlComponent* off = Make(0);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->IsOn()) << "a reset with \"isactive\" 0 switches off";
  off->Message((int)kOn);
  EXPECT_EQ(Saved(kDoor), 1);
  off->PersistenceReset();
  EXPECT_EQ(Saved(kDoor), 0) << "and closes its portals";
}

TEST_F(MapCtrlComponentTest, StateWaitsInThePersistenceForItsCell) {
  AiMapCtrlComponent* ctrl = Make(0);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(Saved(kDoor), 0) << "closed while no cell is loaded";

  bake::AiMapCell cell;
  cell.id = 0x00010000;
  cell.boxMin = V_t{0, -5, 0};
  cell.boxMax = V_t{16, 5, 16};
  cell.sectors = {bake::AiMap_BoxSector(0, 0, 8, 16), bake::AiMap_BoxSector(8, 0, 16, 16)};
  cell.sectors[0].neighbours = {{cell.id | 1, 0}};
  cell.sectors[1].neighbours = {{cell.id | 0, 0}};
  cell.portals = {bake::AiMapPortal{V_t{8, 0, 0}, V_t{8, 0, 16}, 0}};
  cell.portalKeys = {{kDoor, 0}};
  std::vector<u8> bytes = bake::AiMap_CellBlob(cell);
  // Each call fixes up a new copy of the baked bytes, so one arrival cannot affect the next.
  auto arrive = [&] {
    u8* blob = static_cast<u8*>(_Mem_AllocAlign((u32)bytes.size(), 5));
    memcpy(blob, bytes.data(), bytes.size());
    MapCellData* c = MapCell_Fixup(blob, (u32)bytes.size());
    // 99 marks a refused cell and matches neither expected value. The flag is the reverse of the
    // saved word: saved 1 (open) gives disabled 0.
    u32 disabled = c ? c->area->portals.get()[0].disabled : 99;
    Mem_Free(blob);
    return disabled;
  };
  EXPECT_EQ(arrive(), 1u) << "the cell arrives with its door closed";
  ctrl->Message((int)kOn);
  EXPECT_EQ(arrive(), 0u);
}

}  // namespace
