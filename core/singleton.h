// Keystone singletons with longevity: Singleton<T, L>::Instance() makes the
// one T on first use and schedules its destruction at program exit, highest
// longevity first and, among equal longevities, the one created last first.
// Create makes it the same way but gives null (reported) when memory runs
// out; Instance, which hands out a reference, ends the program with a report
// instead.
//
// Every created singleton owns one lifetime tracker in g_trackerArray (kept
// sorted by ascending longevity, a new tracker after all of equal or lower
// longevity) and one registration of AtExitFn with atexit; each run of
// AtExitFn destroys the singleton of the last tracker. Longevities in use:
// DebugClient 3, ReverseCrc32Mgr 5, SoundMgr 9, McMgr_Wii 10, StatMgr 13.
// Main thread only.
#pragma once

#include <new>

#include "host/os.h"
#include "host/types.h"

namespace Keystone {

namespace Private {
namespace SingletonLongevity {

// {virtual destructor, longevity}; deleting a tracker destroys its singleton.
class LifetimeTracker {
 public:
  explicit LifetimeTracker(u32 longevity) : m_longevity(longevity) {}
  virtual ~LifetimeTracker() = default;
  u32 GetLongevity() const { return m_longevity; }

 private:
  u32 m_longevity;
};

// The tracker of the singleton Host (a Keystone::Singleton instantiation).
template <class Host>
class ConcreteLifetimeTracker : public LifetimeTracker {
 public:
  ConcreteLifetimeTracker(u32 longevity, typename Host::ObjectType* instance)
      : LifetimeTracker(longevity), m_instance(instance) {}
  // Destroys the singleton's current instance (the one tracked, unless it was
  // destroyed and made again by hand) and marks it destroyed.
  ~ConcreteLifetimeTracker() override { Host::DestroySingleton(); }
  typename Host::ObjectType* GetInstance() const { return m_instance; }

 private:
  typename Host::ObjectType* m_instance;
};

// Room in g_trackerArray for one more tracker; false (reported) when the
// array cannot grow.
bool ReserveTracker();
// Inserts the tracker at its sorted place in g_trackerArray (which owns it).
// Ends the program with "Memory allocation failure" if the array cannot grow
// (ReserveTracker first makes sure it need not).
void InsertTracker(LifetimeTracker* tracker);
// Registers AtExitFn once more with the C library's atexit.
void RegisterAtExit();
// Deletes the last tracker of the array, destroying its singleton. Nothing
// when the array is empty.
void AtExitFn();
// Trackers currently held (tests).
u32 NumTrackers();

}  // namespace SingletonLongevity
}  // namespace Private

template <class T, u32 Longevity>
class Singleton {
 public:
  typedef T ObjectType;

  // The instance, made with T's default constructor on first use or after
  // it was destroyed; null, reported, when there is no memory for it or its
  // tracker.
  static T* Create() {
    if (m_instance) return m_instance;
    namespace SL = Private::SingletonLongevity;
    if (!SL::ReserveTracker()) return nullptr;  // reported
    T* made = new (std::nothrow) T;
    auto* tracker = made ? new (std::nothrow) SL::ConcreteLifetimeTracker<Singleton>(Longevity, made) : nullptr;
    if (!tracker) {
      OSReport("Keystone::Singleton::Create - Error, no memory for the instance\n");
      delete made;
      return nullptr;
    }
    m_instance = made;
    m_isDestroyed = false;
    SL::InsertTracker(tracker);
    SL::RegisterAtExit();
    return m_instance;
  }
  // The instance, made by Create on first use; running out of memory for it
  // ends the program (reported).
  static T& Instance() {
    T* instance = Create();
    if (!instance) OSPanic(__FILE__, __LINE__, "Keystone::Singleton::Instance - Error, no memory for the instance");
    return *instance;
  }
  // Null when no instance exists.
  static T* InstancePtr() { return m_instance; }
  static bool IsDestroyed() { return m_isDestroyed; }

  // Deletes the instance, clears the pointer and sets the destroyed flag.
  static void DestroySingleton() {
    T* instance = m_instance;
    m_instance = nullptr;
    m_isDestroyed = true;
    delete instance;
  }

 private:
  static inline T* m_instance = nullptr;
  static inline bool m_isDestroyed = false;
};

}  // namespace Keystone
