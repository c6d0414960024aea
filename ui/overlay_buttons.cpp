// The overlay's pointer buttons (see overlay.h): the button and
// system-button lists and their per-frame pass; also the release of the
// script classes of the text, picture, gauge and button elements.
//
// A pass marks every button of its list handled, then repeatedly takes the
// first button still marked, clears the mark and updates it. A callback may
// add or remove buttons (removal is swap-with-last and deletes at once):
// buttons made during the pass are unmarked and wait for the next one, and
// no marked button is skipped or visited twice.

#include "core/controllermgr.h"
#include "ui/buttonelement.h"
#include "ui/circularelement.h"
#include "ui/overlay.h"
#include "ui/rollingscoreelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"

namespace {

void Pass(ButtonElement** list, const s32* count, int channel, float dt) {
  for (int i = 0; i < *count; i++) list[i]->mbHandled = 1;
  for (;;) {
    ButtonElement* next = nullptr;
    for (int i = 0; i < *count && !next; i++)
      if (list[i]->mbHandled) next = list[i];
    if (!next) return;
    next->mbHandled = 0;
    next->Update(channel, dt);
  }
}

}  // namespace

bool Overlay::AddButtonElement(ButtonElement* b, int system) {
  ButtonElement** list = system ? mapSystemButtons : mapButtons;
  s32* count = system ? &mnSystemButtons : &mnButtons;
  if (*count >= (system ? MAX_SYSTEM_BUTTONS : MAX_BUTTONS)) return false;
  list[(*count)++] = b;
  return true;
}

void Overlay::RemoveButtonElement(ButtonElement* b) {
  ButtonElement** lists[2] = {mapButtons, mapSystemButtons};
  s32* counts[2] = {&mnButtons, &mnSystemButtons};
  for (int l = 0; l < 2; l++) {
    for (int i = 0; i < *counts[l]; i++) {
      if (lists[l][i] != b) continue;
      lists[l][i] = lists[l][*counts[l] - 1];
      lists[l][--*counts[l]] = nullptr;
      delete b;
      return;
    }
  }
}

void Overlay::DeleteButtons() {
  while (mnButtons > 0) {
    ButtonElement* b = mapButtons[--mnButtons];
    mapButtons[mnButtons] = nullptr;
    delete b;
  }
  while (mnSystemButtons > 0) {
    ButtonElement* b = mapSystemButtons[--mnSystemButtons];
    mapSystemButtons[mnSystemButtons] = nullptr;
    delete b;
  }
}

void Overlay::UpdateButtons(float dt) {
  if (!ControllerMgr::GetInstance()) return;
  const bool system = mSystemConditions > 0;
  if (system && !SafeDesc()) return;
  for (int c = 0; c < 4; c++) {
    const int player = ControllerMgr::GetChannelPlayer(c);
    if (player <= 0) continue;
    // System buttons go by the player's number, normal buttons by channel.
    const int index = system ? player - 1 : c;
    if (index < 0 || index >= 4 || !(mab2DCursor[index] || mab3DCursor[index])) continue;
    if (system)
      Pass(mapSystemButtons, &mnSystemButtons, index, dt);
    else
      Pass(mapButtons, &mnButtons, index, dt);
  }
}

void Overlay::DestroyElementClasses() {
  TextElement::DestroyZephyrClass();
  TextureElement::DestroyZephyrClass();
  TextureStrElement::DestroyZephyrClass();
  SliderElement::DestroyZephyrClass();
  CircularElement::DestroyZephyrClass();
  RollingScoreElement::DestroyZephyrClass();
  ButtonElement::DestroyZephyrClass();
}
