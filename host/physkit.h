// Physics kit host layer: the kit's classes and calls as the engine uses them
// (memory hooks, worlds, shapes, rigid bodies, phantoms, constraints, actions,
// listeners, filters, ray and shape queries, a broad-phase-only box world and
// the character proxy), carried out over Bullet inside host/.
//
// Invariants:
// - Every kit object and every block the simulation allocates goes through the
//   hooks hkSystemMalloc / hkSystemFree. The caller installs them before
//   hkBaseSystem::init; objects are made and released between init and quit.
// - Kit objects are reference counted (one reference for the creator); a world
//   holds its own reference to what it contains.
// - Vectors carry w = 0 unless stated; quaternions rotate column vectors
//   (the game's quaternions are the conjugate).
// - Single-threaded: main thread only. Listener and action callbacks run inside
//   hkpWorld::stepDeltaTime (or inside the call that adds or removes a phantom,
//   or the proxy's integrate); world changes made from inside the step are
//   deferred until the step ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

typedef float hkReal;
typedef int8_t hkInt8;
typedef uint8_t hkUint8;
typedef int16_t hkInt16;
typedef uint16_t hkUint16;
typedef int32_t hkInt32;
typedef uint32_t hkUint32;
typedef uint64_t hkUint64;
typedef uintptr_t hkUlong;
typedef bool hkBool;
typedef hkUint32 hkpShapeKey;
typedef int HK_MEMORY_CLASS;

#define HK_NULL nullptr
#define HAVOK_SDK_VERSION_NUMBER 60500

enum hkResult { HK_SUCCESS = 0, HK_FAILURE = 1 };

const HK_MEMORY_CLASS HK_MEMORY_CLASS_BASE = 1;
const hkpShapeKey HK_INVALID_SHAPE_KEY = 0xFFFFFFFFu;
// Convex radius a box gets when none is given.
const hkReal hkConvexShapeDefaultRadius = 0.05f;

// ---------------------------------------------------------------------------
// Memory

// Allocator hooks: size in bytes, alignment a power of two in bytes; null when
// exhausted. Defaults use the C heap, for use of the layer on its own.
typedef void* (*hkSystemMallocFunc)(int size, int alignment);
typedef void (*hkSystemFreeFunc)(void* p);
extern hkSystemMallocFunc hkSystemMalloc;
extern hkSystemFreeFunc hkSystemFree;

// The layer's allocation funnel over the hooks (16-byte aligned). Running out
// of kit memory is fatal: the simulation cannot continue half-built.
void* hkAllocateChunk(int nbytes, int alignment = 16);
void hkDeallocateChunk(void* p);

class hkReferencedObject {
 public:
  hkReferencedObject() = default;
  hkReferencedObject(const hkReferencedObject&) = delete;
  hkReferencedObject& operator=(const hkReferencedObject&) = delete;
  virtual ~hkReferencedObject() = default;

  void addReference() const { ++m_referenceCount; }
  // Deletes the object when the last reference goes.
  void removeReference() const;
  int getReferenceCount() const { return m_referenceCount; }

  static void* operator new(size_t size) { return hkAllocateChunk((int)size); }
  static void* operator new(size_t, void* p) { return p; }
  static void operator delete(void* p) { hkDeallocateChunk(p); }
  static void operator delete(void*, void*) {}

 protected:
  mutable int m_referenceCount = 1;
};

// Growable array in kit memory for trivially copyable elements.
template <class T>
class hkArray {
  static_assert(std::is_trivially_copyable_v<T>, "hkArray holds plain records");

 public:
  hkArray() = default;
  hkArray(const hkArray& o) { *this = o; }
  hkArray& operator=(const hkArray& o) {
    if (this != &o) {
      setSize(o.m_size);
      if (o.m_size) memcpy((void*)m_data, (const void*)o.m_data, sizeof(T) * o.m_size);
    }
    return *this;
  }
  ~hkArray() { clearAndDeallocate(); }

  int getSize() const { return m_size; }
  int getCapacity() const { return m_capacity; }
  bool isEmpty() const { return m_size == 0; }
  T& operator[](int i) { return m_data[i]; }
  const T& operator[](int i) const { return m_data[i]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  T& back() { return m_data[m_size - 1]; }

  void reserve(int n) {
    if (n <= m_capacity) return;
    T* d = static_cast<T*>(hkAllocateChunk((int)(sizeof(T) * n)));
    if (m_size) memcpy((void*)d, (const void*)m_data, sizeof(T) * m_size);
    if (m_data) hkDeallocateChunk(m_data);
    m_data = d;
    m_capacity = n;
  }
  void setSize(int n) {
    if (n > m_capacity) reserve(n > 2 * m_capacity ? n : 2 * m_capacity);
    for (int i = m_size; i < n; ++i) new (&m_data[i]) T();
    m_size = n;
  }
  T& expandOne() {
    setSize(m_size + 1);
    return back();
  }
  void pushBack(const T& v) {
    T copy = v;  // v may live in this array
    expandOne() = copy;
  }
  void popBack() { --m_size; }
  void insertAt(int i, const T& v) {
    T copy = v;
    setSize(m_size + 1);
    memmove((void*)(m_data + i + 1), (const void*)(m_data + i), sizeof(T) * (m_size - 1 - i));
    m_data[i] = copy;
  }
  // Moves the last element into slot i (order not kept).
  void removeAt(int i) { m_data[i] = m_data[--m_size]; }
  // Removes slot i keeping the order.
  void removeAtAndCopy(int i) {
    memmove((void*)(m_data + i), (const void*)(m_data + i + 1), sizeof(T) * (m_size - 1 - i));
    --m_size;
  }
  int indexOf(const T& v) const {
    for (int i = 0; i < m_size; ++i)
      if (memcmp(&m_data[i], &v, sizeof(T)) == 0) return i;
    return -1;
  }
  void clear() { m_size = 0; }
  void clearAndDeallocate() {
    if (m_data) hkDeallocateChunk(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
  }

 private:
  T* m_data = nullptr;
  int m_size = 0;
  int m_capacity = 0;
};

// The kit's main memory. `m_softLimit` is the caller's budget word; the host
// kit keeps no pools of its own, so the heap behind the hooks is the cap.
class hkMemory : public hkReferencedObject {
 public:
  explicit hkMemory(int maxNumElemsOnFreeList = 16) : m_maxNumElemsOnFreeList(maxNumElemsOnFreeList) {}
  int m_softLimit = 0x7FFFFFFF;
  int m_maxNumElemsOnFreeList;
  // Returns unused cached blocks; the host keeps no caches, so there is nothing to do.
  virtual void garbageCollect() {}
};

class hkPoolMemory : public hkMemory {
 public:
  explicit hkPoolMemory(int maxNumElemsOnFreeList = 16) : hkMemory(maxNumElemsOnFreeList) {}
};

// Per-thread memory over the main memory; holds the kit's stack area.
class hkThreadMemory : public hkReferencedObject {
 public:
  explicit hkThreadMemory(hkMemory* mainMemory);
  ~hkThreadMemory() override;
  void* allocateChunk(int nbytes, HK_MEMORY_CLASS cl);
  void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS cl);
  void setStackArea(void* buffer, int nbytes);
  int m_maxNumElemsOnFreeList;

 private:
  hkMemory* m_memory;
  void* m_stack = nullptr;
  int m_stackSize = 0;
};

typedef void (*hkErrorReportFunction)(const char* text, void* errorReportObject);

class hkBaseSystem {
 public:
  // Starts the kit over the given memories (both gain a reference) with the
  // hooks installed now. HK_FAILURE when already initialised.
  static hkResult init(hkMemory* memoryManager, hkThreadMemory* threadMemory, hkErrorReportFunction errorReportFunction,
                       void* errorReportObject = HK_NULL);
  // Drops the references taken by init. HK_FAILURE when not initialised.
  static hkResult quit();
  static hkBool isInitialized();
};

// ---------------------------------------------------------------------------
// Math

class hkMatrix3;
class hkRotation;
class hkTransform;
class hkQuaternion;

class alignas(16) hkVector4 {
 public:
  hkVector4() = default;
  hkVector4(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) : v{x, y, z, w} {}
  void set(hkReal x, hkReal y, hkReal z, hkReal w = 0.0f) { v[0] = x, v[1] = y, v[2] = z, v[3] = w; }
  void setZero4() { set(0, 0, 0, 0); }
  void setAll(hkReal r) { set(r, r, r, r); }
  hkReal& operator()(int i) { return v[i]; }
  hkReal operator()(int i) const { return v[i]; }
  hkReal getComponent(int i) const { return v[i]; }

