// The render manager and its bins (see rendermgr.h).

#include "gfx/rendermgr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/brixheap.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "script/scriptargs.h"
#include "gfx/matrix.h"
#include "gfx/meadow.h"
#include "gfx/mesh3d_wii.h"
#include "gfx/scene.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"

// Collects draw requests into numbered bins and draws them under a distance fog that fades over
// time. An add call takes the next record from one shared pool and appends a pointer to it to a
// bin; RenderMgr_Render sorts the bins, draws them in index order and, in flush mode, resets bins
// and pool together. The fog setter writes target values, and RenderMgr_Update moves the current
// values toward them, so a new fog shows only as updates run. RenderMgr_New has to succeed first:
// without the singleton, adding, updating and rendering return at once.
RenderMgr* RenderMgr_pSingleton = nullptr;
u32 g_threeDeePass[2] = {0, 0};

f32 fog_start[2] = {10.0f, 10.0f};
f32 fog_end[2] = {400.0f, 400.0f};
f32 fog_color[2][4] = {{0.094f, 0.078f, 0.086f, 1.0f}, {0.094f, 0.078f, 0.086f, 1.0f}};
f32 fog_d_start[2] = {10.0f, 10.0f};
f32 fog_d_end[2] = {400.0f, 400.0f};
f32 fog_d_color[2][4] = {{0.094f, 0.078f, 0.086f, 1.0f}, {0.094f, 0.078f, 0.086f, 1.0f}};

