// Host settings: what the console would take from its environment (disc,
// console settings, controllers, video out) chosen on this host by flags or a
// settings file, and the frame counter that ends a bounded headless run.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "host/types.h"

// Sizes of the two memory arenas in MB. MEM1 and MEM2 share the arena's
// fixed range; each must hold its core heap whole (49.5 MB of MEM1, 200 MB of
// MEM2), or the engine runs short of memory at its first large load.
constexpr u32 HOST_ARENA_MB = 768;
constexpr u32 HOST_MEM1_MIN_MB = 50;
constexpr u32 HOST_MEM2_MIN_MB = 200;
constexpr u32 HOST_MEM1_DEFAULT_MB = 64;
constexpr u32 HOST_MEM2_DEFAULT_MB = 256;

struct HostSettings {
  std::string discDir;       // disc image folder
  std::string inputScript;   // recorded controller input to play, or empty
  std::string recordInput;   // file to record live input into, or empty
  std::string pngDir;        // folder for presented frames as PNG, or empty
  std::string screenshotDir; // folder for a window's screenshots, or empty (the PNG folder, else ".")
  std::string actedFile;     // Host: the in-play report written at exit, or empty
  std::string logFile;       // debug output copy, or empty
  std::string wavFile;       // the mixed sound as a WAV file, or empty
  std::string controlsFile;  // key and pad mapping of a window run, or empty
  u32 pngEvery = 1;          // write every Nth presented frame
  u32 frames = 0;            // frames to run before a clean exit; 0 = no limit
  u32 mem1MB = 0;            // arena sizes; 0 = default
  u32 mem2MB = 0;
  u32 gxThreads = 0;    // GX raster threads; 0 = the cores available
  f32 fixedFps = 0.0f;  // > 0: every frame lasts 1/fixedFps seconds
  bool window = false;  // show frames in a window
  bool mute = false;    // a window run plays no sound
  bool drawAll = false; // Host: also draw the frames a headless run neither shows nor writes
};

HostSettings& Host_Settings();

// Parses the flags (and any --settings file they name) into Host_Settings()
// and the SC layer. False with a message in *error for a bad flag or value:
// "unknown option --NAME", "--NAME: what it takes", or for a settings file
// "FILE:LINE: ..." ("unknown option NAME" there). Switches take no value on
// the command line but may be given one ("--window=false"); in a settings
// file "window" or "window = true|false" (also yes/no, on/off, 1/0). Relative
// paths in a settings file are taken from the file's folder.
bool Host_ParseArgs(int argc, const char* const* argv, std::string* error);
// Reads a file of "option = value" lines ('#' starts a comment; blank lines
// skipped), handing each to option(key, value, hasValue, why). False, with
// "cannot read <what> file <path>" or "<path>:<line>: <why>" in *error, at
// an unreadable file or the first line option refuses.
bool Host_ReadOptionFile(const char* path, const char* what,
                         const std::function<bool(const std::string&, const std::string&, bool, std::string*)>& option,
                         std::string* error);
// The text of --help.
const char* Host_Usage();

// The exit code of a run that reached its frame limit after a loader refused
// a required disc file (the game showed its disc-error screen).
constexpr int HOST_EXIT_BAD_DISC = 4;

// Called once per presented frame. Ends the process at the frame limit:
// OS_EXIT_FRAMES_DONE, or HOST_EXIT_BAD_DISC when the disc had damaged files
// (DVDHostBadFileCount).
void Host_EndFrame();
u32 Host_FrameCount();
