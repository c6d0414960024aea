// Keystone singletons with longevity: Singleton<T, L>::Instance() makes the
// one T on first use and schedules its destruction at program exit, highest
// longevity first and, among equal longevities, the one created last first.
//
// Every created singleton owns one lifetime tracker in g_trackerArray (kept
// sorted by ascending longevity, a new tracker after all of equal or lower
// longevity) and one registration of AtExitFn with atexit; each run of
// AtExitFn destroys the singleton of the last tracker. Longevities in use:
// DebugClient 3, ReverseCrc32Mgr 5, SoundMgr 9, McMgr_Wii 10, StatMgr 13.
// Main thread only.
#pragma once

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

// Inserts the tracker at its sorted place in g_trackerArray (which owns it).
// Ends the program with "Memory allocation failure" if the array cannot grow.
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

  // The instance, made with T's default constructor (operator new) on first
  // use or after it was destroyed.
  static T& Instance() {
    if (!m_instance) {
      m_instance = new T;
      m_isDestroyed = false;
      ScheduleDestruction();
    }
    return *m_instance;
  }
  // Null when no instance exists.
  static T* InstancePtr() { return m_instance; }
  static bool IsDestroyed() { return m_isDestroyed; }

  // Adds the tracker of the current instance and registers AtExitFn.
  static void ScheduleDestruction() {
    namespace SL = Private::SingletonLongevity;
    SL::InsertTracker(new SL::ConcreteLifetimeTracker<Singleton>(Longevity, m_instance));
    SL::RegisterAtExit();
  }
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
