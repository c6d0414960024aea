// GL lights and material colours: eight GX light objects, the light-enable
// mask that the lighting capability hands to GX, the light-model ambient, the
// material colour, and specular highlights in the alpha of colour channel 0
// (read by the specular materials). Light numbers are 0-7; others are
// refused with a report. Main thread only.
#pragma once

#include "host/types.h"

enum GLLightParam : u32 {
  GL_DIFFUSE = 1,
  GL_POSITION = 3,
  GL_CONSTANT_ATTENUATION = 6,
  GL_LINEAR_ATTENUATION = 7,
  GL_QUADRATIC_ATTENUATION = 8,
};
enum GLMaterialParam : u32 { GL_MAT_AMBIENT = 0, GL_MAT_DIFFUSE = 1 };
constexpr u32 GL_MAX_LIGHTS = 8;

extern f32 s_fAttenuationNumerator;

void _glLighting_Init();
void glLightModelfv(u32 pname, const f32* rgba);
void glLightModeli(u32 pname, int value);
void glLightfv(u32 light, u32 pname, const f32* p);
void wiiglSetAttenuationNumerator(f32 a);
void wiiglEnableLight(u32 i);
void wiiglDisableLight(u32 i);
void wiiglSetupSpecularLight(u32 light, const f32* direction, f32 intensity);
void wiiglClearSpecularMask();
void ENABLE_SPECULAR(u8 shininess);
void DISABLE_SPECULAR();
void _glMaterial_Init();
void glMaterialfv(u32 face, u32 pname, const f32* p);
