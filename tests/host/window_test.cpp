// The window over SDL's offscreen driver: a known scene shown for 30 frames
// and read back from the window, letter-boxing, closing as the power button,
// and no display without the driver asked for.

#include "host/window.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/hostsettings.h"
#include "host/os.h"
#include "host/sc.h"
#include "host/vi.h"
#include "tests/host/gx_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Opens the host window and compares what it shows, pixel by pixel, with the frame last presented.
// The fixture opens a window for each test and closes it again. The tests draw with
// DrawAndPresent, which presents a frame and polls the window, and then read the layout or a
// screenshot. Pushed keys and close requests are followed by a poll before their effect is
// checked. The last test runs outside the fixture, because there the window has to refuse to open.
struct Image {
  std::vector<u8> px;
  u32 w = 0, h = 0;
  // Four bytes a pixel, rows without padding: in a 640 wide image At(1, 2) is byte (2 * 640 + 1) *
  // 4 = 5124. There is no range check, so callers compare sizes first.
  const u8* At(u32 x, u32 y) const { return &px[((size_t)y * w + x) * 4]; }
};

Image Screenshot(const std::string& path) {
  Image img;
  // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
  EXPECT_TRUE(HostWindow_Screenshot(path.c_str()));
  EXPECT_TRUE(GXHostReadPNG(path.c_str(), &img.px, &img.w, &img.h));
  return img;
}

