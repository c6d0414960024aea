// THPSimple (see gfx/THPSimple.h).
//
// The frame chain comes from the disc: every frame's first word is the size
// of the next. A link is used only when the next frame fits a frame buffer
// (the header's largest frame size), holds its size words and lies inside
// the file; a bad link ends the movie at the frame that holds it, so reads
// never overrun a buffer and the movie still reaches its end. A frame whose
// records or video do not decode is dropped (the planes keep the previous
// picture) and counts as shown, so a damaged frame neither stalls the
// movie nor keeps it from ending.
//
// Video is decoded into linear planes in the work area, then laid out as GX
// I8 tiles in the plane buffers that the movie's textures point at.

#include "gfx/THPSimple.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/byteorder.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/streammgr.h"
#include "host/ax.h"
#include "host/dvd.h"
#include "host/gx.h"
#include "host/os.h"
#include "host/thp.h"

namespace {

constexpr u32 kWorkAreaSize = 4096;
// Each sample is a left and right pair of 16-bit values, four bytes, so 384 bytes hold 96 pairs.
// MixAudio counts in the same pairs.
constexpr u32 kSoundBufferBytes = THP_SIMPLE_MIX_SAMPLES * 4;  // 384

// The valid flag decides who may use the memory: FrameArrived sets it once a frame is in,
// THPSimpleDecode clears it when done, and ReadFrameAsync reads only into a buffer whose flag is
// clear.
struct FrameBuffer {
  u8* ptr = nullptr;
  s32 frameNumber = 0;
  u32 size = 0;  // bytes read into it
  BOOL valid = FALSE;
};

// ptr stays at the start of the buffer while cur moves forward as MixAudio consumes pairs.
// THPSimpleDecode refuses to fill a buffer until samplesLeft is back to zero.
struct AudioBuffer {
  s16* ptr = nullptr;
  s16* cur = nullptr;
  u32 samplesLeft = 0;
};

struct Picture {
  u8* y = nullptr;
  u8* u = nullptr;
  u8* v = nullptr;
  s32 frameNumber = 0;  // -1: none decoded since open
};

// State of the one open movie. Frames go from the file into the readBuffer ring at readIndex and
// leave it at decodeIndex; sound goes through a second ring, filled at audioDecodeIndex and
// drained at audioOutputIndex. The disc and audio callbacks change these fields too, so code that
// can run alongside them takes InterruptsOff first.
struct Control {
  ContentFileInfo fileInfo;
  THPHeader header{};
  THPComponentInfo compInfo{};
  THPVideoInfo videoInfo{};
  THPAudioInfo audioInfo{};
  u8* work = nullptr;
  u32 open = 0;
  u8 preloadDone = 0;
  u8 audioPlaying = 0;
  u8 loop = 0;
  u8 audioExist = 0;
  // File position of the next frame to read; readSize and readFrame describe the same frame, so
  // the three must change together.
  u32 curOffset = 0;
  // Once set, ReadFrameAsync starts no more reads. THPSimpleLoadStop leaves it set; opening a
  // movie or initialising again clears it.
  s32 dvdError = 0;
  s32 readProgress = 0;
  s32 decodeIndex = 0;
  s32 readIndex = 0;
  u32 readSize = 0;
  s32 readFrame = 0;
  f32 curVolume = 0.0f;
  f32 targetVolume = 0.0f;
  f32 deltaVolume = 0.0f;
  // Sample pairs left in the volume ramp, counted down by MixAudio; zero means the volume rests at
  // targetVolume.
  u32 rampCount = 0;
  FrameBuffer readBuffer[THP_SIMPLE_READ_BUFFERS];
  Picture picture;
  AudioBuffer audioBuffer[THP_SIMPLE_AUDIO_BUFFERS];
  s32 audioDecodeIndex = 0;
  s32 audioOutputIndex = 0;
};

Control SimpleControl;
WiiFile* gpSimpleFile = nullptr;
alignas(32) u8 WorkBuffer[64];
alignas(32) s16 SoundBuffer[2][kSoundBufferBytes / 2];
s32 SoundBufferIndex = 0;
s32 AudioSystem = 0;
AIDCallback OldAIDCallback = nullptr;
const s16* LastAudioBuffer = nullptr;
BOOL Initialized = FALSE;

// Entry i = floor(32768 * i * i / 16129).
struct VolumeTableT {
  u16 gain[128];
  constexpr VolumeTableT() : gain() {
    // The largest product, 32768 * 127 * 127 = 528515072, fits in 32 bits. The curve is quadratic,
    // so half volume gives about a quarter of the gain: entry 64 is 8321 of 32768.
    for (u32 i = 0; i < 128; i++) gain[i] = (u16)(32768u * i * i / 16129u);
  }
};
constexpr VolumeTableT VolumeTable;
static_assert(VolumeTable.gain[127] == 32768 && VolumeTable.gain[64] == 8321);

// Puts back the level it found instead of simply enabling interrupts, so it also works in a caller
// that already has them off.
struct InterruptsOff {
  BOOL level;
  InterruptsOff() : level(OSDisableInterrupts()) {}
  ~InterruptsOff() { OSRestoreInterrupts(level); }
};

u32 Round32(u32 n) { return (n + 31) & ~31u; }

u32 PlaneBytes(u32 w, u32 h) { return Round32(GXGetTexBufferSize((u16)w, (u16)h, GX_TF_I8, FALSE, 0)); }

// The work area holds the linear planes of one decoded picture.
u32 WorkBytes(const THPVideoInfo& v) {
  // A 640 x 480 picture needs 307200 + 2 * 320 * 240 = 460800 bytes; the 4096 minimum counts only
  // for tiny pictures.
  return Round32(std::max(kWorkAreaSize, v.width * v.height + 2 * (v.width / 2) * (v.height / 2)));
}

bool IsDriveError(s32 status) {
  return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
         status == DVD_STATE_FATAL_ERROR;
}

// With one video and one audio component this is 8 + 4 * 2 = 16 bytes; a smaller frame could not
// hold its own size words.
u32 FrameHeaderBytes() { return 8 + 4 * SimpleControl.compInfo.count; }

// Worked out on each call because FollowLink can lower frameCount while the movie plays.
s32 LastFrame() { return (s32)SimpleControl.header.frameCount - 1; }

// The ptr fields are kept, so after THPSimpleLoadStop the movie can be preloaded again into the
// same memory.
void ClearBuffers(Control& c) {
  for (FrameBuffer& b : c.readBuffer) b.valid = FALSE, b.frameNumber = 0, b.size = 0;
  for (AudioBuffer& a : c.audioBuffer) a.cur = a.ptr, a.samplesLeft = 0;
}

// Moves only the positions. The valid flags and sample counts are untouched, so a caller with
// filled buffers must also use ClearBuffers.
void Rewind(Control& c) {
  c.curOffset = c.header.firstFrameOffset;
  c.readSize = c.header.firstFrameSize;
  c.readFrame = 0;
  c.readIndex = 0;
  c.decodeIndex = 0;
  c.audioDecodeIndex = 0;
  c.audioOutputIndex = 0;
}

// A frame has just been read into b (its offset already passed): takes the
// size of the next frame from it. A bad link before the last frame makes b
// the movie's last frame. A link that is not followed is set to the first
// frame's size, so that the frame's own records still read.
void FollowLink(FrameBuffer& b) {
  Control& c = SimpleControl;
  u32 next = ReadBE32(b.ptr);
  const u32 length = c.fileInfo.dvd.length;
  // The offset is compared with the length before the subtraction, because the values are
  // unsigned: with offset 1000 and length 900, length - offset would wrap to a huge number and let
  // any size through.
  bool fits = next >= FrameHeaderBytes() && next <= c.header.maxFrameSize && c.curOffset <= length &&
              next <= length - c.curOffset;
  if (!fits) {
    if (b.frameNumber < LastFrame()) {
      OSReport("THPSimple - frame %d holds a bad link (%u bytes); the movie ends there\n", (int)b.frameNumber, next);
      // A bad link in frame 41 makes frameCount 42, so LastFrame gives 41 and both reading and
      // THPSimpleIsDone stop there.
      c.header.frameCount = (u32)b.frameNumber + 1;
    }
    next = c.header.firstFrameSize;
    WriteBE32(b.ptr, next);
  }
  c.readSize = next;
}

// Stores a frame just read at the read index and moves on; wraps to the
// first frame past the last when looping.
void FrameArrived() {
  Control& c = SimpleControl;
  FrameBuffer& b = c.readBuffer[c.readIndex];
  b.frameNumber = c.readFrame;
  b.size = c.readSize;
  b.valid = TRUE;
  // Has to come before FollowLink, which measures the next frame from this offset and then
  // overwrites readSize.
  c.curOffset += c.readSize;
  FollowLink(b);
  c.readIndex = (c.readIndex + 1) % (s32)THP_SIMPLE_READ_BUFFERS;
  c.readFrame++;
}

// The reading rule. Interrupts off.
void ReadFrameAsync() {
  Control& c = SimpleControl;
  // At most one read is outstanding. Before preloading has finished, and after THPSimpleLoadStop
  // has begun, preloadDone keeps new reads from starting.
  if (!c.open || !c.preloadDone || c.dvdError || c.readProgress) return;
  FrameBuffer& b = c.readBuffer[c.readIndex];
  // The ring is full. Reading pauses here until THPSimpleDecode frees a buffer and calls this
  // again.
  if (b.valid) return;
  if (c.readFrame > LastFrame()) {
    if (!c.loop) return;
    c.readFrame = 0;
    c.curOffset = c.header.firstFrameOffset;
    c.readSize = c.header.firstFrameSize;
  }
  // Raised before the request, so that a completion clears the flag after it was set and not
  // before, which would leave it stuck.
  c.readProgress = 1;
  ContentMgr* mgr = ContentMgr::GetInstance();
  if (!mgr || !mgr->ReadFileAsync(&c.fileInfo, b.ptr, c.readSize, (int)c.curOffset, __THPSimpleContentCallback)) {
    c.readProgress = 0;
    c.dvdError = 1;
  }
}

// I8 tiles are 8 x 4 pixels, 32 bytes each, stored row by row. At width 640 there are 80 tiles in
// a row, so pixel (9, 5) lands at 1 * 80 * 32 + 1 * 8 + 1 * 32 + 1 = 2601. A width that is not a
// multiple of 8 still takes a whole last tile.
void ToI8Tiles(const u8* src, u32 w, u32 h, u8* dst) {
  const u32 tilesX = (w + 7) / 8;
  for (u32 y = 0; y < h; y++) {
    u8* row = dst + (y / 4) * tilesX * 32 + (y % 4) * 8;
    for (u32 x = 0; x < w; x++) row[(x / 8) * 32 + x % 8] = src[y * w + x];
  }
}

// Decodes the video component into the picture planes.
bool DecodeVideo(const u8* data, u32 size) {
  Control& c = SimpleControl;
  const u32 w = c.videoInfo.width, h = c.videoInfo.height;
  u8* y = c.work;
  u8* u = y + w * h;
  u8* v = u + (w / 2) * (h / 2);
  if (THPVideoDecode(data, size, y, u, v, w, h, c.work) != THP_DECODE_OK) return false;
  ToI8Tiles(y, w, h, c.picture.y);
  ToI8Tiles(u, w / 2, h / 2, c.picture.u);
  ToI8Tiles(v, w / 2, h / 2, c.picture.v);
  return true;
}

s16 Clamp16(s32 v) { return (s16)std::min(32767, std::max(-32768, v)); }

// Clearing the pointer makes a second call harmless, as when THPSimpleClose follows a failed
// preload that already closed the file.
void CloseGameFile() {
  if (gpSimpleFile && CFile::GetInstance()) CFile::GetInstance()->CloseFile(gpSimpleFile);
  gpSimpleFile = nullptr;
}

// Reads count bytes at offset into WorkBuffer (64 for the header, 32 for
// the other records); true when at least want arrived.
bool ReadAt(u32 offset, u32 count, u32 want, u32* got) {
  CFile* f = CFile::GetInstance();
  f->Seek(gpSimpleFile, offset, 0);
  *got = f->Read(gpSimpleFile, reinterpret_cast<char*>(WorkBuffer), count);
  // A record near the end of the file may return fewer than count bytes; that is accepted as long
  // as the want bytes the parser needs are there.
  return *got >= want;
}

}  // namespace

