// The mesh stream unit that the render components hold, behind one lookup.
// A unit holds a streamed mesh unit (Mesh3dStr) of its id while a streaming
// manager runs; its mesh is the one registered with MeshUnit_HostRegister
// (the host's and the tests' loaded meshes), else the resident data sets'
// (DB_GetMesh3d), else the streamed unit's once usable. An unresolved unit
// is absent for the frame.
// The operations below are the unit's drawing and culling services: they
// do nothing (or report 0) while the unit is not resolved.
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Mesh3d_Wii;
struct Frustum6;
struct RomInstance;
class ComponentContainer;
class LightState;

struct MeshUnit;

// Mesh3dStr::Create(id, 0, 0): a new reference; null for id 0 or when
// memory runs out.
MeshUnit* MeshUnit_Create(u32 id);
// StreamDataEntry::Delete(0). Null is ignored.
void MeshUnit_Delete(MeshUnit* unit);
// The resolved mesh, or null. The first time the unit is seen resolved, the
// header flags asked for with MeshUnit_SetFlagsOnResolve are set (the
// no-shadow resolve callbacks).
Mesh3d_Wii* MeshUnit_Mesh(MeshUnit* unit);
// Mesh3dStr::MeshDoNotReceiveShadowsCallback (8) / MeshDoNotCastShadowsCallback (4).
void MeshUnit_SetFlagsOnResolve(MeshUnit* unit, u16 flags);
// Host: the mesh an id names (null removes the id). At most 64 records
// over all kinds.
bool MeshUnit_HostRegister(u32 id, Mesh3d_Wii* mesh);
// Host: other resident records the render components look up by id
// (DB_GetBones, DB_GetSkin4Rom), and the ROM-instance mesh of a container
// id for containers without a ROM instance.
enum MeshUnitResident { MESHUNIT_MESH, MESHUNIT_BONES, MESHUNIT_SKIN, MESHUNIT_CONTAINER_MESH };
bool MeshUnit_HostRegisterResident(MeshUnitResident kind, u32 id, void* record);
void MeshUnit_HostClear();
// The resident record of a kind: the host's, else the loaded data sets'.
void* MeshUnit_FindResidentRecord(MeshUnitResident kind, u32 id);

// 0 outside or unresolved, 1 inside, 2 crossing: the bounding sphere under
// world (radius by the longest axis) against the screen frustum, then the box.
int MeshUnit_Cull(MeshUnit* unit, const Mtx_t* world);
// The same against a six-plane frustum.
int MeshUnit_CullAgainstFrustum6(MeshUnit* unit, const Mtx_t* world, const Frustum6* frustum);
// The mesh data's translucent bit (0x8000); 0 while unresolved.
int MeshUnit_IsTranslucent(MeshUnit* unit);
// Queues the mesh in a render bin at world (a translucent mesh asked for
// bin 5 or 8 goes to 9); world must stay valid until the frame is drawn.
void MeshUnit_RenderDelayed(MeshUnit* unit, const Mtx_t* world, u32 bin, u32 flags);
// Draws now, world multiplied onto the model-view stack (null: the current one).
void MeshUnit_RenderNow(MeshUnit* unit, const Mtx_t* world);
// Empties the mesh's shadow list (made on first use) and lists every shadow
// map whose frustum the mesh at world is not outside of; with onlyRendered,
// only maps drawn this frame.
void MeshUnit_ReceiveShadows(MeshUnit* unit, const Mtx_t* world, bool onlyRendered);

// RomInstance_MeshName: the mesh id of the instance's mesh entry (kind 0),
// 0 without one or for a null instance.
u32 MeshUnit_RomInstanceMesh(const RomInstance* inst);
// The mesh named by the container's ROM instance (or registered for its id).
u32 MeshUnit_ContainerMesh(ComponentContainer* container);

// The resident mesh of an id (registered or in a loaded data set), or null:
// DB_GetMesh3d for the flip-books.
Mesh3d_Wii* MeshUnit_FindResident(u32 id);

// The light state of a lit mesh, made once its unit resolves: null without
// a resolved mesh with normals (or without memory). movable picks the kind.
LightState* MeshUnit_NewLightState(MeshUnit* unit, int movable, const V_t* position);
// The lit draw at world: with a light state and the overlay not in game
// lock the state's lights are on around the draw, else it draws unlit.
void MeshUnit_LitDraw(MeshUnit* unit, LightState* light, const Mtx_t* world);

// True while the overlay exists and is in its game-lock state (lit meshes
// then draw unlit).
bool MeshUnit_IsGameLock();

// The light-state sphere radius of a mesh: its bounding radius in 0.5..10.
float MeshUnit_LightRadius(const Mesh3d_Wii* mesh);
