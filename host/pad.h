// Remote-control host layer: the console's KPAD/WPAD libraries as the engine
// calls them, fed by a recorded input script instead of wireless remotes.
//
// Four channels (0-3). Each video frame (counted by Host_FrameCount, or by a
// test's frame source) the layer takes the next line of the input script:
// connect and disconnect events fire the channel's connect callback, and the
// line's samples are what KPADRead returns and the line's probe code what
// WPADProbe returns during that frame. Frames pass lazily: the first call of
// a frame catches up every frame since the last one (events are never lost;
// the samples of frames nobody read are). KPADInit loads the script named by
// Host_Settings().inputScript and records into Host_Settings().recordInput.
// Without a script, a remote with a Nunchuk connects on channel 0 and stays
// idle. After the last line every frame is idle (remotes stay as they are).
//
// ---- Input script format ------------------------------------------------------
//
// A text file, one line per frame. '#' starts a comment to the end of the
// line; blank and comment-only lines are not frames. A frame line is:
//
//   [fields of channel 0] [N: fields of channel N] ... [*COUNT]
//   .  [*COUNT]                      an idle frame
//   *COUNT                           COUNT idle frames
//
// "N:" (N = 0..3) starts the fields of channel N; fields before the first
// "N:" belong to channel 0. Each channel appears at most once per line.
// "*COUNT" (1..10000000, last on the line) repeats the line COUNT times; its
// events fire on the first of those frames only. Fields of one channel:
//
//   connect | disconnect   event: the remote connects (callback reason 0) or
//                          goes away (reason WPAD_ERR_NO_CONTROLLER); the
//                          channel keeps that state until the next event
//   ext=TYPE               the attached extension from this frame on: remote
//                          (none), nunchuk, classic, future, unsupported,
//                          detecting, unknown, or a device number 0..255
//   A B 1 2 PLUS MINUS HOME UP DOWN LEFT RIGHT Z C
//                          buttons held this frame (any case; Z and C and the
//                          stick read as released without a Nunchuk)
//   stick=X,Y              Nunchuk stick, each -1..1, Y up         (0,0)
//   acc=X,Y,Z              remote acceleration in g, each -8..8    (0,-1,0)
//   nacc=X,Y,Z             Nunchuk acceleration in g, each -8..8   (0,-1,0)
//   vacc=V                 vertical acceleration value, -8..8      (0)
//   ptr=X,Y                pointer on screen at X,Y (each -2..2, the screen
//                          is -1..1, Y up); without it the pointer is off
//   rest                   the pointer's move this frame is the screen's (a
//                          window resized under a resting mouse), not its
//                          own; needs ptr
//   hori=X,Y               horizon vector, each -1..1; needs ptr   (1,0)
//   dist=D                 distance to the sensor bar in m, 0..100; needs
//                          ptr                                     (1)
//   samples=N              the read returns N equal samples, 1..16  (1)
//   nodata                 the read returns no samples
//   probe=CODE             WPADProbe's result: none, nocontroller, busy,
//                          transfer, invalid, corrupted or a number (none)
//   err=CODE               the error code of the samples, same names (none)
//
// Two fields belong to no channel and may stand anywhere on the line; they
// act on the line's first frame and last until changed:
//
//   drive=STATUS           the disc drive's status (host/dvd.h): nodisc,
//                          wrongdisc, retry, fatal or busy (reads wait while
//                          it is an error), or ready (healthy again)
//   readdelay=MS           every disc read takes MS milliseconds of drive
//                          time, 0..60000 (0: the drive's own pace)
//
// (A recording carries no drive fields.)
//
// A comment of the exact form "# flow state N" on a frame line says that the
// line's first frame was recorded while the game's flow was in state N
// (PADHostSetFlowState). A recording writes it after every line that
// presses a button; playback checks it on the line's first frame and says
// once in the log when the replay is out of step with its recording. Any
// other comment is only a comment, so scripts written before stay valid.
//
// Numbers are plain decimals ("0.5", "-1", "2e-3"). Anything else is refused:
// the whole script is rejected with "<file>:<line>: <reason>", never played.
// Recording writes the same format (fields equal to their defaults left out,
// equal event-free lines folded with *COUNT); a recording plays back the
// frames it saw.
//
// Threads: main thread, except PADHostSetLive (any thread). Connect callbacks
// run on the main thread inside OSHostEnterInterrupt/OSHostLeaveInterrupt,
// from the first KPADRead or WPADProbe of a frame.
#pragma once

#include <string>

#include "host/types.h"