BOOL THPSimpleInit(s32 audioSystem) {
  if (Initialized) THPSimpleQuit();
  SimpleControl.~Control();
  // THPSimpleQuit leaves the control block alone, so every field is given its starting value here.
  new (&SimpleControl) Control();
  LCEnable();
  if (!THPInit()) return FALSE;
  {
    InterruptsOff off;
    AudioSystem = audioSystem;
    SoundBufferIndex = 0;
    LastAudioBuffer = nullptr;
    OldAIDCallback = AIRegisterDMACallback(THPAudioMixCallback);
    // Every mode but 0 mixes the movie over the sound of the callback that was registered before.
    // Without one there is nothing to mix with, so the registration is undone and Init fails.
    if (!OldAIDCallback && audioSystem != 0) {
      AIRegisterDMACallback(nullptr);
      return FALSE;
    }
  }
  // In mode 0 this module starts the audio DMA itself, with silence. The zeros are flushed first
  // because the DMA reads main memory, not the CPU cache.
  if (audioSystem == 0) {
    memset(SoundBuffer, 0, sizeof SoundBuffer);
    DCFlushRange(SoundBuffer, sizeof SoundBuffer);
    AIInitDMA(SoundBuffer[0], kSoundBufferBytes);
    AIStartDMA();
  }
  Initialized = TRUE;
  return TRUE;
}

