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

VM::VMObject* CompContainerElement::mpClass = nullptr;

namespace {

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

CompContainerElement::CompContainerElement(ComponentContainer* container, float x, float y, float width, float height,
                                           float objectScaleX, float objectScaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, 6), mpContainer(nullptr),
      mpContainerTable(nullptr), mObjectScaleX(Clamp01(objectScaleX)), mObjectScaleY(Clamp01(objectScaleY)) {
  Hold(container);
}

CompContainerElement::CompContainerElement(int archetype, float x, float y, float width, float height,
                                           float objectScaleX, float objectScaleY, int layer, float alpha, int visible)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, 0), mpContainer(nullptr),
      mpContainerTable(nullptr), mObjectScaleX(Clamp01(objectScaleX)), mObjectScaleY(Clamp01(objectScaleY)) {
  Hold(ComponentContainerMgr::CreateContainer(&kIdentity, archetype, 1, 0, 0, nullptr));
}

CompContainerElement::~CompContainerElement() {
  if (!Container()) return;
  SetBillboardCameras(0, nullptr);
  mpContainer->EnableRendering(1);
  Forget();
}

// The container draws only through the element from the start, also while
// the element is hidden and has not drawn yet.
void CompContainerElement::Hold(ComponentContainer* container) {
  VM::VMObject* table = container ? container->GetZephyrTable() : nullptr;
  if (!table) return;
  mpContainerTable.Set(table);
  mpContainer = container;
  mpContainer->EnableRendering(0);
}

ComponentContainer* CompContainerElement::Container() {
  if (!mpContainer) return nullptr;
  VM::VarType v;
  VM::SetTable(&v, mpContainerTable.Get());
  if (ZephyrObject::GetThis(&v, ComponentContainer::ZEPHYR_TYPE) != static_cast<ZephyrObject*>(mpContainer)) Forget();
  return mpContainer;
}

void CompContainerElement::Forget() {
  mpContainerTable.Reset();
  mpContainer = nullptr;
}

void CompContainerElement::SetBillboardCameras(int on, const Mtx_t* camera) {
  auto turn = [&](ComponentContainer* c) {
    Component* found[MAX_BILLBOARDS];
    int n = c->GetAllComponentsByType(BillboardComponent::TYPE, found, MAX_BILLBOARDS);
    for (int i = 0; i < n; i++) static_cast<BillboardComponent*>(found[i])->SetUserCamera(on, camera);
  };
  turn(mpContainer);
  for (ComponentContainer* child = mpContainer->GetChild(); child; child = child->GetSibling()) turn(child);
}

bool CompContainerElement::IsZephyrType(int typeCrc) {
  return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc);
}

VM::VMObject* CompContainerElement::GetZephyrClass() {
  static const ScriptClassRow kRows[] = {
      {"setobjectscale", "compcontainerelement_setobjectscale", 3, DSetObjectScale},
      {"getobjectscalex", "compcontainerelement_getobjectscale", 1, DGetObjectScaleX},
      {"getobjectscaley", "compcontainerelement_getobjectscale", 1, DGetObjectScaleY},
  };
  return ScriptClass_Build(&mpClass, "compcontainerelement", {BaseZephyrRows(), kRows});
}

void CompContainerElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

void CompContainerElement::Update(Input* input, float dt, int paused) {
  if (Container()) OverlayElement::Update(input, dt, paused);
}

// Called inside the overlay's 2-D drawing: leaves it, draws the container
// as seen from the inverse of its own matrix, and returns to it.
void CompContainerElement::RenderElement() {
  if (!Container()) return;
  // The container's drawing sets the capabilities and blending of its own
  // materials; the elements drawn after this one need the overlay's back.
  int caps[GL_NUM_CAPS];
  for (u32 c = 0; c < GL_NUM_CAPS; c++) caps[c] = glIsEnabled(c);
  const u32 src = glsSrcBlendFunc, dst = glsDstBlendFunc;
  GL_PopOrtho();
  int viewport[4];
  glViewport4i_Get(viewport);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-4.8f, 4.8f, -3.6f, 3.6f, -100.0f, 100.0f);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  Mtx_t inverse;
  Mtx_FastInverse(&inverse, mpContainer->GetMtx());
  glLoadMatrixf(&mpContainer->GetMtx()->m[0][0]);
  glScalef(mObjectScaleX, mObjectScaleY, 1.0f);
  SetBillboardCameras(1, &inverse);
  const Mtx_t savedCamToWorld = Meadow_CamToWorldMtx;
  Meadow_CamToWorldMtx = inverse;
  mpContainer->EnableRendering(1);
  mpContainer->Render(0);
  mpContainer->EnableRendering(0);
  Meadow_CamToWorldMtx = savedCamToWorld;
  if (!mbHostDrawnReported) {
    mbHostDrawnReported = true;
    const Archetype* archetype = mpContainer->GetArchetype();
    OSReport("CompContainerElement: container %08x of archetype %08x drawn on the overlay\n",
             (u32)mpContainer->GetName(), archetype ? archetype->name : 0u);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glViewport(viewport[0], viewport[1], (u32)viewport[2], (u32)viewport[3]);
  GL_PushOrtho();
  for (u32 c = 0; c < GL_NUM_CAPS; c++) caps[c] ? glEnable(c) : glDisable(c);
  glBlendFunc(src, dst);
}

// ---- Script methods ---------------------------------------------------------------

void CompContainerElement::DSetObjectScale(int nArgs, int r) {
  VM::ReturnNil(r);
  auto* e = ScriptClass_ThisOr<CompContainerElement>(
      TYPE, "*** CompContainerElement::DSetObjectScale - Error, could not find Zephyr Object ***\n");
  float scale[2];
  if (!e || !HostNumberArgs(nArgs, "CompContainerElement::DSetObjectScale", scale, 2)) return;
  e->mObjectScaleX = scale[0];
  e->mObjectScaleY = scale[1];
}

void CompContainerElement::DGetObjectScaleX(int, int r) {
  VM::ReturnNil(r);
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
