// The game executable's host flags, run as a user runs it: --help names
// every flag the README lists, --window without a display ends with its own
// exit code and a message, bad input given at start (flags, the disc folder,
// an empty SYSTEM.CNF, the input, recording and output paths) stops the start with
// exit code 2 and a message, a SYSTEM.CNF of any other bytes boots, the default disc is found through a link and
// PATH, a clean start prints nothing on stderr, a headless run at a fixed
// frame rate repeats itself byte for byte (its home-menu ban sign too), ./run's default run shows
// the strap warning, --help says what each button does, and the home
// menu's "Reset" starts a window run again.

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "host/dvd.h"
#include "host/gx.h"
#include "host/os.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

// The game on the baked disc, with a home of its own (home, or a new one).
std::string Exe(const std::string& home = "") {
  return BakedDisc_Program("quickstep", home) + " --disc '" + BakedDisc() + "'";
}

TEST(QuickstepExe, HelpNamesEveryReadmeFlag) {
  Test_CommandRun help = Test_RunCommand(Exe() + " --help");
  ASSERT_EQ(0, help.status);
  std::vector<u8> readme = Test_ReadFile(Test_SourceDir() + "/README.md");
  std::string text(readme.begin(), readme.end());
  std::regex flag("\\| `(--[a-z0-9-]+)");
  int n = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), flag); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    EXPECT_NE(std::string::npos, help.output.find("  " + name)) << name;
    n++;
  }
  EXPECT_GT(n, 15);
  // The default keys, the remote's A and B among them.
  EXPECT_NE(std::string::npos, help.output.find("\nA = Space, mouse left, pad a\n")) << help.output;
  EXPECT_NE(std::string::npos, help.output.find("\nB = F, mouse right")) << help.output;
}

// What each button does in play, on the button's own lines of --help.
TEST(QuickstepExe, HelpSaysWhatEachButtonDoes) {
  Test_CommandRun help = Test_RunCommand(Exe() + " --help");
  ASSERT_EQ(0, help.status);
  const size_t from = help.output.find("what the buttons do");
  ASSERT_NE(std::string::npos, from) << help.output;
  // A button's text: its line and the indented lines that go on from it.
  auto text = [&](const std::string& button) {
    const size_t at = help.output.find("\n  " + button + " ", from);
    if (at == std::string::npos) return std::string();
    size_t end = at + 1;
    do end = help.output.find('\n', end + 1);
    while (end != std::string::npos && help.output.compare(end + 1, 9, "         ") == 0);
    return help.output.substr(at, end - at);
  };
  const struct {
    const char* button;
    const char* action;
  } kActions[] = {{"stick", "move"},
                  {"Z", "jump"},
                  {"Z", "ledge"},
                  {"B", "attack"},
                  {"B", "lever"},
                  {"A", "attack"},
                  {"C", "grab"},
                  {"C", "crate"},
                  {"C", "block"},
                  {"C", "web"},
                  {"1", "pause"},
                  {"PLUS", "\"Look ahead\""},
                  {"MINUS", "camera"},
                  {"HOME", "\"Reset\""},
                  {"HOME", "\"Return to"},
                  {"menus", "\"Yes\""},
                  // The worlds whose missions allow the moves.
                  {"Z", "Proving\n         ground Z does nothing"},
                  {"Z", "Moves yard only: jump again off a wall"},
                  {"Z", "glide"},
                  {"C", "web (Moves yard only)"},
                  {"stick", "(Sample city, Moves yard)"}};
  for (const auto& a : kActions)
    EXPECT_NE(std::string::npos, text(a.button).find(a.action)) << a.button << ": " << a.action << "\n" << help.output;
}

TEST(QuickstepExe, WindowWithoutADisplayFailsWithItsOwnCode) {
  Test_CommandRun run =
      Test_RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Exe() + " --window --frames 3");
  EXPECT_EQ(3, run.status) << run.output;
  EXPECT_NE(std::string::npos, run.output.find("--window needs a display")) << run.output;
}

