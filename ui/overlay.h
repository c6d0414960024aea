// The overlay's stereoscopic settings, read by the render manager every
// frame, and the script functions that set them. Only these exist so far;
// the overlay itself (layers, elements, its script class) is built later.
// Main thread only.
#pragma once

#include "host/types.h"

class Overlay {
 public:
  static bool bis3dEffectEnabled;    // draw the two-eye stereo pass
  static bool bIsHalfToningEnabled;  // anaglyph copy instead of two textures
  static f32 vColorScheme;           // above 0.5 red/cyan, else blue/yellow
  static f32 vCameraDistance;        // half the distance between the eyes
  static f32 vFrustumSkewValue;      // window shift of each eye, near-plane units

  // Registers "overlay_set3deffectenabled", "overlay_set3dhalftoningenabled",
  // "overlay_set3dcolorscheme", "overlay_set3dcameradistance" and
  // "overlay_set3dskewvalue" with the script manager; nothing without one.
  static void RegisterStereoScriptFunctions();

  // Each takes one number; the two switches store whether it is non-zero.
  // A missing or non-number argument changes nothing (VM::Error). Nil.
  static void DSet3dEffectEnabled(int nArgs, int resultSlot);
  static void DSet3dHalfToningEnabled(int nArgs, int resultSlot);
  static void DSet3dColorScheme(int nArgs, int resultSlot);
  static void DSet3dCameraDistance(int nArgs, int resultSlot);
  static void DSet3dSkewValue(int nArgs, int resultSlot);
};
