// The shared fixture of the engine-component tests (see enginecomp_fixture.h).

#include "tests/components/enginecomp_fixture.h"

#include <cstdio>
#include <cstring>

#include "components/componentclass.h"
#include "components/messageinterpretercomponent.h"
#include "components/messager2component.h"
#include "components/messagercomponent.h"
#include "components/messagerlightcomponent.h"
#include "components/randomcreationcomponent.h"
#include "components/statectrlcomponent.h"
#include "components/timedstatecontrolcomponent.h"
#include "components/timercomponent.h"
#include "components/zephyrcallercomponent.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"

namespace comptest {

// Filled by the probe components in the order messages reach them, one "owner:message" entry each.
// SetUp and Reset clear it.
std::vector<std::string> gLog;

// A hash can't be turned back into its name, so the known names are hashed and compared one by
// one. A message a test adds without listing it here shows up in the log as eight hex digits.
std::string MsgName(u32 msg) {
  static const char* const kNames[] = {"a",   "b",   "c",  "d",   "e",  "start", "stop", "on",    "off", "in",
                                       "out", "hit", "go", "yes", "no", "tick",  "next", "spawn", "x"};
  for (const char* n : kNames) {
    if (H(n) == msg) return n;
  }
  char hex[16];
  snprintf(hex, sizeof hex, "%08x", msg);
  return hex;
}

namespace {

struct ProbeSettings {
  s32 unused;
};

// A component that does nothing but record what it receives, so tests can see which container got
// which message and in what order.
class ProbeComponent : public ComponentWith<ProbeComponent, ProbeSettings> {
 public:
  // Must equal the hash of "probe", since archetypes refer to the component by it; SetUp checks
  // this.
  static constexpr int TYPE = (int)0xD75E6F2A;  // Keystone::Crc32("probe")
  static constexpr int NUM_FIELDS = 0;
  // One dummy entry, because C++ has no zero-length arrays. NUM_FIELDS is 0, so the entry isn't
  // counted as a field.
  static const ComponentStructDescEntry aStructDesc[1];
  using ComponentWith::ComponentWith;
  void Message(int msg) override { gLog.push_back(std::to_string(mpOwner->GetName()) + ":" + MsgName((u32)msg)); }
};
const ComponentStructDescEntry ProbeComponent::aStructDesc[1] = {{0, CSD_INT, 0, 0, nullptr, 0}};

// At namespace scope, so it is constructed before SetUp creates the managers.
ComponentFactoryOf<ProbeComponent> gProbeFactory;

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

void EngineCompTest::SetUp() {
  // Anchors the component classes' units (and their static factories) in the test program.
  MessagerComponentFactoryForceLink();
  Messager2ComponentFactoryForceLink();
  MessagerLightComponentFactoryForceLink();
  MessageInterpreterComponentFactoryForceLink();
  TimerComponentFactoryForceLink();
  TimedStateControlComponentFactoryForceLink();
  StateCtrlComponentFactoryForceLink();
  RandomCreationComponentFactoryForceLink();
  ZephyrCallerComponentFactoryForceLink();
  ASSERT_EQ(H("probe"), (u32)ProbeComponent::TYPE);
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_TRUE(ArchetypeMgr::Create());
  ASSERT_TRUE(ComponentFactoryMgr::Create());
  ASSERT_TRUE(ComponentContainerMgr::Create());
  gLog.clear();
  // A fixed seed makes code that draws from rand behave the same in every run.
  srand(1);
}

// Takes the managers down in the reverse of the order SetUp made them. The two persistence stores
// aren't created per test, so they are flushed to keep saved state from reaching the next one.
void EngineCompTest::TearDown() {
  ComponentContainerMgr::Destroy();
  ComponentFactoryMgr::Destroy();
  ArchetypeMgr::Destroy();
  DScriptMgr::Destroy();
  GameState::GetMissionPersistence()->Flush();
  GameState::GetGamePersistence()->Flush();
  OSHostSetReportEnabled(true);
}

// Turns each spec into an archetype as a file would hold it and loads the result through the
// normal binary loader, so tests exercise the same path as real data.
void EngineCompTest::Bake(const std::vector<ArchSpec>& archetypes) {
  bakelib::ArchetypeFileWriter file;
  std::vector<bakelib::OverrideWriter> fields;  // the lists of the blocks point in here until written
  // Growing the vector would move writers that are still pointed to, so one call should stay
  // within 64 components over all its archetypes.
  fields.reserve(64);
  for (const ArchSpec& spec : archetypes) {
    Archetype a{};
    a.name = H(spec.name);
    a.persistent = spec.persistent ? 1 : 0;
    a.numComponents = (u32)spec.components.size();
    a.updateScript = spec.updateScript ? H(spec.updateScript) : 0;
    a.eventScript = spec.eventScript ? H(spec.eventScript) : 0;
    // Sized before the loop because the archetype keeps the address of each entry and block; both
    // must stay put until file.Add has run.
    std::vector<ArchetypeComponent> entries(spec.components.size());
    std::vector<std::vector<u8>> blocks(spec.components.size());
    for (size_t i = 0; i < spec.components.size(); i++) {
      const CompSpec& c = spec.components[i];
      const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(c.type);
      ASSERT_NE(reg, nullptr) << c.name;
      blocks[i].assign(reg->size, 0);
      fields.emplace_back();
      bakelib::OverrideWriter& w = fields.back();
      w.Component(H(c.name), c.type);
      if (c.fields) c.fields(w);
      const std::vector<u8>& bytes = w.Finish();
      // The writer's bytes begin with the component's own header, so one step forward reaches its
      // first field.
      const ComponentHeader* first = ComponentHeader_Next(reinterpret_cast<const ComponentHeader*>(bytes.data()));
      Component_InitStruct(blocks[i].data(), first, (unsigned)reg->count, reg->table, 0, 0, 1);
      entries[i] = ArchetypeComponent{H(c.name), c.type, {}};
      entries[i].settings.set(blocks[i].data());
      a.components[i].set(&entries[i]);
    }
    ASSERT_TRUE(file.Add(&a, 0, false)) << spec.name;
  }
  ASSERT_TRUE(ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(file.Bytes().data()), (int)file.Bytes().size()));
}

// May return null when the container can't be created. The parent is passed to the manager and
// also given the child link, which is made only when both exist.
ComponentContainer* EngineCompTest::Make(const char* archetype, int id, ComponentContainer* parent,
                                         int deleteWhenUnlocked, int mayPersist) {
  ComponentContainer* c =
      ComponentContainerMgr::CreateContainer(&kIdentity, (int)H(archetype), deleteWhenUnlocked, id, mayPersist, parent);
  if (c && parent) parent->AddChildLink(c);
  return c;
}

// Drops the containers but keeps archetypes, scripts and the persistence stores, so a test can
// create containers again and see what was saved.
void EngineCompTest::Reset() {
  ComponentContainerMgr::Destroy();
  ASSERT_TRUE(ComponentContainerMgr::Create());
  gLog.clear();
}

int EngineCompTest::CountContainers() {
  int n = 0;
  for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext) n++;
  return n;
}

