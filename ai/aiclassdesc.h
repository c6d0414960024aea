// AiClassDesc: the "aiclass" descriptor record, the class of an AI agent:
// its view cone and perception range, fade time, avoidance look-ahead, the
// faction and object masks of its perception listener and the name hashes
// of its goal functions. Main thread only.
#pragma once

#include "host/types.h"

constexpr u32 AICLASSDESC_TYPE = 0xB43F283F;  // Keystone::Crc32("aiclass")

struct AiClassDesc {
  f32 hfov;       // cosine of half the horizontal view angle
  f32 vfovUpper;  // cosine of the upper view limit
  f32 vfovLower;  // cosine of the lower view limit
  f32 range;      // perception listener radius
  f32 fadeTime;   // seconds for a full alpha fade
  f32 lookahead;  // avoidance look-ahead
  s32 useTurnAnimations;
  u32 friendFactions;
  u32 enemyFactions;
  u32 neutralFactions;
  u32 friendObjects;
  u32 enemyObjects;
  u32 neutralObjects;
  u32 goalFunction;  // name hash of the goal evaluator script function
  u32 goalInit;      // name hash of the goal manager's init function
};
// A desc record is 15 words.
static_assert(sizeof(AiClassDesc) == 60);

// Registers "aiclass" with its 24 field entries; false when the desc
// manager refuses it.
bool AiDesc_Register();
