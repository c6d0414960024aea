// The movie object over the player: a movie of known colours and tones
// plays through Movie_New, Update and Render (frames drawn in order at the
// movie's rate, the first against a reference image, the sound reaching the
// audio DMA), the language suffix of its path, cancelling with the fade of
// picture and sound, failures to open or preload, a disc error skipping a
// frame, and an allocation-failure sweep over opening and closing.

#include "core/movie_wii.h"

#include "core/controllermgr.h"
#include "core/filedev.h"
#include "core/input.h"
#include "gfx/matrix.h"
#include "tests/gfx/movie_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

using namespace movietest;

class MovieWIITest : public MovieTest {
 protected:
  void TearDown() override {
    ControllerMgr::DestroyInstance();
    MovieTest::TearDown();
  }
  MovieWII* New(const char* name, int language = 0) {
    return static_cast<MovieWII*>(InHeap([&] { return Movie_New(name, 640, 480, 0.0f, 0.0f, language, 0); }));
  }
};

// The frame whose four colours the screen shows (the quad fills it, top row
// of the movie at the top), or -1.
int ShownFrame(u32 frames, int tol = 24) {
  for (u32 f = 0; f < frames; f++) {
    bool all = true;
    for (u32 q = 0; q < 4 && all; q++) {
      u32 qx = q & 1, qy = q >> 1;
      u8 want[3];
      Colour(f, qx * kW / 2 + 1, qy * kH / 2 + 1, want);
      GXColor c = GXHostGetPixel(160 + 320 * qx, 120 + 240 * qy);
      all = std::abs(c.r - want[0]) <= tol && std::abs(c.g - want[1]) <= tol && std::abs(c.b - want[2]) <= tol;
    }
    if (all) return (int)f;
  }
  return -1;
}

bool ScreenIsClear() {
  GXColor c = GXHostGetPixel(320, 240);
  return c.r == 0 && c.g == 0 && c.b == 0;
}

TEST_F(MovieWIITest, PlaysThroughDrawingFramesInOrderWithTheirSound) {
  WriteDiscFile("fmv/intro.thp", Movie(6));
  Mount();
  const u32 before = HeapFree();
  MovieWII* m = New("fmv\\intro");
  ASSERT_TRUE(m);
  ASSERT_FALSE(m->mOpenFailed);
  EXPECT_EQ(m->mTotalFrames, 6u);
  EXPECT_EQ(CMovie::sbMoviePlaying, 1);

  // A frame of the game: draw, let 1/60 s of sound play, update, poll.
  std::vector<int> firstShown(6, -1);
  std::vector<s16> played;
  int last = -1, g = 0, done = 0;
  for (; g < 40 && !done; g++) {
    glClear(4);
    m->Render();
    int f = ShownFrame(6);
    ASSERT_GE(f, last) << "game frame " << g;
    if (f != last) firstShown[f] = g;
    last = f;
    if (g == 0) GLTest_ExpectMatchesReferenceAt("movie", "intro_frame0", 3);
    Tick(g % 3 == 2 ? 9 : 8, &played);
    m->Update(nullptr, 1.0f / 60, 1);
    done = m->isDone();
  }
  EXPECT_EQ(done, 1);
  for (u32 f = 0; f < 6; f++) EXPECT_GE(firstShown[f], 0) << "frame " << f << " never shown";
  // The three audio buffers let the picture run two frames ahead; then
  // frame k waits for the sound of frame k - 3 to have played: the movie's
  // 30 frames a second, two game frames each.
  EXPECT_EQ(firstShown[2], 2);
  for (int k = 3; k < 6; k++) EXPECT_NEAR(firstShown[k], 2 * (k - 2), 1) << "frame " << k;
  ASSERT_GE(played.size(), 2u * 3 * kSamples);
  EXPECT_TRUE(AudioNear(played.data(), Tones(0, 3)));

  // Done stops the sound: the mixer's silence passes.
  std::vector<s16> after;
  Tick(2, &after);
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](s16 s) { return s == 0; }));
  delete m;
  EXPECT_EQ(CMovie::sbMoviePlaying, 0);
  EXPECT_EQ(HeapFree(), before);
}

