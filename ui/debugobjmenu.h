// DebugObjMenu: the debug object menu. Every operation is empty: the menu
// does nothing, and callers may rely on that. Any thread.
#pragma once

class DebugObjMenu {
 public:
  static void Create() {}
  static void Destroy() {}
  static void Register() {}
  static void RegisterDefaultMenu() {}
  static void Update(float) {}
  static void Render() {}
};
