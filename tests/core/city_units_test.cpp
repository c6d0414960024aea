// ROM-instance units (children held, suspended and resumed, readiness over
// the tree) and the city manager's permanent objects and cell changes.

#include "tests/core/city_fixture.h"

namespace citytest {
namespace {

using CityUnitTest = CityFixture;

RomInstanceStr* Find(u32 id) { return static_cast<RomInstanceStr*>(StreamMgr::FindEntry(id, 0)); }

TEST_F(CityUnitTest, ParentsHoldTheirChildren) {
  RomInstanceStr* parent = InHeap([] { return RomInstanceStr::Create(kParent, 0, 0); });
  ASSERT_TRUE(parent);
  EXPECT_FALSE(parent->isReady());
  for (int i = 0; i < 20 && !parent->isReady(); i++) Frame(nullptr);
  ASSERT_TRUE(parent->isReady());
  ASSERT_TRUE(parent->RomInstance());
  EXPECT_EQ(1, parent->refs);  // naming itself takes no reference
  ASSERT_TRUE(Find(kParent + 1));
  EXPECT_EQ(1, Find(kParent + 1)->refs);
  // Held by the city, released by game code: suspended, the children let go.
  InHeap([] { return RomInstanceStr::Create(kParent, 1, 0); });
  InHeap([&] { return parent->Delete(0); });
  EXPECT_TRUE(parent->TestFlags(SDE_SUSPENDED));
  EXPECT_EQ(nullptr, Find(kParent + 1));
  InHeap([] { return RomInstanceStr::Create(kParent, 0, 0); });  // resumed: taken again
  ASSERT_TRUE(Find(kParent + 2));
  EXPECT_EQ(1, Find(kParent + 2)->refs);
  InHeap([&] { return parent->Delete(1) + parent->Delete(0); });
  EXPECT_EQ(nullptr, Find(kParent));
  EXPECT_EQ(nullptr, Find(kParent + 2));
}

TEST_F(CityUnitTest, RemovingAWaitingPermanentObjectTouchesNoCount) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  CityGridInstance* slot = GridDefinition_FindInstanceIndex(grid, ObjectId(1, 0));
  ASSERT_EQ(1, slot->refs);
  u32 id = ObjectId(1, 0);
  InHeap([&] {
    city->AddPermanentObjects(1, &id);  // already streamed: waits one update
    city->RemovePermanentObjects(1, &id);
    return 0;
  });
  EXPECT_EQ(1, slot->refs);
  ASSERT_TRUE(SettleAt(15));
  EXPECT_EQ(1, slot->refs);
  EXPECT_TRUE(Containers().count((int)id));
}

TEST_F(CityUnitTest, GoingBackBeforeTheChangeWasWorkedEmptiesTheQueue) {
  ASSERT_TRUE(MakeCity());
  Start(1, 15);
  V_t a{15, 0, 0}, b{25, 0, 0};
  Frame(&b);
  Frame(&a);
  ASSERT_TRUE(SettleAt(15));
  EXPECT_EQ(0, CellIteratorList::m_gnNotCreatedCells);
  EXPECT_EQ(ObjectsOfCells(0, 2), Containers());
  EXPECT_EQ(CellId(1), city->GetMgr()->mCurrentRef.id);
}

}  // namespace
}  // namespace citytest
