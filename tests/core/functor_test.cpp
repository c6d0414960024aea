// Keystone functors: member-function handlers, cloning on copy and binding
// the first argument, as the sound manager uses them.

#include "core/functor.h"

#include <gtest/gtest.h>
#include <vector>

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

TEST(FunctorDeathTest, EmptyFunctorPanics) {
  GroupFn empty;
  EXPECT_DEATH(empty(1), "empty Keystone::Functor");
}

}  // namespace