  void setAdd4(const hkVector4& a, const hkVector4& b);
  void setSub4(const hkVector4& a, const hkVector4& b);
  void setMul4(hkReal r, const hkVector4& a);
  void setNeg4(const hkVector4& a);
  void setCross(const hkVector4& a, const hkVector4& b);
  void setInterpolate4(const hkVector4& a, const hkVector4& b, hkReal t);
  void setAddMul4(const hkVector4& a, const hkVector4& b, hkReal r);
  void add4(const hkVector4& a);
  void sub4(const hkVector4& a);
  void mul4(hkReal r);
  void addMul4(hkReal r, const hkVector4& a);
  hkReal dot3(const hkVector4& a) const;
  hkReal lengthSquared3() const;
  hkReal length3() const;
  // Normalises x, y, z; a zero vector stays zero.
  void normalize3();
  hkBool equals3(const hkVector4& a, hkReal epsilon = 1e-3f) const;
  void setRotatedDir(const hkMatrix3& r, const hkVector4& a);
  void setRotatedInverseDir(const hkMatrix3& r, const hkVector4& a);
  void setTransformedPos(const hkTransform& t, const hkVector4& a);
  void setTransformedInversePos(const hkTransform& t, const hkVector4& a);
  static const hkVector4& getZero();

  hkReal v[4] = {0, 0, 0, 0};
};

class hkQuaternion {
 public:
  hkQuaternion() = default;
  hkQuaternion(hkReal x, hkReal y, hkReal z, hkReal w) : m_vec(x, y, z, w) {}
  hkQuaternion(const hkVector4& axis, hkReal angle) { setAxisAngle(axis, angle); }
  explicit hkQuaternion(const hkRotation& r) { set(r); }
  void set(hkReal x, hkReal y, hkReal z, hkReal w) { m_vec.set(x, y, z, w); }
  void set(const hkRotation& r);
  void setIdentity() { m_vec.set(0, 0, 0, 1); }
  void setAxisAngle(const hkVector4& axis, hkReal angle);
  void setMul(const hkQuaternion& a, const hkQuaternion& b);
  void setInverse(const hkQuaternion& q);
  void normalize();
  hkReal operator()(int i) const { return m_vec(i); }
  hkReal& operator()(int i) { return m_vec(i); }
  hkReal getReal() const { return m_vec(3); }
  hkBool isOk(hkReal epsilon = 1e-3f) const;
  static const hkQuaternion& getIdentity();

  hkVector4 m_vec{0, 0, 0, 1};
};

// 3x3 matrix stored by columns.
class hkMatrix3 {
 public:
  hkReal& operator()(int row, int col) { return (&m_col0)[col](row); }
  hkReal operator()(int row, int col) const { return (&m_col0)[col](row); }
  void setIdentity();
  void setZero();
  void setDiagonal(hkReal x, hkReal y, hkReal z);
  void setCols(const hkVector4& c0, const hkVector4& c1, const hkVector4& c2) { m_col0 = c0, m_col1 = c1, m_col2 = c2; }
  const hkVector4& getColumn(int i) const { return (&m_col0)[i]; }
  void setMul(const hkMatrix3& a, const hkMatrix3& b);
  void setTranspose(const hkMatrix3& a);

  hkVector4 m_col0{1, 0, 0}, m_col1{0, 1, 0}, m_col2{0, 0, 1};
};

class hkRotation : public hkMatrix3 {
 public:
  void set(const hkQuaternion& q);
  hkBool isOrthonormal(hkReal epsilon = 1e-3f) const;
};

class hkTransform {
 public:
  hkTransform() = default;
  hkTransform(const hkQuaternion& q, const hkVector4& t) { set(q, t); }
  hkTransform(const hkRotation& r, const hkVector4& t) : m_rotation(r), m_translation(t) {}
  void set(const hkQuaternion& q, const hkVector4& t) {
    m_rotation.set(q);
    m_translation = t;
  }
  void setIdentity() {
    m_rotation.setIdentity();
    m_translation.setZero4();
  }
  const hkRotation& getRotation() const { return m_rotation; }
  hkRotation& getRotation() { return m_rotation; }
  void setRotation(const hkRotation& r) { m_rotation = r; }
  void setRotation(const hkQuaternion& q) { m_rotation.set(q); }
  const hkVector4& getTranslation() const { return m_translation; }
  void setTranslation(const hkVector4& t) { m_translation = t; }
  // True when the rotation is orthonormal and every number is finite.
  hkBool isOk() const;
  static const hkTransform& getIdentity();

  hkRotation m_rotation;
  hkVector4 m_translation;
};

class hkAabb {
 public:
  hkAabb() = default;
  hkAabb(const hkVector4& mn, const hkVector4& mx) : m_min(mn), m_max(mx) {}
  // Touching boxes overlap.
  hkBool overlaps(const hkAabb& o) const;
  hkBool contains(const hkAabb& o) const;
  hkVector4 m_min, m_max;
};
static_assert(sizeof(hkVector4) == 16 && sizeof(hkAabb) == 32, "boxes are 32-byte records");

struct hkStepInfo {
  hkStepInfo() = default;
  hkStepInfo(hkReal startTime, hkReal endTime)
      : m_startTime(startTime), m_endTime(endTime), m_deltaTime(endTime - startTime),
        m_invDeltaTime(m_deltaTime > 0 ? 1.0f / m_deltaTime : 0.0f) {}
  hkReal m_startTime = 0, m_endTime = 0, m_deltaTime = 0, m_invDeltaTime = 0;
};

// ---------------------------------------------------------------------------
// Shapes

enum hkpShapeType {
  HK_SHAPE_INVALID = 0,
  HK_SHAPE_CONVEX,
  HK_SHAPE_COLLECTION,
  HK_SHAPE_SPHERE_REP,
  HK_SHAPE_SPHERE,
  HK_SHAPE_CYLINDER,
  HK_SHAPE_TRIANGLE,
  HK_SHAPE_BOX,
  HK_SHAPE_CAPSULE,
  HK_SHAPE_CONVEX_VERTICES,
  HK_SHAPE_CONVEX_TRANSLATE,
  HK_SHAPE_CONVEX_TRANSFORM,
  HK_SHAPE_CONVEX_PIECE,
  HK_SHAPE_TRIANGLE_COLLECTION,
  HK_SHAPE_LIST,
  HK_SHAPE_EXTENDED_MESH,
  HK_SHAPE_BV,
  HK_SHAPE_PHANTOM_CALLBACK,
  HK_SHAPE_MAX_ID
};

struct hkpKitShape;

class hkpShape : public hkReferencedObject {
 public:
  ~hkpShape() override;
  hkpShapeType getType() const { return m_type; }
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong data) { m_userData = data; }
  // The shape's box under a transform, grown by tolerance.
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const;

  hkpKitShape* m_kit = nullptr;  // the layer's own representation

 protected:
  explicit hkpShape(hkpShapeType type) : m_type(type) {}
  hkpShapeType m_type;
  hkUlong m_userData = 0;
};

class hkpConvexShape : public hkpShape {
 public:
  hkReal getRadius() const { return m_radius; }

 protected:
  hkpConvexShape(hkpShapeType type, hkReal radius) : hkpShape(type), m_radius(radius) {}
  hkReal m_radius;
};

class hkpSphereShape : public hkpConvexShape {
 public:
  explicit hkpSphereShape(hkReal radius);
};

// A capsule between two points with a radius.
class hkpCapsuleShape : public hkpConvexShape {
 public:
  hkpCapsuleShape(const hkVector4& vertexA, const hkVector4& vertexB, hkReal radius);
  const hkVector4& getVertex(int i) const { return m_vertices[i]; }

