// Map-area queries (see ai/maparea.h).
//
// Kind-1 sectors list sector ids where the others list planes, so the two
// queries that read walls (the ray form of MapArea_SectorCloseBy and
// MapArea_PositionOnSectorSide) pass them by.

#include "ai/maparea.h"

#include "ai/mapcellmgr.h"
#include "core/brixvect.h"

namespace {

// Lift that keeps a point standing exactly on a floor from falling on the wrong side of the floor
// plane. The searches add it before testing, and MapArea_AdjustPoint2GndPlane leaves it in the
// height it writes.
constexpr float kProbe = 0.1f;
// How far outside a sector a point may lie and still be given to it by the last pass of
// MapArea_SectorFind.
constexpr float kTolerance = 0.5f;
constexpr float kFar = 1000000000.0f;

// Whether a sector can hold a point. Inside relies on this to keep link sectors, which have no
// planes, out of the hull test.
bool Contains(const MapAreaSectorNew* s) { return s->kind != MAPAREA_KIND_LINKS && s->kind != MAPAREA_KIND_NOFLOOR; }

bool Inside(const MapAreaSectorNew* s, const V_t* p) {
  return Contains(s) && Point_in_ConvexHull(p, s->planes.get(), s->numPlanes);
}

V_t Raised(const V_t* p) { return V_t{p->x, p->y + kProbe, p->z}; }

// Looks one way only; MapArea_Clear2Position asks both sectors.
bool Lists(const MapAreaSectorNew* s, u32 id) {
  for (u32 k = 0; k < s->numNeighbours; k++) {
    if (s->neighbours.get()[k] == id) return true;
  }
  return false;
}

// Lets callers pass null for outputs they do not need.
template <class T>
void Put(T* out, T value) {
  if (out) *out = value;
}

}  // namespace

const MapAreaSectorNew* MapArea_SectorById(unsigned int sectorId, const MapAreaData** area) {
  const MapAreaData* a = sectorId == MAPAREA_NO_SECTOR ? nullptr : MapCellMgr::GetCellArea(sectorId);
  // The low 16 bits are the index within the cell: id 0x00030005 is sector 5. The searches build
  // ids as cell->id | i, so a cell id must have those bits clear.
  const MapAreaSectorNew* s = MapArea_Sector(a, sectorId & 0xFFFF);
  Put(area, s ? a : nullptr);
  return s;
}

unsigned int MapArea_Across(const MapAreaSectorNew* sector, unsigned int k) {
  return (sector && k < sector->numNeighbours) ? sector->neighbours.get()[k] : MAPAREA_NO_SECTOR;
}

int MapArea_GetGndPlane(Plane* out, unsigned int sectorId) {
  const MapAreaSectorNew* s = MapArea_SectorById(sectorId, nullptr);
  if (!s || !Contains(s)) return 0;
  MapArea_GetGndPlane(out, s);
  return 1;
}

// Plane 0 is the floor. Negating normal and d together keeps the same plane but turns it round:
// normal (0,-1,0) with d -2 becomes (0,1,0) with d 2. A sector that cannot hold a point leaves out
// untouched.
Plane* MapArea_GetGndPlane(Plane* out, const MapAreaSectorNew* sector) {
  if (!Contains(sector)) return out;
  const Plane& floor = sector->planes.get()[0];
  *out = Plane{V_t{-floor.normal.x, -floor.normal.y, -floor.normal.z}, -floor.d};
  return out;
}

float MapArea_AdjustPoint2GndPlane(V_t* pos, const Plane* plane) {
  // Solves normal·p = d for y, so the plane must not be vertical. For a flat floor at 2 this
  // returns 2 while pos->y becomes 2.1.
  float y = (plane->d - plane->normal.x * pos->x - plane->normal.z * pos->z) / plane->normal.y;
  pos->y = y + kProbe;
  return y;
}

