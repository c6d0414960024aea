// VirtualKeyboardElementDesc: the "virtualkeyboardelement" descriptor record
// (204 bytes, host order once loaded): the placement and look of the
// on-screen keyboard. Positions and sizes are fractions of the 640 x 480
// design area; textures are name hashes (0 none); booleans are 32-bit words.
// Read-only after its fix-up. Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"

struct VirtualKeyboardElementDesc {
  u32 qwertykb;  // "type"
  // "settings"
  f32 x, y, xWide, yWide;
  f32 keySize, keySizeWide;
  f32 lineIndent;
  f32 keyGap, keyGapWide;
  f32 lineGap;
  u32 keyTexture;
  f32 keyAlpha, keySelectedAlpha;  // 0..255 in the file, 0..1 after the fix-up
  f32 textScale, textScaleWide;
  f32 highlightScale;
  f32 highlightValue;
  u32 highlightButton;
  // "specialkeys"
  f32 spaceWidth, spaceWidthWide;
  u32 spaceKeyTexture;
  f32 specialLeftX, specialRightX;
  f32 wideLeftX, wideRightX;
  f32 specialY, wideY;
  f32 specialWidth, wideWidth;
  u32 backKeyTexture, enterKeyTexture, shiftKeyTexture, cancelKeyTexture;
  u32 textEnabled;
  f32 specialTextScale, specialTextScaleWide;
  f32 highlightTextScale;
  // "input"
  f32 inputX, inputY, inputWidth, inputHeight;
  u32 inputTexture;
  // "background": "width" sizes the height and "height" the width.
  f32 bgX, bgY, bgWidth, bgHeight;
  u32 sideTexture;
  // "prompttext"
  f32 promptScale, promptX, promptY;
};
static_assert(sizeof(VirtualKeyboardElementDesc) == 204);
static_assert(offsetof(VirtualKeyboardElementDesc, spaceWidth) == 76);
static_assert(offsetof(VirtualKeyboardElementDesc, inputX) == 152);
static_assert(offsetof(VirtualKeyboardElementDesc, bgX) == 172);
static_assert(offsetof(VirtualKeyboardElementDesc, promptScale) == 192);

// Registers the "virtualkeyboardelement" desc type (57 field entries).
void VirtualKeyboardElementDesc_Register();
// Scales the two key opacities from 0..255 to 0..1.
void VirtualKeyboardElementDesc_Fixup(void* record);
