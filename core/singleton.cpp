// Lifetime trackers of the Keystone singletons: the array sorted by longevity
// and the exit handler that destroys one singleton per run. Main thread only.

#include "core/singleton.h"

#include <cstdlib>
#include <new>

#include "host/os.h"

namespace Keystone {
namespace Private {
namespace SingletonLongevity {

namespace {

// g_trackerArray: grows by doubling from operator new; sorted by longevity.
LifetimeTracker** g_trackerArray = nullptr;
u32 g_numTrackers = 0;
u32 g_capTrackers = 0;

bool Grow() {
  u32 cap = g_capTrackers ? g_capTrackers * 2 : 8;
  LifetimeTracker** array = new (std::nothrow) LifetimeTracker*[cap];
  if (!array) return false;
  for (u32 i = 0; i < g_numTrackers; i++) array[i] = g_trackerArray[i];
  delete[] g_trackerArray;
  g_trackerArray = array;
  g_capTrackers = cap;
  return true;
}

}  // namespace

bool ReserveTracker() {
  if (g_numTrackers < g_capTrackers || Grow()) return true;
  OSReport("Keystone::Singleton::Create - Error, no memory for the lifetime trackers\n");
  return false;
}

void InsertTracker(LifetimeTracker* tracker) {
  if (g_numTrackers == g_capTrackers && !Grow()) OSPanic(__FILE__, __LINE__, "Memory allocation failure");
  u32 at = g_numTrackers;
  while (at > 0 && g_trackerArray[at - 1]->GetLongevity() > tracker->GetLongevity()) {
    g_trackerArray[at] = g_trackerArray[at - 1];
    at--;
  }
  g_trackerArray[at] = tracker;
  g_numTrackers++;
}

void RegisterAtExit() {
  if (atexit(AtExitFn) != 0) OSPanic(__FILE__, __LINE__, "Memory allocation failure");
}

void AtExitFn() {
  if (g_numTrackers == 0) return;
  // Unlink first: the singleton's destructor may make or query singletons.
  LifetimeTracker* last = g_trackerArray[--g_numTrackers];
  delete last;
}

u32 NumTrackers() { return g_numTrackers; }

}  // namespace SingletonLongevity
}  // namespace Private
}  // namespace Keystone
