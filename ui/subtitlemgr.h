// SubtitleMgr: timed subtitle lines for movies, cut-scenes and voice-over.
// One localised string holds every line of a speech with its timing marks:
//   "{t}"  ends the current line, which lasts t seconds (the next starts
//          with 10 s);
//   "[t}"  gives the current line the end time t (its duration becomes t
//          minus the durations of the lines before it); the line goes on.
// At the end of the string a line with text is closed with its duration.
// At most 64 lines of 127 characters are kept; what lies beyond is dropped.
//
// The current line is drawn word-wrapped at the overlay's subtitle
// placement. One object behind SubtitleMgr::mpMgr; the script global
// "subtitlemgr" (method "start") reaches it. Main thread only.
#pragma once

#include "host/types.h"
#include "script/vm.h"

class SubtitleMgr {
 public:
  static constexpr int MAX_LINES = 64;
  static constexpr int LINE_SIZE = 128;
  static constexpr u32 GLOBAL = 0x4CB79315;  // "subtitlemgr"

  struct Line {
    f32 duration;  // seconds; 0 or less: shown until stopped
    char text[LINE_SIZE];
  };

  // Creates the singleton once and publishes the script global (when a
  // script manager exists). False when out of memory.
  static bool Create();
  static void Destroy();
  static void DestroyZephyrClass();

  // Parses the string of that id and shows its first line. A string that
  // gives no line changes nothing.
  static void Start(int stringId);
  // Parses text as Start does (the string's text).
  static void StartText(const char* text);
  static void Stop();
  static void SetFullWidthAvailable(int on);
  static void Update(float dt);
  // Queues the current line's drawing (bin 13) when show is non-zero.
  static void Render(int show);
  // The current line's text, or null when none is shown.
  static const char* CurrentText();

  // subtitlemgr:start('text_id').
  static void DStart(int nArgs, int resultSlot);

  static SubtitleMgr* mpMgr;

  s32 mCount;
  Line maLines[MAX_LINES];
  s32 mCurrent;  // -1: nothing shown
  f32 mElapsed;
  s32 mbFullWidth;

 private:
  SubtitleMgr();
  static void RenderCB(void*);
  static VM::VMObject* GetZephyrClass();
  static VM::VMObject* spClass;
};
