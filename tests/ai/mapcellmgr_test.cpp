// The map cell manager: cells streamed around the listener, refused and
// empty blobs, the request queue and its budget, saved portal and flag
// states, and the script class "aimap".

#include "core/byteorder.h"
#include "core/crc32.h"
#include "script/dscriptmgr.h"
#include "tests/ai/aimap_fixture.h"

namespace aimaptest {
namespace {

// Checks a cell manager that is reached through static calls, so the tests share its state: each
// one opens a set of cells, picks a start cell with a position, runs frames and then looks at
// slots, portals, requests or saved blocks. The helpers read that live state at the moment of the
// call and hold nothing themselves. Calls that may create, free or store something run inside
// InHeap.
class MapCellMgrTest : public AiMapTest {
 protected:
  // Sorted, so expectations do not depend on which slot a cell landed in. A slot counts here by
  // its unit alone: a refused cell is listed too, although GetCell answers null for it.
  static std::vector<u32> Loaded() {
    std::vector<u32> ids;
    for (int i = 0; i < MapCellMgr::GetNumCells(); i++) ids.push_back(MapCellMgr::GetCellUnit(i)->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // Gives 0 when there is no unit at the current index, which is -1 while no cell is current.
  static u32 CurrentId() {
    AiMapStr* u = MapCellMgr::GetCellUnit(MapCellMgr::GetCurrentIndex());
    return u ? u->id : 0;
  }
  // The cell must have arrived and own that portal, as the result of PortalOf is used without a
  // check.
  static u32 Disabled(u32 cell, u32 portal) { return PortalOf(cell, portal)->disabled; }
};

TEST_F(MapCellMgrTest, KeepsTheCurrentCellAndItsNeighbours) {
  Open();
  InHeap([] {
    MapCellMgr::SetStartCellID(kA);
    return 0;
  });
  // Naming a start cell only asks for it. The current index stays -1 until the cell is there and a
  // position falls to it.
  EXPECT_EQ(MapCellMgr::GetCurrentIndex(), -1);
  EXPECT_EQ(MapCellMgr::GetCell(kA), nullptr) << "not arrived yet";
  StartAt(kA, V_t{4, 0, 4});
  EXPECT_EQ(CurrentId(), kA);
  EXPECT_EQ(Loaded(), (std::vector<u32>{kA, kB}));
  // The low 16 bits of an id are the sector index and the high bits name the cell, so a sector id
  // of B finds B.
  EXPECT_NE(MapCellMgr::GetCell(kB | 1), nullptr);
  EXPECT_EQ(MapCellMgr::GetCell(kC), nullptr);

  Frames(V_t{20, 0, 4});  // into B: B lists A and C
  EXPECT_EQ(CurrentId(), kB);
  EXPECT_EQ(Loaded(), (std::vector<u32>{kA, kB, kC}));

  Frames(V_t{40, 0, 4});  // into C, which lists only B
  EXPECT_EQ(CurrentId(), kC);
  EXPECT_EQ(Loaded(), (std::vector<u32>{kB, kC}));
  EXPECT_EQ(MapCellMgr::GetCell(kA), nullptr);
  V_t a{4, 0, 4};
  // The lookup by position obeys the same rule as the one by id: a cell that has been dropped is
  // not found, even for a point that lies inside it.
  EXPECT_EQ(MapCellMgr::GetCell(&a), nullptr);

  Frames(V_t{60, 0, 4});  // between boxes: the cell stays
  EXPECT_EQ(CurrentId(), kC);
  V_t b{20, 0, 4};
  // Slot order is not fixed, so B's index is looked up. Two cells are held at this point, which
  // leaves slot 0 or 1.
  int indexB = MapCellMgr::GetCellUnit(0)->id == kB ? 0 : 1;
  // The answer is the slot of the cell around the given point, not the current one, which is still
  // C.
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&b), indexB);

