// Remote-control host layer: script parsing, frame playback through KPADRead
// and WPADProbe, connect callbacks, recording and the settings at start.

#include "host/pad.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "host/dvd.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "tests/support/testutil.h"

namespace {

// Plays input scripts through the remote layer one frame at a time and checks what KPADRead,
// WPADProbe and the connect callbacks report. The layer polls gFrame through FrameSource, so a
// test moves time on by raising the counter and then reading or probing. Callbacks land in gCalls,
// which lets a test count events apart from samples. The recording tests write a played run to a
// file, then look at its text or play it back and compare. Layer state, Host_Settings() and both
// globals outlive a test, so the fixture sets them up afresh.
u32 gFrame = 0;
// Two reads without a change of gFrame fall in the same frame, and the second one finds no samples
// left.
u32 FrameSource() { return gFrame; }

// One callback as it arrived: reason is WPAD_ERR_NONE for a connect and WPAD_ERR_NO_CONTROLLER for
// a disconnect.
struct Call {
  s32 chan, reason;
};
std::vector<Call> gCalls;
void RecordCall(s32 chan, s32 reason) { gCalls.push_back({chan, reason}); }

class Pad : public ::testing::Test {
 protected:
  // The settings are emptied before KPADInit because KPADInit acts on them: a leftover inputScript
  // would be loaded and a leftover recordInput would start a recording.
  void SetUp() override {
    Host_Settings().inputScript.clear();
    Host_Settings().recordInput.clear();
    gFrame = 0;
    PADHostSetFrameSource(FrameSource);
    KPADInit();
    for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) KPADSetConnectCallback(c, RecordCall);
    // Cleared last, so that index 0 is the first callback caused by the test itself.
    gCalls.clear();
  }
  void TearDown() override {
    PADHostStopRecording();
    PADHostSetFrameSource(nullptr);
  }
  // A failed ASSERT_TRUE leaves only this helper. The calling test is marked as failed but runs on
  // with whatever was playing before.
  void Load(const char* text) {
    std::string err;
    ASSERT_TRUE(PADHostLoadScriptText(text, "test", &err)) << err;
  }
  // Reads channel c in the current frame.
  s32 Read(s32 c, KPADStatus* out) { return KPADRead(c, out, KPAD_MAX_READ_BUFS); }
};

TEST_F(Pad, BadLinesAreRefusedWithTheirLineNumber) {
  const struct {
    const char* text;
    const char* where;
  } cases[] = {
      {"A\nQ\n", "test:2:"},
      {"# c\n\n0: stick=2,0\n", "test:3:"},
      {"stick=0.5\n", "test:1:"},
      {"stick=0.5,0,1\n", "test:1:"},
      {"acc=nan,0,0\n", "test:1:"},
      {"acc=inf,0,0\n", "test:1:"},
      {"acc=0,0,9\n", "test:1:"},
      {"4: A\n", "test:1:"},
      {"0: A 0: B\n", "test:1:"},
      {"A 0: B\n", "test:1:"},
      {"A A\n", "test:1:"},
      {"connect disconnect\n", "test:1:"},
      {"samples=17\n", "test:1:"},
      {"samples=2 nodata\n", "test:1:"},
      {"A *0\n", "test:1:"},
      {"A *3 B\n", "test:1:"},
      {"A *10000001\n", "test:1:"},
      {". A\n", "test:1:"},
      {"hori=1,0\n", "test:1:"},
      {"dist=2\n", "test:1:"},
      {"rest\n", "test:1:"},
      {"ptr=0,0 rest rest\n", "test:1:"},
      {"err=-129\n", "test:1:"},
      {"ext=256\n", "test:1:"},
      {"ext=sideways\n", "test:1:"},
      {"probe=12x\n", "test:1:"},
      {"stick=+0.5,0\n", "test:1:"},
      {"stick=,\n", "test:1:"},
      {"=\n", "test:1:"},
      {"ptr=0.1,0.2 ptr=0,0\n", "test:1:"},
      {"drive=sideways\n", "test:1:"},
      {"drive=nodisc 1: drive=ready\n", "test:1:"},
      {"readdelay=60001\n", "test:1:"},
      {"readdelay=-1\n", "test:1:"},
  };
  // Something has to be playing for the refused scripts to disturb. gFrame stays 0 throughout, so
  // the read at the end still sees this line's first frame.
  Load("0: connect A *5\n");
  for (const auto& c : cases) {
    std::string err;
    EXPECT_FALSE(PADHostLoadScriptText(c.text, "test", &err)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind(c.where, 0), 0u) << c.text << " -> " << err;
  }
  // The playing script is untouched by a refused one.
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].hold, WPAD_BUTTON_A);
}

