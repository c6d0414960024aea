// Drawing services of the render components that the mesh units have no
// place for: the ROM-instance mesh of a container, the shadow maps a mesh
// receives, the light state of a lit mesh and its lit draw. Every call does
// nothing (or returns 0 or null) for a null or unusable unit.
//
// Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Mesh3d_Wii;
class Mesh3dStr;
class ComponentContainer;
class LightState;

// The mesh id of the container's ROM instance (its mesh entry), 0 without.
u32 MeshDraw_ContainerMesh(ComponentContainer* container);
// Mesh3dStr::Create(id, 0, 0) for a non-zero id, else null.
Mesh3dStr* MeshDraw_Take(u32 id);
// StreamDataEntry::Delete(0); null is ignored.
void MeshDraw_Release(Mesh3dStr* unit);
// Empties the mesh's shadow list (made on first use) and lists every shadow
// map whose frustum the mesh at world is not outside of; with onlyRendered,
// only maps drawn this frame.
void MeshDraw_ReceiveShadows(Mesh3dStr* unit, const Mtx_t* world, bool onlyRendered);
// The light-state sphere radius of a mesh: its bounding radius in 0.5..10.
float MeshDraw_LightRadius(const Mesh3d_Wii* mesh);
// The light state of a usable mesh with normals (movable picks the kind);
// null otherwise or without memory.
LightState* MeshDraw_NewLightState(Mesh3dStr* unit, int movable, const V_t* position);
// True while the overlay exists and is in its game-lock state (lit meshes
// then draw unlit).
bool MeshDraw_IsGameLock();
// The draw at world, with the state's lights on around it unless there is
// no state or the game is locked.
void MeshDraw_Lit(Mesh3dStr* unit, LightState* light, const Mtx_t* world);
