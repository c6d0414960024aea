// The component framework's one door to the script language: the base of
// script-visible objects and the two immediate calls of an archetype's
// scripts. Until the script manager is part of the build, ZephyrObject is a
// least stand-in (no script table) and the calls go to a hook that tests
// may set; the names stay those of the script language.
//
// Main thread only.
#pragma once

#include "host/types.h"
#include "script/vm.h"

#if __has_include("script/zephyrobject.h")
#include "script/zephyrobject.h"
#else
class ZephyrObject {
 public:
  static constexpr int DEFAULT_TYPE = (int)0xE35E00DF;  // Keystone::Crc32("default")
  ZephyrObject() = default;
  virtual ~ZephyrObject() {}
  ZephyrObject(const ZephyrObject&) = delete;
  ZephyrObject& operator=(const ZephyrObject&) = delete;
  virtual void InitZephyrFields(VM::VMObject*) {}
  virtual bool IsZephyrType(int typeCrc) { return typeCrc == DEFAULT_TYPE; }
  virtual VM::VMObject* GetZephyrClass() { return nullptr; }
  VM::VMObject* GetZephyrTable() { return mpZephyrTable; }

 protected:
  VM::VMObject* mpZephyrTable = nullptr;
};
#endif

class ComponentContainer;

// Calls the script function fn at once with the container's table and, when
// withMsg, the message id as a userdata value.
void ComponentScript_Call(u32 fn, ComponentContainer* container, bool withMsg, int msg);

// Receives every ComponentScript_Call while the script manager is absent.
extern void (*ComponentScript_pfHook)(u32 fn, ComponentContainer* container, bool withMsg, int msg);
