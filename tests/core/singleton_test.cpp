// Keystone singletons: creation on first use and the exit-time destruction
// order (longevity, then reverse creation order), checked in a child process
// that really runs the atexit handlers.

#include "core/singleton.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/reversecrc32mgr.h"

namespace {

template <int Id>
struct Named {
  static inline int live = 0;
  Named() { live++; }
  ~Named() {
    live--;
    static const char* const kNames[] = {"Debug", "Sound", "Mc", "A", "B", "Stat"};
    fprintf(stderr, "[%s]", kNames[Id]);
  }
};

typedef Keystone::Singleton<Named<0>, 3> DebugLike;
typedef Keystone::Singleton<Named<1>, 9> SoundLike;
typedef Keystone::Singleton<Named<2>, 10> McLike;
typedef Keystone::Singleton<Named<3>, 5> FirstOf5;
typedef Keystone::Singleton<Named<4>, 5> SecondOf5;

TEST(SingletonDeathTest, ExitDestroysByLongevityThenNewestFirst) {
  EXPECT_EXIT(
      {
        SoundLike::Instance();
        DebugLike::Instance();
        FirstOf5::Instance();
        McLike::Instance();
        SecondOf5::Instance();
        fprintf(stderr, "exit:");
        exit(0);
      },
      testing::ExitedWithCode(0), "exit:\\[Mc\\]\\[Sound\\]\\[B\\]\\[A\\]\\[Debug\\]$");
}

struct Counted {
  static inline int made = 0;
  static inline int destroyed = 0;
  Counted() { made++; }
  ~Counted() { destroyed++; }
};
typedef Keystone::Singleton<Counted, 13> CountedSingleton;

TEST(Singleton, InstanceMadeOnceAndRemadeAfterDestroy) {
  namespace SL = Keystone::Private::SingletonLongevity;
  u32 trackers = SL::NumTrackers();
  EXPECT_EQ(CountedSingleton::InstancePtr(), nullptr);
  Counted* first = &CountedSingleton::Instance();
  EXPECT_EQ(&CountedSingleton::Instance(), first);
  EXPECT_EQ(Counted::made, 1);
  EXPECT_EQ(SL::NumTrackers(), trackers + 1);

  CountedSingleton::DestroySingleton();
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_TRUE(CountedSingleton::IsDestroyed());
  EXPECT_EQ(CountedSingleton::InstancePtr(), nullptr);

  CountedSingleton::Instance();
  EXPECT_EQ(Counted::made, 2);
  EXPECT_FALSE(CountedSingleton::IsDestroyed());
}

TEST(ReverseCrc32Mgr, KeepsNoNames) {
  Keystone::ReverseCrc32Mgr& mgr = Keystone::ReverseCrc32MgrSingleton::Instance();
  mgr.Add("textmgr");
  EXPECT_EQ(mgr.Get(Keystone::Crc32("textmgr")), nullptr);
}

}  // namespace
