// HavokPhysics: kit memory on "Havok Heap", the main world's life, the
// per-frame step, ray casts, the anti-gravity action and object properties.
// Main thread only.

#include "components/havokphysics.h"

#include <new>

#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/surfacepropertiescomponent.h"
#include "core/brixheap.h"
#include "host/os.h"

// Outlives Quit, which leaves it set, so a later Init uses the same heap again.
Heap* HavokPhysics::mpHavokHeap = nullptr;
hkPoolMemory* HavokPhysics::memoryManager = nullptr;
// The one kit memory object on which this class keeps its own reference; Quit also takes it as the
// sign that Init succeeded.
hkThreadMemory* HavokPhysics::mpHkThreadMemory = nullptr;
void* HavokPhysics::mpHkStackBuffer = nullptr;
hkpWorld* HavokPhysics::mpWorld = nullptr;
HavokPhysics::MyGroupFilter* HavokPhysics::mpGroupFilter = nullptr;
HavokPhysics::RayHitCollector* HavokPhysics::mpRayHitCollector = nullptr;
float HavokPhysics::mfGarbageTimer = 0.0f;

namespace {

constexpr u32 kDefaultSurfaceArchetype = 0xA2677D32;
constexpr int kSurfacePropertiesType = 0x48587B0F;

}  // namespace

// Turns an alignment in bytes into the power of two that Heap_AllocAlign takes: 16 gives 4, and 24
// rounds up to 5, that is 32 bytes. A size of 0 or less asks for one byte. mpHavokHeap must exist
// before the first call.
void* HavokPhysics::hkMarlowMalloc(int size, int alignment) {
  u32 lg = 0;
  while ((1u << lg) < (u32)alignment && lg < 27) lg++;
  return Heap_AllocAlign(mpHavokHeap, size > 0 ? (u32)size : 1u, lg);
}

void HavokPhysics::hkMarlowFree(void* p) { Heap_Free(p); }

// The kit's error reports are dropped.
void HavokPhysics::havokErrorReportFunction(const char*, void*) {}

bool HavokPhysics::Init() {
  if (hkBaseSystem::isInitialized()) {
    OSReport("HavokPhysics::Init - the kit is already initialised\n");
    return false;
  }
  if (!mpHavokHeap) mpHavokHeap = Heap_NewInMem1(HEAP_SIZE, "Havok Heap", 4);
  if (!mpHavokHeap) return false;
  // Both hooks are set before the base system starts, so that what the kit allocates comes from
  // the Havok heap.
  hkSystemMalloc = hkMarlowMalloc;
  hkSystemFree = hkMarlowFree;

  void* poolMem = hkMarlowMalloc(sizeof(hkPoolMemory), 16);
  void* threadMem = hkMarlowMalloc(sizeof(hkThreadMemory), 16);
  void* stack = hkMarlowMalloc(STACK_SIZE, 16);
  // All three blocks are obtained before anything is constructed in them, so a failure needs only
  // plain frees. The heap stays for another try.
  if (!poolMem || !threadMem || !stack) {
    hkMarlowFree(poolMem);
    hkMarlowFree(threadMem);
    hkMarlowFree(stack);
    return false;
  }
  memoryManager = new (poolMem) hkPoolMemory(16);
  memoryManager->m_softLimit = 0xE0000;
  mpHkThreadMemory = new (threadMem) hkThreadMemory(memoryManager);
  mpHkThreadMemory->m_maxNumElemsOnFreeList = 0;
  hkBaseSystem::init(memoryManager, mpHkThreadMemory, havokErrorReportFunction, nullptr);
  memoryManager->removeReference();  // the base system keeps it alive
  mpHkStackBuffer = stack;
  // The kit uses this buffer from here until Quit detaches it, so it must not be freed in between.
  mpHkThreadMemory->setStackArea(mpHkStackBuffer, STACK_SIZE);
  mfGarbageTimer = 0.0f;
  return true;
}