// What SDL's libraries print by themselves (no sound card, no runtime
// folder) goes to the log, not to stderr: a window run on SDL's dummy
// video, with and without a sound driver asked for, says nothing there; it
// writes no frames unless asked, and its clean end reports no error.
TEST(QuickstepExe, AWindowRunKeepsStderrForTheGamesOwnLines) {
  std::string dir = Test_TempDir("quickstep_window");
  const char* const kSound[] = {"SDL_AUDIODRIVER=dummy", "-u SDL_AUDIODRIVER"};
  for (const char* sound : kSound) {
    SCOPED_TRACE(sound);
    Test_CommandRun run =
        Test_RunCommand("( cd '" + dir + "' && env -u XDG_RUNTIME_DIR " + sound + " SDL_VIDEODRIVER=dummy " + Exe() +
                        " --window --fps 60 --frames 30 --log run.log 2>stderr )");
    EXPECT_EQ(0, run.status) << run.output;
    std::vector<u8> err = Test_ReadFile(dir + "/stderr");
    EXPECT_TRUE(err.empty()) << std::string(err.begin(), err.end());
    std::vector<u8> log = Test_ReadFile(dir + "/run.log");
    std::string text(log.begin(), log.end());
    EXPECT_NE(std::string::npos, text.find("host: window on dummy")) << text;
    EXPECT_EQ(std::string::npos, text.find("units still held: their memory goes")) << text;
  }
  EXPECT_EQ(0, Test_RunCommand("test -z \"$(find '" + dir + "' -name '*.png')\"").status);
}

TEST(QuickstepExe, AnUnwritableWavFileIsRefusedBeforeTheGameStarts) {
  Test_CommandRun bad = Test_RunCommand(Exe() + " --frames 1 --wav /nonexistent/dir/x.wav");
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.output.find("cannot write the WAV file")) << bad.output;
}

