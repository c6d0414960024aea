// The window over SDL2 (see window.h): one window, one renderer, one
// streaming texture of the frame's size. Every show draws the last frame
// letter-boxed into the drawable area and presents it; a screenshot draws it
// again and reads the pixels back before presenting.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "host/gx.h"
#include "host/hostalloc.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "host/sc.h"
#include "host/stderrtolog.h"
#include "host/window_local.h"

namespace {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  u32 texW = 0, texH = 0;
  bool shown = false;  // a frame was shown
  bool fullscreen = false;
  bool closing = false;  // the power button was pressed for a close
  u32 screenshots = 0;
  bool mouseIn = false;  // the mouse's last place in the window, while it is in
  s32 mouseX = 0, mouseY = 0;
};

Window gWin;

bool HeadlessDriver(const char* name) { return name && (!strcmp(name, "offscreen") || !strcmp(name, "dummy")); }

// Draws the last frame letter-boxed; false without one.
bool Draw() {
  SDL_SetRenderDrawColor(gWin.renderer, 0, 0, 0, 255);
  SDL_RenderClear(gWin.renderer);
  HostWindowLayout lay;
  if (!gWin.shown || !HostWindow_GetLayout(&lay)) return false;
  SDL_Rect dst = {lay.frameX, lay.frameY, lay.frameW, lay.frameH};
  SDL_RenderCopy(gWin.renderer, gWin.texture, nullptr, &dst);
  return true;
}

void Redraw() {
  if (!gWin.renderer) return;
  Draw();
  SDL_RenderPresent(gWin.renderer);
}

// The mouse in frame coordinates (-1..1 across the frame, y up).
// atRest: the mouse stays where it was and the frame moved under it.
void MouseMoved(s32 wx, s32 wy, bool atRest = false) {
  gWin.mouseIn = true;
  gWin.mouseX = wx;
  gWin.mouseY = wy;
  HostWindowLayout lay;
  if (!HostWindow_GetLayout(&lay) || lay.frameW <= 0 || lay.frameH <= 0) return;
  // Window coordinates may differ from drawable pixels (high-DPI).
  s32 ww = 0, wh = 0;
  SDL_GetWindowSize(gWin.window, &ww, &wh);
  f32 sx = ww > 0 ? (f32)lay.width / (f32)ww : 1.0f, sy = wh > 0 ? (f32)lay.height / (f32)wh : 1.0f;
  f32 px = ((f32)wx * sx - (f32)lay.frameX) / (f32)lay.frameW;
  f32 py = ((f32)wy * sy - (f32)lay.frameY) / (f32)lay.frameH;
  bool on = px >= 0.0f && px < 1.0f && py >= 0.0f && py < 1.0f;
  PadLive_SetMousePointer(on, px * 2.0f - 1.0f, 1.0f - py * 2.0f, atRest);
}

void Screenshot() {
  const HostSettings& s = Host_Settings();
  std::string dir = !s.screenshotDir.empty() ? s.screenshotDir : !s.pngDir.empty() ? s.pngDir : std::string(".");
  // The next free number: earlier runs' screenshots stay.
  char path[4096];
  do {
    snprintf(path, sizeof path, "%s/screenshot%04u.png", dir.c_str(), ++gWin.screenshots);
  } while (access(path, F_OK) == 0 && gWin.screenshots < 9999);
  if (HostWindow_Screenshot(path)) {
    OSReport("host: screenshot %s\n", path);
  } else {
    OSReport("host: cannot write the screenshot %s\n", path);
  }
}

// Closing the window is the power button: the game shuts down at the end
// of the frame and exits with its code.
void Closed() {
  if (gWin.closing) return;
  gWin.closing = true;
  OSReport("host: window closed\n");
  OSHostPressPower();
}

bool Push(SDL_Event* e) {
  if (!gWin.window) return false;
  e->common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(e) == 1;
}

}  // namespace

