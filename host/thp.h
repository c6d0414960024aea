// THP host layer: the console's movie file (header, component information,
// a chain of frames of video and audio) and its decoders: video frames are
// baseline JPEG decoded with libjpeg into luminance and chroma planes, audio
// is 4-bit ADPCM decoded into interleaved stereo.
//
// File layout (all fields big-endian):
//   header (48 bytes at 0): "THP\0", u32 version 0x00011000, u32 largest
//     frame size, u32 largest audio samples per frame, f32 frame rate, u32
//     frame count, u32 first frame size, u32 bytes of all frames, u32 offset
//     of the component information, u32 offset of a frame offset table (0:
//     none), u32 first frame offset, u32 last frame offset.
//   component information (20 bytes): u32 count (1..16), u8 type x 16
//     (0 video, 1 audio, 0xFF none), then each component's information in
//     component order: video 12 bytes {u32 width, u32 height, u32 (0)};
//     audio 16 bytes {u32 channels (2), u32 sample rate, u32 samples in
//     the movie, u32 track count}.
//   frame: u32 size of the next frame, u32 size of the previous frame, one
//     u32 size per component, then the components' data in component order.
//     An audio component holds its tracks one after another, each of the
//     component's size. Frames follow one another from the first frame
//     offset; each frame's size is given by the frame before it (the
//     header's first frame size for the first).
//   video component: one baseline JPEG stream (SOI to EOI) of the movie's
//     width and height, 8-bit YCbCr, sampled 2x2 / 1x1 / 1x1 (4:2:0).
//   audio track (one per track): THP_AUDIO_HEADER_SIZE bytes {u32 bytes per
//     channel, u32 samples, s16 coefficients[2][16] (eight predictor pairs
//     per channel), s16 history {left yn1, left yn2, right yn1, right
//     yn2}}, then the left channel's ADPCM frames, then the right's. An
//     ADPCM frame is 8 bytes for 14 samples: a header byte (predictor index
//     in the high nibble, scale shift in the low nibble) and 14 signed
//     nibbles, high nibble first. sample = clamp16((nibble * 2048 << shift
//     + c1 * yn1 + c2 * yn2 + 1024) >> 11).
//
// Every reader and decoder checks sizes, counts and offsets against the
// bytes it is given before use; malformed input gives FALSE, an error code
// or no samples, with a message. Main thread only (the decoders share their
// scratch state).
#pragma once

#include "host/types.h"

constexpr u32 THP_VERSION = 0x00011000;
constexpr u32 THP_HEADER_SIZE = 48;
constexpr u32 THP_COMPONENT_INFO_SIZE = 20;
constexpr u32 THP_VIDEO_INFO_SIZE = 12;
constexpr u32 THP_AUDIO_INFO_SIZE = 16;
constexpr u32 THP_MAX_COMPONENTS = 16;
constexpr u8 THP_VIDEO_COMP = 0;
constexpr u8 THP_AUDIO_COMP = 1;
constexpr u8 THP_NO_COMP = 0xFF;
constexpr u32 THP_AUDIO_HEADER_SIZE = 80;
constexpr u32 THP_ADPCM_FRAME_BYTES = 8;
constexpr u32 THP_ADPCM_FRAME_SAMPLES = 14;
// Limits of this reader, which keep every buffer of the player's layout
// within 32-bit arithmetic; planes are drawn as textures of at most 1024.
constexpr u32 THP_MAX_FRAME_SIZE = 0x1000000;
constexpr u32 THP_MAX_AUDIO_SAMPLES = 0x40000;
constexpr u32 THP_MAX_PLANE_SIZE = 1024;

// Result codes of THPVideoDecode.
constexpr s32 THP_DECODE_OK = 0;
constexpr s32 THP_DECODE_ERROR = 1;

// The records in host order.
struct THPHeader {
  char magic[4];
  u32 version;
  u32 maxFrameSize;
  u32 maxAudioSamples;
  f32 frameRate;
  u32 frameCount;
  u32 firstFrameSize;
  u32 dataSize;
  u32 componentOffset;
  u32 frameTableOffset;
  u32 firstFrameOffset;
  u32 lastFrameOffset;
};

struct THPComponentInfo {
  u32 count;
  u8 types[THP_MAX_COMPONENTS];
};

struct THPVideoInfo {
  u32 width;
  u32 height;
  u32 reserved;
};

struct THPAudioInfo {
  u32 channels;
  u32 frequency;
  u32 sampleCount;
  u32 trackCount;
};

// One frame split into its components: data and size of component i (for
// audio, of one track; track t starts at data[i] + t * size[i]).
struct THPFrame {
  u32 nextFrameSize;
  u32 prevFrameSize;
  u32 count;
  const u8* data[THP_MAX_COMPONENTS];
  u32 size[THP_MAX_COMPONENTS];
};

// The header from the first size bytes of a file of fileSize bytes. FALSE
// unless the magic and version match, there is at least one frame, the
// largest frame size and audio samples are within the limits, and the
// component information and the first frame lie inside the file.
BOOL THPReadHeader(const void* bytes, u32 size, u32 fileSize, THPHeader* out);
// The component information: FALSE unless 1..16 components of known types,
// with at most one video and one audio component.
BOOL THPReadComponentInfo(const void* bytes, u32 size, THPComponentInfo* out);
// File offset of component i's information (after the 20-byte record and
// the information of the components before it).
u32 THPComponentInfoOffset(const THPHeader* header, const THPComponentInfo* info, u32 i);
// Video information: FALSE unless width and height are even and 2..1024.
BOOL THPReadVideoInfo(const void* bytes, u32 size, THPVideoInfo* out);
// Audio information: FALSE without tracks.
BOOL THPReadAudioInfo(const void* bytes, u32 size, THPAudioInfo* out);
// Splits a frame of size bytes. FALSE when the size words run past the
// frame or the next frame's size exceeds the header's largest frame size
// (so a read of it cannot overrun a frame buffer). audioTracks counts the
// tracks of an audio component (ignored without one).
BOOL THPReadFrame(const void* frame, u32 size, const THPHeader* header, const THPComponentInfo* info, u32 audioTracks,
                  THPFrame* out);

// Prepares the decoders. TRUE.
BOOL THPInit();
// Decodes the video component of size bytes into planes Y (width x height),
// U and V (width / 2 x height / 2 each). THP_DECODE_ERROR for anything but a
// JPEG stream of exactly that size and sampling, or a corrupt stream; the
// planes may then hold part of the frame. work may be null (the host
// decoder keeps its own work memory).
s32 THPVideoDecode(const void* data, u32 size, void* Y, void* U, void* V, u32 width, u32 height, void* work);
// Decodes one audio track of size bytes into out as interleaved stereo
// 16-bit samples; returns the samples per channel written. 0 when flag is
// not 0 (the only form), when the track needs more than maxSamples, or when
// it is malformed (sizes past the data, an unknown predictor).
u32 THPAudioDecode(s16* out, u32 maxSamples, const void* data, u32 size, u32 flag);
