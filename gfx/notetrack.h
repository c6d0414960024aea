// Note tracks: tracks of KeyNote keys (type 10) that fire events as
// animation time passes over them. Each note's flags name what it asks for
// (one bit per note name, bits 7 to 31, see Notetrack_GetNoteFlag); bit 9
// asks for a delayed script call of the note's script function.
//
// Main thread only (a note may queue a script call).
#pragma once

#include "gfx/animtrack.h"

constexpr u32 NOTEFLAG_SCRIPT_CALL = 0x200;
constexpr u32 NOTEFLAG_RUMBLE = 0x800;
constexpr u32 NOTEFLAG_TIMESCALE = 0x1000;
constexpr int NOTEFLAG_NUM_NAMES = 25;

// Name hashes of the note names; entry i stands for flag bit i + 7.
extern const u32 NoteFlagCRCs[NOTEFLAG_NUM_NAMES];

typedef void (*NoteCallback_t)(KeyNote* note, void* user);

// Fires every note in the half-open window between before and now (forward)
// or now and before (reverse), the window extended by length when the time
// wrapped. Each firing note ORs its flags into *flagsOut (cleared first; may
// be null), queues its script call when bit 9 is set, and is passed to cb
// (may be null). A null track, or one that is not of note keys, fires nothing.
void Notetrack_Interp(const AnimTrack* notes, f32 now, f32 before, f32 length, int* flagsOut, NoteCallback_t cb,
                      void* user, int reverse);

// The flag bit of a note name hash, or 0 for an unknown one.
int Notetrack_GetNoteFlag(int nameCrc);
