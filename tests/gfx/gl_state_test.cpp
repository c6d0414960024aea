// GL state: deferred capabilities, their GX values, parameters and queries.

#include "gfx/draw.h"
#include "gfx/gl_local.h"
#include "gfx/matrix.h"
#include "gfx/wiigl_new.h"
#include "tests/gfx/gl_fixture.h"

namespace {

// Draws one small triangle and returns the GX state it was drawn with.
GXHostRecord DrawAndRecord() {
  // Old records go first, so that the last record belongs to this triangle. The draw also commits
  // pending requests, so callers need no glState_Commit of their own.
  GXHostClearRecords();
  GXHostSetRecording(true);
  glBegin(GL_TRIANGLES);
  glVertex3f(0, 0, 0);
  glVertex3f(0.1f, 0, 0);
  glVertex3f(0, 0.1f, 0);
  glEnd();
  GXHostSetRecording(false);
  EXPECT_FALSE(GXHostRecords().empty());
  // back() on an empty list is undefined, so a draw that recorded nothing fails the check above
  // and yields a blank record.
  return GXHostRecords().empty() ? GXHostRecord{} : GXHostRecords().back();
}

TEST_F(GLTest, ResetRequestsReachGXAtTheFirstCommit) {
  // The test sets no state of its own, so the record shows the requests that were already pending.
  GXHostRecord r = DrawAndRecord();
  EXPECT_EQ(r.zEnable, 1);
  EXPECT_EQ(r.zFunc, GX_LEQUAL);
  EXPECT_EQ(r.zUpdate, 1);
  EXPECT_EQ(r.cull, 1);
  EXPECT_EQ(r.blendType, GX_BM_NONE);
  EXPECT_EQ(r.alphaComp0, GX_ALWAYS);
}

TEST_F(GLTest, RequestsWaitForTheCommit) {
  glEnable(GL_BLEND);
  glBlendFunc(GX_BL_ONE, GX_BL_ONE);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 1);  // the request, before any GX call
  GXHostRecord r = DrawAndRecord();
  EXPECT_EQ(r.blendType, GX_BM_BLEND);
  EXPECT_EQ(r.blendSrc, GX_BL_ONE);
  EXPECT_EQ(r.blendDst, GX_BL_ONE);
  EXPECT_EQ(r.logicOp, GX_LO_NOOP);
}

TEST_F(GLTest, ToggleBackToTheCommittedValueCostsNoGXCall) {
  glDisable(GL_DEPTH_TEST);
  // Makes "off" the committed value that the later toggle is compared with.
  glState_Commit();
  // GX changed behind the layer's back: a call for capability 3 would undo it.
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_DEPTH_TEST);
  // On and then off again ends at the committed value, so nothing is sent. The planted GX_ALWAYS
  // survives this commit and the one in the draw.
  glState_Commit();
  GXHostRecord r = DrawAndRecord();
  EXPECT_EQ(r.zEnable, 1);
  EXPECT_EQ(r.zFunc, GX_ALWAYS);
}

TEST_F(GLTest, ParameterChangeOfADisabledCapabilityReappliesItsOffState) {
  glDisable(GL_DEPTH_TEST);
  glState_Commit();
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  // The mask belongs to the depth capability, so changing it sends that capability again although
  // its on/off request has not changed. The planted state is replaced by "off" with writes
  // disabled.
  glDepthMask(0);
  GXHostRecord r = DrawAndRecord();
  EXPECT_EQ(r.zEnable, 0);
  EXPECT_EQ(r.zUpdate, 0);
}

TEST_F(GLTest, CapabilityOperationsUseTheConsoleValues) {
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GX_GREATER, 0.5f);
  glCullFace(GX_CULL_BACK);
  glDepthFunc(GX_GEQUAL);
  GXHostRecord r = DrawAndRecord();
  EXPECT_EQ(r.alphaComp0, GX_GREATER);
  // 0.5 x 255 = 127.5, cut to 127.
  EXPECT_EQ(r.alphaRef0, 127);
  EXPECT_EQ(r.cull, GX_CULL_BACK);
  EXPECT_EQ(r.zFunc, GX_GEQUAL);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_CULL_FACE);
  r = DrawAndRecord();
  // Off is sent as a test that passes everything with reference 0, not as the stored GX_GREATER
  // and 127.
  EXPECT_EQ(r.alphaComp0, GX_ALWAYS);
  EXPECT_EQ(r.alphaRef0, 0);
  EXPECT_EQ(r.cull, GX_CULL_NONE);
}

