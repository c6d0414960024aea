// Fixture for the GL layer's tests: starts the layer once per test (and
// shuts it down after), with helpers to read the EFB and the presented frame
// and to compare against reference images in tests/data/gl.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "gfx/framebuffer.h"
#include "gfx/gl.h"
#include "host/gx.h"
#include "host/os.h"

class GLTest : public testing::Test {
 protected:
  void SetUp() override {
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
  }
  void TearDown() override {
    GXHostSetRecording(false);
    GXHostClearRecords();
    OSHostSetReportEnabled(true);
    wiiglHostShutdown();
  }

  static GXColor Pixel(u32 x, u32 y) { return GXHostGetPixel(x, y); }
  // Pixel at GL coordinates (origin bottom-left).
  static GXColor PixelGL(u32 x, u32 y) { return GXHostGetPixel(x, GX_EFB_HEIGHT - 1 - y); }
};

// Compares the EFB with tests/data/gl/<name>.png (each channel within tol).
// With QS_UPDATE_REFERENCES set, writes the reference instead.
void GLTest_ExpectMatchesReference(const char* name, int tol = 2);
// The same against tests/data/<folder>/<name>.png.
void GLTest_ExpectMatchesReferenceAt(const char* folder, const char* name, int tol = 2);