 private:
  hkVector4 m_vertices[2];
};

// A box whose surface lies at the half extents.
class hkpBoxShape : public hkpConvexShape {
 public:
  hkpBoxShape(const hkVector4& halfExtents, hkReal radius = hkConvexShapeDefaultRadius);
  const hkVector4& getHalfExtents() const { return m_halfExtents; }

 private:
  hkVector4 m_halfExtents;
};

// A convex hull given as blocks of four vertices (x of four, y of four, z of
// four) and plane equations, both left in the caller's memory; the hull
// surface is grown by the radius.
class hkpConvexVerticesShape : public hkpConvexShape {
 public:
  struct FourVectors {
    hkVector4 m_x, m_y, m_z;
  };
  hkpConvexVerticesShape(const FourVectors* rotatedVertices, int numVertices, const hkVector4* planeEquations,
                         int numPlanes, const hkAabb& aabb, hkReal radius = hkConvexShapeDefaultRadius);
  int getNumVertices() const { return m_numVertices; }
  void getVertex(int i, hkVector4& out) const;
  int getNumPlanes() const { return m_numPlanes; }
  const hkVector4* getPlaneEquations() const { return m_planes; }

 private:
  const FourVectors* m_rotatedVertices;
  int m_numVertices;
  const hkVector4* m_planes;
  int m_numPlanes;
  hkAabb m_aabb;
};
static_assert(sizeof(hkpConvexVerticesShape::FourVectors) == 48, "four-vertex blocks are 48 bytes");

class hkpShapeContainer {
 public:
  enum ReferencePolicy { REFERENCE_POLICY_IGNORE, REFERENCE_POLICY_INCREMENT };
  virtual ~hkpShapeContainer() = default;
  virtual int getNumChildShapes() const = 0;
  virtual const hkpShape* getChildShape(hkpShapeKey key) const = 0;
};

// Several shapes in one body frame; the child index is the shape key.
class hkpListShape : public hkpShape, public hkpShapeContainer {
 public:
  hkpListShape(const hkpShape* const* shapes, int numShapes, ReferencePolicy policy = REFERENCE_POLICY_INCREMENT);
  ~hkpListShape() override;
  int getNumChildShapes() const override { return m_children.getSize(); }
  const hkpShape* getChildShape(hkpShapeKey key) const override { return m_children[(int)key]; }

 private:
  hkArray<const hkpShape*> m_children;
  bool m_holdsReferences;
};

// Called when something starts or stops overlapping the bounding volume of a
// bounding-volume shape whose child this is.
class hkpCollidable;
struct hkpCollisionInput;
class hkpPhantomCallbackShape : public hkpShape {
 public:
  hkpPhantomCallbackShape() : hkpShape(HK_SHAPE_PHANTOM_CALLBACK) {}
  virtual void phantomEnterEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl,
                                 const hkpCollisionInput& env) = 0;
  virtual void phantomLeaveEvent(const hkpCollidable* phantomColl, const hkpCollidable* otherColl) = 0;
};

// A child shape reached through a bounding volume. Collision and overlap
// queries use the bounding volume; rays go to the child (a phantom callback
// child is never hit).
class hkpBvShape : public hkpShape {
 public:
  hkpBvShape(const hkpShape* boundingVolumeShape, const hkpShape* childShape);
  ~hkpBvShape() override;
  const hkpShape* getBoundingVolumeShape() const { return m_bounding; }
  const hkpShape* getChildShape() const { return m_child; }

 private:
  const hkpShape* m_bounding;
  const hkpShape* m_child;
};

struct hkpMassProperties {
  hkReal m_volume = 0;
  hkReal m_mass = 0;
  hkVector4 m_centerOfMass;
  hkMatrix3 m_inertiaTensor;
};

class hkpInertiaTensorComputer {
 public:
  // A solid sphere: inertia 2/5 m r^2 on the diagonal. HK_FAILURE for r <= 0.
  static hkResult computeSphereVolumeMassProperties(hkReal radius, hkReal mass, hkpMassProperties& result);
};

// ---------------------------------------------------------------------------
// Collidables, world objects and properties

class hkpWorld;
class hkpWorldObject;
class hkpEntity;
class hkpRigidBody;
class hkpPhantom;

class hkpCdBody {
 public:
  const hkpShape* getShape() const { return m_shape; }
  hkpShapeKey getShapeKey() const { return m_shapeKey; }
  const hkpCdBody* getParent() const { return m_parent; }
  const hkpCollidable* getRootCollidable() const;
  // The world transform of the root collidable's owner.
  const hkTransform& getTransform() const;

 protected:
  const hkpShape* m_shape = nullptr;
  hkpShapeKey m_shapeKey = HK_INVALID_SHAPE_KEY;
  const hkpCdBody* m_parent = nullptr;
  friend struct hkpKitAccess;
};

class hkpCollidable : public hkpCdBody {
 public:
  // The owning world object, as void* (see hkGetWorldObject).
  void* getOwner() const { return m_owner; }
  hkUint32 getCollisionFilterInfo() const { return m_collisionFilterInfo; }
  void setCollisionFilterInfo(hkUint32 info) { m_collisionFilterInfo = info; }
  // hkpWorldObject::BroadPhaseType of the owner.
  int getType() const { return m_broadPhaseType; }

 private:
  hkpWorldObject* m_owner = nullptr;
  hkUint32 m_collisionFilterInfo = 0;
  int m_broadPhaseType = 0;
  friend class hkpWorldObject;
  friend struct hkpKitAccess;
};

class hkpPropertyValue {
 public:
  hkpPropertyValue() = default;
  hkpPropertyValue(int v) { setInt(v); }
  hkpPropertyValue(hkUint64 v) : m_data(v) {}
  hkpPropertyValue(void* p) { setPtr(p); }
  void setInt(int v) { m_data = (hkUint64)(int64_t)v; }
  void setPtr(void* p) { m_data = (hkUint64)(uintptr_t)p; }
  int getInt() const { return (int)(hkUint32)m_data; }
  void* getPtr() const { return (void*)(uintptr_t)m_data; }
  hkUint64 m_data = 0;
};

struct hkpProperty {
  hkUint32 m_key = 0;
  hkUint32 m_alignmentPadding = 0;
  hkpPropertyValue m_value;
};

struct hkpKitObject;

class hkpWorldObject : public hkReferencedObject {
 public:
  enum BroadPhaseType {
    BROAD_PHASE_INVALID = 0,
    BROAD_PHASE_ENTITY = 1,
    BROAD_PHASE_PHANTOM = 2,
    BROAD_PHASE_BORDER = 3,
    BROAD_PHASE_MAX_ID
  };
  ~hkpWorldObject() override;

  hkpWorld* getWorld() const { return m_world; }
  const hkpCollidable* getCollidable() const { return &m_collidable; }
  hkpCollidable* getCollidableRw() { return &m_collidable; }
  const hkpShape* getShape() const { return m_collidable.getShape(); }
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong d) { m_userData = d; }

  // Properties: a short list of (key, value); keys may repeat, readers see the first.
  void addProperty(hkUint32 key, hkpPropertyValue value);
  // Removes the first property with the key and returns its value (0 when absent).
  hkpPropertyValue removeProperty(hkUint32 key);
  // Changes the first property with the key; nothing when absent.
  void editProperty(hkUint32 key, hkpPropertyValue value);
  hkBool hasProperty(hkUint32 key) const;
  // The first property with the key; 0 when absent.
  hkpPropertyValue getProperty(hkUint32 key) const;

  hkArray<hkpProperty> m_properties;
  hkpKitObject* m_kit = nullptr;         // the layer's own representation
  mutable hkTransform m_transformCache;  // backs hkpCdBody::getTransform

 protected:
  hkpWorldObject(const hkpShape* shape, BroadPhaseType type, hkUint32 filterInfo);
  void setShapeInternal(const hkpShape* shape);

  hkpCollidable m_collidable;
  hkpWorld* m_world = nullptr;
  hkUlong m_userData = 0;
  friend class hkpWorld;
  friend struct hkpKitAccess;
};

