// AiSpatialReader (see aispatialreader.h).

#include "ai/aispatialreader.h"

#include <cmath>

#include "ai/maparea.h"
#include "ai/mapcell.h"
#include "ai/mapcellmgr.h"
#include "core/anglewrap.h"

namespace {

constexpr float kOutside = 0.5f;    // farther outside a plane than this: not in the sector
constexpr float kTouch = 0.5f;      // a point this close to a plane touches it
constexpr float kOnPlane = 0.001f;  // a portal end this close to a plane lies in it

float Distance(const Plane& p, const V_t& v) { return p.normal.x * v.x + p.normal.y * v.y + p.normal.z * v.z - p.d; }

// True when at stands in the opening of an enabled portal of the sector that
// lies in the plane, with margin m to both ends.
bool InPortalOpening(const MapAreaData* area, const MapAreaSectorNew* sector, const Plane& plane, const V_t& at,
                     float m) {
  const u16* portals = sector->portals.get();
  for (u32 k = 0; k < sector->numNeighbours; k++) {
    const MapAreaPortalNew* portal = MapArea_Portal(area, portals[k]);
    if (!portal || portal->disabled) continue;
    if (fabsf(Distance(plane, portal->end[0])) > kOnPlane || fabsf(Distance(plane, portal->end[1])) > kOnPlane)
      continue;
    const V_t& a = portal->end[0];
    const V_t& b = portal->end[1];
    V_t e{b.x - a.x, b.y - a.y, b.z - a.z};
    float len = sqrtf(e.x * e.x + e.y * e.y + e.z * e.z);
    if (len <= 0.0f) continue;
    float t = ((at.x - a.x) * e.x + (at.y - a.y) * e.y + (at.z - a.z) * e.z) / len;
    if (t >= m && t <= len - m) return true;
  }
  return false;
}

}  // namespace

AiSpatialReader::AiSpatialReader(int type) : mnType((u8)type) {}

AiSpatialReader::~AiSpatialReader() {}

int AiSpatialReader::UpdateMapAreaEdges(int sectorId) {
  mnEdgeIndex = 0;
  u32 id = (u32)sectorId;
  if (id == MAPAREA_NO_SECTOR) return 0;
  const MapAreaData* area = MapCellMgr::GetCellArea(id);
  const MapAreaSectorNew* sector = area ? MapArea_Sector(area, id & 0xFFFF) : nullptr;
  // A kind-1 sector lists sector ids where the others list planes.
  if (!sector || sector->kind == MAPAREA_KIND_LINKS) return 0;
  const V_t* pos = GetPosition();
  if (!pos) return 0;

  const HullPoint* hull = GetHullPoints();
  int numHull = hull ? GetNumOfHullPoints() : 0;
  float heading = hull ? GetAngle() : 0.0f;
  float radius = hull ? 0.0f : GetRadius();
  const Plane* planes = sector->planes.get();
  for (u32 i = 2; i < sector->numPlanes; i++) {
    const Plane& plane = planes[i];
    bool wall = false;
    if (hull) {
      for (int k = 0; k < numHull; k++) {
        float a = Host_WrapPi(heading + hull[k].angle);
        V_t point{pos->x + hull[k].dist * cosf(a), pos->y, pos->z + hull[k].dist * sinf(a)};
        float s = Distance(plane, point);
        if (s > kOutside) return 0;
        if (fabsf(s) <= kTouch && !InPortalOpening(area, sector, plane, point, kTouch)) wall = true;
      }
    } else {
      float s = Distance(plane, *pos);
      if (s > kOutside) return 0;
      if (fabsf(s) <= kTouch + radius && !InPortalOpening(area, sector, plane, *pos, kTouch + radius)) wall = true;
    }
    if (!wall) continue;
    maWallNormals[mnEdgeIndex] = V_t{-plane.normal.x, -plane.normal.y, -plane.normal.z};
    mnEdgeIndex = (s8)((mnEdgeIndex + 1) % NUM_WALLS);
  }
  return 1;
}
