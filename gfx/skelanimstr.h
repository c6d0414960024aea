// SkelAnimStr: the stream unit of a streamed skeletal animation (unit type
// 7). Its data is one SkelAnim image followed by its tracks; the animation's
// track fields hold byte offsets from the start of the data (0xFFFFFFFF
// none). Resolving checks and converts the image and every track it names
// (each track once, however many fields name it) and turns the offsets into
// pointers; an image or track that fails the checks leaves the unit
// resolved but not usable (SkelAnim() null). Main thread.
#pragma once

#include "core/streamdataentry.h"

struct SkelAnim;

class SkelAnimStr : public StreamDataEntry {
 public:
  static constexpr u32 kType = 7;

  SkelAnimStr(u32 id, int cityHeld, u32 priority) : StreamDataEntry(id, kType, cityHeld, priority) {}
  // The unit of that animation, one more reference; null when it is found
  // nowhere or the unit pool is spent.
  static SkelAnimStr* Create(u32 id, int cityHeld, u32 priority) {
    return StreamUnit_Create<SkelAnimStr>(id, cityHeld, priority);
  }
  static void ResidentRule(SkelAnimStr* unit) { unit->flags |= SDE_ARRIVED | SDE_RESOLVED | SDE_RELOCATED; }

  void Resolve(int reload) override;
  // The animation once usable (flag 0x20), else null.
  ::SkelAnim* SkelAnim() const;

 private:
  bool Relocate();
};
