// Fixture of the city tests: a row of baked cells along x (cell i covers
// 10i <= x <= 10i + 10, neighbours i - 1 and i + 1), four placed objects
// per cell (one per view) plus one object seen from cells 2 and 3, stream
// files of ROM instances and cells, the grid definition, and the container
// managers with a "citybox" component that counts its draws. Everything
// the city allocates comes from the stream fixture's private heap.
#pragma once

#include <set>
#include <thread>

#include "components/archetypes.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/celliteratorlist.h"
#include "core/citymgr.h"
#include "core/crc32.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "tests/core/stream_fixture.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/streamwriter.h"

namespace citytest {

inline u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

constexpr int kCells = 6;
constexpr u32 kShared = 0x9000;
constexpr u32 kParent = 0x7000;

inline u32 CellId(int i) { return 0xC000u + (u32)i; }
inline u32 ObjectId(int cell, int view) { return 0x1000u + 16u * (u32)cell + (u32)view; }

// Draws per object id (a fixed table: drawing runs on the private heap).
struct DrawTable {
  int counts[0x10000];
  int& operator[](int id) { return counts[id & 0xFFFF]; }
  void clear() { memset(counts, 0, sizeof counts); }
};
inline DrawTable& Draws() {
  static DrawTable draws;
  return draws;
}

class CityBox : public Component {
 public:
  CityBox(int name, ComponentContainer* owner) : Component(name, owner) {}
  int Render(int) override {
    Draws()[GetParent()->GetName()]++;
    return 1;
  }
  int IsDead() override { return 0; }
};

class CityBoxFactory : public ComponentFactory {
 public:
  CityBoxFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register((int)H("citybox"), this);
    ArchetypeMgr::RegisterComponent((int)H("citybox"), 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) CityBox(name, owner);
  }
};

inline const char kArchetypes[] =
    "<archetypes><archetype name=\"CityBox\"><component name=\"body\" type=\"citybox\"/></archetype></archetypes>";

constexpr u32 kLate = 0x5000;  // late objects: kLate + k
inline u32 LateId(int k) { return kLate + (u32)k; }

// The grid's slot list: every object of every cell, the shared one, then
// the late objects.
inline std::vector<u32> GridInstances(int late = 0) {
  std::vector<u32> ids;
  for (int c = 0; c < kCells; c++)
    for (int v = 0; v < 4; v++) ids.push_back(ObjectId(c, v));
  ids.push_back(kShared);
  for (int k = 0; k < late; k++) ids.push_back(LateId(k));
  return ids;
}

inline u16 SlotOf(u32 id, int late = 0) {
  std::vector<u32> ids = GridInstances(late);
  return (u16)(std::find(ids.begin(), ids.end(), id) - ids.begin());
}

struct CityOptions {
  u8 createPerFrame = 15;
  u8 destroyPerFrame = 20;
  u8 flags = 0;
  int indoorCell = -1;         // a cell whose flags lose the outdoor bit
  bool farNeighbours = false;  // cells i - 2 and i + 2 as non-physical neighbours
  // Objects seen from cell 1's first view whose units no cell list asks
  // for: counted in, they wait without an object until a unit comes.
  int lateObjects = 0;
};

inline bake::Bytes Cell(int i, const CityOptions& o) {
  bake::CellDesc d;
  d.planes = {{-1, 0, 0, -10.0f * (f32)i}, {1, 0, 0, 10.0f * (f32)i + 10}};
  for (int n : {i - 1, i + 1})
    if (n >= 0 && n < kCells) d.neighbours.push_back(CellId(n));
  d.numPhysNeighbours = (u8)d.neighbours.size();
  if (o.farNeighbours)
    for (int n : {i - 2, i + 2})
      if (n >= 0 && n < kCells) d.neighbours.push_back(CellId(n));
  for (int n = i - 1; n <= i + 1; n++) {
    if (n < 0 || n >= kCells) continue;
    d.loadDiff[0].push_back(CellId(n));
    for (int v = 0; v < 4; v++) d.loadDiff[1].push_back(ObjectId(n, v));
  }
  if (i == 2 || i == 3 || i == 1 || i == 4) d.loadDiff[1].push_back(kShared);
  d.loadFull[0] = d.loadDiff[0];
  d.loadFull[1] = d.loadDiff[1];
  for (int n : {i - 2, i + 2})
    if (n >= 0 && n < kCells)
      for (int v = 0; v < 4; v++) d.freeList[1].push_back(ObjectId(n, v));
  d.views.resize(4);
  for (int v = 0; v < 4; v++) d.views[v].push_back(SlotOf(ObjectId(i, v)));
  if (i == 1)
    for (int k = 0; k < o.lateObjects; k++) d.views[0].push_back(SlotOf(LateId(k), o.lateObjects));
  if (i == 2 || i == 3) d.extra.push_back(SlotOf(kShared));
  d.createPerFrame = o.createPerFrame;
  d.destroyPerFrame = o.destroyPerFrame;
  d.flags = i == o.indoorCell ? (u8)(o.flags & ~CELL_FLAG_OUTDOOR) : o.flags;
  return bake::CellRecord(d);
}

