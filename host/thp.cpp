// THP movie file records: the header, component information, video and
// audio information and the split of a frame into its components. Fields
// are read big-endian one by one after the record's size is checked;
// offsets and sums are taken in 64 bits so none wraps. Any thread.

#include "host/thp.h"

#include <cstring>

#include "host/bereader.h"
#include "host/os.h"

// The record is built in a local and copied to *out only after the last check, so a refused header
// leaves the caller's struct untouched. size counts the bytes at hand, while fileSize bounds the
// offsets, so the header can be checked before the rest of the file is loaded.
BOOL THPReadHeader(const void* bytes, u32 size, u32 fileSize, THPHeader* out) {
  if (!bytes || size < THP_HEADER_SIZE) return HostBEReader::Refuse("THP", "header cut short");
  HostBEReader r(bytes, THP_HEADER_SIZE, "THPReadHeader");
  THPHeader h;
  // Each read advances the reader, so the order of these lines is the file's field order: twelve
  // 4-byte fields fill the 48 bytes.
  memcpy(h.magic, r.Bytes(4), 4);
  h.version = r.U32();
  h.maxFrameSize = r.U32();
  h.maxAudioSamples = r.U32();
  h.frameRate = r.F32();
  h.frameCount = r.U32();
  h.firstFrameSize = r.U32();
  h.dataSize = r.U32();
  h.componentOffset = r.U32();
  h.frameTableOffset = r.U32();
  h.firstFrameOffset = r.U32();
  h.lastFrameOffset = r.U32();
  // Comparing four bytes takes in the literal's closing zero, so "THPX" is refused.
  if (memcmp(h.magic, "THP", 4) != 0) return HostBEReader::Refuse("THP", "not a movie file");
  if (h.version != THP_VERSION) return HostBEReader::Refuse("THP", "unknown version");
  if (h.frameCount == 0) return HostBEReader::Refuse("THP", "no frames");
  // THPReadFrame later holds each next-frame size to this limit, so the limit itself has to be
  // sound first.
  if (h.maxFrameSize == 0 || h.maxFrameSize > THP_MAX_FRAME_SIZE || h.maxFrameSize > fileSize)
    return HostBEReader::Refuse("THP", "largest frame size out of range");
  if (h.maxAudioSamples > THP_MAX_AUDIO_SAMPLES) return HostBEReader::Refuse("THP", "largest audio frame out of range");
  if (!RangeInside(fileSize, h.componentOffset, THP_COMPONENT_INFO_SIZE))
    return HostBEReader::Refuse("THP", "component information outside the file");
  // No earlier frame announces the first frame's size, so it is held to the largest size here. The
  // frame table offset, last frame offset and data size are handed on as read.
  if (h.firstFrameSize > h.maxFrameSize || !RangeInside(fileSize, h.firstFrameOffset, h.firstFrameSize))
    return HostBEReader::Refuse("THP", "first frame outside the file");
  *out = h;
  return TRUE;
}

BOOL THPReadComponentInfo(const void* bytes, u32 size, THPComponentInfo* out) {
  if (!bytes || size < THP_COMPONENT_INFO_SIZE) return HostBEReader::Refuse("THP", "component information cut short");
  HostBEReader r(bytes, THP_COMPONENT_INFO_SIZE, "THPReadComponentInfo");
  THPComponentInfo c;
  c.count = r.U32();
  // All 16 type bytes are copied whatever the count says; only the first count of them are checked
  // below.
  memcpy(c.types, r.Bytes(THP_MAX_COMPONENTS), THP_MAX_COMPONENTS);
  // The count must be bounded before the loop uses it to index types.
  if (c.count == 0 || c.count > THP_MAX_COMPONENTS) return HostBEReader::Refuse("THP", "component count out of range");
  u32 videos = 0, audios = 0;
  for (u32 i = 0; i < c.count; i++) {
    if (c.types[i] == THP_VIDEO_COMP)
      videos++;
    else if (c.types[i] == THP_AUDIO_COMP)
      audios++;
    else
      return HostBEReader::Refuse("THP", "unknown component type");
  }
  // With two known types and at most one of each, an accepted record has one or two components.
  if (videos > 1 || audios > 1) return HostBEReader::Refuse("THP", "more than one video or audio component");
  *out = c;
  return TRUE;
}