// Owner of a collidable (root walked first); null when it has none.
hkpWorldObject* hkGetWorldObject(const hkpCollidable* collidable);
// The rigid body owning a collidable, or null when the owner is no entity.
hkpRigidBody* hkGetRigidBody(const hkpCollidable* collidable);
// The phantom owning a collidable, or null when the owner is no phantom.
hkpPhantom* hkGetPhantom(const hkpCollidable* collidable);

// ---------------------------------------------------------------------------
// Contacts, collectors and listeners

class hkContactPoint {
 public:
  const hkVector4& getPosition() const { return m_position; }
  // Separating normal: points from body B to body A; w holds the distance.
  const hkVector4& getNormal() const { return m_separatingNormal; }
  const hkVector4& getSeparatingNormal() const { return m_separatingNormal; }
  hkReal getDistance() const { return m_separatingNormal(3); }
  void setPosition(const hkVector4& p) { m_position = p; }
  void setSeparatingNormal(const hkVector4& n, hkReal d) { m_separatingNormal.set(n(0), n(1), n(2), d); }
  void setDistance(hkReal d) { m_separatingNormal(3) = d; }
  hkVector4 m_position;
  hkVector4 m_separatingNormal;
};

struct hkpCollisionInput {
  hkReal m_tolerance = 0.1f;
};

// One contact point between two bodies (A is the querying body).
struct hkpCdPoint {
  hkContactPoint m_contact;
  hkVector4 m_unweldedNormal;
  const hkpCdBody* m_cdBodyA;
  const hkpCdBody* m_cdBodyB;
};

class hkpCdPointCollector {
 public:
  virtual ~hkpCdPointCollector() = default;
  virtual void addCdPoint(const hkpCdPoint& point) = 0;
  virtual void reset() { m_earlyOutDistance = 3.4028235e38f; }
  hkReal getEarlyOutDistance() const { return m_earlyOutDistance; }
  hkReal m_earlyOutDistance = 3.4028235e38f;
};

struct hkpRootCdPoint {
  hkContactPoint m_contact;
  const hkpCollidable* m_rootCollidableA;
  hkpShapeKey m_shapeKeyA;
  const hkpCollidable* m_rootCollidableB;
  hkpShapeKey m_shapeKeyB;
};

// Keeps every point, in the order reported.
class hkpAllCdPointCollector : public hkpCdPointCollector {
 public:
  void addCdPoint(const hkpCdPoint& point) override;
  void reset() override;
  const hkArray<hkpRootCdPoint>& getHits() const { return m_hits; }
  int getNumHits() const { return m_hits.getSize(); }
  hkBool hasHit() const { return m_hits.getSize() > 0; }
  // Orders the hits by distance, nearest first.
  void sortHits();

 private:
  hkArray<hkpRootCdPoint> m_hits;
};

// Keeps the point of least distance.
class hkpClosestCdPointCollector : public hkpCdPointCollector {
 public:
  void addCdPoint(const hkpCdPoint& point) override;
  void reset() override;
  hkBool hasHit() const { return m_hasHit; }
  const hkpRootCdPoint& getHit() const { return m_hit; }
  const hkContactPoint& getHitContact() const { return m_hit.m_contact; }

 private:
  hkpRootCdPoint m_hit{};
  bool m_hasHit = false;
};

class hkpCdBodyPairCollector {
 public:
  virtual ~hkpCdBodyPairCollector() = default;
  virtual void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) = 0;
  virtual void reset() { m_earlyOut = false; }
  hkBool getEarlyOut() const { return m_earlyOut; }
  hkBool m_earlyOut = false;
};

struct hkpContactPointAddedEvent {
  const hkpCdBody* m_bodyA;  // root collidable of the first body
  const hkpCdBody* m_bodyB;  // root collidable of the second body
  hkContactPoint* m_contactPoint;
  hkReal m_projectedVelocity;      // (velocity of A - velocity of B) . normal at the point; < 0 approaching
  hkpEntity* m_callbackFiredFrom;  // the entity whose listener is called
};
struct hkpContactPointConfirmedEvent {
  const hkpCollidable* m_collidableA;
  const hkpCollidable* m_collidableB;
  hkContactPoint* m_contactPoint;
};
struct hkpContactPointRemovedEvent {
  hkpEntity* m_entityA;
  hkpEntity* m_entityB;
};
struct hkpContactProcessEvent {
  const hkpCollidable* m_collidableA;
  const hkpCollidable* m_collidableB;
};

// Contact listener on an entity; called inside the world step for each new
// contact point of the entity.
class hkpCollisionListener {
 public:
  virtual ~hkpCollisionListener() = default;
  virtual void contactPointAddedCallback(hkpContactPointAddedEvent& event) = 0;
  virtual void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) = 0;
  virtual void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) = 0;
  virtual void contactProcessCallback(hkpContactProcessEvent&) {}
};

enum hkpCollidableAccept { HK_COLLIDABLE_ACCEPT = 0, HK_COLLIDABLE_REJECT = 1 };

struct hkpCollidableAddedEvent {
  const hkpPhantom* m_phantom;
  const hkpCollidable* m_collidable;
  mutable hkpCollidableAccept m_collidableAccept;
};
struct hkpCollidableRemovedEvent {
  const hkpPhantom* m_phantom;
  const hkpCollidable* m_collidable;
  hkBool m_collidableWasAdded;  // false when the added event was rejected
};

class hkpPhantomOverlapListener {
 public:
  virtual ~hkpPhantomOverlapListener() = default;
  virtual void collidableAddedCallback(const hkpCollidableAddedEvent& event) = 0;
  virtual void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) = 0;
};

// ---------------------------------------------------------------------------
// Collision filter

struct hkpWorldRayCastInput {
  hkVector4 m_from;
  hkVector4 m_to;
  hkBool m_enableShapeCollectionFilter = false;
  hkUint32 m_filterInfo = 0;
};

struct hkpShapeRayCastInput {
  hkVector4 m_from;
  hkVector4 m_to;
  hkUint32 m_filterInfo = 0;
};

// Decides which objects may collide and which a ray may hit. The layer asks
// the pair and world-ray questions per object; the shape-level questions
// answer "collide" unless overridden.
class hkpCollisionFilter : public hkReferencedObject {
 public:
  virtual hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const = 0;
  virtual hkBool isCollisionEnabled(const hkpWorldRayCastInput& input, const hkpCollidable& collidable) const = 0;
  virtual hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&,
                                    const hkpShapeContainer&, hkpShapeKey) const {
    return true;
  }
  virtual hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&,
                                    const hkpShapeContainer&, const hkpShapeContainer&, hkpShapeKey,
                                    hkpShapeKey) const {
    return true;
  }
  virtual hkBool isCollisionEnabled(const hkpShapeRayCastInput&, const hkpShape&, const hkpShapeContainer&,
                                    hkpShapeKey) const {
    return true;
  }
};

enum hkpUpdateCollisionFilterOnWorldMode {
  HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
  HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY
};
enum hkpUpdateCollisionFilterOnEntityMode {
  HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
  HK_UPDATE_FILTER_ON_ENTITY_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY
};
enum hkpUpdateCollectionFilterMode {
  HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS,
  HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS
};
enum hkpEntityActivation { HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, HK_ENTITY_ACTIVATION_DO_ACTIVATE };

// ---------------------------------------------------------------------------
// Rigid bodies

class hkpMotion {
 public:
  enum MotionType {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,
    MOTION_SPHERE_INERTIA = 2,
    MOTION_STABILIZED_SPHERE_INERTIA = 3,
    MOTION_BOX_INERTIA = 4,
    MOTION_STABILIZED_BOX_INERTIA = 5,
    MOTION_KEYFRAMED = 6,
    MOTION_FIXED = 7,
    MOTION_THIN_BOX_INERTIA = 8,
    MOTION_CHARACTER = 9,
    MOTION_MAX_ID
  };
  MotionType getType() const;
  hkReal getMass() const;
  hkReal getMassInv() const;
  void setMass(hkReal m);
  hkVector4 getLinearVelocity() const;
  hkVector4 getAngularVelocity() const;
  void setLinearVelocity(const hkVector4& v);
  void setAngularVelocity(const hkVector4& w);
  void applyLinearImpulse(const hkVector4& impulse);
  void applyAngularImpulse(const hkVector4& impulse);
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
  void applyForce(hkReal deltaTime, const hkVector4& force);
  void applyForce(hkReal deltaTime, const hkVector4& force, const hkVector4& point);
  void applyTorque(hkReal deltaTime, const hkVector4& torque);
  hkVector4 getPosition() const;
  hkVector4 getCenterOfMassInWorld() const;
  void setInertiaInvLocal(const hkMatrix3& inertiaInv);

