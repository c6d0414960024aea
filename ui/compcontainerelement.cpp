// CompContainerElement (see compcontainerelement.h).

#include "ui/compcontainerelement.h"

#include "components/archetypes.h"
#include "components/billboardcomponent.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "core/brixmtx.h"
#include "gfx/gl.h"
#include "gfx/matrix.h"
#include "gfx/scene.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/dscriptmgr.h"

// Draws a world container in the middle of the overlay's 2-D pass by leaving that pass, rendering
// under its own projection and camera, and then putting the 2-D state back. Both constructors end
// in Hold, which switches the container's rendering off; RenderElement switches it on just around
// its own call, and the destructor leaves it on. The container can vanish between calls, so
// updating, drawing and destruction ask Container() first and skip their work without one. The GL
// state and the global camera matrix are shared with other drawing and are therefore saved and
// restored.
VM::VMObject* CompContainerElement::mpClass = nullptr;

namespace {

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Limits a scale to 0..1: 1.5 gives 1 and -0.2 gives 0. NaN fails both comparisons and passes
// through.
float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

CompContainerElement::CompContainerElement(ComponentContainer* container, float x, float y, float width, float height,
                                           float objectScaleX, float objectScaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, 6),
      mObjectScaleX(Clamp01(objectScaleX)), mObjectScaleY(Clamp01(objectScaleY)) {
  Hold(container);
}

CompContainerElement::CompContainerElement(int archetype, float x, float y, float width, float height,
                                           float objectScaleX, float objectScaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, 0),
      mObjectScaleX(Clamp01(objectScaleX)), mObjectScaleY(Clamp01(objectScaleY)) {
  // The new container starts at the identity matrix. Creation may fail; Hold checks what the
  // reference holds before touching it.
  Hold(ComponentContainerMgr::CreateContainer(&kIdentity, archetype, 1, 0, 0, nullptr));
}

CompContainerElement::~CompContainerElement() {
  ComponentContainer* c = Container();
  if (!c) return;
  // The cameras must be reset before the reference is cleared, because SetBillboardCameras reaches
  // the billboards through mpContainer and would find nothing afterwards.
  SetBillboardCameras(0, nullptr);
  c->EnableRendering(1);
  mpContainer.Clear();
}

// The container draws only through the element from the start, also while
// the element is hidden and has not drawn yet.
void CompContainerElement::Hold(ComponentContainer* container) {
  mpContainer.Set(container);
  // The container is read back from the reference instead of using the argument, so one that the
  // reference did not take keeps its world rendering.
  if (ComponentContainer* c = mpContainer.Get()) c->EnableRendering(0);
}

ComponentContainer* CompContainerElement::Container() {
  ComponentContainer* c = mpContainer.Get();
  if (!c) mpContainer.Clear();
  return c;
}

void CompContainerElement::SetBillboardCameras(int on, const Mtx_t* camera) {
  auto turn = [&](ComponentContainer* c) {
    Component* found[MAX_BILLBOARDS];
    // The billboards are looked up again on every call, so no component pointer is kept between
    // draws. The array bounds the search for each container separately.
    int n = c->GetAllComponentsByType(BillboardComponent::TYPE, found, MAX_BILLBOARDS);
    for (int i = 0; i < n; i++) static_cast<BillboardComponent*>(found[i])->SetUserCamera(on, camera);
  };
  ComponentContainer* c = mpContainer.Get();
  if (!c) return;
  turn(c);
  for (ComponentContainer* child = c->GetChild(); child; child = child->GetSibling()) turn(child);
}

bool CompContainerElement::IsZephyrType(int typeCrc) {
  return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc);
}

namespace {

const ScriptClassRow kCompcontainerelementClassRows[] = {
    {"setobjectscale", "compcontainerelement_setobjectscale", 3, CompContainerElement::DSetObjectScale},
    {"getobjectscalex", "compcontainerelement_getobjectscale", 1, CompContainerElement::DGetObjectScaleX},
    {"getobjectscaley", "compcontainerelement_getobjectscale", 1, CompContainerElement::DGetObjectScaleY},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kCompcontainerelementClassRowsListed("compcontainerelement", {OverlayElement::BaseZephyrRows(), kCompcontainerelementClassRows});

}  // namespace

VM::VMObject* CompContainerElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "compcontainerelement", {BaseZephyrRows(), kCompcontainerelementClassRows});
}

void CompContainerElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void CompContainerElement::Update(Input* input, float dt, int paused) {
  // The reference is tested on every call, so once the world destroys the container the base
  // update stops without any notice to the element.
  if (Container()) OverlayElement::Update(input, dt, paused);
}

