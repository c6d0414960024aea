// Fuzz target for the GX vertex path: the input chooses vertex descriptors
// and formats, supplies the indexed arrays and the display list, and picks a
// few pipeline modes (projection, lighting, texture generation). The pipeline
// must refuse malformed lists and out-of-range indices and never read outside
// the input or fail on wild numbers.

#include <cstring>
#include <vector>

#include "host/gx.h"
#include "host/os.h"

namespace {

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  static std::vector<u8> fifo(65536);
  GXInit(fifo.data(), (u32)fifo.size());
  // One raster thread: the fuzz targets run side by side, one per core, and
  // the frames are the same at any thread count.
  GXHostSetThreads(1);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size < 12) return 0;
  const u8* h = data;
  const GXAttr attrs[4] = {GX_VA_POS, GX_VA_NRM, GX_VA_CLR0, GX_VA_TEX0};
  GXClearVtxDesc();
  for (u32 i = 0; i < 4; i++) {
    GXAttrType t = (GXAttrType)((h[0] >> (2 * i)) & 3);
    if (i == 0 && t == GX_NONE) t = GX_DIRECT;
    GXSetVtxDesc(attrs[i], t);
    GXSetVtxAttrFmt(GX_VTXFMT0, attrs[i], (GXCompCnt)(h[1 + i] & 1), (GXCompType)((h[1 + i] >> 1) & 7),
                    (u8)(h[1 + i] >> 4));
  }
  // Pipeline modes.
  Mtx44 p;
  if (h[5] & 1)
    C_MTXFrustum(p, 1, -1, -1, 1, 1, 100);
  else
    C_MTXOrtho(p, 0, 480, 0, 640, 0, 1);
  GXSetProjection(p, (h[5] & 1) ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC);
  GXSetClipMode((h[5] & 2) ? GX_CLIP_DISABLE : GX_CLIP_ENABLE);
  GXSetNumChans(1);
  GXSetChanCtrl(GX_COLOR0A0, (h[5] & 4) != 0, GX_SRC_VTX, GX_SRC_VTX, h[6], GX_DF_CLAMP, (GXAttnFn)((h[5] >> 3) % 3));
  GXSetNumTexGens(1);
  GXSetTexCoordGen2(GX_TEXCOORD0, (GXTexGenType)((h[5] >> 5) & 1), (GXTexGenSrc)(h[7] % 6), GX_IDENTITY,
                    (h[5] & 64) != 0, GX_PTIDENTITY);
  GXSetCullMode((GXCullMode)(h[8] & 3));
  GXSetZMode((h[8] & 4) != 0, GX_LEQUAL, TRUE);
  // Arrays: a slice of the input with counts, so indices are checked.
  u32 arrayBytes = h[9];
  size_t rest = size - 12;
  if (arrayBytes > rest) arrayBytes = (u32)rest;
  const u8* arrays = data + 12;
  const u8 strides[4] = {12, 12, 4, 8};
  for (u32 i = 0; i < 4; i++) {
    u8 stride = (u8)(strides[i] + (h[10] >> (2 * i) & 3));
    u32 count = arrayBytes / stride;  // 0 would mean unbounded: give no array then
    GXSetArray(attrs[i], count ? arrays : nullptr, stride, count);
  }
  std::vector<u8> list(data + 12 + arrayBytes, data + size);  // exact size: overreads are caught
  GXCallDisplayList(list.data(), (u32)list.size());
  // Shade what the list queued, so each input pays for its own pixels.
  GXDrawDone();
  return 0;
}
