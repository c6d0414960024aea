// AI: the DMA clock and the sink of played blocks.
//
// One period = latch the queued block, write it to the sink, call the DMA
// callback (which queues the next block), all inside the interrupt lock.
// The clock thread (unless inline) runs periods at real time, paced by the
// latched block's length. State lives in one record made on first use; the
// thread is stopped at exit. The clock is a plain POSIX thread: a std::thread
// would keep its start record in the engine heap current at creation (the
// sound manager's), which is gone when the thread ends at exit.

#include "host/ax.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>

#include "host/hostalloc.h"
#include "host/os.h"

namespace {

constexpr u32 kRestSamples = 4096;  // longest block kept for a pull
// Fed pull: at most this many stereo samples (about 0.17 s) wait for the
// device; when the frames run ahead of it, the oldest go.
constexpr u32 kFedSamples = 8192;

struct Ai {
  // Guarded by the interrupt lock.
  AIDCallback callback = nullptr;
  void* start = nullptr;
  u32 length = 0;
  bool dmaRunning = false;
  FILE* wav = nullptr;
  u32 wavBytes = 0;
  std::atomic<u64> samplesPlayed{0};
  // Clock thread; guarded by lock.
  std::mutex lock;
  std::condition_variable wake;
  pthread_t clock{};
  bool clockRunning = false;
  bool stop = false;
  bool inlineTicks = false;
  bool atexitSet = false;
  // Frame clock (AIHostTickFrame): owed samples in units of 1/fps.
  u64 frameDebt = 0;
  // Pull mode: the rest of the last latched block, under the interrupt lock.
  bool pull = false;
  s16 rest[kRestSamples * 2];
  u32 restCount = 0, restPos = 0;
  // Fed pull (AIHostSetPullFed): the played blocks waiting for the device,
  // a ring under the interrupt lock.
  bool fed = false;
  s16 fedRing[kFedSamples * 2];
  u32 fedHead = 0, fedCount = 0;
};

Ai& A() {
  static Ai* a = HostNew<Ai>();
  return *a;
}

struct InterruptsOff {
  BOOL level;
  InterruptsOff() : level(OSDisableInterrupts()) {}
  ~InterruptsOff() { OSRestoreInterrupts(level); }
};

void PutLE32(u8* p, u32 v) {
  for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}

void WriteWavHeader(FILE* f, u32 dataBytes) {
  u8 h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
              2,   0,   0,   0,   0, 0, 0, 0, 0,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
  PutLE32(h + 4, 36 + dataBytes);
  PutLE32(h + 24, AI_OUTPUT_RATE);
  PutLE32(h + 28, AI_OUTPUT_RATE * 4);
  PutLE32(h + 40, dataBytes);
  fseek(f, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, f);
  fseek(f, 0, SEEK_END);
}

void CloseWav(Ai& a) {
  if (!a.wav) return;
  WriteWavHeader(a.wav, a.wavBytes);
  fclose(a.wav);
  a.wav = nullptr;
  a.wavBytes = 0;
}

// Appends the block as little-endian samples; the header is kept current so
// that a file cut short by an exit still reads.
void SinkBlock(Ai& a, const s16* samples, u32 count) {
  if (!a.wav) return;
  u8 buf[4096];
  u32 done = 0;
  while (done < count) {
    u32 n = count - done < sizeof buf / 2 ? count - done : (u32)(sizeof buf / 2);
    for (u32 i = 0; i < n; i++) {
      u16 v = (u16)samples[done + i];
      buf[2 * i] = (u8)v;
      buf[2 * i + 1] = (u8)(v >> 8);
    }
    fwrite(buf, 1, 2 * n, a.wav);
    done += n;
  }
  a.wavBytes += 2 * count;
  WriteWavHeader(a.wav, a.wavBytes);
}

// One period. Returns the stereo samples played (0 while DMA is stopped).
// Interrupts are disabled around the interrupt section, so that a callback's
// own disable/restore pairs nest inside it and release nothing early.
u32 Period() {
  Ai& a = A();
  BOOL level = OSDisableInterrupts();
  OSHostEnterInterrupt();
  u32 samples = 0;
  if (a.dmaRunning && a.start && a.length) {
    samples = a.length / 4;
    SinkBlock(a, static_cast<const s16*>(a.start), samples * 2);
    if (a.pull && a.fed) {
      const s16* in = static_cast<const s16*>(a.start);
      for (u32 i = 0; i < samples; i++) {
        if (a.fedCount == kFedSamples) {
          a.fedHead = (a.fedHead + 1) % kFedSamples;
          a.fedCount--;
        }
        u32 at = (a.fedHead + a.fedCount++) % kFedSamples;
        a.fedRing[2 * at] = in[2 * i];
        a.fedRing[2 * at + 1] = in[2 * i + 1];
      }
    } else if (a.pull) {
      a.restCount = samples < kRestSamples ? samples : kRestSamples;
      a.restPos = 0;
      memcpy(a.rest, a.start, (size_t)a.restCount * 4);
    }
    a.samplesPlayed += samples;
    if (a.callback) a.callback();
  }
  OSHostLeaveInterrupt();
  OSRestoreInterrupts(level);
  return samples;
}

void ClockLoop() {
  Ai& a = A();
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    u32 samples = Period();
    if (!samples) samples = AI_DMA_BLOCK_SAMPLES;  // idle: poll at the block rate
    next += std::chrono::microseconds((u64)samples * 1000000 / AI_OUTPUT_RATE);
    std::unique_lock<std::mutex> lk(a.lock);
    if (a.wake.wait_until(lk, next, [&] { return a.stop; })) return;
  }
}

