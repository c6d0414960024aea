// The stream unit types: placed objects (RomInstanceStr, type 0), meshes
// (Mesh3dStr, 1), mesh data (Mesh3dDataStr, 2), textures (TexRomStr, 3),
// city cells (CellStr, 4), AI map cells (AiMapStr, 5), collision shapes
// (IcsStr, 6) and skeletal animations (SkelAnimStr, 7). Each knows how to make its data usable once
// it arrived (Resolve), what it depends on, and what it gives up and takes
// back when suspended and resumed.
//
// A record from the disc is checked before it is used: a record that fails
// leaves its unit resolved (0x04) but never relocated (0x20), so every
// accessor answers null. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/streamdataentry.h"

struct RomInstance;
struct CityGridCell;
struct SkelAnim;
struct TexRom;
struct Mesh3d_Wii;
struct Frustum6;
struct Mesh3dData_Wii;
class hkpShape;

// The game's per-type limits with the unit sizes of this host.
const DataTypeInfo* StreamUnitTypes_Limits();

class RomInstanceStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 0;
  RomInstanceStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  ~RomInstanceStr() override;
  // One more reference (or the city hold); null when found nowhere.
  static RomInstanceStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<RomInstanceStr>(id, cityHeld, priority);
  }
  // Host: Create that says nothing of an id found nowhere (a probe).
  static RomInstanceStr* HostProbeCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<RomInstanceStr>(id, cityHeld, priority, true);
  }
  // Host: Create of an id the city's own records hold (a cell's objects, an
  // object's children, a unit's own id): no name from data, so no look-up
  // for the record of places.
  static RomInstanceStr* HostOwnCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<RomInstanceStr>(id, cityHeld, priority, false, false);
  }
  static void ResidentRule(RomInstanceStr* unit) {
    unit->flags |= SDE_ARRIVED;
    unit->ResolveEntry();
  }
  void Resolve(int reload) override;
  void OnSuspend() override;
  void OnResume() override;

  // The record once relocated, else null.
  ::RomInstance* RomInstance() const;
  // True when the unit and, through its children, the whole instance tree
  // are resolved.
  bool isReady();

 private:
  void ReleaseChildren();
  void TakeChildren();
};

// 1 for a missing or unresolved unit; 0 for a resolved one without
// children; else the sum over its children. A tree deeper than 16 levels
// (a cycle in corrupt data) counts as pending.
int RomInstanceStr_CountPending(RomInstanceStr* unit);

class CellStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 4;
  CellStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  // Priority 1. physical: the cell's objects are to exist. An existing unit
  // asked by game code takes the new flag; asked by the city it only takes
  // the city hold. Null when found nowhere.
  static CellStr* Create(u32 id, int physical, int cityHeld);
  void Resolve(int reload) override;
  // The record once relocated, else null.
  ::CityGridCell* CityGridCell() const;

  int physical = 0;
};

class AiMapStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 5;
  AiMapStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  // Priority 0; an existing unit only gains a reference. A unit found
  // nowhere is returned as it is (flag 0x08): its holder releases it.
  static AiMapStr* Create(u32 id, int cityHeld);
};

// Streamed skeletal animation: one SkelAnim image followed by its tracks,
// whose fields hold byte offsets from the start of the data (0xFFFFFFFF
// none). Each track is checked and converted once, however many fields
// name it.
class SkelAnimStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 7;
  SkelAnimStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  static SkelAnimStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<SkelAnimStr>(id, cityHeld, priority);
  }
  // Host: Create that says nothing of an id found nowhere (a probe).
  static SkelAnimStr* HostProbeCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<SkelAnimStr>(id, cityHeld, priority, true);
  }
  static void ResidentRule(SkelAnimStr* unit) { unit->flags |= SDE_ARRIVED | SDE_RESOLVED | SDE_RELOCATED; }
  void Resolve(int reload) override;
  // The animation once relocated, else null.
  ::SkelAnim* SkelAnim() const;

 private:
  bool Relocate();
};

// Streamed texture: a TexRom record, registered with the GL layer under the
// unit's id while the unit is usable and not suspended.
class TexRomStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 3;
  TexRomStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  ~TexRomStr() override;
  static TexRomStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<TexRomStr>(id, cityHeld, priority);
  }
  // Host: Create of an id a mesh's own data names (as RomInstanceStr's).
  static TexRomStr* HostOwnCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<TexRomStr>(id, cityHeld, priority, false, false);
  }
  // Host: Create that says nothing of an id found nowhere (a probe).
  static TexRomStr* HostProbeCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<TexRomStr>(id, cityHeld, priority, true);
  }
  static void ResidentRule(TexRomStr* unit) { unit->flags |= SDE_ARRIVED | SDE_RESOLVED | SDE_RELOCATED; }
  void Resolve(int reload) override;
  void OnSuspend() override;
  void OnResume() override;
  void OnFlushData(void* data) override;
  // The record once relocated, else null.
  ::TexRom* TexRom() const;
};

