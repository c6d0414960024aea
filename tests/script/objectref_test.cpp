// The object table behind HostRef: a destroyed object resolves to null, a
// new object in the freed slot is never found through an old handle, and a
// slot reused past its generation's wrap is retired rather than handing an
// old handle to a later occupant.
#include <gtest/gtest.h>
#include <vector>

#include "script/objectref.h"
#include "script/zephyrobject.h"

namespace {

// Plain script-visible objects: the table needs no script manager.
TEST(ObjectRef, ADestroyedObjectResolvesToNullAndItsSlotsNextOccupantIsNotIt) {
  ZephyrObject* a = new ZephyrObject;  // engine memory: the table keeps 32-bit addresses
  HostRef<ZephyrObject> ref(a);
  ASSERT_TRUE(ref.IsHeld());
  EXPECT_EQ(ref.Get(), a);
  EXPECT_TRUE(ref.Is(a));
  const u32 handle = ref.Handle();
  delete a;
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_TRUE(ref.IsHeld()) << "the holder still knows it held something";

  // The freed slot is taken first by the next object: same index, new generation.
  ZephyrObject* b = new ZephyrObject;
  EXPECT_EQ(b->HostHandle() & ((1u << OBJECTREF_INDEX_BITS) - 1), handle & ((1u << OBJECTREF_INDEX_BITS) - 1));
  EXPECT_NE(b->HostHandle(), handle);
  EXPECT_EQ(ref.Get(), nullptr);
  EXPECT_FALSE(ref.Is(b));
  EXPECT_EQ(HostRef<ZephyrObject>(b).Get(), b);
  delete b;
}

TEST(ObjectRef, NullForgedAndRetiredHandles) {
  EXPECT_EQ(HostRef<ZephyrObject>().Get(), nullptr);
  EXPECT_EQ(HostRef<ZephyrObject>(nullptr).Get(), nullptr);
  EXPECT_EQ(ObjectRef_Resolve(0), nullptr);
  EXPECT_EQ(ObjectRef_Resolve(0xFFFFFFFFu), nullptr) << "an index past the table";
  ZephyrObject* a = new ZephyrObject;
  const u32 h = a->HostHandle();
  EXPECT_EQ(ObjectRef_Resolve(h ^ (1u << OBJECTREF_INDEX_BITS)), nullptr) << "another generation of the slot";
  a->HostRetireHandle();
  EXPECT_EQ(a->HostHandle(), 0u);
  EXPECT_EQ(ObjectRef_Resolve(h), nullptr) << "retired before its destructor";
  ObjectRef_Unregister(h);  // a stale handle changes nothing
  delete a;
}

// One slot serving object after object, well past the 12-bit generation:
// no handle of an earlier occupant ever resolves, and once the slot has
// served its last generation it is retired and new objects go elsewhere.
TEST(ObjectRef, ReusingOneSlotPastTheGenerationWrapNeverResolvesAnOldHandle) {
  ZephyrObject* first = new ZephyrObject;
  const u32 mask = (1u << OBJECTREF_INDEX_BITS) - 1;
  const u32 index = first->HostHandle() & mask;
  std::vector<u32> old{first->HostHandle()};
  delete first;
  const u32 rounds = OBJECTREF_MAX_GENERATION + 100;
  u32 lastGeneration = old[0] >> OBJECTREF_INDEX_BITS;
  u32 lastInSlot = 0;
  for (u32 i = 0; i < rounds; i++) {
    ZephyrObject* o = new ZephyrObject;
    const u32 h = o->HostHandle();
    ASSERT_NE(h, 0u);
    for (size_t k = old.size() > 8 ? old.size() - 8 : 0; k < old.size(); k++)
      ASSERT_EQ(ObjectRef_Resolve(old[k]), nullptr) << "round " << i;
    // The slot's generations only rise: no earlier handle of it comes back.
    if ((h & mask) == index) {
      ASSERT_GT(h >> OBJECTREF_INDEX_BITS, lastGeneration) << "round " << i;
      lastGeneration = h >> OBJECTREF_INDEX_BITS;
      lastInSlot = i;
    }
    ASSERT_EQ(ObjectRef_Resolve(h), o);
    old.push_back(h);
    delete o;
  }
  EXPECT_EQ(lastGeneration, OBJECTREF_MAX_GENERATION) << "the slot served up to its last generation";
  EXPECT_LT(lastInSlot, rounds - 1) << "then it was retired and the objects went elsewhere";
  for (u32 h : old) ASSERT_EQ(ObjectRef_Resolve(h), nullptr);
}

}  // namespace
