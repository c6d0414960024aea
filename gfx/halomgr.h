// Halos: camera-facing hexagonal glows around lights, an optional reflection
// streak on a water plane and optional light trails smeared along the
// camera's recent motion. Halos are grouped by their "halodesc"; groups are
// culled every frame and drawn from three render-bin callbacks (glows and
// trails in bin 10, reflections in bin 3). Main thread only.
#pragma once

#include "core/brixmath.h"
#include "core/rominstance.h"
#include "host/types.h"

struct HashFixed;
struct XML;

constexpr u32 HALODESC_TYPE = 0x05487FC3;

struct HaloDesc {
  u32 name;
  u32 texture;
  u32 reflectionTexture;
  u32 trailTexture;
  f32 viewAngle;
  f32 lightAngle;
  f32 fadeMax;
  f32 fadeMin;
  f32 fadeSize;
  f32 zOffset;
  f32 colour[3];
  f32 radius;
};
static_assert(sizeof(HaloDesc) == 56);

int HaloDesc_ParseXML(XML* xml, void* record);
bool HaloDesc_Register();

struct HaloInstance {
  const RomHalo* halo;
  const Mtx_t* mtx;
  const f32* height;
  s16 culled;
  s16 reflectCulled;
};

class HaloGroup {
 public:
  static constexpr int kMaxHalos = 192;

  explicit HaloGroup(const HaloDesc* desc);
  ~HaloGroup();
  bool AddHalo(const RomHalo* halo, const Mtx_t* mtx, const f32* height);
  bool RemoveHalo(const RomHalo* halo);
  void Cull();
  void Render_Halo();
  void Render_Reflect();
  void Render_Trail();
  void RenderW32_Halo();
  void RenderW32_Reflect();
  void RenderW32_Trail();

  HaloInstance* mapHalos[kMaxHalos] = {};
  int mnHalos = 0;
  const HaloDesc* mpDesc;
};

class HaloMgr {
 public:
  // The manager, made once; null (reported) when memory runs out.
  static HaloMgr* Create();
  static void Destroy();
  static int AddHalo(const RomHalo* halo, const Mtx_t* mtx, const f32* height);
  static int RemoveHalo(const RomHalo* halo);
  static void Update(float dt);
  static void Render();
  // Also marks the trail history valid again.
  static void ResetHaloTrailHistory();
  static void EnableHaloTrails(int on);

  static HaloMgr* spHaloMgr;
  // 0 once a new view has started showing: the trail history is to be reset
  // (ResetHaloTrailHistory sets it back to 1).
  static int snTrailHistoryValid;

  struct FanVertex {
    V_t pos;
    f32 u;
    V_t dir;
    f32 v;
  };
  struct TrailWidth {
    V_t dir;
    f32 scale;
  };
  FanVertex maFan[8];
  TrailWidth maTrail[8];
  V_t maNear[8], maNearRel[8];
  V_t maFar[8], maFarRel[8];
  f32 mUnused = 0.0f;
  void** mpDescs = nullptr;
  int mnDescs = 0;
  HashFixed* mpGroups = nullptr;
  V_t mSortPos{0, 0, 0};
  int mHistoryIndex = 0;
  int mTrailsEnabled = 1;
  f32 mTrailTime = 0.0f;
  f32 mLastSample = 0.0f;
  f32 mSampleInterval = 0.01f;
  // Host: the records said to have come after the list was made (once each).
  u32 maHostUnlisted[8] = {};
  int mnHostUnlisted = 0;

 private:
  HaloMgr();
  ~HaloMgr();
};

void Halogroup_Delete_CB(HashFixed* tab, u32 key, void* group, void* user);
void Halogroup_Cull_CB(HashFixed* tab, u32 key, void* group, void* user);
void Halogroup_Render_Halo_CB(HashFixed* tab, u32 key, void* group, void* user);
void Halogroup_Render_Reflect_CB(HashFixed* tab, u32 key, void* group, void* user);
void Halogroup_Render_Trail_CB(HashFixed* tab, u32 key, void* group, void* user);
void RenderCB_Halo(void* mgr);
void RenderCB_Reflect(void* mgr);
void RenderCB_Trail(void* mgr);
