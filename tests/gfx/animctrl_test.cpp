// The animation controller: the state taken from a ROM instance's track
// words, the pose built from position, rotation and scale tracks, the time
// commands (Set, backwards and zero speed, looping), and the notes: script
// calls at the end of the frame and sound notes that start, toggle and,
// after a wrap, restart an event through the sound emitter.

#include <cmath>

#include "anim_test_util.h"
#include "core/brixmtx.h"
#include "core/ptr32.h"
#include "gfx/animctrl2.h"
#include "gfx/animtrack.h"
#include "gfx/notetrack.h"
#include "tests/sound/sound_fixture.h"

namespace aw = AnimWriter;

namespace {

// A relocated ROM instance holding only the four track words the
// controller reads (byte offsets 56, 60, 64 and 72); others zero.
class RomTracks {
 public:
  explicit RomTracks(std::initializer_list<const AnimTrack*> tracks) {
    static constexpr u32 kWords[4] = {56, 60, 64, 72};
    rec_ = static_cast<u8*>(_Mem_AllocAlign(96, 4));
    memset(rec_, 0, 96);
    int i = 0;
    for (const AnimTrack* t : tracks) {
      Ptr32<const AnimTrack> w = Ptr32<const AnimTrack>::From(t);
      memcpy(rec_ + kWords[i++], &w, 4);
    }
  }
  ~RomTracks() { Mem_Free(rec_); }
  const RomInstance* get() const { return reinterpret_cast<const RomInstance*>(rec_); }

 private:
  u8* rec_;
};

// Seconds of update that advance the time cursor by n key-time ticks.
f32 Ticks(f32 n) { return n / ANIM_TICKS_PER_SECOND; }

const AnimTrack* Load(EngineBytes& b) { return AnimTrack_Load(b.data(), b.size()); }

// Position moves x from 0 at time 10 to 100 at time 110.
aw::Bytes PositionTrack(u8 flags = 0) {
  return aw::Track(ANIMKEY_LINV, 4, flags, {aw::LinV(10, Vec(0, 0, 0)), aw::LinV(110, Vec(100, 0, 0))});
}

TEST(AnimCtrl2, StateFromTheInstanceTrackWords) {
  EngineBytes pos(PositionTrack());
  EngineBytes scale(aw::Track(ANIMKEY_LINV_SCALE, 4, aw::TrackFlags(false, true),
                              {aw::LinV(0, Vec(1, 1, 1)), aw::LinV(50, Vec(2, 2, 2))}));
  const AnimTrack* p = Load(pos);
  const AnimTrack* s = Load(scale);
  ASSERT_TRUE(p && s);
  AnimStateRom st;
  RomTracks rom({nullptr, p, s, nullptr});  // a null word is skipped
  EXPECT_EQ(AnimStateRom_InitRomInstance(rom.get(), &st), 2);
  EXPECT_EQ(st.tracks[0], p);
  EXPECT_EQ(st.tracks[1], s);
  EXPECT_EQ(st.start, 0.0f);
  EXPECT_EQ(st.end, 110.0f);
  EXPECT_EQ(st.wraps, 1u) << "the scale track wraps after its end";

  // No tracks: start 1e6, end -1e6, and no pose ever comes from tracks.
  RomTracks none({});
  EXPECT_EQ(AnimStateRom_InitRomInstance(none.get(), &st), 0);
  EXPECT_EQ(st.start, 1e6f);
  EXPECT_EQ(st.end, -1e6f);
  V_t at = Vec(1, 2, 3);
  AnimCtrl2 c(&st, &at, nullptr);
  c.Play(1);
  c.Set(0.5f);
  for (int i = 0; i < 3; i++) c.Update(Ticks(40));
  EXPECT_EQ(c.GetMtx()->m[3][0], 1.0f);
  EXPECT_EQ(c.GetMtx()->m[3][2], 3.0f);
  EXPECT_EQ(c.GetTrackPosition(), nullptr);
}

// Set(0.5): half the length, unpaused; the next update reaches the target
// at once, stops there finished, and the matrix shows that time.
TEST(AnimCtrl2, SetHalfwayBuildsThePoseThere) {
  EngineBytes pos(PositionTrack());
  EngineBytes rot(
      aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(10, kIdentityQ), aw::LinQ(110, Quat(0, 0.7071068f, 0, 0.7071068f))}));
  const AnimTrack* p = Load(pos);
  const AnimTrack* r = Load(rot);
  ASSERT_TRUE(p && r);
  AnimStateRom st;
  RomTracks rom({r, p});
  ASSERT_EQ(AnimStateRom_InitRomInstance(rom.get(), &st), 2);
  AnimCtrl2 c(&st, nullptr, nullptr);
  EXPECT_EQ(c.GetTrackPosition(), p);
  EXPECT_EQ(c.GetMtx()->m[3][0], 0.0f) << "created paused at the start";
  c.Set(0.5f);
  EXPECT_FALSE(c.GetTimeCtrl().flags & TIMECTRL_PAUSED);
  EXPECT_FLOAT_EQ(c.UnitTime(), 0.5f);
  c.Update(1.0f / 60);
  EXPECT_TRUE(c.IsDone());
  EXPECT_TRUE(c.GetTimeCtrl().flags & TIMECTRL_PAUSED);
  EXPECT_FLOAT_EQ(c.CurrentTime(), 60.0f);
  EXPECT_NEAR(c.GetMtx()->m[3][0], 50.0f, 1e-3f);
  // 45 degrees about Y: the X axis row turns toward -Z.
  EXPECT_NEAR(c.GetMtx()->m[0][0], 0.7071068f, 1e-3f);
  EXPECT_NEAR(fabsf(c.GetMtx()->m[0][2]), 0.7071068f, 1e-3f);
}