constexpr s32 WPAD_MAX_CONTROLLERS = 4;
constexpr u32 KPAD_MAX_READ_BUFS = 16;

// Buttons of KPADStatus::hold.
constexpr u32 WPAD_BUTTON_LEFT = 0x0001;
constexpr u32 WPAD_BUTTON_RIGHT = 0x0002;
constexpr u32 WPAD_BUTTON_DOWN = 0x0004;
constexpr u32 WPAD_BUTTON_UP = 0x0008;
constexpr u32 WPAD_BUTTON_PLUS = 0x0010;
constexpr u32 WPAD_BUTTON_2 = 0x0100;
constexpr u32 WPAD_BUTTON_1 = 0x0200;
constexpr u32 WPAD_BUTTON_B = 0x0400;
constexpr u32 WPAD_BUTTON_A = 0x0800;
constexpr u32 WPAD_BUTTON_MINUS = 0x1000;
constexpr u32 WPAD_BUTTON_Z = 0x2000;  // Nunchuk
constexpr u32 WPAD_BUTTON_C = 0x4000;  // Nunchuk
constexpr u32 WPAD_BUTTON_HOME = 0x8000;

// Device types (attached extension).
constexpr u8 WPAD_DEV_REMOTE = 0;
constexpr u8 WPAD_DEV_NUNCHUK = 1;
constexpr u8 WPAD_DEV_CLASSIC = 2;
constexpr u8 WPAD_DEV_FUTURE = 251;
constexpr u8 WPAD_DEV_UNSUPPORTED = 252;
constexpr u8 WPAD_DEV_NOT_FOUND = 253;  // still being detected, or no remote
constexpr u8 WPAD_DEV_UNKNOWN = 255;

// Results of WPADProbe and sample error codes.
constexpr s32 WPAD_ERR_NONE = 0;
constexpr s32 WPAD_ERR_NO_CONTROLLER = -1;
constexpr s32 WPAD_ERR_BUSY = -2;
constexpr s32 WPAD_ERR_TRANSFER = -3;
constexpr s32 WPAD_ERR_INVALID = -4;
constexpr s32 WPAD_ERR_CORRUPTED = -7;

constexpr u32 WPAD_MOTOR_STOP = 0;
constexpr u32 WPAD_MOTOR_RUMBLE = 1;

struct KPADVec2 {
  f32 x, y;
};
struct KPADVec3 {
  f32 x, y, z;
};

// One sample of a remote. KPADRead puts the newest sample first.
struct KPADStatus {
  u32 hold;             // WPAD_BUTTON_* held
  KPADVec3 acc;         // remote acceleration, g
  f32 accVertical;      // vertical acceleration value
  KPADVec2 pos;         // pointer, -1..1 on screen, y up; valid when dpdValid > 0
  KPADVec2 horizon;     // horizon vector; valid when dpdValid > 0
  f32 dist;             // distance to the sensor bar (m); valid when dpdValid > 0
  s8 dpdValid;          // > 0: pointer data valid
  u8 devType;           // WPAD_DEV_*
  s8 wpadErr;           // WPAD_ERR_* of this sample
  KPADVec2 stick;       // Nunchuk stick, -1..1, y up (zero without a Nunchuk)
  KPADVec3 nunchukAcc;  // Nunchuk acceleration, g (zero without a Nunchuk)
};

typedef void* (*WPADAllocFunc)(u32 size);
typedef void (*WPADFreeFunc)(void* p);
typedef void (*KPADConnectCallback)(s32 chan, s32 reason);

