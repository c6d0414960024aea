// The host's outputs of a run, started from the settings: the window with
// its live input, sound out to the device, and the mixed sound to a WAV
// file; and their share of each frame's end. Headless (no --window) never
// starts SDL. Main thread only.
#pragma once

#include <string>

// Starts what Host_Settings() asks for. False, with a message in *error and
// the exit code to end with in *exitCode, when it cannot (a --window run
// without a display: HOST_EXIT_NO_DISPLAY; an unwritable WAV file: 2). A
// missing sound device only mutes the run.
//
// The audio clock: the sound device while it plays; in a headless run at a
// fixed frame rate (--fps) the frames themselves, so that the sound follows
// the frame time exactly; otherwise the wall clock. A frame-clocked run is
// repeatable: the drive and the NAND run their steps on the main thread too
// (the drive one millisecond of drive time per millisecond of frame time).
// A window run that records its input (--record) is frame-clocked too, at
// --fps or else 60 frames a second, so that a headless replay of the
// recording at that --fps plays the same frames; the window keeps its pace,
// and the sound device plays what the frames mixed.
bool HostOut_Start(std::string* error, int* exitCode);
// True while the frames drive the clocks (see HostOut_Start): the caller
// runs the other host threads' steps inline too.
bool HostOut_IsFrameClocked();
// Once per presented frame (Host_EndFrame): the window's events and live
// input, pacing a window run to its frame rate, and the frame clock's sound.
void HostOut_EndFrame();
// Closes the window and the sound device, and finishes the WAV file.
void HostOut_Stop();

// Host: where the debug output (OSReport) goes besides the log file: 2
// stderr (the default), 1 stdout, 0 nowhere else. Kept by the OS layer
// (host/os.cpp) with the debug output.
void OSHostSetReportConsole(int fd);
