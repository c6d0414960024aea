// THP video: one baseline JPEG frame decoded with libjpeg straight into the
// luminance and chroma planes (raw, still subsampled, no colour conversion).
//
// libjpeg reports errors through a callback that must not return; it
// longjmps back here, so nothing with a destructor lives between setjmp and
// the decode's end: the scratch rows are a file-level buffer sized before
// setjmp. Warnings (a stream cut short, stray bytes) count as errors, so a
// damaged frame never passes as decoded. libjpeg's own memory comes from
// the C heap. Main thread only (shared scratch).

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <vector>

#include "host/hostalloc.h"
#include "host/os.h"
#include "host/thp.h"

namespace {

struct ErrorTrap {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void OnError(j_common_ptr cinfo) {
  ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  trap->mgr.format_message(cinfo, text);
  OSReport("THP: video frame: %s\n", text);
  longjmp(trap->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level < 0) OnError(cinfo);  // a warning: the data is damaged
}

// Row buffers of one iMCU row: 16 luminance rows and 8 rows of each chroma
// plane, each padded to whole MCUs.
std::vector<u8, HostAllocator<u8>> gScratch;

// The stream's size and sampling are the movie's: 3 components of 8 bits,
// luminance 2x2 and chroma 1x1.
bool IsMovieFrame(const jpeg_decompress_struct& c, u32 width, u32 height) {
  return c.image_width == width && c.image_height == height && c.num_components == 3 && c.data_precision == 8 &&
         c.comp_info[0].h_samp_factor == 2 && c.comp_info[0].v_samp_factor == 2 && c.comp_info[1].h_samp_factor == 1 &&
         c.comp_info[1].v_samp_factor == 1 && c.comp_info[2].h_samp_factor == 1 && c.comp_info[2].v_samp_factor == 1;
}

}  // namespace

s32 THPVideoDecode(const void* data, u32 size, void* Y, void* U, void* V, u32 width, u32 height, void* work) {
  (void)work;
  if (!data || !Y || !U || !V || width < 2 || height < 2 || width > THP_MAX_PLANE_SIZE || height > THP_MAX_PLANE_SIZE ||
      (width | height) & 1) {
    OSReport("THP: video frame: bad arguments\n");
    return THP_DECODE_ERROR;
  }
  const u32 lumaPitch = (width + 15) / 16 * 16, chromaPitch = lumaPitch / 2;
  gScratch.resize(16 * lumaPitch + 2 * 8 * chromaPitch);

  static jpeg_decompress_struct cinfo;
  static ErrorTrap trap;
  static JSAMPROW rows[3][16];
  cinfo.err = jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = OnError;
  trap.mgr.emit_message = OnMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return THP_DECODE_ERROR;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, static_cast<const unsigned char*>(data), size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || !IsMovieFrame(cinfo, width, height)) {
    OSReport("THP: video frame is not a %u x %u 4:2:0 JPEG image\n", width, height);
    jpeg_destroy_decompress(&cinfo);
    return THP_DECODE_ERROR;
  }
  cinfo.raw_data_out = TRUE;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);

  u8* luma = gScratch.data();
  u8* chroma[2] = {luma + 16 * lumaPitch, luma + 16 * lumaPitch + 8 * chromaPitch};
  for (u32 r = 0; r < 16; r++) rows[0][r] = luma + r * lumaPitch;
  for (u32 r = 0; r < 8; r++) rows[1][r] = chroma[0] + r * chromaPitch, rows[2][r] = chroma[1] + r * chromaPitch;
  JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
  u8* out[3] = {static_cast<u8*>(Y), static_cast<u8*>(U), static_cast<u8*>(V)};
  const u32 cw = width / 2, ch = height / 2;
  while (cinfo.output_scanline < cinfo.output_height) {
    u32 y0 = cinfo.output_scanline;
    if (jpeg_read_raw_data(&cinfo, planes, 16) != 16) break;
    for (u32 r = 0; r < 16 && y0 + r < height; r++) memcpy(out[0] + (y0 + r) * width, rows[0][r], width);
    for (u32 r = 0; r < 8 && y0 / 2 + r < ch; r++)
      for (u32 c = 1; c < 3; c++) memcpy(out[c] + (y0 / 2 + r) * cw, rows[c][r], cw);
  }
  bool whole = cinfo.output_scanline >= cinfo.output_height;
  if (whole) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (!whole) {
    OSReport("THP: video frame ended early\n");
    return THP_DECODE_ERROR;
  }
  return THP_DECODE_OK;
}