void* ClockBody(void*) {
  ClockLoop();
  return nullptr;
}

void StartClock() {
  Ai& a = A();
  std::lock_guard<std::mutex> lk(a.lock);
  if (a.clockRunning || a.inlineTicks) return;
  a.stop = false;
  if (pthread_create(&a.clock, nullptr, ClockBody, nullptr) != 0) {
    OSReport("AX: cannot start the audio clock\n");
    return;
  }
  a.clockRunning = true;
  if (!a.atexitSet) {
    a.atexitSet = true;
    atexit(AIHostShutdown);
  }
}

void StopClock() {
  Ai& a = A();
  pthread_t t{};
  bool running;
  {
    std::lock_guard<std::mutex> lk(a.lock);
    t = a.clock;
    running = a.clockRunning;
    a.clockRunning = false;
    a.stop = true;
    a.wake.notify_all();
  }
  if (running) pthread_join(t, nullptr);
}

}  // namespace

void AIInit(u8*) { A(); }

void AIReset() {
  StopClock();
  InterruptsOff off;
  Ai& a = A();
  a.callback = nullptr;
  a.start = nullptr;
  a.length = 0;
  a.dmaRunning = false;
}

AIDCallback AIRegisterDMACallback(AIDCallback callback) {
  InterruptsOff off;
  AIDCallback old = A().callback;
  A().callback = callback;
  return old;
}

void AIInitDMA(void* start, u32 length) {
  InterruptsOff off;
  A().start = start;
  A().length = length & ~31u;
}

void AIStartDMA() {
  {
    InterruptsOff off;
    A().dmaRunning = true;
  }
  StartClock();
}

void AIStopDMA() {
  InterruptsOff off;
  A().dmaRunning = false;
}

void* AIGetDMAStartAddr() {
  InterruptsOff off;
  return A().start;
}

u32 AIGetDMABlockLength() {
  InterruptsOff off;
  return A().length;
}

u32 AIGetDSPSampleRate() { return AI_SAMPLERATE_48KHZ; }

void AIHostSetInline(bool inlineTicks) {
  if (inlineTicks) StopClock();
  {
    std::lock_guard<std::mutex> lk(A().lock);
    A().inlineTicks = inlineTicks;
  }
  bool running;
  {
    InterruptsOff off;
    running = A().dmaRunning;
  }
  if (!inlineTicks && running) StartClock();
}

