// LensFlareComponent: while on and while its container's position is
// within the camera's view cone, draws up to four textured elements in
// screen space along the line through the screen centre, each mirrored
// about the centre. "start" and "stop" switch it; it keeps no state.
// Main thread only.
#pragma once

#include "components/componentclass.h"

struct LensFlareComponentSettings {
  s32 on;  // written by "start" and "stop"
  s32 present[4];
  f32 sizeFactor;
  s32 texture[4];
  s32 onMessage;   // not used
  s32 offMessage;  // not used
};
static_assert(sizeof(LensFlareComponentSettings) == 48, "the lens-flare settings record is 48 bytes");

class LensFlareComponent : public ComponentWith<LensFlareComponent, LensFlareComponentSettings> {
 public:
  static constexpr int TYPE = (int)0x9C2C65F4;
  static constexpr int NUM_FIELDS = 12;
  static const ComponentStructDescEntry* const aStructDesc;  // aLensFlareDesc
  static constexpr u32 MAX_ELEMENTS = 4;

  using ComponentWith::ComponentWith;
  // The element count: the number of the last present element.
  void Init() override;
  void Update(float dt) override;
  // While on and in view queues the flare in bin 13 and gives 1; else 0.
  int Render(int pass) override;
  void Message(int msg) override;

  bool IsOn() const { return mSettings.on != 0; }
  bool IsInView() const { return mInView != 0; }
  u32 GetNumElements() const { return mNumElements; }

 private:
  static void DrawCB(void* user);
  void Draw();

  u32 mInView = 0;
  u32 mNumElements = 0;
};

extern const ComponentStructDescEntry aLensFlareDesc[LensFlareComponent::NUM_FIELDS];

void LensFlareComponentFactoryForceLink();