TEST_F(GLTest, ParameterSetters) {
  // The function pointers take lambdas without captures, so set and check can share results only
  // through the layer's globals.
  struct Case {
    const char* what;
    void (*set)();
    bool (*check)();
  };
  const Case cases[] = {
      {"glScissor(0, 0, 400, 400) stores y = 80", [] { glScissor(0, 0, 400, 400); },
       [] { return glsScissor[0] == 0 && glsScissor[1] == 80 && glsScissor[2] == 400 && glsScissor[3] == 400; }},
      {"glFogi selects linear fog whatever it is given", [] { glFogi(99, 1234); },
       [] { return glsFogMode == GX_FOG_PERSP_LIN; }},
      {"glFogf 15 and 16 set start and end",
       [] {
         glFogf(15, 3.0f);
         glFogf(16, 9.0f);
         // Neither start nor end may take this value.
         glFogf(17, 100.0f);
       },
       [] { return glsFogStart == 3.0f && glsFogEnd == 9.0f; }},
      {"glFogfv keeps the alpha byte",
       [] {
         // Only three floats are supplied; the alpha byte must stay 255 without a fourth being
         // read.
         const f32 c[3] = {1.0f, 0.5f, 0.0f};
         glFogfv(0, c);
       },
       [] { return glsFogColor.r == 255 && glsFogColor.g == 127 && glsFogColor.b == 0 && glsFogColor.a == 255; }},
      {"glPolygonOffset scales the factor only", [] { glPolygonOffset(5.0f, 100.0f); },
       [] { return glsCurrentPolygonOffset == 0.0002f * 5.0f; }},
      {"glAlphaFunc keeps 8 bits of 255 x ref", [] { glAlphaFunc(GX_LESS, 2.0f); },
       [] { return glsAlphaFunc == GX_LESS && glsAlphaRef == (u8)510; }},
  };
  // The cases run in order on the same globals, with no reset between them. The scissor case
  // stores 480 - 0 - 400 = 80. The last case wraps: 255 x 2 = 510, whose low 8 bits are 254.
  for (const Case& c : cases) {
    c.set();
    EXPECT_TRUE(c.check()) << c.what;
  }
}

TEST_F(GLTest, ScissorTestUsesTheStoredBoxAndFollowsTheViewportWhenOff) {
  glScissor(10, 20, 30, 40);
  glEnable(GL_SCISSOR_TEST);
  glState_Commit();
  u32 x, y, w, h;
  GXGetScissor(&x, &y, &w, &h);
  EXPECT_EQ(x, 10u);
  // GX wants the top edge: 480 - (20 + 40) = 420.
  EXPECT_EQ(y, 480u - 60u);
  EXPECT_EQ(w, 30u);
  EXPECT_EQ(h, 40u);
  glViewport(0, 0, 160, 128);  // the scissor is on: it stays
  GXGetScissor(&x, &y, &w, &h);
  EXPECT_EQ(y, 420u);
  glDisable(GL_SCISSOR_TEST);
  glState_Commit();
  GXGetScissor(&x, &y, &w, &h);
  EXPECT_EQ(x, 0u);
  // With the test off, the scissor box is the viewport's again: 480 - 128 = 352.
  EXPECT_EQ(y, 352u);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 128u);
}

TEST_F(GLTest, Queries) {
  int i[4] = {-5, -5, -5, -5};
  glEnable(GL_FOG);
  glGetIntegerv(4, i);
  EXPECT_EQ(i[0], 1);
  glGetIntegerv(8, i);
  EXPECT_EQ(i[0], 8);
  glGetIntegerv(26, i);
  EXPECT_EQ(i[0], 3);
  glAlphaFunc(GX_GREATER, 0.5f);
  glGetIntegerv(22, i);
  EXPECT_EQ(i[0], GX_GREATER);
  f32 f[16] = {};
  glGetFloatv(23, f);
  // The reference is kept as a byte, so 0.5 comes back as 127 / 255, about 0.498.
  EXPECT_FLOAT_EQ(f[0], 127.0f / 255.0f);
  glColor4ub(255, 0, 51, 102);
  glGetFloatv(28, f);
  // Colour bytes are returned divided by 255: 51 gives 0.2 and 102 gives 0.4.
  EXPECT_FLOAT_EQ(f[2], 0.2f);
  EXPECT_FLOAT_EQ(f[3], 0.4f);
  i[0] = -7;
  glGetIntegerv(9999, i);
  EXPECT_EQ(i[0], -7);  // unknown pnames write nothing

  glViewport(8, 16, 100, 50);
  glGetIntegerv(19, i);
  EXPECT_EQ(i[0], 8);
  // The query returns the caller's bottom-based y, not the converted 480 - 16 - 50 = 414.
  EXPECT_EQ(i[1], 16);
  EXPECT_EQ(i[2], 100);
  EXPECT_EQ(i[3], 50);
}

