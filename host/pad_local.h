// Remote-control host layer, internal: the input script's parsed form, its
// parser and its line writer (host/pad_script.cpp). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "host/hostalloc.h"
#include "host/pad.h"

using PadString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;

constexpr s32 PAD_SCRIPT_NO_DRIVE = -1000;
constexpr s32 PAD_SCRIPT_MAX_READ_DELAY = 60000;

// One frame line: every channel's fields, played repeat times.
struct PadScriptLine {
  PADHostChannelFrame ch[WPAD_MAX_CONTROLLERS];
  u32 repeat = 1;
  // The disc drive from the line's first frame on (fields of no channel):
  // a status the drive holds until the next drive field (DVD_STATE_END:
  // healthy again), or PAD_SCRIPT_NO_DRIVE; the drive time of every read in
  // milliseconds, or -1 to leave it.
  s32 drive = PAD_SCRIPT_NO_DRIVE;
  s32 readDelay = -1;
  // The flow state its first frame was recorded in ("# flow state N"), or
  // -1; and the line of the text it stands on.
  s32 flowState = -1;
  u32 textLine = 0;
};
using PadScript = std::vector<PadScriptLine, HostAllocator<PadScriptLine>>;

constexpr u32 PAD_SCRIPT_MAX_REPEAT = 10000000;

// Parses a whole script. False, with "<name>:<line>: <reason>" in *error and
// *out untouched, at the first bad line.
bool PadScript_Parse(const char* text, const char* name, PadScript* out, std::string* error);
// The comment that records a press's flow state, after the line's text.
constexpr const char PAD_SCRIPT_FLOW_STATE[] = "# flow state ";
// The text of one frame line (no repeat count, no newline): "." when idle.
void PadScript_FormatLine(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS], PadString* out);
// True when the line carries connect, disconnect or ext changes.
bool PadScript_HasEvents(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS]);
