// THP movie file records: the header, component information, video and
// audio information and the split of a frame into its components. Fields
// are read big-endian one by one after the record's size is checked;
// offsets and sums are taken in 64 bits so none wraps. Any thread.

#include "host/thp.h"

#include <cstring>

#include "host/byteorder.h"
#include "host/os.h"

namespace {

bool Fail(const char* what) {
  OSReport("THP: %s\n", what);
  return false;
}

}  // namespace

BOOL THPReadHeader(const void* bytes, u32 size, u32 fileSize, THPHeader* out) {
  const u8* p = static_cast<const u8*>(bytes);
  if (!p || size < THP_HEADER_SIZE) return Fail("header cut short");
  THPHeader h;
  memcpy(h.magic, p, 4);
  h.version = ReadBE32(p + 4);
  h.maxFrameSize = ReadBE32(p + 8);
  h.maxAudioSamples = ReadBE32(p + 12);
  h.frameRate = ReadBEF32(p + 16);
  h.frameCount = ReadBE32(p + 20);
  h.firstFrameSize = ReadBE32(p + 24);
  h.dataSize = ReadBE32(p + 28);
  h.componentOffset = ReadBE32(p + 32);
  h.frameTableOffset = ReadBE32(p + 36);
  h.firstFrameOffset = ReadBE32(p + 40);
  h.lastFrameOffset = ReadBE32(p + 44);
  if (memcmp(h.magic, "THP", 4) != 0) return Fail("not a movie file");
  if (h.version != THP_VERSION) return Fail("unknown version");
  if (h.frameCount == 0) return Fail("no frames");
  if (h.maxFrameSize == 0 || h.maxFrameSize > THP_MAX_FRAME_SIZE || h.maxFrameSize > fileSize)
    return Fail("largest frame size out of range");
  if (h.maxAudioSamples > THP_MAX_AUDIO_SAMPLES) return Fail("largest audio frame out of range");
  if (!RangeInside(fileSize, h.componentOffset, THP_COMPONENT_INFO_SIZE))
    return Fail("component information outside the file");
  if (h.firstFrameSize > h.maxFrameSize || !RangeInside(fileSize, h.firstFrameOffset, h.firstFrameSize))
    return Fail("first frame outside the file");
  *out = h;
  return TRUE;
}

BOOL THPReadComponentInfo(const void* bytes, u32 size, THPComponentInfo* out) {
  const u8* p = static_cast<const u8*>(bytes);
  if (!p || size < THP_COMPONENT_INFO_SIZE) return Fail("component information cut short");
  THPComponentInfo c;
  c.count = ReadBE32(p);
  memcpy(c.types, p + 4, THP_MAX_COMPONENTS);
  if (c.count == 0 || c.count > THP_MAX_COMPONENTS) return Fail("component count out of range");
  u32 videos = 0, audios = 0;
  for (u32 i = 0; i < c.count; i++) {
    if (c.types[i] == THP_VIDEO_COMP)
      videos++;
    else if (c.types[i] == THP_AUDIO_COMP)
      audios++;
    else
      return Fail("unknown component type");
  }
  if (videos > 1 || audios > 1) return Fail("more than one video or audio component");
  *out = c;
  return TRUE;
}

u32 THPComponentInfoOffset(const THPHeader* header, const THPComponentInfo* info, u32 i) {
  u32 offset = header->componentOffset + THP_COMPONENT_INFO_SIZE;
  for (u32 k = 0; k < i && k < info->count; k++)
    offset += info->types[k] == THP_VIDEO_COMP ? THP_VIDEO_INFO_SIZE : THP_AUDIO_INFO_SIZE;
  return offset;
}

BOOL THPReadVideoInfo(const void* bytes, u32 size, THPVideoInfo* out) {
  const u8* p = static_cast<const u8*>(bytes);
  if (!p || size < THP_VIDEO_INFO_SIZE) return Fail("video information cut short");
  THPVideoInfo v = {ReadBE32(p), ReadBE32(p + 4), ReadBE32(p + 8)};
  if (v.width < 2 || v.height < 2 || v.width > THP_MAX_PLANE_SIZE || v.height > THP_MAX_PLANE_SIZE ||
      (v.width | v.height) & 1)
    return Fail("video size out of range");
  *out = v;
  return TRUE;
}

BOOL THPReadAudioInfo(const void* bytes, u32 size, THPAudioInfo* out) {
  const u8* p = static_cast<const u8*>(bytes);
  if (!p || size < THP_AUDIO_INFO_SIZE) return Fail("audio information cut short");
  THPAudioInfo a = {ReadBE32(p), ReadBE32(p + 4), ReadBE32(p + 8), ReadBE32(p + 12)};
  if (a.trackCount == 0) return Fail("audio without tracks");
  *out = a;
  return TRUE;
}

BOOL THPReadFrame(const void* frame, u32 size, const THPHeader* header, const THPComponentInfo* info, u32 audioTracks,
                  THPFrame* out) {
  const u8* p = static_cast<const u8*>(frame);
  u32 words = 2 + info->count;
  if (!p || size < 4 * words) return Fail("frame cut short");
  THPFrame f = {};
  f.nextFrameSize = ReadBE32(p);
  f.prevFrameSize = ReadBE32(p + 4);
  f.count = info->count;
  if (f.nextFrameSize > header->maxFrameSize) return Fail("next frame larger than the largest frame");
  u64 at = 4 * words;
  for (u32 i = 0; i < f.count; i++) {
    f.size[i] = ReadBE32(p + 8 + 4 * i);
    u64 length = (u64)f.size[i] * (info->types[i] == THP_AUDIO_COMP ? audioTracks : 1);
    if (!RangeInside(size, at, length)) return Fail("component runs past its frame");
    f.data[i] = p + at;
    at += length;
  }
  *out = f;
  return TRUE;
}

BOOL THPInit() { return TRUE; }