bool HostWindow_Open(std::string* error) {
  if (gWin.window) return true;
  HostStderrToLog quiet("window");
  // SDL's video stays up once a window has opened: shutting it down unloads
  // driver libraries that keep memory of their own.
  if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *error = std::string("--window needs a display (") + SDL_GetError() + ")";
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = getenv("SDL_VIDEODRIVER");
  if (HeadlessDriver(driver) && !(asked && !strcmp(asked, driver))) {
    // SDL falls back to drawing nowhere when it finds no display.
    *error = "--window needs a display, and none was found (is DISPLAY or WAYLAND_DISPLAY set?)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  if (HeadlessDriver(driver)) {
    // Drawing nowhere needs no GL driver (which would also keep memory).
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  s32 w = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 854 : 640;
  gWin.window = SDL_CreateWindow("Quickstep", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, 480,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (gWin.window) gWin.renderer = SDL_CreateRenderer(gWin.window, -1, 0);
  if (!gWin.renderer) {
    *error = std::string("cannot open the window (") + SDL_GetError() + ")";
    HostWindow_Close();
    return false;
  }
  // Game pads are optional: without the subsystem the keyboard still plays.
  if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
    OSReport("host: no game pads (%s)\n", SDL_GetError());
  PadLive_Clear();
  OSReport("host: window on %s\n", driver);
  Redraw();
  return true;
}

void HostWindow_Close() {
  if (gWin.texture) SDL_DestroyTexture(gWin.texture);
  if (gWin.renderer) SDL_DestroyRenderer(gWin.renderer);
  if (gWin.window) SDL_DestroyWindow(gWin.window);
  gWin = Window();
}

bool HostWindow_IsOpen() { return gWin.window != nullptr; }

void HostWindow_Show(const u8* rgba, u32 width, u32 height) {
  if (!gWin.renderer || !rgba || !width || !height) return;
  if (!gWin.texture || gWin.texW != width || gWin.texH != height) {
    if (gWin.texture) SDL_DestroyTexture(gWin.texture);
    gWin.texture =
        SDL_CreateTexture(gWin.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, (int)width, (int)height);
    if (!gWin.texture) {
      OSReport("host: cannot make the frame texture (%s)\n", SDL_GetError());
      return;
    }
    gWin.texW = width;
    gWin.texH = height;
  }
  SDL_UpdateTexture(gWin.texture, nullptr, rgba, (int)width * 4);
  gWin.shown = true;
  Redraw();
}

bool HostWindow_GetLayout(HostWindowLayout* out) {
  if (!gWin.renderer) return false;
  s32 w = 0, h = 0;
  if (SDL_GetRendererOutputSize(gWin.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
  // The console's aspect, whatever the frame's pixel size.
  const s32 aw = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 16 : 4;
  const s32 ah = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 9 : 3;
  s32 fw = w, fh = (s32)((s64)w * ah / aw);
  if (fh > h) {
    fh = h;
    fw = (s32)((s64)h * aw / ah);
  }
  *out = {w, h, (w - fw) / 2, (h - fh) / 2, fw, fh};
  return true;
}

void HostWindow_Poll() {
  if (!gWin.window) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: Closed(); break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          Closed();
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Redraw();
          // The frame moved under a mouse that stays still: the pointer is
          // where the mouse now is on it.
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && gWin.mouseIn) MouseMoved(gWin.mouseX, gWin.mouseY, true);
        } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
          gWin.mouseIn = false;
          PadLive_SetMousePointer(false, -2.0f, -2.0f);  // away from the frame
        }
        break;
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameControllerOpen(e.cdevice.which)) OSReport("host: game pad %d connected\n", e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.cdevice.which)) SDL_GameControllerClose(pad);
        PadLive_Event(e);  // what it held is let go
        break;
      case SDL_MOUSEMOTION: MouseMoved(e.motion.x, e.motion.y); break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        // A click is taken where the pointer is on the frame as drawn now:
        // a resize or a switch to full screen moves the frame under a
        // mouse that stays still.
        if (gWin.mouseIn) MouseMoved(gWin.mouseX, gWin.mouseY, true);
        [[fallthrough]];
      default: {
        if (e.type == SDL_KEYDOWN && e.key.repeat) break;
        u32 keys = PadLive_Event(e);
        if (keys & PAD_LIVE_FULLSCREEN) HostWindow_SetFullscreen(!gWin.fullscreen);
        if (keys & PAD_LIVE_SCREENSHOT) Screenshot();
        break;
      }
    }
  }
  // A recorded script, when one plays, is the input; the window adds none.
  if (Host_Settings().inputScript.empty()) PadLive_EndFrame();
}

