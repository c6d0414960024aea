// ZoneComponent, its listener, factory and the property base (see zonecomponent.h).

#include "gameplay/zonecomponent.h"

#include <cmath>

#include "components/havokphysics.h"
#include "core/brixmtx.h"
#include "core/rominstance.h"
#include "gameplay/gameplayutil.h"
#include "gameplay/zonelist.h"

// clang-format off
const ComponentStructDescEntry ZoneComponent::aStructDesc[] = {
    {0x8DDAF3EE, CSD_INT, 0, 0, nullptr, 0},   // isactive
    {0x750F694A, CSD_INT, 4, 0, nullptr, 0},   // on message
    {0xA3911CA7, CSD_INT, 8, 0, nullptr, 0}};  // off message
// clang-format on

void ZoneComponentFactoryForceLink() { ZonePropertiesFactoryForceLink(); }

namespace {
ZoneComponentFactory gZoneCompFact;

// The list of the body and the zone of the phantom of an overlap event, or false.
bool EventPair(const hkpPhantom* phantom, const hkpCollidable* other, ZoneList** list, ZoneComponent** zone) {
  // The body must carry a ZoneList and the phantom a zone for the overlap to count; a collidable
  // that is no rigid body, or a body without a list, yields false and the callers drop the event.
  hkpRigidBody* body = other ? hkGetRigidBody(other) : nullptr;
  if (!body || !phantom) return false;
  *list = static_cast<ZoneList*>(HavokPhysics::GetObjectProperty(body, ZONE_PROP_LIST));
  *zone = static_cast<ZoneComponent*>(HavokPhysics::GetObjectProperty(phantom, ZONE_PROP_COMPONENT));
  return *list && *zone;
}

bool HasKind(const int* kinds, int count, int kind) {
  for (int i = 0; i < count; i++)
    if (kinds[i] == kind) return true;
  return false;
}
}  // namespace

ZoneListener* ZoneComponentFactory::RequestListener() {
  // Holds no data: a static instance, made on first use, outlives every zone
  // and takes nothing from the heaps.
  static ZoneListener listener;
  return &listener;
}

void ZoneListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
  ZoneList* list;
  ZoneComponent* zone;
  if (EventPair(event.m_phantom, event.m_collidable, &list, &zone)) list->AddZoneComponent(zone);
}

void ZoneListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
  ZoneList* list;
  ZoneComponent* zone;
  if (EventPair(event.m_phantom, event.m_collidable, &list, &zone)) list->RemoveZoneComponent(zone);
}

ZoneComponent::ZoneComponent(int name, ComponentContainer* owner, const void* defaults)
    : ComponentWith(name, owner, defaults), mpListener(ZoneComponentFactory::RequestListener()) {}

ZoneComponent::~ZoneComponent() {
  // Inside the locked world the phantom's removal, and its reports, wait
  // for the end of the step, after this zone is freed: the characters in it
  // leave it now and the phantom forgets it.
  hkpWorld* world = HavokPhysics::GetWorld();
  // Only the locked case needs this walk. Otherwise the removal in DestroyPhantom reports each
  // body while this zone still exists, and the listener takes the zone off the lists.
  if (mpPhantom && world && world->isLocked()) {
    const hkArray<hkpCollidable*>& inside = mpPhantom->getOverlappingCollidables();
    for (int i = inside.getSize() - 1; i >= 0; i--) {
      ZoneList* list;
      ZoneComponent* zone;
      if (EventPair(mpPhantom, inside[i], &list, &zone) && zone == this) list->RemoveZoneComponent(this);
    }
    // This comes after the loop because EventPair reads this very property. Once it is null, a
    // removal event that arrives late finds no zone and never reaches the freed one.
    HavokPhysics::SetObjectProperty(mpPhantom, ZONE_PROP_COMPONENT, nullptr);
  }
  DestroyPhantom();
  // A property component can outlive the zone; with mpZone null its LeaveZone returns at once
  // instead of calling into freed memory.
  for (u32 i = 0; i < mnProperties; i++) mapProperties[i]->mpZone = nullptr;
  mpListener = nullptr;
}

void ZoneComponent::Message(int msg) {
  // If both settings hold the same message, the on branch wins and the zone is never switched off
  // by it.
  if ((u32)msg == mSettings.onMsg) {
    HostActed();
    CreatePhantom();
  } else if ((u32)msg == mSettings.offMsg) {
    HostActed();
    DestroyPhantom();
  }
}

// What is saved is whether the phantom exists now, not the isActive setting, so a zone switched by
// message comes back as it was left.
void* ZoneComponent::PersistenceSave(void* p) { return Persist_PutU32(p, mpPhantom ? 1u : 0u); }

void* ZoneComponent::PersistenceLoad(void* p) {
  u32 on = 0;
  p = Persist_GetU32(p, &on);
  if (on) {
    CreatePhantom();
  } else {
    DestroyPhantom();
  }
  return p;
}

void ZoneComponent::PersistenceReset() {
  if (mSettings.isActive) {
    CreatePhantom();
  } else {
    DestroyPhantom();
  }
}

void ZoneComponent::AddZoneProperties(ZonePropertiesComponent* property) {
  // A property refused here keeps a null mpZone, so it is never applied and its LeaveZone does
  // nothing.
  if (!property || mnProperties >= MAX_PROPERTIES) return;
  mapProperties[mnProperties++] = property;
  property->mpZone = this;
}

