// AX and MIX: the voice table and the mix of each 96-sample block.
//
// The mix runs from AX's DMA callback inside the interrupt lock; every voice
// call takes the same lock, so a voice never changes halfway through a block.
// Output blocks rotate through three buffers, so the block queued last and
// the one before it (which a chained callback may read) stay intact.

#include <cmath>
#include <cstring>

#include "host/ax.h"
#include "host/byteorder.h"
#include "host/os.h"

struct AXVPB {
  bool used;
  u32 state;
  bool paused;
  AXHostVoiceSource src;
  u64 pos;   // source position in 1/65536 frames
  u32 step;  // source frames per output frame, 16.16
  f32 gainL, gainR;
  u32 played;  // output frames since the start
  u32 limit;   // 0: none
  u32 fadeLeft, fadeTotal;
  bool starving;
};

namespace {

struct Ax {
  AXVPB voices[AX_MAX_VOICES];
  s16 out[3][AI_DMA_BLOCK_SAMPLES * 2];
  u32 next = 0;
  bool init = false;
  bool mixInit = false;
  u32 mode = AX_MODE_STEREO;
  AIDCallback previous = nullptr;  // restored by AXQuit
};

Ax gAx;

struct InterruptsOff {
  BOOL level;
  InterruptsOff() : level(OSDisableInterrupts()) {}
  ~InterruptsOff() { OSRestoreInterrupts(level); }
};

s32 SampleAt(const AXHostVoiceSource& s, u32 frame, u32 ch) {
  return ReadBES16(static_cast<const u8*>(s.pcm) + 2 * ((size_t)frame * s.channels + ch));
}

// Adds one voice to the block; stops it at its end, limit or fade end.
void MixVoice(AXVPB& v, f32* acc, u32 frames) {
  const AXHostVoiceSource& s = v.src;
  for (u32 i = 0; i < frames; i++) {
    if (v.limit && v.played >= v.limit) {
      v.state = AX_PB_STATE_STOP;
      return;
    }
    u32 idx = (u32)(v.pos >> 16);
    if (s.pcm && idx >= s.frames) {
      if (!s.loop || !s.frames) {
        v.state = AX_PB_STATE_STOP;
        return;
      }
      v.pos %= (u64)s.frames << 16;
      idx = (u32)(v.pos >> 16);
    }
    if (s.pcm && idx >= s.available) {
      v.starving = true;
      return;  // waits in silence for stream data
    }
    v.starving = false;
    f32 fade = 1.0f;
    if (v.fadeTotal) {
      if (!v.fadeLeft) {
        v.state = AX_PB_STATE_STOP;
        return;
      }
      fade = (f32)v.fadeLeft / (f32)v.fadeTotal;
      v.fadeLeft--;
    }
    if (s.pcm) {
      u32 frac = (u32)(v.pos & 0xFFFF);
      u32 nextIdx = idx + 1;
      if (nextIdx >= s.frames) nextIdx = s.loop ? 0 : idx;
      if (nextIdx >= s.available) nextIdx = idx;
      s32 l0 = SampleAt(s, idx, 0), l1 = SampleAt(s, nextIdx, 0);
      s32 l = l0 + (s32)(((s64)(l1 - l0) * frac) >> 16);
      s32 r = l;
      if (s.channels == 2) {
        s32 r0 = SampleAt(s, idx, 1), r1 = SampleAt(s, nextIdx, 1);
        r = r0 + (s32)(((s64)(r1 - r0) * frac) >> 16);
      }
      acc[2 * i] += (f32)l * v.gainL * fade;
      acc[2 * i + 1] += (f32)r * v.gainR * fade;
    }
    v.pos += v.step;
    v.played++;
  }
}

s16 Clamp16(f32 x) {
  long r = lrintf(x);
  return (s16)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

void AXDMACallback() {
  Ax& ax = gAx;
  f32 acc[AI_DMA_BLOCK_SAMPLES * 2] = {};
  for (AXVPB& v : ax.voices)
    if (v.used && v.state == AX_PB_STATE_RUN && !v.paused) MixVoice(v, acc, AI_DMA_BLOCK_SAMPLES);
  s16* out = ax.out[ax.next];
  ax.next = (ax.next + 1) % 3;
  for (u32 i = 0; i < AI_DMA_BLOCK_SAMPLES; i++) {
    f32 l = acc[2 * i], r = acc[2 * i + 1];
    if (ax.mode == AX_MODE_MONO) l = r = (l + r) * 0.5f;
    out[2 * i] = Clamp16(l);
    out[2 * i + 1] = Clamp16(r);
  }
  AIInitDMA(out, AI_DMA_BLOCK_BYTES);
}

void ResetVoice(AXVPB& v) {
  memset(&v, 0, sizeof v);
  v.gainL = v.gainR = 1.0f;
  v.step = 1u << 16;
}

}  // namespace

void AXInit() {
  AIInit(nullptr);
  {
    InterruptsOff off;
    Ax& ax = gAx;
    if (ax.init) return;
    for (AXVPB& v : ax.voices) ResetVoice(v);
    memset(ax.out, 0, sizeof ax.out);
    ax.next = 1;
    ax.init = true;
    ax.previous = AIRegisterDMACallback(AXDMACallback);
    AIInitDMA(ax.out[0], AI_DMA_BLOCK_BYTES);
  }
  AIStartDMA();
}

void AXQuit() {
  InterruptsOff off;
  Ax& ax = gAx;
  if (!ax.init) return;
  for (AXVPB& v : ax.voices) v.state = AX_PB_STATE_STOP;
  // Only take the callback back when it is still ours; a chained user keeps
  // its own until it restores ours.
  AIDCallback current = AIRegisterDMACallback(ax.previous);
  if (current != AXDMACallback) AIRegisterDMACallback(current);
  ax.previous = nullptr;
  ax.init = false;
}

BOOL AXIsInit() {
  InterruptsOff off;
  return gAx.init;
}

void AXSetMode(u32 mode) {
  InterruptsOff off;
  gAx.mode = mode == AX_MODE_MONO ? AX_MODE_MONO : AX_MODE_STEREO;
}

u32 AXGetMode() {
  InterruptsOff off;
  return gAx.mode;
}

AXVPB* AXAcquireVoice() {
  InterruptsOff off;
  if (!gAx.init) return nullptr;
  for (AXVPB& v : gAx.voices)
    if (!v.used) {
      ResetVoice(v);
      v.used = true;
      return &v;
    }
  return nullptr;
}

void AXFreeVoice(AXVPB* voice) {
  if (!voice) return;
  InterruptsOff off;
  ResetVoice(*voice);
}

BOOL AXSetVoiceSource(AXVPB* v, const AXHostVoiceSource* s) {
  if (!s || !s->pcm || (s->channels != 1 && s->channels != 2) || s->rate < 1000 || s->rate > 192000 ||
      s->available > s->frames)
    return FALSE;
  InterruptsOff off;
  v->src = *s;
  v->pos = 0;
  v->step = (u32)(((u64)s->rate << 16) / AI_OUTPUT_RATE);
  v->played = 0;
  v->starving = false;
  return TRUE;
}

void AXClearVoiceSource(AXVPB* v) {
  InterruptsOff off;
  memset(&v->src, 0, sizeof v->src);
  v->state = AX_PB_STATE_STOP;
}

void AXSetVoiceAvailable(AXVPB* v, u32 frames) {
  InterruptsOff off;
  v->src.available = frames < v->src.frames ? frames : v->src.frames;
}

void AXSetVoiceLoop(AXVPB* v, BOOL loop) {
  InterruptsOff off;
  v->src.loop = loop;
}

void AXSetVoiceGain(AXVPB* v, f32 left, f32 right) {
  InterruptsOff off;
  v->gainL = left;
  v->gainR = right;
}

void AXSetVoiceLimit(AXVPB* v, u32 outputFrames) {
  InterruptsOff off;
  v->limit = outputFrames;
}

void AXSetVoiceFadeOut(AXVPB* v, u32 frames) {
  InterruptsOff off;
  if (!frames) {
    v->state = AX_PB_STATE_STOP;
    return;
  }
  v->fadeLeft = v->fadeTotal = frames;
}

void AXSetVoicePaused(AXVPB* v, BOOL paused) {
  InterruptsOff off;
  v->paused = paused;
}

void AXSetVoiceState(AXVPB* v, u32 state) {
  InterruptsOff off;
  v->state = state == AX_PB_STATE_RUN ? AX_PB_STATE_RUN : AX_PB_STATE_STOP;
}

u32 AXGetVoiceState(const AXVPB* v) {
  InterruptsOff off;
  return v->state;
}

u32 AXHostGetVoiceFramesPlayed(const AXVPB* v) {
  InterruptsOff off;
  return v->played;
}

u32 AXHostGetVoicePosition(const AXVPB* v) {
  InterruptsOff off;
  return (u32)(v->pos >> 16);
}

BOOL AXHostIsVoiceStarving(const AXVPB* v) {
  InterruptsOff off;
  return v->starving;
}

void MIXInit() {
  InterruptsOff off;
  gAx.mixInit = true;
}

void MIXQuit() {
  InterruptsOff off;
  gAx.mixInit = false;
}

BOOL MIXIsInit() {
  InterruptsOff off;
  return gAx.mixInit;
}
