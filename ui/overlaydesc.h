// OverlayDesc: the "overlay" descriptor record (364 bytes, host order once
// loaded) with the layout of the overlay's built-in pieces. Read-only after
// its fix-up. Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"

struct OverlayDesc {
  f32 fadeInRate, fadeOutRate, fadeFullTime;  // "fading"
  f32 fadeRed, fadeGreen, fadeBlue;
  f32 interactX, interactY, interactSize;  // "interacttext"
  u32 interactTex, interactPoiTex;
  f32 interactWidth, interactHeight;
  f32 subtitleY, subtitleX, subtitleWidth;  // "subtitles"
  u32 subtitleAlign;
  f32 subtitleSpacing, subtitleScale;
  f32 loadIconX, loadIconY, loadIconWidth, loadIconHeight;  // "loadicon"
  u32 loadIconTexture, loadIconHighlight;
  f32 promptStayTime, promptFadeTime;  // "startmissionprompticon"
  f32 promptX, promptY, promptWidth, promptHeight;
  u32 promptTexture;
  f32 contX, contY, contWidth, contHeight;  // "continueprompt"
  u32 contTexturePs2, contTextureWii, contText, contFont;
  f32 contColor[3];
  f32 contAlpha;
  f32 contStayTime, contFadeTime;
  u32 titleTop, titleBottom;  // "titletextures"
  u32 titleCenterCount;       // filled slots of titlecentertexture
  u32 titleCenterTexture[11];
  u32 enableTitleBackground, enableTitleCenter;
  u32 gameOverTop, gameOverBottom;
  f32 centerScaleWidth, centerScaleHeight;
  f32 centerYOffset;
  u32 cursor3dMesh;  // "3dcursor"
  f32 cursor3dPos[3];
  f32 cursor3dWidth, cursor3dHeight;
  f32 cursor3dAngle[3];
  f32 cursorSize;  // "cursor"
  f32 cursorXOffset, cursorYOffset;
  f32 cursorSafeFrameX, cursorSafeFrameY;
  u32 cursorTextureCount;  // filled slots of cursortexture
  struct {
    u32 texture, clickedTexture;
  } cursorTexture[4];
  f32 camSwitchFadingTime;
};
static_assert(sizeof(OverlayDesc) == 364);

// Registers the "overlay" desc type (83 field entries) with DescMgr.
void OverlayDesc_Register();
// Scales the continue prompt's colour and alpha from 0..255 to 0..1.
void OverlayDesc_Fixup(void* record);
static_assert(offsetof(OverlayDesc, subtitleY) == 52);
static_assert(offsetof(OverlayDesc, titleCenterTexture) == 196);
static_assert(offsetof(OverlayDesc, cursorSize) == 304);
static_assert(offsetof(OverlayDesc, cursorTexture) == 328);
