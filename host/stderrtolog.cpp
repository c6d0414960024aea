// Host: library chatter moved from stderr into the log (see stderrtolog.h).

#include "host/stderrtolog.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "host/os.h"

HostStderrToLog::HostStderrToLog(const char* what) : mWhat(what) {
  fflush(stderr);
  char path[] = "/tmp/quickstep-stderr-XXXXXX";
  mCapture = mkstemp(path);
  if (mCapture < 0) return;  // nothing to capture into: stderr stays as it is
  unlink(path);
  mSaved = dup(2);
  if (mSaved < 0 || dup2(mCapture, 2) < 0) {
    if (mSaved >= 0) close(mSaved);
    close(mCapture);
    mSaved = mCapture = -1;
  }
}

HostStderrToLog::~HostStderrToLog() {
  if (mCapture < 0) return;
  fflush(stderr);
  dup2(mSaved, 2);
  close(mSaved);
  // Each line printed meanwhile, as one log line of its own.
  FILE* f = fdopen(mCapture, "r");
  if (!f) {
    close(mCapture);
    return;
  }
  rewind(f);
  char line[512];
  while (fgets(line, sizeof line, f)) {
    size_t n = 0;
    while (line[n] && line[n] != '\n') n++;
    line[n] = 0;
    if (n) OSReport("host: (%s library) %s\n", mWhat, line);
  }
  fclose(f);
}