 private:
  friend class hkpEntity;
  explicit hkpMotion(hkpRigidBody* body) : m_body(body) {}
  hkpRigidBody* m_body;
};

struct hkpCollidableQualityType {
  enum Type {
    HK_COLLIDABLE_QUALITY_INVALID = -1,
    HK_COLLIDABLE_QUALITY_FIXED = 0,
    HK_COLLIDABLE_QUALITY_KEYFRAMED,
    HK_COLLIDABLE_QUALITY_DEBRIS,
    HK_COLLIDABLE_QUALITY_DEBRIS_SIMPLE_TOI,
    HK_COLLIDABLE_QUALITY_MOVING,
    HK_COLLIDABLE_QUALITY_CRITICAL,
    HK_COLLIDABLE_QUALITY_BULLET,  // swept against fast tunnelling
    HK_COLLIDABLE_QUALITY_USER,
    HK_COLLIDABLE_QUALITY_CHARACTER,
    HK_COLLIDABLE_QUALITY_KEYFRAMED_REPORTING
  };
};

struct hkpRigidBodyDeactivator {
  enum DeactivatorType { DEACTIVATOR_INVALID = 0, DEACTIVATOR_NEVER = 1, DEACTIVATOR_SPATIAL = 2 };
};

// Creation settings. Defaults: mass 1, friction 0.5, restitution 0.4, linear
// damping 0, angular damping 0.05, identity pose and inertia, dynamic.
struct hkpRigidBodyCinfo {
  enum SolverDeactivation {
    SOLVER_DEACTIVATION_INVALID = 0,
    SOLVER_DEACTIVATION_OFF = 1,
    SOLVER_DEACTIVATION_LOW,
    SOLVER_DEACTIVATION_MEDIUM,
    SOLVER_DEACTIVATION_HIGH,
    SOLVER_DEACTIVATION_MAX
  };
  hkUint32 m_collisionFilterInfo = 0;
  const hkpShape* m_shape = nullptr;
  hkVector4 m_position;
  hkQuaternion m_rotation;
  hkVector4 m_linearVelocity;
  hkVector4 m_angularVelocity;
  hkMatrix3 m_inertiaTensor;  // body space, mass included
  hkVector4 m_centerOfMass;   // body space
  hkReal m_mass = 1.0f;
  hkReal m_linearDamping = 0.0f;    // per second
  hkReal m_angularDamping = 0.05f;  // per second
  hkReal m_friction = 0.5f;
  hkReal m_restitution = 0.4f;
  hkReal m_gravityFactor = 1.0f;
  hkReal m_maxLinearVelocity = 200.0f;
  hkReal m_maxAngularVelocity = 200.0f;
  hkReal m_allowedPenetrationDepth = -1.0f;  // negative: the kit chooses
  hkpMotion::MotionType m_motionType = hkpMotion::MOTION_DYNAMIC;
  int m_qualityType = hkpCollidableQualityType::HK_COLLIDABLE_QUALITY_INVALID;
  int m_deactivatorType = hkpRigidBodyDeactivator::DEACTIVATOR_INVALID;
  int m_solverDeactivation = SOLVER_DEACTIVATION_INVALID;
};

class hkpEntity : public hkpWorldObject {
 public:
  ~hkpEntity() override;
  void addCollisionListener(hkpCollisionListener* listener);
  void removeCollisionListener(hkpCollisionListener* listener);
  const hkArray<hkpCollisionListener*>& getCollisionListeners() const { return m_collisionListeners; }
  // Wakes the entity (and what it touches).
  void activate();
  hkBool isActive() const;
  hkpMotion* getMotion() { return &m_motion; }
  const hkpMotion* getMotion() const { return &m_motion; }

 protected:
  hkpEntity(const hkpShape* shape, hkUint32 filterInfo, hkpRigidBody* self)
      : hkpWorldObject(shape, BROAD_PHASE_ENTITY, filterInfo), m_motion(self) {}
  hkArray<hkpCollisionListener*> m_collisionListeners;
  hkpMotion m_motion;
};

class hkpRigidBody : public hkpEntity {
 public:
  explicit hkpRigidBody(const hkpRigidBodyCinfo& info);
  ~hkpRigidBody() override;

  hkpMotion::MotionType getMotionType() const;
  // Changes how the body moves; keeps its pose. A fixed or keyframed body has
  // infinite mass; switching back to a dynamic type restores its mass.
  void setMotionType(hkpMotion::MotionType type, hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                     hkpUpdateCollisionFilterOnEntityMode mode = HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);

  hkVector4 getPosition() const;
  hkQuaternion getRotation() const;
  hkTransform getTransform() const;
  hkVector4 getCenterOfMassLocal() const;
  hkVector4 getCenterOfMassInWorld() const;
  void setPosition(const hkVector4& position);
  void setRotation(const hkQuaternion& rotation);
  void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
  void setTransform(const hkTransform& t);

  hkReal getMass() const;
  hkReal getMassInv() const;
  void setMass(hkReal mass);
  void setInertiaLocal(const hkMatrix3& inertia);
  void setInertiaInvLocal(const hkMatrix3& inertiaInv);
  void getInertiaInvLocal(hkMatrix3& out) const;

  hkVector4 getLinearVelocity() const;
  hkVector4 getAngularVelocity() const;
  void setLinearVelocity(const hkVector4& v);
  void setAngularVelocity(const hkVector4& w);
  hkVector4 getPointVelocity(const hkVector4& point) const;
  void applyLinearImpulse(const hkVector4& impulse);
  void applyAngularImpulse(const hkVector4& impulse);
  void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);
  void applyForce(hkReal deltaTime, const hkVector4& force);
  void applyForce(hkReal deltaTime, const hkVector4& force, const hkVector4& point);
  void applyTorque(hkReal deltaTime, const hkVector4& torque);

  hkReal getFriction() const;
  void setFriction(hkReal f);
  hkReal getRestitution() const;
  void setRestitution(hkReal r);
  hkReal getLinearDamping() const;
  void setLinearDamping(hkReal d);
  hkReal getAngularDamping() const;
  void setAngularDamping(hkReal d);
  hkReal getGravityFactor() const;
  hkReal getMaxLinearVelocity() const;
  hkReal getMaxAngularVelocity() const;
};

class hkpKeyFrameUtility {
 public:
  // Sets the velocities that carry the body (its centre of mass) to the pose
  // in 1 / invDeltaTime seconds.
  static void applyHardKeyFrame(const hkVector4& nextPosition, const hkQuaternion& nextOrientation, hkReal invDeltaTime,
                                hkpRigidBody* body);
};

// ---------------------------------------------------------------------------
// Phantoms

class hkpPhantom : public hkpWorldObject {
 public:
  ~hkpPhantom() override;
  void addPhantomOverlapListener(hkpPhantomOverlapListener* listener);
  void removePhantomOverlapListener(hkpPhantomOverlapListener* listener);
  // Collidables overlapping the phantom's box, as last refreshed (the world
  // refreshes them when the phantom is added or moved and after each step).
  const hkArray<hkpCollidable*>& getOverlappingCollidables() const { return m_overlapping; }
  // The phantom's box in world space.
  virtual void calcAabb(hkAabb& out) const = 0;

  hkArray<hkpPhantomOverlapListener*> m_overlapListeners;
  hkArray<hkpCollidable*> m_overlapping;
  hkArray<hkpCollidable*> m_rejected;  // overlapping, but refused by a listener

 protected:
  hkpPhantom(const hkpShape* shape, hkUint32 filterInfo) : hkpWorldObject(shape, BROAD_PHASE_PHANTOM, filterInfo) {}
};

