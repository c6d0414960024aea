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
int pglIsColorOverridden();

// Provided by the scene library and the shadow maps.
extern f32 ORTHO_W;
extern f32 ORTHO_H;
void ShadowMapMgr_GetShadowColor(u8& r, u8& g, u8& b, u8& a);
