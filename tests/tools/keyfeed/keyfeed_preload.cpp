// A fixture preloaded (LD_PRELOAD) into a window run of the game executable:
// it pushes key events into SDL's queue at chosen frames, as a player at the
// keyboard would press them. QS_KEY_FEED names a file of "ROUND down|up KEY"
// lines (SDL key names, "Left Shift"; '#' starts a comment), ROUND counting
// the window's event polls: the window polls until the queue is empty once
// a frame, so a round is a frame. A press wants its key up a round or more
// after it went down (both in one round hold it for no frame).

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

namespace {

struct FeedKey {
  unsigned round;
  bool down;
  SDL_Scancode key;
};

std::vector<FeedKey>* gKeys = nullptr;
size_t gNext = 0;
unsigned gRound = 0;
bool gInRound = false;

// The feed in file order; a bad line stops the run (a fixture fault).
void LoadFeed() {
  gKeys = new std::vector<FeedKey>;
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
    unsigned round = 0;
    char how[8] = {};
    int name = 0;
    if (sscanf(line, " %u %7s %n", &round, how, &name) < 2) continue;
    const SDL_Scancode key = SDL_GetScancodeFromName(line + name);
    if (key == SDL_SCANCODE_UNKNOWN || (strcmp(how, "down") && strcmp(how, "up"))) {
      fprintf(stderr, "keyfeed: bad line \"%s\"\n", line);
      exit(90);
    }
    gKeys->push_back({round, !strcmp(how, "down"), key});
  }
  fclose(f);
}

}  // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
  using PollFn = int (*)(SDL_Event*);
  static PollFn real = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
  if (!gKeys) LoadFeed();
  if (!gInRound) {
    gInRound = true;
    for (; gNext < gKeys->size() && (*gKeys)[gNext].round <= gRound; gNext++) {
      const FeedKey& k = (*gKeys)[gNext];
      SDL_Event e = {};
      e.type = k.down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.state = k.down ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = k.key;
      e.key.keysym.sym = SDL_GetKeyFromScancode(k.key);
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
