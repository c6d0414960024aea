// A fixture preloaded (LD_PRELOAD) into a window run of the game executable:
// it pushes input events into SDL's queue at chosen frames, as a player at
// the keyboard, the mouse and a game pad would make them. QS_KEY_FEED names
// a file of lines ('#' starts a comment), ROUND counting the window's event
// polls: the window polls until the queue is empty once a frame, so a round
// is a frame.
//
//   ROUND down|up KEY            a key by SDL's name ("Space", "Left Shift")
//   ROUND down|up mouse BUTTON   left, middle or right
//   ROUND down|up pad BUTTON     a game-controller button by SDL's name ("a")
//   ROUND axis NAME VALUE        a game-controller axis ("rightx"), -1..1
//   ROUND move X Y               the mouse to window pixel X, Y
//   ROUND size W H               the window resized to W x H, as a user would
//
// Lines may stand in any order; those of one round are pushed in file order.
// A press wants its input up a round or more after it went down (both in one
// round hold it for no frame). The pad's events come as SDL delivers those of
// an opened game controller. A program started again by the home menu's
// reset (QS_RESETS set) ends before its main with the restart's exit code,
// 81, as a headless run's reset does: a row ends at its reset, and its log
// and recording are the first start's.

#include <SDL2/SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace {

struct FeedEvent {
  unsigned round;
  SDL_Event event;  // SDL_WINDOWEVENT: a resize to data1 x data2
};

std::vector<FeedEvent>* gEvents = nullptr;
size_t gNext = 0;
unsigned gRound = 0;
bool gInRound = false;
SDL_Window* gWindow = nullptr;

[[noreturn]] void Bad(const char* line) {
  fprintf(stderr, "keyfeed: bad line \"%s\"\n", line);
  exit(90);
}

Uint8 MouseButton(const char* name) {
  return !strcmp(name, "left")     ? SDL_BUTTON_LEFT
         : !strcmp(name, "middle") ? SDL_BUTTON_MIDDLE
         : !strcmp(name, "right")  ? SDL_BUTTON_RIGHT
                                   : 0;
}

// One line's event; false for a blank line. A bad line stops the run (a
// fixture fault).
bool ParseLine(const char* line, FeedEvent* out) {
  unsigned round = 0;
  char how[8] = {};
  int rest = 0;
  if (sscanf(line, " %u %7s %n", &round, how, &rest) < 2) return false;
  const char* arg = line + rest;
  SDL_Event& e = out->event;
  e = {};
  out->round = round;
  if (!strcmp(how, "move") || !strcmp(how, "size")) {
    int x = 0, y = 0;
    if (sscanf(arg, "%d %d", &x, &y) != 2) Bad(line);
    if (how[0] == 'm') {
      e.type = SDL_MOUSEMOTION;
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.type = SDL_WINDOWEVENT;
      e.window.data1 = x;
      e.window.data2 = y;
    }
    return true;
  }
  if (!strcmp(how, "axis")) {
    char name[32] = {};
    float v = 0.0f;
    if (sscanf(arg, "%31s %f", name, &v) != 2) Bad(line);
    const SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name);
    if (a == SDL_CONTROLLER_AXIS_INVALID || v < -1.0f || v > 1.0f) Bad(line);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = (Uint8)a;
    e.caxis.value = (Sint16)(v * 32767.0f);
    return true;
  }
  const bool down = !strcmp(how, "down");
  if (!down && strcmp(how, "up")) Bad(line);
  if (!strncmp(arg, "mouse ", 6)) {
    const Uint8 b = MouseButton(arg + 6);
    if (!b) Bad(line);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return true;
  }
  if (!strncmp(arg, "pad ", 4)) {
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(arg + 4);
    if (b == SDL_CONTROLLER_BUTTON_INVALID) Bad(line);
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = (Uint8)b;
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return true;
  }
  const SDL_Scancode key = SDL_GetScancodeFromName(arg);
  if (key == SDL_SCANCODE_UNKNOWN) Bad(line);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = key;
  e.key.keysym.sym = SDL_GetKeyFromScancode(key);
  return true;
}

// The feed by round, in file order within a round.
void LoadFeed() {
  gEvents = new std::vector<FeedEvent>;
  const char* path = getenv("QS_KEY_FEED");
  if (!path) return;
  FILE* f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "keyfeed: cannot read %s\n", path);
    exit(90);
  }
  char line[256];
  while (fgets(line, sizeof line, f)) {
    if (char* hash = strchr(line, '#')) *hash = 0;
    line[strcspn(line, "\r\n")] = 0;
    FeedEvent fe;
    if (ParseLine(line, &fe)) gEvents->push_back(fe);
  }
  fclose(f);
  std::stable_sort(gEvents->begin(), gEvents->end(),
                   [](const FeedEvent& a, const FeedEvent& b) { return a.round < b.round; });
}

__attribute__((constructor)) void EndAProgramStartedAgain() {
  if (getenv("QS_KEY_FEED") && getenv("QS_RESETS")) _exit(81);
}

}  // namespace

extern "C" SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  using CreateFn = SDL_Window* (*)(const char*, int, int, int, int, Uint32);
  static CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "SDL_CreateWindow"));
  gWindow = real(title, x, y, w, h, flags);
  return gWindow;
}

extern "C" int SDL_PollEvent(SDL_Event* event) {
  using PollFn = int (*)(SDL_Event*);
  static PollFn real = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
  if (!gEvents) LoadFeed();
  if (!gInRound) {
    gInRound = true;
    for (; gNext < gEvents->size() && (*gEvents)[gNext].round <= gRound; gNext++) {
      SDL_Event e = (*gEvents)[gNext].event;
      if (e.type == SDL_WINDOWEVENT) {
        if (gWindow) SDL_SetWindowSize(gWindow, e.window.data1, e.window.data2);
        continue;
      }
      const Uint32 id = gWindow ? SDL_GetWindowID(gWindow) : 0;
      if (e.type == SDL_MOUSEMOTION) e.motion.windowID = id;
      if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) e.button.windowID = id;
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) e.key.windowID = id;
      e.common.timestamp = SDL_GetTicks();
      SDL_PushEvent(&e);
    }
  }
  const int got = real(event);
  if (!got) {
    gInRound = false;
    gRound++;
  }
  return got;
}
