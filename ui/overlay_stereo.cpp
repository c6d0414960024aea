// The overlay's stereoscopic settings and their script functions (see
// overlay.h). The settings are the render manager's fields.

#include "gfx/rendermgr.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "ui/overlay.h"

bool& Overlay::bis3dEffectEnabled = RenderMgr_stereoHost.effectEnabled;
bool& Overlay::bIsHalfToningEnabled = RenderMgr_stereoHost.halfToning;
f32& Overlay::vColorScheme = RenderMgr_stereoHost.colorScheme;
f32& Overlay::vCameraDistance = RenderMgr_stereoHost.cameraDistance;
f32& Overlay::vFrustumSkewValue = RenderMgr_stereoHost.frustumSkew;

namespace {

// The number argument, or false (reported) when there is none.
bool NumberArg(int nArgs, int resultSlot, const char* name, f32* out) {
  VM::ReturnNil(resultSlot);
  if (nArgs < 1 || !VM::IsNumber(0)) {
    VM::Error("*** Overlay::%s - Error, syntax is %s(number) ***\n", name, name);
    return false;
  }
  *out = VM::GetNumber(0);
  return true;
}

}  // namespace

void Overlay::RegisterStereoScriptFunctions() {
  if (!DScriptMgr::IsCreated()) return;
  DScriptMgr::AddFunction("overlay_set3deffectenabled", 1, DSet3dEffectEnabled, nullptr);
  DScriptMgr::AddFunction("overlay_set3dhalftoningenabled", 1, DSet3dHalfToningEnabled, nullptr);
  DScriptMgr::AddFunction("overlay_set3dcolorscheme", 1, DSet3dColorScheme, nullptr);
  DScriptMgr::AddFunction("overlay_set3dcameradistance", 1, DSet3dCameraDistance, nullptr);
  DScriptMgr::AddFunction("overlay_set3dskewvalue", 1, DSet3dSkewValue, nullptr);
}

void Overlay::DSet3dEffectEnabled(int nArgs, int resultSlot) {
  f32 v;
  if (NumberArg(nArgs, resultSlot, "overlay_set3deffectenabled", &v)) bis3dEffectEnabled = v != 0.0f;
}

void Overlay::DSet3dHalfToningEnabled(int nArgs, int resultSlot) {
  f32 v;
  if (NumberArg(nArgs, resultSlot, "overlay_set3dhalftoningenabled", &v)) bIsHalfToningEnabled = v != 0.0f;
}

void Overlay::DSet3dColorScheme(int nArgs, int resultSlot) {
  NumberArg(nArgs, resultSlot, "overlay_set3dcolorscheme", &vColorScheme);
}

void Overlay::DSet3dCameraDistance(int nArgs, int resultSlot) {
  NumberArg(nArgs, resultSlot, "overlay_set3dcameradistance", &vCameraDistance);
}

void Overlay::DSet3dSkewValue(int nArgs, int resultSlot) {
  NumberArg(nArgs, resultSlot, "overlay_set3dskewvalue", &vFrustumSkewValue);
}
