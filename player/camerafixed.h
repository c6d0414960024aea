// CameraFixed: the player manager's camera id 2, held at a fixed offset in
// the player's own frame and looking at another offset in that frame, so it
// turns with the player. Eye and look-at point follow their targets with a
// lag of t = dt / "LagTime" of the remaining distance per update (not capped:
// a frame longer than the lag time overshoots and settles back). Its scene
// camera stays in mode 2 (explicit eye and look-at point). Switching to it
// is a cut. Scripts reach it as "fixedcam" (11 natives). Main thread only.
#pragma once

#include <cstddef>

#include "player/basecamera.h"

// The "fixedcamera" desc record (its table lists the fields in another order).
struct FixedCamDesc {
  f32 camLeftOffset;     // "camleftoffset"
  f32 camUpOffset;       // "camupoffset"
  f32 camFwdOffset;      // "camfwdoffset"
  f32 lookAtLeftOffset;  // "lookatleftoffset"
  f32 lookAtUpOffset;    // "lookatupoffset"
  f32 lookAtFwdOffset;   // "lookatfwdoffset"
  f32 lagTime;           // "LagTime"
};
static_assert(sizeof(FixedCamDesc) == 28, "the fixedcamera desc record is 28 bytes");

constexpr u32 FIXEDCAMERA_DESC_TYPE = 0xD8432A6F;

// Registers the "fixedcamera" desc type (8 entries).
void FixedCamDesc_Register();

class CameraFixed : public BaseCamera {
 public:
  static constexpr u32 TYPE = 0x4907C265;  // "camerafixed"

  // Offsets and lag from the "fixedcamera" desc (its defaults, reported once,
  // when it is not loaded); eye and look-at point straight on their targets.
  explicit CameraFixed(const Mtx_t* m);

  // Nothing while locked; the input is not used.
  void Update(PlayerInput* input, float dt) override;
  // Takes from's player matrix and look-at point, then Reset: a cut.
  void Blend(const BaseCamera* from) override;
  // Eye and look-at point straight on their targets.
  void Reset(int how) override;
  void DoAction(PlayerModes) override {}

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();

  // Offsets along the player matrix's rows 0 (left), 1 (up), 2 (forward).
  f32 mEyeLeft, mEyeUp, mEyeFwd;
  f32 mLookAtLeft, mLookAtUp, mLookAtFwd;
  f32 mLagTime;
  u32 mUnused;
  const FixedCamDesc* mpFixedDesc;

 private:
  void Targets(V_t* eye, V_t* lookAt) const;
};
