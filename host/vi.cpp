// VI host layer: presents external frame buffers in order. VIFlush presents
// the buffer that VISetNextFrameBuffer named since the last present; the
// image is converted from YUV 4:2:2, kept for tests and written as a PNG when
// the host settings ask for frames. Main thread only (the retrace callbacks
// run on it, inside the interrupt stand-in).

#include "host/vi.h"

#include <cstdio>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/gx_local.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/window.h"

namespace {

struct VIState {
  u32 tvFormat = VI_NTSC, scanMode = VI_INTERLACE, dtv = 0;
  u32 width = GX_EFB_WIDTH, height = GX_EFB_HEIGHT;
  bool black = true;
  void* next = nullptr;
  void* current = nullptr;
  bool pending = false;
  u32 retraces = 0;
  u32 presents = 0;
  bool skipUnseen = false;
  bool partDrawn = false;  // an unseen present answered since the last present
  u32 skippedReads = 0;
  VIRetraceCallback pre = nullptr, post = nullptr;
  GXVec<u8> image;  // host memory, never the engine heaps
};

VIState gVI;

s32 Clamp255(s32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Converts the pixels of one frame-buffer row four at a time, as the scalar
// loop would; returns how many it did (none without SSE2).
u32 XfbRowVectors(const u8* in, u32 width, u8* out) {
  u32 x = 0;
#if defined(__SSE2__)
  // Y and U or V as 16-bit lanes less their offsets: c0 d0 c1 e0 c2 d1 c3 e1;
  // each pixel's (c, e), (c, d) and (d, e) pairs then take one multiply-add.
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(16 | (128 << 16)), round = _mm_set1_epi32(128);
  const __m128i wR = _mm_set1_epi32(298 | (409 << 16)), wB = _mm_set1_epi32(298 | (516 << 16));
  const __m128i wG = _mm_set1_epi32(298 | (-100 << 16)), wG2 = _mm_set1_epi32(-208 << 16);
  const __m128i opaque = _mm_set1_epi32(255);
  for (; x + 4 <= width; x += 4) {
    __m128i v =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x * 2)), zero), bias);
    __m128i ce = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 2, 3, 0)), _MM_SHUFFLE(3, 2, 3, 0));
    __m128i cd = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 2, 1, 0)), _MM_SHUFFLE(1, 2, 1, 0));
    __m128i de = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 3, 1)), _MM_SHUFFLE(3, 1, 3, 1));
    __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(ce, wR), round), 8);
    __m128i g = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(cd, wG), _mm_madd_epi16(de, wG2)), round), 8);
    __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(cd, wB), round), 8);
    // Saturate to bytes R0-3 B0-3 G0-3 A0-3, then interleave to RGBA.
    __m128i t = _mm_packus_epi16(_mm_packs_epi32(r, b), _mm_packs_epi32(g, opaque));
    __m128i rg = _mm_unpacklo_epi8(t, _mm_srli_si128(t, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(rg, _mm_srli_si128(rg, 8)));
  }
#endif
  (void)in, (void)width, (void)out;
  return x;
}

void Present() {
  gVI.pending = false;
  gVI.current = gVI.next;
  const bool unseen = VIHostNextPresentUnseen(), partDrawn = gVI.partDrawn;
  gVI.partDrawn = false;
  if (unseen) {
    gVI.presents++;
    return;
  }
  u32 w = gVI.width, h = gVI.height;
  gVI.image.resize((size_t)w * h * 4);
  if (!gVI.black && gVI.current && (partDrawn || !GX_XfbDrawn(gVI.current))) {
    OSReport("VI: present %u shows a frame whose drawing was skipped\n", gVI.presents + 1);
    gVI.skippedReads++;
  }
  if (!gVI.black && gVI.current) {
    VIHostXfbToRGBA(gVI.current, w, h, gVI.image.data());  // every byte, alpha 255
  } else {
    u8* p = gVI.image.data();
    for (size_t i = 0; i < gVI.image.size(); i += 4) p[i] = p[i + 1] = p[i + 2] = 0, p[i + 3] = 255;
  }
  gVI.presents++;
  if (gGX.recording) GX_RecordCopy(GX_REC_PRESENT, gVI.current, w, h, 0);
  HostWindow_Show(gVI.image.data(), w, h);
  const HostSettings& s = Host_Settings();
  u32 every = s.pngEvery ? s.pngEvery : 1;
  if (!s.pngDir.empty() && gVI.presents % every == 0) {
    char path[4096];
    snprintf(path, sizeof(path), "%s/frame%06u.png", s.pngDir.c_str(), gVI.presents);
    GXHostWritePNG(path, gVI.image.data(), w, h, true);
  }
}

}  // namespace

