// Window runs of the game executable fed by the preloaded input fixture
// (tests/tools/keyfeed: QS_KEYFEED_LIB names it, its header the feed's
// lines), their headless replays, and what a test reads from their logs.
// Each run has a home of its own in its folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

struct FeedRun {
  Test_CommandRun run;
  std::string log;
};

inline FeedRun Feed_ReadLog(const Test_CommandRun& run, const std::string& path) {
  const std::vector<u8> bytes = Test_ReadFile(path);
  return {run, std::string(bytes.begin(), bytes.end())};
}

// The game on the baked disc for frames frames, its log in dir/log.
inline std::string Feed_Quickstep(const std::string& dir, int frames) {
  return BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() + "' --gx-threads 1 --frames " +
         std::to_string(frames) + " --log '" + dir + "/log'";
}

// A window run (SDL's display-less video, sound on its dummy device) fed
// with feed (the fixture's lines), with the game's flags args, recorded
// into dir/rec.inp.
inline FeedRun Feed_InWindow(const std::string& dir, const std::string& feed, int frames, const std::string& args) {
  std::filesystem::create_directories(dir);
  Test_WriteFile(dir + "/feed", std::vector<u8>(feed.begin(), feed.end()));
  return Feed_ReadLog(Test_RunCommand("env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LD_PRELOAD='" +
                                      std::string(getenv("QS_KEYFEED_LIB")) + "' QS_KEY_FEED='" + dir + "/feed' " +
                                      Feed_Quickstep(dir, frames) + args + " --window --record '" + dir + "/rec.inp'"),
                      dir + "/log");
}

// A recording played headless at 60 frames a second into dir.
inline FeedRun Feed_Headless(const std::string& dir, const std::string& input, int frames) {
  std::filesystem::create_directories(dir);
  return Feed_ReadLog(Test_RunCommand(Feed_Quickstep(dir, frames) + " --fps 60 --input '" + input + "'"), dir + "/log");
}

// The log's state switches, "a → b (s) at frame N", in order.
inline std::vector<std::string> Feed_Switches(const std::string& log) {
  std::vector<std::string> out;
  const std::string mark = "ROZida::SwitchState ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
    out.push_back(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
  return out;
}

// A switch from (-1: any state) to among states (Feed_Switches).
inline bool Feed_HasSwitch(const std::vector<std::string>& states, int from, int to) {
  for (const std::string& s : states) {
    const size_t arrow = s.find("\xe2\x86\x92 ");
    if (arrow != std::string::npos && (from < 0 || atoi(s.c_str()) == from) && atoi(s.c_str() + arrow + 4) == to)
      return true;
  }
  return false;
}

inline size_t Feed_Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
  return n;
}
