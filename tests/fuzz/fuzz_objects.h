// Shared by the fuzz targets that build objects from described data: the
// engine brought up once (descs, script manager, archetypes and component
// factories, containers, physics, the GL layer without rasterising, the
// render and light managers, a scene, the fume and path managers), a byte
// reader that favours edge values, a container of one component type whose
// settings come from the input as override records (the form a placed
// instance lays over its archetype, read by the same reader), and a few
// frames. Main thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/componentsettings.h"
#include "components/descmgr.h"
#include "components/havokphysics.h"
#include "components/meshcomponent.h"
#include "components/physicalcomponent.h"
#include "components/physicalshapecomponent.h"
#include "core/brixheap.h"
#include "game/componentlinks.h"
#include "game/gameroot.h"
#include "game/gamestate.h"
#include "gameplay/pathmgr.h"
#include "gameplay/seekerfume.h"
#include "gfx/framebuffer.h"
#include "gfx/lightmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/scene.h"
#include "gfx/wiigl_new.h"
#include "host/gx.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "tools/bakelib/descwriter.h"

namespace fuzzobj {

constexpr int kMaxTypes = 256;
constexpr u32 kArchetype = 0xF0220001;
constexpr u32 kComponent = 0xF0220002;

inline u32 gTypes[kMaxTypes];
inline int gNumTypes = 0;
// The factories in update order with their pass-list heads (fixed once
// made); a three-list factory is updated always.
inline ComponentFactory* gFactories[ComponentFactoryMgr::MAX_PREREGISTERED];
inline const Component* gHeads[ComponentFactoryMgr::MAX_PREREGISTERED][ComponentFactory::NUM_PASSES];
inline bool gThreeLists[ComponentFactoryMgr::MAX_PREREGISTERED];
inline int gNumFactories = 0;
inline int gNumDescTypes = 0;
inline Scene* gScene = nullptr;

inline u32 FloatBits(f32 f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}

// Values that count and rate fields meet at their edges.
inline const u32 kEdges[] = {0,
                             1,
                             2,
                             3,
                             4,
                             16,
                             64,
                             65,
                             255,
                             256,
                             257,
                             1024,
                             4096,
                             4097,
                             8192,
                             8193,
                             0x10000,
                             0x15555556,
                             0x08000000,
                             0x0AAAAAAB,
                             0x40000000,
                             0x7FFFFFFF,
                             0x80000000,
                             0xFFFFFFFF,
                             FloatBits(1.0f),
                             FloatBits(0.5f),
                             FloatBits(-1.0f),
                             FloatBits(1e-30f),
                             FloatBits(1e-40f),
                             FloatBits(1e12f),
                             FloatBits(3e38f),
                             FloatBits(-3e38f),
                             FloatBits(INFINITY),
                             FloatBits(NAN),
                             FloatBits(0.001f),
                             FloatBits(10000.0f)};

// The input as a stream of bytes; zeros once it runs out.
struct Reader {
  const u8* p;
  size_t n;
  u8 Byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  u32 Word() {
    u32 w = 0;
    for (int i = 0; i < 4; i++) w = w << 8 | Byte();
    return w;
  }
  // An edge value, or (high bit of the selector set) a raw word.
  u32 Value() {
    u8 b = Byte();
    return b & 0x80 ? Word() : kEdges[b % (sizeof kEdges / sizeof kEdges[0])];
  }
};

inline void Init() {
  Mem_HostInit();
  OSInit();
  OSHostSetReportEnabled(false);
  if (!GameState::Create(nullptr, 96, "QS", 10) || !Game_RegisterDesc()) __builtin_trap();
  Game_LinkComponentFactories();
  if (!DScriptMgr::Create(3072, 1280, 4096) || !ArchetypeMgr::Create() || !ComponentFactoryMgr::Create() ||
      !ComponentContainerMgr::Create())
    __builtin_trap();
  if (!HavokPhysics::Init() || !HavokPhysics::Create(5000, -9.8f)) __builtin_trap();
  GXHostSetThreads(1);
  if (!wiiglInit()) __builtin_trap();
  GXHostSetRasterEnabled(false);  // after the GX init, which turns it on
  Meadow_SetScreenWidth(640);
  Meadow_SetScreenHeight(480);
  if (!RenderMgr_New() || !LightMgr::Create()) __builtin_trap();
  gScene = Scene_New(nullptr);
  SeekerFumeMgr::Create();
  PathMgr::Create();
  gNumTypes = ArchetypeMgr::HostRegisteredTypes(gTypes, kMaxTypes);
  if (gNumTypes <= 0 || gNumTypes > kMaxTypes) __builtin_trap();
  while (DescMgr::FindTypeAt((u32)gNumDescTypes)) gNumDescTypes++;
  for (ComponentFactory* f;
       gNumFactories < ComponentFactoryMgr::MAX_PREREGISTERED && (f = ComponentFactoryMgr::HostFactory(gNumFactories));
       gNumFactories++) {
    gFactories[gNumFactories] = f;
    for (int pass = 0; pass < ComponentFactory::NUM_PASSES; pass++) gHeads[gNumFactories][pass] = f->GetHead(pass);
    gThreeLists[gNumFactories] = dynamic_cast<MeshComponentFactory*>(f) || dynamic_cast<PhysicalComponentFactory*>(f) ||
                                 dynamic_cast<PhysicalShapeComponentFactory*>(f);
  }
}

// ComponentFactoryMgr::Update without the visits that do nothing: a factory
// of the base kind is passed over on a pass whose list is empty (its update
// would walk an empty list). An input holds a handful of components among
// more than a hundred factories and sixteen passes, and the empty visits
// were most of an input's time; this loop of the harness's own is kept out
// of the coverage and the type checks, which would cost as much again.
__attribute__((no_sanitize("coverage", "vptr"))) inline void UpdateFactories(float dt) {
  for (int pass = 0; pass < ComponentFactory::NUM_PASSES; pass++)
    for (int i = 0; i < gNumFactories; i++) {
      const Component* head = gHeads[i][pass];
      if (gThreeLists[i] || (head && head->GetNext())) gFactories[i]->Update(dt, pass);
    }
}

// Two frames: a message from the input now and then, updates of the
// factories and managers, and the render passes.
inline void Frames(ComponentContainer* c, Reader& in) {
  static const float kSteps[] = {1.0f / 60, 0.0f, 5.0f, 1e-6f};
  for (int f = 0; f < 2; f++) {
    const u8 m = in.Byte();
    if (c && (m & 1)) c->SendMsg((int)in.Value(), (int)(m >> 1));
    const float dt = kSteps[in.Byte() & 3];
    UpdateFactories(dt);
    LightMgr::Update(dt);
    SeekerFumeMgr::Update(dt);
    Scene_Render(gScene);
    ComponentContainerMgr::Render();
    RenderMgr_Render();
  }
}

// A container of one component of a type the input picks, its settings
// field by field from the input (lists whose count may lie) read into the
// defaults block as the archetype reader reads them; the message ids among
// the words are sent to it once made. Null when refused.
inline ComponentContainer* MakeObject(Reader& in) {
  const u32 type = gTypes[in.Byte() % gNumTypes];
  const ArchetypeMgr::Registration* reg = ArchetypeMgr::FindRegistration(type);
  if (!reg) return nullptr;
  bakelib::OverrideWriter w;
  w.Component(kComponent, type);
  std::vector<u32> messages;
  for (int k = 0; k < reg->count; k++) {
    const ComponentStructDescEntry& e = reg->table[k];
    const u8 how = in.Byte();
    if (!(how & 1)) continue;
    if (e.type == CSD_LIST || e.type == CSD_MULTILIST || e.type == CSD_CONVERTEDLIST) {
      std::vector<u32> items(in.Byte() % 9);
      for (u32& item : items) item = in.Value();
      w.List(e.name, items, how & 2 ? in.Value() : (u32)items.size());
    } else if (e.type == CSD_STRING) {
      char text[CSD_STRING_SIZE + 8];
      const size_t n = in.Byte() % sizeof text;
      for (size_t i = 0; i < n; i++) text[i] = (char)(in.Byte() | 1);
      text[n] = 0;
      w.Text(e.name, text);
    } else if (how & 2) {
      w.Words(e.name, {in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value(), in.Value()});
    } else {
      const u32 v = in.Value();
      w.Word(e.name, v);
      messages.push_back(v);
    }
  }
  // The lists of the settings point into the records, which therefore live
  // until the next object; the archetype is entered once and re-pointed
  // (its address goes in 32-bit fields: a static, low like the engine's).
  static std::vector<u8> records, block;
  static Archetype a;
  static ArchetypeComponent entry;
  records = w.Finish();
  block.assign(reg->size, 0);
  const ComponentHeader* first = ComponentHeader_Next(reinterpret_cast<const ComponentHeader*>(records.data()));
  Component_InitStruct(block.data(), first, (unsigned)reg->count, reg->table, (int)kComponent, 0, 1);
  entry = ArchetypeComponent{kComponent, type, {}};
  entry.settings.set(block.data());
  if (!a.name) {
    a.name = kArchetype;
    a.persistent = 1;
    a.numComponents = 1;
    a.components[0].set(&entry);
    if (!ArchetypeMgr::AddArchetype(&a)) __builtin_trap();
  }
  const Mtx_t at = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -4, 1}}};
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&at, (int)kArchetype, 0, 1, 0, nullptr);
  if (c)
    for (u32 m : messages) c->SendMsg((int)m, 0);
  return c;
}

// Deletes the container and what it left with the managers.
inline void DropObject(ComponentContainer* c) {
  if (c) {
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  UpdateFactories(1.0f / 60);
  SeekerFumeMgr::Flush();
}

}  // namespace fuzzobj