void ZoneComponent::RemoveZoneProperties(ZonePropertiesComponent* property) {
  u32 at = 0;
  while (at < mnProperties && mapProperties[at] != property) at++;
  if (at == mnProperties) return;
  // Closing the gap by shifting keeps the registration order, which decides between two properties
  // of the same kind: the earlier one is applied.
  for (u32 i = at; i + 1 < mnProperties; i++) mapProperties[i] = mapProperties[i + 1];
  mapProperties[--mnProperties] = nullptr;
  property->mpZone = nullptr;
}

void ZoneComponent::UpdatePersonSim(PersonSim* person, int* kinds, int* kindsCount, int kindsMax) {
  HostActed();  // a person inside the zone
  for (u32 i = 0; i < mnProperties; i++) {
    const int t = mapProperties[i]->GetType();
    // The kinds record is shared by the whole walk over a list's zones, so this skips kinds set by
    // a zone visited earlier as well as by an earlier property of this zone.
    if (HasKind(kinds, *kindsCount, t)) continue;
    mapProperties[i]->HostActed();  // the property applies to the person
    mapProperties[i]->UpdatePersonSim(person);
    // With a full record the property has still been applied, but its kind is not remembered, so a
    // later zone can apply the same kind over it.
    if (*kindsCount < kindsMax) kinds[(*kindsCount)++] = t;
  }
}

void ZoneComponent::SetPersonSimDefaults(PersonSim* person, const int* kinds, int kindsCount) {
  for (u32 i = 0; i < mnProperties; i++)
    if (!HasKind(kinds, kindsCount, mapProperties[i]->GetType())) mapProperties[i]->SetPersonSimDefaults(person);
}

void ZoneComponent::GetAABBMinMax(V_t& min, V_t& max) const {
  if (!mpPhantom) {
    min = max = V_t{0, 0, 0};
    return;
  }
  const hkAabb& b = mpPhantom->getAabb();
  min = V_t{b.m_min(0), b.m_min(1), b.m_min(2)};
  max = V_t{b.m_max(0), b.m_max(1), b.m_max(2)};
}

bool ZoneComponent::LocalBox(V_t* min, V_t* max) const {
  // The ROM instance's bounds take precedence; a box from SetLocalBox is used only when there is
  // no instance.
  if (RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr) {
    RomInstance_Bounds(inst, min, max);
    return true;
  }
  *min = mLocalMin;
  *max = mLocalMax;
  return mHasLocalBox;
}

float ZoneComponent::GetSizeValue() const {
  RomInstance* inst = mpOwner ? mpOwner->GetRomInstance() : nullptr;
  return inst ? RomInstance_Order(inst) : mLocalSize;
}

void ZoneComponent::SetLocalBox(const V_t& min, const V_t& max, float sizeValue) {
  mHasLocalBox = true;
  mLocalMin = min;
  mLocalMax = max;
  mLocalSize = sizeValue;
}

void ZoneComponent::CalcMinMax(V_t& min, V_t& max) const {
  V_t lo, hi;
  LocalBox(&lo, &hi);
  Gameplay_WorldBox(mpOwner, lo, hi, &min, &max);
}

void ZoneComponent::CreatePhantom() {
  hkpWorld* world = HavokPhysics::GetWorld();
  V_t lo, hi;
  // LocalBox serves here only as the test for having a box; its corners are overwritten by
  // CalcMinMax on the next line. The mpPhantom test makes a repeated switch-on harmless to the
  // count of phantoms.
  if (mpPhantom || !world || !LocalBox(&lo, &hi)) return;
  CalcMinMax(lo, hi);
  hkAabb box;
  box.m_min = hkVector4(lo.x, lo.y, lo.z, 0.0f);
  box.m_max = hkVector4(hi.x, hi.y, hi.z, 0.0f);
  hkpAabbPhantom* phantom = new hkpAabbPhantom(box, ZONE_FILTER_INFO);
  if (!phantom) return;
  mpPhantom = phantom;
  // Property and listener go on before addPhantom, because adding the phantom can report bodies
  // that already stand in the box, and EventPair needs the property to find the zone.
  HavokPhysics::SetObjectProperty(phantom, ZONE_PROP_COMPONENT, this);
  if (mpListener) phantom->addPhantomOverlapListener(mpListener);
  world->addPhantom(phantom);
}

void ZoneComponent::DestroyPhantom() {
  if (!mpPhantom) return;
  hkpAabbPhantom* phantom = mpPhantom;
  // The property is still set during the removal, so its reports can find this zone and take it
  // off the lists. Dropping the creation reference comes last, since the phantom is used until
  // then.
  if (phantom->getWorld()) phantom->getWorld()->removePhantom(phantom);
  mpPhantom = nullptr;
  phantom->removeReference();
}

void ZonePropertiesComponent::Init() {
  if (!mpOwner) return;
  // Registration happens once, here: without a zone in the container at this moment the property
  // stays unregistered.
  if (auto* zone = static_cast<ZoneComponent*>(mpOwner->GetComponentByType(ZoneComponent::TYPE)))
    zone->AddZoneProperties(this);
}

void ZonePropertiesComponent::LeaveZone() {
  if (!mpZone) return;
  ZoneComponent* zone = mpZone;
  // The phantom goes first: its removal reports make the lists call the zone's
  // SetPersonSimDefaults, which walks the registered properties. Unregistering first would leave
  // this one out, and its effect would stay on the characters.
  zone->DestroyPhantom();
  zone->RemoveZoneProperties(this);
}