// Each bad start ends with code 2 and one message naming the problem, before
// the game starts.
TEST(QuickstepExe, BadInputIsRefusedAtStartWithAMessage) {
  std::string dir = Test_TempDir("quickstep_refuse");
  std::string disc = BakedDisc();
  auto copyDisc = [&](const char* name) {
    std::string to = dir + "/" + name;
    EXPECT_EQ(0, Test_RunCommand("cp -r '" + disc + "' '" + to + "'").status);
    return to;
  };
  std::string noCnf = copyDisc("nocnf");
  EXPECT_EQ(0, Test_RunCommand("rm '" + noCnf + "/SYSTEM.CNF'").status);
  std::string emptyCnf = copyDisc("emptycnf");
  EXPECT_EQ(0, Test_RunCommand(": > '" + emptyCnf + "/SYSTEM.CNF'").status);
  std::string badTable = copyDisc("badtable");
  EXPECT_EQ(0, Test_RunCommand("printf 'X' | dd of='" + badTable + "/" + DVD_HOST_TABLE_NAME +
                               "' bs=1 seek=40 conv=notrunc 2>/dev/null")
                   .status);
  std::string empty = dir + "/empty";
  EXPECT_EQ(0, Test_RunCommand("mkdir -p '" + empty + "' && printf 'garbage\n' > '" + dir + "/garbage.inp'").status);
  std::string exe = BakedDisc_Program("quickstep") + " --frames 1";
  std::string withDisc = exe + " --disc '" + disc + "'";
  struct Case {
    std::string args;
    std::string message;
  } cases[] = {
      {withDisc + " --frobnicate", "unknown option --frobnicate"},
      {withDisc + " --mem1 8", "--mem1: megabytes from 50 to 568"},
      {withDisc + " --mem1 512 --mem2 512", "together they may have at most 768"},
      {exe + " --disc '" + empty + "'", "is empty"},
      {exe + " --disc '" + Test_SourceDir() + "/disc'", "holds the disc's sources"},
      {exe + " --disc '" + noCnf + "'", "has no SYSTEM.CNF"},
      {exe + " --disc '" + emptyCnf + "'", "/SYSTEM.CNF is empty"},
      {exe + " --disc '" + badTable + "'", "disc.table is damaged (its checksum differs); the disc cannot be read"},
      {withDisc + " --input '" + dir + "/nosuch.inp'", "nosuch.inp: cannot read the input script"},
      {withDisc + " --input '" + dir + "/garbage.inp'", "garbage.inp:1:"},
      {withDisc + " --record '" + dir + "/no/such/dir/rec.inp'", "--record: cannot create"},
      {withDisc + " --png-dir '" + dir + "/garbage.inp/frames'", "--png-dir: cannot make or write"},
      {withDisc + " --png-dir '" + dir + "/garbage.inp'", "--png-dir: " + dir + "/garbage.inp is not a folder"},
      {withDisc + " --screenshot-dir '" + dir + "/garbage.inp'",
       "--screenshot-dir: " + dir + "/garbage.inp is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Test_CommandRun r = Test_RunCommand(c.args);
    EXPECT_EQ(2, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.message)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Memory Init")) << r.output;  // stopped before the engine
  }
}

// The input scripts' writer (tools/inputs/inputsteps.py) writes only lines
// the game takes: a step of no frames, printed or written to a file, is
// left out (a repeat of *0 is refused).
TEST(QuickstepExe, TheInputStepsWriterWritesOnlyLinesTheGameTakes) {
  const std::string dir = Test_TempDir("quickstep_steps");
  const std::string steps = "import sys; sys.path.insert(0, '" + Test_SourceDir() +
                            "/tools/inputs'); import inputsteps as p; p.note('none'); p.hold('A', 0); p.idle(0); "
                            "p.press('A', 2); p.hold('B', 3); ";
  for (const std::string& write :
       {"p.write(['printed'])\" > '" + dir + "/printed.inp'", "p.write_file('" + dir + "/file.inp', ['written'])\""}) {
    SCOPED_TRACE(write);
    const char* python = getenv("QS_PYTHON");
    ASSERT_EQ(0, Test_RunCommand(std::string(python ? python : "python3") + " -c \"" + steps + write).status);
  }
  for (const char* name : {"printed.inp", "file.inp"}) {
    SCOPED_TRACE(name);
    const Test_CommandRun r = Test_RunCommand(BakedDisc_Program("quickstep") + " --frames 1 --disc '" + BakedDisc() +
                                              "' --input '" + dir + "/" + name + "'");
    EXPECT_EQ(0, r.status) << r.output;
  }
}

// A clean start and --help leave stderr empty; --png-dir makes its folder;
// started through a link in another folder, or found on PATH, the program
// finds the disc beside its own bin/ folder.
TEST(QuickstepExe, ACleanStartFindsItsDiscAndSaysNothingOnStderr) {
  std::string dir = Test_TempDir("quickstep_clean");
  std::string bin = BakedDisc_BinDir();
  std::string err = dir + "/stderr";
  Test_CommandRun help = Test_RunCommand("( " + BakedDisc_Program("quickstep") + " --help 2>'" + err + "' )");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.output.find("usage: quickstep"));
  EXPECT_TRUE(Test_ReadFile(err).empty()) << std::string(Test_ReadFile(err).begin(), Test_ReadFile(err).end());

  EXPECT_EQ(0, Test_RunCommand("ln -s '" + bin + "/quickstep' '" + dir + "/qs'").status);
  Test_CommandRun link =
      Test_RunCommand("( cd '" + dir + "' && " + Test_Home() + "./qs --frames 2 --png-dir new/frames --log run.log 2>'" + err + "' )");
  EXPECT_EQ(0, link.status) << link.output;
  EXPECT_TRUE(link.output.empty()) << link.output;  // the debug output went to the log
  EXPECT_TRUE(Test_ReadFile(err).empty()) << std::string(Test_ReadFile(err).begin(), Test_ReadFile(err).end());
  EXPECT_FALSE(Test_ReadFile(dir + "/new/frames/frame000002.png").empty());
  std::vector<u8> log = Test_ReadFile(dir + "/run.log");
  EXPECT_NE(std::string::npos, std::string(log.begin(), log.end()).find("host: 2 frames done"));

  Test_CommandRun path =
      Test_RunCommand("( cd '" + dir + "' && " + Test_Home() + "PATH='" + bin + "':\"$PATH\" quickstep --frames 1 2>'" + err + "' )");
  EXPECT_EQ(0, path.status) << path.output;
  EXPECT_NE(std::string::npos, path.output.find("host: 1 frames done")) << path.output;  // to stdout without --log
  EXPECT_TRUE(Test_ReadFile(err).empty()) << std::string(Test_ReadFile(err).begin(), Test_ReadFile(err).end());
}

// A boot file its loader refuses: the disc-error screen for the rest of the
// run, and the run's own exit code when its frames are done.
TEST(QuickstepExe, ADamagedDiscEndsTheRunWithItsOwnCode) {
  std::string dir = Test_TempDir("quickstep_damaged");
  std::string disc = dir + "/disc";
  ASSERT_EQ(0, Test_RunCommand("cp -r '" + BakedDisc() + "' '" + disc + "' && truncate -s 1000 '" + disc +
                               "/global/global.wii'")
                   .status);
  Test_CommandRun r = Test_RunCommand(BakedDisc_Program("quickstep") + " --fps 60 --frames 90 --disc '" + disc + "'");
  EXPECT_EQ(4, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("DVD: the disc file global/global.wii is damaged")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("the disc has damaged files")) << r.output;
}

