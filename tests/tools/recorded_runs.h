// A recorded run of the game executable played twice side by side, each
// with its own drawing-thread count, NAND folder, log, saved frames and
// mixed sound, for the run tests; and the check that both runs agree.
#pragma once

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

struct RecordedRuns {
  std::string dir[2];  // each holds log, png/ (every pngEvery-th frame) and run.wav
  Test_CommandRun run[2];
  std::string log[2];
};

// A name hash as the log prints it: "%08x" (a container's name), or with
// upper = true "0x%08X".
inline std::string RecordedRuns_Hash(const char* name, bool upper = false) {
  char text[16];
  snprintf(text, sizeof text, upper ? "0x%08X" : "%08x", Keystone::Crc32(name).Value());
  return text;
}

// The log line of the mission script sending message to object.
inline std::string RecordedRuns_Message(const char* message, const char* object) {
  return "world: message " + RecordedRuns_Hash(message) + " to " + RecordedRuns_Hash(object);
}

// The log's lines that tell of a name the disc does not hold (a name from
// data that finds nothing, a needed field left out: "Data: Error"; or a
// damage line naming what is "not on the disc"), one a line. A run of the
// genuine disc logs none.
inline std::string RecordedRuns_Lacks(const std::string& log) {
  std::string lines;
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find("Data: Error") != std::string::npos || line.find("not on the disc") != std::string::npos)
      lines += line + "\n";
  }
  return lines;
}

// One headless run of tools/inputs/<input> (or of input, a path from /) for
// frames at 60 frames a second with gxThreads drawing threads, written into
// dir; drawAll: every frame drawn, also those the run neither shows nor
// writes.
inline Test_CommandRun RecordedRuns_Play(const std::string& dir, const std::string& input, int frames,
                                         int pngEvery, int gxThreads, bool drawAll = false) {
  std::filesystem::create_directories(dir + "/png");
  return Test_RunCommand(BakedDisc_Program("quickstep", dir) + " --disc '" + BakedDisc() +
                         "' --fps 60 --frames " + std::to_string(frames) + " --gx-threads " +
                         std::to_string(gxThreads) + " --input '" +
                         (input[0] == '/' ? input : Test_SourceDir() + "/tools/inputs/" + input) +
                         "' --log '" + dir + "/log' --png-dir '" + dir + "/png' --png-every " +
                         std::to_string(pngEvery) + " --wav '" + dir + "/run.wav'" + (drawAll ? " --draw-all-frames" : ""));
}

// Both runs, the first with gxThreads[0] drawing threads and the second,
// at the same time, with gxThreads[1] (and every frame drawn when
// drawAllSecond), under a temporary folder of name.
inline RecordedRuns* RecordedRuns_PlayTwice(const char* name, const std::string& input, int frames, int pngEvery,
                                            const int gxThreads[2], bool drawAllSecond = false) {
  RecordedRuns* r = new RecordedRuns;
  std::string root = Test_TempDir(name);
  // Folder names of one length: the save path is kept on the engine's heap,
  // whose figures the log prints.
  for (int i = 0; i < 2; i++) r->dir[i] = root + (i ? "/run-b" : "/run-a");
  std::future<Test_CommandRun> second =
      std::async(std::launch::async, RecordedRuns_Play, r->dir[1], input, frames, pngEvery, gxThreads[1], drawAllSecond);
  r->run[0] = RecordedRuns_Play(r->dir[0], input, frames, pngEvery, gxThreads[0]);
  r->run[1] = second.get();
  for (int i = 0; i < 2; i++) {
    std::vector<u8> bytes = Test_ReadFile(r->dir[i] + "/log");
    r->log[i] = std::string(bytes.begin(), bytes.end());
  }
  return r;
}

// The second run ended well, and both gave the same log, naming nothing
// that the disc does not hold, and the same saved frames (at least
// minFrames of them).
inline void RecordedRuns_ExpectSame(const RecordedRuns& r, size_t minFrames) {
  ASSERT_EQ(0, r.run[1].status) << r.run[1].output;
  EXPECT_TRUE(r.log[0] == r.log[1]) << "the two runs' logs differ";
  EXPECT_EQ("", RecordedRuns_Lacks(r.log[0])) << "the genuine disc holds every name it gives";
  std::vector<std::string> frames;
  for (const auto& e : std::filesystem::directory_iterator(r.dir[0] + "/png")) frames.push_back(e.path().filename());
  EXPECT_GE(frames.size(), minFrames);
  for (const std::string& f : frames) {
    std::vector<u8> a = Test_ReadFile(r.dir[0] + "/png/" + f), b = Test_ReadFile(r.dir[1] + "/png/" + f);
    EXPECT_TRUE(!a.empty() && a == b) << f << " differs between the runs";
  }
}
