// A recorded run of the game executable played twice side by side, each
// with its own drawing-thread count, NAND folder, log, saved frames and
// mixed sound, for the run tests; and the check that both runs agree. Also
// a recorded input with pauses put in, and a log's timed lines with its
// pauses taken out.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <sstream>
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

// An input file's lines (tools/inputs/<input>, or input, a path from /),
// one string of fields each (empty: idle).
inline std::vector<std::string> RecordedRuns_InputLines(const std::string& input) {
  const std::vector<u8> bytes = Test_ReadFile(input[0] == '/' ? input : Test_SourceDir() + "/tools/inputs/" + input);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t star = line.find('*');
    std::string fields = line.substr(0, star);
    fields.erase(fields.find_last_not_of(' ') + 1);
    if (fields == ".") fields.clear();
    lines.insert(lines.end(), star == std::string::npos ? 1 : atoi(line.c_str() + star + 1), fields);
  }
  return lines;
}

// Input lines as an input file, written to path.
inline bool RecordedRuns_WriteInput(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& fields : lines) text += (fields.empty() ? "." : fields) + "\n";
  return Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()));
}

// A pause: 1 beside the fields of input line `at` opens the pause menu and
// `frames` lines on the menu closes as the next 1 is let go; read from a
// log, `at` is the frame it began.
struct RecordedRuns_Pause {
  int at;
  int frames;
};

// The walk with its pauses (in order of their lines), each adding its frames
// to the input so that the world reads the walk's lines on the frames it
// moves: nothing is held while the menu is up but a one-line 1 on the line
// before the close; the line that closes it (the 1 let go: the world moves
// on that frame, after the overlay) holds the walk's next line, and the run
// state's first frame after it, where the world stands, holds that line
// again.
inline std::vector<std::string> RecordedRuns_WithPauses(const std::vector<std::string>& walk,
                                                        const std::vector<RecordedRuns_Pause>& pauses) {
  std::vector<std::string> out;
  size_t next = 0;
  for (size_t i = 0; i < walk.size(); i++) {
    if (next < pauses.size() && pauses[next].at == (int)i && i + 1 < walk.size()) {
      const std::string& after = walk[i + 1];
      out.push_back(walk[i].empty() ? "1" : walk[i] + " 1");
      out.insert(out.end(), pauses[next].frames - 2, "");
      out.push_back("1");
      out.push_back(after);
      out.push_back(after);
      i++;
      next++;
    } else {
      out.push_back(walk[i]);
    }
  }
  return out;
}

// The walk of tools/inputs/<input> with its pauses, played headless for
// frames with gxThreads drawing threads into "run-p" beside the run folder
// `beside` (a name of the same length: the save path is on the engine's
// heap); its log, or "" with the run's output in *failure.
inline std::string RecordedRuns_PlayPaused(const std::string& beside, const std::string& input,
                                           const std::vector<RecordedRuns_Pause>& pauses, int frames, int gxThreads,
                                           std::string* failure) {
  const std::string root = beside.substr(0, beside.rfind('/'));
  const std::string paused = root + "/paused.inp", dir = root + "/run-p";
  if (!RecordedRuns_WriteInput(paused, RecordedRuns_WithPauses(RecordedRuns_InputLines(input), pauses))) {
    *failure = "cannot write " + paused;
    return "";
  }
  const Test_CommandRun run = RecordedRuns_Play(dir, paused, frames, frames, gxThreads);
  const std::vector<u8> bytes = Test_ReadFile(dir + "/log");
  if (run.status != 0 || bytes.empty()) {
    *failure = run.output;
    return "";
  }
  return std::string(bytes.begin(), bytes.end());
}

// The pauses of a run's log: the frame each began (the switch 7 -> 10) and
// its frames (up to the switch back, 10 -> 7).
inline std::vector<RecordedRuns_Pause> RecordedRuns_LoggedPauses(const std::string& log) {
  std::vector<RecordedRuns_Pause> pauses;
  const std::string in = "ROZida::SwitchState 7 \xe2\x86\x92 10 (0) at frame ",
                    out = "ROZida::SwitchState 10 \xe2\x86\x92 7 (0) at frame ";
  for (size_t at = log.find(in); at != std::string::npos; at = log.find(in, at + 1)) {
    const int began = atoi(log.c_str() + at + in.size());
    const size_t back = log.find(out, at);
    pauses.push_back({began, back == std::string::npos ? -1 : atoi(log.c_str() + back + out.size()) - began});
  }
  return pauses;
}

// The log's lines stamped "at frame N" from the first line holding `from`
// up to the first holding `to` (both kept), each frame less the frames of
// the pauses begun before it, and without the pauses' own lines (the menu's
// call and the switches into and out of the pause).
inline std::vector<std::string> RecordedRuns_TimedLines(const std::string& log, const std::string& from,
                                                        const std::string& to,
                                                        const std::vector<RecordedRuns_Pause>& pauses) {
  std::vector<std::string> lines;
  std::istringstream in(log.substr(std::min(log.size(), log.find(from))));
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" at frame ");
    if (at == std::string::npos || line.find("7 \xe2\x86\x92 10 (0)") != std::string::npos ||
        line.find("10 \xe2\x86\x92 7 (0)") != std::string::npos)
      continue;
    const int stamped = atoi(line.c_str() + at + 10);
    int frame = stamped;
    for (const RecordedRuns_Pause& p : pauses) frame -= p.at < stamped ? p.frames : 0;
    const size_t end = line.find_first_not_of("0123456789", at + 10);
    lines.push_back(line.substr(0, at + 10) + std::to_string(frame) +
                    (end == std::string::npos ? "" : line.substr(end)));
    if (line.find(to) != std::string::npos) break;
  }
  return lines;
}

// Where two lists of lines first differ ("" when they are the same).
inline std::string RecordedRuns_FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); i++)
    if (i >= a.size() || i >= b.size() || a[i] != b[i])
      return "line " + std::to_string(i) + ": \"" + (i < a.size() ? a[i] : "") + "\" against \"" +
             (i < b.size() ? b[i] : "") + "\"";
  return "";
}
