// Fuzz target for the TPL reader: arbitrary bytes as a texture file, and
// patches (offset, byte) over a good two-image file, which reaches past the
// first checks. An accepted file has every image fetched, made into texture
// objects and drawn through GX, which must read only inside the file.

#include <cstring>
#include <vector>

#include "host/gx.h"
#include "host/os.h"
#include "host/tpl.h"
#include "tests/fuzz/fuzz_patch.h"
#include "tools/bakelib/tplwriter.h"

namespace {

std::vector<u8> gGood;

bool Init() {
  OSInit();
  OSHostSetReportEnabled(false);
  static std::vector<u8> fifo(65536);
  GXInit(fifo.data(), (u32)fifo.size());
  // One raster thread: the fuzz targets run side by side, one per core, and
  // the frames are the same at any thread count.
  GXHostSetThreads(1);
  // Pixel-space orthographic view, so the triangle covers pixels and samples.
  Mtx44 p;
  C_MTXOrtho(p, 0, 480, 0, 640, 0, 1);
  GXSetProjection(p, GX_ORTHOGRAPHIC);
  Mtx id;
  PSMTXIdentity(id);
  GXLoadPosMtxImm(id, GX_PNMTX0);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  std::vector<u8> rgba(4 * 16 * 16);
  for (u32 i = 0; i < rgba.size(); i++) rgba[i] = (u8)(i * 37);
  bake::TplImage a, b;
  bake::TplImageFromRGBA(rgba.data(), 16, 16, GX_TF_CMPR, &a, 2);
  for (u32 i = 0; i < rgba.size(); i++) rgba[i] &= 0xC0;
  bake::TplImageFromRGBA(rgba.data(), 8, 8, GX_TF_C8, &b, 0, GX_TL_RGB565);
  gGood = bake::TplFile({a, b});
  return true;
}

void Draw(const TPLPalette& pal) {
  for (u32 i = 0; i < pal.count; i++) {
    TPLImage img;
    if (!TPLGet(&pal, i, &img)) continue;
    GXTexObj obj;
    GXTlutObj tlut;
    TPLInitTexObj(&img, &obj, &tlut, 1);
    if (img.palette) GXLoadTlut(&tlut, 1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition3f32(0, 0, -0.5f), GXTexCoord2f32(0, 0);
    GXPosition3f32(16, 0, -0.5f), GXTexCoord2f32(1, 0);
    GXPosition3f32(0, 16, -0.5f), GXTexCoord2f32(0, 1);
    GXEnd();
    GXInvalidateTexAll();
  }
  // Draws are queued until the frame is done: rasterise them now, so that
  // nothing of this input (its decoded textures) is held into the next.
  GXDrawDone();
}

void Try(const std::vector<u8>& file) {
  TPLPalette pal;
  if (TPLBind(&pal, file.data(), (u32)file.size())) Draw(pal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Init();
  (void)ready;
  if (size == 0) return 0;
  bool fromSample;
  std::vector<u8> file = FuzzImage(gGood, data, size, &fromSample);
  if (fromSample && size % 7 == 0) file.resize(file.size() - data[size - 1] % 64);
  Try(file);
  return 0;
}