void THPSimpleQuit() {
  if (!Initialized) return;
  LCDisable();
  {
    InterruptsOff off;
    AIRegisterDMACallback(OldAIDCallback);
  }
  Initialized = FALSE;
}

// The records are parsed into locals and copied to the control block only when all of them hold,
// so a rejected file never leaves a half-filled header behind. After success the order is
// THPSimpleCalcNeedMemory, THPSimpleSetBuffer, THPSimplePreLoad, then THPSimpleDecode for each
// frame.
BOOL THPSimpleOpen(const char* path) {
  Control& c = SimpleControl;
  CFile* f = CFile::GetInstance();
  if (!Initialized || c.open || !f) return FALSE;
  gpSimpleFile = f->OpenFile(path, 0);
  if (!gpSimpleFile) {
    OSReport("THPSimpleOpen - cannot open %s\n", path ? path : "(null)");
    return FALSE;
  }
  File_CopyDVDFileInfo(gpSimpleFile, &c.fileInfo);
  const u32 fileSize = f->Length(gpSimpleFile);
  u32 got = 0;
  THPHeader header;
  THPComponentInfo info;
  THPVideoInfo video{};
  THPAudioInfo audio{};
  bool hasVideo = false, hasAudio = false;
  bool ok = ReadAt(0, 64, THP_HEADER_SIZE, &got) && THPReadHeader(WorkBuffer, got, fileSize, &header) &&
            ReadAt(header.componentOffset, 32, THP_COMPONENT_INFO_SIZE, &got) &&
            THPReadComponentInfo(WorkBuffer, got, &info);
  for (u32 i = 0; ok && i < info.count; i++) {
    u32 at = THPComponentInfoOffset(&header, &info, i);
    if (info.types[i] == THP_VIDEO_COMP) {
      ok = ReadAt(at, 32, THP_VIDEO_INFO_SIZE, &got) && THPReadVideoInfo(WorkBuffer, got, &video);
      hasVideo = true;
    } else if (info.types[i] == THP_AUDIO_COMP) {
      ok = ReadAt(at, 32, THP_AUDIO_INFO_SIZE, &got) && THPReadAudioInfo(WorkBuffer, got, &audio);
      hasAudio = true;
    }
  }
  // The movie object draws the picture: a movie without one cannot play.
  if (ok && (!hasVideo || header.firstFrameSize < 8 + 4 * info.count)) ok = false;
  if (!ok) {
    OSReport("THPSimpleOpen - %s is not a playable movie\n", path);
    CloseGameFile();
    return FALSE;
  }
  InterruptsOff off;
  c.header = header;
  c.compInfo = info;
  c.videoInfo = video;
  c.audioInfo = audio;
  c.audioExist = hasAudio ? 1 : 0;
  // Takes its start from the header, so it must follow the copy above.
  Rewind(c);
  c.picture.frameNumber = -1;
  c.preloadDone = c.audioPlaying = c.loop = 0;
  c.dvdError = c.readProgress = 0;
  c.curVolume = c.targetVolume = 127.0f;
  c.deltaVolume = 0.0f;
  c.rampCount = 0;
  c.open = 1;
  return TRUE;
}