// A box phantom; it overlaps whatever box touches its own.
class hkpAabbPhantom : public hkpPhantom {
 public:
  explicit hkpAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo = 0);
  void setAabb(const hkAabb& aabb);
  const hkAabb& getAabb() const { return m_aabb; }
  void calcAabb(hkAabb& out) const override { out = m_aabb; }

 private:
  hkAabb m_aabb;
};

struct hkpLinearCastInput {
  hkVector4 m_to;
  hkReal m_maxExtraPenetration = 1e-3f;
  hkReal m_startPointTolerance = 1e-3f;
};

// A phantom with a shape and a transform; queries run on demand against the
// world's entities and other shape phantoms that the filter lets through.
class hkpShapePhantom : public hkpPhantom {
 public:
  ~hkpShapePhantom() override;
  const hkTransform& getTransform() const { return m_transform; }
  void setTransform(const hkTransform& t);
  void setPosition(const hkVector4& position, hkReal tolerance = 0.0f);
  // Replaces the shape (the phantom takes a reference and drops the old one).
  void setShape(const hkpShape* shape);
  void calcAabb(hkAabb& out) const override;

  // Closest points to every object within the input's tolerance (the world's
  // default input when null), one point per object.
  void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = HK_NULL);
  // Every object the shape penetrates, as (phantom, other) body pairs.
  void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = HK_NULL);
  // Moves to position; reports contacts there within the start-point tolerance
  // to startCollector (distance in the contact's w), then sweeps the shape to
  // input.m_to and reports each object hit, nearest first, to castCollector
  // (hit fraction in the contact's w). The phantom stays at position.
  void setPositionAndLinearCast(const hkVector4& position, const hkpLinearCastInput& input,
                                hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector);
  void linearCast(const hkpLinearCastInput& input, hkpCdPointCollector& castCollector,
                  hkpCdPointCollector* startCollector);

 protected:
  hkpShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 filterInfo);
  hkTransform m_transform;
};

class hkpSimpleShapePhantom : public hkpShapePhantom {
 public:
  hkpSimpleShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo = 0)
      : hkpShapePhantom(shape, transform, collisionFilterInfo) {}
};

class hkpCachingShapePhantom : public hkpShapePhantom {
 public:
  hkpCachingShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo = 0)
      : hkpShapePhantom(shape, transform, collisionFilterInfo) {}
};

// ---------------------------------------------------------------------------
// Actions

class hkpAction : public hkReferencedObject {
 public:
  explicit hkpAction(hkUlong userData = 0) : m_userData(userData) {}
  // Called once per step, before the solver, with the step's times.
  virtual void applyAction(const hkStepInfo& stepInfo) = 0;
  virtual void getEntities(hkArray<hkpEntity*>& entitiesOut) = 0;
  virtual void getPhantoms(hkArray<hkpPhantom*>&) {}
  // Called when one of the action's entities leaves the world: the default
  // takes the action out of the world too.
  virtual void entityRemovedCallback(hkpEntity* entity);
  virtual hkpAction* clone(const hkArray<hkpEntity*>& newEntities, const hkArray<hkpPhantom*>& newPhantoms) const = 0;
  hkpWorld* getWorld() const { return m_world; }
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong d) { m_userData = d; }

 protected:
  hkUlong m_userData;
  hkpWorld* m_world = nullptr;
  friend class hkpWorld;
};

// An action on one entity (holds a reference to it).
class hkpUnaryAction : public hkpAction {
 public:
  explicit hkpUnaryAction(hkpEntity* body = HK_NULL, hkUlong userData = 0);
  ~hkpUnaryAction() override;
  void getEntities(hkArray<hkpEntity*>& entitiesOut) override;
  hkpEntity* getEntity() const { return m_entity; }
  void setEntity(hkpEntity* entity);

 protected:
  hkpEntity* m_entity = nullptr;
};

// ---------------------------------------------------------------------------
// Constraints

class hkpConstraintData : public hkReferencedObject {
 public:
  enum ConstraintType {
    CONSTRAINT_TYPE_BALLANDSOCKET,
    CONSTRAINT_TYPE_HINGE,
    CONSTRAINT_TYPE_LIMITEDHINGE,
    CONSTRAINT_TYPE_STIFFSPRING,
    CONSTRAINT_TYPE_MALLEABLE,
    CONSTRAINT_TYPE_BALL_SOCKET_CHAIN
  };
  virtual ConstraintType getType() const = 0;
};

// Pivots in each body's space.
class hkpBallAndSocketConstraintData : public hkpConstraintData {
 public:
  void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot);
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB);
  ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
  hkVector4 m_pivotA, m_pivotB;
};

// A joint frame (pivot, then the hinge axis as the frame's z) in each body's space.
class hkpHingeConstraintData : public hkpConstraintData {
 public:
  void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivot,
                       const hkVector4& axis);
  ConstraintType getType() const override { return CONSTRAINT_TYPE_HINGE; }
  hkTransform m_frameA, m_frameB;
};

// A hinge whose angle (0 where it was set up) stays within [min, max] radians.
class hkpLimitedHingeConstraintData : public hkpHingeConstraintData {
 public:
  void setMinAngularLimit(hkReal rad) { m_minAngle = rad; }
  void setMaxAngularLimit(hkReal rad) { m_maxAngle = rad; }
  hkReal getMinAngularLimit() const { return m_minAngle; }
  hkReal getMaxAngularLimit() const { return m_maxAngle; }
  ConstraintType getType() const override { return CONSTRAINT_TYPE_LIMITEDHINGE; }
  hkReal m_minAngle = -3.14159265f, m_maxAngle = 3.14159265f;
};

// Keeps two body-space points at a fixed distance.
class hkpStiffSpringConstraintData : public hkpConstraintData {
 public:
  void setInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB, hkReal restLength);
  void setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform, const hkVector4& pivotAW,
                       const hkVector4& pivotBW);
  ConstraintType getType() const override { return CONSTRAINT_TYPE_STIFFSPRING; }
  hkVector4 m_pivotA, m_pivotB;
  hkReal m_restLength = 0;
};

// Softens another constraint: strength 1 is the constraint itself, 0 leaves
// the bodies free. Holds a reference to the wrapped data.
class hkpMalleableConstraintData : public hkpConstraintData {
 public:
  explicit hkpMalleableConstraintData(hkpConstraintData* constraintData);
  ~hkpMalleableConstraintData() override;
  void setStrength(hkReal s) { m_strength = s; }
  hkReal getStrength() const { return m_strength; }
  hkpConstraintData* getWrappedConstraintData() const { return m_data; }
  ConstraintType getType() const override { return CONSTRAINT_TYPE_MALLEABLE; }

 private:
  hkpConstraintData* m_data;
  hkReal m_strength = 1.0f;
};

// Ball-and-socket links between consecutive entities of a chain instance.
class hkpBallSocketChainData : public hkpConstraintData {
 public:
  struct ConstraintInfo {
    hkVector4 m_pivotInA, m_pivotInB;
  };
  explicit hkpBallSocketChainData(hkReal tau = 0.6f) : m_tau(tau) {}
  void addConstraintInfoInBodySpace(const hkVector4& pivotInA, const hkVector4& pivotInB);
  ConstraintType getType() const override { return CONSTRAINT_TYPE_BALL_SOCKET_CHAIN; }
  hkArray<ConstraintInfo> m_infos;
  hkReal m_tau;
};

struct hkpKitConstraint;

// Joins two entities with constraint data (one reference to it). A null
// entity stands for the fixed world.
class hkpConstraintInstance : public hkReferencedObject {
 public:
  enum ConstraintPriority { PRIORITY_INVALID = 0, PRIORITY_PSI = 1, PRIORITY_TOI = 2 };
  hkpConstraintInstance(hkpEntity* entityA, hkpEntity* entityB, hkpConstraintData* data,
                        ConstraintPriority priority = PRIORITY_PSI);
  ~hkpConstraintInstance() override;
  hkpEntity* getEntityA() const { return m_entities[0]; }
  hkpEntity* getEntityB() const { return m_entities[1]; }
  hkpConstraintData* getData() const { return m_data; }
  hkpWorld* getOwner() const { return m_world; }
  // Every entity the constraint joins.
  virtual void getEntities(hkArray<hkpEntity*>& out) const;

