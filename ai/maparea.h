// Map-area queries: geometric questions about the sectors and portals of the
// AI map cells that MapCellMgr holds (ai/mapcell.h for the records). Cells
// that are not loaded and usable answer nothing found: a null area or
// sector, MAPAREA_NO_SECTOR, 0 or 0.0. Output pointers may be null where a
// caller does not want them. Nothing allocates or reports. Main thread only.
#pragma once

#include "ai/mapcell.h"

// The ground plane of a sector (its floor plane negated). 0 when the sector
// is missing or of kind 1 or 2.
int MapArea_GetGndPlane(Plane* out, unsigned int sectorId);
// The same without the lookup; out is left alone for kinds 1 and 2.
Plane* MapArea_GetGndPlane(Plane* out, const MapAreaSectorNew* sector);
// Sets pos.y to 0.1 above the plane at its x, z; returns the plane's height.
float MapArea_AdjustPoint2GndPlane(V_t* pos, const Plane* plane);
// The point on the portal to aim for, walking from 'from' towards 'to',
// kept a margin inside its ends.
V_t* MapArea_SmoothPath(V_t* out, const MapAreaPortalNew* portal, const V_t* from, const V_t* to);
// 1 when the direction a to b passes between the portal's ends seen from a.
int MapArea_PortalTestPoint(const MapAreaPortalNew* portal, const V_t* a, const V_t* b);
// The horizontal unit direction that crosses the portal from pos's side.
void MapArea_GetPortalVector(V_t* out, const MapAreaPortalNew* portal, const V_t* pos);
// 1 when pos lies inside the sector's planes (never for kinds 1 and 2).
int MapArea_IsIsec(const MapAreaSectorNew* sector, const V_t* pos);
int MapArea_PortalActivate(MapAreaPortalNew* portal);
int MapArea_PortalDeactivate(MapAreaPortalNew* portal);

// The sector holding pos (probed 0.1 higher) in the cell whose box holds
// pos, else in the cell's border list, else the nearest sector of the cell
// no more than 0.5 outside its planes. MAPAREA_NO_SECTOR for none.
unsigned int MapArea_SectorFind(const V_t* pos, const MapAreaSectorNew** sector, const MapAreaData** area, int unused);
// 1 with the sector holding the probe (pos + 0.1 up); else 0 with the
// sector whose reference point is nearest (id MAPAREA_NO_SECTOR for none).
int MapArea_SectorCloseBy(const V_t* pos, unsigned int* id, const MapAreaSectorNew** sector, const MapAreaData** area);
// 1 when the ray starts inside a sector (its id), 2 with the nearest wall a
// sector puts across the ray (id and fraction of the ray), else 0.
int MapArea_SectorCloseBy(const Ray* ray, unsigned int* id, float* fraction);
// 1 when *id is loaded and holds pos; else *id becomes MapArea_SectorFind's
// answer and the result is 0.
int MapArea_SectorTest(const V_t* pos, unsigned int* id);
// 1 when pos lies in the sector or in a sector that neighbours it both ways.
int MapArea_Clear2Position(unsigned int sectorId, const V_t* pos);
// The fraction of from-to that stops 0.5 before the nearest side wall of the
// sector that the move crosses; 0.0 for none.
float MapArea_PositionOnSectorSide(unsigned int sectorId, const V_t* from, const V_t* to);

// The sector named by an id among the usable cells, with its area; null.
const MapAreaSectorNew* MapArea_SectorById(unsigned int sectorId, const MapAreaData** area);
// The sector across a sector's neighbour k, or MAPAREA_NO_SECTOR.
unsigned int MapArea_Across(const MapAreaSectorNew* sector, unsigned int k);
