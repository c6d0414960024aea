// ZoneList: the zones a person's body is in. Least stand-in until the zone
// components are built: zones add and remove their ids directly.
// Main thread only.
#pragma once

#include "host/types.h"

class hkpRigidBody;
class PersonSim;

class ZoneList {
 public:
  static constexpr int MAX_ZONES = 8;
  ZoneList(hkpRigidBody* body, PersonSim* person) : mpBody(body), mpPerson(person) {}
  // 1 when one of the listed zones has that id.
  int IsInZone(int id) const;
  void AddZone(int id);
  void RemoveZone(int id);

  hkpRigidBody* mpBody;
  PersonSim* mpPerson;
  int maZones[MAX_ZONES] = {};
  int mnZones = 0;
};