// Called inside the overlay's 2-D drawing: leaves it, draws the container
// as seen from the inverse of its own matrix, and returns to it.
void CompContainerElement::RenderElement() {
  ComponentContainer* container = Container();
  if (!container) return;
  HostDrew();
  // The container's drawing sets the capabilities and blending of its own
  // materials; the elements drawn after this one need the overlay's back.
  int caps[GL_NUM_CAPS];
  // Capabilities are plain indices from 0 to GL_NUM_CAPS - 1 here, so one loop can record them all
  // and a matching loop can restore them.
  for (u32 c = 0; c < GL_NUM_CAPS; c++) caps[c] = glIsEnabled(c);
  const u32 src = glsSrcBlendFunc, dst = glsDstBlendFunc;
  GL_PopOrtho();
  int viewport[4];
  glViewport4i_Get(viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // The visible area is 9.6 by 7.2 units, centred on the origin, a 4:3 shape. The element's own
  // position, size and alpha are not used in this method.
  glOrtho(-4.8f, 4.8f, -3.6f, 3.6f, -100.0f, 100.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, container->GetMtx());
  // The container's matrix serves as the world-to-camera transform, so its inverse is the
  // camera-to-world matrix that the billboards and Meadow_CamToWorldMtx receive. The object scales
  // are applied after it and leave depth unchanged.
  glLoadMatrixf(&container->GetMtx()->m[0][0]);
  glScalef(mObjectScaleX, mObjectScaleY, 1.0f);
  SetBillboardCameras(1, &inverse);
  // This matrix is global; without the restore below, later drawing would take this container's
  // view for the game camera.
  const Mtx_t savedCamToWorld = Meadow_CamToWorldMtx;
  Meadow_CamToWorldMtx = inverse;
  // Rendering is on only for this one call. Leaving it on would let the world draw the container
  // as well.
  container->EnableRendering(1);
  container->Render(0);
  container->EnableRendering(0);
  Meadow_CamToWorldMtx = savedCamToWorld;
  if (!mbHostDrawnReported) {
    mbHostDrawnReported = true;
    const Archetype* archetype = container->GetArchetype();
    OSReport("CompContainerElement: container %08x of archetype %08x drawn on the overlay\n",
             (u32)container->GetName(), archetype ? archetype->name : 0u);
  }
  // Each pop undoes the push made on the same matrix stack. Both must happen before GL_PushOrtho,
  // which returns to the 2-D pass left by GL_PopOrtho.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(viewport[0], viewport[1], (u32)viewport[2], (u32)viewport[3]);
  GL_PushOrtho();
  // This runs after GL_PushOrtho so that the state read on entry is what finally stands, whatever
  // the calls in between have set.
  for (u32 c = 0; c < GL_NUM_CAPS; c++) caps[c] ? glEnable(c) : glDisable(c);
  glBlendFunc(src, dst);
}

// ---- Script methods ---------------------------------------------------------------

void CompContainerElement::DSetObjectScale(int nArgs, int r) {
  // The result is nil from the start, so every exit below leaves a defined value in the slot.
  VM::ReturnNil(r);
  auto* e = ScriptClass_ThisOr<CompContainerElement>(
      TYPE, "*** CompContainerElement::DSetObjectScale - Error, could not find Zephyr Object ***\n");
  float scale[2];
  if (!e || !HostNumberArgs(nArgs, "CompContainerElement::DSetObjectScale", scale, 2)) return;
  if (e->mObjectScaleX == scale[0] && e->mObjectScaleY == scale[1]) return VM::NativeDidNothing();  // already so
  // The numbers are stored as given; the 0..1 limit is applied only by the constructors.
  e->mObjectScaleX = scale[0];
  e->mObjectScaleY = scale[1];
}

void CompContainerElement::DGetObjectScaleX(int, int r) {
  VM::ReturnNil(r);
  // The nil set above stands when the element is not found; otherwise the number replaces it.
  if (auto* e = ScriptClass_ThisOr<CompContainerElement>(
          TYPE, "*** CompContainerElement::DGetObjectScaleX - Error, could not find Zephyr Object ***\n"))
    VM::ReturnNumber(r, e->mObjectScaleX);
}

void CompContainerElement::DGetObjectScaleY(int, int r) {
  VM::ReturnNil(r);
  if (auto* e = ScriptClass_ThisOr<CompContainerElement>(
          TYPE, "*** CompContainerElement::DGetObjectScaleY - Error, could not find Zephyr Object ***\n"))
    VM::ReturnNumber(r, e->mObjectScaleY);
}