// Refuses while the movie is preloaded, its sound is playing or a read is outstanding. The way
// down is THPSimpleAudioStop, THPSimpleLoadStop, then this.
BOOL THPSimpleClose() {
  Control& c = SimpleControl;
  {
    InterruptsOff off;
    if (!c.open || c.preloadDone) return FALSE;
    if (c.audioExist) {
      if (c.audioPlaying) return FALSE;
      c.audioPlaying = 0;
    }
    if (c.readProgress) return FALSE;
    c.open = 0;
  }
  CloseGameFile();
  return TRUE;
}

// The sum must match piece by piece what THPSimpleSetBuffer hands out; a change to one needs the
// same change in the other.
u32 THPSimpleCalcNeedMemory() {
  const Control& c = SimpleControl;
  if (!c.open) return 0;
  const u32 w = c.videoInfo.width, h = c.videoInfo.height;
  u32 size = PlaneBytes(w, h) + 2 * PlaneBytes(w / 2, h / 2);
  size += THP_SIMPLE_READ_BUFFERS * Round32(c.header.maxFrameSize);
  if (c.audioExist) size += THP_SIMPLE_AUDIO_BUFFERS * Round32(c.header.maxAudioSamples * 4);
  return size + WorkBytes(c.videoInfo);
}

// Cuts the block into the Y, U and V planes, the read buffers, the audio buffers and the work
// area, in that order. Each piece is a multiple of 32 bytes, so all stay 32-byte aligned when the
// block itself is.
BOOL THPSimpleSetBuffer(void* buffer) {
  Control& c = SimpleControl;
  InterruptsOff off;
  if (!c.open || c.preloadDone) return TRUE;
  if (c.audioPlaying || !buffer) return FALSE;
  const u32 w = c.videoInfo.width, h = c.videoInfo.height;
  u8* p = static_cast<u8*>(buffer);
  c.picture.y = p;
  p += PlaneBytes(w, h);
  c.picture.u = p;
  p += PlaneBytes(w / 2, h / 2);
  c.picture.v = p;
  p += PlaneBytes(w / 2, h / 2);
  DCInvalidateRange(buffer, (u32)(p - static_cast<u8*>(buffer)));
  for (FrameBuffer& b : c.readBuffer) {
    b.ptr = p;
    p += Round32(c.header.maxFrameSize);
  }
  for (AudioBuffer& a : c.audioBuffer) {
    a.ptr = c.audioExist ? reinterpret_cast<s16*>(p) : nullptr;
    if (c.audioExist) p += Round32(c.header.maxAudioSamples * 4);
  }
  c.work = p;
  ClearBuffers(c);
  return TRUE;
}

