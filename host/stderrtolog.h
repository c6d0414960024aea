// Host: what libraries print on stderr by themselves, moved into the log.
// The sound and video libraries that SDL loads write to the process's
// stderr on their own ("ALSA lib ..." lines when there is no sound card, a
// runtime-folder warning when there is no display); stderr carries only the
// program's own lines, so those calls run inside a HostStderrToLog, and what
// the libraries printed meanwhile goes to the debug output instead.
// Main thread only; scopes do not nest.
#pragma once

class HostStderrToLog {
 public:
  // WHAT names the call in the log lines ("sound", "window").
  explicit HostStderrToLog(const char* what);
  ~HostStderrToLog();
  HostStderrToLog(const HostStderrToLog&) = delete;
  HostStderrToLog& operator=(const HostStderrToLog&) = delete;

 private:
  const char* mWhat;
  int mSaved = -1;    // the real stderr while the scope lasts
  int mCapture = -1;  // an unnamed file that takes what was printed
};
