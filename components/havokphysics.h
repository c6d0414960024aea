// HavokPhysics: the game's all-static wrapper around the physics kit. It owns
// the kit's memory on "Havok Heap" (made once, reused by every Init), the one
// main world with its layer filter, agent registration, a gravity-cancelling
// action, a ray cast, the object properties that lead from a kit object back
// to the game object owning it, and the conversions between the game's math
// types and the kit's.
//
// Invariants:
// - Init..Quit brackets every use of the kit; Create..Destroy the main world.
//   Bodies, phantoms and constraints made by other code leave the world and
//   are released before Destroy.
// - Kit memory comes only from "Havok Heap" (hkMarlowMalloc / hkMarlowFree).
// - The game's quaternions turn the opposite way to the kit's: every hand-over
//   goes through HavokQ_Q / Q_HavokQ, which conjugate.
//
// Main thread only; the kit runs single-threaded inside Update.
//
// Units: havokphysics.cpp (kit memory, the world, updates, ray casts),
// havokphysics_shape.cpp (shapes, bodies, conversions), collisionfilter.cpp
// (collision layers and the group filter).
#pragma once

#include "core/brixmath.h"
#include "host/physkit.h"
#include "host/types.h"

struct Heap;
class PhysicalBaseComponent;
class SurfacePropertiesComponent;

// Object property keys of the wrapper.
constexpr u32 HAVOK_PROP_NAME = 0x413BC13C;
constexpr u32 HAVOK_PROP_COMPONENT = 0x3811A3EA;
constexpr u32 HAVOK_PROP_SURFACE = 0x1D4CE8FD;
constexpr u32 HAVOK_PROP_OWNER = 0xCF60E67C;   // Keystone::Crc32("owner")
constexpr u32 HAVOK_PROP_PERSON = 0x34DCD176;  // Keystone::Crc32("person")

// Collision filter info: bits 0-5 the layer, bits 16-31 the system group.
constexpr u32 HAVOK_NUM_LAYERS = 52;

// Conversions between the game's types and the kit's.
hkVector4 HavokV_V(const V_t* v);
V_t V_HavokV(const hkVector4& v);
// Normalised, then conjugated; a zero quaternion gives the identity.
hkQuaternion HavokQ_Q(const Q_t* q);
Q_t Q_HavokQ(const hkQuaternion& q);
// A game matrix as a kit pose (rotation of its axes, translation row 3) and back.
void HavokPose_Mtx(const Mtx_t* m, hkVector4* position, hkQuaternion* rotation);
void Mtx_HavokPose(Mtx_t* out, const hkVector4& position, const hkQuaternion& rotation);

// Keeps the nearest hits of a ray in hits[capacity]: hit is appended while
// there is room, else it overwrites the record with the largest fraction,
// whose fraction becomes *earlyOut. Hit has a float member fraction.
template <class Hit>
void HavokPhysics_KeepHit(Hit* hits, int* count, int capacity, const Hit& hit, float* earlyOut) {
  if (*count < capacity) {
    hits[(*count)++] = hit;
    return;
  }
  int far = 0;
  for (int i = 1; i < *count; i++)
    if (hits[i].fraction > hits[far].fraction) far = i;
  *earlyOut = hits[far].fraction;
  hits[far] = hit;
}

class HavokPhysics {
 public:
  // The world's collision filter: 64 layer masks of 64 bits (bit b of mask
  // a: layer a meets layer b); equal non-zero groups never meet.
  class MyGroupFilter : public hkpCollisionFilter {
   public:
    MyGroupFilter();
    bool IsCollisionEnabled(u32 infoA, u32 infoB) const;
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override;
    hkBool isCollisionEnabled(const hkpWorldRayCastInput& input, const hkpCollidable& c) const override;
    using hkpCollisionFilter::isCollisionEnabled;

    u64 mCollisionLookupTable[64];
  };

  struct RayHit {
    hkpEntity* entity;
    f32 fraction;
    f32 normal[3];
  };

