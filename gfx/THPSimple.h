// THPSimple: the movie player. One movie at a time; all state lives in one
// static control block.
//
// The file is opened through the file layer and preloaded synchronously (up
// to ten frames); after that a ring of ten frame buffers is kept filled by
// asynchronous reads through the content manager, each frame's size taken
// from the frame before it (checked before it is used). Each decode call
// turns the next frame into three GX I8 planes (luminance, then the two
// chroma planes at half size) and one audio buffer of three; the audio is
// mixed into the audio DMA stream from the DMA callback, with a volume ramp.
// Drive errors met while decoding go to the stream manager's disc-error
// callback.
//
// Threads: the API is for the main thread. The read completion runs in the
// drive's callback context and the mix in the audio DMA callback; both touch
// the control block, which the main thread changes with interrupts off.
#pragma once

#include "host/types.h"

// Results of THPSimpleDecode.
constexpr s32 THP_SIMPLE_DECODED = 0;
constexpr s32 THP_SIMPLE_ERROR = 1;       // drive error, or a damaged frame (dropped)
constexpr s32 THP_SIMPLE_NO_FRAME = 2;    // the next frame has not arrived
constexpr s32 THP_SIMPLE_AUDIO_BUSY = 3;  // the next audio buffer still plays
constexpr s32 THP_SIMPLE_BAD_TRACK = 4;

constexpr u32 THP_SIMPLE_READ_BUFFERS = 10;
constexpr u32 THP_SIMPLE_AUDIO_BUFFERS = 3;
constexpr u32 THP_SIMPLE_MIX_SAMPLES = 96;  // stereo samples per DMA block

// audioSystem 0: the player drives the audio DMA itself; 1 or 2: it mixes
// into the DMA output of the audio system whose callback is installed (0
// when there is none). 0 when the decoder cannot start.
BOOL THPSimpleInit(s32 audioSystem);
// Gives the DMA callback back to the audio system it came from.
void THPSimpleQuit();
// 0 unless initialised with no movie open; 0 (file closed) for a missing
// file, a failed read, or a header, component or frame record that is not
// a playable movie (one video component, optional audio).
BOOL THPSimpleOpen(const char* path);
// 0 while preloaded, while audio plays or while a read is in flight.
BOOL THPSimpleClose();
// Bytes THPSimpleSetBuffer needs (32-byte aligned parts); 0 with no movie.
u32 THPSimpleCalcNeedMemory();
// Lays the movie's buffers out in buffer (32-byte aligned). 1 and nothing
// done with no movie or once preloaded; 0 while audio plays or for null.
BOOL THPSimpleSetBuffer(void* buffer);
// Reads the first frames (ten, or all of a shorter movie without loop). 0
// when not open, already preloaded, without a buffer, or when a read failed
// (the file is then closed and the disc-error flag set).
BOOL THPSimplePreLoad(s32 loop);
void THPSimpleAudioStart();
void THPSimpleAudioStop();
// Stops reading (a read in flight is cancelled) and rewinds to the first
// frame. 0 when not open or while audio plays.
BOOL THPSimpleLoadStop();
// Decodes the next frame with audio track audioTrack: a THP_SIMPLE_* result.
s32 THPSimpleDecode(s32 audioTrack);
// Plane 0 (luminance), 1 or 2 (chroma) as GX I8 texels; null for others.
void* THPSimpleGetBuffer(s32 plane);
// Copy the 12-byte video / 16-byte audio information (THPVideoInfo,
// THPAudioInfo); 0 when not open.
BOOL THPSimpleGetVideoInfo(void* out);
BOOL THPSimpleGetAudioInfo(void* out);
u32 THPSimpleGetTotalFrame();
// Volume 0..127 reached over milliseconds (0..60000; 0: at once). 0 when
// not open or without audio.
BOOL THPSimpleSetVolume(s32 volume, s32 milliseconds);
// -1 when not open.
s32 THPSimpleGetVolume();
// 1 before the first decoded frame and once the movie's last frame is
// decoded.
BOOL THPSimpleIsDone();

// Callbacks, public for their registration: the read completion (bytes or a
// negative drive result), the audio DMA callback, and the mix of the movie's
// audio over in (null: silence) into out.
void __THPSimpleContentCallback(int result);
void THPAudioMixCallback();
void MixAudio(s16* out, const s16* in, u32 samples);
