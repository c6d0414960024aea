// The overlay's stereoscopic settings (see overlay.h).

#include "ui/overlay.h"

bool Overlay::bis3dEffectEnabled = false;
bool Overlay::bIsHalfToningEnabled = false;
f32 Overlay::vColorScheme = 100.0f;
f32 Overlay::vCameraDistance = 0.02f;
f32 Overlay::vFrustumSkewValue = 0.001f;
