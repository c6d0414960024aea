// The render manager: during the update part of a frame, game objects add
// render objects (a mesh with a world matrix, or a callback with user data)
// to 17 numbered bins; RenderMgr_Render draws the bins in number order after
// the scene set-up and empties them. Nothing is kept between frames: a pool
// record is valid from its add call to the end of that frame's render. The
// manager also owns the frame's distance fog (two fog sets that fade toward
// their targets) and the two eye textures of the stereoscopic pass.
//
// A C-style singleton (RenderMgr_pSingleton), created once. Fixed
// capacities, no allocation per frame. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct Mesh3d_Wii;

constexpr u32 RENDERMGR_NUM_BINS = 17;
constexpr u32 RENDERMGR_POOL_SIZE = 1000;

enum RenderObjKind : u8 { RENDEROBJ_MESH = 0, RENDEROBJ_CALLBACK = 1 };

// Flag values read by the pass filter of ObjBin_Render.
enum RenderObjFlags : u16 {
  RENDEROBJ_FINISHMOVE_HIDDEN = 2,  // drawn only while the finishing-move view is on
  RENDEROBJ_FINISHMOVE_SHOWN = 4,   // drawn in the finishing-move-only view
};

struct RenderObj {
  u8 kind;
  u8 reserved;
  u16 flags;
  f32 key;  // squared distance from the camera eye
  union {
    Mesh3d_Wii* mesh;
    void (*fn)(void*);
  } target;
  union {
    Mtx_t world;  // kind 0, by value
    struct {
      void* user;
      u32 zero;
    } cb;
  } payload;
};

struct ObjBin {
  u32 id;
  u32 flags;  // 1 sorted far to near, 2 pre/post even when empty, 4 enabled
  u32 capacity;
  u32 count;
  RenderObj** entries;
  void (*pre)(ObjBin*);
  void (*post)(ObjBin*);
};

enum ObjBinFlags : u32 { OBJBIN_SORT = 1, OBJBIN_ALWAYS_CALLBACKS = 2, OBJBIN_ENABLED = 4 };

enum RenderMgrMode : u32 {
  RENDERMGR_FLUSH = 1,
  RENDERMGR_FINISHMOVE = 2,
  RENDERMGR_FINISHMOVE_ONLY = 4,
};

struct RenderMgr {
  ObjBin* bins[RENDERMGR_NUM_BINS];
  u32 poolCapacity;
  u32 poolUsed;
  RenderObj* pool;
  u32 mode;
  u32 currentFogSet;
  f32 fogFadeTime;
  f32 fogDistanceSpeed;
  u32 skippedBins;
};

extern RenderMgr* RenderMgr_pSingleton;
extern u32 g_threeDeePass[2];

// Fog sets: current and target values, indexed by set (0 or 1).
extern f32 fog_start[2], fog_end[2], fog_color[2][4];
extern f32 fog_d_start[2], fog_d_end[2], fog_d_color[2][4];

// Creates the singleton; null (and nothing kept) when memory runs out.
RenderMgr* RenderMgr_New();
// Host: frees the singleton and its textures, so a test can start again.
void RenderMgr_HostDestroy();

// Dropped without a message when there is no manager, the bin is skipped or
// out of range, or the frame's 1,000 records are used. A full bin still uses
// a record (not drawn).
void RenderObj_AddMtx(u32 bin, u16 flags, Mesh3d_Wii* mesh, const Mtx_t* world);
void RenderObj_AddCB(u32 bin, u16 flags, void (*fn)(void*), void* user, const V_t* position);

void RenderMgr_SkipFirstBins(u32 n);
// Sets other than 0 and 1 are refused with a report.
void RenderMgr_SetFog(u32 set, f32 start, f32 end, const V_t* colour);
void RenderMgr_ChooseFogSet(u32 set, int copyCurrent);
void RenderMgr_SetFogFadeSpeed(f32 time);
u32 RenderMgr_IsFinishMove();
void RenderMgr_Update(f32 dt);
void RenderMgr_Render();

// Bins (used by the manager).
ObjBin* ObjBin_New(u32 id, u32 capacity, u32 flags, void (*pre)(ObjBin*), void (*post)(ObjBin*));
void ObjBin_Delete(ObjBin* bin);
void ObjBin_Add(ObjBin* bin, RenderObj* obj);
void ObjBin_Sort(ObjBin* bin);
void ObjBin_Render(ObjBin* bin, u32 passFinishMove, u32 passFinishMoveOnly);
void ObjBin_Flush(ObjBin* bin);
int RenderHdr_Cmp1(const void* a, const void* b);

// The two-eye pass of RenderMgr_Render while the overlay's 3-D effect is on
// (stereo.cpp).
void RenderMgr_RenderStereo(RenderMgr* mgr);

// Host: the stereoscopic settings that the render manager reads every frame.
// They are owned here so that gfx/ need not reach up into ui/; the overlay's
// names for them (Overlay::bis3dEffectEnabled and the rest) refer to these
// fields, and its script functions write them. Main thread.
struct StereoSettingsHost {
  bool effectEnabled = false;  // draw the two-eye stereo pass
  bool halfToning = false;     // anaglyph copy instead of two textures
  f32 colorScheme = 100.0f;    // above 0.5 red/cyan, else blue/yellow
  f32 cameraDistance = 0.02f;  // half the distance between the eyes
  f32 frustumSkew = 0.001f;    // window shift of each eye, near-plane units
};
extern StereoSettingsHost RenderMgr_stereoHost;