namespace {

// Nothing that drawing depends on happens in these.
void ShadowMapCreate_Pre(ObjBin*) {}
void ShadowMapCreate_Post(ObjBin*) {}
void ShadowVol_Pre(ObjBin*) {}
void ShadowVol_Post(ObjBin*) {}

struct BinDesc {
  u32 id, capacity, flags;
  void (*pre)(ObjBin*);
  void (*post)(ObjBin*);
};

// Each id equals its row index and is used as the index into RenderMgr::bins, so ids must stay
// unique and below RENDERMGR_NUM_BINS. The capacities add up to 2012 against 1000 pool records, so
// the pool can run out before the bins are full.
const BinDesc RenderMgr_Desc[RENDERMGR_NUM_BINS] = {
    {0, 10, 2, ShadowMapCreate_Pre, ShadowMapCreate_Post},
    {1, 5, 0, nullptr, nullptr},
    {2, 290, 1, nullptr, nullptr},
    {3, 300, 0, nullptr, nullptr},
    {4, 100, 0, nullptr, nullptr},
    {5, 375, 0, nullptr, nullptr},
    {6, 290, 1, nullptr, nullptr},
    {7, 10, 0, nullptr, nullptr},
    {8, 200, 0, nullptr, nullptr},
    {9, 250, 1, nullptr, nullptr},
    {10, 32, 1, nullptr, nullptr},
    {11, 60, 0, ShadowVol_Pre, ShadowVol_Post},
    {12, 10, 0, nullptr, nullptr},
    {13, 20, 0, nullptr, nullptr},
    {14, 20, 0, nullptr, nullptr},
    {15, 20, 0, nullptr, nullptr},
    {16, 20, 0, nullptr, nullptr},
};

void* gStereoBuffers[2] = {nullptr, nullptr};

bool BinDrawsWithoutFog(u32 id) { return id == 2 || id == 6 || id == 13 || id == 14 || id == 15; }

// Leaving out the square root keeps the same far-to-near order. The eye is read when the object is
// added, so the camera should be published before that.
f32 SquaredDistanceToEye(f32 x, f32 y, f32 z) {
  f32 dx = x - Meadow_CamEye.x, dy = y - Meadow_CamEye.y, dz = z - Meadow_CamEye.z;
  return dx * dx + dy * dy + dz * dz;
}

// The next pool record for bin, appended to it; null when refused.
RenderObj* TakeRecord(RenderMgr* mgr, u32 bin) {
  if (bin < mgr->skippedBins || bin >= RENDERMGR_NUM_BINS) return nullptr;
  if (mgr->poolUsed >= mgr->poolCapacity) return nullptr;
  RenderObj* obj = &mgr->pool[mgr->poolUsed++];
  ObjBin_Add(mgr->bins[bin], obj);
  return obj;
}

// Copes with a half-built manager: the bins not yet made are null, which ObjBin_Delete accepts.
// The stereo textures are released even when mgr is null.
void FreeAll(RenderMgr* mgr) {
  for (int i = 0; i < 2; i++) {
    if (g_threeDeePass[i]) glDeleteTextures(1, &g_threeDeePass[i]);
    g_threeDeePass[i] = 0;
    Mem_Free(gStereoBuffers[i]);
    gStereoBuffers[i] = nullptr;
  }
  if (!mgr) return;
  for (ObjBin* bin : mgr->bins) ObjBin_Delete(bin);
  Mem_Free(mgr->pool);
  Mem_Free(mgr);
}

bool MakeStereoTextures() {
  glGenTextures(2, g_threeDeePass);
  u32 w = (u32)ORTHO_SD_W, h = (u32)ORTHO_SD_H;
  for (int i = 0; i < 2; i++) {
    gStereoBuffers[i] = _Mem_AllocAlign(3 * w * h, 7);
    glBindTexture(0, g_threeDeePass[i]);
    // Returning false here may leave one or both textures made; RenderMgr_New then calls FreeAll,
    // which releases them.
    if (!gStereoBuffers[i] || !_glTextureManager_Find(g_threeDeePass[i])) return false;
    glTexImage2D(0, 0, GX_TF_RGB565, w, h, 0, GX_TF_RGB565, 1, gStereoBuffers[i]);
    glTexParameteri(0, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(0, GL_TEXTURE_WRAP_T, 0);
    glTexParameteri(0, GL_TEXTURE_MIN_FILTER, 0);
    glTexParameteri(0, GL_TEXTURE_MAG_FILTER, 0);
  }
  return true;
}

bool ValidSet(u32 set, const char* who) {
  if (set < 2) return true;
  OSReport("%s - Error, fog set %u refused\n", who, set);
  return false;
}

// Moves at a constant rate and stops exactly on the target instead of swinging around it. At speed
// 300 and dt 1/60 a step is 5 units, so 10 reaches 400 in about 78 steps.
void FadeTo(f32& current, f32 target, f32 speed, f32 dt) {
  if (target > current) {
    current += speed * dt;
    if (current > target) current = target;
  } else if (target < current) {
    current -= speed * dt;
    if (current < target) current = target;
  }
}

}  // namespace

RenderMgr* RenderMgr_New() {
  RenderMgr* mgr = static_cast<RenderMgr*>(_Mem_AllocAlign(sizeof(RenderMgr), 4));
  bool ok = mgr != nullptr;
  if (mgr) {
    // The zeroed bin pointers are what lets FreeAll run after a failure partway through the loop
    // below.
    memset(mgr, 0, sizeof(*mgr));
    mgr->poolCapacity = RENDERMGR_POOL_SIZE;
    mgr->mode = RENDERMGR_FLUSH;
    mgr->fogFadeTime = 0.5f;
    mgr->fogDistanceSpeed = 300.0f;
    mgr->pool = static_cast<RenderObj*>(_Mem_AllocAlign(sizeof(RenderObj) * RENDERMGR_POOL_SIZE, 4));
    ok = mgr->pool != nullptr;
    for (u32 i = 0; ok && i < RENDERMGR_NUM_BINS; i++) {
      const BinDesc& d = RenderMgr_Desc[i];
      mgr->bins[d.id] = ObjBin_New(d.id, d.capacity, d.flags, d.pre, d.post);
      ok = mgr->bins[d.id] != nullptr;
    }
  }
  ok = ok && MakeStereoTextures();
  if (!ok) {
    // The add and render operations rely on every bin: no manager at all.
    OSReport("RenderMgr_New - Error, no memory\n");
    FreeAll(mgr);
    mgr = nullptr;
  }
  RenderMgr_pSingleton = mgr;
  return mgr;
}

void RenderMgr_HostDestroy() {
  if (RenderMgr_pSingleton) FreeAll(RenderMgr_pSingleton);
  RenderMgr_pSingleton = nullptr;
}

// The matrix is copied, so the caller may change it afterwards, but the mesh is kept by pointer
// and must live until the render. Row 3 of the matrix holds the translation, which serves as the
// object's position for the sort key.
void RenderObj_AddMtx(u32 bin, u16 flags, Mesh3d_Wii* mesh, const Mtx_t* world) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  RenderObj* obj = TakeRecord(mgr, bin);
  if (!obj) return;
  obj->kind = RENDEROBJ_MESH;
  obj->reserved = 0;
  obj->flags = flags;
  obj->key = SquaredDistanceToEye(world->m[3][0], world->m[3][1], world->m[3][2]);
  obj->target.mesh = mesh;
  obj->payload.world = *world;
}

