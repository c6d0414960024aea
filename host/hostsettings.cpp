// Host settings: flag and settings-file parsing, the frame counter.

#include "host/hostsettings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <strings.h>

#include "host/dvd.h"
#include "host/gx.h"
#include "host/hostout.h"
#include "host/os.h"
#include "host/sc.h"

static_assert(HOST_ARENA_MB << 20 == OS_ARENA_LIMIT - OS_ARENA_BASE, "the arena's range in MB");

namespace {

HostSettings gSettings;
// The settings file that set MEM1 and MEM2 last (empty: the command line or
// the default), so that a refused pair names where it came from.
std::string gMemFrom[2];
u32 gFrameCount = 0;

bool ParseU32(const std::string& s, u32 max, u32* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = strtoul(s.c_str(), &end, 10);
  if (errno || *end || s[0] == '-' || v > max) return false;
  *out = (u32)v;
  return true;
}

struct Named {
  const char* name;
  u8 value;
};

const Named kLanguages[] = {{"japanese", SC_LANG_JAPANESE}, {"english", SC_LANG_ENGLISH}, {"german", SC_LANG_GERMAN},
                            {"french", SC_LANG_FRENCH},     {"spanish", SC_LANG_SPANISH}, {"italian", SC_LANG_ITALIAN},
                            {"dutch", SC_LANG_DUTCH}};
const Named kSoundModes[] = {
    {"mono", SC_SOUND_MODE_MONO}, {"stereo", SC_SOUND_MODE_STEREO}, {"surround", SC_SOUND_MODE_SURROUND}};
const Named kAspects[] = {{"4:3", SC_ASPECT_RATIO_4x3}, {"16:9", SC_ASPECT_RATIO_16x9}};

template <size_t N>
bool ParseNamed(const std::string& s, const Named (&table)[N], u8* out) {
  for (const Named& n : table) {
    if (s == n.name) {
      *out = n.value;
      return true;
    }
  }
  u32 v;
  if (!ParseU32(s, 255, &v)) return false;
  *out = (u8)v;
  return true;
}

bool SetOption(const std::string& key, const std::string& value, bool hasValue, std::string* error);

// Options that take no value on the command line; "=VALUE" or a settings
// line may give them a boolean.
bool IsSwitch(const std::string& key) {
  return key == "window" || key == "widescreen" || key == "progressive" || key == "mute" ||
         key == "draw-all-frames";
}

// Options whose value is a path: a settings file's relative paths are taken
// from the file's folder.
bool IsPathOption(const std::string& key) {
  return key == "disc" || key == "input" || key == "record" || key == "png-dir" || key == "log" || key == "wav" ||
         key == "controls" || key == "screenshot-dir" || key == "acted";
}

bool IsKnown(const std::string& key) {
  static const char* const kValued[] = {"disc",       "input",    "record", "png-dir", "log",      "wav",
                                        "controls",   "screenshot-dir", "png-every", "frames", "mem1",    "mem2",     "fps",
                                        "gx-threads", "language",  "sound-mode", "aspect", "settings", "acted"};
  if (IsSwitch(key)) return true;
  for (const char* k : kValued) {
    if (key == k) return true;
  }
  return false;
}

bool ParseBool(const std::string& s, bool* out) {
  static const char* const kTrue[] = {"true", "yes", "on", "1"};
  static const char* const kFalse[] = {"false", "no", "off", "0"};
  for (const char* t : kTrue) {
    if (!strcasecmp(s.c_str(), t)) return *out = true;
  }
  for (const char* f : kFalse) {
    if (!strcasecmp(s.c_str(), f)) {
      *out = false;
      return true;
    }
  }
  return false;
}

bool ReadSettingsFile(const std::string& path, std::string* error) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return Host_ReadOptionFile(
      path.c_str(), "settings",
      [&folder, &path](const std::string& key, const std::string& value, bool hasValue, std::string* why) {
        if (key == "settings") {
          *why = "settings files do not nest";
          return false;
        }
        if (!IsKnown(key)) {
          *why = "unknown option " + key;
          return false;
        }
        if (IsPathOption(key) && !value.empty() && value[0] != '/')
          return SetOption(key, folder + value, hasValue, why);
        if (!SetOption(key, value, hasValue, why)) return false;
        if (key == "mem1" || key == "mem2") gMemFrom[key == "mem2"] = path;
        return true;
      },
      error);
}

