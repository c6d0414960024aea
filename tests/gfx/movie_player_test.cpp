// The THP movie player on movies from the baker's writer: the frame chain
// read in order (preloaded, then through the ring of asynchronous reads,
// looping or not), the mix of the movie's audio with the volume table and
// ramp, tracks, refused files, damaged frames dropped, bad links ending the
// movie, and drive errors reported, recovered from or stopping the reads.

#include <algorithm>

#include "tests/gfx/movie_fixture.h"

namespace {

using namespace movietest;

// Plays generated movies through the THPSimple functions and checks each picture, mixed sample,
// return code and disc read. The player is one global object, so a movie has to be stopped and
// closed before the next can open. The calls go in a fixed order: init, open, allocate and set the
// buffer, preload, then decode; Stop undoes them in reverse. Drive faults are injected between
// those steps, and the read log here shows which frames were fetched afterwards.
std::vector<u32> gReadOffsets;
void ObserveRead(const DVDFileInfo*, s32, s32 offset, s32) { gReadOffsets.push_back((u32)offset); }

class MoviePlayerTest : public MovieTest {
 protected:
  // The buffer comes from the private heap, which the base class checks and deletes, so it has to
  // be given back first.
  void TearDown() override {
    Stop();
    MovieTest::TearDown();
  }

  // Opens, lays out and preloads the movie, as the movie object does.
  bool Start(const char* path, s32 loop, bool audio = true) {
    // The memory need is known only once a movie is open, so the allocation follows the open. On a
    // failure part way, the player and any buffer are left for Stop to clean up.
    if (!THPSimpleInit(1) || !THPSimpleOpen(path)) return false;
    buffer = InHeap([] { return _Mem_AllocAlign(THPSimpleCalcNeedMemory(), 5); });
    if (!buffer || !THPSimpleSetBuffer(buffer) || !THPSimplePreLoad(loop)) return false;
    if (audio) THPSimpleAudioStart();
    return true;
  }
  // Loading stops before the close, which is refused while a movie is preloaded, and the buffer is
  // freed last because reads fill it. Clearing the pointer lets a test call this itself and
  // TearDown call it again.
  void Stop() {
    THPSimpleAudioStop();
    THPSimpleLoadStop();
    THPSimpleClose();
    THPSimpleQuit();
    if (buffer) Mem_Free(buffer);
    buffer = nullptr;
  }
  void* buffer = nullptr;
};

TEST_F(MoviePlayerTest, ReadsTheFrameChainInOrderWithAndWithoutLoop) {
  struct Case {
    u32 frames;
    s32 loop;
    u32 decodes;
  } cases[] = {{4, 0, 4}, {14, 0, 14}, {4, 1, 14}};
  // Four frames fit in the ten-frame preload, fourteen need four more reads, and four looping
  // frames wrap both in the preload and after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, loop " << c.loop);
    bake::ThpBytes file = Movie(c.frames, false);
    std::vector<FrameSpan> spans = Frames(file);
    WriteDiscFile("m.thp", file);
    Mount();
    ASSERT_TRUE(Start("m.thp", c.loop, false));
    EXPECT_EQ(THPSimpleGetTotalFrame(), c.frames);
    EXPECT_TRUE(THPSimpleIsDone()) << "nothing decoded yet";
    gReadOffsets.clear();
    // Installed after the preload, so the log holds only the reads that decoding sets off.
    DVDHostSetReadObserver(ObserveRead);
    for (u32 k = 0; k < c.decodes; k++) {
      ASSERT_EQ(THPSimpleDecode(0), THP_SIMPLE_DECODED) << k;
      ASSERT_TRUE(PictureIs(k % c.frames)) << k;
      // When looping, this is true at the end of every pass, here at k = 3, 7 and 11, and false
      // again on the next frame.
      EXPECT_EQ((bool)THPSimpleIsDone(), k % c.frames == c.frames - 1) << k;
    }
    if (!c.loop) {
      EXPECT_EQ(THPSimpleDecode(0), THP_SIMPLE_NO_FRAME);
    }
    DVDHostSetReadObserver(nullptr);
    // Ten frames came with the preload; the rest one by one, wrapping when looping.
    u32 reads = c.loop ? c.decodes : (c.frames > 10 ? c.frames - 10 : 0);
    // A lower bound, as a looping movie has no last read; the exact count is checked only without
    // a loop.
    ASSERT_GE(gReadOffsets.size(), reads);
    if (!c.loop) {
      EXPECT_EQ(gReadOffsets.size(), reads) << "no read past the last frame";
    }
    // The preload covers chain positions 0 to 9, so reading resumes at 10. With four looping
    // frames that is 10 % 4 = frame 2; with fourteen it is frame 10.
    for (u32 i = 0; i < reads; i++) EXPECT_EQ(gReadOffsets[i], spans[(10 + i) % c.frames].offset) << i;
    Stop();
  }
}

