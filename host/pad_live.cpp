// Live remote input from the window's events: the control mapping, the held
// inputs, and the frame handed to the remote layer (see window.h).
//
// Events only change what is held; once per frame PadLive_EndFrame reads the
// mapping over the held inputs, so a frame's input is a pure function of the
// events before it, and a recording of it replays exactly. An action pressed
// since the last frame counts as held for that frame even when it was let go
// again, so a tap shorter than a frame is one press. Gestures are
// fixed motions of one sample per frame, started on the press of their input.

#include <cmath>
#include <cstdio>

#include "host/hbm.h"
#include "host/hostalloc.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "host/window_local.h"

namespace {

enum Action : u32 {
  ACT_A,
  ACT_B,
  ACT_1,
  ACT_2,
  ACT_PLUS,
  ACT_MINUS,
  ACT_HOME,
  ACT_UP,
  ACT_DOWN,
  ACT_LEFT,
  ACT_RIGHT,
  ACT_Z,
  ACT_C,
  ACT_STICK_UP,
  ACT_STICK_DOWN,
  ACT_STICK_LEFT,
  ACT_STICK_RIGHT,
  ACT_SHAKE,
  ACT_NUNCHUK_SHAKE,
  ACT_CIRCLE,
  ACT_FULLSCREEN,
  ACT_SCREENSHOT,
  ACT_COUNT
};

const char* const kActionNames[ACT_COUNT] = {"A",
                                             "B",
                                             "1",
                                             "2",
                                             "PLUS",
                                             "MINUS",
                                             "HOME",
                                             "UP",
                                             "DOWN",
                                             "LEFT",
                                             "RIGHT",
                                             "Z",
                                             "C",
                                             "stick-up",
                                             "stick-down",
                                             "stick-left",
                                             "stick-right",
                                             "shake",
                                             "nunchuk-shake",
                                             "circle",
                                             "fullscreen",
                                             "screenshot"};

const u32 kActionButtons[ACT_STICK_UP] = {WPAD_BUTTON_A,    WPAD_BUTTON_B,     WPAD_BUTTON_1,     WPAD_BUTTON_2,
                                          WPAD_BUTTON_PLUS, WPAD_BUTTON_MINUS, WPAD_BUTTON_HOME,  WPAD_BUTTON_UP,
                                          WPAD_BUTTON_DOWN, WPAD_BUTTON_LEFT,  WPAD_BUTTON_RIGHT, WPAD_BUTTON_Z,
                                          WPAD_BUTTON_C};

const char* const kDefaults[ACT_COUNT] = {"Space, mouse left, pad a",                 // A
                                          "F, mouse right, pad b, pad righttrigger",  // B
                                          "1, pad x",
                                          "2, pad y",
                                          "Return, pad start",
                                          "Backspace, pad back",
                                          "Escape, pad guide",
                                          "Up, pad dpup",
                                          "Down, pad dpdown",
                                          "Left, pad dpleft",
                                          "Right, pad dpright",
                                          "Left Shift, pad lefttrigger",
                                          "Left Ctrl, pad leftshoulder",
                                          "W",
                                          "S",
                                          "A",
                                          "D",
                                          "R, pad rightshoulder",
                                          "T, pad leftstick",
                                          "G, pad rightstick",
                                          "F11",
                                          "F12"};

struct Input {
  enum Kind : u8 { KEY, MOUSE, PAD_BUTTON, PAD_TRIGGER } kind;
  s32 code;
};
// The inputs of one action: a fixed list, so the mapping never allocates.
struct Binding {
  static constexpr u32 MAX = 8;
  Input in[MAX];
  u32 count = 0;
  const Input* begin() const { return in; }
  const Input* end() const { return in + count; }
};

constexpr f32 kTriggerOn = 0.5f;
constexpr f32 kPointerStickDeadZone = 0.2f;
constexpr u32 kMouseButtons = 8;
constexpr f32 kPointerFar = 2.0f;  // the pointer's farthest place off the frame (the script's range)

struct Live {
  bool mapped = false;
  Binding map[ACT_COUNT];
  bool keys[SDL_NUM_SCANCODES] = {};
  bool mouse[kMouseButtons] = {};
  bool pad[SDL_CONTROLLER_BUTTON_MAX] = {};
  f32 axis[SDL_CONTROLLER_AXIS_MAX] = {};
  bool mouseOn = false;
  KPADVec2 mousePos = {-kPointerFar, -kPointerFar};  // not seen yet: away from the frame
  bool stickPointer = false;                         // the right stick moved out of its dead zone last
  // Since the last frame: the mouse moved, and the frame moved under it.
  bool mouseMoved = false, mouseRests = false;
  bool connected = false;
  u32 heldBefore = 0;   // actions held at the last frame (bit per action)
  u32 tapped = 0;       // actions pressed since the last frame
  u32 mouseTapped = 0;  // those a mouse button pressed
  u32 padTapped = 0;    // those a pad button or trigger pressed
  s32 gesture = -1;     // playing gesture action, or -1
  u32 gestureFrame = 0;
};

void Defaults(Live& l);

Live& L() {
  static Live* l = HostNew<Live>();  // host memory, for the whole run
  if (!l->mapped) Defaults(*l);
  return *l;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

bool SameText(const std::string& a, const char* b) { return SDL_strcasecmp(a.c_str(), b) == 0; }

// One input name; false when unknown.
bool ParseInput(const std::string& name, Input* out) {
  if (name.rfind("mouse ", 0) == 0) {
    std::string b = Trim(name.substr(6));
    const char* names[] = {"left", "middle", "right"};
    for (s32 i = 0; i < 3; i++) {
      if (SameText(b, names[i])) {
        *out = {Input::MOUSE, i + 1};  // SDL_BUTTON_LEFT = 1
        return true;
      }
    }
    return false;
  }
  if (name.rfind("pad ", 0) == 0) {
    std::string b = Trim(name.substr(4));
    SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(b.c_str());
    if (button != SDL_CONTROLLER_BUTTON_INVALID) {
      *out = {Input::PAD_BUTTON, button};
      return true;
    }
    SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(b.c_str());
    if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
      *out = {Input::PAD_TRIGGER, axis};
      return true;
    }
    return false;
  }
  SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
  if (sc == SDL_SCANCODE_UNKNOWN) return false;
  *out = {Input::KEY, sc};
  return true;
}

// "input, input, ..." or "none". Returns the bad name, or empty.
std::string ParseBinding(const std::string& value, Binding* out) {
  Binding b;
  if (SameText(Trim(value), "none")) {
    *out = b;
    return std::string();
  }
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    std::string name = Trim(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    Input in;
    if (name.empty() || !ParseInput(name, &in)) return name.empty() ? std::string("(empty)") : name;
    if (b.count == Binding::MAX) return name + " (more than 8 inputs)";
    b.in[b.count++] = in;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  *out = b;
  return std::string();
}

void Defaults(Live& l) {
  l.mapped = true;
  for (u32 a = 0; a < ACT_COUNT; a++) {
    std::string bad = ParseBinding(kDefaults[a], &l.map[a]);
    if (!bad.empty()) OSPanic(__FILE__, __LINE__, "pad: bad default input %s", bad.c_str());
  }
}

bool Held(const Live& l, const Input& in) {
  switch (in.kind) {
    case Input::KEY: return l.keys[in.code];
    case Input::MOUSE: return in.code < (s32)kMouseButtons && l.mouse[in.code];
    case Input::PAD_BUTTON: return l.pad[in.code];
    case Input::PAD_TRIGGER: return l.axis[in.code] > kTriggerOn;
  }
  return false;
}

u32 HeldActions(const Live& l) {
  u32 held = 0;
  for (u32 a = 0; a < ACT_COUNT; a++) {
    for (const Input& in : l.map[a]) {
      if (Held(l, in)) {
        held |= 1u << a;
        break;
      }
    }
  }
  return held;
}

// The right stick out of its dead zone: it points.
bool StickOut(const Live& l) {
  const f32 x = l.axis[SDL_CONTROLLER_AXIS_RIGHTX], y = l.axis[SDL_CONTROLLER_AXIS_RIGHTY];
  return x * x + y * y > kPointerStickDeadZone * kPointerStickDeadZone;
}

// The gesture's acceleration at frame i (one sample per frame, in g), or
// false past its end. Shakes swing 2.5 g along x every 4 frames for 16
// frames; the circle turns the remote once every 30 frames, twice.
bool GestureSample(u32 action, u32 i, KPADVec3* acc) {
  constexpr f32 kTwoPi = 6.28318531f;
  if (action == ACT_SHAKE || action == ACT_NUNCHUK_SHAKE) {
    if (i >= 16) return false;
    *acc = {2.5f * std::sin(kTwoPi * (f32)i / 4.0f + 0.5f), -1.0f, 0.0f};
    return true;
  }
  if (i >= 60) return false;
  f32 t = kTwoPi * (f32)i / 30.0f;
  *acc = {std::cos(t), -1.0f + std::sin(t), 0.0f};
  return true;
}

}  // namespace

u32 PadLive_Event(const SDL_Event& e) {
  Live& l = L();
  u32 before = HeldActions(l);
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (e.key.keysym.scancode > SDL_SCANCODE_UNKNOWN && e.key.keysym.scancode < SDL_NUM_SCANCODES)
        l.keys[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button < kMouseButtons) l.mouse[e.button.button] = e.type == SDL_MOUSEBUTTONDOWN;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (e.cbutton.button < SDL_CONTROLLER_BUTTON_MAX) l.pad[e.cbutton.button] = e.type == SDL_CONTROLLERBUTTONDOWN;
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (e.caxis.axis < SDL_CONTROLLER_AXIS_MAX) {
        f32 v = e.caxis.value / 32767.0f;
        l.axis[e.caxis.axis] = v < -1.0f ? -1.0f : v;
        if ((e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTX || e.caxis.axis == SDL_CONTROLLER_AXIS_RIGHTY) && StickOut(l))
          l.stickPointer = true;
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (bool& b : l.pad) b = false;
      for (f32& a : l.axis) a = 0.0f;
      l.stickPointer = false;
      break;
    default: break;
  }
  u32 pressed = HeldActions(l) & ~before;
  l.tapped |= pressed;
  if (e.type == SDL_MOUSEBUTTONDOWN) l.mouseTapped |= pressed;
  if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERAXISMOTION) l.padTapped |= pressed;
  u32 keys = PAD_LIVE_NO_KEY;
  if (pressed & (1u << ACT_FULLSCREEN)) keys |= PAD_LIVE_FULLSCREEN;
  if (pressed & (1u << ACT_SCREENSHOT)) keys |= PAD_LIVE_SCREENSHOT;
  return keys;
}