BOOL THPSimplePreLoad(s32 loop) {
  Control& c = SimpleControl;
  if (!c.open || c.preloadDone || !c.readBuffer[0].ptr || !gpSimpleFile) return FALSE;
  CFile* f = CFile::GetInstance();
  // Without looping, a movie shorter than the ring loads only the frames it has; with looping, the
  // ring is filled by starting over at frame 0.
  u32 n = loop ? THP_SIMPLE_READ_BUFFERS : std::min(THP_SIMPLE_READ_BUFFERS, c.header.frameCount);
  for (u32 i = 0; i < n; i++) {
    if (c.readFrame > LastFrame()) break;  // the chain ended early
    FrameBuffer& b = c.readBuffer[c.readIndex];
    f->Seek(gpSimpleFile, c.curOffset, 0);
    if (f->Read(gpSimpleFile, reinterpret_cast<char*>(b.ptr), c.readSize) != c.readSize) {
      OSReport("THPSimplePreLoad - read failed\n");
      CloseGameFile();
      c.dvdError = 1;
      return FALSE;
    }
    FrameArrived();
    if (c.readFrame > LastFrame() && loop) {
      c.readFrame = 0;
      c.curOffset = c.header.firstFrameOffset;
      c.readSize = c.header.firstFrameSize;
    }
  }
  InterruptsOff off;
  c.loop = loop ? 1 : 0;
  // Set last, since it opens the gate in ReadFrameAsync. Until here the reads were synchronous;
  // the first asynchronous one starts when THPSimpleDecode frees a buffer.
  c.preloadDone = 1;
  return TRUE;
}