  // A new start cell lets go of the old neighbourhood at once, without a frame in between, and
  // leaves no cell current.
  InHeap([] {
    MapCellMgr::SetStartCellID(kG);
    return 0;
  });
  EXPECT_EQ(Loaded(), (std::vector<u32>{kG}));
  EXPECT_EQ(MapCellMgr::GetCurrentIndex(), -1);
}

// Three outcomes are kept apart: a cell whose area is unusable still answers GetCell but not
// GetCellArea, a refused blob answers neither, and an unknown id never becomes current.
TEST_F(MapCellMgrTest, EmptyAndRefusedCellsAnswerNothing) {
  Open();
  StartAt(kE, V_t{204, 0, 4});
  EXPECT_NE(MapCellMgr::GetCell(kE), nullptr);
  EXPECT_EQ(MapCellMgr::GetCellArea(kE), nullptr) << "an area without sectors";
  EXPECT_EQ(Find(V_t{204, 0, 4}), MAPAREA_NO_SECTOR);
  StartAt(kF, V_t{304, 0, 4});
  EXPECT_NE(MapCellMgr::GetCell(kF), nullptr);
  EXPECT_EQ(MapCellMgr::GetCellArea(kF), nullptr) << "no area at all";
  EXPECT_EQ(Find(V_t{304, 0, 4}), MAPAREA_NO_SECTOR);
  StartAt(kX, V_t{404, 0, 4});
  // The refused cell keeps its unit in slot 0. RESOLVED without RELOCATED marks it as examined but
  // not taken into use.
  AiMapStr* x = MapCellMgr::GetCellUnit(0);
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->TestFlags(SDE_RESOLVED)) << "looked at once";
  EXPECT_FALSE(x->TestFlags(SDE_RELOCATED));
  EXPECT_EQ(MapCellMgr::GetCell(kX), nullptr);
  EXPECT_EQ(MapCellMgr::GetCurrentIndex(), -1);
  StartAt(0x00990000, V_t{0, 0, 0});  // in no stream file
  EXPECT_EQ(MapCellMgr::GetCurrentIndex(), -1);
}

TEST_F(MapCellMgrTest, UpdateFollowsPlayerZeroOrTheOrigin) {
  Open();
  V_t far{7, 7, 7};
  // The frame at 7, 7, 7 comes first so that the zeros expected below must come from the later
  // Update and not from a position that was never set.
  Frame(&far);
  InHeap([] {
    MapCellMgr::Update(0.016f);
    return 0;
  });
  const V_t* p = MapCellMgr::GetListenerPos();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 0.0f) << "no player: the origin";
  EXPECT_EQ(p->y, 0.0f);
  EXPECT_EQ(p->z, 0.0f);
}

// A request that records the budgets it is given and finishes on demand.
class CountingRequest : public MapReqBase {
 public:
  // DONE is set in the middle of a pass, so the manager still counts this request until its next
  // pass.
  void Update(int budget) override {
    budgets.push_back(budget);
    if (finish) mFlags |= DONE;
  }
  void Render() override {}
  std::vector<int> budgets;
  bool finish = false;
};

