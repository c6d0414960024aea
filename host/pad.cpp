// Remote-control host layer: channels, frame playback and recording (see
// host/pad.h for the model and the script format).
//
// Frames begin lazily: every entry point first runs Sync, which begins each
// frame the frame source has passed since the last call. Beginning a frame
// takes the next script line (merged with any live input), records it, applies
// its events to the channels and fires the connect callbacks that follow.
// The state is made once in host memory and never destroyed, so the exit-time
// flush of a recording is safe. Main thread, except the live slots, which
// their own mutex guards.

#include "host/pad.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad_local.h"

namespace {

const char kDefaultScript[] = "0: connect ext=nunchuk\n";
constexpr u64 kMaxScriptBytes = 64u << 20;
constexpr u16 kSpeakerBlockMax = 20;

struct Channel {
  bool connected = false;
  u8 devType = WPAD_DEV_REMOTE;
  bool dpd = true;
  bool motor = false;
  bool read = false;     // samples of this frame already taken
  bool rests = false;    // the pointer of the samples last taken rests (the script's "rest")
  bool dropDue = false;  // WPADDisconnect: callback at the next frame
  KPADConnectCallback callback = nullptr;
  PadString stream;  // speaker data sent since the last take
  u32 streamBlocks = 0;
  KPADVec2 pos = {0.0f, 1.0f}, hori = {0.0f, 1.0f}, dist = {0.0f, 1.0f}, acc = {0.0f, 1.0f};
  PADHostChannelFrame frame;  // fields of the current frame
};

struct LiveSlot {
  bool on = false;
  PADHostChannelFrame frame;
};

struct PadState {
  Channel ch[WPAD_MAX_CONTROLLERS];
  PadScript script;
  size_t line = 0;       // next script line
  u32 linePlayed = 0;    // frames of that line already played
  bool started = false;  // a frame has begun since the script was loaded
  u32 lastNow = 0;
  u32 (*frameSource)() = nullptr;
  f32 objInterval = 0.0f;
  u32 resetCount = 0;
  WPADAllocFunc alloc = nullptr;
  WPADFreeFunc free = nullptr;
  // Recording: the text of the last line and how often it repeated.
  FILE* rec = nullptr;
  bool recPrelude = false;
  PadString recText;
  u32 recCount = 0;
  bool recEvents = false;
  s32 recFlowState = -1;                    // of the pending line, when it presses
  u32 recHold[WPAD_MAX_CONTROLLERS] = {};  // buttons of the last recorded frame
  s32 flowState = -1;                       // the game's (PADHostSetFlowState)
  bool outOfStepSaid = false;               // the playing script's mismatch reported
  bool atexitSet = false;
  std::mutex liveLock;
  LiveSlot live[WPAD_MAX_CONTROLLERS];
};

PadState& S() {
  static PadState* s = HostNew<PadState>();
  return *s;
}

bool BadChannel(s32 chan) { return chan < 0 || chan >= WPAD_MAX_CONTROLLERS; }

void FlushRecordedLine(PadState& s) {
  if (!s.rec || s.recCount == 0) return;
  fputs(s.recText.c_str(), s.rec);
  if (s.recCount > 1) fprintf(s.rec, " *%u", s.recCount);
  if (s.recFlowState >= 0) fprintf(s.rec, "  %s%d", PAD_SCRIPT_FLOW_STATE, (int)s.recFlowState);
  fputc('\n', s.rec);
  fflush(s.rec);
  s.recCount = 0;
}

void Record(PadState& s, PADHostChannelFrame (&line)[WPAD_MAX_CONTROLLERS]) {
  if (!s.rec) return;
  PADHostChannelFrame out[WPAD_MAX_CONTROLLERS];
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) out[c] = line[c];
  if (s.recPrelude) {
    // A recording begun mid-run first restores the channels as they stand.
    s.recPrelude = false;
    for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
      if (out[c].event == PADHostChannelFrame::NONE && s.ch[c].connected) out[c].event = PADHostChannelFrame::CONNECT;
      if (!out[c].setExt && (s.ch[c].connected || s.ch[c].devType != WPAD_DEV_REMOTE)) {
        out[c].setExt = true;
        out[c].ext = s.ch[c].devType;
      }
    }
  }
  PadString text;
  PadScript_FormatLine(out, &text);
  bool events = PadScript_HasEvents(out);
  bool presses = false;
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    presses |= (out[c].hold & ~s.recHold[c]) != 0;
    s.recHold[c] = out[c].hold;
  }
  if (!events && !s.recEvents && s.recCount > 0 && s.recCount < PAD_SCRIPT_MAX_REPEAT && text == s.recText) {
    s.recCount++;
    return;
  }
  FlushRecordedLine(s);
  s.recText = text;
  s.recCount = 1;
  s.recEvents = events;
  s.recFlowState = presses ? s.flowState : -1;
}