TEST_F(MoviePlayerTest, MixesTheDecodedAudioThroughTheVolumeTable) {
  bake::ThpBytes file = Movie(4, true, 2);
  WriteDiscFile("m.thp", file);
  Mount();
  ASSERT_TRUE(Start("m.thp", 0));
  EXPECT_EQ(THPSimpleGetVolume(), 127);
  // The movie has tracks 0 and 1, so 2 and -1 are the nearest numbers outside the range.
  EXPECT_EQ(THPSimpleDecode(2), THP_SIMPLE_BAD_TRACK);
  EXPECT_EQ(THPSimpleDecode(-1), THP_SIMPLE_BAD_TRACK);
  EXPECT_TRUE(THPSimpleIsDone()) << "a refused track decodes nothing";

  // Track 1 of frame 0, decoded here as the player decodes it.
  THPHeader h;
  ASSERT_TRUE(THPReadHeader(file.data(), 64, (u32)file.size(), &h));
  THPComponentInfo ci;
  ASSERT_TRUE(THPReadComponentInfo(&file[h.componentOffset], 32, &ci));
  THPFrame fr;
  ASSERT_TRUE(THPReadFrame(&file[h.firstFrameOffset], h.firstFrameSize, &h, &ci, 2, &fr));
  std::vector<s16> dec(2 * kSamples);
  // Component 1 is the audio, with its tracks stored one after another at equal size. Skipping one
  // track's size therefore lands on track 1.
  ASSERT_EQ(THPAudioDecode(dec.data(), kSamples, fr.data[1] + fr.size[1], fr.size[1], 0), kSamples);
  EXPECT_TRUE(AudioNear(dec.data(), Tone(0, 1)));

  ASSERT_EQ(THPSimpleDecode(1), THP_SIMPLE_DECODED);
  EXPECT_TRUE(PictureIs(0));
  ASSERT_TRUE(THPSimpleSetVolume(64, 0));
  EXPECT_EQ(THPSimpleGetVolume(), 64);
  s16 in[2 * 96], out[2 * 96];
  for (u32 i = 0; i < 2 * 96; i++) in[i] = (s16)(i & 1 ? -30000 : 1000);
  MixAudio(out, in, 96);
  for (u32 i = 0; i < 2 * 96; i++) {
    // At volume 64 the movie is scaled by 8321/32768, about 0.254: a decoded 12000 adds 3047 to
    // the incoming sample. The sum is then limited to the 16-bit range.
    s32 want = std::clamp<s32>(in[i] + 8321 * dec[i] / 32768, -32768, 32767);
    ASSERT_EQ(out[i], want) << i;
  }
  // 1000 ms at 48 kHz: 48,000 samples from 64 down to 0; the rest of the
  // frame (1504 samples) takes it below 62.
  ASSERT_TRUE(THPSimpleSetVolume(0, 1000));
  // 1504 is what remains of the 1600-sample frame after the 96 mixed above, so this call empties
  // buffer 0 exactly.
  std::vector<s16> rest(2 * 1504);
  MixAudio(rest.data(), nullptr, 1504);
  // The ramp has dropped 64 x 1504 / 48000 = 2.005, leaving 61.995, which is reported without its
  // fraction.
  EXPECT_EQ(THPSimpleGetVolume(), 61);
  // The next two frames fill the other buffers; the fourth waits for the first.
  EXPECT_EQ(THPSimpleDecode(1), THP_SIMPLE_DECODED);
  EXPECT_EQ(THPSimpleDecode(1), THP_SIMPLE_DECODED);
  EXPECT_EQ(THPSimpleDecode(1), THP_SIMPLE_DECODED) << "buffer 0 was emptied";
  // All four frames are now decoded, and the three audio buffers hold frames 1 to 3.
  EXPECT_EQ(THPSimpleDecode(1), THP_SIMPLE_NO_FRAME);

  // Out of decoded audio, or stopped: the other system's block passes unchanged.
  std::vector<s16> drain(2 * 3 * kSamples);
  // Plays out those three frames, so the mixes that follow have no movie audio to add.
  MixAudio(drain.data(), nullptr, 3 * kSamples);
  MixAudio(out, in, 96);
  EXPECT_TRUE(std::equal(in, in + 2 * 96, out));
  MixAudio(out, nullptr, 96);
  EXPECT_TRUE(std::all_of(out, out + 2 * 96, [](s16 s) { return s == 0; }));

  // Volumes outside 0 to 127 are accepted and brought to the nearer end, not refused.
  ASSERT_TRUE(THPSimpleSetVolume(500, 0));
  EXPECT_EQ(THPSimpleGetVolume(), 127);
  ASSERT_TRUE(THPSimpleSetVolume(-3, 0));
  EXPECT_EQ(THPSimpleGetVolume(), 0);
  Stop();
  EXPECT_EQ(THPSimpleGetVolume(), -1);
  EXPECT_FALSE(THPSimpleSetVolume(64, 0));
}