  // Keeps up to capacity entity hits; when full, the farthest gives way.
  class RayHitCollector : public hkpRayHitCollector {
   public:
    RayHitCollector(RayHit* hits, int capacity) : mnHits(0), mnCapacity(capacity), mpHits(hits) {}
    void addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& output) override;
    int mnHits;
    int mnCapacity;
    RayHit* mpHits;
  };

  // Cancels gravity on one body: each step applies (0, 9.8 x mass, 0).
  class AntiGravityAction : public hkpUnaryAction {
   public:
    explicit AntiGravityAction(hkpRigidBody* body) : hkpUnaryAction(body, 0) {}
    void applyAction(const hkStepInfo& stepInfo) override;
    hkpAction* clone(const hkArray<hkpEntity*>&, const hkArray<hkpPhantom*>&) const override { return nullptr; }
  };

  static constexpr u32 HEAP_SIZE = 0xF8000;
  static constexpr int STACK_SIZE = 0x30000;

  // Heap and kit memory set-up. False (nothing left half made, the heap
  // kept) when memory runs out or the kit is already initialised.
  static bool Init();
  // The main world, its filter, agents and collector. False (nothing made)
  // when Init has not run, a world exists or memory runs out.
  static bool Create(float broadPhaseSize, float gravityY);
  static void Destroy();
  static void Quit();
  static void Update(float dt);
  static hkpWorld* GetWorld() { return mpWorld; }
  static Heap* GetHeap() { return mpHavokHeap; }

  // 1 when the ray's closest allowed hit is a rigid body (outputs written
  // where not null); 0, outputs untouched, for no hit or a phantom.
  static int DoRayCast(const V_t* from, const V_t* to, unsigned filterInfo, float* outFraction, V_t* outNormal,
                       hkpRigidBody** outBody);
  static void AddAntiGravityAction(hkpRigidBody* body);

  static void SetObjectProperty(hkpWorldObject* o, unsigned key, void* value);
  static void* GetObjectProperty(const hkpWorldObject* o, unsigned key);
  static void SetObjectName(hkpWorldObject* o, int nameHash);
  static int GetObjectName(const hkpWorldObject* o);
  static void SetObjectComponent(hkpWorldObject* o, const PhysicalBaseComponent* c);
  static PhysicalBaseComponent* GetObjectComponent(const hkpWorldObject* o);
  static void SetObjectSurfaceComponent(hkpWorldObject* o, const SurfacePropertiesComponent* c);
  // The object's surface, else the default surface (never null while the
  // default archetype carries one).
  static SurfacePropertiesComponent* GetObjectSurfaceComponent(const hkpWorldObject* o);

  // Layers by name hash (0 "layer_none" for an unknown hash) and back.
  // The layer of a layer name's hash; 0 for 0 and for a hash of no layer
  // (said once, as the current giver's).
  static unsigned Crc32ToCollisionLayer(unsigned hash);
  // Host: whether hash names a layer.
  static bool HostIsCollisionLayer(unsigned hash);
  static int CollisionLayerToCrc32(unsigned layer);
  static void InitGroupFilter();
  static const char* const mapzLayers[HAVOK_NUM_LAYERS];

  // A shape from a collision-shape blob of size bytes (big-endian, checked
  // whole before anything is made); null for a refused blob. Fills the
  // centre of mass (w 0) and the unit-mass inertia when asked.
  static hkpShape* CreateShapeFromStream(const void* blob, u32 size, hkVector4* outCentre, hkMatrix3* outInertia);
  // True when CreateShapeFromStream would take the blob; makes nothing.
  static bool CheckShapeStream(const void* blob, u32 size);
  // A body not yet in any world, one reference for the caller. Null rotation:
  // identity; null inertia: identity; null centre: the origin.
  static hkpRigidBody* CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation, unsigned filterInfo,
                                       hkpMotion::MotionType motionType, float mass, float friction, float restitution,
                                       float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                       const V_t* centreOfMass);
  static hkpRigidBody* CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, unsigned filterInfo,
                                       hkpMotion::MotionType motionType, float mass, float friction, float restitution,
                                       float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                       const V_t* centreOfMass);

  static void RegisterHavokAgents(hkpCollisionDispatcher* dispatcher);

  static void* hkMarlowMalloc(int size, int alignment);
  static void hkMarlowFree(void* p);
  static void havokErrorReportFunction(const char* text, void* user);

  static Heap* mpHavokHeap;
  static hkPoolMemory* memoryManager;
  static hkThreadMemory* mpHkThreadMemory;
  static void* mpHkStackBuffer;
  static hkpWorld* mpWorld;
  static MyGroupFilter* mpGroupFilter;
  static RayHitCollector* mpRayHitCollector;

 private:
  static float mfGarbageTimer;
};
