// Shared by the tests of the engine's general components and of the script
// class of containers: a fixture that brings up the script manager and the
// component framework, bakes archetypes into a binary archetype file (each
// component's settings set field by field through its class's settings
// table, by the fields' name CRCs) and loads it, builds containers and
// trees, and runs script functions. A "probe" component logs every message
// its container receives as "<container id>:<message name>".
#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/crc32.h"
#include "script/dscriptmgr.h"
#include "tools/bakelib/descwriter.h"

namespace comptest {

inline u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// What the probes saw, in order.
extern std::vector<std::string> gLog;
// A known message's name, else its id in hex.
std::string MsgName(u32 msg);

// One component of a test archetype: its fields are written as overrides
// (by field CRC) and applied to a zeroed block through the registered table.
struct CompSpec {
  const char* name;
  u32 type;
  std::function<void(bakelib::OverrideWriter&)> fields;
};

struct ArchSpec {
  const char* name;
  std::vector<CompSpec> components;
  const char* eventScript = nullptr;
  const char* updateScript = nullptr;
  bool persistent = true;
};

// The probe, first in most test archetypes.
inline CompSpec Probe() { return CompSpec{"probe", H("probe"), nullptr}; }

class EngineCompTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Writes the archetypes with the baker's archetype writer and loads the
  // file (archetypes of the same names replace earlier ones).
  static void Bake(const std::vector<ArchSpec>& archetypes);
  // A root (or a child, linked into the parent's child list) of the archetype.
  static ComponentContainer* Make(const char* archetype, int id, ComponentContainer* parent = nullptr,
                                  int deleteWhenUnlocked = 0, int mayPersist = 0);
  // Deletes every container (the manager is made again).
  static void Reset();
  static int CountContainers();

  // Loads Zephyr source text as one script file.
  static void Load(const std::string& source);
  // Calls the global function with the values as arguments; returns its result.
  static VM::VarType Call(const char* fn, std::vector<VM::VarType> args = {});
  static VM::VarType Table(ComponentContainer* c);
  static VM::VarType Userdata(u32 v);
  static VM::VarType* Global(const char* name) { return VM::GetVar(H(name)); }
  static float Number(const char* name);
};

}  // namespace comptest