void VIInit() {
  gVI.black = true;
  gVI.next = gVI.current = nullptr;
  gVI.pending = false;
  gVI.partDrawn = false;
  gVI.skippedReads = 0;
}

void VIConfigure(const GXRenderModeObj* rm) {
  if (!rm || !rm->fbWidth || !rm->xfbHeight || rm->fbWidth > 1024 || rm->xfbHeight > 1024) {
    OSReport("VIConfigure: bad render mode\n");
    return;
  }
  gVI.width = rm->fbWidth;
  gVI.height = rm->xfbHeight;
}

void VIFlush() {
  if (gVI.pending) Present();
}

void VIWaitForRetrace() {
  gVI.retraces++;
  OSHostEnterInterrupt();
  if (gVI.pre) gVI.pre(gVI.retraces);
  if (gVI.post) gVI.post(gVI.retraces);
  OSHostLeaveInterrupt();
}

void VISetBlack(BOOL black) { gVI.black = black != 0; }

void VISetNextFrameBuffer(void* xfb) {
  gVI.next = xfb;
  gVI.pending = true;
}

void* VIGetNextFrameBuffer() { return gVI.next; }
void* VIGetCurrentFrameBuffer() { return gVI.current; }
u32 VIGetTvFormat() { return gVI.tvFormat; }
u32 VIGetScanMode() { return gVI.scanMode; }
u32 VIGetDTVStatus() { return gVI.dtv; }
u32 VIGetRetraceCount() { return gVI.retraces; }
void VISetGamma(u32) {}

VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb) {
  VIRetraceCallback old = gVI.pre;
  gVI.pre = cb;
  return old;
}

VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb) {
  VIRetraceCallback old = gVI.post;
  gVI.post = cb;
  return old;
}

void VIHostSetTvFormat(u32 format, u32 scanMode, u32 dtvStatus) {
  gVI.tvFormat = format;
  gVI.scanMode = scanMode;
  gVI.dtv = dtvStatus;
}

u32 VIHostPresentCount() { return gVI.presents; }

void VIHostSetSkipUnseen(bool on) { gVI.skipUnseen = on; }

bool VIHostNextPresentUnseen() {
  if (!gVI.skipUnseen || HostWindow_IsOpen()) return false;
  const HostSettings& s = Host_Settings();
  const u32 every = s.pngEvery ? s.pngEvery : 1;
  const bool unseen = s.pngDir.empty() || (gVI.presents + 1) % every != 0;
  gVI.partDrawn = gVI.partDrawn || unseen;
  return unseen;
}

u32 VIHostSkippedFrameReads() { return gVI.skippedReads; }

void VIHostNoteEfbRead() {
  if (gVI.partDrawn) gVI.skippedReads++;
}

const u8* VIHostPresentedImage(u32* width, u32* height) {
  if (width) *width = gVI.image.empty() ? 0 : gVI.width;
  if (height) *height = gVI.image.empty() ? 0 : gVI.height;
  return gVI.image.empty() ? nullptr : gVI.image.data();
}

void VIHostXfbToRGBA(const void* xfb, u32 width, u32 height, u8* rgba) {
  const u8* p = static_cast<const u8*>(xfb);
  const bool vectors = GX_CopyVectors();
  // Blocks of rows in parallel on the raster workers (VI is main-thread only).
  GX_ParallelBlocks(height, 16, [&](u32 y0, u32 y1) {
    for (u32 y = y0; y < y1; y++) {
      const u8* in = p + (size_t)y * width * 2;
      u8* out = rgba + (size_t)y * width * 4;
      u32 x = vectors ? XfbRowVectors(in, width, out) : 0;
      for (; x < width; x++) {
        const u8* pair = in + (size_t)(x & ~1u) * 2;
        s32 c = (s32)pair[(x & 1) ? 2 : 0] - 16, d = (s32)pair[1] - 128;
        s32 e = (x | 1) < width ? (s32)pair[3] - 128 : 0;
        u8* o = out + (size_t)x * 4;
        o[0] = (u8)Clamp255((298 * c + 409 * e + 128) >> 8);
        o[1] = (u8)Clamp255((298 * c - 100 * d - 208 * e + 128) >> 8);
        o[2] = (u8)Clamp255((298 * c + 516 * d + 128) >> 8);
        o[3] = 255;
      }
    }
  });
}
