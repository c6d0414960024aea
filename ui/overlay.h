// The overlay's stereoscopic settings, read by the render manager every
// frame. Only these settings exist so far; the overlay itself (layers,
// elements, its script class and the natives that set these) is built later.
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
};