TEST_F(GLTest, ModelviewQueryKeepsTheStoredRowMajorLayout) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  f32 m[16];
  glGetFloatv(21, m);
  // The translation sits at the end of each row. A caller expecting column-major output would look
  // for it at 12 to 14, where the bottom row is.
  EXPECT_EQ(m[3], 1.0f);
  EXPECT_EQ(m[7], 2.0f);
  EXPECT_EQ(m[11], 3.0f);
  EXPECT_EQ(m[12], 0.0f);
  EXPECT_EQ(m[15], 1.0f);
}

TEST_F(GLTest, BadCapabilityNumbersAreRefused) {
  OSHostSetReportEnabled(false);
  glEnable(9);
  glDisable(200);
  glState_DirtyStateParams(12345);
  EXPECT_EQ(glIsEnabled(9), 0);
  // A commit after refused numbers must still run.
  glState_Commit();
}

TEST_F(GLTest, FixedAlpha) {
  // -1 is the answer while no alpha has been forced.
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
  glForceFixedAlphaEXT(0.25f);
  EXPECT_EQ(glGetFixedAlphaEXT(), 0.25f);
}

TEST_F(GLTest, HomeMenuResetReloadsMatricesAndSwitchesTheBufferSet) {
  glBegin(GL_POINTS);
  glVertex3f(0, 0, 0);
  glEnd();
  EXPECT_EQ(_glVertexArray_WriteIndex(), 1u);
  // Brings both stacks up to date, so that the dirty flags checked below come from the reset.
  _glMatrix_UpdateProjection();
  _glMatrix_UpdateModelViewMtx();
  wiigl_HomeMenu_Reset();
  EXPECT_EQ(_glVertexArray_WriteIndex(), 0u);
  EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->dirty, 1);
  EXPECT_EQ(_glMatrix_Stack(GL_MODELVIEW)->dirty, 1);
  EXPECT_EQ(GetCurrentMaterialType(), 0u);
}

TEST_F(GLTest, AlphaTestStack) {
  // Off stays off.
  glDisable(GL_ALPHA_TEST);
  // Push and pop return 1 on success and 0 when refused.
  EXPECT_EQ(glAlphaTestPushEXT(), 1);
  glEnable(GL_ALPHA_TEST);
  EXPECT_EQ(glAlphaTestPopEXT(), 1);
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 0);
  // The reference comes back as a byte.
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GX_GREATER, 0.5f);
  glAlphaTestPushEXT();
  glAlphaFunc(GX_LESS, 0.9f);
  glAlphaTestPopEXT();
  EXPECT_EQ(glIsEnabled(GL_ALPHA_TEST), 1);
  EXPECT_EQ(glsAlphaFunc, (u32)GX_GREATER);
  // The byte must return exactly, with nothing lost on a way through a 0 to 1 float.
  EXPECT_EQ(glsAlphaRef, 127);
  // Empty and full.
  EXPECT_EQ(glAlphaTestPopEXT(), 0);
  OSHostSetReportEnabled(false);
  // The stack holds four entries: the fifth push is refused, and the four stored ones can still be
  // popped.
  for (int i = 0; i < 4; i++) EXPECT_EQ(glAlphaTestPushEXT(), 1);
  EXPECT_EQ(glAlphaTestPushEXT(), 0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(glAlphaTestPopEXT(), 1);
  EXPECT_EQ(glAlphaTestPopEXT(), 0);
}

TEST_F(GLTest, PushOrthoRestoresFogAndDepth) {
  // Both starting states are tried because GL_PushOrtho turns fog off itself: the pop must bring
  // back the saved state, not simply enable or disable fog.
  for (bool fog : {false, true}) {
    if (fog)
      glEnable(GL_FOG);
    else
      glDisable(GL_FOG);
    GL_PushOrtho();
    EXPECT_EQ(glIsEnabled(GL_FOG), 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 0);
    GL_PopOrtho();
    EXPECT_EQ(glIsEnabled(GL_FOG), fog ? 1 : 0);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
    // Depth 0 on both stacks shows that each push was matched by a pop.
    EXPECT_EQ(_glMatrix_Stack(GL_PROJECTION)->depth, 0);
    EXPECT_EQ(_glMatrix_Stack(GL_MODELVIEW)->depth, 0);
  }
}

TEST_F(GLTest, MeshFlags) {
  EXPECT_EQ(doForceDepthWriteEXT(), 0);
  glForceDepthWriteEXT(1);
  EXPECT_EQ(doForceDepthWriteEXT(), 1);
  glForceDepthWriteEXT(0);
  EXPECT_EQ(pglIsColorOverridden(), 0);
}

}  // namespace