// The sample SYSTEM.CNF with an end-of-file byte (0x1A) after it, as some
// editors write one: the game boots on the keys it finds.
TEST(QuickstepExe, ASystemCnfWithAnEndOfFileByteBoots) {
  std::vector<u8> cnf = Test_ReadFile(BakedDisc() + "/SYSTEM.CNF");
  ASSERT_FALSE(cnf.empty());
  cnf.push_back(0x1A);
  const std::string disc = BakedDisc_Copy("quickstep_cnf_eof", {{"SYSTEM.CNF", cnf}});
  ASSERT_FALSE(disc.empty());
  Test_CommandRun r = Test_RunCommand(BakedDisc_Program("quickstep") + " --fps 60 --frames 30 --disc '" + disc + "'");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("system.cnf parsed (BASLUS-12345, video ntsc)")) << r.output;
}

// Plays input twice at 60 frames a second, headless, into dir/a and dir/b:
// frames frames, every every-th written, and the log.
void PlayTwice(const std::string& dir, const std::string& input, int frames, int every) {
  for (const char* run : {"a", "b"}) {
    std::string out = dir + "/" + run;
    Test_CommandRun r =
        Test_RunCommand("rm -rf '" + out + "' && mkdir -p '" + out + "' && " + Exe() + " --fps 60 --frames " +
                        std::to_string(frames) + " --png-every " + std::to_string(every) + " --input '" + input +
                        "' --png-dir '" + out + "' --log '" + out + "/log'");
    ASSERT_EQ(0, r.status) << r.output;
  }
}

