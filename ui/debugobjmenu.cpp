// DebugObjMenu (see debugobjmenu.h): the default menu's table.

#include "ui/debugobjmenu.h"

// Holds the default menu as constant data: a reader walks the rows until it meets the
// DEBUG_MENU_END id, so new rows belong before that one.
const DebugObjMenuEntry aDefaultDebugMenu[11] = {
    {0xAB309632u, "Ai MapCells", 0},
    {0xEFCD1E6Bu, "Ai Portals", 0},
    {0xFCE18B77u, "Ai Sectors", 0},
    {0xA5912E09u, "Ai Road Map", 0},
    {0xAF04B732u, "Ai Hotspots", 0},
    {0xB2570329u, "Ai Populousmgr", 0},
    {0x2D95EE9Fu, "Ai Spatialgrid", 0},
    {0xC8CA67E9u, "Ai Spatialreaders", 0},
    {0x8EA3315Cu, "TriggerMgr Triggers", 0},
    {0xA4CB5F91u, "TriggerMgr Listeners", 0},
    {DEBUG_MENU_END, "", 0},
};
