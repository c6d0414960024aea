// What a person asked of its model, read from the model's request ring and
// override channel (models without a desc start every request at once, so
// the last queued request is the one playing).
#pragma once

#include "gfx/animtable.h"
#include "gfx/character.h"

// The move of the model's last queued request, or its animation id for a
// request by id; 0 when nothing was queued.
inline int LastRequest(const Character* c) {
  if (!c || c->GetWriteIndex() < 0) return 0;
  const AnimTable::AnimData& d = c->GetSlot(c->GetWriteIndex());
  return d.key != 0xFFFFFFFFu ? (int)(d.key & 0x00FFFFFFu) : (int)d.anim;
}

// The override channel's animation (for a model without a desc the move,
// at mood 0); 0 for none.
inline int OverrideRequest(const Character* c) { return c ? (int)c->GetOverrideAnim() : 0; }

// Queues a move no person plays, so that the next request of any move is
// not a repeat.
inline void ForgetLastRequest(Character* c) { c->PlayAnim(ANIMTABLE_NUM_MOVES - 1, 0, 0.0f, nullptr, nullptr); }