inline bake::Bytes Instance(u32 id, f32 x) {
  bake::RomInstanceDesc d;
  d.id = id;
  d.archetype = H("CityBox");
  d.position = {x, 0, 0};
  return bake::RomInstanceRecord(d);
}

// The city is idle, loaded, and has no cell change left to work. The cells
// a change released wait for the next change's teardown.
inline bool CitySettled(CityMgrPub* city) {
  CellIteratorList* list = city->GetMgr() ? city->GetMgr()->mpList : nullptr;
  return city->isIdle() && city->IsCityLoaded() && StreamMgr::isIdle() && list && list->NumQueued() == 0;
}

class CityFixture : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    Draws().clear();
    WriteFiles(Options());
    Mount();
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    InHeap([] {
      StreamMgr::AddStreamFile(0, "city_r", 100);
      StreamMgr::AddStreamFile(4, "city_c", 100);
      return 0;
    });
    ASSERT_TRUE(InHeap([] { return ArchetypeMgr::Create(); }));
    // The factories' list heads live as long as the factories: not in the
    // private heap.
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(InHeap([] { return ComponentContainerMgr::Create(); }));
    InHeap([] {
      ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
      return 0;
    });
    bake::GridDesc g;
    g.instances = GridInstances(Options().lateObjects);
    g.bins = {{128, (u16)(40 + Options().lateObjects)}, {256, 20}};
    gridBytes = bake::GridRecord(g);
    gridBuffer = InHeap([&] { return static_cast<u8*>(_Mem_Alloc((u32)gridBytes.size())); });
    memcpy(gridBuffer, gridBytes.data(), gridBytes.size());
    grid = GridDefinition_Load(gridBuffer, (u32)gridBytes.size());
    ASSERT_TRUE(grid);
    for (int i = 0; i < 100 && !StreamMgr::isReady(); i++) Frame(nullptr);
  }

  // The cell records' options, written before the disc is mounted.
  virtual CityOptions Options() const { return {}; }

  void TearDown() override {
    InHeap([&] {
      delete city;
      city = nullptr;
      ComponentContainerMgr::Destroy();
      ArchetypeMgr::Destroy();
      StreamMgr::Destroy();
      Mem_Free(gridBuffer);
      return 0;
    });
    ComponentFactoryMgr::Destroy();
    StreamFixture::TearDown();
  }

  void WriteFiles(const CityOptions& o) {
    std::vector<bake::Item> cells, instances;
    for (int i = 0; i < kCells; i++) {
      cells.push_back({CellId(i), Cell(i, o)});
      for (int v = 0; v < 4; v++) instances.push_back({ObjectId(i, v), Instance(ObjectId(i, v), 10.0f * i + v)});
    }
    instances.push_back({kShared, Instance(kShared, 30)});
    for (int k = 0; k < o.lateObjects; k++) instances.push_back({LateId(k), Instance(LateId(k), 12)});
    // A parent naming two children and itself.
    bake::RomInstanceDesc parent;
    parent.id = kParent;
    parent.entries = {{20, {3, kParent + 1, kParent + 2, kParent}, {}}};
    instances.push_back({kParent, bake::RomInstanceRecord(parent)});
    instances.push_back({kParent + 1, Instance(kParent + 1, 0)});
    instances.push_back({kParent + 2, Instance(kParent + 2, 0)});
    WriteDiscFile("city_c.wii", bake::StreamFile(cells));
    WriteDiscFile("city_r.wii", bake::StreamFile(instances));
  }

  bool MakeCity() {
    city = InHeap([&] { return new (std::nothrow) CityMgrPub(grid); });
    return city && city->IsValid();
  }

  // One game frame: the city around pos, streaming, containers, drawing.
  void Frame(const V_t* pos) {
    InHeap([&] {
      if (city) city->Update(1.0f / 60, pos, &fwd);
      StreamMgr::Update(1.0f / 60);
      ComponentContainerMgr::Update(1.0f / 60);
      if (city) city->RenderCell();
      return 0;
    });
    if (!streamHostIsInline()) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }

  // Frames at x until the city is idle and loaded; false when it never is.
  bool SettleAt(f32 x, int maxFrames = 3000) {
    V_t p{x, 0, 0};
    for (int i = 0; i < maxFrames; i++) {
      Frame(&p);
      if (i > 4 && CitySettled(city)) {
        Frame(&p);
        return true;
      }
    }
    return false;
  }

  void Start(int cell, f32 x) {
    InHeap([&] {
      city->SetStartCellID(CellId(cell));
      return 0;
    });
    ASSERT_TRUE(SettleAt(x));
  }

  // Ids of the live containers.
  static std::set<int> Containers() {
    std::set<int> ids;
    for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext) ids.insert(c->GetName());
    return ids;
  }

  static std::set<int> ObjectsOfCells(int first, int last) {
    std::set<int> ids;
    for (int c = first; c <= last; c++) {
      if (c < 0 || c >= kCells) continue;
      for (int v = 0; v < 4; v++) ids.insert((int)ObjectId(c, v));
      if (c == 2 || c == 3) ids.insert((int)kShared);
    }
    return ids;
  }

  bake::Bytes gridBytes;
  u8* gridBuffer = nullptr;
  GridDefinition* grid = nullptr;
  CityMgrPub* city = nullptr;
  V_t fwd{1, 0, 0};
};

}  // namespace citytest