u32 Now(const PadState& s) { return s.frameSource ? s.frameSource() : Host_FrameCount(); }

// The drive fields of a line, on its first frame.
void ApplyDrive(const PadScriptLine& l) {
  if (l.readDelay >= 0) {
    DVDHostSetReadDelay((u32)l.readDelay);
    OSReport("pad: the disc drive takes %d ms a read\n", (int)l.readDelay);
  }
  if (l.drive == PAD_SCRIPT_NO_DRIVE) return;
  DVDHostClearDriveStatus();
  if (l.drive != DVD_STATE_END) DVDHostPushDriveStatus(l.drive, 0);
  OSReport("pad: the disc drive reports status %d\n", (int)l.drive);
}

// The next line of the script (events only on its first frame), or idle.
void NextLine(PadState& s, PADHostChannelFrame (&line)[WPAD_MAX_CONTROLLERS]) {
  for (PADHostChannelFrame& f : line) f = PADHostChannelFrame();
  if (s.line >= s.script.size()) return;
  const PadScriptLine& l = s.script[s.line];
  if (s.linePlayed == 0) {
    ApplyDrive(l);
    if (l.flowState >= 0 && l.flowState != s.flowState && !s.outOfStepSaid) {
      // Said once: after the first mismatch the rest follows from it.
      s.outOfStepSaid = true;
      OSReport("pad: the replay is out of step with its recording: the press of line %u came in flow state %d at "
               "frame %u, recorded in state %d\n",
               (unsigned)l.textLine, (int)s.flowState, Now(s), (int)l.flowState);
    }
  }
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    line[c] = l.ch[c];
    if (s.linePlayed > 0) {
      line[c].event = PADHostChannelFrame::NONE;
      line[c].setExt = false;
    }
  }
  if (++s.linePlayed >= l.repeat) {
    s.line++;
    s.linePlayed = 0;
  }
}

void BeginFrame(PadState& s) {
  PADHostChannelFrame line[WPAD_MAX_CONTROLLERS];
  NextLine(s, line);
  {
    std::lock_guard<std::mutex> g(s.liveLock);
    for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
      LiveSlot& l = s.live[c];
      if (!l.on) continue;
      line[c] = l.frame;
      l.frame.event = PADHostChannelFrame::NONE;  // events fire once
      l.frame.setExt = false;
    }
  }
  Record(s, line);
  struct Call {
    s32 chan, reason;
    KPADConnectCallback callback;
  } calls[WPAD_MAX_CONTROLLERS * 2];
  int numCalls = 0;
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
    Channel& ch = s.ch[c];
    const PADHostChannelFrame& f = line[c];
    ch.read = false;
    if (ch.dropDue) {
      ch.dropDue = false;
      calls[numCalls++] = {c, WPAD_ERR_NO_CONTROLLER, ch.callback};
    }
    if (f.setExt) ch.devType = f.ext;
    if (f.event == PADHostChannelFrame::CONNECT && !ch.connected) {
      ch.connected = true;
      calls[numCalls++] = {c, WPAD_ERR_NONE, ch.callback};
    } else if (f.event == PADHostChannelFrame::DISCONNECT && ch.connected) {
      ch.connected = false;
      ch.motor = false;
      calls[numCalls++] = {c, WPAD_ERR_NO_CONTROLLER, ch.callback};
    }
    ch.frame = f;
  }
  for (int i = 0; i < numCalls; i++) {
    if (!calls[i].callback) continue;
    OSHostEnterInterrupt();
    calls[i].callback(calls[i].chan, calls[i].reason);
    OSHostLeaveInterrupt();
  }
}

// Begins every frame the frame source has passed (the first call after a
// load begins the first). A counter that went backwards begins nothing.
void Sync() {
  PadState& s = S();
  u32 now = Now(s);
  if (!s.started) {
    s.started = true;
    s.lastNow = now;
    BeginFrame(s);
    return;
  }
  u32 passed = now - s.lastNow;
  s.lastNow = now;
  if (passed >= 0x80000000u) return;
  for (u32 i = 0; i < passed; i++) BeginFrame(s);
}

void UseScript(PadState& s, PadScript&& script) {
  s.script = std::move(script);
  s.line = 0;
  s.linePlayed = 0;
  s.started = false;
  s.outOfStepSaid = false;
}