// Comment and blank lines take no frame. The script covers frame 0 (connects), 1 and 2 (the *2
// line), 3 (nodata and disconnect) and 4 (the lone dot).
TEST_F(Pad, FramesPlayInOrderWithEventsOnce) {
  Load(
      "# two remotes\n"
      "0: connect ext=nunchuk A stick=0.5,-0.25 1: connect\n"
      "\n"
      "B Z C acc=0.5,1,-2 nacc=1,0,0 vacc=0.25 samples=3 *2   # held two frames\n"
      "0: nodata 1: disconnect\n"
      ".\n");
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  // Reading channel 0 plays the frame for every channel, so channel 1's connect has been called
  // back although nobody has read channel 1.
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].chan, 0);
  EXPECT_EQ(gCalls[0].reason, WPAD_ERR_NONE);
  EXPECT_EQ(gCalls[1].chan, 1);
  EXPECT_EQ(s[0].hold, WPAD_BUTTON_A);
  EXPECT_EQ(s[0].devType, WPAD_DEV_NUNCHUK);
  EXPECT_FLOAT_EQ(s[0].stick.x, 0.5f);
  EXPECT_FLOAT_EQ(s[0].stick.y, -0.25f);
  EXPECT_FLOAT_EQ(s[0].acc.y, -1.0f);  // at rest by default
  EXPECT_EQ(s[0].dpdValid, 0);
  EXPECT_EQ(Read(0, s), 0) << "a frame's samples are read once";
  u32 type = 99;
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NONE);
  EXPECT_EQ(type, WPAD_DEV_REMOTE);

  for (int f = 1; f <= 2; f++) {
    gFrame++;
    // Fields without a channel prefix belong to channel 0, and samples=3 makes one read return
    // three entries that carry the line's values.
    ASSERT_EQ(Read(0, s), 3) << f;
    EXPECT_EQ(s[2].hold, WPAD_BUTTON_B | WPAD_BUTTON_Z | WPAD_BUTTON_C);
    EXPECT_FLOAT_EQ(s[0].acc.z, -2.0f);
    EXPECT_FLOAT_EQ(s[0].nunchukAcc.x, 1.0f);
    EXPECT_FLOAT_EQ(s[0].accVertical, 0.25f);
    EXPECT_EQ(gCalls.size(), 2u) << "no new events while a line repeats";
  }
  gFrame++;
  // nodata yields no samples but leaves channel 0 connected; the one new callback is channel 1's.
  EXPECT_EQ(Read(0, s), 0);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[2].chan, 1);
  EXPECT_EQ(gCalls[2].reason, WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(WPADProbe(1, &type), WPAD_ERR_NO_CONTROLLER);
  EXPECT_EQ(type, WPAD_DEV_NOT_FOUND);
  EXPECT_FALSE(PADHostScriptDone());
  gFrame += 5;  // frames nobody read still pass
  // This is frame 8, past the last scripted frame 4. The script has ended, yet channel 0 stays
  // connected and idle, with one sample per frame.
  EXPECT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].hold, 0u);
  EXPECT_TRUE(PADHostScriptDone());
  EXPECT_EQ(Read(1, s), 0);
}

