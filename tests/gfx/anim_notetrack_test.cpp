// Note tracks: which notes fire across frame boundaries, loops, reverse
// play and time jumps (a table of windows), the flags and callback, and
// the note-name table.

#include <string>

#include "anim_test_util.h"
#include "core/crc32.h"
#include "gfx/notetrack.h"

namespace aw = AnimWriter;

namespace {

// Notes at 0, 50, 100, 195 ticks; flag bit 7 + i for note i, so the fired
// set reads off the flags.
aw::Bytes FourNotes() {
  return aw::Track(ANIMKEY_NOTE, 9, 0,
                   {aw::Note(0, 1u << 7), aw::Note(50, 1u << 8), aw::Note(100, 1u << 10, 0, 0x1234),
                    aw::Note(195, NOTEFLAG_SCRIPT_CALL | (1u << 11), 0xCAFEF00D)});
}

struct Fired {
  std::string order;  // note times in firing order
  int flags = 0;      // the fired notes' flags together
};

void Record(KeyNote* note, void* user) {
  Fired* fired = static_cast<Fired*>(user);
  fired->order += std::to_string((int)note->time) + " ";
  fired->flags |= (int)note->flags;
}

struct WindowCase {
  const char* name;
  f32 now, before, length;
  int reverse;
  const char* fired;
};

TEST(Notetrack, FiresTheNotesInItsWindow) {
  EngineBytes bytes(FourNotes());
  const AnimTrack* notes = AnimTrack_Load(bytes.data(), bytes.size());
  ASSERT_NE(notes, nullptr);
  const WindowCase cases[] = {
      {"one frame", 60, 40, 200, 0, "50 "},
      {"start of the window fires", 60, 50, 200, 0, "50 "},
      {"end of the window does not", 50, 40, 200, 0, ""},
      {"nothing passed", 40, 40, 200, 0, ""},
      {"loop wrap: end and start", 10, 190, 200, 0, "0 195 "},
      {"time jump forward", 150, 10, 200, 0, "50 100 "},
      {"jump over the whole track", 199, 0, 200, 0, "0 50 100 195 "},
      {"reverse frame", 40, 60, 200, 1, "50 "},
      {"reverse wrap", 190, 10, 200, 1, "0 195 "},
      {"reverse includes now", 50, 60, 200, 1, "50 "},
  };
  for (const WindowCase& c : cases) {
    Fired fired;
    int flags = -1;
    Notetrack_Interp(notes, c.now, c.before, c.length, &flags, Record, &fired, c.reverse);
    EXPECT_EQ(fired.order, c.fired) << c.name;
    EXPECT_EQ(flags, fired.flags) << c.name;
  }
}

TEST(Notetrack, FlagsWithoutCallbackAndRefusedTracks) {
  EngineBytes bytes(FourNotes());
  const AnimTrack* notes = AnimTrack_Load(bytes.data(), bytes.size());
  ASSERT_NE(notes, nullptr);
  int flags = -1;
  Notetrack_Interp(notes, 10, 190, 200, &flags, nullptr, nullptr, 0);
  EXPECT_EQ(flags, (int)((1u << 7) | NOTEFLAG_SCRIPT_CALL | (1u << 11)));
  Notetrack_Interp(notes, 10, 190, 200, nullptr, nullptr, nullptr, 0);  // no flags out

  // A track of other keys (here from a corrupt animation reference) fires nothing.
  EngineBytes lin(aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(5, Vec(0, 0, 0))}));
  const AnimTrack* other = AnimTrack_Load(lin.data(), lin.size());
  ASSERT_NE(other, nullptr);
  Fired fired;
  flags = -1;
  Notetrack_Interp(other, 10, 0, 200, &flags, Record, &fired, 0);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(fired.order, "");
  flags = -1;
  Notetrack_Interp(nullptr, 10, 0, 200, &flags, Record, &fired, 0);
  EXPECT_EQ(flags, 0);
}

TEST(Notetrack, NoteNamesMapToFlagBits) {
  EXPECT_EQ(Notetrack_GetNoteFlag(Keystone::Crc32("rumble")), 0x800);
  EXPECT_EQ(Notetrack_GetNoteFlag(Keystone::Crc32("timescale")), 0x1000);
  EXPECT_EQ(Notetrack_GetNoteFlag((int)0x1C81873A), (int)NOTEFLAG_SCRIPT_CALL);
  EXPECT_EQ(Notetrack_GetNoteFlag((int)0x2B3D4BB0), 0x80);
  EXPECT_EQ((u32)Notetrack_GetNoteFlag((int)0x75992237), 0x80000000u);
  EXPECT_EQ(Notetrack_GetNoteFlag(0), 0);
  EXPECT_EQ(Notetrack_GetNoteFlag(12345), 0);
}

}  // namespace
