// Immediate drawing, client arrays and materials through the host renderer.

#include "gfx/draw.h"
#include "gfx/matrix.h"
#include "gfx/texobj.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"

namespace {

void Quad2D(f32 x0, f32 y0, f32 x1, f32 y1) {
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(x0, y0, 0);
  glTexCoord2f(1, 1);
  glVertex3f(x1, y0, 0);
  glTexCoord2f(1, 0);
  glVertex3f(x1, y1, 0);
  glTexCoord2f(0, 0);
  glVertex3f(x0, y1, 0);
  glEnd();
}

TEST_F(GLTest, Probe) {
  GL_PushOrtho();
  glColor4ub(255, 0, 0, 255);
  Quad2D(10, 10, 100, 100);
  glDisable(GL_CULL_FACE);
  glColor4ub(0, 255, 0, 255);
  Quad2D(200, 10, 300, 100);
  GL_PopOrtho();
  GXColor a = PixelGL(50, 50), b = PixelGL(250, 50);
  printf("cull on: %d %d %d %d; cull off: %d %d %d %d\n", a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a);
}

}  // namespace