// The drive fields act once, on their line's first frame, whichever channel
// they stand among, and hold until the next one.
TEST_F(Pad, DriveFieldsSetTheDiscDriveUntilChanged) {
  // The drive status belongs to the DVD layer and the fixture doesn't reset it, so the test clears
  // it at both ends.
  DVDHostClearDriveStatus();
  Load(
      "connect\n"
      "1: A drive=nodisc *3\n"
      ".\n"
      "drive=wrongdisc readdelay=250\n"
      "A drive=ready readdelay=0\n");
  KPADStatus s[16];
  // The samples don't matter here. The read brings the script up to gFrame, which applies that
  // line's drive fields.
  Read(0, s);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  // Frames 1 to 3 are the *3 line. Frame 4 is the dot line, which names no drive field and so
  // leaves the status standing.
  for (int f = 1; f <= 4; f++) {
    gFrame++;
    Read(0, s);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK) << f;
  }
  gFrame++;
  Read(0, s);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_WRONG_DISK);
  gFrame++;
  Read(0, s);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  DVDHostClearDriveStatus();
}

TEST_F(Pad, DeviceAndPointerShapeTheSamples) {
  Load(
      "0: connect Z C A stick=1,0 ptr=0.25,-0.5 hori=0,1 dist=2.5\n"
      "0: ext=nunchuk Z stick=1,0 nacc=0,1,0 ptr=0.25,-0.5\n"
      "0: probe=busy err=corrupted\n"
      "0: probe=-5 err=-3\n");
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].hold, WPAD_BUTTON_A) << "no Nunchuk: Z and C read as released";
  EXPECT_EQ(s[0].stick.x, 0.0f);
  EXPECT_EQ(s[0].dpdValid, 1);
  EXPECT_FLOAT_EQ(s[0].pos.y, -0.5f);
  EXPECT_FLOAT_EQ(s[0].horizon.y, 1.0f);
  EXPECT_FLOAT_EQ(s[0].dist, 2.5f);
  gFrame++;
  // The line for this frame sets the same ptr as the one before, so the switched-off pointer alone
  // accounts for dpdValid reading 0.
  KPADDisableDPD(0);
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].hold, WPAD_BUTTON_Z);
  EXPECT_EQ(s[0].stick.x, 1.0f);
  EXPECT_EQ(s[0].nunchukAcc.y, 1.0f);
  EXPECT_EQ(s[0].dpdValid, 0) << "pointer off";
  KPADEnableDPD(0);
  gFrame++;
  u32 type = 0;
  // No read comes first: a probe also brings the script up to the new frame.
  EXPECT_EQ(WPADProbe(0, &type), WPAD_ERR_BUSY);
  EXPECT_EQ(type, WPAD_DEV_NUNCHUK) << "the extension stays";
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].wpadErr, WPAD_ERR_CORRUPTED);
  gFrame++;
  // The type pointer may be null, and a numeric probe code comes back unchanged.
  EXPECT_EQ(WPADProbe(0, nullptr), -5);
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].wpadErr, -3);
  EXPECT_EQ(Read(-1, s), 0);
  EXPECT_EQ(Read(4, s), 0);
  EXPECT_EQ(WPADProbe(7, &type), WPAD_ERR_NO_CONTROLLER);
}