bool AIHostIsInline() {
  std::lock_guard<std::mutex> lk(A().lock);
  return A().inlineTicks;
}

u32 AIHostTick(u32 periods) {
  u32 played = 0;
  for (u32 i = 0; i < periods; i++)
    if (Period()) played++;
  return played;
}

u64 AIHostSamplesPlayed() { return A().samplesPlayed.load(); }

bool AXHostSetWavOutput(const char* path) {
  InterruptsOff off;
  Ai& a = A();
  CloseWav(a);
  if (!path || !*path) return true;
  a.wav = fopen(path, "wb");
  if (!a.wav) {
    OSReport("AX: cannot create the WAV output %s\n", path);
    return false;
  }
  WriteWavHeader(a.wav, 0);
  return true;
}

void AIHostShutdown() {
  StopClock();
  InterruptsOff off;
  CloseWav(A());
}

namespace {
u32 gFrameFps = 0;  // of the last AIHostTickFrame

void SinkSilence(u32 frames) {
  InterruptsOff off;
  Ai& a = A();
  static const s16 kZero[2 * AI_DMA_BLOCK_SAMPLES] = {};
  while (frames) {
    u32 n = frames < AI_DMA_BLOCK_SAMPLES ? frames : AI_DMA_BLOCK_SAMPLES;
    SinkBlock(a, kZero, 2 * n);
    frames -= n;
  }
}
}  // namespace

void AIHostTickFrame(u32 fps) {
  if (fps == 0) return;
  Ai& a = A();
  gFrameFps = fps;
  a.frameDebt += AI_OUTPUT_RATE;
  const u64 block = (u64)fps * AI_DMA_BLOCK_SAMPLES;
  while (a.frameDebt >= block) {
    u32 n = Period();
    // Before the sound starts (or while it is stopped) the frames are silence.
    if (!n) SinkSilence(AI_DMA_BLOCK_SAMPLES);
    u64 paid = (u64)fps * (n ? n : AI_DMA_BLOCK_SAMPLES);
    a.frameDebt = paid < a.frameDebt ? a.frameDebt - paid : 0;
  }
}

void AIHostFinishFrames() {
  Ai& a = A();
  if (gFrameFps) SinkSilence((u32)(a.frameDebt / gFrameFps));
  a.frameDebt = 0;
  gFrameFps = 0;
}

void AIHostSetPull(bool pull) {
  if (pull) AIHostSetInline(true);
  InterruptsOff off;
  A().pull = pull;
  A().restCount = A().restPos = 0;
  A().fed = false;
  A().fedHead = A().fedCount = 0;
}

void AIHostSetPullFed(bool fed) {
  InterruptsOff off;
  A().fed = fed && A().pull;
  A().fedHead = A().fedCount = 0;
}

void AIHostPull(s16* out, u32 frames) {
  Ai& a = A();
  if (a.fed) {
    InterruptsOff off;
    u32 n = a.fedCount < frames ? a.fedCount : frames;
    for (u32 i = 0; i < n; i++) {
      u32 at = (a.fedHead + i) % kFedSamples;
      out[2 * i] = a.fedRing[2 * at];
      out[2 * i + 1] = a.fedRing[2 * at + 1];
    }
    a.fedHead = (a.fedHead + n) % kFedSamples;
    a.fedCount -= n;
    memset(out + 2 * n, 0, (size_t)(frames - n) * 4);  // the frames fell behind: silence
    return;
  }
  while (frames) {
    u32 n = 0;
    {
      InterruptsOff off;
      n = a.restCount - a.restPos;
      if (n > frames) n = frames;
      memcpy(out, a.rest + 2 * a.restPos, (size_t)n * 4);
      a.restPos += n;
    }
    out += 2 * n;
    frames -= n;
    if (frames && !Period()) {
      memset(out, 0, (size_t)frames * 4);  // DMA stopped: silence
      return;
    }
  }
}
