// ZoneList (see zonelist.h).

#include "gameplay/zonelist.h"

#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "gameplay/zonecomponent.h"

ZoneList::ZoneList(hkpRigidBody* body, PersonSim* owner) : mpOwner(owner), mpBody(body) {
  HavokPhysics::SetObjectProperty(body, ZONE_PROP_LIST, this);
}

ZoneList::~ZoneList() { HavokPhysics::SetObjectProperty(mpBody, ZONE_PROP_LIST, nullptr); }

void ZoneList::Apply(int* kinds, int* kindsCount) {
  *kindsCount = 0;
  for (int i = (int)mnZones - 1; i >= 0; i--) mapZones[i]->UpdatePersonSim(mpOwner, kinds, kindsCount, MAX_KINDS);
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
  if (!zone || mnZones >= MAX_ZONES) return;
  const float s = zone->GetSizeValue();
  u32 at = 0;
  while (at < mnZones && !(mapZones[at]->GetSizeValue() < s)) at++;
  for (u32 i = mnZones; i > at; i--) mapZones[i] = mapZones[i - 1];
  mapZones[at] = zone;
  mnZones++;
  int kinds[MAX_KINDS], count = 0;
  Apply(kinds, &count);
}

void ZoneList::RemoveZoneComponent(ZoneComponent* zone) {
  u32 at = 0;
  while (at < mnZones && mapZones[at] != zone) at++;
  if (at == mnZones) return;
  for (u32 i = at; i + 1 < mnZones; i++) mapZones[i] = mapZones[i + 1];
  mapZones[--mnZones] = nullptr;
  UpdatePersonSim(zone);
}

void ZoneList::UpdatePersonSim(ZoneComponent* zone) {
  int kinds[MAX_KINDS], count = 0;
  Apply(kinds, &count);
  if (zone) zone->SetPersonSimDefaults(mpOwner, kinds, count);
}

int ZoneList::IsInZone(int id) const {
  for (u32 i = 0; i < mnZones; i++) {
    ComponentContainer* c = mapZones[i]->GetParent();
    if (c && c->GetName() == id) return 1;
  }
  return 0;
}