// Loading races the frames unless the drive, the stream reader and the sound
// follow the frame clock: the boot files then arrive on a different frame
// from run to run.
TEST(QuickstepExe, AFixedRateHeadlessRunRepeatsItsFramesAndLog) {
  std::string dir = Test_TempDir("quickstep_repeat");
  std::string input = Test_SourceDir() + "/tools/inputs/title_new_game.inp";
  PlayTwice(dir, input, 120, 40);
  if (HasFatalFailure()) return;
  for (const char* name : {"log", "frame000040.png", "frame000080.png", "frame000120.png"}) {
    std::vector<u8> a = Test_ReadFile(dir + "/a/" + name), b = Test_ReadFile(dir + "/b/" + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name;
  }
}

// HOME on the loading screen after the first start's question, where the
// game forbids the home menu: its ban sign fades in, holds and fades out on
// the frame clock, so two runs draw it alike on every frame.
TEST(QuickstepExe, TheHomeMenusBanSignRepeatsInAFixedRateHeadlessRun) {
  std::string dir = Test_TempDir("quickstep_ban");
  std::string script = "connect ext=nunchuk\n";
  for (int i = 0; i < 6; i++) script += ". *89\n1\n";
  script += ". *60\nHOME\n";
  ASSERT_TRUE(Test_WriteFile(dir + "/ban.inp", std::vector<u8>(script.begin(), script.end())));
  PlayTwice(dir, dir + "/ban.inp", 760, 5);
  if (HasFatalFailure()) return;
  for (int frame = 600; frame <= 760; frame += 5) {
    char name[32];
    snprintf(name, sizeof name, "frame%06d.png", frame);
    std::vector<u8> a = Test_ReadFile(dir + "/a/" + name), b = Test_ReadFile(dir + "/b/" + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_TRUE(a == b) << name;
  }
  EXPECT_TRUE(Test_ReadFile(dir + "/a/log") == Test_ReadFile(dir + "/b/log"));
}

// ./run without arguments plays 120 frames headless at 60 frames a second
// and keeps every 30th: the boot's reads are done by frame 90, so its last
// two frames show the strap warning (a light picture, fading in), not black.
TEST(QuickstepExe, TheRunScriptsDefaultRunShowsTheStrapWarning) {
  const std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/run");
  const std::string text(script.begin(), script.end());
  ASSERT_NE(std::string::npos, text.find("args+=(--fps 60)"));
  ASSERT_NE(std::string::npos, text.find("args+=(--frames 120)"));
  const std::string dir = Test_TempDir("quickstep_default");
  Test_CommandRun r =
      Test_RunCommand("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && " + Exe(dir) +
                      " --frames 120 --fps 60 --png-dir '" + dir + "' --png-every 30 --log '" + dir + "/log'");
  ASSERT_EQ(0, r.status) << r.output;
  for (const char* name : {"frame000090.png", "frame000120.png"}) {
    std::vector<u8> rgba;
    u32 w = 0, h = 0;
    ASSERT_TRUE(GXHostReadPNG((dir + "/" + name).c_str(), &rgba, &w, &h)) << name;
    size_t light = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) light += rgba[i] > 64 && rgba[i + 1] > 64 && rgba[i + 2] > 64;
    EXPECT_GT(light, (size_t)w * h / 2) << name << " is not the strap warning";
  }
}

// Presses 1 through the warnings and the first start's question; then HOME,
// DOWN to "Reset" and A while the boot movie plays (from frame 889, some
// 840 lines in), and again twice later on the title should that press have
// come while the menu was forbidden (which shows its ban instead).
std::string ResetScript() {
  std::string s = "connect ext=nunchuk\n";
  for (int i = 0; i < 6; i++) s += ". *89\n1\n";
  for (int wait : {328, 580, 580}) s += ". *" + std::to_string(wait) + "\nHOME\n. *9\nDOWN\n. *9\nA\n";
  return s;
}

// The home menu's "Reset" in a window (SDL's display-less video): the program
// starts again with the same arguments, its log going on, and the warnings
// come again within 10 s of game time; headless, the reset ends the run
// with its code.
// Some 1,000 frames in a window at 60 a second: run by the ctest entry
// "reset" (which sets QS_RESET) on the optimised build, skipped elsewhere.
TEST(ResetWindow, ResetStartsAWindowRunAgain) {
  if (!getenv("QS_RESET")) GTEST_SKIP() << "run by the ctest entry \"reset\"";
  const std::string dir = Test_TempDir("quickstep_reset");
  const std::string script = ResetScript(), input = dir + "/reset.inp", log = dir + "/run.log";
  ASSERT_TRUE(Test_WriteFile(input, std::vector<u8>(script.begin(), script.end())));
  const std::string prepare = "rm -rf '" + dir + "/nand' '" + log + "'; ";
  const std::string args = " --fps 60 --input '" + input + "' --log '" + log + "'";
  const std::string warnings = "grep -c 'SwitchState 0 .* 35 (' '" + log + "' 2>/dev/null";
  Test_CommandRun window = Test_RunCommand(
      "{ " + prepare + "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + Exe(dir + "/nand") + args +
      " --window --mute --frames 0 & pid=$!; "
      "until grep -q 'call -> OSRestart' '" +
      log +
      "' 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.1; done; "
      "t0=$(date +%s%N); "
      "until [ \"$(" +
      warnings +
      ")\" -ge 2 ] 2>/dev/null || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done; "
      "echo \"reset to warnings: $(( ($(date +%s%N) - t0) / 1000000 )) ms\"; kill -TERM $pid; wait $pid; }");
  std::vector<u8> bytes = Test_ReadFile(log);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(OS_EXIT_SHUTDOWN, window.status) << window.output << text;
  const size_t reset = text.find("quickstep: reset 1: the program starts again with the same arguments");
  ASSERT_NE(std::string::npos, reset) << text;
  EXPECT_EQ(std::string::npos, text.find("quickstep: reset 2")) << text;
  // One start after the reset, which shows the warnings again.
  const size_t start = text.find("quickstep: disc ", reset);
  ASSERT_NE(std::string::npos, start) << text;
  EXPECT_EQ(std::string::npos, text.find("quickstep: disc ", start + 1)) << text;
  const size_t warned = text.find("SwitchState 0 \xe2\x86\x92 35 (", start);
  ASSERT_NE(std::string::npos, warned) << text;
  // Within 10 s of game time: a frame count, which a busy machine does not
  // stretch as it does the clock (the wall-clock time is in the output).
  std::smatch frame;
  const std::string line = text.substr(warned, text.find('\n', warned) - warned);
  ASSERT_TRUE(std::regex_search(line, frame, std::regex("at frame (\\d+)"))) << line;
  EXPECT_LE(std::stoi(frame[1]), 600) << window.output;

  Test_CommandRun headless = Test_RunCommand(prepare + Exe(dir + "/nand") + args + " --frames 1500");
  EXPECT_EQ(OS_EXIT_RESTART, headless.status) << headless.output;
}

}  // namespace
