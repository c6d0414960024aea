// The game executable: reads the host flags, brings up the arena and the
// host's outputs (window, sound out, WAV file) and hands over to the
// engine's entry, Quickstep_Main, which never returns: the
// process ends at the frame limit (0) or in an OS exit call (restart,
// power-off, menu exits; see host/os.h). In a window run a restart (the home
// menu's "Reset", the reset button) starts the program again with the same
// arguments (the process replaces itself), as the console starts the disc
// again.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/brixrand.h"
#include "core/inplay.h"
#include "core/iopstreamer.h"
#include "host/dvd.h"
#include "host/hostout.h"
#include "host/hostsettings.h"
#include "host/os.h"
#include "host/pad.h"
#include "host/sc.h"
#include "host/vi.h"
#include "host/window.h"

namespace {

// What the remote's buttons do in play (the player's states, the menus),
// for --help; the README's controls table says the same.
const char kInPlay[] =
    "\nwhat the buttons do (the screens name the remote's buttons):\n"
    "  stick  move the hero; walk into a ladder to climb it (Sample city, Moves yard)\n"
    "  Z      jump and, at a ledge, pull up (Sample city, Moves yard; in the Proving\n"
    "         ground Z does nothing); in the Moves yard only: jump again off a wall,\n"
    "         grab a ledge in the air, held in the air: glide, and at a crank: take\n"
    "         it (the stick turns it)\n"
    "  B      attack (a punch, then a kick); held at a lever: use it; skip a cut-scene\n"
    "  A      attack (an uppercut, then a kick)\n"
    "  C      grab: take hold of a crate to push it (C again lets go; Sample city,\n"
    "         Moves yard) or grab a beast (shake to struggle; Moves yard); held:\n"
    "         block; in the air: shoot the web (Moves yard only)\n"
    "  1      pause (\"Paused\": \"Resume\", \"Restart from checkpoint\", \"Quit to title\",\n"
    "         \"Back to the start\"); on the title: the menu\n"
    "  PLUS   held by a point of interest: \"Look ahead\"\n"
    "  MINUS  tap: the camera back behind the hero; held: the stick swings the camera\n"
    "  HOME   the home menu: \"Close\"; \"Reset\" starts the game again (a window run\n"
    "         starts the program again; headless it ends with code 81); \"Return to\n"
    "         Menu\" ends the program (code 83). UP and DOWN light a button and Space\n"
    "         or Return takes it; a click takes the one under the mouse, the pad's A\n"
    "         the one under the right stick while it is out (else the lit one)\n"
    "  menus  UP and DOWN choose, A picks (\"Yes\"), B goes back (\"No\")\n";

char** gArgv;
// Set in the environment of a program started again by a reset: how many
// resets came before. Its log goes on after the earlier run's lines.
constexpr const char* kResetsVar = "QS_RESETS";

// A window run's reset (the restart hook): the window and sound close and
// the program starts again; returns only when it cannot (the caller then
// ends with the restart's exit code).
void StartAgain() {
  const char* before = getenv(kResetsVar);
  const int resets = before ? atoi(before) + 1 : 1;
  OSReport("quickstep: reset %d: the program starts again with the same arguments\n", resets);
  HostOut_Stop();
  PADHostStopRecording();
  setenv(kResetsVar, std::to_string(resets).c_str(), 1);
  fflush(nullptr);
  execv("/proc/self/exe", gArgv);
  perror("quickstep: start again after the reset");
}

// The arena is mapped before main (static construction may allocate), so
// other sizes take a fresh start of the program with the sizes in its
// environment.
void ApplyArenaSizes(const HostSettings& s, char** argv) {
  bool again = false;
  if (s.mem1MB && OSHostGetMem1Size() != s.mem1MB << 20) {
    setenv("QS_MEM1_MB", std::to_string(s.mem1MB).c_str(), 1);
    again = true;
  }
  if (s.mem2MB && OSHostGetMem2Size() != s.mem2MB << 20) {
    setenv("QS_MEM2_MB", std::to_string(s.mem2MB).c_str(), 1);
    again = true;
  }
  if (!again || getenv("QS_ARENA_RESTARTED")) return;
  setenv("QS_ARENA_RESTARTED", "1", 1);
  execv("/proc/self/exe", argv);
  perror("quickstep: restart with new arena sizes");
}

// The sample disc beside the program's bin/ folder, found from the program
// file itself, so that a start through PATH or a symbolic link finds it too.
std::string DefaultDisc(const char* argv0) {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path = n > 0 ? std::string(exe, (size_t)n) : std::string(argv0);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  return dir + "/../disc";
}

// Makes an output folder given by FLAG and its missing parents, as mkdir -p
// does; empty is no folder. False with a message naming what is wrong.
bool MakeFolder(const char* flag, const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  for (size_t at = 1; at <= dir.size(); at++) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) break;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    *error = std::string(flag) + ": " + dir + " is not a folder";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = std::string(flag) + ": cannot make or write the folder " + dir + ": " + strerror(errno);
    return false;
  }
  return true;
}