TEST_F(Pad, DisconnectDropsTheRemoteUntilTheScriptConnectsIt) {
  // Frame 0 connects, frames 1 to 3 are idle and frame 4 connects again.
  Load("0: connect\n*3\n0: connect\n");
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  PADHostParams p;
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_TRUE(p.motorOn);
  WPADDisconnect(0);
  // The parameters change at once, motor included, while the callback waits for the next frame.
  ASSERT_TRUE(PADHostGetParams(0, &p));
  EXPECT_FALSE(p.connected);
  EXPECT_FALSE(p.motorOn);
  EXPECT_EQ(gCalls.size(), 1u) << "the callback follows at the next frame";
  gFrame++;
  EXPECT_EQ(Read(0, s), 0);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[1].reason, WPAD_ERR_NO_CONTROLLER);
  WPADDisconnect(0);  // already away: nothing more
  // Frame 4, the second connect. A total of three callbacks also proves that the repeated
  // WPADDisconnect queued none.
  gFrame += 3;
  EXPECT_EQ(Read(0, s), 1);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[2].reason, WPAD_ERR_NONE);
}

TEST_F(Pad, SpeakerDataIsKeptPerChannelUntilTaken) {
  Load("0: connect\n");
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  const u8 a[3] = {1, 2, 3}, b[2] = {9, 8};
  const u8 big[21] = {};
  EXPECT_EQ(WPADSendStreamData(0, a, 3), WPAD_ERR_NONE);
  EXPECT_EQ(WPADSendStreamData(0, b, 2), WPAD_ERR_NONE);
  EXPECT_EQ(WPADSendStreamData(0, big, 21), WPAD_ERR_INVALID) << "longer than a report";
  EXPECT_EQ(WPADSendStreamData(0, nullptr, 2), WPAD_ERR_INVALID);
  EXPECT_EQ(WPADSendStreamData(1, a, 3), WPAD_ERR_NO_CONTROLLER) << "nothing connected there";
  EXPECT_EQ(WPADSendStreamData(4, a, 3), WPAD_ERR_NO_CONTROLLER);
  std::string bytes;
  // The two accepted sends are joined in order, 3 + 2 = 5 bytes; the refused ones add nothing.
  EXPECT_EQ(PADHostTakeStreamData(0, &bytes), 2u);
  EXPECT_EQ(bytes, std::string("\x01\x02\x03\x09\x08", 5));
  EXPECT_EQ(PADHostTakeStreamData(0, &bytes), 0u) << "taken once";
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(PADHostTakeStreamData(1, &bytes), 0u);
  EXPECT_EQ(PADHostTakeStreamData(-1, &bytes), 0u);
}

TEST_F(Pad, RecordingReadsBackAsTheSameFrames) {
  const char* script =
      "0: connect ext=nunchuk A stick=0.123456789,-1 acc=0.1,0.2,0.3 ptr=-0.3,0.7 hori=0.6,0.8 dist=1.5 rest\n"
      "0: B *3\n"
      "0: ext=unsupported nodata 2: connect ext=99 UP HOME samples=16 probe=transfer err=invalid\n"
      "2: disconnect\n"
      "*2\n";
  Load(script);
  std::string path = Test_TempDir("pad_record") + "/rec.txt";
  std::string err;
  // Started before the first read, so that the script's first frame, with its connect, is in the
  // recording.
  ASSERT_TRUE(PADHostStartRecording(path.c_str(), &err)) << err;
  // Results are stored frame by frame and, within a frame, channel by channel: entry i belongs to
  // frame i / WPAD_MAX_CONTROLLERS of the run. gFrame runs on between calls.
  auto play = [&](int frames) {
    std::vector<std::vector<KPADStatus>> seen;
    std::vector<s32> probes;
    for (int f = 0; f < frames; f++, gFrame++) {
      for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) {
        // Zeroed so that bytes KPADRead leaves alone are equal in both runs, as the samples are
        // compared with memcmp.
        KPADStatus s[16] = {};
        s32 n = Read(c, s);
        seen.emplace_back(s, s + n);
        probes.push_back(WPADProbe(c, nullptr));
      }
    }
    return std::make_pair(seen, probes);
  };
  // The script has 1 + 3 + 1 + 1 + 2 = 8 frames; the ninth covers the time after its end.
  auto first = play(9);
  PADHostStopRecording();
  auto calls = gCalls;

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("0: B *3"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("dist=1.5 rest\n"), std::string::npos) << "the screen's move of the pointer";
  // The replay must start from unconnected channels, as the first run did, or its connects would
  // not be the same events. gFrame need not go back, since a script counts its frames from when it
  // is loaded.
  KPADInit();
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; c++) KPADSetConnectCallback(c, RecordCall);
  gCalls.clear();
  ASSERT_TRUE(PADHostLoadScript(path.c_str(), &err)) << err;
  auto second = play(9);
  EXPECT_EQ(first.second, second.second);
  ASSERT_EQ(first.first.size(), second.first.size());
  for (size_t i = 0; i < first.first.size(); i++) {
    ASSERT_EQ(first.first[i].size(), second.first[i].size()) << i;
    for (size_t k = 0; k < first.first[i].size(); k++) {
      // A byte comparison asks the recorded text to restore each float exactly, 0.123456789
      // included.
      EXPECT_EQ(memcmp(&first.first[i][k], &second.first[i][k], sizeof(KPADStatus)), 0) << i;
    }
  }
  ASSERT_EQ(calls.size(), gCalls.size());
}