void THPSimpleAudioStart() {
  InterruptsOff off;
  SimpleControl.audioPlaying = 1;
}

void THPSimpleAudioStop() {
  InterruptsOff off;
  // Decoded samples and the output position stay, so THPSimpleAudioStart resumes where the sound
  // stopped.
  SimpleControl.audioPlaying = 0;
}

BOOL THPSimpleLoadStop() {
  Control& c = SimpleControl;
  bool reading;
  {
    InterruptsOff off;
    // Sound must be stopped first, because the audio buffers that MixAudio drains are reset below.
    if (!c.open || c.audioPlaying) return FALSE;
    c.preloadDone = 0;  // from here no completion starts another read
    // Noted here so that the cancel, which waits, can run after this scope has restored
    // interrupts.
    reading = c.readProgress != 0;
  }
  // Synchronous: afterwards no read of ours is queued or in flight, so the
  // flag may go (a cancelled read's completion leaves it set).
  if (reading) DVDCancel(&c.fileInfo.dvd);
  InterruptsOff off;
  c.readProgress = 0;
  ClearBuffers(c);
  c.picture.frameNumber = -1;
  Rewind(c);
  // A ramp in progress is cut short and jumps to its end.
  c.curVolume = c.targetVolume;
  c.rampCount = 0;
  return TRUE;
}