u32 THPComponentInfoOffset(const THPHeader* header, const THPComponentInfo* info, u32 i) {
  u32 offset = header->componentOffset + THP_COMPONENT_INFO_SIZE;
  // With the record at 48 and video before audio, component 0 is at 48 + 20 = 68 and component 1
  // at 68 + 12 = 80. An i past the count stops at the end of the last one, here 96.
  for (u32 k = 0; k < i && k < info->count; k++)
    offset += info->types[k] == THP_VIDEO_COMP ? THP_VIDEO_INFO_SIZE : THP_AUDIO_INFO_SIZE;
  return offset;
}

BOOL THPReadVideoInfo(const void* bytes, u32 size, THPVideoInfo* out) {
  if (!bytes || size < THP_VIDEO_INFO_SIZE) return HostBEReader::Refuse("THP", "video information cut short");
  HostBEReader r(bytes, THP_VIDEO_INFO_SIZE, "THPReadVideoInfo");
  // A braced list is evaluated left to right, which keeps the reads in file order; function
  // arguments would not promise that.
  THPVideoInfo v = {r.U32(), r.U32(), r.U32()};
  // The OR has its low bit set when either side is odd, so 640 x 479 is refused. The chroma planes
  // are half as wide and high, which needs even sides.
  if (v.width < 2 || v.height < 2 || v.width > THP_MAX_PLANE_SIZE || v.height > THP_MAX_PLANE_SIZE ||
      (v.width | v.height) & 1)
    return HostBEReader::Refuse("THP", "video size out of range");
  *out = v;
  return TRUE;
}

BOOL THPReadAudioInfo(const void* bytes, u32 size, THPAudioInfo* out) {
  if (!bytes || size < THP_AUDIO_INFO_SIZE) return HostBEReader::Refuse("THP", "audio information cut short");
  HostBEReader r(bytes, THP_AUDIO_INFO_SIZE, "THPReadAudioInfo");
  THPAudioInfo a = {r.U32(), r.U32(), r.U32(), r.U32()};
  if (a.trackCount == 0) return HostBEReader::Refuse("THP", "audio without tracks");
  *out = a;
  return TRUE;
}

BOOL THPReadFrame(const void* frame, u32 size, const THPHeader* header, const THPComponentInfo* info, u32 audioTracks,
                  THPFrame* out) {
  // Two neighbour sizes plus one size per component: video and audio make 4 words, 16 bytes. info
  // must have passed THPReadComponentInfo, whose count limit keeps the arrays of THPFrame in
  // bounds.
  u32 words = 2 + info->count;
  if (!frame || size < 4 * words) return HostBEReader::Refuse("THP", "frame cut short");
  HostBEReader r(frame, size, "THPReadFrame");
  THPFrame f = {};
  f.nextFrameSize = r.U32();
  f.prevFrameSize = r.U32();
  f.count = info->count;
  if (f.nextFrameSize > header->maxFrameSize)
    return HostBEReader::Refuse("THP", "next frame larger than the largest frame");
  for (u32 i = 0; i < f.count; i++) f.size[i] = r.U32();
  // The components' data follows the size words, one after another.
  for (u32 i = 0; i < f.count; i++) {
    // An audio size word covers one track, so 3 tracks of 1000 bytes take 3000. The product of two
    // 32-bit values needs 64 bits.
    u64 length = (u64)f.size[i] * (info->types[i] == THP_AUDIO_COMP ? audioTracks : 1);
    // The length is tested before Bytes takes it. Bytes left over after the last component are
    // accepted.
    if (!r.Has(length)) return HostBEReader::Refuse("THP", "component runs past its frame");
    f.data[i] = r.Bytes(length);
  }
  *out = f;
  return TRUE;
}

// Nothing is prepared here: the readers work from their arguments and the decoders set up their
// state on each call.
BOOL THPInit() { return TRUE; }
