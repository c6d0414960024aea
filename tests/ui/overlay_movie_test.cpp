// Overlay movies through the THP test movies: playing alone on the screen
// with the sounds paused, skipping with the cancel button and the done
// function, the heap a movie is made in, follow-up subtitles, and a movie
// whose start failed during a disc error; "playmovie" from a script and the
// game lock over the streaming manager.

#include <cstring>

#include "components/descmgr.h"
#include "core/boot_all.h"
#include "core/controllermgr.h"
#include "core/input.h"
#include "core/movie_wii.h"
#include "core/stream_mem_alloc.h"
#include "core/streammgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "script/dscriptmgr.h"
#include "sound/soundmgr.h"
#include "tests/gfx/movie_fixture.h"
#include "tests/ui/ui_fixture.h"
#include "ui/effectdesc.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"
#include "ui/subtitlemgr.h"

namespace {

using namespace movietest;

// Runs the overlay's movies from THP files that the tests write to a mounted test disc, with the
// render, script, sound and subtitle managers set up behind them. Play puts the name, skip flag
// and done function on the overlay and starts the movie; Frame then draws, advances the sound and
// updates, one step per call. Tests follow the movie through IsMoviePlaying, the sound manager's
// pause count and the script global "done", which moviedone raises by one. A file must be written
// and mounted before a movie can open it.
class OverlayMovieTest : public MovieTest {
 protected:
  void SetUp() override {
    MovieTest::SetUp();
    Quickstep_isWideScreen = 0;
    Meadow_SetScreenWidth(640);
    Meadow_SetScreenHeight(480);
    ASSERT_NE(RenderMgr_New(), nullptr);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    Keystone::Sound::SoundMgrSingleton::Instance();  // made outside the checked heap
    ASSERT_TRUE(InHeap([] { return Overlay::Create(nullptr); }));
    ASSERT_TRUE(InHeap([] { return SubtitleMgr::Create(); }));
    ASSERT_TRUE(InHeap([] { return ControllerMgr::CreateInstance() != nullptr; }));
    ControllerMgr::AssignPlayerToChannel(1, 0);
    remote = ControllerMgr::GetChannelInput(0);
    remote->connected = 1;
    OverlayTest_LoadDescs("<effect name=\"blur\"/>");
    ASSERT_EQ(O()->mState, Overlay::STATE_NORMAL);
    // The global has to hold a number before moviedone first runs, since done + 1 has no meaning
    // on nil.
    VM::VarType zero;
    VM::SetNumber(&zero, 0.0f);
    VM::SetVar((u32)Keystone::Crc32("done"), &zero);
    const char* script = "function moviedone() done = done + 1 end\n";
    ASSERT_EQ(DScriptMgr::LoadScript(script, (int)strlen(script), "test/movie.ds"), 1);
  }
  void TearDown() override {
    // The overlay goes first, through InHeap as it was made, while the script, render and sound
    // managers are still there; the base fixture goes last.
    InHeap([] {
      Overlay::Destroy();
      return 0;
    });
    SubtitleMgr::Destroy();
    SubtitleMgr::DestroyZephyrClass();
    ControllerMgr::DestroyInstance();
    DescMgr::Destroy();
    DScriptMgr::Destroy();
    RenderMgr_HostDestroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    MovieTest::TearDown();
  }
  static Overlay* O() { return Overlay::mpOverlay; }
  // A count and not a flag, so a movie that paused the sounds twice, or was replaced without
  // giving its pause back, shows as 2.
  static int Pauses() { return Keystone::Sound::SoundMgrSingleton::Instance().GetPauseCount(); }
  static float Done() {
    VM::VarType* v = VM::GetVar((u32)Keystone::Crc32("done"));
    // -1 tells a missing global apart from a done function that has not run yet, which reads 0.
    return v ? VM::GetNumber(v) : -1.0f;
  }
  // Starts a movie as the native does.
  void Play(const char* name, bool skippable = true) {
    O()->mpMovieName = name;
    O()->mbMovieNoSkip = skippable ? 0 : 1;
    VM::VarType* fn = VM::GetVar((u32)Keystone::Crc32("moviedone"));
    // Set again on each Play, because the overlay drops the function once the movie has ended.
    O()->mpMovieDone.Set(VM::GetFunction(fn));
    InHeap([] {
      O()->PlayMovie();
      return 0;
    });
  }
  // One game frame: draw (rasterised only for a test that reads its
  // pixels), let 1/60 s of sound play, update.
  void Frame(bool read = false) {
    // Rasterising is switched back on after the draw, so tests that render without Frame still get
    // pixels to read.
    GXHostSetRasterEnabled(read);
    glClear(4);
    Overlay::Render();
    RenderMgr_Render();
    GXHostSetRasterEnabled(true);
    Tick(8);
    Overlay::Update(1.0f / 60);
  }
  // Whether the two top quarters of the screen show one movie frame's colours.
  static bool MovieOnScreen() {
    // Tries frames 0 to 5, all of a Movie(6). Both quarters must match the same frame, so a
    // picture mixed from two frames does not count.
    for (u32 f = 0; f < 6; f++) {
      bool all = true;
      for (u32 q = 0; q < 2; q++) {
        u8 want[3];
        // Samples one pixel in from each quarter's corner: column 1 for q = 0, kW / 2 + 1 for q =
        // 1. The screen is read at the quarters' centres, (160, 120) and (480, 120) of 640x480.
        Colour(f, q * kW / 2 + 1, 1, want);
        GXColor c = GXHostGetPixel(160 + 320 * q, 120);
        // The margin of 24 per channel leaves room for the losses of JPEG coding and colour
        // conversion.
        all = all && std::abs(c.r - want[0]) < 24 && std::abs(c.g - want[1]) < 24 && std::abs(c.b - want[2]) < 24;
      }
      if (all) return true;
    }
    return false;
  }
  Input* remote = nullptr;
};

TEST_F(OverlayMovieTest, AMoviePlaysAloneWithTheSoundsPausedUntilItEnds) {
  WriteDiscFile("fmv/intro.thp", Movie(6));
  Mount();
  O()->mbMenuPause = 1;
  O()->mFadeAmount = 1.0f;  // a fade would cover the screen, but is not drawn
  Play("fmv\\intro");
  ASSERT_TRUE(O()->IsMoviePlaying());
  EXPECT_EQ(Pauses(), 1);
  EXPECT_EQ(O()->IsPaused(), 1) << "follows the menu-pause byte";
  O()->mbMenuPause = 0;
  EXPECT_EQ(O()->IsPaused(), 0);

  int frames = 0;
  bool seen = false;
  // Six frames at 30 a second last 0.2 s, about 12 game frames; the limit of 60 keeps a movie that
  // never ends from hanging the test.
  while (O()->IsMoviePlaying() && frames < 60) {
    Frame(!seen);
    seen = seen || MovieOnScreen();
    frames++;
  }
  EXPECT_TRUE(seen) << "the movie is drawn, and only the movie";
  EXPECT_FALSE(O()->IsMoviePlaying());
  EXPECT_GE(frames, 6) << "six frames at 30 a second";
  EXPECT_EQ(Done(), 1.0f);
  // The function is dropped as well as called, so later updates have nothing left to report to.
  EXPECT_EQ(O()->mpMovieDone.Get(), nullptr);
  EXPECT_EQ(Pauses(), 0);
  EXPECT_EQ(CMovie::sbMoviePlaying, 0);
}

TEST_F(OverlayMovieTest, TheCancelButtonSkipsASkippableMovie) {
  WriteDiscFile("fmv/intro.thp", Movie(60));
  Mount();
  O()->mbMenuPause = 1;
  Play("fmv\\intro", false);
  EXPECT_EQ(O()->IsPaused(), 0) << "a no-skip movie leaves the pause to the cut-scene bit";
  glClear(4);
  Overlay::Render();
  RenderMgr_Render();
  EXPECT_FALSE(MovieOnScreen()) << "nor does the overlay draw it";

  Play("fmv\\intro");  // replaces it at once, without its done function
  EXPECT_EQ(Done(), 0.0f);
  EXPECT_EQ(Pauses(), 1) << "one pause for the movie that plays";
  EXPECT_EQ(O()->IsPaused(), 1);
  remote->held = INPUT_BUTTON_B;
  int frames = 0;
  // The 60-frame movie lasts two seconds, 120 game frames. With a limit of 150 an unskipped movie
  // also ends in this loop, and it is the count below that tells the two cases apart.
  while (O()->IsMoviePlaying() && frames < 150) {
    Frame();
    frames++;
  }
  EXPECT_FALSE(O()->IsMoviePlaying());
  // The one-second fade takes 60 game frames, which leaves 20 spare for the skip to begin and the
  // movie to close.
  EXPECT_LT(frames, 80) << "skipped after its one-second fade, not after two seconds";
  EXPECT_EQ(Done(), 1.0f);
  EXPECT_EQ(Pauses(), 0);
}

TEST_F(OverlayMovieTest, AMenuMovieComesFromTheBlockHeapAndALockMovieFromTheLockHeap) {
  WriteDiscFile("fmv/intro.thp", Movie(4, false));
  Mount();
  ASSERT_TRUE(BlockHeap::Create(2048));
  Heap* block = BlockHeap::GetHeapPointer();
  // Measured before any movie is made, so that an equal figure later proves the menu movie gave
  // back all it took.
  const u32 blockFree = Heap_Avail(block, 0);
  // The state is written directly, without a transition, because PlayMovie picks the movie's heap
  // by it.
  O()->mState = Overlay::STATE_MENU;
  Play("fmv\\intro");
  EXPECT_LT(Heap_Avail(block, 0), blockFree);

  const u32 lockSize = 1u << 20;
  void* lockMemory = InHeap([&] { return _Mem_AllocAlign(lockSize, 5); });
  ASSERT_NE(lockMemory, nullptr);
  O()->mState = Overlay::STATE_GAME_LOCK;
  O()->mpMovieHeap = Heap_NewInPlace(lockMemory, lockSize, "TempMov");
  ASSERT_NE(O()->mpMovieHeap, nullptr);
  const u32 lockFree = Heap_Avail(O()->mpMovieHeap, 0);
  // Called without Play: the name and flags from the menu movie are still on the overlay, and the
  // new movie replaces the running one.
  O()->PlayMovie();
  EXPECT_EQ(Heap_Avail(block, 0), blockFree) << "the menu movie went back";
  EXPECT_LT(Heap_Avail(O()->mpMovieHeap, 0), lockFree);
  EXPECT_EQ(Pauses(), 1);

  // The movie must leave the lock heap before that heap is ended and its memory freed. Starting it
  // again in the normal state, with mpMovieHeap cleared, closes the old one and makes the new one
  // elsewhere.
  O()->mState = Overlay::STATE_NORMAL;
  Heap* lockHeap = O()->mpMovieHeap;
  O()->mpMovieHeap = nullptr;
  InHeap([] {
    Overlay::mpOverlay->PlayMovie();  // the current heap, outside a lock
    return 0;
  });
  Heap_EndInPlace(lockHeap);
  Mem_Free(lockMemory);
  BlockHeap::Destroy();
}

TEST_F(OverlayMovieTest, FollowUpSubtitlesStartOnlyAfterTheFirstLinesEnd) {
  WriteDiscFile("fmv/intro.thp", Movie(60, false));
  Mount();
  Play("fmv\\intro");
  SubtitleMgr::StartText("First{0.1}");
  O()->mMovieSubtitle = 0x1234;
  O()->mMovieSubtitleNext = 0x5678;
  Frame();
  EXPECT_EQ(O()->mMovieSubtitleNext, 0x5678u) << "a line is still current";
  // 0.2 is longer than the 0.1 given in the text, so this one update ends the line.
  SubtitleMgr::Update(0.2f);
  EXPECT_EQ(SubtitleMgr::CurrentText(), nullptr);
  Frame();
  ASSERT_TRUE(O()->IsMoviePlaying());
  // Both fields are back to zero, so no subtitle is left queued for a later frame.
  EXPECT_EQ(O()->mMovieSubtitleNext, 0u);
  EXPECT_EQ(O()->mMovieSubtitle, 0u);
}

TEST_F(OverlayMovieTest, AFailedStartIsMadeAgainDuringADiscErrorUntilItPlays) {
  OSHostSetReportEnabled(false);
  // Mounted without the movie file, so the start below fails. The error condition is set first,
  // which keeps the failed movie counted as playing instead of finished.
  Mount();
  O()->SetSystemCondition(1);
  Play("fmv\\intro");
  ASSERT_TRUE(O()->IsMoviePlaying());
  for (int i = 0; i < 3; i++) Frame();
  EXPECT_TRUE(O()->IsMoviePlaying());
  EXPECT_EQ(Pauses(), 1) << "remade movies keep one pause";
  // The disc is mounted again after the write so that the next attempt finds the file.
  WriteDiscFile("fmv/intro.thp", Movie(4));
  Mount();
  Frame();  // made again, now from the file
  // Cleared only after a frame has remade the movie, since the new attempts belong to the disc
  // error.
  O()->SetSystemCondition(0);
  int frames = 0;
  while (O()->IsMoviePlaying() && frames < 60) {
    Frame();
    frames++;
  }
  EXPECT_FALSE(O()->IsMoviePlaying());
  // One call in all: the failed attempts did not run the done function.
  EXPECT_EQ(Done(), 1.0f);
  EXPECT_EQ(Pauses(), 0);
}

// The name is a string the collector frees and the done function is only
// held by the overlay: the movie still plays and reports once.
TEST_F(OverlayMovieTest, PlayMovieFromAScriptKeepsItsNameAndDoneFunction) {
  WriteDiscFile("fmv/intro.thp", Movie(4));
  Mount();
  // The name is joined at run time and "once" is set to nil, so after start returns no script
  // variable holds either of them. The colon call passes overlay itself as the first argument, so
  // "three" gives the native three arguments and "start" gives it four.
  const char* script =
      "function once() done = done + 1 end\n"
      "function start() local f = once once = nil overlay:playmovie(\"fmv/\" .. \"in\" .. \"tro\", f, 0) end\n"
      "function three() overlay:playmovie(\"fmv/intro\", nil) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(script, (int)strlen(script), "test/playmovie.ds"), 1);
  VM::Call((u32)Keystone::Crc32("three"), 1, 0, 0);
  EXPECT_FALSE(O()->IsMoviePlaying()) << "three arguments start nothing";
  InHeap([] { return VM::Call((u32)Keystone::Crc32("start"), 1, 0, 0); });
  ASSERT_TRUE(O()->IsMoviePlaying());
  VM::CollectGarbage();
  EXPECT_STREQ(O()->mpMovieName, "fmv/intro");
  int frames = 0;
  while (O()->IsMoviePlaying() && frames < 60) {
    Frame();
    // Collecting after each frame would expose a reference that is lost partway through the movie,
    // not just at its start.
    VM::CollectGarbage();
    frames++;
  }
  EXPECT_FALSE(O()->IsMoviePlaying());
  // Extra frames after the end, to catch a done function that is called a second time.
  for (int i = 0; i < 3; i++) Frame();
  EXPECT_EQ(Done(), 1.0f);
  EXPECT_EQ(O()->mpMovieDone.Get(), nullptr);
}

// Without city pools the streaming manager lends nothing: the lock runs its
// screen all the same, ends in the normal state and leaves the
// extended-memory switch on, each time.
TEST_F(OverlayMovieTest, AGameLockWithoutLentMemoryEndsNormallyWithTheSwitchOn) {
  const char* script =
      "function lock() overlay:entergamelock(enter, leave, 65536, 1, 0) end\n"
      "function enter(input, dt) entered = entered + 1 end\n"
      "function leave() left = left + 1 end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(script, (int)strlen(script), "test/lock.ds"), 1);
  VM::VarType zero;
  VM::SetNumber(&zero, 0.0f);
  for (const char* g : {"entered", "left"}) VM::SetVar((u32)Keystone::Crc32(g), &zero);
  StartStreamMgr();
  StreamMgrMemory* mem = StreamMgr::GetMemory();
  ASSERT_NE(mem, nullptr);
  // The second round would show anything the first lock left behind; the script counters are not
  // reset, so they must equal the round number.
  for (int round = 1; round <= 2; round++) {
    // Switched off by hand each round, so the 1 checked afterwards must have been set during this
    // lock.
    mem->mUseExtendedMem = 0;
    InHeap([] { return VM::Call((u32)Keystone::Crc32("lock"), 1, 0, 0); });
    // The native only queues the lock; the state itself changes in a later update.
    EXPECT_EQ(O()->mPendingState, Overlay::STATE_GAME_LOCK);
    bool lent = false;
    int frames = 0;
    // The state is still normal before the first update, so a loop that tested it first would stop
    // without running the lock.
    do {
      InHeap([] {
        Overlay::Update(1.0f / 60);
        return 0;
      });
      // Looked at after each update, because a heap lent and returned during the lock would be
      // gone by the end.
      lent = lent || O()->mpMovieHeap;
      frames++;
    } while (O()->mState != Overlay::STATE_NORMAL && frames < 120);
    EXPECT_EQ(O()->mState, Overlay::STATE_NORMAL);
    EXPECT_FALSE(lent);
    EXPECT_EQ(mem->mUseExtendedMem, 1);
    VM::VarType* entered = VM::GetVar((u32)Keystone::Crc32("entered"));
    VM::VarType* left = VM::GetVar((u32)Keystone::Crc32("left"));
    ASSERT_TRUE(entered && left);
    EXPECT_EQ(VM::GetNumber(entered), (float)round);
    EXPECT_EQ(VM::GetNumber(left), (float)round);
  }
}

}  // namespace