void StopRecordingAtExit() { PADHostStopRecording(); }

}  // namespace

void WPADRegisterAllocator(WPADAllocFunc alloc, WPADFreeFunc free) {
  // Kept for the console's sake: this host's library holds no engine memory.
  S().alloc = alloc;
  S().free = free;
}

void KPADInit() {
  PadState& s = S();
  for (Channel& ch : s.ch) ch = Channel();
  {
    std::lock_guard<std::mutex> g(s.liveLock);
    for (LiveSlot& l : s.live) l = LiveSlot();
  }
  PADHostStopRecording();
  std::string error;
  const HostSettings& hs = Host_Settings();
  bool loaded = hs.inputScript.empty() ? PADHostLoadScriptText(kDefaultScript, "default", &error)
                                       : PADHostLoadScript(hs.inputScript.c_str(), &error);
  if (!loaded) {
    OSReport("pad: %s; no remote connects\n", error.c_str());
    UseScript(s, PadScript());
  }
  if (!hs.recordInput.empty() && !PADHostStartRecording(hs.recordInput.c_str(), &error)) {
    OSReport("pad: %s\n", error.c_str());
  }
}

void KPADReset() { S().resetCount++; }

s32 KPADRead(s32 chan, KPADStatus* samples, u32 length) {
  Sync();
  if (BadChannel(chan) || !samples) return 0;
  Channel& ch = S().ch[chan];
  if (!ch.connected || ch.read) return 0;
  ch.read = true;
  const PADHostChannelFrame& f = ch.frame;
  KPADStatus st = {};
  bool nunchuk = ch.devType == WPAD_DEV_NUNCHUK;
  st.hold = nunchuk ? f.hold : f.hold & ~(WPAD_BUTTON_Z | WPAD_BUTTON_C);
  st.acc = f.acc;
  st.accVertical = f.accVertical;
  ch.rests = f.pointer && ch.dpd && f.rests;
  if (f.pointer && ch.dpd) {
    st.dpdValid = 1;
    st.pos = f.pos;
    st.horizon = f.horizon;
    st.dist = f.dist;
  }
  st.devType = ch.devType;
  st.wpadErr = f.err;
  if (nunchuk) {
    st.stick = f.stick;
    st.nunchukAcc = f.nunchukAcc;
  }
  u32 n = f.samples < length ? f.samples : length;
  for (u32 i = 0; i < n; i++) samples[i] = st;
  return (s32)n;
}

s32 WPADProbe(s32 chan, u32* type) {
  Sync();
  if (BadChannel(chan) || !S().ch[chan].connected) {
    if (type) *type = WPAD_DEV_NOT_FOUND;
    return WPAD_ERR_NO_CONTROLLER;
  }
  const Channel& ch = S().ch[chan];
  if (type) *type = ch.devType;
  return ch.frame.probe;
}

KPADConnectCallback KPADSetConnectCallback(s32 chan, KPADConnectCallback callback) {
  if (BadChannel(chan)) return nullptr;
  KPADConnectCallback old = S().ch[chan].callback;
  S().ch[chan].callback = callback;
  return old;
}

void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity) {
  if (!BadChannel(chan)) S().ch[chan].pos = {playRadius, sensitivity};
}
void KPADSetHoriParam(s32 chan, f32 playRadius, f32 sensitivity) {
  if (!BadChannel(chan)) S().ch[chan].hori = {playRadius, sensitivity};
}
void KPADSetDistParam(s32 chan, f32 playRadius, f32 sensitivity) {
  if (!BadChannel(chan)) S().ch[chan].dist = {playRadius, sensitivity};
}
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity) {
  if (!BadChannel(chan)) S().ch[chan].acc = {playRadius, sensitivity};
}
void KPADSetObjInterval(f32 interval) { S().objInterval = interval; }

void KPADEnableDPD(s32 chan) {
  if (!BadChannel(chan)) S().ch[chan].dpd = true;
}
void KPADDisableDPD(s32 chan) {
  if (!BadChannel(chan)) S().ch[chan].dpd = false;
}

void WPADControlMotor(s32 chan, u32 command) {
  if (!BadChannel(chan)) S().ch[chan].motor = command == WPAD_MOTOR_RUMBLE && S().ch[chan].connected;
}

