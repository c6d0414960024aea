// AI, AX and MIX host layer: the console's audio interface, voice mixer and
// mix library as a software mixer of 16-bit stereo at 48 kHz.
//
// AI is the DMA clock. Every period it latches the block last given to
// AIInitDMA (host-order s16 pairs, left first), hands it to the sink (nothing,
// or a WAV file) and calls the registered DMA callback, which queues the next
// block. A period lasts the block's length in stereo samples (96 for the
// 384-byte blocks everyone uses: 2 ms). By default a host thread keeps real
// time; in inline mode nothing runs until AIHostTick, so tests are exact.
//
// AX mixes up to AX_MAX_VOICES voices into its own 96-sample blocks from its
// DMA callback. Voices play big-endian 16-bit PCM (mono or stereo, any rate,
// resampled linearly with 16.16 fixed-point steps; 48 kHz plays sample for
// sample), with a left and right gain, an optional frame limit and fade-out,
// and a count of data frames available (streams grow it while they load;
// a voice that reaches it waits in silence, "starving").
//
// Threads: the DMA callback and the mix run inside OSHostEnterInterrupt; every
// call here takes the interrupt lock, so any thread may call them. Voice
// sample memory must outlive the voice's use of it (free or re-source the
// voice first).
#pragma once

#include "host/types.h"

// ---- AI -----------------------------------------------------------------------

typedef void (*AIDCallback)();

constexpr u32 AI_SAMPLERATE_32KHZ = 0;
constexpr u32 AI_SAMPLERATE_48KHZ = 1;
constexpr u32 AI_OUTPUT_RATE = 48000;
constexpr u32 AI_DMA_BLOCK_SAMPLES = 96;                      // stereo samples
constexpr u32 AI_DMA_BLOCK_BYTES = AI_DMA_BLOCK_SAMPLES * 4;  // 384

// Idempotent; the stack argument is accepted and ignored.
void AIInit(u8* stack);
// Stops DMA and forgets the callback and the queued block.
void AIReset();
// Installs the DMA callback (null removes it); returns the previous one.
AIDCallback AIRegisterDMACallback(AIDCallback callback);
// Queues the block for the next period: length bytes (a multiple of 32, at
// least 32) of host-order s16 stereo at start. The memory must stay valid
// while it may be latched.
void AIInitDMA(void* start, u32 length);
void AIStartDMA();
void AIStopDMA();
// The block queued last (what the next period will play), or null.
void* AIGetDMAStartAddr();
u32 AIGetDMABlockLength();
// Always AI_SAMPLERATE_48KHZ on this host.
u32 AIGetDSPSampleRate();

// ---- AX -----------------------------------------------------------------------

struct AXVPB;  // a voice

constexpr u32 AX_MAX_VOICES = 64;
constexpr u32 AX_PB_STATE_STOP = 0;
constexpr u32 AX_PB_STATE_RUN = 1;
constexpr u32 AX_MODE_STEREO = 0;
constexpr u32 AX_MODE_MONO = 2;

// Starts the mixer: AIInit, its DMA callback, DMA. Idempotent.
void AXInit();
// Stops every voice and takes the mixer's DMA callback out (restoring the one
// it replaced). Voices stay owned by their holders until AXFreeVoice.
void AXQuit();
BOOL AXIsInit();
// Mono output mixes both sides into each.
void AXSetMode(u32 mode);
u32 AXGetMode();

// A free voice, stopped and silent; null when none is free or AX is not running.
AXVPB* AXAcquireVoice();
// Stops and frees the voice; null is ignored.
void AXFreeVoice(AXVPB* voice);

struct AXHostVoiceSource {
  const void* pcm;  // big-endian s16, channels interleaved
  u32 frames;       // frames in the sound
  u32 channels;     // 1 or 2
  u32 rate;         // Hz, 1000 .. 192000
  BOOL loop;        // wrap at the end instead of stopping
  u32 available;    // frames readable now (== frames once loaded)
};
// Sets the source and rewinds; the voice keeps its state. FALSE (and no
// change) for a source out of range.
BOOL AXSetVoiceSource(AXVPB* voice, const AXHostVoiceSource* source);
// Detaches the sample memory: the voice stops and plays nothing.
void AXClearVoiceSource(AXVPB* voice);
void AXSetVoiceAvailable(AXVPB* voice, u32 frames);
void AXSetVoiceLoop(AXVPB* voice, BOOL loop);
void AXSetVoiceGain(AXVPB* voice, f32 left, f32 right);
// Stops after this many output frames (0: no limit); counts from the start.
void AXSetVoiceLimit(AXVPB* voice, u32 outputFrames);
// Ramps the gain to zero over frames output frames, then stops (0: at once).
void AXSetVoiceFadeOut(AXVPB* voice, u32 frames);
void AXSetVoicePaused(AXVPB* voice, BOOL paused);
void AXSetVoiceState(AXVPB* voice, u32 state);
// AX_PB_STATE_RUN while playing (also paused or starving), else STOP.
u32 AXGetVoiceState(const AXVPB* voice);
// Output frames played since the voice was started.
u32 AXHostGetVoiceFramesPlayed(const AXVPB* voice);
// Source frame the voice reads next.
u32 AXHostGetVoicePosition(const AXVPB* voice);
// True while the voice waits for stream data.
BOOL AXHostIsVoiceStarving(const AXVPB* voice);

// ---- MIX ----------------------------------------------------------------------
// Volume and panning are applied by the callers through AXSetVoiceGain; MIX
// only tracks its own start and stop.

void MIXInit();
void MIXQuit();
BOOL MIXIsInit();

// ---- Host controls ------------------------------------------------------------

// Inline mode: no clock thread; periods run only in AIHostTick.
void AIHostSetInline(bool inlineTicks);
bool AIHostIsInline();
// Runs periods now, on the caller (either mode). Returns the periods that
// played a block (none while DMA is stopped).
u32 AIHostTick(u32 periods);
// Stereo samples handed to the sink since start.
u64 AIHostSamplesPlayed();
// Sends the played blocks to a 16-bit stereo 48 kHz WAV file at path,
// closing any previous one; null or "" selects the null sink. False (null
// sink) when the file cannot be created.
bool AXHostSetWavOutput(const char* path);
// Stops the clock thread (at exit). DMA state is kept.
void AIHostShutdown();
// Host: the frame clock of a headless run at a fixed frame rate: runs the
// periods of one frame of 1/fps seconds, carrying the remainder, so that the
// sound follows the frame time exactly; a period without a block to play
// (the sound not started yet, or stopped) writes silence to the WAV. Inline
// mode only.
void AIHostTickFrame(u32 fps);
// Host: ends the frame clock: the part of a block the frames still owe goes
// to the WAV as silence, so that it holds exactly 48000 / fps stereo samples
// per frame ticked (those before the sound starts are silence too).
void AIHostFinishFrames();
// Host: pull mode for a sound device that asks for samples on its own
// thread: no clock thread runs; AIHostPull fills frames stereo samples at out
// (left first), running periods as needed and keeping the rest of a block for
// the next pull; silence while DMA is stopped. Leaving pull mode keeps the
// clock inline (nothing plays until AIHostSetInline(false)): the device is
// closed at exit, when no clock should start again.
void AIHostSetPull(bool pull);
void AIHostPull(s16* out, u32 frames);
// Host: in pull mode, the frame clock feeds the device: periods run only in
// AIHostTickFrame, and AIHostPull plays the blocks they played, in order
// (silence when the frames fall behind; the oldest dropped past about 0.17 s
// when they run ahead). Leaving pull mode ends it.
void AIHostSetPullFed(bool fed);
