// GL lights and material colours.

#include <cmath>

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/light.h"
#include "gfx/matrix.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"

namespace {

// Checks what the light and material calls leave in __gl, and how ambient and the light mask show
// in drawn pixels. The first tests call a setter and read __gl.lights or a mask straight back. The
// last two draw LitQuad and read a pixel, since those settings matter only in the drawn colour.
// The two matrices below are loaded to tell apart which stack transforms a light's position.
const f32 kRotZ90[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
const f32 kTranslate123[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};

TEST_F(GLTest, DirectionalLightUsesTheCurrentModelview) {
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(kRotZ90);
  const f32 dir[4] = {1, 0, 0, 0};
  glLightfv(2, GL_POSITION, dir);
  const GXLightObj& l = __gl.lights[2];
  EXPECT_NEAR(l.pos[0], 0.0f, 1.0f);
  // A fourth component of 0 makes the light directional: the rotated axis (0, 1, 0) is stored as a
  // point 100000 units away, hence the tolerance of 1.
  EXPECT_NEAR(l.pos[1], 100000.0f, 1.0f);
  EXPECT_NEAR(l.pos[2], 0.0f, 1.0f);
}

TEST_F(GLTest, PositionalLightUsesTheNormalStackAndTheStoredAttenuation) {
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(kRotZ90);  // not used for positional lights
  glLoadInverseMatrixf(kTranslate123);
  const f32 k1[1] = {0.5f};
  glLightfv(1, GL_LINEAR_ATTENUATION, k1);
  EXPECT_NE(__gl.lights[1].k[1], 0.5f);  // no effect until the next position
  wiiglSetAttenuationNumerator(3.0f);
  const f32 p[4] = {0, 0, 0, 1};
  glLightfv(1, GL_POSITION, p);
  const GXLightObj& l = __gl.lights[1];
  // The light sits at the origin, so (1, 2, 3) is the normal stack's translation alone; the
  // rotation would have left it at 0.
  EXPECT_EQ(l.pos[0], 1.0f);
  EXPECT_EQ(l.pos[1], 2.0f);
  EXPECT_EQ(l.pos[2], 3.0f);
  EXPECT_EQ(l.k[1], 0.5f);
  EXPECT_EQ(l.a[0], 3.0f);
  EXPECT_EQ(l.a[1], 0.0f);
}

TEST_F(GLTest, SpecularShininess) {
  const f32 d[3] = {0, 0, -1};
  wiiglSetupSpecularLight(3, d, 0.5f);
  EXPECT_EQ(__gl.specularMask, 8u);
  // 0.5 x 255 = 127.5, cut to 127.
  EXPECT_EQ(__gl.lights[3].color.r, 127);
  EXPECT_EQ(__gl.lights[3].k[0], 64.0f);
  EXPECT_EQ(__gl.lights[3].k[2], -63.0f);
  ENABLE_SPECULAR(20);
  const GXLightObj& l = __gl.lights[3];
  EXPECT_EQ(l.a[0], 0.0f);
  EXPECT_EQ(l.a[2], 1.0f);
  // k[0] is half the shininess and k[2] is 1 minus that: 20 gives 10 and -9.
  EXPECT_EQ(l.k[0], 10.0f);
  EXPECT_EQ(l.k[1], 0.0f);
  EXPECT_EQ(l.k[2], -9.0f);
  wiiglClearSpecularMask();
  EXPECT_EQ(__gl.specularMask, 0u);
  DISABLE_SPECULAR();
}

TEST_F(GLTest, LightNumbersPastSevenAreRefused) {
  OSHostSetReportEnabled(false);
  const f32 c[4] = {1, 1, 1, 1};
  glLightfv(8, GL_DIFFUSE, c);
  wiiglEnableLight(9);
  // Lights run from 0 to 7, so neither call may set a bit.
  EXPECT_EQ(__gl.lightMask, 0u);
}

void LitQuad() {
  GL_PushOrtho();
  glDisable(GL_CULL_FACE);
  glColor4ub(255, 255, 255, 255);
  glBegin(GL_QUADS);
  glVertex3f(0, 0, 0);
  glVertex3f(64, 0, 0);
  glVertex3f(64, 64, 0);
  glVertex3f(0, 64, 0);
  glEnd();
  GL_PopOrtho();
}

TEST_F(GLTest, MaterialAmbientScalesTheStoredAmbient) {
  const f32 amb[4] = {0.8f, 0.4f, 0.2f, 1.0f};
  glLightModelfv(0, amb);
  EXPECT_EQ(__gl.ambient.r, 204);
  const f32 half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  glMaterialfv(0, GL_MAT_AMBIENT, half);
  glEnable(GL_LIGHTING);  // no light enabled: the colour is the ambient
  LitQuad();
  GXColor c = PixelGL(32, 32);
  // Red is 204 x 0.5 = 102; blue is 51 x 0.5 = 25.5, so the tolerance covers either rounding.
  EXPECT_NEAR(c.r, 102, 1);
  EXPECT_NEAR(c.g, 51, 1);
  EXPECT_NEAR(c.b, 25, 1);
}

TEST_F(GLTest, EnabledLightReachesGXAtTheCommit) {
  const f32 zero[4] = {0, 0, 0, 1};
  glLightModelfv(0, zero);
  glMaterialfv(0, GL_MAT_AMBIENT, zero);
  const f32 colour[4] = {0, 1, 0, 1};
  glLightfv(0, GL_DIFFUSE, colour);
  glEnable(GL_LIGHTING);
  LitQuad();
  // Ambient is zero here, so green could come only from light 0.
  EXPECT_EQ(PixelGL(32, 32).g, 0);  // lighting on, no light in the mask
  wiiglEnableLight(0);
  EXPECT_EQ(__gl.lightMask, 1u);
  LitQuad();
  EXPECT_EQ(PixelGL(32, 32).r, 0);
  wiiglDisableLight(0);
  EXPECT_EQ(__gl.lightMask, 0u);
}

}  // namespace
