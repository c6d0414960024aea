// THP audio: one track of 4-bit ADPCM (layout in host/thp.h) decoded into
// interleaved stereo. Each track carries its channels' predictor tables and
// starting history, so every frame decodes on its own. The sum of the
// prediction is taken in 64 bits: two full-range products overflow 32.

#include "host/bereader.h"
#include "host/os.h"
#include "host/thp.h"

namespace {

s16 Clamp16(s64 v) { return (s16)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

constexpr u32 kCoefficients = 16;  // eight predictor pairs per channel
static_assert(8 + 2 * 2 * kCoefficients + 8 == THP_AUDIO_HEADER_SIZE, "the audio track header's layout");

// Decodes n samples of one channel from its ADPCM frames into every second
// slot of out. False for an unknown predictor index.
bool DecodeChannel(const u8* frames, const s16* coefs, s16 yn1, s16 yn2, u32 n, s16* out) {
  for (u32 i = 0; i < n; i++) {
    const u8* frame = frames + (i / THP_ADPCM_FRAME_SAMPLES) * THP_ADPCM_FRAME_BYTES;
    u32 k = i % THP_ADPCM_FRAME_SAMPLES;
    u32 predictor = frame[0] >> 4, shift = frame[0] & 15;
    if (predictor >= 8) return false;
    s64 c1 = coefs[2 * predictor], c2 = coefs[2 * predictor + 1];
    u8 byte = frame[1 + k / 2];
    s32 nibble = (k & 1) ? (byte & 15) : (byte >> 4);
    if (nibble >= 8) nibble -= 16;
    s64 v = (s64)nibble * 2048 * ((s64)1 << shift) + c1 * yn1 + c2 * yn2 + 1024;
    s16 sample = Clamp16(v >> 11);
    out[2 * i] = sample;
    yn2 = yn1, yn1 = sample;
  }
  return true;
}

}  // namespace

u32 THPAudioDecode(s16* out, u32 maxSamples, const void* data, u32 size, u32 flag) {
  const u8* p = static_cast<const u8*>(data);
  if (!out || !p || flag != 0 || size < THP_AUDIO_HEADER_SIZE) {
    HostBEReader::Refuse("THP", "audio track cut short");
    return 0;
  }
  HostBEReader r(p, size, "THPAudioDecode");
  u32 channelBytes = r.U32(), samples = r.U32();
  s16 coefs[2][kCoefficients], history[2][2];
  for (auto& channel : coefs)
    for (s16& c : channel) c = r.S16();
  for (auto& channel : history) channel[0] = r.S16(), channel[1] = r.S16();
  u64 frames = ((u64)samples + THP_ADPCM_FRAME_SAMPLES - 1) / THP_ADPCM_FRAME_SAMPLES;
  if (samples > maxSamples || frames * THP_ADPCM_FRAME_BYTES > channelBytes ||
      THP_AUDIO_HEADER_SIZE + 2 * (u64)channelBytes > size) {
    HostBEReader::Refuse("THP", "audio track of %u samples does not fit", samples);
    return 0;
  }
  const u8* left = p + THP_AUDIO_HEADER_SIZE;
  if (!DecodeChannel(left, coefs[0], history[0][0], history[0][1], samples, out) ||
      !DecodeChannel(left + channelBytes, coefs[1], history[1][0], history[1][1], samples, out + 1)) {
    HostBEReader::Refuse("THP", "audio track with an unknown predictor");
    return 0;
  }
  return samples;
}
