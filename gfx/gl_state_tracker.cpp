// Deferred capability state: nine nodes, one per capability, and the list of
// nodes whose request or parameters changed since the last commit. A node is
// queued at most once between commits, so a capability toggled any number
// of times between draws costs at most one GX call, and untouched ones none.
// Main thread only.

#include <new>

#include "core/brixheap.h"
#include "gfx/gl_local.h"
#include "host/os.h"

namespace {

// Records capability requests and sends them to GX in one pass. A request or parameter change sets
// a field of the capability's node and appends the node to a linked list, unless it is already
// there. The commit walks the list, calls the off or on operation where something differs, and
// empties it. The operations read the gls variables at that moment, so the last values set before
// the commit count. glState_Create must come first, because the list hangs from a head node it
// allocates.
struct glStateNode {
  u32 capability;
  u8 committed;
  u8 queued;
  u8 requested;
  u8 paramsDirty;
  void (*ops[2])();  // disable, enable
  glStateNode* next;
};

glStateNode g_glStateNodes[GL_NUM_CAPS];
glStateNode* pDummyHeadNode = nullptr;
glStateNode* pCurrentNode = nullptr;
glStateNode* pNextNode = nullptr;

void AlphaTestOff() {
  // The test passes everything, so depth can be compared before texturing. With the test on it
  // must come after, or pixels that the test rejects would still write their depth.
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetZCompLoc(1);
}
void AlphaTestOn() {
  // Both comparisons are the same and joined by AND, so the result is that of a single test.
  GXSetAlphaCompare((GXCompare)glsAlphaFunc, glsAlphaRef, GX_AOP_AND, (GXCompare)glsAlphaFunc, glsAlphaRef);
  GXSetZCompLoc(0);
}
void BlendOff() { GXSetBlendMode(GX_BM_NONE, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP); }
void BlendOn() {
  GXSetBlendMode(GX_BM_BLEND, (GXBlendFactor)glsSrcBlendFunc, (GXBlendFactor)glsDstBlendFunc, GX_LO_NOOP);
}
void CullOff() { GXSetCullMode(GX_CULL_NONE); }
void CullOn() { GXSetCullMode((GXCullMode)glsCullMode); }
void DepthOff() { GXSetZMode(FALSE, (GXCompare)glsDepthFunc, glsDepthMask); }
void DepthOn() { GXSetZMode(TRUE, (GXCompare)glsDepthFunc, glsDepthMask); }
void FogOff() { GXSetFog(GX_FOG_NONE, 0, 0, 0, 0, GXColor{0, 0, 0, 0}); }
void FogOn() { GXSetFog((GXFogType)glsFogMode, glsFogStart, glsFogEnd, glsFogNear, glsFogFar, glsFogColor); }
void LightingOff() { GXSetChanCtrl(GX_COLOR0, FALSE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE); }
void LightingOn() { GXSetChanCtrl(GX_COLOR0, TRUE, GX_SRC_REG, GX_SRC_REG, __gl.lightMask, GX_DF_CLAMP, GX_AF_SPOT); }
void OffsetOff() { GXSetZScaleOffset(1.0f, 0.0f); }
void OffsetOn() { GXSetZScaleOffset(1.0f, glsCurrentPolygonOffset); }
// GX has no switch for the scissor, so off means a box equal to the viewport GX holds when this
// runs.
void ScissorOff() {
  f32 vp[6];
  GXGetViewportv(vp);
  GXSetScissor((u32)vp[0], (u32)vp[1], (u32)vp[2], (u32)vp[3]);
}
void ScissorOn() { GXSetScissor(glsScissor[0], glsScissor[1], glsScissor[2], glsScissor[3]); }
// No GX call: texturing is only a flag in the layer's record.
void TextureOff() { __gl.texture2D = 0; }
void TextureOn() { __gl.texture2D = 1; }

// Indexed by capability number, so the rows must keep the order of GLCap; column 0 turns off and
// column 1 on.
void (*const kOps[GL_NUM_CAPS][2])() = {
    {AlphaTestOff, AlphaTestOn}, {BlendOff, BlendOn},     {CullOff, CullOn},
    {DepthOff, DepthOn},         {FogOff, FogOn},         {LightingOff, LightingOn},
    {OffsetOff, OffsetOn},       {ScissorOff, ScissorOn}, {TextureOff, TextureOn},
};

// Null (with a report) for a number outside 0-8, or before glState_Create.
glStateNode* Node(u32 cap) {
  if (cap >= GL_NUM_CAPS || !pDummyHeadNode) {
    OSReport("glState - Error, capability %u refused\n", cap);
    return nullptr;
  }
  return &g_glStateNodes[cap];
}

void Queue(glStateNode* n) {
  // A node already in the list keeps its place. Linking it again would break the chain or close it
  // into a loop.
  if (n->queued) return;
  pCurrentNode->next = n;
  pCurrentNode = n;
  n->queued = 1;
}

}  // namespace