// The budgets seen here equal 30 divided by the queue length, rounded down: 30 / 4 = 7, 30 / 3 =
// 10 and 30 / 30 = 1. The length is taken before finished requests are removed.
TEST_F(MapCellMgrTest, RequestQueueSharesTheBudget) {
  Open();
  V_t at{4, 0, 4};
  // Sized once and never grown, because the queue keeps the addresses of the elements. 31 is one
  // more than the queue accepts.
  std::vector<CountingRequest> r(31);
  for (int i = 0; i < 4; i++) EXPECT_EQ(MapCellMgr::AddMapRequest(&r[i]), 1);
  EXPECT_EQ(MapCellMgr::AddMapRequest(&r[0]), 1) << "already queued: accepted once";
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 4);
  r[1].finish = true;
  Frame(&at);
  for (int i = 0; i < 4; i++) EXPECT_EQ(r[i].budgets, std::vector<int>{7}) << i;
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 4) << "finished this frame: taken out on the next";
  Frame(&at);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 3);
  // The pass that removes a finished request does not update it again, so its list stays at one
  // entry.
  EXPECT_EQ(r[1].budgets.size(), 1u);
  EXPECT_EQ(r[0].budgets.back(), 7) << "the count at the start of the pass";
  EXPECT_EQ(r[1].mQueued, 0);
  Frame(&at);
  EXPECT_EQ(r[0].budgets.back(), 10);

  // Three requests are still queued and these 27 bring the total to 30. r[1] was taken out
  // earlier, so adding it below is a real 31st request and not a repeat.
  for (int i = 4; i < 31; i++) MapCellMgr::AddMapRequest(&r[i]);
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 30);
  EXPECT_EQ(MapCellMgr::AddMapRequest(&r[1]), 0) << "a 31st is refused";
  Frame(&at);
  EXPECT_EQ(r[30].budgets.back(), 1);
  {
    CountingRequest gone;
    // Makes room for the local request: 30 - 1 + 1 = 30, then 29 once it is destroyed.
    MapCellMgr::RemoveMapRequest(&r[0]);
    EXPECT_EQ(MapCellMgr::AddMapRequest(&gone), 1);
  }  // destroyed while queued: it leaves the queue
  EXPECT_EQ(MapCellMgr::GetNumRequests(), 29);
  // A pass after the destruction would call into a dead object if the queue still held its
  // address.
  Frame(&at);
  // The requests outlive the manager here, so Destroy has to clear their queued marks before their
  // own destructors run.
  InHeap([] {
    MapCellMgr::Destroy();
    return 0;
  });
  EXPECT_EQ(r[5].mQueued, 0) << "the queue is let go with the manager";
}

// A saved state is a block of four bytes, big-endian, filed under the portal's key: 0 means closed
// and 1 open, the reverse of the portal's disabled field. Script calls write the block and also
// change the portal if its cell is loaded.
TEST_F(MapCellMgrTest, SavedPortalStates) {
  Open();
  PersistenceMgr* store = GameState::GetMissionPersistence();
  // Closed by script before its cell exists: the cell applies it on arrival.
  InHeap([] {
    MapCellMgr::DeactivatePortal((int)kDoorKey);
    return 0;
  });
  ASSERT_TRUE(store->Load(kDoorKey));
  EXPECT_EQ(ReadBE32(store->Load(kDoorKey)), 0u);
  StartAt(kA, V_t{4, 0, 4});
  EXPECT_EQ(Disabled(kA, 0), 1u);
  EXPECT_EQ(Disabled(kA, 1), 0u) << "unkeyed portals keep their state";
  InHeap([] {
    MapCellMgr::ActivatePortal((int)kDoorKey);
    return 0;
  });
  EXPECT_EQ(Disabled(kA, 0), 0u);
  EXPECT_EQ(ReadBE32(store->Load(kDoorKey)), 1u);
  InHeap([] {
    MapCellMgr::DeactivatePortal((int)kDoorKey);
    return 0;
  });
  EXPECT_EQ(Disabled(kA, 0), 1u);
  // The pass opens a keyed portal that has no saved block.
  InHeap([&] {
    store->Flush();
    MapCellMgr::PersistenceUpdate();
    return 0;
  });
  EXPECT_EQ(Disabled(kA, 0), 0u);
}

// Arrival applies a saved block only if there is one and otherwise keeps the baked state.
// PersistenceUpdate differs: it opens a keyed portal that has no block.
TEST_F(MapCellMgrTest, StoredClosedPortalWithoutABlockStaysClosedOnArrival) {
  std::vector<bake::AiMapCell> cells = Grid();
  cells[0].portals[0].disabled = 1;
  Open(cells);
  StartAt(kA, V_t{4, 0, 4});
  EXPECT_EQ(Disabled(kA, 0), 1u);
}