TEST_F(MoviePlayerTest, RefusesFilesThatAreNotPlayableMovies) {
  OSHostSetReportEnabled(false);
  bake::ThpBytes good = Movie(2);
  THPHeader h;
  ASSERT_TRUE(THPReadHeader(good.data(), 64, (u32)good.size(), &h));
  // The component table starts with a four-byte count and sixteen type bytes, which puts the
  // picture's size at offset 20.
  const u32 types = h.componentOffset + 4, video = h.componentOffset + 20;
  bake::ThpMovieSource soundOnly;
  soundOnly.video = false, soundOnly.audio = true, soundOnly.frequency = kRate;
  soundOnly.frames.push_back({{}, {Tone(0, 0)}});
  struct Case {
    const char* what;
    std::function<void(bake::ThpBytes&)> corrupt;
  } cases[] = {
      {"magic", [](bake::ThpBytes& f) { f[1] = 'X'; }},
      {"version", [](bake::ThpBytes& f) { WriteBE32(&f[4], 0x00010000); }},
      {"unknown component", [&](bake::ThpBytes& f) { f[types + 1] = 2; }},
      {"no picture", [&](bake::ThpBytes& f) { f = bake::ThpFile(soundOnly); }},
      {"picture size", [&](bake::ThpBytes& f) { WriteBE32(&f[video], 2000); }},
      {"first frame too small for its size words", [](bake::ThpBytes& f) { WriteBE32(&f[24], 8); }},
      {"cut short", [](bake::ThpBytes& f) { f.resize(40); }},
  };
  WriteDiscFile("m.thp", good);
  Mount();
  EXPECT_FALSE(THPSimpleOpen("m.thp")) << "not initialised";
  AXQuit();
  AIReset();
  EXPECT_FALSE(THPSimpleInit(1)) << "no audio system to mix into";
  AXInit();
  // Measured before the loop, so memory kept by any single refused open would show up in that case
  // and in those after it.
  const u32 before = HeapFree();
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one corruption cannot hide another.
    bake::ThpBytes f = good;
    c.corrupt(f);
    WriteDiscFile("bad.thp", f);
    Mount();
    ASSERT_TRUE(THPSimpleInit(1));
    EXPECT_FALSE(InHeap([] { return THPSimpleOpen("bad.thp"); })) << c.what;
    EXPECT_EQ(THPSimpleCalcNeedMemory(), 0u) << c.what;
    EXPECT_FALSE(THPSimpleIsDone()) << c.what << ": a failed open never reports done";
    EXPECT_EQ(HeapFree(), before) << c.what << ": the file record is given back";
    THPSimpleQuit();
  }
  // The refusals must leave the player usable: after one more init, a missing file fails and the
  // good movie still opens.
  ASSERT_TRUE(THPSimpleInit(1));
  EXPECT_FALSE(InHeap([] { return THPSimpleOpen("missing.thp"); }));
  EXPECT_TRUE(THPSimpleOpen("m.thp"));
  EXPECT_FALSE(THPSimpleOpen("m.thp")) << "one movie at a time";
}