void PadLive_SetMousePointer(bool onFrame, f32 x, f32 y, bool atRest) {
  Live& l = L();
  (atRest ? l.mouseRests : l.mouseMoved) = true;
  auto clamp = [](f32 v) { return v < -kPointerFar ? -kPointerFar : (v > kPointerFar ? kPointerFar : v); };
  l.mouseOn = onFrame;
  l.mousePos = {clamp(x), clamp(y)};
  l.stickPointer = false;
}

void PadLive_EndFrame() {
  Live& l = L();
  PADHostChannelFrame f;
  if (!l.connected) {
    l.connected = true;
    f.event = PADHostChannelFrame::CONNECT;
    f.setExt = true;
    f.ext = WPAD_DEV_NUNCHUK;
  }
  u32 held = HeldActions(l) | l.tapped;
  const u32 pressed = held & ~l.heldBefore, byMouse = l.mouseTapped, byPad = l.padTapped;
  l.tapped = l.mouseTapped = l.padTapped = 0;
  for (u32 a = 0; a < ACT_STICK_UP; a++) {
    if (held & (1u << a)) f.hold |= kActionButtons[a];
  }
  // The stick: the keys at full deflection, or the pad's left stick where it
  // is deflected further.
  auto on = [&](u32 a) { return (held >> a) & 1 ? 1.0f : 0.0f; };
  f32 kx = on(ACT_STICK_RIGHT) - on(ACT_STICK_LEFT), ky = on(ACT_STICK_UP) - on(ACT_STICK_DOWN);
  if (kx != 0.0f && ky != 0.0f) {
    kx *= 0.70710678f;
    ky *= 0.70710678f;
  }
  f32 px = l.axis[SDL_CONTROLLER_AXIS_LEFTX], py = -l.axis[SDL_CONTROLLER_AXIS_LEFTY];
  if (px * px + py * py > kx * kx + ky * ky) {
    kx = px;
    ky = py;
  }
  f.stick = {kx < -1.0f ? -1.0f : (kx > 1.0f ? 1.0f : kx), ky < -1.0f ? -1.0f : (ky > 1.0f ? 1.0f : ky)};
  const KPADVec2 stickPos = {l.axis[SDL_CONTROLLER_AXIS_RIGHTX], -l.axis[SDL_CONTROLLER_AXIS_RIGHTY]};
  const u32 a = 1u << ACT_A;
  if (HBMHostIsOpen() && (pressed & a)) {
    // The home menu takes A while pointing as the pointer's press, on the
    // button under it: a click is the mouse's, wherever it is (in the bars
    // beside the picture it points at no button); the pad's A is the right
    // stick's while the stick is out, else the highlighted button's; a key's
    // A is always the highlighted button's.
    if (byMouse & a) {
      f.pointer = true;
      f.pos = l.mousePos;
      f.rests = l.mouseRests && !l.mouseMoved;
    } else if (byPad & a) {
      f.pointer = StickOut(l);
      if (f.pointer) f.pos = stickPos;
    }
  } else if (l.stickPointer) {
    // A released stick points nowhere (not back at the screen's centre),
    // until it or the mouse moves again.
    f.pointer = StickOut(l);
    if (f.pointer) f.pos = stickPos;
  } else if (l.mouseOn) {
    f.pointer = true;
    f.pos = l.mousePos;
    f.rests = l.mouseRests && !l.mouseMoved;
  }
  l.mouseMoved = l.mouseRests = false;
  // A gesture starts on the press of its input and plays to its end.
  l.heldBefore = held;
  for (u32 a : {ACT_SHAKE, ACT_NUNCHUK_SHAKE, ACT_CIRCLE}) {
    if (pressed & (1u << a)) {
      l.gesture = (s32)a;
      l.gestureFrame = 0;
    }
  }
  if (l.gesture >= 0) {
    KPADVec3 acc;
    if (GestureSample((u32)l.gesture, l.gestureFrame++, &acc)) {
      (l.gesture == ACT_NUNCHUK_SHAKE ? f.nunchukAcc : f.acc) = acc;
    } else {
      l.gesture = -1;
    }
  }
  PADHostSetLive(0, &f);
}