TEST_F(MovieWIITest, TheLanguageSuffixNamesTheFolder) {
  struct Case {
    const char* name;
    int language;
    const char* path;
  } cases[] = {
      {"fmv\\intro", 0, "fmv/intro.thp"},  {"fmv\\intro", 3, "fmv_fr/intro.thp"}, {"fmv\\Logo", 10, "fmv_jp/logo.thp"},
      {"fmv\\intro", 11, "fmv/intro.thp"}, {"fmv\\intro", -1, "fmv/intro.thp"},   {"ab", 1, "fmv_de/.thp"},
  };
  for (const Case& c : cases) {
    char out[FILEDEV_PATH_SIZE];
    CMovie::RemapFilename(c.name, out, c.language);
    EXPECT_STREQ(out, c.path) << c.name << " " << c.language;
  }
  char out[FILEDEV_PATH_SIZE];
  std::string longName = "fmv\\" + std::string(FILEDEV_PATH_SIZE, 'a');
  CMovie::RemapFilename(longName.c_str(), out, 0);
  EXPECT_STREQ(out, "") << "a path too long names no file";

  WriteDiscFile("fmv/intro.thp", Movie(6, false));
  WriteDiscFile("fmv_fr/intro.thp", Movie(3, false));
  Mount();
  for (int language : {0, 3}) {
    MovieWII* m = New("fmv\\intro", language);
    ASSERT_FALSE(m->mOpenFailed);
    EXPECT_EQ(m->mTotalFrames, language ? 3u : 6u);
    delete m;
  }
}

TEST_F(MovieWIITest, CancelFadesPictureAndSoundThenAborts) {
  WriteDiscFile("fmv/intro.thp", Movie(6));
  Mount();
  MovieWII* m = New("fmv\\intro");
  ASSERT_FALSE(m->mOpenFailed);
  m->Render();
  EXPECT_EQ(m->BranchTo("other"), 0);
  EXPECT_EQ(m->isPlaying(), 1);
  m->SetVolume(0.5f);
  EXPECT_EQ(THPSimpleGetVolume(), 63);
  m->SetVolume(1.0f);

  Input in{};
  in.connected = 1;
  in.held = INPUT_BUTTON_B;
  m->Update(&in, 0.1f, 0);
  EXPECT_EQ(m->mCancelled, 0) << "not skippable";
  m->Update(&in, 0.0f, 1);
  EXPECT_EQ(m->mCancelled, 1);
  // One second: the picture level falls by 0.25 a step; the stored volume
  // takes each new level in turn, so the sound falls with their product:
  // 0.75, 0.75 x 0.5, 0.375 x 0.25.
  const struct {
    float level, volume;
    int player;
  } steps[] = {{0.75f, 0.75f, 95}, {0.5f, 0.375f, 47}, {0.25f, 0.09375f, 11}};
  for (const auto& s : steps) {
    m->Update(nullptr, 0.25f, 1);
    EXPECT_FLOAT_EQ(m->mFade.level, s.level);
    EXPECT_FLOAT_EQ(m->mVolume, s.volume);
    EXPECT_EQ(THPSimpleGetVolume(), s.player);
    EXPECT_EQ(m->isDone(), 0);
  }
  m->Update(nullptr, 0.25f, 1);
  EXPECT_EQ(THPSimpleGetVolume(), 0);
  EXPECT_EQ(m->mFade.level, 0.0f);
  EXPECT_EQ(m->mFade.time, 0.0f);
  EXPECT_EQ(m->isDone(), 2) << "aborted after a cancel";
  delete m;

  // Without an input any connected remote holding B or 1 cancels.
  ASSERT_TRUE(InHeap([] { return ControllerMgr::CreateInstance(); }));
  Input* remote = ControllerMgr::GetChannelInput(2);
  remote->held = INPUT_BUTTON_1;
  remote->connected = 0;
  EXPECT_EQ(CMovie::doCancel(nullptr), 0);
  remote->connected = 1;
  EXPECT_EQ(CMovie::doCancel(nullptr), 1);
  remote->held = INPUT_BUTTON_A;
  EXPECT_EQ(CMovie::doCancel(nullptr), 0);
  EXPECT_EQ(CMovie::doCancel(remote), 0);
  remote->held = INPUT_BUTTON_B | INPUT_BUTTON_A;
  EXPECT_EQ(CMovie::doCancel(remote), 1);
}

