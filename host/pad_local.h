// Remote-control host layer, internal: the input script's parsed form, its
// parser and its line writer (host/pad_script.cpp). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "host/hostalloc.h"
#include "host/pad.h"

using PadString = std::basic_string<char, std::char_traits<char>, HostAllocator<char>>;

// One frame line: every channel's fields, played repeat times.
struct PadScriptLine {
  PADHostChannelFrame ch[WPAD_MAX_CONTROLLERS];
  u32 repeat = 1;
};
using PadScript = std::vector<PadScriptLine, HostAllocator<PadScriptLine>>;

constexpr u32 PAD_SCRIPT_MAX_REPEAT = 10000000;

// Parses a whole script. False, with "<name>:<line>: <reason>" in *error and
// *out untouched, at the first bad line.
bool PadScript_Parse(const char* text, const char* name, PadScript* out, std::string* error);
// The text of one frame line (no repeat count, no newline): "." when idle.
void PadScript_FormatLine(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS], PadString* out);
// True when the line carries connect, disconnect or ext changes.
bool PadScript_HasEvents(const PADHostChannelFrame (&ch)[WPAD_MAX_CONTROLLERS]);
