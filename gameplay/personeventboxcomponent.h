// PersonEventBoxComponent ("personeventbox"): a volume that reports
// characters coming and going. It sends its enter message to its container
// when the first character (the player, or AI characters when so set)
// enters and its leave message when the last one leaves; with the AI setting
// and a name filter it waits for the one object of that physics name.
//
// The volume is either an AABB phantom over the container's ROM-instance box
// on "layer_eventbox_player" / "layer_eventbox_ai", watched by the one shared
// PersonEventBoxListener (owned by the factory), or, with the collision-shape
// setting, a fixed body on "layer_player" / "layer_ai" whose bounding-volume
// shape wraps the object's collision shape around a PersonEventPCS callback
// shape. Both ways only count and raise pending flags inside the physics
// step; Update makes or drops the volume, follows a movable container and
// sends the messages, so scripts never run inside the step. A departure
// never takes the count below 0.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "host/physkit.h"

struct PersonEventBoxSettings {
  u32 isActive;  // on when the object's state is reset
  u32 useShape;  // nonzero: the collision-shape volume
  u32 onMsg;
  u32 offMsg;
  u32 once;        // nonzero: each message is sent only once
  u32 ai;          // nonzero: watch AI characters instead of the player
  u32 nameFilter;  // with ai: only the object of this physics name counts
  u32 enterMsg;    // 0: none
  u32 leaveMsg;    // 0: none
};
static_assert(sizeof(PersonEventBoxSettings) == 36);

constexpr u32 EVENTBOX_PROP_COMPONENT = 0x0D10FC55;  // the owning component, on a box phantom

class PersonEventBoxListener : public hkpPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;
};

class PersonEventPCS : public hkpPhantomCallbackShape {
 public:
  void phantomEnterEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl,
                         const hkpCollisionInput& env) override;
  void phantomLeaveEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl) override;
};

class PersonEventBoxComponent : public ComponentWith<PersonEventBoxComponent, PersonEventBoxSettings> {
 public:
  static constexpr int TYPE = 0x49C93775;  // Keystone::Crc32("personeventbox")
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 9;
  static constexpr u32 FILTER_BOX_PLAYER = 28;    // "layer_eventbox_player"
  static constexpr u32 FILTER_BOX_AI = 29;        // "layer_eventbox_ai"
  static constexpr u32 FILTER_SHAPE_PLAYER = 18;  // "layer_player"
  static constexpr u32 FILTER_SHAPE_AI = 19;      // "layer_ai"

  enum : u32 {
    ENTER_SENT = 1,
    LEAVE_SENT = 2,
    ON = 4,
    ENTER_PENDING = 8,
    LEAVE_PENDING = 16,
  };

  PersonEventBoxComponent(int name, ComponentContainer* owner, const void* defaults);
  ~PersonEventBoxComponent() override;
  void Update(float dt) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 8; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  void CreatePhantom();
  void DestroyPhantom();
  // The ROM instance's local box through the container's world matrix.
  void CalcMinMax(V_t* min, V_t* max) const;
  // The enter / leave message to the own container (the once rule applies).
  void Hit();
  void Left();

  // Counting, from the kit's callbacks: other is the arriving or departing
  // collidable.
  void CountArrival(const hkpCollidable* other);
  void CountDeparture(const hkpCollidable* other);

  u32 GetFlags() const { return mFlags; }
  u32 GetCount() const { return mCount; }
  hkpAabbPhantom* GetPhantom() const { return mpPhantom; }
  hkpRigidBody* GetBody() const { return mpBody; }

  // Host: the local box and collision name of a container without a ROM
  // instance (tests and objects made from an archetype alone).
  void HostSetLocalBox(const V_t& min, const V_t& max);
  void HostSetShapeName(u32 name) { mHostShapeName = name; }

 private:
  bool LocalBox(V_t* min, V_t* max) const;
  u32 ShapeName() const;
  // True when other is the object the name filter waits for.
  bool IsNamed(const hkpCollidable* other) const;
  // Sends msg under the once rule, marking sentFlag.
  void SendOnce(u32 msg, u32 sentFlag);

  hkpRigidBody* mpBody = nullptr;
  hkpAabbPhantom* mpPhantom = nullptr;
  PersonEventBoxListener* mpListener;
  u32 mCount = 0;
  u32 mFlags = 0;
  bool mHasHostBox = false;
  V_t mHostMin{0, 0, 0}, mHostMax{0, 0, 0};
  u32 mHostShapeName = 0;
};

class PersonEventBoxComponentFactory : public ComponentFactoryOf<PersonEventBoxComponent> {
 public:
  // The shared listener, made on first use.
  static PersonEventBoxListener* RequestListener();
};

// Referenced by whoever needs the factory linked in (it registers itself).
void PersonEventBoxComponentFactoryForceLink();
