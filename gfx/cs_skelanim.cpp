// Skeletal-animation loading and its time interval.

#include "gfx/cs_skelanim.h"

#include <algorithm>

#include "core/byteorder.h"

// Turns a baked animation image into a record usable in place, then derives the time span its bone
// tracks cover. Every check in loading comes before the first swap, because a later refusal would
// leave the image half converted. The interval step follows track pointers, so it has to wait
// until the indices are replaced.
SkelAnim* SkelAnim_Load(void* data, u32 size) {
  if (!data || (reinterpret_cast<uintptr_t>(data) & 3) != 0 || size < sizeof(SkelAnim)) return nullptr;
  u8* p = static_cast<u8*>(data);
  s32 n = ReadBES32(p + 72);
  if (n < 0 || n > SKELANIM_MAX_TRACKS) return nullptr;
  // Neither side can wrap, since n is at most 64 and size at least 216. With n = 2 the tracks take
  // 24 bytes, so size must be 240 or more.
  if ((u32)n * sizeof(SkelAnimBoneTracks) > size - sizeof(SkelAnim)) return nullptr;

  SwapBE32InPlace(p + 64);  // start
  SwapBE32InPlace(p + 68);  // end
  SwapBE32InPlace(p + 72);  // track count
  SwapBE32InPlace(p + 80);  // note track index
  SwapBE32InPlace(p + 84);  // bone-types hash
  for (int i = 0; i < SKELANIM_MAX_TRACKS; i++) SwapBE16InPlace(p + 88 + 2 * i);
  u8* tracks = p + sizeof(SkelAnim);
  for (u32 w = 0; w < 3u * (u32)n; w++) SwapBE32InPlace(tracks + 4 * w);
  return reinterpret_cast<SkelAnim*>(data);
}

u32 SkelAnim_Sizeof(const SkelAnim* anim) {
  return (u32)(sizeof(SkelAnim) + sizeof(SkelAnimBoneTracks) * (u32)anim->numAnims);
}

void SkelAnim_UpdateInterval(SkelAnim* anim) {
  f32 start = 1e7f, end = -1e7f;
  for (int i = 0; i < anim->numAnims; i++) {
    const SkelAnimBoneTracks* t = SkelAnim_Tracks(anim, i);
    for (const AnimTrack* track : {t->position.get(), t->rotation.get(), t->scale.get()}) {
      if (!track || track->count == 0) continue;
      start = std::min(start, AnimTrack_KeyTime(track, 0));
      end = std::max(end, AnimTrack_KeyTime(track, track->count - 1));
    }
  }
  anim->startTime = start;
  anim->endTime = end;
}
