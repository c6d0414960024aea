// RopeComponent ("rope"): a hanging rope of point masses joined by segments
// of fixed length, moved by damped Verlet steps under gravity and drawn as a
// thin black ribbon along a Catmull-Rom curve through the masses. Each end is
// pinned (the start to the object, the end one rope length along its forward
// axis) or free; freeing an end casts a ray down for a ground plane that the
// masses then stay above. Simulated and drawn only while on.
//
// A rope with fewer than one segment is inert; a zero-length segment is
// skipped by the constraint; a heavy mass of 0 or below is ignored. Main
// thread only.
#pragma once

#include "components/componentclass.h"
#include "components/componentsettings.h"
#include "core/brixmath.h"

struct RopeSettings {
  u32 isActive;
  u32 coiled;
  u32 onMsg;
  u32 offMsg;
  s32 segments;
  f32 length;
  u32 startFree;
  u32 freeStartMsg;
  u32 endFree;
  u32 freeEndMsg;
};
static_assert(sizeof(RopeSettings) == 40);

struct RopeMass {
  V_t pos;
  V_t prev;
};
static_assert(sizeof(RopeMass) == 24);

class RopeComponent : public ComponentWith<RopeComponent, RopeSettings> {
 public:
  static constexpr int TYPE = (int)0xB11ED737;
  static const ComponentStructDescEntry aStructDesc[];
  static constexpr int NUM_FIELDS = 10;
  static constexpr u32 RENDER_BIN = 9;
  static constexpr unsigned RAY_FILTER = 5;  // layer "layer_dynamic"
  static constexpr float RAY_EXTRA = 50.0f;  // the ray reaches this far below the rope's length
  static constexpr float HALF_WIDTH = 0.025f;

  RopeComponent(int name, ComponentContainer* owner, const void* defaults);
  ~RopeComponent() override;
  void Init() override;
  void Update(float dt) override;
  int Render(int pass) override;
  void Message(int msg) override;
  unsigned PersistenceSize() override { return 20; }
  void* PersistenceSave(void* p) override;
  void* PersistenceLoad(void* p) override;
  void PersistenceReset() override;

  void FreeStart(int castRay);
  void FreeEnd(int castRay);
  void AddMass(float mass, float distance);
  void GetPositionOnRope(V_t* out, float distance) const;
  void Lock();
  void Unlock();
  static void RenderCallBack(void* rope);
  // The ribbon's strip, vertex by vertex: pairs 0.05 apart across the
  // camera's view axis, at each mass and four curve points between.
  void RibbonVertices(void (*emit)(const V_t& p, void* user), void* user) const;

  bool IsOn() const { return mOn != 0; }
  bool IsStartFree() const { return mStartFree != 0; }
  bool IsEndFree() const { return mEndFree != 0; }
  bool HasGround() const { return mGround != 0; }
  u32 GetNumMasses() const { return mNumMasses; }
  RopeMass* GetMass(u32 i) { return &mpMasses[i]; }
  float GetSegmentLength() const { return mSegmentLength; }
  const V_t& GetEndPoint() const { return mEndPoint; }
  const V_t& GetGroundNormal() const { return mGroundNormal; }
  float GetGroundDistance() const { return mGroundDistance; }
  int GetLockCount() const { return (int)mLockCount; }
  int GetHeavyIndex() const { return mHeavyIndex; }
  // The number of rays cast by freeing ends so far (all ropes).
  static int sRaysCast;

 private:
  void Release();
  void FreeEnd(u8* flag, u32 mass, int castRay);
  void UpdateEnds(bool movePinned);
  void DrawRibbon();

  u32 mLockCount = 0;
  u8 mOn = 0;
  u8 mStartFree = 0;
  u8 mEndFree = 0;
  u8 mGround = 0;
  f32 mSegmentLength = 0.0f;
  u32 mNumMasses = 0;
  RopeMass* mpMasses = nullptr;
  V_t mStartControl{0, 0, 0};
  V_t mEndControl{0, 0, 0};
  V_t mEndPoint{0, 0, 0};
  V_t mGroundNormal{0, 0, 0};
  f32 mGroundDistance = 0.0f;
  f32 mHeavyWeight = 1.0f;
  s32 mHeavyIndex = -1;
};

// Referenced by whoever needs the factory linked in (it registers itself).
void RopeComponentFactoryForceLink();
