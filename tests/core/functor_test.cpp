// Keystone functors: member-function handlers, cloning on copy and binding
// the first argument, as the sound manager uses them.

#include "core/functor.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/heaptest.h"
#include "tests/support/allocsweep.h"

namespace {

struct Mixer {
  std::vector<std::pair<float, unsigned>> volumeCalls;
  std::vector<unsigned> stopCalls;
  void SetVolume(float v, unsigned group) { volumeCalls.push_back({v, group}); }
  void Stop(unsigned group) { stopCalls.push_back(group); }
};

typedef Keystone::Functor<void, Keystone::TypeList<float, unsigned>> VolumeFn;
typedef Keystone::Functor<void, Keystone::TypeList<unsigned>> GroupFn;

TEST(Functor, CallsMemberAndCopiesCloneTheImplementation) {
  Mixer mixer;
  GroupFn stop(&mixer, &Mixer::Stop);
  GroupFn copy = stop;
  EXPECT_NE(copy.GetImpl(), stop.GetImpl());
  stop(1);
  copy(2);
  GroupFn moved = std::move(copy);
  EXPECT_TRUE(copy.IsEmpty());
  moved(4);
  EXPECT_EQ(mixer.stopCalls, (std::vector<unsigned>{1, 2, 4}));
}

TEST(Functor, BindFirstFixesTheFirstArgument) {
  Mixer mixer;
  GroupFn atHalf;
  {
    VolumeFn setVolume(&mixer, &Mixer::SetVolume);
    atHalf = Keystone::BindFirst(setVolume, 0.5f);
  }  // the binder holds its own clone of the inner implementation
  GroupFn again = atHalf;
  for (unsigned bit : {1u, 2u, 8u}) atHalf(bit);
  again(16);
  GroupFn silent = Keystone::BindFirst(VolumeFn(&mixer, &Mixer::SetVolume), 0.0f);
  silent(32);
  std::vector<std::pair<float, unsigned>> expected = {{0.5f, 1}, {0.5f, 2}, {0.5f, 8}, {0.5f, 16}, {0.0f, 32}};
  EXPECT_EQ(mixer.volumeCalls, expected);
}

// Running out of memory anywhere in making, binding or copying leaves the
// functor empty, reported once, and never throws; a binder whose copy of its
// inner functor ran out is not made. Each run's functors either work or are
// empty, and free everything.
class FunctorAlloc : public HeapTest {};

TEST_F(FunctorAlloc, RunningOutLeavesItEmptyReportedOnce) {
  Mixer mixer;
  testing::internal::CaptureStderr();
  int last = Test_AllocSweep(
      [&] {
        HeapScope in(heap);
        VolumeFn set(&mixer, &Mixer::SetVolume);
        GroupFn bound = Keystone::BindFirst(set, 0.5f);
        GroupFn copy = bound;
        return std::make_pair(std::move(bound), std::move(copy));
      },
      [&](int n, bool hit, std::pair<GroupFn, GroupFn>& made) {
        std::string err = testing::internal::GetCapturedStderr();
        size_t reports = 0;
        for (size_t at = err.find("Keystone::Functor - Error"); at != std::string::npos;
             at = err.find("Keystone::Functor - Error", at + 1))
          reports++;
        EXPECT_EQ(reports, hit ? 1u : 0u) << n << ": " << err;
        EXPECT_EQ(made.second.IsEmpty(), hit) << n;
        mixer.volumeCalls.clear();
        if (!made.first.IsEmpty()) made.first(1);
        if (!made.second.IsEmpty()) made.second(2);
        for (const auto& call : mixer.volumeCalls) EXPECT_EQ(call.first, 0.5f) << n;
        if (hit) testing::internal::CaptureStderr();
      },
      {.heap = heap});
  EXPECT_GE(last, 4) << "the failure reached the making, the binder, its inner copy and the copy";
}

TEST(FunctorDeathTest, EmptyFunctorPanics) {
  GroupFn empty;
  EXPECT_DEATH(empty(1), "empty Keystone::Functor");
}

}  // namespace
