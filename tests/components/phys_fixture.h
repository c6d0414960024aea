// Physics tests: a fixture that brings up the physics wrapper (kit and main
// world on "Havok Heap"), the archetype, factory and container managers on a
// private heap of the test's own, and checks at the end that the kit's heap
// and the private heap hold no more than they did at the start and walk
// sound. Helpers bake collision blobs with the project's writer.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "components/archetypes.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "components/havokphysics.h"
#include "components/physicalservices.h"
#include "components/triggermgr.h"
#include "core/brixheap.h"
#include "core/reversecrc32mgr.h"
#include "core/brixmtx.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"
#include "tools/bakelib/physwriter.h"

namespace phystest {

inline u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

inline const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

inline Mtx_t At(f32 x, f32 y, f32 z) {
  Mtx_t m = kIdentity;
  m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
  return m;
}

// A blob of one box hull (half extents h) with unit-mass box inertia.
inline std::vector<u8> BoxBlob(f32 hx, f32 hy, f32 hz) {
  bakelib::HullBlobWriter w;
  w.Box(hx, hy, hz);
  w.InertiaDiagonal((hy * hy + hz * hz) / 3, (hx * hx + hz * hz) / 3, (hx * hx + hy * hy) / 3);
  return w.Finish();
}

// A component that records the messages its container receives.
inline std::vector<int> gProbeMessages;
class ProbeComponent : public Component {
 public:
  static constexpr int TYPE = 0x50B0E001;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Message(int msg) override { gProbeMessages.push_back(msg); }
};
class ProbeFactory : public ComponentFactory {
 public:
  ProbeFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(ProbeComponent::TYPE, this);
    ArchetypeMgr::RegisterComponent(ProbeComponent::TYPE, 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) ProbeComponent(name, owner);
  }
};
inline ProbeFactory gProbeFactory;
inline const u32 kNoSettings = 0;

class PhysTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(HavokPhysics::Init());  // the first makes "Havok Heap" in the core heap
    ASSERT_TRUE(HavokPhysics::Create(5000, -9.8f));
    // Factories keep their pass-list heads for good: make them outside the test heap.
    static bool warm = ArchetypeMgr::Create() && ComponentFactoryMgr::Create();
    if (warm) {
      // The stores make their tables on first use: likewise.
      GameState::GetMissionPersistence()->Save(1, 4);
      GameState::GetGamePersistence()->Save(1, 4);
      GameState::GetMissionPersistence()->Flush();
      GameState::GetGamePersistence()->Flush();
      ComponentFactoryMgr::Destroy();
      ArchetypeMgr::Destroy();
      // Singletons made on first use, kept for the program's life: GoogleTest's
      // per-thread trace list and the script manager's name table.
      { SCOPED_TRACE("warm"); }
      Keystone::ReverseCrc32MgrSingleton::Instance();
      warm = false;
    }
    static Heap* heap = Heap_NewInMem2(2 << 20, "Phys Test", 3);
    ASSERT_NE(heap, nullptr);
    mHeap = heap;
    mDepth = Mem_iPushed;
    Mem_SetHeap(mHeap);
    mFree = Heap_Avail(mHeap, 0);
    ASSERT_NE(TriggerMgr::Create(TRIGGER_GROUP_MASK, TRIGGER_TRIP_MASK, TriggerMgr_GetParseArrayString(),
                                 TriggerMgr_GetParseArrayCrc32()),
              nullptr);
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    gProbeMessages.clear();
  }

  void TearDown() override {
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    TriggerMgr::Destroy();
    gProbeMessages = std::vector<int>();
    GameState::GetMissionPersistence()->Flush();
    GameState::GetGamePersistence()->Flush();
    for (u32 name : mProvided) PhysSvc_IcsProvide(name, nullptr, 0);
    std::vector<std::vector<u8>>().swap(mBlobs);  // they live in the test heap too
    std::vector<u32>().swap(mProvided);
    EXPECT_EQ(PhysSvc_IcsCount(), 0) << "collision units leaked";
    Mem_HostFailAfter(-1);
    while (Mem_iPushed > mDepth) Mem_SetHeap(nullptr);
    EXPECT_EQ(Heap_Avail(mHeap, 0), mFree) << "engine memory leaked";
    EXPECT_TRUE(Heap_Check(mHeap));
    HavokPhysics::Destroy();
    HavokPhysics::Quit();
    static u32 kitIdle = Heap_Avail(HavokPhysics::GetHeap(), 0);
    EXPECT_EQ(Heap_Avail(HavokPhysics::GetHeap(), 0), kitIdle) << "kit memory leaked";
    EXPECT_TRUE(Heap_Check(HavokPhysics::GetHeap()));
    OSHostSetReportEnabled(true);
  }

  void Archetypes(const char* text) { ArchetypeMgr::ParseFile(text, (int)strlen(text)); }

  // One component of an archetype: its settings block in host order.
  struct Part {
    const char* name;
    u32 type;
    const void* settings;
    u32 size;
  };
  template <class S>
  static Part P(const char* name, u32 type, const S& settings) {
    return Part{name, type, &settings, (u32)sizeof(S)};
  }
  // Enters an archetype built in memory (as the readers leave one).
  static void AddArchetype(const char* name, std::initializer_list<Part> parts, bool persistent = true) {
    AddArchetype(H(name), parts, persistent);
  }
  static void AddArchetype(u32 name, std::initializer_list<Part> parts, bool persistent = true) {
    Archetype* a = static_cast<Archetype*>(_Mem_Alloc(sizeof(Archetype)));
    ASSERT_NE(a, nullptr);
    memset(a, 0, sizeof *a);
    a->name = name;
    a->persistent = persistent;
    for (const Part& p : parts) {
      ArchetypeComponent* c = static_cast<ArchetypeComponent*>(_Mem_Alloc(sizeof(ArchetypeComponent)));
      void* block = _Mem_Alloc(p.size);
      ASSERT_TRUE(c && block);
      memcpy(block, p.settings, p.size);
      c->name = H(p.name);
      c->type = p.type;
      c->settings.set(block);
      a->components[a->numComponents++].set(c);
    }
    ASSERT_TRUE(ArchetypeMgr::AddArchetype(a));
  }

  // Makes the blob of a collision name available (kept alive by the test).
  void Provide(u32 name, std::vector<u8> blob) {
    mBlobs.push_back(std::move(blob));
    PhysSvc_IcsProvide(name, mBlobs.back().data(), (u32)mBlobs.back().size());
    mProvided.push_back(name);
  }

  static ComponentContainer* Make(const char* archetype, const Mtx_t& m = kIdentity, int id = 0,
                                  ComponentContainer* parent = nullptr, int mayPersist = 0) {
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)H(archetype), 0, id, mayPersist, parent);
    if (c && parent) parent->AddChildLink(c);
    return c;
  }

  // One frame of the world update's order: physics, components, containers, triggers.
  static void Frame(float dt = 1.0f / 60.0f) {
    HavokPhysics::Update(dt);
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    TriggerMgr::Update(dt);
  }
  static void Frames(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; i++) Frame(dt);
  }

  // A body of the shape in the main world (the world holds the only reference).
  static hkpRigidBody* AddBody(hkpShape* shape, V_t p, hkpMotion::MotionType type, u32 filterInfo = 0,
                               float mass = 1.0f) {
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(shape, &p, nullptr, filterInfo, type, mass, 0.5f, 0.4f, 0, 0.05f,
                                                    nullptr, nullptr);
    HavokPhysics::GetWorld()->addEntity(b);
    b->removeReference();
    return b;
  }

  // A fixed floor box whose top is at y = 0, owned by the world.
  static hkpRigidBody* Floor(const char* layer = "layer_static") {
    hkpShape* box = new hkpBoxShape(hkVector4(50, 1, 50), 0.05f);
    V_t p{0, -1, 0};
    hkpRigidBody* b = HavokPhysics::CreateRigidBody(box, &p, nullptr, HavokPhysics::Crc32ToCollisionLayer(H(layer)),
                                                    hkpMotion::MOTION_FIXED, 1, 0.5f, 0.4f, 0, 0.05f, nullptr, nullptr);
    box->removeReference();
    HavokPhysics::GetWorld()->addEntity(b);
    b->removeReference();
    return b;
  }

  Heap* mHeap = nullptr;
  int mDepth = 0;
  u32 mFree = 0;
  std::vector<std::vector<u8>> mBlobs;
  std::vector<u32> mProvided;
};

}  // namespace phystest
