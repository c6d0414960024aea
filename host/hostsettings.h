// Host settings: what the console would take from its environment (disc,
// console settings, controllers, video out) chosen on this host by flags or a
// settings file, and the frame counter that ends a bounded headless run.
// Main thread only.
#pragma once

#include <functional>
#include <string>

#include "host/types.h"

struct HostSettings {
  std::string discDir;       // disc image folder
  std::string inputScript;   // recorded controller input to play, or empty
  std::string recordInput;   // file to record live input into, or empty
  std::string pngDir;        // folder for presented frames as PNG, or empty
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
};

HostSettings& Host_Settings();

// Parses the flags (and any --settings file they name) into Host_Settings()
// and the SC layer. False with a message in *error for a bad flag or value.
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

// Called once per presented frame. Ends the process with OS_EXIT_FRAMES_DONE
// when the frame limit is reached.
void Host_EndFrame();
u32 Host_FrameCount();
