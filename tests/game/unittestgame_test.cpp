// Root objects: registration, the case-blind substring find, the byte-wise
// sort and the swap-with-last removal. Tests keep to the slots their own
// objects take, so static roots of the program may come first.

#include "game/unittestgame.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Exercises the registry of root objects with a bare subclass whose hooks do nothing. A Root
// enters the registry when it is constructed and leaves it when destroyed, so the tests shape the
// list through the lifetime of their locals. New entries go to the end, and that order holds until
// a sort or a removal.
class Root : public UnittestRoot {
 public:
  explicit Root(const char* name = nullptr) { SetName(name); }
  UnittestRoot* Create() override { return this; }
  void Destroy() override {}
  void Update(float) override {}
  void Render() override {}
};

int IndexOf(const UnittestRoot* r) {
  for (u32 i = 0; i < UnittestMgr_NumEntries(); i++)
    if (UnittestMgr_Entry(i) == r) return (int)i;
  return -1;
}

TEST(UnittestRegistry, FindIsCaseBlindAndBySubstring) {
  Root other("Sound Check"), game("Game Unittest");
  u32 index = 999;
  UnittestRoot* found = UnittestMgr_FindName("UNITTEST", &index);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->Name(), "Game Unittest");
  EXPECT_EQ(UnittestMgr_Entry(index), found);
  EXPECT_EQ(UnittestMgr_FindName("sOUND", nullptr), &other);
  // The marker value shows that a failed find leaves the caller's index alone.
  index = 999;
  EXPECT_EQ(UnittestMgr_FindName("no such root", &index), nullptr);
  EXPECT_EQ(index, 999u);
  EXPECT_EQ(UnittestMgr_FindName("", nullptr), UnittestMgr_Entry(0));
  EXPECT_EQ(UnittestMgr_Entry(UnittestMgr_NumEntries()), nullptr);
}

TEST(UnittestRegistry, SortIsByteWiseUpperCaseFirst) {
  Root b("b"), a("a"), B("B");
  // By byte value B is 0x42, a is 0x61 and b is 0x62, which gives the order B, a, b.
  UnittestMgr_Sort();
  EXPECT_LT(IndexOf(&B), IndexOf(&a));
  EXPECT_LT(IndexOf(&a), IndexOf(&b));
}

TEST(UnittestRegistry, RemovalMovesTheLastEntryIntoTheSlot) {
  u32 before = UnittestMgr_NumEntries();
  // Held by pointer so that it can be destroyed while the two later roots are still registered.
  auto first = std::make_unique<Root>("first");
  Root second("second"), third("third");
  ASSERT_EQ(IndexOf(first.get()), (int)before);
  first.reset();
  EXPECT_EQ(UnittestMgr_NumEntries(), before + 2);
  EXPECT_EQ(UnittestMgr_Entry(before), &third);
  EXPECT_EQ(UnittestMgr_Entry(before + 1), &second);
}

TEST(UnittestRegistry, NamesDefaultToNoname) {
  Root unnamed;
  EXPECT_STREQ(unnamed.Name(), "noname");
  unnamed.SetName("x");
  unnamed.SetName(nullptr);
  EXPECT_STREQ(unnamed.Name(), "noname");
}

}  // namespace