// A press is recorded with the flow state it came in; a replay whose press
// comes in another state says so once; other comments, and scripts without
// states, play as before.
TEST_F(Pad, PressesCarryTheirFlowStateAndAReplayOutOfStepSaysSoOnce) {
  Load("0: connect ext=nunchuk\n*2\nA *2\nA\n.\n1\n2\n");
  std::string path = Test_TempDir("pad_flow") + "/rec.txt";
  std::string err;
  ASSERT_TRUE(PADHostStartRecording(path.c_str(), &err)) << err;
  KPADStatus s[16];
  // One state for each script frame: A goes down in frame 3 (state 4), 1 in frame 7 (state 5) and
  // 2 in frame 8 (state 6).
  const s32 states[] = {3, 3, 3, 4, 4, 4, 5, 5, 6};
  for (s32 state : states) {
    // The state is set before the read because the read plays the frame, and the press takes the
    // state current at that moment.
    PADHostSetFlowState(state);
    Read(0, s);
    gFrame++;
  }
  PADHostStopRecording();
  const std::vector<u8> bytes = Test_ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("\n. *2\n0: A *3  # flow state 4\n.\n0: 1  # flow state 5\n0: 2  # flow state 6\n"), std::string::npos)
      << "a held button and an idle frame are no press\n"
      << text;

  // The recording played in step, then cut by one frame.
  const struct {
    const char* name;
    std::string script;
    size_t said;
  } cases[] = {
      {"in step", text, 0},
      {"a frame cut", std::string(text).replace(text.find(". *2"), 4, "."), 1},
      {"no states", "0: connect\n*2\nA *3 # a note\n.\n1 # flow state 9 (a note)\n2\n", 0},
  };
  // With a frame cut, A comes in frame 2, still in state 3 instead of 4, and 2 comes in frame 7,
  // in state 5 instead of 6: two mismatches but one message. In the last case "flow state 9 (a
  // note)" has text after the number and is not taken as a state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.script.c_str());
    testing::internal::CaptureStderr();
    for (s32 state : states) {
      PADHostSetFlowState(state);
      Read(0, s);
      gFrame++;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    size_t said = 0;
    for (size_t at = log.find("out of step"); at != std::string::npos; at = log.find("out of step", at + 1)) said++;
    EXPECT_EQ(c.said, said) << log;
  }
  // The flow state is not part of the fixture's reset, so it is put back here.
  PADHostSetFlowState(-1);
}