s32 WPADSendStreamData(s32 chan, const void* data, u16 length) {
  if (BadChannel(chan) || !S().ch[chan].connected) return WPAD_ERR_NO_CONTROLLER;
  if (!data || length == 0 || length > kSpeakerBlockMax) return WPAD_ERR_INVALID;
  Channel& ch = S().ch[chan];
  ch.stream.append(static_cast<const char*>(data), length);
  if (ch.stream.size() > PAD_HOST_STREAM_KEEP) ch.stream.erase(0, ch.stream.size() - PAD_HOST_STREAM_KEEP);
  ch.streamBlocks++;
  return WPAD_ERR_NONE;
}

void WPADDisconnect(s32 chan) {
  if (BadChannel(chan)) return;
  Channel& ch = S().ch[chan];
  if (!ch.connected) return;
  ch.connected = false;
  ch.motor = false;
  ch.dropDue = true;
}

bool PADHostLoadScriptText(const char* text, const char* name, std::string* error) {
  PadScript script;
  if (!PadScript_Parse(text, name ? name : "input", &script, error)) return false;
  UseScript(S(), std::move(script));
  return true;
}

bool PADHostLoadScript(const char* path, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    if (error) *error = std::string(path) + ": cannot read the input script";
    return false;
  }
  PadString text;
  char buf[4096];
  size_t n;
  bool tooBig = false;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    if (text.size() + n > kMaxScriptBytes) {
      tooBig = true;
      break;
    }
    text.append(buf, n);
  }
  bool readError = ferror(f) != 0;
  fclose(f);
  if (tooBig || readError || text.find('\0') != PadString::npos) {
    if (error) *error = std::string(path) + (tooBig ? ": input script too large" : ": cannot read the input script");
    return false;
  }
  return PADHostLoadScriptText(text.c_str(), path, error);
}

bool PADHostScriptDone() { return S().line >= S().script.size(); }

bool PADHostStartRecording(const char* path, std::string* error) {
  PadState& s = S();
  PADHostStopRecording();
  s.rec = fopen(path, "w");
  if (!s.rec) {
    if (error) *error = std::string(path) + ": cannot create the input recording";
    return false;
  }
  fprintf(s.rec, "# recorded controller input: one line per frame\n");
  s.recPrelude = s.started;
  s.recCount = 0;
  s.recEvents = false;
  s.recFlowState = -1;
  for (u32& hold : s.recHold) hold = 0;
  if (!s.atexitSet) {
    s.atexitSet = true;
    atexit(StopRecordingAtExit);
  }
  return true;
}

void PADHostStopRecording() {
  PadState& s = S();
  if (!s.rec) return;
  FlushRecordedLine(s);
  fclose(s.rec);
  s.rec = nullptr;
}

void PADHostSetLive(s32 chan, const PADHostChannelFrame* frame) {
  if (BadChannel(chan)) return;
  PadState& s = S();
  std::lock_guard<std::mutex> g(s.liveLock);
  LiveSlot& l = s.live[chan];
  bool wasOn = l.on;
  l.on = frame != nullptr;
  if (!frame) return;
  // An event not yet fired survives a newer frame that brings none.
  PADHostChannelFrame pending = l.frame;
  l.frame = *frame;
  if (!wasOn) return;
  if (l.frame.event == PADHostChannelFrame::NONE) l.frame.event = pending.event;
  if (!l.frame.setExt && pending.setExt) {
    l.frame.setExt = true;
    l.frame.ext = pending.ext;
  }
}

void PADHostSetFrameSource(u32 (*source)()) {
  PadState& s = S();
  s.frameSource = source;
  s.lastNow = Now(s);
}

void PADHostSetFlowState(s32 state) { S().flowState = state; }

bool PADHostGetParams(s32 chan, PADHostParams* out) {
  if (BadChannel(chan) || !out) return false;
  const Channel& ch = S().ch[chan];
  out->pos = ch.pos;
  out->hori = ch.hori;
  out->dist = ch.dist;
  out->acc = ch.acc;
  out->dpdEnabled = ch.dpd;
  out->motorOn = ch.motor;
  out->connected = ch.connected;
  out->devType = ch.devType;
  return true;
}

f32 PADHostGetObjInterval() { return S().objInterval; }

u32 PADHostTakeStreamData(s32 chan, std::string* bytes) {
  if (bytes) bytes->clear();
  if (BadChannel(chan)) return 0;
  Channel& ch = S().ch[chan];
  if (bytes) bytes->assign(ch.stream.data(), ch.stream.size());
  u32 n = ch.streamBlocks;
  ch.stream.clear();
  ch.streamBlocks = 0;
  return n;
}

bool PADHostPointerRests(s32 chan) { return !BadChannel(chan) && S().ch[chan].rests; }

u32 PADHostResetCount() { return S().resetCount; }