void HavokPhysics::Quit() {
  if (!mpHkThreadMemory) return;
  // The order matters: the stack area is detached before its buffer goes, and the buffer is
  // returned through the thread memory before that object is released. A second Quit stops at the
  // null check above.
  mpHkThreadMemory->setStackArea(nullptr, 0);
  mpHkThreadMemory->deallocateChunk(mpHkStackBuffer, STACK_SIZE, HK_MEMORY_CLASS_BASE);
  mpHkStackBuffer = nullptr;
  mpHkThreadMemory->removeReference();
  mpHkThreadMemory = nullptr;
  hkBaseSystem::quit();  // drops the last references: the memories go
  memoryManager = nullptr;
}

// Needs a successful Init and allows one world at a time; Destroy has to run before another can be
// made.
bool HavokPhysics::Create(float broadPhaseSize, float gravityY) {
  if (!hkBaseSystem::isInitialized() || mpWorld) return false;
  // The collector comes from the current heap; made first, so that running
  // out there leaves nothing of the kit's to undo.
  RayHitCollector* collector = new (std::nothrow) RayHitCollector(nullptr, 0);
  if (!collector) return false;

  hkpWorldCinfo info;
  info.setBroadPhaseWorldSize(broadPhaseSize);
  info.m_gravity.set(0.0f, gravityY, 0.0f);
  info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY;
  mpWorld = new hkpWorld(info, HAVOK_SDK_VERSION_NUMBER);
  // Agents are registered before any body can be in the world, so each pair of shapes finds its
  // agent from the start.
  RegisterHavokAgents(mpWorld->getCollisionDispatcher());

  // The reference that comes with new is kept in mpGroupFilter until Destroy gives it up. The
  // filter is initialised before the world receives it.
  mpGroupFilter = new MyGroupFilter();
  InitGroupFilter();
  mpWorld->setCollisionFilter(mpGroupFilter, true, HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                              HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
  mpRayHitCollector = collector;
  mfGarbageTimer = 0.0f;
  return true;
}

// Call it before Quit, since the filter and the world still need the kit's memory to release
// themselves. The pointers are cleared, so a repeated call does nothing and Create can run again.
void HavokPhysics::Destroy() {
  delete mpRayHitCollector;
  mpRayHitCollector = nullptr;
  if (mpGroupFilter) mpGroupFilter->removeReference();
  mpGroupFilter = nullptr;
  if (mpWorld) mpWorld->removeReference();
  mpWorld = nullptr;
}

void HavokPhysics::Update(float dt) {
  mfGarbageTimer += dt;
  // Collects about once per second of dt, world or not. With steps of 0.4 the timer reaches 1.2 on
  // the third call, collects and restarts at 0; the extra 0.2 is dropped.
  if (mfGarbageTimer > 1.0f) {
    mfGarbageTimer = 0.0f;
    if (memoryManager) memoryManager->garbageCollect();
  }
  // A dt of 0, as in a pause, leaves the world unstepped.
  if (dt > 0.0f && mpWorld) mpWorld->stepDeltaTime(dt);
}

void HavokPhysics::RegisterHavokAgents(hkpCollisionDispatcher* d) {
  const hkpShapeType convex[] = {HK_SHAPE_SPHERE,           HK_SHAPE_TRIANGLE,        HK_SHAPE_BOX,
                                 HK_SHAPE_CAPSULE,          HK_SHAPE_CONVEX_VERTICES, HK_SHAPE_CONVEX_TRANSLATE,
                                 HK_SHAPE_CONVEX_TRANSFORM, HK_SHAPE_CONVEX_PIECE};
  // Each listed shape type also counts as convex, so an agent registered for convex shapes serves
  // them all.
  for (hkpShapeType t : convex) d->registerAlternateShapeType(t, HK_SHAPE_CONVEX);
  d->registerAlternateShapeType(HK_SHAPE_TRIANGLE_COLLECTION, HK_SHAPE_COLLECTION);
  d->registerAlternateShapeType(HK_SHAPE_LIST, HK_SHAPE_COLLECTION);
  d->registerAlternateShapeType(HK_SHAPE_EXTENDED_MESH, HK_SHAPE_COLLECTION);
  d->registerAlternateShapeType(HK_SHAPE_CONVEX, HK_SHAPE_SPHERE_REP);

  // Keep the order: a later agent can take over shape pairs claimed by an earlier one, so general
  // agents come before special ones such as box against box. The dispatcher's checks are off only
  // for the registrations between a false and the next true.
  hkpBvAgent::registerAgent(d);
  hkpMultiSphereAgent::registerAgent(d);
  d->setEnableChecks(false);
  hkpBvTreeAgent::registerAgent(d);
  hkpBvTreeStreamAgent::registerAgent(d);
  hkBvTreeAgent3::registerAgent3(d);
  d->setEnableChecks(true);
  d->setEnableChecks(false);
  hkpShapeCollectionAgent::registerAgent(d);
  d->setEnableChecks(true);
  hkpListAgent::registerAgent(d);
  d->setEnableChecks(false);
  hkpCollectionAgent3::registerAgent3(d);
  hkpCollectionCollectionAgent3::registerAgent3(d);
  d->setEnableChecks(true);
  hkpConvexListAgent::registerAgent(d);
  hkConvexListAgent3::registerAgent3(d);
  hkpTransformAgent::registerAgent(d);
  hkpPhantomAgent::registerAgent(d);
  hkpPredGskfAgent::registerAgent(d);
  hkPredGskAgent3::registerAgent3(d);
  hkPredGskCylinderAgent3::registerAgent3(d);
  hkpBoxBoxAgent::registerAgent(d);
  hkBoxBoxAgent3::registerAgent3(d);
  hkpSphereSphereAgent::registerAgent(d);
  hkpSphereCapsuleAgent::registerAgent(d);
  hkpSphereTriangleAgent::registerAgent2(d);
  hkpSphereBoxAgent::registerAgent(d);
  hkpCapsuleCapsuleAgent::registerAgent(d);
  hkpCapsuleTriangleAgent::registerAgent(d);
  hkCapsuleTriangleAgent3::registerAgent3(d);
  hkpMultiSphereTriangleAgent::registerAgent(d);
  hkpMultiRayConvexAgent::registerAgent(d);
  hkpBvTreeStreamAgent::registerMultiRayAgent(d);
}

// Returns 1 with the hit, or 0 without touching the outputs, so callers set their own value for a
// miss. The fraction runs from 0 at from to 1 at to: a hit 2 units along a 5 unit ray gives 0.4.
// Each output pointer may be null.
int HavokPhysics::DoRayCast(const V_t* from, const V_t* to, unsigned filterInfo, float* outFraction, V_t* outNormal,
                            hkpRigidBody** outBody) {
  if (!mpWorld) return 0;
  hkpWorldRayCastInput input;
  input.m_from = HavokV_V(from);
  input.m_to = HavokV_V(to);
  input.m_enableShapeCollectionFilter = false;
  input.m_filterInfo = filterInfo;
  hkpWorldRayCastOutput output;
  mpWorld->castRay(input, output);
  // The collidable is looked at only after a hit is certain. A hit on something other than an
  // entity, such as a phantom, counts as a miss, and nothing behind it is tried.
  if (!output.hasHit() || output.m_rootCollidable->getType() != hkpWorldObject::BROAD_PHASE_ENTITY) return 0;
  hkpRigidBody* body = hkGetRigidBody(output.m_rootCollidable);
  if (!body) return 0;
  if (outFraction) *outFraction = output.m_hitFraction;
  if (outNormal) *outNormal = V_HavokV(output.m_normal);
  if (outBody) *outBody = body;
  return 1;
}

void HavokPhysics::RayHitCollector::addRayHit(const hkpCdBody& body, const hkpShapeRayCastCollectorOutput& output) {
  const hkpCollidable* root = body.getRootCollidable();
  // A collector without capacity, as Create makes it, keeps no hits.
  if (!root || root->getType() != hkpWorldObject::BROAD_PHASE_ENTITY || mnCapacity <= 0) return;
  RayHit hit{static_cast<hkpEntity*>(hkGetRigidBody(root)),
             output.m_hitFraction,
             {output.m_normal(0), output.m_normal(1), output.m_normal(2)}};
  // The hit count and the early-out fraction are passed by address, so keeping a hit can change
  // both while the cast is still running.
  HavokPhysics_KeepHit(mpHits, &mnHits, mnCapacity, hit, &m_earlyOutHitFraction);
}

void HavokPhysics::AntiGravityAction::applyAction(const hkStepInfo& stepInfo) {
  hkpRigidBody* body = static_cast<hkpRigidBody*>(getEntity());
  if (!body) return;
  // Waking the body on each step keeps it from falling asleep while the action is attached.
  body->activate();
  // Pushes up with 9.8 times the mass, 19.6 for a mass of 2. That cancels gravity exactly when the
  // world was created with a gravityY of -9.8.
  body->applyForce(stepInfo.m_deltaTime, hkVector4(0.0f, 9.8f * body->getMass(), 0.0f));
}

void HavokPhysics::AddAntiGravityAction(hkpRigidBody* body) {
  if (!mpWorld || !body) return;
  AntiGravityAction* action = new AntiGravityAction(body);
  mpWorld->addAction(action);
  action->removeReference();  // the world owns it
}

// ---- Object properties: 32-bit values in the low half of the kit's 64 bits ----

void HavokPhysics::SetObjectProperty(hkpWorldObject* o, unsigned key, void* value) {
  if (!o) return;
  // An existing value is removed first, so each key is held once and the new value replaces the
  // old.
  if (o->hasProperty(key)) o->removeProperty(key);
  hkpPropertyValue v;
  // Only the low 32 bits are kept, so a pointer stored here must fit in them to come back whole
  // from GetObjectProperty.
  v.m_data = (hkUint64)(u32)(uintptr_t)value;
  o->addProperty(key, v);
}

void* HavokPhysics::GetObjectProperty(const hkpWorldObject* o, unsigned key) {
  // Null stands for a null object, a missing key and a stored null alike.
  if (!o || !o->hasProperty(key)) return nullptr;
  return (void*)(uintptr_t)(u32)o->getProperty(key).m_data;
}

void HavokPhysics::SetObjectName(hkpWorldObject* o, int nameHash) {
  if (!o) return;
  // Does not use SetObjectProperty because the name is stored as a signed int, not zero-extended:
  // -2 fills the upper half with ones, and getInt gives -2 back.
  if (o->hasProperty(HAVOK_PROP_NAME)) o->removeProperty(HAVOK_PROP_NAME);
  o->addProperty(HAVOK_PROP_NAME, hkpPropertyValue(nameHash));  // sign-extended
}

int HavokPhysics::GetObjectName(const hkpWorldObject* o) {
  // Returns 0 for a null object or one without a name.
  return o && o->hasProperty(HAVOK_PROP_NAME) ? o->getProperty(HAVOK_PROP_NAME).getInt() : 0;
}

void HavokPhysics::SetObjectComponent(hkpWorldObject* o, const PhysicalBaseComponent* c) {
  // The object holds a bare pointer that does not keep the component alive.
  SetObjectProperty(o, HAVOK_PROP_COMPONENT, const_cast<PhysicalBaseComponent*>(c));
}

PhysicalBaseComponent* HavokPhysics::GetObjectComponent(const hkpWorldObject* o) {
  return static_cast<PhysicalBaseComponent*>(GetObjectProperty(o, HAVOK_PROP_COMPONENT));
}

void HavokPhysics::SetObjectSurfaceComponent(hkpWorldObject* o, const SurfacePropertiesComponent* c) {
  SetObjectProperty(o, HAVOK_PROP_SURFACE, const_cast<SurfacePropertiesComponent*>(c));
}

SurfacePropertiesComponent* HavokPhysics::GetObjectSurfaceComponent(const hkpWorldObject* o) {
  // A null object or one without a surface falls through to the component of the default
  // archetype's container. The result is null only if that container or its component is absent,
  // so callers still have to check.
  if (void* s = GetObjectProperty(o, HAVOK_PROP_SURFACE)) return static_cast<SurfacePropertiesComponent*>(s);
  ComponentContainer* c = ComponentContainerMgr::GetSingleInstance((int)kDefaultSurfaceArchetype);
  return c ? static_cast<SurfacePropertiesComponent*>(c->GetComponentByType(kSurfacePropertiesType)) : nullptr;
}