  hkpKitConstraint* m_kit = nullptr;

 protected:
  hkpConstraintInstance(hkpConstraintData* data);
  hkpEntity* m_entities[2] = {nullptr, nullptr};
  hkpConstraintData* m_data;
  hkpWorld* m_world = nullptr;
  friend class hkpWorld;
};

// A chain over a list of entities: link i of the chain data joins entity i
// and entity i + 1.
class hkpConstraintChainInstance : public hkpConstraintInstance {
 public:
  explicit hkpConstraintChainInstance(hkpBallSocketChainData* data);
  ~hkpConstraintChainInstance() override;
  void addEntity(hkpEntity* entity);
  const hkArray<hkpEntity*>& getChainedEntities() const { return m_chainedEntities; }
  void getEntities(hkArray<hkpEntity*>& out) const override;

 private:
  hkArray<hkpEntity*> m_chainedEntities;
};

// ---------------------------------------------------------------------------
// Broad phase of boxes

// One box of the broad phase; the id is the broad phase's own.
class hkpBroadPhaseHandle {
 public:
  hkUint32 m_id = 0;
};
static_assert(sizeof(hkpBroadPhaseHandle) == 4, "the handle is one word");

struct hkpBroadPhaseHandlePair {
  hkpBroadPhaseHandle* m_a;
  hkpBroadPhaseHandle* m_b;
};

struct hkpKitBroadPhase;

// Boxes added by handle; every call appends the pairs of handles that begin
// (or end) to overlap. Touching boxes overlap.
class hkpBroadPhase {
 public:
  hkpBroadPhase();
  ~hkpBroadPhase();
  hkpBroadPhase(const hkpBroadPhase&) = delete;
  hkpBroadPhase& operator=(const hkpBroadPhase&) = delete;
  static void* operator new(size_t size) { return hkAllocateChunk((int)size); }
  static void operator delete(void* p) { hkDeallocateChunk(p); }

  void addObject(hkpBroadPhaseHandle* object, const hkAabb& aabb, hkArray<hkpBroadPhaseHandlePair>& newPairsOut);
  void removeObject(hkpBroadPhaseHandle* object, hkArray<hkpBroadPhaseHandlePair>& delPairsOut);
  void updateAabbs(hkpBroadPhaseHandle* objects[], const hkAabb* aabbs, int numObjects,
                   hkArray<hkpBroadPhaseHandlePair>& addedPairs, hkArray<hkpBroadPhaseHandlePair>& removedPairs);
  int getNumObjects() const;

 private:
  hkpKitBroadPhase* m_kit;
};

// ---------------------------------------------------------------------------
// Collision dispatcher (the host's narrow phase covers every shape pair; the
// registrations are accepted and have no effect)

class hkpCollisionDispatcher {
 public:
  void registerAlternateShapeType(hkpShapeType, hkpShapeType) {}
  void setEnableChecks(hkBool on) { m_checks = on; }
  hkBool m_checks = true;
};

#define HK_KIT_AGENT(name)                                        \
  struct name {                                                   \
    static void registerAgent(hkpCollisionDispatcher*) {}         \
    static void registerAgent2(hkpCollisionDispatcher*) {}        \
    static void registerAgent3(hkpCollisionDispatcher*) {}        \
    static void registerMultiRayAgent(hkpCollisionDispatcher*) {} \
  }
HK_KIT_AGENT(hkpBvAgent);
HK_KIT_AGENT(hkpMultiSphereAgent);
HK_KIT_AGENT(hkpBvTreeAgent);
HK_KIT_AGENT(hkpBvTreeStreamAgent);
HK_KIT_AGENT(hkBvTreeAgent3);
HK_KIT_AGENT(hkpShapeCollectionAgent);
HK_KIT_AGENT(hkpListAgent);
HK_KIT_AGENT(hkpCollectionAgent3);
HK_KIT_AGENT(hkpCollectionCollectionAgent3);
HK_KIT_AGENT(hkpConvexListAgent);
HK_KIT_AGENT(hkConvexListAgent3);
HK_KIT_AGENT(hkpTransformAgent);
HK_KIT_AGENT(hkpPhantomAgent);
HK_KIT_AGENT(hkpPredGskfAgent);
HK_KIT_AGENT(hkPredGskAgent3);
HK_KIT_AGENT(hkPredGskCylinderAgent3);
HK_KIT_AGENT(hkpBoxBoxAgent);
HK_KIT_AGENT(hkBoxBoxAgent3);
HK_KIT_AGENT(hkpSphereSphereAgent);
HK_KIT_AGENT(hkpSphereCapsuleAgent);
HK_KIT_AGENT(hkpSphereTriangleAgent);
HK_KIT_AGENT(hkpSphereBoxAgent);
HK_KIT_AGENT(hkpCapsuleCapsuleAgent);
HK_KIT_AGENT(hkpCapsuleTriangleAgent);
HK_KIT_AGENT(hkCapsuleTriangleAgent3);
HK_KIT_AGENT(hkpMultiSphereTriangleAgent);
HK_KIT_AGENT(hkpMultiRayConvexAgent);
#undef HK_KIT_AGENT

// ---------------------------------------------------------------------------
// Ray casts

struct hkpShapeRayCastCollectorOutput {
  hkVector4 m_normal;           // world space, facing the ray
  hkReal m_hitFraction = 1.0f;  // 0..1 along from -> to
  int m_extraInfo = -1;
};

struct hkpShapeRayCastOutput : hkpShapeRayCastCollectorOutput {
  hkpShapeKey m_shapeKey = HK_INVALID_SHAPE_KEY;
};

struct hkpWorldRayCastOutput : hkpShapeRayCastOutput {
  const hkpCollidable* m_rootCollidable = nullptr;
  hkBool hasHit() const { return m_rootCollidable != nullptr; }
  void reset() { *this = hkpWorldRayCastOutput(); }
};

// Receives every hit nearer than the early-out fraction (which it may lower).
class hkpRayHitCollector {
 public:
  virtual ~hkpRayHitCollector() = default;
  virtual void addRayHit(const hkpCdBody& cdBody, const hkpShapeRayCastCollectorOutput& hitInfo) = 0;
  virtual void reset() { m_earlyOutHitFraction = 1.0f; }
  hkReal m_earlyOutHitFraction = 1.0f;
};

// ---------------------------------------------------------------------------
// World

struct hkpWorldCinfo {
  enum BroadPhaseBorderBehaviour {
    BROADPHASE_BORDER_ASSERT = 0,         // reported, then fixed as below
    BROADPHASE_BORDER_FIX_ENTITY = 1,     // the entity becomes MOTION_FIXED
    BROADPHASE_BORDER_REMOVE_ENTITY = 2,  // the entity leaves the world
    BROADPHASE_BORDER_DO_NOTHING = 3
  };
  hkpWorldCinfo() { setBroadPhaseWorldSize(1000.0f); }
  // The cube from -size/2 to +size/2 on each axis.
  void setBroadPhaseWorldSize(hkReal size);
  hkVector4 m_gravity{0.0f, -9.8f, 0.0f};
  hkAabb m_broadPhaseWorldAabb;
  int m_broadPhaseBorderBehaviour = BROADPHASE_BORDER_ASSERT;
  hkReal m_collisionTolerance = 0.1f;
};

struct hkpKitWorld;
class hkpCharacterProxy;

class hkpWorld : public hkReferencedObject {
 public:
  explicit hkpWorld(const hkpWorldCinfo& info, unsigned int sdkVersion = HAVOK_SDK_VERSION_NUMBER);
  // Removes (and releases) everything still in the world.
  ~hkpWorld() override;

  // Advances the simulation by exactly dt (nothing for dt <= 0): actions,
  // contacts and their listeners, integration, the border rule, then phantom
  // overlaps and bounding-volume events; deferred changes run last.
  void stepDeltaTime(hkReal dt);