// Decodes the oldest frame in the ring into the planes and one audio buffer, then frees its read
// buffer. The early returns come before anything is consumed, so a later call tries the same frame
// again.
s32 THPSimpleDecode(s32 audioTrack) {
  Control& c = SimpleControl;
  s32 status = DVDGetDriveStatus();
  if (IsDriveError(status)) {
    StreamMgr::CallDVDError(status);
    return THP_SIMPLE_ERROR;
  }
  FrameBuffer* b;
  {
    InterruptsOff off;
    if (!c.open) return THP_SIMPLE_NO_FRAME;
    b = &c.readBuffer[c.decodeIndex];
    if (!b->valid) return THP_SIMPLE_NO_FRAME;
    if (c.audioExist) {
      if (audioTrack < 0 || (u32)audioTrack >= c.audioInfo.trackCount) return THP_SIMPLE_BAD_TRACK;
      // Tested before the video is decoded, so picture and sound of a frame are taken together
      // once the mixer has drained this buffer.
      if (c.audioBuffer[c.audioDecodeIndex].samplesLeft) return THP_SIMPLE_AUDIO_BUSY;
    }
  }
  // The buffer stays valid, so no read lands in it while it is decoded.
  THPFrame frame;
  bool ok = THPReadFrame(b->ptr, b->size, &c.header, &c.compInfo, c.audioExist ? c.audioInfo.trackCount : 0, &frame);
  for (u32 i = 0; ok && i < c.compInfo.count; i++) {
    if (c.compInfo.types[i] == THP_VIDEO_COMP) {
      ok = DecodeVideo(frame.data[i], frame.size[i]);
    } else if (c.compInfo.types[i] == THP_AUDIO_COMP && c.audioExist) {
      AudioBuffer& a = c.audioBuffer[c.audioDecodeIndex];
      // The tracks lie one after another, each frame.size bytes long: with 1000 bytes per track,
      // track 2 starts 2000 bytes in.
      u32 samples = THPAudioDecode(a.ptr, c.header.maxAudioSamples, frame.data[i] + frame.size[i] * (u32)audioTrack,
                                   frame.size[i], 0);
      // The mixer can interrupt this code, so the count and the read position change as one step.
      InterruptsOff off;
      a.samplesLeft = samples;
      a.cur = a.ptr;
      c.audioDecodeIndex = (c.audioDecodeIndex + 1) % (s32)THP_SIMPLE_AUDIO_BUFFERS;
    }
  }
  if (!ok) OSReport("THPSimpleDecode - frame %d is damaged and dropped\n", (int)b->frameNumber);
  InterruptsOff off;
  c.picture.frameNumber = b->frameNumber;
  b->valid = FALSE;
  c.decodeIndex = (c.decodeIndex + 1) % (s32)THP_SIMPLE_READ_BUFFERS;
  // Needed to restart reading when the ring was full, since no completion is then due to do it.
  ReadFrameAsync();
  return ok ? THP_SIMPLE_DECODED : THP_SIMPLE_ERROR;
}

void* THPSimpleGetBuffer(s32 plane) {
  switch (plane) {
    case 0: return SimpleControl.picture.y;
    case 1: return SimpleControl.picture.u;
    case 2: return SimpleControl.picture.v;
    default: return nullptr;
  }
}

// out must have room for the 12 bytes of THPVideoInfo.
BOOL THPSimpleGetVideoInfo(void* out) {
  if (!SimpleControl.open) return FALSE;
  static_assert(sizeof(THPVideoInfo) == 12);
  memcpy(out, &SimpleControl.videoInfo, sizeof(THPVideoInfo));
  return TRUE;
}

BOOL THPSimpleGetAudioInfo(void* out) {
  if (!SimpleControl.open) return FALSE;
  static_assert(sizeof(THPAudioInfo) == 16);
  memcpy(out, &SimpleControl.audioInfo, sizeof(THPAudioInfo));
  return TRUE;
}

// The number can drop during playback when a bad link ends the movie early.
u32 THPSimpleGetTotalFrame() {
  InterruptsOff off;
  return SimpleControl.open ? SimpleControl.header.frameCount : 0;
}

BOOL THPSimpleSetVolume(s32 volume, s32 milliseconds) {
  Control& c = SimpleControl;
  if (!c.open || !c.audioExist) return FALSE;
  volume = std::min(127, std::max(0, volume));
  milliseconds = std::min(60000, std::max(0, milliseconds));
  const u32 perMs = AIGetDSPSampleRate() == AI_SAMPLERATE_48KHZ ? 48 : 32;
  InterruptsOff off;
  c.targetVolume = (f32)volume;
  if (milliseconds) {
    // At 48 kHz a 500 ms fade lasts 500 * 48 = 24000 sample pairs; from 127 to 0 each pair changes
    // the volume by -127 / 24000, about -0.0053. The ramp starts from the current volume, so a new
    // call during a fade causes no jump, and it advances only while MixAudio plays movie samples.
    c.rampCount = (u32)milliseconds * perMs;
    c.deltaVolume = (c.targetVolume - c.curVolume) / (f32)c.rampCount;
  } else {
    c.curVolume = c.targetVolume;
    c.rampCount = 0;
  }
  return TRUE;
}

s32 THPSimpleGetVolume() {
  InterruptsOff off;
  return SimpleControl.open ? (s32)SimpleControl.curVolume : -1;
}

