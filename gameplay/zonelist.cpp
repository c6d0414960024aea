// ZoneList (see zonelist.h).

#include "gameplay/zonelist.h"

#include "components/componentcontainer.h"
#include "components/havokphysics.h"
#include "gameplay/zonecomponent.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"

ZoneList::ZoneList(hkpRigidBody* body, PersonSim* owner) : mpOwner(owner), mpBody(body) {
  HavokPhysics::SetObjectProperty(body, ZONE_PROP_LIST, this);
}

ZoneList::~ZoneList() { HavokPhysics::SetObjectProperty(mpBody, ZONE_PROP_LIST, nullptr); }

void ZoneList::Apply(int* kinds, int* kindsCount) {
  *kindsCount = 0;
  // One kinds record runs through all zones, from the last and smallest entry to the first. If a
  // small zone sets fog, a larger one around it finds that kind recorded and skips its own.
  for (int i = (int)mnZones - 1; i >= 0; i--) mapZones[i]->UpdatePersonSim(mpOwner, kinds, kindsCount, MAX_KINDS);
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
  if (!zone || mnZones >= MAX_ZONES) return;
  const float s = zone->GetSizeValue();
  // Stops at the first strictly smaller zone. With sizes 9, 4, 1 listed, a new 4 passes the 9 and
  // the equal 4 and goes in at index 2, before the 1.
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
  // Covers a zone that a full list refused: it never applied anything, so no defaults are put
  // back.
  if (at == mnZones) return;
  for (u32 i = at; i + 1 < mnZones; i++) mapZones[i] = mapZones[i + 1];
  mapZones[--mnZones] = nullptr;
  // The zone is already off the list, so the re-apply does not count its kinds as set.
  UpdatePersonSim(zone);
}

void ZoneList::UpdatePersonSim(ZoneComponent* zone) {
  int kinds[MAX_KINDS], count = 0;
  Apply(kinds, &count);
  // Apply has to run first to fill kinds. If the left zone had fog and damage and a listed zone
  // still sets fog, only damage returns to its default.
  if (zone) zone->SetPersonSimDefaults(mpOwner, kinds, count);
}

// The program keeps no hash-to-name registry (see core/reversecrc32mgr.h),
// so a line shows its zone's container id.
void ZoneList::RenderList() const {
  float y = 0.9f * ORTHO_H;
  for (int i = (int)mnZones - 1; i >= 0; i--) {
    ComponentContainer* c = mapZones[i]->GetParent();
    glTextMgr::print(0.05f * ORTHO_W, y, 1.0f, 1.0f, 1.0f, 1.0f, glTextBase::LEFT, "0x%08X",
                     c ? (u32)c->GetName() : 0u);
    y -= 0.05f * ORTHO_H;
  }
}

int ZoneList::IsInZone(int id) const {
  for (u32 i = 0; i < mnZones; i++) {
    ComponentContainer* c = mapZones[i]->GetParent();
    if (c && c->GetName() == id) return 1;
  }
  return 0;
}