void PadLive_Clear() {
  Live& l = L();
  Binding map[ACT_COUNT];
  for (u32 a = 0; a < ACT_COUNT; a++) map[a] = l.map[a];
  l = Live();
  for (u32 a = 0; a < ACT_COUNT; a++) l.map[a] = map[a];
  l.mapped = true;
}

void PADHostDefaultControls() { Defaults(L()); }

bool PADHostLoadControls(const char* path, std::string* error) {
  Live tmp;
  Defaults(tmp);
  bool ok = Host_ReadOptionFile(
      path, "controls",
      [&](const std::string& key, const std::string& value, bool hasValue, std::string* why) {
        u32 a = 0;
        while (a < ACT_COUNT && !SameText(key, kActionNames[a])) a++;
        if (!hasValue) {
          *why = "expected 'action = input, ...'";
          return false;
        }
        if (a == ACT_COUNT) {
          *why = "unknown action " + key;
          return false;
        }
        std::string bad = ParseBinding(value, &tmp.map[a]);
        if (!bad.empty()) *why = "unknown input " + bad;
        return bad.empty();
      },
      error);
  if (!ok) return false;
  Live& l = L();
  for (u32 a = 0; a < ACT_COUNT; a++) l.map[a] = tmp.map[a];
  return true;
}

std::string PADHostControlsText() {
  Live& l = L();
  std::string out;
  for (u32 a = 0; a < ACT_COUNT; a++) {
    out += kActionNames[a];
    out += " = ";
    if (l.map[a].count == 0) out += "none";
    for (u32 i = 0; i < l.map[a].count; i++) {
      const Input& in = l.map[a].in[i];
      if (i) out += ", ";
      switch (in.kind) {
        case Input::KEY: out += SDL_GetScancodeName((SDL_Scancode)in.code); break;
        case Input::MOUSE: out += in.code == 1 ? "mouse left" : (in.code == 2 ? "mouse middle" : "mouse right"); break;
        case Input::PAD_BUTTON:
          out += std::string("pad ") + SDL_GameControllerGetStringForButton((SDL_GameControllerButton)in.code);
          break;
        case Input::PAD_TRIGGER:
          out += std::string("pad ") + SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)in.code);
          break;
      }
    }
    out += "\n";
  }
  return out;
}