// Byte offset of component i's data in a frame of the movie.
u32 ComponentData(const bake::ThpBytes& file, const FrameSpan& s, u32 count, u32 i) {
  // A frame starts with eight bytes of links and one size word for each component. With one
  // component its data is at offset 12; with two, component 1 starts at 16 plus the size of
  // component 0.
  u32 at = s.offset + 8 + 4 * count;
  for (u32 k = 0; k < i; k++) at += ReadBE32(&file[s.offset + 8 + 4 * k]);
  return at;
}

TEST_F(MoviePlayerTest, DropsDamagedFramesAndEndsAtABrokenLink) {
  OSHostSetReportEnabled(false);
  struct Case {
    const char* what;
    u32 frame;   // the frame damaged
    bool link;   // its link is broken (else its data)
    bool sizes;  // its size words run past it
  } cases[] = {
      {"picture of a preloaded frame", 2, false, false}, {"picture of a frame read later", 12, false, false},
      {"size words past the frame", 5, false, true},     {"link of a preloaded frame", 3, true, false},
      {"link of a frame read later", 11, true, false},
  };
  const u32 frames = 14;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bake::ThpBytes file = Movie(frames, false);
    std::vector<FrameSpan> spans = Frames(file);
    const FrameSpan& s = spans[c.frame];
    if (c.link) {
      // The first word of a frame is the size of the next one, so this frame itself is intact and
      // still plays; nothing after it can be reached.
      WriteBE32(&file[s.offset], 0xFFFFFF00);
    } else if (c.sizes) {
      // Claims the whole frame's size for the picture alone, which overshoots the end by the
      // twelve bytes in front of it.
      WriteBE32(&file[s.offset + 8], s.size);
    } else {
      file[ComponentData(file, s, 1, 0)] = 0;  // no start-of-image marker
    }
    WriteDiscFile("m.thp", file);
    Mount();
    ASSERT_TRUE(Start("m.thp", 0, false));
    const u32 last = c.link ? c.frame : frames - 1;
    for (u32 k = 0; k <= last; k++) {
      bool damaged = !c.link && k == c.frame;
      ASSERT_EQ(THPSimpleDecode(0), damaged ? THP_SIMPLE_ERROR : THP_SIMPLE_DECODED) << k;
      // A dropped frame leaves the previous picture in place. The damaged frame is never frame 0,
      // so k - 1 exists.
      ASSERT_TRUE(PictureIs(damaged ? k - 1 : k)) << k;
      EXPECT_EQ((bool)THPSimpleIsDone(), k == last) << k;
    }
    // A broken link shortens the movie: with the link of frame 3 damaged, the total falls from 14
    // to 4. Damaged data leaves it at 14.
    EXPECT_EQ(THPSimpleGetTotalFrame(), last + 1);
    EXPECT_EQ(THPSimpleDecode(0), THP_SIMPLE_NO_FRAME);
    EXPECT_EQ(DVDHostPendingReads(), 0u);
    Stop();
  }
}

TEST_F(MoviePlayerTest, DriveErrorsAreReportedAndPlayRecovers) {
  // The disc errors are reported through the streaming manager's callback, so it must exist before
  // the faults are pushed.
  StartStreamMgr();
  OSHostSetReportEnabled(false);
  WriteDiscFile("m.thp", Movie(14, false));
  Mount();
  ASSERT_TRUE(Start("m.thp", 0, false));
  ASSERT_EQ(THPSimpleDecode(0), THP_SIMPLE_DECODED);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 2);
  DVDHostPushDriveStatus(DVD_STATE_RETRY, 1);
  // Two no-disk states and one retry are queued, and each decode uses up one of them.
  for (int i = 0; i < 3; i++) EXPECT_EQ(THPSimpleDecode(0), THP_SIMPLE_ERROR);
  EXPECT_EQ(discErrors, (std::vector<int>{DVD_STATE_NO_DISK, DVD_STATE_NO_DISK, DVD_STATE_RETRY}));
  // Resumes at frame 1, since the three failed decodes did not consume a frame.
  for (u32 k = 1; k < 14; k++) {
    ASSERT_EQ(THPSimpleDecode(0), THP_SIMPLE_DECODED) << k;
    ASSERT_TRUE(PictureIs(k)) << k;
  }
  EXPECT_TRUE(THPSimpleIsDone());
}