// Keys the loader takes (finite, increasing) whose pose overflows a float,
// or a zero rotation: the matrix stays finite at every step.
TEST(AnimCtrl2, NoTrackMakesANonFiniteMatrix) {
  struct Case {
    const char* what;
    Q_t a, b;
    V_t scale;
  } cases[] = {
      {"huge rotation components", Quat(1e30f, 1e30f, 0, 1), Quat(0, 1e30f, 1e30f, 1), Vec(1, 1, 1)},
      {"zero rotations", Quat(0, 0, 0, 0), Quat(0, 0, 0, 0), Vec(1, 1, 1)},
      {"a scale that overflows a long rotation", Quat(0, 2, 0, 2), Quat(0, 2, 0, 2), Vec(3e38f, 3e38f, 3e38f)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EngineBytes pos(PositionTrack());
    EngineBytes rot(aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(10, k.a), aw::LinQ(110, k.b)}));
    EngineBytes scale(aw::Track(ANIMKEY_LINV_SCALE, 4, 0, {aw::LinV(10, k.scale), aw::LinV(110, k.scale)}));
    AnimStateRom st;
    RomTracks rom({Load(pos), Load(rot), Load(scale)});
    ASSERT_EQ(AnimStateRom_InitRomInstance(rom.get(), &st), 3);
    AnimCtrl2 c(&st, nullptr, nullptr);
    c.Play(1);
    for (int step = 0; step < 12; step++) {
      c.Update(Ticks(10));
      for (int r = 0; r < 4; r++)
        for (int col = 0; col < 4; col++) ASSERT_TRUE(std::isfinite(c.GetMtx()->m[r][col])) << step;
    }
  }
}

TEST(AnimCtrl2, SpeedAndDirection) {
  EngineBytes pos(PositionTrack());
  const AnimTrack* p = Load(pos);
  ASSERT_TRUE(p);
  AnimStateRom st;
  RomTracks rom({p});
  AnimStateRom_InitRomInstance(rom.get(), &st);
  struct Case {
    const char* what;
    f32 speed;
    f32 startFraction;
    f32 dt;
    f32 wantTime;
  } cases[] = {
      {"forward at 1", 1, 0.0f, 10, 10},
      {"backwards at double speed", -2, 0.5f, 10, 30},
      {"speed 0: running, but time stands", 0, 0.5f, 10, 50},
  };
  for (const Case& k : cases) {
    AnimCtrl2 c(&st, nullptr, nullptr);
    c.Set(k.startFraction);
    c.Update(Ticks(0));  // Set reaches its target and pauses
    c.Play(1);
    c.SetAnimSpeed(k.speed);
    c.Update(Ticks(k.dt));
    EXPECT_NEAR(c.GetTimeCtrl().time, k.wantTime, 1e-3f) << k.what;
    if (k.speed == 0) {
      EXPECT_EQ(c.GetTimeCtrl().flags & (TIMECTRL_PAUSED | TIMECTRL_BACKWARDS | TIMECTRL_FINISHED), 0u) << k.what;
    }
  }
}