TEST_F(MapCellMgrTest, FlagTableFollowsSavedBlocks) {
  std::vector<bake::AiMapCell> cells = Grid();
  constexpr u32 kK0 = 0xF1A60000, kK1 = 0xF1A60001;
  cells[0].flagKeys = {kK0, kK1};
  cells[0].flagInit = 0xFF;
  Open(cells);
  StartAt(kA, V_t{4, 0, 4});
  MapCellData* a = MapCellMgr::GetCell(kA);
  ASSERT_TRUE(a && a->flagTable);
  EXPECT_EQ(a->neighbours.get()[0], kB) << "the neighbour list follows the flag table";
  // The table's data holds a 32-bit encoded pointer to its records. It is copied out and decoded,
  // and rec then points into the live table, so each check below sees the latest pass.
  u32 records;
  memcpy(&records, a->flagTable->data + 0x38, 4);
  u8* rec = static_cast<u8*>(Ptr32_Decode(records));
  InHeap([] {
    PersistenceMgr* store = GameState::GetMissionPersistence();
    WriteBE32(store->Save(kK0, 4), 0);
    MapCellMgr::PersistenceUpdate();
    return 0;
  });
  EXPECT_EQ(rec[4], 0xFF) << "a block holding 0 sets bits 1 to 3";
  // Records are 52 bytes apart with the flags at byte 4. Clearing bits 1 to 3 (mask 0x0E) turns
  // 0xFF into 0xF1 and leaves the other bits alone.
  EXPECT_EQ(rec[52 + 4], 0xF1) << "no block clears them";
  InHeap([] {
    // Load hands back the stored block itself, so it is changed in place. Any non-zero value, here
    // 5, clears the bits just as a missing block does.
    WriteBE32(GameState::GetMissionPersistence()->Load(kK0), 5);
    MapCellMgr::PersistenceUpdate();
    return 0;
  });
  EXPECT_EQ(rec[4], 0xF1);
}

TEST_F(MapCellMgrTest, ScriptClassOpensAndClosesPortals) {
  u32 door = Keystone::Crc32("door").Value();
  std::vector<bake::AiMapCell> cells = Grid();
  cells[0].portalKeys = {{door, 0}};
  Open(cells);
  // The script manager keeps singletons past the test: made in the sink heap.
  ASSERT_TRUE(DScriptMgr::Create(1024, 512, 2048));
  // Open made the manager before there was a script manager. Making it anew registers the class at
  // creation, but drops the cells, so StartAt has to follow.
  InHeap([] {
    MapCellMgr::Destroy();
    return MapCellMgr::Create() != nullptr;
  });
  ASSERT_TRUE(MapCellMgr_pClassTable);
  const char kScript[] =
      "function shut() return aimap:area_deactivateportal(crc32(\"door\")) end\n"
      "function open() aimap:area_activateportal(crc32(\"door\")) end\n";
  StartAt(kA, V_t{4, 0, 4});
  auto call = [&](const char* fn) {
    return InHeap([&] {
      // Slot 0 holds a number before the call, so a nil found there afterwards must have come from
      // the script function.
      VM::SetNumber(0, 9.0f);
      VM::Call(Keystone::Crc32(fn).Value(), 1, 0, 0);
      return *VM::Slot(0);
    });
  };
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/aimap.ds"), 1);
  VM::VarType r = call("shut");
  EXPECT_EQ(r.type, VM::T_NIL);
  EXPECT_EQ(Disabled(kA, 0), 1u);
  EXPECT_EQ(ReadBE32(GameState::GetMissionPersistence()->Load(door)), 0u);
  call("open");
  EXPECT_EQ(Disabled(kA, 0), 0u);
  // The class table outlives the manager in its global and is found again.
  VM::VMObject* table = MapCellMgr_pClassTable;
  InHeap([] {
    MapCellMgr::Destroy();
    return MapCellMgr::Create() != nullptr;
  });
  EXPECT_EQ(MapCellMgr_pClassTable, table);
  // The manager goes first and the script manager second; it is the latter that clears the global
  // class table.
  InHeap([] {
    MapCellMgr::Destroy();
    return 0;
  });
  DScriptMgr::Destroy();
  EXPECT_EQ(MapCellMgr_pClassTable, nullptr);
}

