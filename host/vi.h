// VI host layer: the console's video interface reduced to presenting frames.
//
// A present happens at VIFlush when VISetNextFrameBuffer named a buffer since
// the last present: the external frame buffer (YUV 4:2:2, as GXCopyDisp
// writes it) is converted to RGB, kept as the last presented image, and
// written as a PNG into Host_Settings().pngDir every pngEvery presents. While
// the screen is set black, presents show black. VIWaitForRetrace runs the
// retrace callbacks synchronously. The host reports NTSC 640 x 480 unless a
// test chooses otherwise. Main thread only.
#pragma once

#include "host/gx.h"
#include "host/types.h"

enum VITVFormat : u32 { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };
enum VIScanMode : u32 { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };
// TV modes of a render mode: format * 4 + scan mode.
enum VITVMode : u32 {
  VI_TVMODE_NTSC_INT = 0,
  VI_TVMODE_NTSC_PROG = 2,
  VI_TVMODE_PAL_INT = 4,
  VI_TVMODE_EURGB60_INT = 20
};
enum VIXFBMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };

typedef void (*VIRetraceCallback)(u32 retraceCount);

void VIInit();
void VIConfigure(const GXRenderModeObj* rm);
void VIFlush();
void VIWaitForRetrace();
void VISetBlack(BOOL black);
void VISetNextFrameBuffer(void* xfb);
void* VIGetNextFrameBuffer();
void* VIGetCurrentFrameBuffer();
u32 VIGetTvFormat();
u32 VIGetScanMode();
u32 VIGetDTVStatus();
u32 VIGetRetraceCount();
// Accepted and recorded; the host applies no gamma of its own.
void VISetGamma(u32 gamma);
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback cb);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback cb);

// ---- Host extensions ---------------------------------------------------------

// Tests: the TV format, scan mode and digital-cable status the VI reports.
void VIHostSetTvFormat(u32 format, u32 scanMode, u32 dtvStatus);
// Presents so far, and the last presented image as RGBA bytes, width x
// height (null with 0 x 0 before the first present).
u32 VIHostPresentCount();
const u8* VIHostPresentedImage(u32* width, u32* height);
// A headless run's frames that nothing shows or writes need not be drawn
// (off by default): when on, the next present is unseen unless a window is
// open or it is a frame written as a PNG. An unseen present converts
// nothing; the last presented image stays the previous one.
void VIHostSetSkipUnseen(bool on);
bool VIHostNextPresentUnseen();
// Reads of a frame that may be drawn only in part, since VIInit: presents
// that show a frame whose drawing was skipped (each also reported), and EFB
// reads (GXHostReadEFB, GXHostGetPixel) made after an unseen present was
// answered and before that present. A test asks for each frame it reads:
// the skip off while the frame is drawn.
u32 VIHostSkippedFrameReads();
// Called by the EFB reads.
void VIHostNoteEfbRead();
// Converts width x height pixels of a YUV 4:2:2 buffer into width x height
// RGBA bytes.
void VIHostXfbToRGBA(const void* xfb, u32 width, u32 height, u8* rgba);
