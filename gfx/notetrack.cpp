// Note firing over a time window, and the note-name table.

#include "gfx/notetrack.h"

#include "script/dscriptmgr.h"
#include "script/scriptcall.h"

const u32 NoteFlagCRCs[NOTEFLAG_NUM_NAMES] = {
    0x2B3D4BB0,
    0xC48F3A34,
    0x1C81873A,
    0x43C6A154,
    0xB095E33A /* rumble */,
    0x1CDE5CB2 /* timescale */,
    0x636DCEDE,
    0x09DDEE2C,
    0xF3D2D34F,
    0x2533F212,
    0x78B34C20,
    0xA76365C3,
    0x5D914AC0,
    0xB5347A3A,
    0x05F25A96,
    0xCE24C067,
    0xA494E095,
    0x5E9BDDF6,
    0x0670D3BF,
    0x6CC0F34D,
    0x96CFCE2E,
    0x332E8843,
    0x83E8A8EF,
    0x4C4541DC,
    0x75992237,
};

namespace {

// The one place a note reaches the script manager: a call of the named
// script function queued for the end of the frame, without arguments.
void QueueScriptCall(u32 functionCrc) { HostScriptCall().Delayed(functionCrc); }

bool InWindow(f32 t, f32 lo, f32 hi) { return lo <= t && t < hi; }

}  // namespace

void Notetrack_Interp(const AnimTrack* notes, f32 now, f32 before, f32 length, int* flagsOut, NoteCallback_t cb,
                      void* user, int reverse) {
  if (flagsOut) *flagsOut = 0;
  if (!notes || notes->type != ANIMKEY_NOTE) return;
  f32 lo, hi;
  if (!reverse) {
    lo = before;
    hi = now < before ? now + length : now;
  } else {
    lo = now;
    hi = now > before ? before + length : before;
  }
  for (int i = 0; i < notes->count; i++) {
    KeyNote* note = reinterpret_cast<KeyNote*>(const_cast<f32*>(AnimTrack_Key(notes, i)));
    if (!InWindow(note->time, lo, hi) && !InWindow(note->time + length, lo, hi)) continue;
    if (note->flags & NOTEFLAG_SCRIPT_CALL) QueueScriptCall(note->scriptFunction);
    if (flagsOut) *flagsOut |= (int)note->flags;
    if (cb) cb(note, user);
  }
}

int Notetrack_GetNoteFlag(int nameCrc) {
  for (int i = 0; i < NOTEFLAG_NUM_NAMES; i++) {
    if (NoteFlagCRCs[i] == (u32)nameCrc) return (int)(1u << (i + 7));
  }
  return 0;
}
