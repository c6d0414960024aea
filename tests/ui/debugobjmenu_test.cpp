// The debug object menu's default table: the ten entries the game flow
// registers, each id its label's name hash, closed by the end entry.

#include "ui/debugobjmenu.h"

#include <gtest/gtest.h>
#include <string>

#include "core/crc32.h"

namespace {

TEST(DebugObjMenuTable, TenEntriesByTheirLabelsHashThenTheEnd) {
  const char* const labels[10] = {"Ai MapCells",         "Ai Portals",          "Ai Sectors",     "Ai Road Map",
                                  "Ai Hotspots",         "Ai Populousmgr",      "Ai Spatialgrid", "Ai Spatialreaders",
                                  "TriggerMgr Triggers", "TriggerMgr Listeners"};
  for (int i = 0; i < 10; i++) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(std::string(labels[i]), aDefaultDebugMenu[i].label);
    EXPECT_EQ(Keystone::Crc32(labels[i]).Value(), aDefaultDebugMenu[i].id);
    EXPECT_EQ(0u, aDefaultDebugMenu[i].unused);
  }
  EXPECT_EQ(DEBUG_MENU_END, aDefaultDebugMenu[10].id);
  EXPECT_EQ(std::string(), aDefaultDebugMenu[10].label);
}

}  // namespace