bool glState_Create() {
  // A second call keeps the head and only empties the list and resets the nodes.
  if (!pDummyHeadNode) {
    {
      HeapScope in(__gl.heap);
      pDummyHeadNode = new (std::nothrow) glStateNode;
    }
    if (!pDummyHeadNode) {
      OSReport("glState_Create - Error, no memory\n");
      return false;
    }
  }
  *pDummyHeadNode = glStateNode{};
  pCurrentNode = pDummyHeadNode;
  pNextNode = nullptr;
  for (u32 i = 0; i < GL_NUM_CAPS; i++) {
    g_glStateNodes[i] = glStateNode{};
    g_glStateNodes[i].capability = i;
    g_glStateNodes[i].ops[0] = kOps[i][0];
    g_glStateNodes[i].ops[1] = kOps[i][1];
  }
  return true;
}

// Host: forgets the list head, which went with the layer's heap.
void glState_HostDestroy() { pDummyHeadNode = pCurrentNode = pNextNode = nullptr; }

void glState_Enable(u32 cap) {
  if (glStateNode* n = Node(cap)) {
    Queue(n);
    n->requested = 1;
  }
}

void glState_Disable(u32 cap) {
  if (glStateNode* n = Node(cap)) {
    Queue(n);
    n->requested = 0;
  }
}

int glState_IsEnabled(u32 cap) {
  glStateNode* n = Node(cap);
  return n && n->requested ? 1 : 0;
}

// Works for a disabled capability too: its off operation then runs again, which matters for depth,
// where both operations pass the function and mask.
void glState_DirtyStateParams(u32 cap) {
  if (glStateNode* n = Node(cap)) {
    Queue(n);
    n->paramsDirty = 1;
  }
}

void glState_Commit() {
  if (!pDummyHeadNode) return;
  pNextNode = pDummyHeadNode->next;
  while (pNextNode) {
    glStateNode* n = pNextNode;
    // Enabling and then disabling a capability that was off leaves requested equal to committed,
    // so nothing is sent unless its parameters changed as well.
    if (n->paramsDirty || n->committed != n->requested) {
      n->committed = n->requested;
      n->ops[n->committed ? 1 : 0]();
      n->paramsDirty = 0;
    }
    // The link is read before it is cleared below; the other order would end the walk after one
    // node.
    pNextNode = n->next;
    n->queued = 0;
    n->next = nullptr;
  }
  pCurrentNode = pDummyHeadNode;
  pDummyHeadNode->next = nullptr;
}

void glState_FlushAll() {
  for (u32 i = 0; i < GL_NUM_CAPS; i++) {
    glStateNode* n = &g_glStateNodes[i];
    n->ops[n->committed ? 1 : 0]();
  }
}

void glEnable(u32 cap) { glState_Enable(cap); }
void glDisable(u32 cap) { glState_Disable(cap); }
int glIsEnabled(u32 cap) { return glState_IsEnabled(cap); }