// One option by name (without the dashes). A switch without a value is
// turned on.
bool SetOption(const std::string& key, const std::string& value, bool hasValue, std::string* error) {
  auto bad = [&](const char* what) {
    *error = "--" + key + ": " + what;
    return false;
  };
  if (!IsKnown(key)) {
    *error = "unknown option --" + key;
    return false;
  }
  auto need = [&]() { return hasValue && !value.empty(); };
  HostSettings& s = gSettings;
  u32 n;
  u8 b;
  if (IsSwitch(key)) {
    bool on = true;
    if (hasValue && !ParseBool(value, &on)) return bad("true or false");
    if (key == "window") s.window = on;
    if (key == "mute") s.mute = on;
    if (key == "draw-all-frames") s.drawAll = on;
    if (key == "widescreen") SCHostSetAspectRatio(on ? SC_ASPECT_RATIO_16x9 : SC_ASPECT_RATIO_4x3);
    if (key == "progressive") SCHostSetProgressiveMode(on ? 1 : 0);
    return true;
  }
  if (!need()) return bad("needs a value");
  if (key == "disc") {
    s.discDir = value;
  } else if (key == "input") {
    s.inputScript = value;
  } else if (key == "record") {
    s.recordInput = value;
  } else if (key == "png-dir") {
    s.pngDir = value;
  } else if (key == "screenshot-dir") {
    s.screenshotDir = value;
  } else if (key == "acted") {
    s.actedFile = value;
  } else if (key == "log") {
    s.logFile = value;
  } else if (key == "wav") {
    s.wavFile = value;
  } else if (key == "controls") {
    s.controlsFile = value;
  } else if (key == "png-every") {
    if (!ParseU32(value, 1000000, &n) || n == 0) return bad("a frame count of 1 or more");
    s.pngEvery = n;
  } else if (key == "frames") {
    if (!ParseU32(value, 100000000, &n)) return bad("a frame count (0 for no limit)");
    s.frames = n;
  } else if (key == "mem1" || key == "mem2") {
    bool one = key == "mem1";
    u32 lo = one ? HOST_MEM1_MIN_MB : HOST_MEM2_MIN_MB;
    u32 hi = HOST_ARENA_MB - (one ? HOST_MEM2_MIN_MB : HOST_MEM1_MIN_MB);
    if (!ParseU32(value, hi, &n) || n < lo) {
      *error = "--" + key + ": megabytes from " + std::to_string(lo) + " to " + std::to_string(hi) +
               " (the engine's core heap needs " + std::to_string(lo) + "; MEM1 and MEM2 share " +
               std::to_string(HOST_ARENA_MB) + ")";
      return false;
    }
    (one ? s.mem1MB : s.mem2MB) = n;
  } else if (key == "fps") {
    if (!ParseU32(value, 1000, &n)) return bad("frames per second from 0 to 1000");
    s.fixedFps = (f32)n;
  } else if (key == "gx-threads") {
    if (!ParseU32(value, 64, &n)) return bad("a thread count from 1 to 64 (0: the cores available)");
    s.gxThreads = n;
    GXHostSetThreads(n);
  } else if (key == "language") {
    if (!ParseNamed(value, kLanguages, &b) || !SCHostSetLanguage(b)) return bad("unknown language");
  } else if (key == "sound-mode") {
    if (!ParseNamed(value, kSoundModes, &b) || !SCHostSetSoundMode(b)) return bad("mono, stereo or surround");
  } else if (key == "aspect") {
    if (!ParseNamed(value, kAspects, &b) || !SCHostSetAspectRatio(b)) return bad("4:3 or 16:9");
  } else if (key == "settings") {
    return ReadSettingsFile(value, error);
  }
  return true;
}

}  // namespace

HostSettings& Host_Settings() { return gSettings; }