// Picks the point where a path crosses a portal: both positions are projected onto the edge and
// the middle of the two is taken, kept off the ends by a margin. On an edge of length 4, to at 3
// and from at 1 give 2; to at 5 gives 3.5, whatever from is.
V_t* MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to) {
  const V_t& e0 = portal->end[0];
  V_t u, d;
  V_SubV(&u, &portal->end[1], &e0);
  float len = V_Norm(&u);
  // Half the length on short edges, so that both limits meet in the middle instead of crossing.
  float margin = len <= 1.0f ? 0.5f * len : 0.5f;
  V_SubV(&d, to, &e0);
  float a = V_Dot(&u, &d);
  float s;
  if (a <= 0.0f) {
    s = margin;
  } else if (a >= len) {
    s = len - margin;
  } else {
    V_SubV(&d, from, &e0);
    float b = V_Dot(&u, &d);
    if (b <= 0.0f) {
      s = margin;
    } else if (b >= len) {
      s = len - margin;
    } else {
      s = a + 0.5f * (b - a);
      if (s < margin) {
        s = margin;
      } else if (s > len - margin) {
        s = len - margin;
      }
    }
  }
  V_AddVK(out, &e0, &u, s);
  return out;
}

int MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b) {
  V_t e0, e1, dir;
  V_SubV(&e0, &portal->end[0], a);
  V_SubV(&e1, &portal->end[1], a);
  V_SubV(&dir, b, a);
  return Line_between_2Lines(&dir, &e0, &e1);
}

void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* pos) {
  V_t edge, rel;
  V_SubV(&edge, &portal->end[1], &portal->end[0]);
  V_CrossYAxis(out, &edge);
  V_SubV(&rel, pos, &portal->end[0]);
  // Makes the vector point away from pos, through the portal to its far side.
  if (V_Dot(&rel, out) > 0.0f) V_Neg(out);
  // A nearly zero edge has no direction, so its vector is left unscaled.
  if (V_LengthSq(out) > 0.00001f) V_Norm(out);
}

int MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* pos) { return Inside(sector, pos) ? 1 : 0; }

int MapArea_PortalActivate(MapAreaPortalNew* portal) {
  portal->disabled = 0;
  return 1;
}

int MapArea_PortalDeactivate(MapAreaPortalNew* portal) {
  portal->disabled = 1;
  return 1;
}

// Tries the sectors of the cell, then the bordering sectors of other cells, then the cell's own
// sectors again with kTolerance. The exact passes come first so that a near miss never beats a
// sector that really holds the point.
unsigned int MapArea_SectorFind(const V_t* pos, const MapAreaSectorNew** sector, const MapAreaData** area, int) {
  V_t probe = Raised(pos);
  MapCellData* cell = MapCellMgr::GetCell(pos);
  const MapAreaData* a = cell ? cell->area.get() : nullptr;
  // Set even if no sector is found later, so only the returned id tells success.
  Put(area, a);
  Put<const MapAreaSectorNew*>(sector, nullptr);
  if (!a) return MAPAREA_NO_SECTOR;
  for (u32 i = 0; i < a->numSectors; i++) {
    const MapAreaSectorNew* s = MapArea_Sector(a, i);
    if (Inside(s, &probe)) {
      Put(sector, s);
      return cell->id | i;
    }
  }
  for (u32 i = 0; i < a->numBorders; i++) {
    u32 id = a->borders.get()[i];
    const MapAreaData* ba;
    const MapAreaSectorNew* s = MapArea_SectorById(id, &ba);
    if (s && Inside(s, &probe)) {
      // The sector belongs to another cell, so the area must change with it.
      Put(area, ba);
      Put(sector, s);
      return id;
    }
  }
  float best = kTolerance;
  int found = -1;
  for (u32 i = 0; i < a->numSectors; i++) {
    const MapAreaSectorNew* s = MapArea_Sector(a, i);
    float nearest;
    if (!Contains(s) || !Point_in_ConvexHullEx(&probe, s->planes.get(), s->numPlanes, kTolerance, &nearest)) continue;
    if (nearest < best) {
      best = nearest;
      found = (int)i;
    }
  }
  if (found < 0) return MAPAREA_NO_SECTOR;
  Put(sector, MapArea_Sector(a, (u32)found));
  return cell->id | (u32)found;
}

// Returns 1 for the sector that holds the point. Otherwise it returns 0 but still fills the
// outputs with the sector of nearest centre, of whatever kind.
int MapArea_SectorCloseBy(const V_t* pos, unsigned int* id, const MapAreaSectorNew** sector, const MapAreaData** area) {
  Put(id, MAPAREA_NO_SECTOR);
  Put<const MapAreaSectorNew*>(sector, nullptr);
  V_t probe = Raised(pos);
  MapCellData* cell = MapCellMgr::GetCell(&probe);
  const MapAreaData* a = cell ? cell->area.get() : nullptr;
  Put(area, a);
  if (!a) return 0;
  float best = kFar;
  for (u32 i = 0; i < a->numSectors; i++) {
    const MapAreaSectorNew* s = MapArea_Sector(a, i);
    if (Inside(s, &probe)) {
      Put(sector, s);
      Put(id, cell->id | i);
      return 1;
    }
    V_t d;
    V_SubV(&d, &probe, &s->centre);
    float dist = V_Length(&d);
    if (dist < best) {
      best = dist;
      Put(sector, s);
      Put(id, cell->id | i);
    }
  }
  return 0;
}