void EngineCompTest::Load(const std::string& source) {
  ASSERT_EQ(DScriptMgr::LoadScript(source.data(), (int)source.size(), "test/scripts/comp.ds"), 1) << source;
}

// Arguments go into the slots from 1 up and the result comes back in slot 0. That slot is set to
// nil first, so a stale value there isn't taken for a result.
VM::VarType EngineCompTest::Call(const char* fn, std::vector<VM::VarType> args) {
  for (size_t i = 0; i < args.size(); i++) *VM::Slot(1 + (int)i) = args[i];
  VM::SetNil(0);
  VM::Call(H(fn), 1, (int)args.size(), 0);
  return *VM::Slot(0);
}

VM::VarType EngineCompTest::Table(ComponentContainer* c) {
  VM::VarType v;
  VM::SetTable(&v, c->GetZephyrTable());
  return v;
}

VM::VarType EngineCompTest::Userdata(u32 v) {
  VM::VarType r;
  VM::Put(&r, VM::T_USERDATA, v);
  return r;
}

// A missing global or one that isn't a number gives -12345, a value chosen to fail a comparison
// visibly where 0 might pass.
float EngineCompTest::Number(const char* name) {
  VM::VarType* v = Global(name);
  return v && v->type == VM::T_NUMBER ? VM::GetNumber(v) : -12345.0f;
}

}  // namespace comptest