bool Host_ReadOptionFile(const char* path, const char* what,
                         const std::function<bool(const std::string&, const std::string&, bool, std::string*)>& option,
                         std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = std::string("cannot read ") + what + " file " + path;
    return false;
  }
  auto trim = [](const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    lineNo++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string key = trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
    std::string why;
    if (!option(key, value, eq != std::string::npos, &why)) {
      *error = std::string(path) + ":" + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  return true;
}

const char* Host_Usage() {
  return "usage: quickstep [options]\n"
         "  --disc DIR          disc image folder (default: the sample disc)\n"
         "  --frames N          run N frames, then exit (0: no limit)\n"
         "  --fps N             fixed frame rate for the frame time (0: measured)\n"
         "  --window            show the frames in a window, play live input and sound\n"
         "  --mute              no sound from a window run\n"
         "  --controls FILE     key and pad mapping of a window run ('action = input, ...')\n"
         "  --wav FILE          write the mixed sound into FILE (16-bit stereo, 48 kHz)\n"
         "  --png-dir DIR       write presented frames as PNG files into DIR\n"
         "  --png-every N       write every Nth frame only\n"
         "  --draw-all-frames   also draw the frames a headless run neither shows nor writes\n"
         "                      (the same log and pictures, only slower)\n"
         "  --screenshot-dir DIR  folder for a window's screenshots (default: the --png-dir\n"
         "                      folder, else the working folder)\n"
         "  --input FILE        play controller input from a recorded input script\n"
         "  --record FILE       record the live controller input into FILE\n"
         "  --log FILE          write the debug output into FILE instead of stdout\n"
         "  --acted FILE        at the end, write what acted in the run (every registered kind, times it acted)\n"
         "  --language NAME     console language (english, german, french, ... or 0-9)\n"
         "  --aspect 4:3|16:9   console aspect ratio (--widescreen: 16:9)\n"
         "  --sound-mode MODE   mono, stereo or surround\n"
         "  --progressive       progressive scan\n"
         "  --mem1 MB, --mem2 MB  sizes of the two memory arenas (MEM1 50 to 568, default 64;\n"
         "                      MEM2 200 to 718, default 256; together at most 768)\n"
         "  --gx-threads N      threads that draw the frames (default 0: the cores available)\n"
         "  --settings FILE     read 'option = value' lines from FILE (switches take\n"
         "                      true or false there; relative paths from FILE's folder)\n"
         "  --help              this text\n";
}

bool Host_ParseArgs(int argc, const char* const* argv, std::string* error) {
  gMemFrom[0].clear();
  gMemFrom[1].clear();
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      *error = "unexpected argument " + arg;
      return false;
    }
    std::string key = arg.substr(2), value;
    bool hasValue = false;
    size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
      hasValue = true;
    } else if (!IsKnown(key)) {
      *error = "unknown option --" + key;
      return false;
    } else if (!IsSwitch(key) && i + 1 < argc) {
      value = argv[++i];
      hasValue = true;
    }
    if (!SetOption(key, value, hasValue, error)) return false;
    if (key == "mem1" || key == "mem2") gMemFrom[key == "mem2"].clear();
  }
  // Each size alone is in range; together they must fit the arena.
  HostSettings& s = gSettings;
  u32 mem1 = s.mem1MB ? s.mem1MB : HOST_MEM1_DEFAULT_MB, mem2 = s.mem2MB ? s.mem2MB : HOST_MEM2_DEFAULT_MB;
  if (mem1 + mem2 > HOST_ARENA_MB) {
    auto size = [](const char* flag, u32 mb, const std::string& from) {
      return std::string(flag) + " " + std::to_string(mb) + (from.empty() ? "" : " (from " + from + ")");
    };
    *error = size("--mem1", mem1, gMemFrom[0]) + " and " + size("--mem2", mem2, gMemFrom[1]) + " make " +
             std::to_string(mem1 + mem2) + " MB; together they may have at most " + std::to_string(HOST_ARENA_MB);
    return false;
  }
  return true;
}

void Host_EndFrame() {
  HostOut_EndFrame();
  gFrameCount++;
  if (gSettings.frames != 0 && gFrameCount >= gSettings.frames) {
    u32 bad = DVDHostBadFileCount();
    OSReport("host: %u frames done%s\n", gFrameCount, bad ? "; the disc has damaged files" : "");
    OSHostExit(bad ? HOST_EXIT_BAD_DISC : OS_EXIT_FRAMES_DONE);
  }
}

u32 Host_FrameCount() { return gFrameCount; }