// Pixels of the window at (ox, oy) equal the presented frame, RGB exactly.
::testing::AssertionResult ShowsFrame(const Image& shot, u32 ox, u32 oy) {
  u32 w = 0, h = 0;
  const u8* frame = VIHostPresentedImage(&w, &h);
  // The shot may be larger than the frame, since bars surround it, but a smaller one would make At
  // read past the pixels.
  if (!frame || shot.w < ox + w || shot.h < oy + h) return ::testing::AssertionFailure() << "sizes";
  for (u32 y = 0; y < h; y++) {
    for (u32 x = 0; x < w; x++) {
      const u8* a = shot.At(ox + x, oy + y);
      const u8* b = frame + ((size_t)y * w + x) * 4;
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2])
        return ::testing::AssertionFailure() << "differs at " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// x1 and y1 are excluded, so a rectangle without width or height counts as black.
bool Black(const Image& shot, u32 x0, u32 y0, u32 x1, u32 y1) {
  for (u32 y = y0; y < y1; y++)
    for (u32 x = x0; x < x1; x++)
      if (shot.At(x, y)[0] || shot.At(x, y)[1] || shot.At(x, y)[2]) return false;
  return true;
}

class WindowTest : public GXTest {
 protected:
  void SetUp() override {
    GXTest::SetUp();
    // Set before the window opens, since SDL picks its video driver when video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    dir = Test_TempDir("window");
    std::string err;
    ASSERT_TRUE(HostWindow_Open(&err)) << err;
  }
  void TearDown() override {
    HostWindow_Close();
    unsetenv("SDL_VIDEODRIVER");
    // The wide-screen case leaves 16:9 behind, and the other layout checks count on 4:3.
    SCHostSetAspectRatio(SC_ASPECT_RATIO_4x3);
  }
  // Frame i of a known scene: a backdrop and a square that moves each frame.
  void DrawAndPresent(u32 i) {
    Clear({30, 60, 90, 255});
    Quad(0, 0, 640, 40, {255, 255, 255, 255});
    Quad(10.0f + 15.0f * i, 100, 110.0f + 15.0f * i, 200, {250, 40, 20, 255});
    Quad(300, 300, 600, 470, {20, 200, 60, 255});
    Present(&xfb);
    HostWindow_Poll();
  }
  std::vector<u8> xfb;
  std::string dir;
};

TEST_F(WindowTest, ShowsEachPresentedFrameAsIs) {
  for (u32 i = 0; i < 30; i++) DrawAndPresent(i);
  HostWindowLayout lay;
  ASSERT_TRUE(HostWindow_GetLayout(&lay));
  EXPECT_EQ(640, lay.width);
  EXPECT_EQ(480, lay.height);
  Image shot = Screenshot(dir + "/shot.png");
  ASSERT_EQ(640u, shot.w);
  ASSERT_EQ(480u, shot.h);
  EXPECT_TRUE(ShowsFrame(shot, 0, 0));
  // x = 495 is the middle of the last square, 445 to 545. In frame 25 the square ended at 485, so
  // a picture that old would give the backdrop's red of 30.
  const u8* red = shot.At(10 + 15 * 29 + 50, 150);  // the square of the last frame
  EXPECT_EQ(250, red[0]);
}

TEST_F(WindowTest, KeepsTheConsoleAspectInsideBlackBars) {
  DrawAndPresent(0);
  // Both sizes leave the frame at scale 1, so it can be compared pixel for pixel: (960 - 640) / 2
  // = 160 and (680 - 480) / 2 = 100.
  struct Case {
    s32 w, h;
    s32 x, y, fw, fh;
  } cases[] = {
      {960, 480, 160, 0, 640, 480},  // wider: bars left and right
      {640, 680, 0, 100, 640, 480},  // taller: bars above and below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    HostWindow_SetSize(c.w, c.h);
    HostWindowLayout lay;
    ASSERT_TRUE(HostWindow_GetLayout(&lay));
    EXPECT_EQ(c.w, lay.width);
    EXPECT_EQ(c.h, lay.height);
    EXPECT_EQ(c.x, lay.frameX);
    EXPECT_EQ(c.y, lay.frameY);
    EXPECT_EQ(c.fw, lay.frameW);
    EXPECT_EQ(c.fh, lay.frameH);
    Image shot = Screenshot(dir + "/bars.png");
    ASSERT_EQ((u32)c.w, shot.w);
    EXPECT_TRUE(ShowsFrame(shot, (u32)c.x, (u32)c.y));
    EXPECT_TRUE(Black(shot, 0, 0, (u32)c.x, (u32)c.h));
    EXPECT_TRUE(Black(shot, 0, 0, (u32)c.w, (u32)c.y));
    EXPECT_TRUE(Black(shot, (u32)(c.x + c.fw), 0, (u32)c.w, (u32)c.h));
  }
  // A wide-screen console stretches the same 640 x 480 frame to 16:9.
  SCHostSetAspectRatio(SC_ASPECT_RATIO_16x9);
  // The height limits the frame: 450 * 16 / 9 = 800, which leaves 200 of the 1000 columns, 100 on
  // each side.
  HostWindow_SetSize(1000, 450);
  HostWindowLayout lay;
  ASSERT_TRUE(HostWindow_GetLayout(&lay));
  EXPECT_EQ(800, lay.frameW);
  EXPECT_EQ(450, lay.frameH);
  EXPECT_EQ(100, lay.frameX);
}

TEST_F(WindowTest, WindowKeysSaveAScreenshotAndToggleFullScreen) {
  DrawAndPresent(3);
  Host_Settings().pngDir = dir + "/keys";
  ASSERT_TRUE(Test_WriteFile(dir + "/keys/screenshot0001.png", {}));  // an earlier run's
  // A file left by an earlier run would let the read below succeed without a new screenshot.
  unlink((dir + "/keys/screenshot0002.png").c_str());
  ASSERT_TRUE(HostWindow_PushKey("F12", true));
  HostWindow_Poll();
  HostWindow_PushKey("F12", false);
  Host_Settings().pngDir.clear();
  Image shot;
  ASSERT_TRUE(GXHostReadPNG((dir + "/keys/screenshot0002.png").c_str(), &shot.px, &shot.w, &shot.h));
  EXPECT_TRUE(ShowsFrame(shot, 0, 0));
  ASSERT_TRUE(HostWindow_PushKey("F11", true));
  HostWindow_Poll();
  HostWindowLayout lay;
  ASSERT_TRUE(HostWindow_GetLayout(&lay));
  // Full screen on the offscreen display: still letter-boxed at 4:3.
  EXPECT_EQ(lay.frameW * 3, lay.frameH * 4);
}

TEST_F(WindowTest, ClosingPressesThePowerButton) {
  bool pressed = false;
  // A lambda passed as a plain function pointer cannot capture, so it reaches the local flag
  // through a static pointer.
  static bool* sPressed;
  sPressed = &pressed;
  OSPowerCallback old = OSSetPowerCallback([] { *sPressed = true; });
  ASSERT_TRUE(HostWindow_PushClose());
  HostWindow_Poll();
  EXPECT_TRUE(pressed);
  OSSetPowerCallback(old);
}

TEST(WindowNoDisplay, RefusesWithAMessage) {
  const char* keep[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; i++) {
    const char* v = getenv(keep[i]);
    had[i] = v != nullptr;
    // Copied into a string, because the pointer from getenv may not survive the unsetenv. The had
    // flag tells an unset variable from an empty one.
    if (v) saved[i] = v;
    unsetenv(keep[i]);
  }
  std::string err;
  EXPECT_FALSE(HostWindow_Open(&err));
  EXPECT_NE(std::string::npos, err.find("needs a display")) << err;
  EXPECT_FALSE(HostWindow_IsOpen());
  for (int i = 0; i < 3; i++)
    if (had[i]) setenv(keep[i], saved[i].c_str(), 1);
}

}  // namespace