// Notes through the script manager and the sound emitter.
class AnimCtrlNotes : public soundtest::SoundTest {};

TEST_F(AnimCtrlNotes, ScriptNotesCallAtTheEndOfTheFrame) {
  ASSERT_EQ(DScriptMgr::LoadScript("function onnote() hits = hits + 1 end", 37, "test/scripts/n.ds"), 1);
  VM::VarType zero;
  VM::SetNumber(&zero, 0);
  VM::SetVar(Keystone::Crc32("hits"), &zero);
  EngineBytes pos(PositionTrack());
  EngineBytes notes(
      aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(40, NOTEFLAG_SCRIPT_CALL, Keystone::Crc32("OnNote").Value())}));
  AnimStateRom st;
  RomTracks rom({Load(pos), Load(notes)});
  ASSERT_EQ(AnimStateRom_InitRomInstance(rom.get(), &st), 2);
  AnimCtrl2 c(&st, nullptr, nullptr);
  c.Play(1);
  c.Update(Ticks(20));  // time 20: before the note at 30 (40 - start 10)
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Keystone::Crc32("hits"))), 0.0f);
  c.Update(Ticks(20));
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Keystone::Crc32("hits"))), 0.0f) << "not before the frame ends";
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(VM::GetNumber(VM::GetVar(Keystone::Crc32("hits"))), 1.0f);
}

// A second sound note stops the first; a loop that wraps clears the note
// flag, so the next sound note starts a new event instead.
TEST_F(AnimCtrlNotes, SoundNotesToggleAndRestartAfterAWrap) {
  Loaded();
  const u32 hum = (u32)soundtest::H("keep");
  EngineBytes pos(PositionTrack(aw::TrackFlags(true, true)));
  EngineBytes notes(
      aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(30, 0, 0, 0, 0, 0, 0, hum), aw::Note(70, 0, 0, 0, 0, 0, 0, hum)}));
  AnimStateRom st;
  RomTracks rom({Load(pos), Load(notes)});
  ASSERT_EQ(AnimStateRom_InitRomInstance(rom.get(), &st), 2);
  ASSERT_EQ(st.wraps, 1u);
  V_t at = Vec(5, 0, 0);
  {
    AnimCtrl2 c(&st, &at, nullptr);
    c.Play(0);            // for ever
    c.Update(Ticks(25));  // time 25: the note at 20 starts a sound
    FMOD::Event* first = c.GetSoundEvent();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Keystone::Sound::SoundEmitter::IsPlaying(&first), 1);
    c.Update(Ticks(40));  // time 65: the note at 60 toggles it off
    EXPECT_EQ(c.GetSoundEvent(), nullptr);
    c.Update(Ticks(40));  // wraps to time 5: no note crossed
    EXPECT_EQ(c.GetSoundEvent(), nullptr);
    c.Update(Ticks(20));  // time 25: a new sound
    ASSERT_NE(c.GetSoundEvent(), nullptr);
    // Through the end and on to 5, crossing the note at 60 after the wrap
    // cleared the flag: a sound is playing afterwards, not toggled off.
    c.Update(Ticks(80));
    EXPECT_NE(c.GetSoundEvent(), nullptr);
    c.Update(Ticks(20));  // time 25: this sound came from a note: toggled off
    EXPECT_EQ(c.GetSoundEvent(), nullptr);
    c.Update(Ticks(20));  // time 45: nothing crossed
    c.Update(Ticks(20));  // time 65: starts one
    ASSERT_NE(c.GetSoundEvent(), nullptr);
    c.Stop();
    EXPECT_EQ(c.GetSoundEvent(), nullptr) << "Stop ends a held sound";
  }
}

}  // namespace