TEST_F(Pad, SettingsNameTheScriptAndTheRecording) {
  std::string dir = Test_TempDir("pad_settings");
  std::ofstream(dir + "/in.txt") << "1: connect A\n";
  Host_Settings().inputScript = dir + "/in.txt";
  Host_Settings().recordInput = dir + "/out.txt";
  KPADInit();
  KPADStatus s[16];
  EXPECT_EQ(Read(0, s), 0) << "the script replaces the default remote";
  ASSERT_EQ(Read(1, s), 1);
  EXPECT_EQ(s[0].hold, WPAD_BUTTON_A);
  // The recording is ended before its file is read back.
  PADHostStopRecording();
  std::ifstream rec(dir + "/out.txt");
  std::stringstream text;
  text << rec.rdbuf();
  EXPECT_NE(text.str().find("1: connect A"), std::string::npos) << text.str();

  // A bad script is reported and plays nothing; no script means one idle
  // remote with a Nunchuk on channel 0.
  std::ofstream(dir + "/bad.txt") << "1: connect\n1: A A\n";
  Host_Settings().inputScript = dir + "/bad.txt";
  Host_Settings().recordInput.clear();
  OSHostSetReportEnabled(false);
  KPADInit();
  OSHostSetReportEnabled(true);
  gFrame++;
  EXPECT_EQ(Read(1, s), 0);
  Host_Settings().inputScript = dir + "/missing.txt";
  std::string err;
  EXPECT_FALSE(PADHostLoadScript(Host_Settings().inputScript.c_str(), &err));
  EXPECT_NE(err.find("missing.txt"), std::string::npos);
  Host_Settings().inputScript.clear();
  KPADInit();
  gFrame++;
  ASSERT_EQ(Read(0, s), 1);
  EXPECT_EQ(s[0].devType, WPAD_DEV_NUNCHUK);
  EXPECT_EQ(s[0].hold, 0u);
}

TEST_F(Pad, LiveInputReplacesTheScriptAndIsRecorded) {
  Load("0: connect A *10\n");
  KPADStatus s[16];
  ASSERT_EQ(Read(0, s), 1);
  std::string path = Test_TempDir("pad_live") + "/live.txt";
  std::string err;
  ASSERT_TRUE(PADHostStartRecording(path.c_str(), &err)) << err;
  // The same struct, CONNECT event included, stays in force for three frames, yet the channel
  // connects once.
  PADHostChannelFrame live;
  live.event = PADHostChannelFrame::CONNECT;
  live.setExt = true;
  live.ext = WPAD_DEV_NUNCHUK;
  live.hold = WPAD_BUTTON_C;
  PADHostSetLive(1, &live);
  for (int f = 0; f < 3; f++) {
    gFrame++;
    ASSERT_EQ(Read(1, s), 1) << f;
    EXPECT_EQ(s[0].hold, WPAD_BUTTON_C);
    // Live input takes over its own channel only; the script still feeds channel 0.
    EXPECT_EQ(Read(0, s), 1);
  }
  EXPECT_EQ(gCalls.size(), 2u) << "the live connect fires once";
  PADHostSetLive(1, nullptr);
  // Without live input, channel 1 stays connected but idle, with its button released.
  gFrame++;
  EXPECT_EQ(Read(1, s), 1);
  EXPECT_EQ(s[0].hold, 0u);
  // The four recorded frames make three lines: the first holds the connects, the next two are
  // equal and fold into *2, and the last leaves out the idle channel 1.
  PADHostStopRecording();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // Begun mid-run: the first line reconnects channel 0 as it stood.
  EXPECT_NE(text.str().find("0: connect ext=remote A 1: connect ext=nunchuk C\n0: A 1: C *2\n0: A\n"),
            std::string::npos)
      << text.str();
}

TEST_F(Pad, SampleScriptsParse) {
  std::string dir = Test_SourceDir() + "/tests/data/input";
  for (const char* name : {"idle_nunchuk.txt", "walk_and_attack.txt", "two_players.txt"}) {
    std::string err;
    EXPECT_TRUE(PADHostLoadScript((dir + "/" + name).c_str(), &err)) << err;
  }
}

}  // namespace
