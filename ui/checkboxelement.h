// CheckBoxElement: a box texture (the element's name) with a tick texture
// drawn over it while the box is on. Script class "checkboxelement". Owned
// by the overlay's layers. Main thread only.
#pragma once

#include "ui/overlayelement.h"

class CheckBoxElement : public OverlayElement {
 public:
  // The anchor is always 0.
  CheckBoxElement(Keystone::Crc32* name, float x, float y, float height, float width, int layer,
                  Keystone::Crc32* tickTexture, int on, float alpha, int visible);
  ~CheckBoxElement() override;

  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;

  static void DIsOn(int nArgs, int resultSlot);
  static void DSet(int nArgs, int resultSlot);
  static void DToggle(int nArgs, int resultSlot);

  u32 mTickTexture;
  s32 mbOn;
  static VM::VMObject* mpClass;
};
