// Trees: clouds of alpha-tested, crossed cards from a baked particle record,
// swaying with a global time. The manager keeps trees grouped by texture and
// queues one render-bin callback per tree. Main thread only.
#pragma once

#include "core/brixmath.h"
#include "host/types.h"

// Baked, big-endian: count, texture name, 8 unread bytes, then 16-byte
// particles (s16 z, y, x in 1/16; half width, blue, green, red, half height
// in 1/4096).
struct RomTreeParticles {
  u8 header[16];
};
static_assert(sizeof(RomTreeParticles) == 16);

u32 RomTreeParticles_Count(const RomTreeParticles* r);
u32 RomTreeParticles_Texture(const RomTreeParticles* r);

class TreeBase {
 public:
  TreeBase(const Mtx_t* world, const RomTreeParticles* particles);
  void SetVisible(u32 visible);
  void Render();
  V_t GetPos() const;
  const f32* GetCullSphere() const { return mSphere; }
  // Host: called after each draw that drew the cards (null: none).
  void HostSetDrawnCB(void (*cb)(void* user), void* user) {
    mpfHostDrawn = cb;
    mpHostDrawnUser = user;
  }

  Mtx_t mWorld;
  const RomTreeParticles* mpParticles;
  u32 mFlags = 1;
  f32 mSphere[4];
  void (*mpfHostDrawn)(void* user) = nullptr;
  void* mpHostDrawnUser = nullptr;
};

class TreeMgr {
 public:
  static constexpr int kMaxTrees = 500;

  // The manager, made once; null (reported) when memory runs out.
  static TreeMgr* Create();
  static void Destroy();
  // Null (with a report) when the list is full; null when memory runs out.
  TreeBase* AddTree(const Mtx_t* world, const RomTreeParticles* particles);
  void RemoveTree(TreeBase* tree);
  void Update(float dt);
  void Render();

  static TreeMgr* spTreeMgr;

  f32 mTime = 0.0f;
  int mCount = 0;
  TreeBase* mapTrees[kMaxTrees] = {};

 private:
  TreeMgr() = default;
  ~TreeMgr();
};

void Tree_RenderCB(void* tree);