  hkpEntity* addEntity(hkpEntity* entity, hkpEntityActivation activation = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
  void removeEntity(hkpEntity* entity);
  hkpPhantom* addPhantom(hkpPhantom* phantom);
  void removePhantom(hkpPhantom* phantom);
  hkpAction* addAction(hkpAction* action);
  void removeAction(hkpAction* action);
  hkpConstraintInstance* addConstraint(hkpConstraintInstance* constraint);
  void removeConstraint(hkpConstraintInstance* constraint);

  // Installs the filter (the world takes a reference) and re-judges every pair.
  void setCollisionFilter(
      hkpCollisionFilter* filter, hkBool checkBroadPhaseConsistency = true,
      hkpUpdateCollisionFilterOnWorldMode updateMode = HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
      hkpUpdateCollectionFilterMode collectionMode = HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS);
  const hkpCollisionFilter* getCollisionFilter() const { return m_filter; }

  // The closest hit that the filter allows (with the ray's filter info); output
  // untouched apart from the hit when there is one.
  void castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const;
  // Every hit the filter allows that is nearer than the collector's early-out fraction.
  void castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const;

  hkpBroadPhase* getBroadPhase() const { return m_broadPhase; }
  hkpCollisionDispatcher* getCollisionDispatcher() { return &m_dispatcher; }
  const hkpCollisionInput* getCollisionInput() const { return &m_collisionInput; }
  const hkVector4& getGravity() const { return m_gravity; }
  void setGravity(const hkVector4& g);
  // True inside stepDeltaTime; changes made then are deferred.
  hkBool isLocked() const { return m_locked > 0; }
  int getNumEntities() const { return m_entities.getSize(); }
  int getNumPhantoms() const { return m_phantoms.getSize(); }
  int getNumActions() const { return m_actions.getSize(); }
  int getNumConstraints() const { return m_constraints.getSize(); }
  const hkpWorldCinfo& getCinfo() const { return m_cinfo; }

  hkpKitWorld* m_kit;

 private:
  friend struct hkpKitAccess;
  hkpWorldCinfo m_cinfo;
  hkVector4 m_gravity;
  hkpCollisionFilter* m_filter = nullptr;
  hkpBroadPhase* m_broadPhase;
  hkpCollisionDispatcher m_dispatcher;
  hkpCollisionInput m_collisionInput;
  hkArray<hkpEntity*> m_entities;
  hkArray<hkpPhantom*> m_phantoms;
  hkArray<hkpAction*> m_actions;
  hkArray<hkpConstraintInstance*> m_constraints;
  hkArray<hkpCharacterProxy*> m_proxies;
  int m_locked = 0;
  hkReal m_time = 0;
};

// ---------------------------------------------------------------------------
// Character proxy

struct hkpSurfaceConstraintInfo {
  hkVector4 m_plane;     // normal x, y, z and the distance to the plane in w
  hkVector4 m_velocity;  // the surface's velocity
  hkReal m_staticFriction = 0;
  hkReal m_extraUpStaticFriction = 0;
  hkReal m_extraDownStaticFriction = 0;
  hkReal m_dynamicFriction = 0;
  int m_priority = 0;
};

// The constraints handed to the listeners before solving. m_constraints has
// room for m_maxConstraints; listeners may append while below it.
struct hkpSimplexSolverInput {
  hkVector4 m_position;
  hkReal m_deltaTime = 0;
  hkReal m_minDeltaTime = 0;
  hkVector4 m_velocity;
  hkVector4 m_maxSurfaceVelocity;
  hkVector4 m_upVector;
  hkpSurfaceConstraintInfo* m_constraints = nullptr;
  int m_numConstraints = 0;
  int m_maxConstraints = 0;
};

struct hkpSurfaceInfo {
  enum SupportedState { UNSUPPORTED = 0, SLIDING = 1, SUPPORTED = 2 };
  SupportedState m_supportedState = UNSUPPORTED;
  hkVector4 m_surfaceNormal;
  hkVector4 m_surfaceVelocity;
  hkReal m_surfaceDistanceExcess = 0;
  hkBool m_surfaceIsDynamic = false;
};

struct hkpCharacterObjectInteractionEvent {
  hkVector4 m_position;
  hkVector4 m_normal;  // from the body towards the character
  hkReal m_objectImpulse = 0;
  hkReal m_timestep = 0;
  hkReal m_projectedVelocity = 0;
  hkReal m_objectMassInv = 0;
  hkpRigidBody* m_body = nullptr;
};

struct hkpCharacterObjectInteractionResult {
  hkVector4 m_objectImpulse;  // applied to the body at m_impulsePosition
  hkVector4 m_impulsePosition;
};

class hkpCharacterProxyListener {
 public:
  virtual ~hkpCharacterProxyListener() = default;
  virtual void processConstraintsCallback(const hkArray<hkpRootCdPoint>&, hkpSimplexSolverInput&) {}
  virtual void contactPointAddedCallback(const hkpRootCdPoint&) {}
  virtual void contactPointRemovedCallback(const hkpRootCdPoint&) {}
  virtual void characterInteractionCallback(hkpCharacterProxy*, hkpCharacterProxy*, const hkContactPoint&) {}
  virtual void objectInteractionCallback(hkpCharacterProxy*, const hkpCharacterObjectInteractionEvent&,
                                         hkpCharacterObjectInteractionResult&) {}
};

struct hkpCharacterProxyCinfo {
  hkVector4 m_position;
  hkVector4 m_velocity;
  hkReal m_dynamicFriction = 1.0f;
  hkReal m_staticFriction = 0.0f;
  hkReal m_keepContactTolerance = 0.1f;
  hkVector4 m_up{0, 1, 0};
  hkReal m_extraUpStaticFriction = 0;
  hkReal m_extraDownStaticFriction = 0;
  hkpShapePhantom* m_shapePhantom = nullptr;
  hkReal m_keepDistance = 0.05f;
  hkReal m_contactAngleSensitivity = 10.0f;
  int m_userPlanes = 4;
  hkReal m_maxCharacterSpeedForSolver = 10.0f;
  hkReal m_characterStrength = 5000.0f;
  hkReal m_characterMass = 0.0f;
  hkReal m_maxSlope = 1.5707963f;
  hkReal m_penetrationRecoverySpeed = 1.0f;
  int m_maxCastIterations = 10;
  hkBool m_refreshManifoldInCheckSupport = false;
};

// Moves a shape phantom through the world by sliding along the surfaces it
// touches. The proxy holds a reference to its phantom, which must be in a
// world while the proxy is used.
class hkpCharacterProxy : public hkReferencedObject {
 public:
  explicit hkpCharacterProxy(const hkpCharacterProxyCinfo& info);
  ~hkpCharacterProxy() override;

  // Collects the surfaces near the shape, lets the listeners edit the
  // constraints, solves the velocity against them, sweeps the shape along it
  // and pushes the bodies it meets; listeners are called synchronously.
  void integrate(const hkStepInfo& stepInfo, const hkVector4& worldGravity);
  // Whether the surfaces around the shape hold it up when it moves along direction.
  void checkSupport(const hkVector4& direction, hkpSurfaceInfo& ground);

  hkVector4 getPosition() const;
  void setPosition(const hkVector4& position);
  const hkVector4& getLinearVelocity() const { return m_velocity; }
  void setLinearVelocity(const hkVector4& v) { m_velocity = v; }
  hkpShapePhantom* getShapePhantom() const { return m_shapePhantom; }
  void addCharacterProxyListener(hkpCharacterProxyListener* listener);
  void removeCharacterProxyListener(hkpCharacterProxyListener* listener);
  const hkArray<hkpRootCdPoint>& getManifold() const { return m_manifold; }

  hkpCharacterProxyCinfo m_info;
  hkArray<hkpRootCdPoint> m_manifold;
  hkArray<hkpCharacterProxyListener*> m_listeners;

 private:
  friend struct hkpKitAccess;
  void updateManifold();
  void registerWithWorld();
  void unregister();
  void buildConstraints(hkArray<hkpSurfaceConstraintInfo>& out, bool forSupport) const;
  hkVector4 m_velocity;
  hkpShapePhantom* m_shapePhantom;
  hkpWorld* m_registeredWorld = nullptr;
};