bake::ThpBytes* gMovieFile;
void FailTheFirstFrameRead(const DVDFileInfo*, s32, s32 offset, s32) {
  if ((u32)offset == Frames(*gMovieFile)[0].offset) DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
}

TEST_F(MovieWIITest, AMovieThatCannotOpenOrPreloadIsFlaggedAndDrawsNothing) {
  OSHostSetReportEnabled(false);
  bake::ThpBytes file = Movie(4);
  WriteDiscFile("fmv/intro.thp", file);
  Mount();
  const u32 before = HeapFree();
  MovieWII* m = New("fmv\\missing");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mOpenFailed, 1);
  EXPECT_EQ(CMovie::sbMoviePlaying, 1);
  for (int i = 0; i < 3; i++) EXPECT_EQ(m->isDone(), 0) << "a failed open never reports done";
  glClear(4);
  m->Render();
  EXPECT_TRUE(ScreenIsClear());
  delete m;
  EXPECT_EQ(CMovie::sbMoviePlaying, 0);

  gMovieFile = &file;
  DVDHostSetReadObserver(FailTheFirstFrameRead);
  m = New("fmv\\intro");
  DVDHostSetReadObserver(nullptr);
  DVDHostClearDriveStatus();
  EXPECT_EQ(m->mOpenFailed, 1);
  EXPECT_EQ(m->isDone(), 1) << "a failed preload reports done";
  delete m;
  EXPECT_EQ(HeapFree(), before);
}

TEST_F(MovieWIITest, ADiscErrorSkipsTheFrameAndPlayGoesOn) {
  StartStreamMgr();
  WriteDiscFile("fmv/intro.thp", Movie(6, false));
  Mount();
  MovieWII* m = New("fmv\\intro");
  m->Render();
  EXPECT_EQ(ShownFrame(6), 0);
  DVDHostPushDriveStatus(DVD_STATE_WRONG_DISK, 1);
  glClear(4);
  m->Render();
  EXPECT_TRUE(ScreenIsClear());
  EXPECT_EQ(discErrors, std::vector<int>{DVD_STATE_WRONG_DISK});
  m->Render();
  EXPECT_EQ(ShownFrame(6), 1);
  delete m;
}

TEST_F(MovieWIITest, AllocationFailuresWhileOpeningLeakNothing) {
  OSHostSetReportEnabled(false);
  WriteDiscFile("fmv/intro.thp", Movie(3));
  Mount();
  bool played = false;
  Test_AllocSweep([&] { return InHeap([] { return Movie_New("fmv\\intro", 640, 480, 0.0f, 0.0f, 0, 0); }); },
                  [&](int n, bool hit, CMovie* m) {
                    if (m && !static_cast<MovieWII*>(m)->mOpenFailed) {
                      glClear(4);
                      m->Render();
                      EXPECT_EQ(ShownFrame(3), 0) << n;
                      played = !hit;
                    }
                    delete m;
                    EXPECT_EQ(CMovie::sbMoviePlaying, 0);
                  },
                  {.heap = heap, .limit = 200, .until = &played});
  EXPECT_TRUE(played);
}

}  // namespace