// A cell listing more neighbours than the slots hold keeps the first 24.
TEST_F(MapCellMgrTest, CurrentCellWithMoreNeighboursThanSlots) {
  constexpr u32 kHub = 0x00300000;
  std::vector<u32> ids;
  std::vector<bake::AiMapCell> cells;
  // The boxes line up behind the hub: neighbour 1 covers x 1016 to 1032 and neighbour 30 covers
  // 1480 to 1496. Each lists the hub alone.
  for (u32 i = 1; i <= 30; i++) {
    ids.push_back(kHub + (i << 16));
    cells.push_back(CellBox(ids.back(), 1000 + 16.0f * i, 1016 + 16.0f * i, {kHub}));
  }
  cells.push_back(CellBox(kHub, 1000, 1016, ids));
  Open(cells);
  StartAt(kHub, V_t{1008, 0, 8});
  ASSERT_EQ(MapCellMgr::GetNumCells(), MapCellMgr::MAX_CELLS);
  // One slot belongs to the hub, so MAX_CELLS - 1 neighbours fit, taken in the order the hub lists
  // them and not by distance.
  std::vector<u32> held(ids.begin(), ids.begin() + MapCellMgr::MAX_CELLS - 1);
  held.push_back(kHub);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(Loaded(), held);
  EXPECT_EQ(CurrentId(), kHub);
}

// The natives check their key; a manager made before the script manager
// gets its class at its first update after it.
TEST_F(MapCellMgrTest, ScriptKeysAreCheckedAndTheClassComesLate) {
  std::vector<bake::AiMapCell> cells = Grid();
  cells[0].portalKeys = {{Keystone::Crc32("door").Value(), 0}};
  Open(cells);
  StartAt(kA, V_t{4, 0, 4});
  ASSERT_EQ(MapCellMgr_pClassTable, nullptr) << "no script manager yet";
  ASSERT_TRUE(DScriptMgr::Create(1024, 512, 2048));
  Frames(V_t{4, 0, 4}, 1);
  ASSERT_NE(MapCellMgr_pClassTable, nullptr);
  // The portal is closed first, so that a call wrongly accepted below would show as an open
  // portal.
  InHeap([] {
    MapCellMgr::DeactivatePortal((int)Keystone::Crc32("door").Value());
    return 0;
  });
  const char kScript[] =
      "function none() aimap:area_activateportal() end\n"
      "function text() aimap:area_activateportal(\"door\") end\n"
      "function table() aimap:area_activateportal({}) end\n"
      "function open() aimap:area_activateportal(crc32(\"door\")) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/aimapargs.ds"), 1);
  OSHostSetReportEnabled(false);
  for (const char* fn : {"none", "text", "table"}) {
    InHeap([&] {
      VM::Call(Keystone::Crc32(fn).Value(), 0, 0, 0);
      return 0;
    });
    EXPECT_EQ(Disabled(kA, 0), 1u) << fn << " opens nothing";
  }
  // The valid key comes last and proves that the class works, so the refusals above were due to
  // the arguments.
  InHeap([] {
    VM::Call(Keystone::Crc32("open").Value(), 0, 0, 0);
    return 0;
  });
  EXPECT_EQ(Disabled(kA, 0), 0u);
  InHeap([] {
    MapCellMgr::Destroy();
    return 0;
  });
  DScriptMgr::Destroy();
}

}  // namespace
}  // namespace aimaptest
