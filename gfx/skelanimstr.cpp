// SkelAnimStr: resolving a streamed skeletal animation in place.

#include "gfx/skelanimstr.h"

#include "gfx/cs_skelanim.h"
#include "host/os.h"

namespace {

// The converted track at byte offset off of the image, or null for none or
// a track that fails its checks. Each offset is converted once: an earlier
// field that named it already did.
AnimTrack* TrackAt(u8* data, u32 size, u32 off, const u32* seen, int nSeen, bool* bad) {
  if (off == SKELANIM_NO_TRACK) return nullptr;
  if (off >= size || (off & 3)) {
    *bad = true;
    return nullptr;
  }
  for (int i = 0; i < nSeen; i++)
    if (seen[i] == off) return reinterpret_cast<AnimTrack*>(data + off);
  AnimTrack* t = AnimTrack_Load(data + off, size - off);
  if (!t) *bad = true;
  return t;
}

}  // namespace

bool SkelAnimStr::Relocate() {
  u8* bytes = static_cast<u8*>(data);
  ::SkelAnim* anim = SkelAnim_Load(bytes, size);
  if (!anim) return false;
  u32 seen[1 + 3 * SKELANIM_MAX_TRACKS];
  int nSeen = 0;
  bool bad = false;
  auto resolve = [&](u32 off) {
    AnimTrack* t = TrackAt(bytes, size, off, seen, nSeen, &bad);
    if (t) seen[nSeen++] = off;
    return t;
  };
  SkelAnim_SetNotetrack(anim, resolve(SkelAnim_NotetrackOffset(anim)));
  for (int i = 0; i < SkelAnim_NumAnims(anim); i++) {
    SkelAnim_SetPosAnim(anim, i, resolve(SkelAnim_PosAnimOffset(anim, i)));
    SkelAnim_SetRotAnim(anim, i, resolve(SkelAnim_RotAnimOffset(anim, i)));
    SkelAnim_SetScaleAnim(anim, i, resolve(SkelAnim_ScaleAnimOffset(anim, i)));
  }
  SkelAnim_UpdateInterval(anim);
  return !bad;
}

void SkelAnimStr::Resolve(int reload) {
  if (!reload) flags |= SDE_RESOLVED;
  if (data && Relocate()) {
    flags |= SDE_RELOCATED;
  } else {
    flags &= (u8)~SDE_RELOCATED;
    OSReport("SkelAnimStr: animation %08x refused\n", id);
  }
  OnObjectReadyToUse();
}

::SkelAnim* SkelAnimStr::SkelAnim() const {
  return TestFlags(SDE_RELOCATED) ? static_cast<::SkelAnim*>(data) : nullptr;
}
