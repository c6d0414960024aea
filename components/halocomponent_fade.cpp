// The fade step of the halo component over the halo manager's record. The
// core's RomHalo_FadeOn works on a host-order view of a halo while the
// halo manager keeps its records in the baked byte order, so the step runs
// on a host-order copy of the fade value. This unit sees only the core's
// view of a halo.

#include "core/byteorder.h"
#include "core/rominstance.h"

// The fade value is the halo's fourth word (byte 12).
void HaloComponent_FadeOn(RomHalo* record, f32 from, f32 to, f32 time, f32 dt) {
  u8* fade = reinterpret_cast<u8*>(record) + 12;
  RomHalo view{{0.0f, 0.0f, 0.0f, ReadBEF32(fade)}};
  RomHalo_FadeOn(&view, from, to, time, dt);
  WriteBEF32(fade, view.words[3]);
}