int MapArea_SectorCloseBy(const Ray* ray, unsigned int* id, float* fraction) {
  float bestFraction = kFar;
  u32 bestId = MAPAREA_NO_SECTOR;
  int result = 0;
  MapCellData* cell = MapCellMgr::GetCell(&ray->origin);
  const MapAreaData* a = cell ? cell->area.get() : nullptr;
  for (u32 i = 0; a && i < a->numSectors; i++) {
    const MapAreaSectorNew* s = MapArea_Sector(a, i);
    // Returns 1 and ends the search, even if a wall was hit in an earlier sector; a wall hit
    // returns 2.
    if (Inside(s, &ray->origin)) {
      bestId = cell->id | i;
      result = 1;
      break;
    }
    Sphere bound{s->centre, s->radius};
    if (s->kind == MAPAREA_KIND_LINKS || !Sphere_x_Ray(&bound, ray)) continue;
    // Starts at 1 to leave out the floor.
    for (u32 j = 1; j < s->numPlanes; j++) {
      float f;
      if (Ray_x_Plane(ray, &s->planes.get()[j], &f) && f < bestFraction) {
        bestFraction = f;
        bestId = cell->id | i;
        result = 2;
      }
    }
  }
  Put(id, bestId);
  Put(fraction, bestFraction);
  return result;
}

// Tries the caller's last sector before searching. A return of 0 means that *id was replaced,
// possibly by MAPAREA_NO_SECTOR.
int MapArea_SectorTest(const V_t* pos, unsigned int* id) {
  const MapAreaSectorNew* s = MapArea_SectorById(*id, nullptr);
  if (s && Inside(s, pos)) return 1;
  *id = MapArea_SectorFind(pos, nullptr, nullptr, 0);
  return 0;
}

int MapArea_Clear2Position(unsigned int sectorId, const V_t* pos) {
  const MapAreaSectorNew* s = MapArea_SectorById(sectorId, nullptr);
  if (!s) return 0;
  const MapAreaSectorNew* other;
  u32 otherId = MapArea_SectorFind(pos, &other, nullptr, 0);
  if (otherId == MAPAREA_NO_SECTOR || !other) return 0;
  if (otherId == sectorId) return 1;
  // Both sectors must list each other; a one-way link does not count as clear.
  return (Lists(s, otherId) && Lists(other, sectorId)) ? 1 : 0;
}

float MapArea_PositionOnSectorSide(unsigned int sectorId, const V_t* from, const V_t* to) {
  const MapAreaSectorNew* s = MapArea_SectorById(sectorId, nullptr);
  if (!s || s->kind == MAPAREA_KIND_LINKS) return 0.0f;
  V_t dir{to->x - from->x, 0.0f, to->z - from->z};
  float len = V_Norm(&dir);
  float best = kFar;
  bool accepted = false;
  const Plane* planes = s->planes.get();
  for (int i = 2; i < s->numPlanes; i++) {
    const Plane& p = planes[i];
    float num = p.normal.x * from->x + p.normal.z * from->z - p.d;
    float den = p.normal.x * (from->x - to->x) + p.normal.z * (from->z - to->z);
    // Parallel to the wall. If from and to coincide in x and z this skips every wall, so len is
    // never divided by when it is 0.
    if (den == 0.0f) continue;
    float t = num / den;
    if (!(t >= 0.0f && t <= 1.0f && t < best)) continue;
    // Steps back half a unit from the crossing. For a wall at x 5 on a way from x 0 to x 10, t is
    // 0.5, k is 4.5 and the result 0.45.
    float k = len * t - 0.5f;
    V_t back;
    V_AddVK(&back, from, &dir, k);
    // Walls are endless planes, so the point must also lie within the others to count.
    if (Point_in_ConvexHullEx(&back, planes + 2, s->numPlanes - 2, 0.00001f, nullptr)) {
      best = k / len;
      accepted = true;
    }
  }
  return accepted ? best : 0.0f;
}