// Paths a run would otherwise find bad only after it started: the input
// script is read, the recording and the PNG folders made. False with a message.
bool CheckRunFiles(const HostSettings& s, std::string* error) {
  if (!s.inputScript.empty() && !PADHostLoadScript(s.inputScript.c_str(), error)) {
    *error = "--input: " + *error;
    return false;
  }
  if (!s.actedFile.empty()) {
    FILE* f = fopen(s.actedFile.c_str(), "w");
    if (!f) {
      *error = "--acted: cannot create " + s.actedFile + ": " + strerror(errno);
      return false;
    }
    fclose(f);
  }
  if (!s.recordInput.empty()) {
    FILE* f = fopen(s.recordInput.c_str(), "w");
    if (!f) {
      *error = "--record: cannot create " + s.recordInput + ": " + strerror(errno);
      return false;
    }
    fclose(f);
  }
  return MakeFolder("--png-dir", s.pngDir, error) && MakeFolder("--screenshot-dir", s.screenshotDir, error);
}

}  // namespace

int main(int argc, char** argv) {
  // Nothing reaches stderr but the program's own errors: the debug output
  // goes to the log file, or to stdout without one; none before the flags
  // and the disc are found good.
  OSHostSetReportConsole(0);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
      fputs(Host_Usage(), stdout);
      // The keys of a window run, so that a keyboard player knows which key
      // is the remote's A or B that the screens name.
      PADHostDefaultControls();
      printf("\nthe keys of a window run (--controls FILE changes them; one line an action:\n"
             "the remote's buttons, the Nunchuk stick, gestures and the window's keys):\n%s",
             PADHostControlsText().c_str());
      fputs(kInPlay, stdout);
      return 0;
    }
  }
  std::string error;
  if (!Host_ParseArgs(argc, argv, &error)) {
    fprintf(stderr, "quickstep: %s (--help lists the options)\n", error.c_str());
    return 2;
  }
  HostSettings& s = Host_Settings();
  if (s.discDir.empty()) s.discDir = DefaultDisc(argv[0]);
  if (!s.logFile.empty() && !OSHostSetLogFile(s.logFile.c_str(), getenv(kResetsVar) != nullptr)) {
    fprintf(stderr, "quickstep: cannot write the log file %s\n", s.logFile.c_str());
    return 2;
  }
  if (!DVDHostCheckDiscFolder(s.discDir.c_str(), &error) || !CheckRunFiles(s, &error)) {
    fprintf(stderr, "quickstep: %s\n", error.c_str());
    return 2;
  }
  if (s.logFile.empty()) OSHostSetReportConsole(1);
  InPlay_SetProcessKind("run");
  InPlay_SetReportPath(s.actedFile.c_str());
  Mem_HostInit();  // the heaps are up already if a static constructor allocated
  OSInit();
  ApplyArenaSizes(s, argv);

  // The window, sound out and WAV file; headless runs start no SDL.
  int exitCode = 0;
  if (!HostOut_Start(&error, &exitCode)) {
    fprintf(stderr, "quickstep: %s\n", error.c_str());
    return exitCode;
  }
  atexit(HostOut_Stop);
  // Frames nothing shows or writes are not drawn (the log and the written
  // frames stay the same): headless runs are several times faster.
  VIHostSetSkipUnseen(!s.window && !s.drawAll);
  if (s.window) {
    gArgv = argv;
    OSHostSetRestartHook(StartAgain);
  }
  // A disc file its loader refuses is a disc the drive cannot read.
  DVDHostSetBadFileIsReadError(true);
  if (HostOut_IsFrameClocked()) {
    // A repeatable run: the streams on the main thread, and the random
    // numbers from a fixed seed rather than the clock.
    streamHostSetInline(true);
    BrixRand_HostSetFixedSeed(true, 1);
  }

  OSReport("quickstep: disc %s, MEM1 %u KB at %p, MEM2 %u KB at %p\n", s.discDir.c_str(), OSHostGetMem1Size() >> 10,
           OSGetMEM1ArenaLo(), OSHostGetMem2Size() >> 10, OSGetMEM2ArenaLo());
  OSReport("quickstep: language %u, aspect %s, sound mode %u, progressive %u, frames %u\n", SCGetLanguage(),
           SCGetAspectRatio() ? "16:9" : "4:3", SCGetSoundMode(), SCGetProgressiveMode(), s.frames);

  Quickstep_Main();
}