// The library's memory comes from these (registered before KPADInit); until
// then from the host's C heap.
void WPADRegisterAllocator(WPADAllocFunc alloc, WPADFreeFunc free);
// Resets every channel (disconnected, no callback, pointer on, motor off),
// then starts playback and recording as Host_Settings() names them. A script
// that cannot be read or parsed is reported and no remote connects.
void KPADInit();
// Samples are made per frame on this host, so there is nothing to drop;
// channels, callbacks and settings stay. Counted (PADHostResetCount).
void KPADReset();
// Up to length samples of this frame (newest first); 0 when the channel is
// disconnected, already read this frame, or the frame has no data.
s32 KPADRead(s32 chan, KPADStatus* samples, u32 length);
// WPAD_ERR_NO_CONTROLLER (type WPAD_DEV_NOT_FOUND) for a disconnected or bad
// channel; else the frame's probe code, and *type the attached device.
s32 WPADProbe(s32 chan, u32* type);
// Returns the previous callback. Null removes it.
KPADConnectCallback KPADSetConnectCallback(s32 chan, KPADConnectCallback callback);
// Stored per channel; scripted samples do not depend on them.
void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetHoriParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetDistParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetObjInterval(f32 interval);
// Pointer on or off: while off, samples carry no pointer data.
void KPADEnableDPD(s32 chan);
void KPADDisableDPD(s32 chan);
// WPAD_MOTOR_RUMBLE or WPAD_MOTOR_STOP.
void WPADControlMotor(s32 chan, u32 command);
// Sends one block of speaker data (at most 20 bytes, the remote's report
// size) to the channel's remote: WPAD_ERR_NONE; WPAD_ERR_NO_CONTROLLER for a
// bad or disconnected channel; WPAD_ERR_INVALID for no data or a longer
// block (nothing sent then). Sent blocks are kept for PADHostTakeStreamData.
s32 WPADSendStreamData(s32 chan, const void* data, u16 length);
// Drops a connected remote: its connect callback follows (reason
// WPAD_ERR_NO_CONTROLLER) at the start of the next frame, and it stays away
// until the script connects it again.
void WPADDisconnect(s32 chan);

// ---- Host: scripts, recording, live input and inspection ----------------------

// One channel's part of one frame line (the script's fields).
struct PADHostChannelFrame {
  enum Event : u8 { NONE, CONNECT, DISCONNECT };
  Event event = NONE;
  bool setExt = false;
  u8 ext = WPAD_DEV_REMOTE;
  u32 hold = 0;  // WPAD_BUTTON_*
  KPADVec2 stick = {0.0f, 0.0f};
  KPADVec3 acc = {0.0f, -1.0f, 0.0f};
  KPADVec3 nunchukAcc = {0.0f, -1.0f, 0.0f};
  f32 accVertical = 0.0f;
  bool pointer = false;
  KPADVec2 pos = {0.0f, 0.0f};
  KPADVec2 horizon = {1.0f, 0.0f};
  f32 dist = 1.0f;
  bool rests = false;  // "rest": the pointer moved with the screen, not by itself
  u8 samples = 1;  // 0 = no data ("nodata")
  s32 probe = WPAD_ERR_NONE;
  s8 err = WPAD_ERR_NONE;
};

// Replaces the playing script (playback starts with the current frame).
// False, with "<name>:<line>: <reason>" in *error and nothing changed, when
// the file cannot be read or a line is bad.
bool PADHostLoadScript(const char* path, std::string* error);
bool PADHostLoadScriptText(const char* text, const char* name, std::string* error);
// True once every line of the playing script has been played.
bool PADHostScriptDone();
// Records every frame that begins from now on into path (replacing any
// recording); one begun mid-run starts by connecting the channels that are
// connected. False with a message when the file cannot be created.
bool PADHostStartRecording(const char* path, std::string* error);
// Writes what is pending and closes the file; also runs at process exit.
void PADHostStopRecording();
// Live input (a window's keyboard or game pad): from the next frame on the
// channel reads this instead of the script, until cleared with null. An
// event in it fires once, at the next frame, even when a newer frame
// without events replaces this one before then.
void PADHostSetLive(s32 chan, const PADHostChannelFrame* frame);
// Tests: the frame counter (null: Host_FrameCount).
void PADHostSetFrameSource(u32 (*source)());
// The game's flow state from now on (-1: none yet): recorded beside each
// press, and compared with the recorded one on replay.
void PADHostSetFlowState(s32 state);

struct PADHostParams {
  KPADVec2 pos, hori, dist, acc;  // {play radius, sensitivity}
  bool dpdEnabled;
  bool motorOn;
  bool connected;
  u8 devType;
};
// The channel's settings and state as the engine left them; false for a bad
// channel.
bool PADHostGetParams(s32 chan, PADHostParams* out);
f32 PADHostGetObjInterval();
// The speaker data sent on the channel since the last take, blocks joined
// in order (the newest PAD_HOST_STREAM_KEEP bytes), into *bytes; returns
// how many blocks were sent and forgets them. 0 for a bad channel.
constexpr u32 PAD_HOST_STREAM_KEEP = 4096;
u32 PADHostTakeStreamData(s32 chan, std::string* bytes);
// Counts KPADReset calls (tests).
u32 PADHostResetCount();
// Host: whether the pointer of the channel's samples last read rests (the
// script's "rest"): where it moved, the screen moved under it. The home
// menu's highlight follows only a pointer that moves by itself.
bool PADHostPointerRests(s32 chan);
