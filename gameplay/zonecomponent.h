// Zones ("zone"): an axis-aligned box, an AABB phantom on "layer_zone", that
// changes the surroundings of the characters inside it through the zone
// property components on the same container. Every character's ZoneList
// holds the zones its body overlaps; one shared ZoneListener (owned by the
// factory) turns the phantoms' overlap events into list changes.
// The box comes from the container's ROM instance (its local box through the
// container's world matrix); a zone without a ROM instance has no box until
// SetLocalBox gives it one, and stays off until then.
// Main thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "host/physkit.h"

class PersonSim;
class ZonePropertiesComponent;

struct ZoneSettings {
  u32 isActive;  // on when the object's state is reset
  u32 onMsg;
  u32 offMsg;
};
static_assert(sizeof(ZoneSettings) == 12);

// Kit property keys that tie phantoms and bodies back to zones and lists.
constexpr u32 ZONE_PROP_LIST = 0x23ECDF2E;       // Crc32("ZoneList") on a character's body
constexpr u32 ZONE_PROP_COMPONENT = 0x4F8268AA;  // Crc32("ZoneComponent") on a zone phantom
constexpr u32 ZONE_FILTER_INFO = 27;             // "layer_zone"

class ZoneListener : public hkpPhantomOverlapListener {
 public:
  void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
  void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;
};

class ZoneComponent : public ComponentWith<ZoneComponent, ZoneSettings> {
 public:
  static constexpr int TYPE = (int)0xA0EBC007;
  static constexpr int MAX_PROPERTIES = 8;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 3;

  ZoneComponent(int name, ComponentContainer* owner, const void* defaults);
  ~ZoneComponent() override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceLoad(void* p) override;
  void* PersistenceSave(void* p) override;
  void PersistenceReset() override;

  // Registers a property; a ninth and later are ignored.
  void AddZoneProperties(ZonePropertiesComponent* property);
  void RemoveZoneProperties(ZonePropertiesComponent* property);
  // Applies each registered property whose kind is not yet in kinds, then
  // records its kind (while kindsCount < kindsMax).
  void UpdatePersonSim(PersonSim* person, int* kinds, int* kindsCount, int kindsMax);
  // Restores the default of each registered property whose kind is not in kinds.
  void SetPersonSimDefaults(PersonSim* person, const int* kinds, int kindsCount);
  // The phantom's box; both zero while the zone is off.
  void GetAABBMinMax(V_t& min, V_t& max) const;
  // The box the phantom gets: the two local corners through the world matrix.
  void CalcMinMax(V_t& min, V_t& max) const;
  void CreatePhantom();
  void DestroyPhantom();
  bool IsOn() const { return mpPhantom != nullptr; }
  // The ordering value of the zone's ROM instance (or SetLocalBox's).
  float GetSizeValue() const;
  // Gives a zone made without a ROM instance its local box and size value.
  void SetLocalBox(const V_t& min, const V_t& max, float sizeValue);
  int GetNumProperties() const { return (int)mnProperties; }
  hkpAabbPhantom* GetPhantom() const { return mpPhantom; }

 private:
  bool LocalBox(V_t* min, V_t* max) const;

  hkpAabbPhantom* mpPhantom = nullptr;
  ZoneListener* mpListener;
  u32 mnProperties = 0;
  ZonePropertiesComponent* mapProperties[MAX_PROPERTIES] = {};
  bool mHasLocalBox = false;
  V_t mLocalMin{0, 0, 0}, mLocalMax{0, 0, 0};
  float mLocalSize = 0.0f;
};

// Base of the zone property components: the kind is GetType().
class ZonePropertiesComponent : public Component {
 public:
  using Component::Component;
  // Registers with the container's zone, when there is one.
  void Init() override;
  // Called first by every member's destructor (while its overrides still
  // run): switches a registered zone off, so every character inside gets
  // this property's default, and unregisters.
  void LeaveZone();

  ZoneComponent* mpZone = nullptr;  // the zone registered with; cleared by its destructor
  virtual void UpdatePersonSim(PersonSim* person) = 0;
  virtual void SetPersonSimDefaults(PersonSim* person) = 0;
};

// Settings block of a zone property T (settings S).
template <class T, class S>
using ZonePropertiesWith = ComponentWith<T, S, ZonePropertiesComponent>;

class ZoneComponentFactory : public ComponentFactoryOf<ZoneComponent> {
 public:
  // The shared listener, made on first use.
  static ZoneListener* RequestListener();
};

// Referenced by whoever needs the zone factories linked in: the base zone's
// and, through ZonePropertiesFactoryForceLink, every zone kind's.
void ZoneComponentFactoryForceLink();
void ZonePropertiesFactoryForceLink();
