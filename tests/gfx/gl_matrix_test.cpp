// Matrix stacks, projection and fog planes, viewport and clearing.

#include <cstring>

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/matrix.h"
#include "tests/gfx/gl_fixture.h"

namespace {

// Drives the matrix stacks, the projection update, the viewport and the clear, then reads the
// results from the stack tops, __gl and the GX host state. In modelview mode a matrix is handed in
// column-major and stored row-major, so the translation at elements 12 to 14 here is read back at
// 3, 7 and 11. The projection tests call _glMatrix_UpdateProjection themselves, because the fog
// planes and the replaced orthographic matrix appear only after it.
const f32 kTranslate123[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};  // column-major

TEST_F(GLTest, FrustumGivesFogPlanesAfterTheNextDraw) {
  glFrustum(-1, 1, -1, 1, 1, 100);
  _glMatrix_UpdateProjection();
  EXPECT_NEAR(glsFogNear, 1.0f, 1e-4f);
  EXPECT_NEAR(glsFogFar, 100.0f, 1e-3f);
  EXPECT_EQ(__gl.projIsOrtho, 0);
}

TEST_F(GLTest, LoadedOrthographicProjectionIsReplacedAtTheDraw) {
  glMatrixMode(GL_PROJECTION);
  Mtx44 o;
  // C_MTXOrtho takes top, bottom, left, right, while glOrtho takes left, right, bottom, top.
  C_MTXOrtho(o, 100, 0, 0, 200, 0, 10);
  glLoadMatrixf(&o[0][0]);  // GX layout, m33 = 1
  _glMatrix_UpdateProjection();
  Mtx44 fixed;
  C_MTXOrtho(fixed, 1, -1, -1, 1, -1, 1);
  // The loaded planes are gone: the stack top itself now holds the box from -1 to 1.
  EXPECT_EQ(memcmp(_glMatrix_Stack(GL_PROJECTION)->Top(), fixed, sizeof(fixed)), 0);
  EXPECT_EQ(__gl.projIsOrtho, 1);
  // glOrtho keeps the caller's planes.
  glOrtho(0, 200, 0, 100, 0, 10);
  _glMatrix_UpdateProjection();
  Mtx44 kept;
  C_MTXOrtho(kept, 100, 0, 0, 200, 0, 10);
  EXPECT_EQ(memcmp(_glMatrix_Stack(GL_PROJECTION)->Top(), kept, sizeof(kept)), 0);
}

TEST_F(GLTest, MatricesHandedInAreColumnMajor) {
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(kTranslate123);
  const f32* top = _glMatrix_Stack(GL_MODELVIEW)->Top();
  EXPECT_EQ(top[3], 1.0f);
  EXPECT_EQ(top[7], 2.0f);
  EXPECT_EQ(top[11], 3.0f);
  glPushMultMatrixf(kTranslate123);
  top = _glMatrix_Stack(GL_MODELVIEW)->Top();
  // The product adds the two translations: 1 + 1 = 2 in x and 3 + 3 = 6 in z.
  EXPECT_EQ(top[3], 2.0f);
  EXPECT_EQ(top[11], 6.0f);
  EXPECT_EQ(_glMatrix_Stack(GL_MODELVIEW)->depth, 1);
  // In projection mode glLoadMatrixf takes the GX layout as it is.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(kTranslate123);
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->Top()[12], 1.0f);
}

TEST_F(GLTest, NormalStackFollowsPushPopAndMultiplyOnly) {
  MatrixStack* n = _glMatrix_Stack(3);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  EXPECT_EQ(n->depth, 1);
  glTranslatef(5, 0, 0);
  EXPECT_EQ(n->Top()[3], 0.0f);
  glMultMatrixf(kTranslate123);
  EXPECT_EQ(n->Top()[3], 1.0f);
  glPopMatrix();
  EXPECT_EQ(n->depth, 0);
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  EXPECT_EQ(n->depth, 0);
  glPopMatrix();
  // glLoadInverseMatrixf loads the normal stack whatever the mode.
  glLoadInverseMatrixf(kTranslate123);
  EXPECT_EQ(n->Top()[7], 2.0f);
}

