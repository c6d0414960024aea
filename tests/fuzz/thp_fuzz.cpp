// Fuzz target for the THP readers and decoders: the input patches (offset,
// byte) a good small movie, or stands whole as a movie file, and the file
// is walked as the movie player walks it: header, component information,
// each component's information, then every frame along the size chain,
// each split and its video and audio decoded into buffers of the sizes the
// header gives. Nothing may read or write outside those buffers.

#include <vector>

#include "host/os.h"
#include "host/thp.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/thpwriter.h"

namespace {

std::vector<u8> gGood;

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  THPInit();
  bake::ThpMovieSource m;
  m.width = 32, m.height = 16;
  m.audio = true, m.trackCount = 2;
  for (u32 f = 0; f < 3; f++) {
    bake::ThpPlanes p;
    p.y.assign(32 * 16, (u8)(40 * f));
    p.u.assign(32 * 16 / 4, 90);
    p.v.assign(32 * 16 / 4, 200);
    std::vector<s16> tone(2 * 40);
    for (u32 i = 0; i < tone.size(); i++) tone[i] = (s16)((i * 997 + f * 131) % 4000 - 2000);
    m.frames.push_back({p, {tone, tone}});
  }
  gGood = bake::ThpFile(m);
  return true;
}

// A record of n bytes at offset, copied so that reads past it are caught.
bool Record(const std::vector<u8>& file, u32 offset, u32 n, std::vector<u8>* out) {
  if (offset > file.size()) return false;
  size_t end = std::min<size_t>(file.size(), (size_t)offset + n);
  out->assign(file.begin() + offset, file.begin() + end);
  return true;
}

void Walk(const std::vector<u8>& file) {
  const u32 fileSize = (u32)file.size();
  std::vector<u8> rec;
  THPHeader h;
  THPComponentInfo ci;
  if (!Record(file, 0, 64, &rec) || !THPReadHeader(rec.data(), (u32)rec.size(), fileSize, &h)) return;
  if (!Record(file, h.componentOffset, 32, &rec) || !THPReadComponentInfo(rec.data(), (u32)rec.size(), &ci)) return;
  THPVideoInfo vi = {};
  THPAudioInfo ai = {};
  bool video = false, audio = false;
  for (u32 i = 0; i < ci.count; i++) {
    if (!Record(file, THPComponentInfoOffset(&h, &ci, i), 32, &rec)) return;
    if (ci.types[i] == THP_VIDEO_COMP) {
      if (!THPReadVideoInfo(rec.data(), (u32)rec.size(), &vi)) return;
      video = true;
    } else {
      if (!THPReadAudioInfo(rec.data(), (u32)rec.size(), &ai)) return;
      audio = true;
    }
  }
  std::vector<u8> y(video ? vi.width * vi.height : 0), u(y.size() / 4), v(y.size() / 4);
  std::vector<s16> pcm(2 * (size_t)h.maxAudioSamples);
  u32 offset = h.firstFrameOffset, size = h.firstFrameSize;
  for (u32 f = 0; f < h.frameCount && f < 8; f++) {
    if (!Record(file, offset, size, &rec) || rec.size() != size) return;
    THPFrame fr;
    if (!THPReadFrame(rec.data(), size, &h, &ci, ai.trackCount, &fr)) return;
    for (u32 i = 0; i < fr.count; i++) {
      if (ci.types[i] == THP_VIDEO_COMP && video)
        THPVideoDecode(fr.data[i], fr.size[i], y.data(), u.data(), v.data(), vi.width, vi.height, nullptr);
      if (ci.types[i] == THP_AUDIO_COMP && audio && !pcm.empty())
        for (u32 t = 0; t < ai.trackCount && t < 4; t++)
          THPAudioDecode(pcm.data(), h.maxAudioSamples, fr.data[i] + (size_t)fr.size[i] * t, fr.size[i], 0);
    }
    offset += size;
    size = fr.nextFrameSize;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size == 0) return 0;
  bool fromSample;
  Walk(FuzzImage(gGood, data, size, &fromSample));
  return 0;
}
