// The baker's command run in the test's own process (disc::RunBake, the code
// the bake program runs): a table's row costs its check, not a program's
// start with its engine. What the command writes to stdout and stderr is
// caught, as Test_RunCommand catches a program's.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/archetypes.h"
#include "components/descmgr.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "sound/soundmgr.h"
#include "tests/support/testutil.h"
#include "tools/bake/bake.h"

// args: the bake program's words ("disc", SRC, OUT). The managers the baker
// brings up and takes down (descriptors, archetypes, scripts, sound) must be
// down before; the process's reports are on after it. Allocates from the
// current heap.
inline Test_CommandRun BakeInProcess(std::vector<std::string> args) {
  if (DescMgr::GetHeap() || ArchetypeMgr::mpMgr || DScriptMgr::IsCreated() ||
      Keystone::Sound::SoundMgrSingleton::InstancePtr())
    return {-1, "the baker's managers are up already in this process"};
  std::vector<char*> argv{const_cast<char*>("bake")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FILE* caught = tmpfile();
  if (!caught) return {-1, "no file for the baker's output"};
  fflush(stdout);
  fflush(stderr);
  const int out = dup(1), err = dup(2);
  dup2(fileno(caught), 1);
  dup2(fileno(caught), 2);
  const int status = disc::RunBake((int)args.size() + 1, argv.data());
  fflush(stdout);
  fflush(stderr);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  OSHostSetReportEnabled(true);
  std::string output;
  rewind(caught);
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, caught)) > 0;) output.append(block, n);
  fclose(caught);
  return {status, output};
}

// The bake of the disc sources src into out, in this process.
inline Test_CommandRun BakeInProcess(const std::string& src, const std::string& out) {
  return BakeInProcess(std::vector<std::string>{"disc", src, out});
}
