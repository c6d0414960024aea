// BillboardComponent ("billboard"): rewrites its container's world matrix
// every frame so that the container faces the camera: fully, or turning
// about its own up axis only (upright), or facing a camera matrix that the
// caller gives (SetUserCamera; full billboards only). With the "scale"
// setting a full billboard keeps the container's own matrix under the
// facing rotation. While the camera is straight above or below an upright
// billboard, the container keeps its own orientation for that frame.
//
// No persistent image. Main thread only.
#pragma once

#include "components/componentclass.h"

struct BillboardComponentSettings {
  s32 upright;
  s32 keepOwnMatrix;  // "scale"
};
static_assert(sizeof(BillboardComponentSettings) == 8, "the billboard settings record is 8 bytes");

class BillboardComponent : public ComponentWith<BillboardComponent, BillboardComponentSettings> {
 public:
  static constexpr int TYPE = (int)0xF66C33F6;  // Keystone::Crc32("billboard")
  static constexpr int NUM_FIELDS = 2;
  static const ComponentStructDescEntry aStructDesc[NUM_FIELDS];

  BillboardComponent(int name, ComponentContainer* owner, const void* defaults);
  void Update(float dt) override;

  // on: face the translation of camera instead of the game camera.
  void SetUserCamera(int on, const Mtx_t* camera);
  bool IsUserCamera() const { return mUserCamera != 0; }

 private:
  s32 mUserCamera = 0;
  Mtx_t mUserCameraMtx;
  bool mReported = false;  // the first facing is reported once
};

// The upright facing shared with the hint icon: rows side, up, forward of a
// matrix at p that turns about up (the container's normalised y axis)
// towards the camera eye. False (nothing written) when the camera is
// straight above or below p. side is up x d, normalised when normalise.
bool Billboard_UprightFacing(const V_t* p, const V_t* containerY, bool normalise, Mtx_t* out);

void BillboardComponentFactoryForceLink();
