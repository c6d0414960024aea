// The page size of the step pool: the size of the largest step class,
// rounded up to 8 bytes (the pool's alignment) so that every page is aligned for any step. A step
// class joins the list below; ActionNew refuses at compile time a class that
// does not fit. Main thread only.
#pragma once

#include <algorithm>
#include <new>
#include <utility>

#include "ai/aiattack.h"
#include "ai/aiface.h"
#include "ai/aiplan.h"
#include "ai/aiplansteps.h"
#include "ai/aitactics.h"
#include "ai/aiwalk.h"

template <class... Steps>
constexpr int ActionLargest() {
  return (int)std::max({sizeof(Steps)...});
}

// clang-format off
constexpr int ACTION_PAGE_SIZE = (ActionLargest<
    ActionWait, ActionRestartPlan, ActionSetPosHome, MovSetPos, MovSetPosInteract, MovInteract,
    GenIgnoreAvoidance, GenReevaluateGoals, GenScriptCall, GenPlayVO, ActionFaceFront,
    ActionPlayAnimation, MovMoveTo, MovMoveToFlexible, ActionDirectMoveTo, MacroMoveToFace, GenFace,
    ActionLookAround, MovSetPosBackOff, MovSetPosClosest, MovAround, ActAttackMelee, ActThrowAt>() + 7) / 8 * 8;
// clang-format on

// A step of type T made in a page of the pool, or null (nothing made) when
// the pool has no free page.
template <class T, class... Args>
T* ActionNew(Args&&... args) {
  static_assert(sizeof(T) <= ACTION_PAGE_SIZE, "every step fits in one page of the step pool");
  static_assert(alignof(T) <= 8, "pages are 8-byte aligned");
  void* page = ActionMemPool::AllocPage();
  return page ? new (page) T(std::forward<Args>(args)...) : nullptr;
}