void RenderObj_AddCB(u32 bin, u16 flags, void (*fn)(void*), void* user, const V_t* position) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  RenderObj* obj = TakeRecord(mgr, bin);
  if (!obj) return;
  obj->kind = RENDEROBJ_CALLBACK;
  obj->reserved = 0;
  obj->flags = flags;
  // Without a position the key is 0, the nearest possible, so a sorted bin draws the callback
  // after its farther objects.
  obj->key = position ? SquaredDistanceToEye(position->x, position->y, position->z) : 0.0f;
  obj->target.fn = fn;
  obj->payload.cb.user = user;
  obj->payload.cb.zero = 0;
}

// Affects later add calls only; records already in a skipped bin are still drawn. The value stays
// in force until it is set again.
void RenderMgr_SkipFirstBins(u32 n) {
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->skippedBins = n;
}

void RenderMgr_SetFog(u32 set, f32 start, f32 end, const V_t* colour) {
  if (!ValidSet(set, "RenderMgr_SetFog")) return;
  fog_d_start[set] = start;
  fog_d_end[set] = end;
  fog_d_color[set][0] = colour->x;
  fog_d_color[set][1] = colour->y;
  fog_d_color[set][2] = colour->z;
}

// With copyCurrent the new set starts from the fog now on screen and fades from there to its own
// targets; without it the fog jumps to the new set's current values.
void RenderMgr_ChooseFogSet(u32 set, int copyCurrent) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr || !ValidSet(set, "RenderMgr_ChooseFogSet") || set == mgr->currentFogSet) return;
  if (copyCurrent) {
    u32 old = mgr->currentFogSet;
    fog_start[set] = fog_start[old];
    fog_end[set] = fog_end[old];
    for (int i = 0; i < 3; i++) fog_color[set][i] = fog_color[old][i];
  }
  mgr->currentFogSet = set;
}

// The time divides the colour step in RenderMgr_Update, so a larger value fades more slowly. It
// does not affect the start and end distances.
void RenderMgr_SetFogFadeSpeed(f32 time) {
  if (RenderMgr_pSingleton) RenderMgr_pSingleton->fogFadeTime = time;
}

u32 RenderMgr_IsFinishMove() { return RenderMgr_pSingleton ? RenderMgr_pSingleton->mode & RENDERMGR_FINISHMOVE : 0; }

void RenderMgr_Update(f32 dt) {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  for (int s = 0; s < 2; s++) {
    FadeTo(fog_start[s], fog_d_start[s], mgr->fogDistanceSpeed, dt);
    FadeTo(fog_end[s], fog_d_end[s], mgr->fogDistanceSpeed, dt);
    for (int i = 0; i < 4; i++) {
      f32 diff = fog_d_color[s][i] - fog_color[s][i];
      // The step is a share of the remaining gap, so the fade slows as it nears the target: with
      // dt 1/60 and a fade time of 0.5 it covers 1/30 of the gap. When dt reaches the fade time,
      // or the time is 0, the comparison fails and the whole gap is taken.
      f32 step = dt * diff / mgr->fogFadeTime;
      fog_color[s][i] += fabsf(step) < fabsf(diff) ? step : diff;
    }
  }
}

void RenderMgr_Render() {
  RenderMgr* mgr = RenderMgr_pSingleton;
  if (!mgr) return;
  u32 set = mgr->currentFogSet;
  glFogf(15, fog_start[set]);
  glFogf(16, fog_end[set]);
  glFogi(0, 0);
  glFogfv(0, fog_color[set]);
  glEnable(GL_FOG);
  // Sorting ahead of the branch gives the stereo pass and the plain pass the same order.
  for (ObjBin* bin : mgr->bins) ObjBin_Sort(bin);
  if (RenderMgr_stereoHost.effectEnabled) {
    RenderMgr_RenderStereo(mgr);
  } else {
    for (u32 i = 0; i < RENDERMGR_NUM_BINS; i++) {
      // Runs between bin 0, which has the shadow map callbacks, and bin 1, even when both bins are
      // empty.
      if (i == 1) SetupDepthShadowMapTextures();
      ObjBin_Render(mgr->bins[i], mgr->mode & RENDERMGR_FINISHMOVE, mgr->mode & RENDERMGR_FINISHMOVE_ONLY);
    }
  }
  glDisable(GL_FOG);
  // Both resets belong together: entries point into the pool, so rewinding the pool alone would
  // let new records overwrite ones still listed in a bin.
  if (mgr->mode & RENDERMGR_FLUSH) {
    for (ObjBin* bin : mgr->bins) ObjBin_Flush(bin);
    mgr->poolUsed = 0;
  }
}