// Also true before the first decode and after THPSimpleLoadStop, when the frame number is -1. In a
// looping movie it is true each time the last frame is up.
BOOL THPSimpleIsDone() {
  InterruptsOff off;
  s32 n = SimpleControl.picture.frameNumber;
  return n == -1 || n == LastFrame();
}

void __THPSimpleContentCallback(int result) {
  Control& c = SimpleControl;
  if (result == DVD_RESULT_CANCELED) return;
  if (result < 0) {
    c.dvdError = 1;
    return;
  }
  // Cleared first, because ReadFrameAsync does nothing while it is set.
  c.readProgress = 0;
  FrameArrived();
  ReadFrameAsync();
}

// Adds the movie's sound to in, or to silence when in is null, and writes the result to out. It
// runs from the audio callback and may cross from one audio buffer to the next within a call.
void MixAudio(s16* out, const s16* in, u32 samples) {
  Control& c = SimpleControl;
  if (c.open && c.audioPlaying && c.audioExist) {
    while (samples) {
      AudioBuffer& a = c.audioBuffer[c.audioOutputIndex];
      // The decoder has fallen behind; the pairs still missing are filled after the loop.
      if (!a.samplesLeft) break;
      u32 n = std::min(samples, a.samplesLeft);
      for (u32 i = 0; i < n; i++) {
        if (c.rampCount) {
          c.rampCount--;
          c.curVolume += c.deltaVolume;
        } else {
          // Lands exactly on the target after a ramp, removing the rounding error the float steps
          // have gathered.
          c.curVolume = c.targetVolume;
        }
        s32 index = std::min(127, std::max(0, (s32)c.curVolume));
        s32 gain = VolumeTable.gain[index];
        for (u32 k = 0; k < 2; k++) {
          s32 base = in ? in[k] : 0;
          // With gain 8321 a sample of 10000 adds 8321 * 10000 / 32768 = 2539. The product never
          // exceeds 2^30 in size, so only the sum needs clamping.
          out[k] = Clamp16(base + gain * a.cur[k] / 32768);
        }
        out += 2;
        if (in) in += 2;
        a.cur += 2;
      }
      a.samplesLeft -= n;
      samples -= n;
      // A buffer at zero is free for THPSimpleDecode again, so the mixer moves on to the next one.
      if (!a.samplesLeft) c.audioOutputIndex = (c.audioOutputIndex + 1) % (s32)THP_SIMPLE_AUDIO_BUFFERS;
    }
  }
  // out and in already point past the mixed pairs, so only the rest is passed through unchanged or
  // silenced.
  if (!samples) return;
  if (in) {
    memmove(out, in, samples * 4);
  } else {
    memset(out, 0, samples * 4);
  }
}

void THPAudioMixCallback() {
  BOOL level = OSDisableInterrupts();
  const s16* source = nullptr;
  // Mode 1 mixes over the buffer noted on the previous call, one period behind and null the first
  // time; the other nonzero modes use the one the old callback has just queued. The address must
  // be fetched before AIInitDMA below replaces it with ours.
  if (AudioSystem == 1) {
    source = LastAudioBuffer;
    if (OldAIDCallback) OldAIDCallback();
    LastAudioBuffer = static_cast<const s16*>(AIGetDMAStartAddr());
  } else if (AudioSystem != 0) {
    if (OldAIDCallback) OldAIDCallback();
    source = static_cast<const s16*>(AIGetDMAStartAddr());
  }
  // The two halves alternate, so the mix is not written into the half queued last time.
  SoundBufferIndex ^= 1;
  s16* half = SoundBuffer[SoundBufferIndex];
  AIInitDMA(half, kSoundBufferBytes);
  OSEnableInterrupts();
  // The source is dropped from the cache so the mix reads what is in main memory; the finished
  // half is flushed below so the DMA sees it.
  if (source) DCInvalidateRange(const_cast<s16*>(source), kSoundBufferBytes);
  MixAudio(half, source, THP_SIMPLE_MIX_SAMPLES);
  DCFlushRange(half, kSoundBufferBytes);
  OSRestoreInterrupts(level);
}
