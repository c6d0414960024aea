// The overlay's stereoscopic settings (see overlay.h): the render
// manager's fields, set by the class natives in overlay_natives_cursor.cpp.

#include "gfx/rendermgr.h"
#include "ui/overlay.h"

bool& Overlay::bis3dEffectEnabled = RenderMgr_stereoHost.effectEnabled;
bool& Overlay::bIsHalfToningEnabled = RenderMgr_stereoHost.halfToning;
f32& Overlay::vColorScheme = RenderMgr_stereoHost.colorScheme;
f32& Overlay::vCameraDistance = RenderMgr_stereoHost.cameraDistance;
f32& Overlay::vFrustumSkewValue = RenderMgr_stereoHost.frustumSkew;