// ---- Bins ---------------------------------------------------------------------------

ObjBin* ObjBin_New(u32 id, u32 capacity, u32 flags, void (*pre)(ObjBin*), void (*post)(ObjBin*)) {
  ObjBin* bin = static_cast<ObjBin*>(_Mem_Alloc(sizeof(ObjBin)));
  if (!bin) return nullptr;
  // A capacity of 0 still gets one slot, so a null result can only mean that the allocation
  // failed.
  bin->entries = static_cast<RenderObj**>(_Mem_Alloc(sizeof(RenderObj*) * (capacity ? capacity : 1)));
  if (!bin->entries) {
    Mem_Free(bin);
    return nullptr;
  }
  bin->id = id;
  // ObjBin_Render ignores a bin without the enabled bit, and the descriptor table does not supply
  // it.
  bin->flags = flags | OBJBIN_ENABLED;
  bin->capacity = capacity;
  bin->count = 0;
  bin->pre = pre;
  bin->post = post;
  return bin;
}

void ObjBin_Delete(ObjBin* bin) {
  if (!bin) return;
  Mem_Free(bin->entries);
  Mem_Free(bin);
}

void ObjBin_Add(ObjBin* bin, RenderObj* obj) {
  if (bin->count < bin->capacity) bin->entries[bin->count++] = obj;
}

int RenderHdr_Cmp1(const void* a, const void* b) {
  const RenderObj* ra = *static_cast<RenderObj* const*>(a);
  const RenderObj* rb = *static_cast<RenderObj* const*>(b);
  // Truncation toward zero, saturating as the console's conversion does.
  return ScriptArgs_Trunc((rb->key - ra->key) * 100.0f);
}

void ObjBin_Sort(ObjBin* bin) {
  if (!(bin->flags & OBJBIN_SORT) || bin->count < 2) return;
  qsort(bin->entries, bin->count, sizeof(RenderObj*), RenderHdr_Cmp1);
}

void ObjBin_Render(ObjBin* bin, u32 passFinishMove, u32 passFinishMoveOnly) {
  if (!(bin->flags & OBJBIN_ENABLED)) return;
  if (bin->count == 0 && !(bin->flags & OBJBIN_ALWAYS_CALLBACKS)) return;
  bool fogOff = false;
  // Fog is turned back on at the end only if it was on here, so a caller that draws without fog
  // keeps it off.
  if (BinDrawsWithoutFog(bin->id) && glIsEnabled(GL_FOG)) {
    glDisable(GL_FOG);
    fogOff = true;
  }
  if (bin->id == 3) glForceDepthWriteEXT(1);
  if (bin->pre) bin->pre(bin);
  for (u32 i = 0; i < bin->count; i++) {
    RenderObj* obj = bin->entries[i];
    // A record flagged HIDDEN needs passFinishMove, and under passFinishMoveOnly a record must
    // also carry SHOWN. Unflagged records are therefore drawn except in the finishing-move-only
    // view.
    if (!passFinishMove && (obj->flags & RENDEROBJ_FINISHMOVE_HIDDEN)) continue;
    if (passFinishMoveOnly && !(obj->flags & RENDEROBJ_FINISHMOVE_SHOWN)) continue;
    if (obj->kind == RENDEROBJ_MESH) {
      const f32* world = &obj->payload.world.m[0][0];
      glPushMultMatrixf(world);
      // Cleared again after the mesh so that a following callback does not see a stale object
      // matrix. Callbacks get no world matrix pushed and must place their own drawing.
      wiiglSetCurrentObjectMatrix(&obj->payload.world);
      Mesh3d_Render(obj->target.mesh);
      wiiglSetCurrentObjectMatrix(nullptr);
      glPopMatrix();
    } else {
      obj->target.fn(obj->payload.cb.user);
    }
  }
  if (bin->post) bin->post(bin);
  if (bin->id == 3) glForceDepthWriteEXT(0);
  if (fogOff) glEnable(GL_FOG);
}

void ObjBin_Flush(ObjBin* bin) { bin->count = 0; }