// Streamed collision shape: built from the unit's data when it is resolved,
// with its centre of mass and the diagonal of its inertia (zeros until then
// and for refused data). The unit holds one reference on the shape.
class IcsStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 6;
  IcsStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  ~IcsStr() override;
  static IcsStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<IcsStr>(id, cityHeld, priority);
  }
  static void ResidentRule(IcsStr* unit) {
    unit->flags |= SDE_ARRIVED;
    unit->Resolve(0);
  }
  void Resolve(int reload) override;
  hkpShape* GetShape() const { return mpShape; }
  const V_t& GetCenterOfMass() const { return mCentre; }
  const V_t& GetInertia() const { return mInertia; }

 private:
  hkpShape* mpShape = nullptr;
  V_t mCentre{0, 0, 0};
  V_t mInertia{0, 0, 0};
};

// Streamed mesh data: usable (0x20) once every texture stage is bound, which
// waits for the texture units of its first 16 stages.
class Mesh3dDataStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 2;
  static constexpr u32 kMaxTextures = 16;
  Mesh3dDataStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  ~Mesh3dDataStr() override;
  static Mesh3dDataStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<Mesh3dDataStr>(id, cityHeld, priority);
  }
  static void ResidentRule(Mesh3dDataStr* unit) { unit->flags |= SDE_ARRIVED | SDE_RESOLVED | SDE_RELOCATED; }
  void Resolve(int reload) override;
  void OnSuspend() override;
  void OnResume() override;
  static void TextureResolveCallBack(StreamDataEntry* unit, void* meshData);
  // tex null: every stage whose texture unit is usable is bound, 1. tex
  // usable: bound to stage (-1: the first of every material), 1. Else 0.
  int ForceResolveTextures(TexRomStr* tex, int stage);
  // The record once usable, else null.
  Mesh3dData_Wii* MeshData() const;

  u32 texCount = 0;
  TexRomStr* textures[kMaxTextures] = {};
  u32 textureIds[kMaxTextures] = {};

 private:
  bool mLoaded = false;  // the record was converted
  void BindStages();
  void DeleteData();
};

// Streamed mesh instance: usable (0x20) only once its mesh data is.
class Mesh3dStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 1;
  Mesh3dStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  ~Mesh3dStr() override;
  static Mesh3dStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<Mesh3dStr>(id, cityHeld, priority);
  }
  // Host: Create that says nothing of an id found nowhere (a probe).
  static Mesh3dStr* HostProbeCreate(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<Mesh3dStr>(id, cityHeld, priority, true);
  }
  static void ResidentRule(Mesh3dStr* unit) {
    unit->flags |= SDE_ARRIVED;
    unit->ResolveEntry();
  }
  void Resolve(int reload) override;
  void OnSuspend() override;
  void OnResume() override;
  static void MeshDataResolveCallBack(StreamDataEntry* unit, void* mesh);
  // The record once usable, else null.
  Mesh3d_Wii* Mesh() const;
  // 0 unless usable; else the mesh data's format word & 0x8000.
  u32 isTranslucent() const;
  // The helpers below do nothing and return 0 unless the mesh is usable.
  // 0 outside, 1 inside, 2 crossing the screen frustum.
  int Cull(const Mtx_t* m) const;
  // As Cull against f, without the scale correction of the radius.
  int CullAgainstFrustum6(const Mtx_t* m, const Frustum6* f) const;
  // Queues the mesh; bin 5 or 8 becomes 9 for translucent mesh data.
  void RenderDelayed(const Mtx_t* m, u32 bin, u32 sortKey);
  // Draws at once, under m when given.
  void RenderNow(const Mtx_t* m);
  int ForceResolveTextures(TexRomStr* tex, int stage);
  // Resolve callbacks: the mesh (user) receives / casts no shadows.
  static void MeshDoNotReceiveShadowsCallback(StreamDataEntry* unit, void* mesh);
  static void MeshDoNotCastShadowsCallback(StreamDataEntry* unit, void* mesh);

  Mesh3dDataStr* meshData = nullptr;

 private:
  void Attach();
  bool HasColourSets() const;
  u32 mDataId = 0;
  bool mLoaded = false;  // the record was converted
};