TEST_F(MoviePlayerTest, AFailedReadStopsReadingAndTheMovieStillCloses) {
  OSHostSetReportEnabled(false);
  WriteDiscFile("m.thp", Movie(14, false));
  Mount();
  const u32 before = HeapFree();
  ASSERT_TRUE(Start("m.thp", 0, false));
  // Set after the preload, so it strikes the first read made during play, the one for frame 10.
  DVDHostForceReadResult(DVD_RESULT_FATAL_ERROR, 1);
  // Frames 0 to 9 are already in memory and play normally despite the failed read.
  for (u32 k = 0; k < 10; k++) ASSERT_EQ(THPSimpleDecode(0), THP_SIMPLE_DECODED) << k;
  gReadOffsets.clear();
  DVDHostSetReadObserver(ObserveRead);
  for (int i = 0; i < 3; i++) EXPECT_EQ(THPSimpleDecode(0), THP_SIMPLE_NO_FRAME);
  EXPECT_TRUE(gReadOffsets.empty()) << "no read after the failure";
  // The last frame was never reached, so the movie counts as stalled and not as finished.
  EXPECT_FALSE(THPSimpleIsDone());
  EXPECT_TRUE(THPSimpleLoadStop());
  EXPECT_TRUE(THPSimpleClose());
  THPSimpleQuit();
  // Freed here instead of through Stop, so that the heap can be compared before TearDown.
  Mem_Free(buffer);
  buffer = nullptr;
  EXPECT_EQ(HeapFree(), before);
}

TEST_F(MoviePlayerTest, StoppingWithAReadInFlightStillCloses) {
  WriteDiscFile("m.thp", Movie(14, false));
  Mount();
  ASSERT_TRUE(Start("m.thp", 0, false));
  // Keeps the read started by the next decode pending, so the stop meets it in flight.
  DVDHostSetReadDelay(50);
  ASSERT_EQ(THPSimpleDecode(0), THP_SIMPLE_DECODED);
  EXPECT_EQ(DVDHostPendingReads(), 1u);
  EXPECT_FALSE(THPSimpleClose()) << "still preloaded";
  // Must not return with a read still outstanding, as that read would write into a buffer the
  // caller is about to free.
  EXPECT_TRUE(THPSimpleLoadStop());
  EXPECT_EQ(DVDHostPendingReads(), 0u);
  EXPECT_TRUE(THPSimpleIsDone()) << "rewound";
  EXPECT_TRUE(THPSimpleClose());
  DVDHostSetReadDelay(0);
}

TEST_F(MoviePlayerTest, APreloadThatCannotReadClosesTheFile) {
  OSHostSetReportEnabled(false);
  WriteDiscFile("m.thp", Movie(4, false));
  Mount();
  const u32 before = HeapFree();
  ASSERT_TRUE(THPSimpleInit(1));
  // Opened inside the private heap, unlike in Start, so that the comparison at the end covers the
  // file record as well.
  ASSERT_TRUE(InHeap([] { return THPSimpleOpen("m.thp"); }));
  buffer = InHeap([] { return _Mem_AllocAlign(THPSimpleCalcNeedMemory(), 5); });
  ASSERT_TRUE(THPSimpleSetBuffer(buffer));
  // Makes the file layer give the drive error back to the preload; TearDown sets this back to 0.
  CFile::GetInstance()->SetReturnOnError(1);
  DVDHostPushDriveStatus(DVD_STATE_NO_DISK, 0);
  EXPECT_FALSE(THPSimplePreLoad(0));
  DVDHostClearDriveStatus();
  // Stopping and closing must succeed even though the preload failed, with all memory returned
  // afterwards.
  EXPECT_TRUE(THPSimpleLoadStop());
  EXPECT_TRUE(THPSimpleClose());
  Mem_Free(buffer);
  buffer = nullptr;
  EXPECT_EQ(HeapFree(), before);
}

}  // namespace