TEST_F(GLTest, StackBoundsAreKept) {
  OSHostSetReportEnabled(false);
  glMatrixMode(GL_MODELVIEW);
  for (int i = 0; i < 40; i++) glPushMatrix();
  // Surplus pushes are dropped at depth 31, and surplus pops stop at 0.
  EXPECT_EQ(_glMatrix_Stack(GL_MODELVIEW)->depth, 31);
  for (int i = 0; i < 40; i++) glPopMatrix();
  EXPECT_EQ(_glMatrix_Stack(GL_MODELVIEW)->depth, 0);
  EXPECT_TRUE(Heap_Check(__gl.heap));
}

TEST_F(GLTest, ScaleIsAFullProductTranslateKeepsTheBottomRow) {
  glMatrixMode(GL_PROJECTION);
  glFrustum(-1, 1, -1, 1, 1, 100);
  f32 before[16];
  memcpy(before, _glMatrix_Stack(GL_PROJECTION)->Top(), sizeof(before));
  glTranslatef(0, 0, 1);
  // A full product would give -1 here, since the frustum's bottom row is (0, 0, -1, 0).
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->Top()[15], before[15]);
  glScalef(1, 1, 2);
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->Top()[14], before[14] * 2.0f);
}

TEST_F(GLTest, ViewportConvertsTheOriginAndSkipsUnchangedValues) {
  glViewport(0, 0, 160, 128);
  // GL counts y from the bottom and GX from the top: 480 - 0 - 128 = 352.
  EXPECT_EQ(__gl.vpY, 352);
  f32 vp[6];
  GXGetViewportv(vp);
  EXPECT_EQ(vp[1], 352.0f);
  u32 x, y, w, h;
  GXGetScissor(&x, &y, &w, &h);
  EXPECT_EQ(y, 352u);
  EXPECT_EQ(w, 160u);
  // Planted directly in GX, so that a repeated viewport call would show by overwriting it.
  GXSetViewport(1, 2, 3, 4, 0, 1);
  glViewport(0, 0, 160, 128);  // unchanged: no GX call
  GXGetViewportv(vp);
  EXPECT_EQ(vp[0], 1.0f);
  int gl[4];
  glViewport4i_Get(gl);
  EXPECT_EQ(gl[1], 0);
  EXPECT_EQ(gl[3], 128);
}

TEST_F(GLTest, ClearKeepsDepthUnlessAsked) {
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  glClear(2);
  EXPECT_EQ(GXHostGetDepth(10, 10), 0xFFFFFFu);
  // Draw something near at depth ~0.5.
  glMatrixMode(GL_PROJECTION);
  // With both stacks at identity, corners at plus and minus 1 fill the view, so pixel (10, 10) is
  // covered.
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_CULL_FACE);
  glBegin(GL_QUADS);
  glVertex3f(-1, -1, 0);
  glVertex3f(1, -1, 0);
  glVertex3f(1, 1, 0);
  glVertex3f(-1, 1, 0);
  glEnd();
  u32 drawn = GXHostGetDepth(10, 10);
  EXPECT_LT(drawn, 0xFFFFFFu);
  glColor4ub(200, 0, 0, 255);
  glClear(0);
  EXPECT_EQ(GXHostGetDepth(10, 10), drawn);
  EXPECT_EQ(Pixel(10, 10).r, 0);  // colour always cleared
  glClear(2);
  EXPECT_EQ(GXHostGetDepth(10, 10), 0xFFFFFFu);
  // A depth clear must leave the depth test and depth mask requests on.
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
  EXPECT_EQ(glsDepthMask, 1);
}

TEST_F(GLTest, ColorMaskAppliesAtOnce) {
  glColorMask(0, 1, 1, 0);
  // Red is 0 while green and blue are 1, so those two alone do not turn colour updates on.
  EXPECT_EQ(__gl.colorUpdate, 0);
  EXPECT_EQ(__gl.alphaUpdate, 0);
  glColorMask(1, 0, 0, 1);
}

}  // namespace
