// Decal manager: flat textured marks just above surfaces, grouped by texture
// (8 groups, each a ring of 100 where a new decal replaces the oldest), and
// up to 10 drips (a ring) running down from marks on near-vertical surfaces.
// Everything draws from one callback in render bin 8. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

struct DecalSource {
  V_t corner;
  V_t edge1;
  V_t edge2;
};
static_assert(sizeof(DecalSource) == 36);

struct DecalDrip {
  V_t p[8];
  u32 texture;
  f32 speed;
  f32 maxLength;
};

struct DecalGroup {
  u32 capacity;
  u32 count;
  u32 next;
  u32 texture;
  DecalSource* sources;
  V_t* quads;
};

class DecalMgr {
 public:
  static constexpr int kGroups = 8;
  static constexpr u32 kCapacity = 100;
  static constexpr u32 kDrips = 10;

  // The manager, made once; null (reported) when memory runs out.
  static DecalMgr* Create();
  static void Destroy();

  void AddDecal(const V_t* position, const V_t* normal, const V_t* up, float size, int texture, int dripTexture,
                float dripWidth, float dripSpeed, float dripLength);
  void Flush();
  void Update(float dt);
  void Render();
  static void RenderCB(DecalMgr* mgr);

  static DecalMgr* mpMgr;

  DecalGroup mGroups[kGroups];
  DecalDrip mDrips[kDrips];
  u32 mDripCount = 0;
  u32 mNextDrip = 0;
  u16* mpIndices = nullptr;
  f32* mpTexCoords = nullptr;

 private:
  DecalMgr();
  ~DecalMgr();
};
