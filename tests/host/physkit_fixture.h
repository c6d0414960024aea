// Physics kit host layer tests: a fixture that starts the kit over counting
// allocator hooks (every test ends with nothing leaked and nothing freed
// twice), makes worlds and bodies, and a layer filter of the tests' own.
#pragma once

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>

#include "host/physkit.h"

namespace kittest {

struct HookCounts {
  std::set<void*> live;
  int allocs = 0;
  int badFrees = 0;
  int reports = 0;
};
inline HookCounts gHooks;

inline void* CountingMalloc(int size, int alignment) {
  void* p = nullptr;
  if (posix_memalign(&p, (size_t)alignment, (size_t)size) != 0) return nullptr;
  gHooks.live.insert(p);
  ++gHooks.allocs;
  return p;
}

inline void CountingFree(void* p) {
  if (gHooks.live.erase(p) == 0) {
    ++gHooks.badFrees;
    return;
  }
  free(p);
}

inline void CountReport(const char*, void*) { ++gHooks.reports; }

// Layers in bits 0-4 and a group in bits 16-31, as the game's filter reads
// them: a 32 x 32 table of which layers meet; equal non-zero groups never meet.
class LayerFilter : public hkpCollisionFilter {
 public:
  LayerFilter() {
    for (unsigned& m : masks) m = 0xFFFFFFFFu;
  }
  void disable(int a, int b) {
    masks[a] &= ~(1u << b);
    masks[b] &= ~(1u << a);
  }
  bool meets(hkUint32 a, hkUint32 b) const {
    if ((a >> 16) != 0 && (a >> 16) == (b >> 16)) return false;
    return (masks[a & 31] >> (b & 31)) & 1;
  }
  hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
    ++pairQuestions;
    return meets(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
  }
  hkBool isCollisionEnabled(const hkpWorldRayCastInput& in, const hkpCollidable& c) const override {
    ++rayQuestions;
    return meets(in.m_filterInfo, c.getCollisionFilterInfo());
  }
  unsigned masks[32];
  mutable int pairQuestions = 0;
  mutable int rayQuestions = 0;
};

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { StartKit(); }
  void TearDown() override {
    if (world) world->removeReference();
    world = nullptr;
    StopKit();
    EXPECT_TRUE(gHooks.live.empty()) << gHooks.live.size() << " kit blocks leaked";
    EXPECT_EQ(gHooks.badFrees, 0);
  }

  void StartKit() {
    gHooks = HookCounts();
    hkSystemMalloc = CountingMalloc;
    hkSystemFree = CountingFree;
    hkPoolMemory* pool = new (hkSystemMalloc(sizeof(hkPoolMemory), 16)) hkPoolMemory(16);
    pool->m_softLimit = 0xE0000;
    thread = new (hkSystemMalloc(sizeof(hkThreadMemory), 16)) hkThreadMemory(pool);
    thread->m_maxNumElemsOnFreeList = 0;
    ASSERT_EQ(hkBaseSystem::init(pool, thread, CountReport, nullptr), HK_SUCCESS);
    pool->removeReference();
    stack = thread->allocateChunk(0x30000, HK_MEMORY_CLASS_BASE);
    thread->setStackArea(stack, 0x30000);
  }

  void StopKit() {
    thread->setStackArea(nullptr, 0);
    thread->deallocateChunk(stack, 0x30000, HK_MEMORY_CLASS_BASE);
    thread->removeReference();
    hkBaseSystem::quit();
  }

  hkpWorld* MakeWorld(hkReal size = 5000.0f, int border = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY) {
    hkpWorldCinfo info;
    info.setBroadPhaseWorldSize(size);
    info.m_gravity.set(0, -9.8f, 0);
    info.m_broadPhaseBorderBehaviour = border;
    world = new hkpWorld(info);
    return world;
  }

  // A body owned by the world (the creator's reference is dropped).
  hkpRigidBody* AddBody(const hkpShape* shape, const hkVector4& pos, hkpMotion::MotionType type,
                        hkUint32 filterInfo = 0, hkReal mass = 1.0f) {
    hkpRigidBodyCinfo ci;
    ci.m_shape = shape;
    ci.m_position = pos;
    ci.m_motionType = type;
    ci.m_mass = mass;
    ci.m_collisionFilterInfo = filterInfo;
    ci.m_inertiaTensor.setDiagonal(0.4f * mass, 0.4f * mass, 0.4f * mass);
    hkpRigidBody* body = new hkpRigidBody(ci);
    world->addEntity(body);
    body->removeReference();
    return body;
  }

  // A fixed floor whose top is at y = 0.
  hkpRigidBody* AddFloor(hkUint32 filterInfo = 0) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(50, 1, 50), 0.05f);
    hkpRigidBody* floor = AddBody(box, hkVector4(0, -1, 0), hkpMotion::MOTION_FIXED, filterInfo);
    box->removeReference();
    return floor;
  }

  void Step(int frames, hkReal dt = 1.0f / 60.0f) {
    for (int i = 0; i < frames; ++i) world->stepDeltaTime(dt);
  }

  hkpWorld* world = nullptr;
  hkThreadMemory* thread = nullptr;
  void* stack = nullptr;
};

}  // namespace kittest
