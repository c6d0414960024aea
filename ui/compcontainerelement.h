// CompContainerElement: shows an object of the world (a ComponentContainer)
// on the overlay, drawn under an orthographic projection of its own and
// scaled by two object scales, with up to five billboards of the container
// and of each of its children (one level deep) turned to that view.
//
// The container is not owned: either one handed over by its script table or
// one the element creates from an archetype; neither is ever deleted by the
// element. While the element lives the container draws only through it
// (its world rendering is switched off); the destructor gives it back.
// Host: the element holds the container by reference; a container destroyed
// by the world (a flush, the manager's end) is forgotten, never touched.
// Script class "compcontainerelement". Owned by the overlay's layers. Main
// thread only.
#pragma once

#include "script/objectref.h"
#include "ui/overlayelement.h"

class ComponentContainer;
struct Mtx_t;

class CompContainerElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0x9F66FF88;  // "compcontainerelement"
  static constexpr int MAX_BILLBOARDS = 5;      // taken per container

  // Anchor 6: the container's pixels are not remapped. A null container
  // gives an element that draws nothing and does not update.
  CompContainerElement(ComponentContainer* container, float x, float y, float width, float height, float objectScaleX,
                       float objectScaleY, int layer, float alpha, int visible);
  // Anchor 0; creates its container from the archetype (none when the
  // archetype is unknown or memory runs out).
  CompContainerElement(int archetype, float x, float y, float width, float height, float objectScaleX,
                       float objectScaleY, int layer, float alpha, int visible);
  ~CompContainerElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  static void DSetObjectScale(int nArgs, int resultSlot);
  static void DGetObjectScaleX(int nArgs, int resultSlot);
  static void DGetObjectScaleY(int nArgs, int resultSlot);

  HostRef<ComponentContainer> mpContainer;
  float mObjectScaleX;
  float mObjectScaleY;
  bool mbHostDrawnReported = false;  // Host: its first drawing is logged once
  static VM::VMObject* mpClass;

 private:
  // Billboards of the container and its children: user camera on (camera
  // given) or back to the game camera.
  void SetBillboardCameras(int on, const Mtx_t* camera);
  // Takes the container and hides it in the world; a container without a
  // handle (no room in the object table) is not taken.
  void Hold(ComponentContainer* container);
  // The container while it lives; forgets one that was destroyed.
  ComponentContainer* Container();
};
