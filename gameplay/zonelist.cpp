// ZoneList stand-in: see zonelist.h.

#include "gameplay/zonelist.h"

int ZoneList::IsInZone(int id) const {
  for (int i = 0; i < mnZones; i++)
    if (maZones[i] == id) return 1;
  return 0;
}

void ZoneList::AddZone(int id) {
  if (!IsInZone(id) && mnZones < MAX_ZONES) maZones[mnZones++] = id;
}

void ZoneList::RemoveZone(int id) {
  for (int i = 0; i < mnZones; i++) {
    if (maZones[i] == id) {
      maZones[i] = maZones[--mnZones];
      return;
    }
  }
}
