// GL helpers between the layer and its users: GL-level support of projected
// shadow maps (the caster's depth into a 400 x 400 texture; the texture
// matrices and TEV stages with which a receiver compares its light-space
// depth), the 2-D drawing mode, a small stack of alpha-test settings and
// two flags read by the mesh renderer. The shadow-map objects and the scene
// are the scene library's. Main thread only.
#pragma once

#include "host/types.h"

enum GL_ShadowMap_e : u32 { GL_SHADOWMAP_END = 0, GL_SHADOWMAP_BEGIN = 1 };

constexpr u32 GL_SHADOW_DEPTH_SIZE = 400;
constexpr u32 GL_ALPHA_TEST_STACK = 4;

// Allocates (once) and fills the ramp and depth textures; false when out of
// memory.
bool _glShadowMap_Init();
// Host: frees what _glShadowMap_Init took.
void _glShadowMap_HostFree();
void _glShadowMap_InitDepthMatrix(f32 nearZ, f32 farZ);
// The depth-ramp matrix (3x4, row-major), for tests.
const f32* _glShadowMap_DepthMatrix();
void wiiglShadowMap_MakeProjectionMtx(f32* out, f32 fovY);
void glSetShadowMapRenderEXT(u32 mode, const f32* unused);
void SetupDepthShadowMapTextures();
void SetupDepthShadowMapMatrices();
void SetupDepthShadowMapTev();

// 2-D mode over ORTHO_W x ORTHO_H (the scene library's screen size).
void GL_PushOrtho();
void GL_PopOrtho();
// 1 on success; a push onto a full stack is refused with a report (0).
int glAlphaTestPushEXT();
// 0 on an empty stack.
int glAlphaTestPopEXT();

void glForceDepthWriteEXT(u8 on);
u8 doForceDepthWriteEXT();
// While held, mesh materials keep culling and depth writes off for their
// draws (a mirrored draw: its matrix flips the winding, and the image must
// not hide what stands behind the mirror).
void glHoldMirrorDrawEXT(u8 on);
u8 doHoldMirrorDrawEXT();
int pglIsColorOverridden();

// ---- Scene set-up ---------------------------------------------------------------

struct Scene;
struct Mesh3d_Wii;
struct Mesh3dMaterial;
struct V_t;

void Scene_SetViewport(Scene* s, int x, int y, int w, int h);
// Material colours white, the ambient (Meadow_Ambient), lighting off, and
// the world-to-camera matrix on the normal stack for positional lights.
void Scene_LightSetup(Scene* s);
// The frame's projection, view, depth, alpha, fog, lights and tint quad.
void Scene_Render(Scene* s);

// ---- Faded meshes ------------------------------------------------------------------

// Draws mesh from caller-owned positions and normals (host-order, one per
// vertex of its mesh data; normals may be null) with a fixed alpha.
void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, V_t* positions, V_t* normals, f32 alpha, u32 unused);
u32 SetupMeshGroup_Wii(const Mesh3dMaterial* material, bool fogWasOn, f32* unused);
// Host: frees the path's big-endian array copies (with _glShadowMap_HostFree).
void Mesh3d_HostFreeFadeArrays();
