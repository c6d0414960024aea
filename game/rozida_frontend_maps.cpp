// ROZida (see rozida.h): the title end's map-cell reset, in a unit of its
// own because the AI map's header and the city's cannot be included together.

#include "ai/mapcellmgr.h"
#include "game/rozida.h"

void ROZida::ResetMapCells() { MapCellMgr::Reset(); }