bool HostWindow_Screenshot(const char* path) {
  if (!gWin.renderer) return false;
  Draw();
  s32 w = 0, h = 0;
  SDL_GetRendererOutputSize(gWin.renderer, &w, &h);
  std::vector<u8, HostAllocator<u8>> pixels((size_t)w * h * 4);
  bool ok =
      w > 0 && h > 0 && SDL_RenderReadPixels(gWin.renderer, nullptr, SDL_PIXELFORMAT_RGBA32, pixels.data(), w * 4) == 0;
  SDL_RenderPresent(gWin.renderer);
  if (!ok) {
    OSReport("host: cannot read the window (%s)\n", SDL_GetError());
    return false;
  }
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  return GXHostWritePNG(path, pixels.data(), (u32)w, (u32)h);
}

void HostWindow_SetFullscreen(bool on) {
  if (!gWin.window) return;
  if (SDL_SetWindowFullscreen(gWin.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) gWin.fullscreen = on;
  Redraw();
}

void HostWindow_SetSize(s32 width, s32 height) {
  if (!gWin.window || width <= 0 || height <= 0) return;
  SDL_SetWindowSize(gWin.window, width, height);
  Redraw();
}

bool HostWindow_PushKey(const char* name, bool down) {
  SDL_Scancode sc = SDL_GetScancodeFromName(name);
  if (sc == SDL_SCANCODE_UNKNOWN) return false;
  SDL_Event e = {};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.windowID = gWin.window ? SDL_GetWindowID(gWin.window) : 0;
  return Push(&e);
}

bool HostWindow_PushPadButton(const char* name, bool down) {
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
  if (b == SDL_CONTROLLER_BUTTON_INVALID) return false;
  SDL_Event e = {};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.button = (Uint8)b;
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  return Push(&e);
}

bool HostWindow_PushPadAxis(const char* name, f32 value) {
  SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
  if (a == SDL_CONTROLLER_AXIS_INVALID) return false;
  f32 v = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
  SDL_Event e = {};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.axis = (Uint8)a;
  e.caxis.value = (Sint16)(v * 32767.0f);
  return Push(&e);
}

bool HostWindow_PushMouseButton(const char* name, bool down) {
  Uint8 b = !strcmp(name, "left")     ? SDL_BUTTON_LEFT
            : !strcmp(name, "middle") ? SDL_BUTTON_MIDDLE
            : !strcmp(name, "right")  ? SDL_BUTTON_RIGHT
                                      : 0;
  if (!b) return false;
  SDL_Event e = {};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = b;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.windowID = gWin.window ? SDL_GetWindowID(gWin.window) : 0;
  return Push(&e);
}

bool HostWindow_PushMouseMotion(s32 x, s32 y) {
  SDL_Event e = {};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.windowID = gWin.window ? SDL_GetWindowID(gWin.window) : 0;
  return Push(&e);
}

bool HostWindow_PushClose() {
  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = gWin.window ? SDL_GetWindowID(gWin.window) : 0;
  return Push(&e);
}

bool HostWindow_PushPadRemoved() {
  SDL_Event e = {};
  e.type = SDL_CONTROLLERDEVICEREMOVED;
  e.cdevice.which = -1;  // no pad of SDL's
  return Push(&e);
}
