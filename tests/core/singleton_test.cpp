// Keystone singletons: creation on first use and the exit-time destruction
// order (longevity, then reverse creation order), checked in a child process
// that really runs the atexit handlers.

#include "core/singleton.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "core/reversecrc32mgr.h"
#include "tests/support/allocsweep.h"

namespace {

// Each Id makes a separate type, and so a separate singleton with its own count. The destructor
// writes its name to stderr because that is the stream EXPECT_EXIT matches.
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

// The second argument is the longevity. The exit test expects higher values to be destroyed first:
// 10, 9, the two 5s, then 3.
typedef Keystone::Singleton<Named<0>, 3> DebugLike;
typedef Keystone::Singleton<Named<1>, 9> SoundLike;
typedef Keystone::Singleton<Named<2>, 10> McLike;
typedef Keystone::Singleton<Named<3>, 5> FirstOf5;
typedef Keystone::Singleton<Named<4>, 5> SecondOf5;

TEST(SingletonDeathTest, ExitDestroysByLongevityThenNewestFirst) {
  // The block runs in a child process, so its instances and exit handlers leave this one
  // untouched. Creation order deliberately differs from longevity order, and B, made after A with
  // the same longevity, must go before it. The "exit:" marker shows that nothing was destroyed
  // earlier, and the final $ that nothing follows Debug.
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

// Counts constructions and destructions apart, so a remade instance shows as made 2 and destroyed
// 1, where a single live count would read 1 as it did before.
struct Counted {
  static inline int made = 0;
  static inline int destroyed = 0;
  Counted() { made++; }
  ~Counted() { destroyed++; }
};
typedef Keystone::Singleton<Counted, 13> CountedSingleton;

TEST(Singleton, InstanceMadeOnceAndRemadeAfterDestroy) {
  namespace SL = Keystone::Private::SingletonLongevity;
  // Other singletons in this process may already be tracked, so the test compares with this
  // starting count and not with zero.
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

  // Using the singleton again after its destruction builds a second object and clears the
  // destroyed state.
  CountedSingleton::Instance();
  EXPECT_EQ(Counted::made, 2);
  EXPECT_FALSE(CountedSingleton::IsDestroyed());
}

struct Swept {
  static inline int live = 0;
  Swept() { live++; }
  ~Swept() { live--; }
};
typedef Keystone::Singleton<Swept, 13> SweptSingleton;

// Running out of memory for the instance, its tracker or the tracker array:
// Create gives null, reported once, with nothing made or tracked; it throws
// nothing, and the run with memory makes the one instance.
TEST(Singleton, CreateReportsRunningOutOnce) {
  namespace SL = Keystone::Private::SingletonLongevity;
  u32 trackers = SL::NumTrackers();
  testing::internal::CaptureStderr();
  int last = Test_AllocSweep([] { return SweptSingleton::Create(); },
                             [&](int n, bool hit, Swept* made) {
                               // Fetching the text also ends the capture, so each run is judged on
                               // its own output.
                               std::string err = testing::internal::GetCapturedStderr();
                               size_t reports = 0;
                               // Restarting one character past each match counts every report, so
                               // a failure reported twice would give 2 and fail.
                               for (size_t at = err.find(" - Error, "); at != std::string::npos;
                                    at = err.find(" - Error, ", at + 1))
                                 reports++;
                               EXPECT_EQ(reports, hit ? 1u : 0u) << n << ": " << err;
                               EXPECT_EQ(made == nullptr, hit) << n;
                               EXPECT_EQ(Swept::live, hit ? 0 : 1) << n;
                               // A failed run must leave the tracker count where it began; a
                               // leftover tracker would also upset the runs after it.
                               EXPECT_EQ(SL::NumTrackers(), trackers + (hit ? 0 : 1)) << n;
                               // Capture starts again only after a failed run, since another
                               // attempt follows; the successful run is the last and leaves stderr
                               // restored.
                               if (hit) testing::internal::CaptureStderr();
                             });
  EXPECT_GE(last, 2) << "the failure reached the instance and its tracker";
  EXPECT_EQ(SweptSingleton::InstancePtr(), &SweptSingleton::Instance());
}

TEST(ReverseCrc32Mgr, KeepsNoNames) {
  Keystone::ReverseCrc32Mgr& mgr = Keystone::ReverseCrc32MgrSingleton::Instance();
  mgr.Add("textmgr");
  // Add accepts the name, yet looking up its CRC gives null, so callers must be ready for a
  // missing name even after adding it.
  EXPECT_EQ(mgr.Get(Keystone::Crc32("textmgr")), nullptr);
}

}  // namespace
