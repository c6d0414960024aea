// ZoneList: the zones a character's body overlaps, at most 8, ordered by
// their size value, largest first (a zone equal to listed ones goes after
// them), so the smallest is last. Every change re-applies the zones from the
// smallest to the largest, the first zone to set a kind winning it, and puts
// back the defaults of a left zone's kinds that no listed zone sets.
// The body's property names the list only while the list lives: a removal
// the locked world defers reports after the list may be gone.
// Main thread only.
#pragma once

#include "host/types.h"

class hkpRigidBody;
class PersonSim;
class ZoneComponent;

class ZoneList {
 public:
  static constexpr int MAX_ZONES = 8;
  static constexpr int MAX_KINDS = 32;

  // Marks the body (property 0x23ECDF2E) as this list's.
  ZoneList(hkpRigidBody* body, PersonSim* owner);
  // Clears the body's mark (the body must still be referenced).
  ~ZoneList();
  ZoneList(const ZoneList&) = delete;
  ZoneList& operator=(const ZoneList&) = delete;

  // A full list refuses the zone.
  void AddZoneComponent(ZoneComponent* zone);
  // A zone not listed changes nothing.
  void RemoveZoneComponent(ZoneComponent* zone);
  // Re-applies every listed zone, then the given zone's defaults.
  void UpdatePersonSim(ZoneComponent* zone);
  // Debug aid: one white text line per listed zone, last entry first, at
  // x = 0.05 of the 2-D screen width from y = 0.9 of its height down by
  // 0.05 of the height a line. Nothing calls it.
  void RenderList() const;
  // 1 when a listed zone's container has the id.
  int IsInZone(int id) const;
  // The last entry; null for an empty list.
  ZoneComponent* GetSmallestZone() const { return mnZones ? mapZones[mnZones - 1] : nullptr; }

  int GetNumZones() const { return (int)mnZones; }
  ZoneComponent* GetZone(int i) const { return mapZones[i]; }
  PersonSim* GetOwner() const { return mpOwner; }

 private:
  // The re-apply walk; fills the record of applied kinds.
  void Apply(int* kinds, int* kindsCount);

  u32 mnZones = 0;
  ZoneComponent* mapZones[MAX_ZONES] = {};
  PersonSim* mpOwner;
  hkpRigidBody* mpBody;
};
