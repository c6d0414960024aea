// DebugObjMenu: the debug object menu. Every operation is empty: the menu
// does nothing, and callers may rely on that. Its default table,
// aDefaultDebugMenu, is what the game flow registers. Any thread.
#pragma once

#include "host/types.h"

// One entry of a menu table: {id (the label's name hash), label, 0}; a table
// ends with the entry whose id is DEBUG_MENU_END and whose label is empty.
struct DebugObjMenuEntry {
  u32 id;
  const char* label;
  u32 unused;
};
constexpr u32 DEBUG_MENU_END = 0xFFFFFFFFu;

// The default menu: ten entries and the end.
extern const DebugObjMenuEntry aDefaultDebugMenu[11];

class DebugObjMenu {
 public:
  static void Create() {}
  static void Destroy() {}
  static void Register(void (*)(), void (*)(), void* (*)(), void (*)()) {}
  static void RegisterDefaultMenu(const DebugObjMenuEntry*, void (*)()) {}
  static void Update(float) {}
  static void Render() {}
};
