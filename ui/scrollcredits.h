// ScrollCredits: the end credits. A credits text (".cre": 8-bit text, one
// credits line per CR LF line, with the escapes \h header, \l left, \r
// right and \\ a backslash) scrolls up the screen over a tinted backdrop in
// a ring of line records, each fading in at the bottom and out at the top.
// The layout comes from the "scrollcredits" desc. The text copy is kept
// apart from the singleton, as the file database's ".cre" handler hands it
// over whenever the file arrives. Main thread only.
#pragma once

#include <cstddef>

#include "host/types.h"

struct ScrollCreditsDesc {
  f32 textColor[3];  // 0..255 in the file, 0..1 after the fix-up
  f32 bgColor[3];
  f32 bgAlpha;
  char fileName[64];
  f32 scrollRate;  // screen heights per second
  f32 leftAlignX, rightAlignX;
  s32 numLines;  // line records in use, 3..27
  f32 fadeInStartY, fadeInEndY, fadeOutStartY, fadeOutEndY;
  u32 normalFont;
  f32 normalSizeX, normalSizeY;
  u32 headerFont;
  f32 headerSizeX, headerSizeY;
};
static_assert(sizeof(ScrollCreditsDesc) == 148);
static_assert(offsetof(ScrollCreditsDesc, numLines) == 104);

// Registers the "scrollcredits" desc type (21 entries).
void ScrollCreditsDesc_Register();
// Scales both colours from 0..255 to 0..1 (once per record).
void ScrollCreditsDesc_Fixup(void* record);

class ScrollCredits {
 public:
  static constexpr u32 DESC_TYPE = 0x304C95BB;  // "scrollcredits": desc name and type
  static constexpr int MAX_LINES = 27;
  // Host: the fastest "scrollrate" in screen heights per second; the
  // readers clamp a faster one.
  static constexpr float MAX_SCROLL_RATE = 10.0f;
  static constexpr int LINE_SIZE = 256;
  enum Style : u32 { STYLE_LEFT = 1, STYLE_RIGHT = 2, STYLE_HEADER = 4 };

  struct Line {
    u32 style;
    char text[LINE_SIZE];
    f32 y;
  };

  // Creates the singleton once: takes the desc (none: nothing is made,
  // reported), queues its credits file and fills the records with blanks
  // from the top of the screen down. A "numlines" outside 3..27 is clamped.
  static void Create();
  // Copies size bytes of credits text (replacing an earlier copy) and puts
  // the cursor at its start. When the copy cannot be made (reported) no
  // text is held.
  static void LoadCredits(const char* data, u32 size);
  // Scrolls by whole pixels of time; nothing until the text has arrived.
  static void Update(struct Input* input, float dt);
  // True once more than "numlines" records were refilled after the end of
  // the text; also true when there are no credits to show.
  static bool IsDone();
  // The alpha of a line at y: 0 outside the fade-in start and fade-out
  // end, ramping up to the fade-in end and down from the fade-out start.
  float LineAlpha(float y) const;
  // Queues the drawing (bin 13) when the singleton exists.
  static void Render();
  // Frees the text copy and the singleton.
  static void Destroy();

  static ScrollCredits* mpSC;
  static char* mpText;          // the copy, or null
  static const char* mpCursor;  // the next line to read
  static const char* mpEnd;     // one past the last byte

  const ScrollCreditsDesc* mpDesc;
  s32 mNumLines;
  Line maLines[MAX_LINES];
  f32 mTop;
  f32 mStepTime;  // seconds per pixel; 0: no scrolling
  f32 mSpacing;
  f32 mTime;
  s32 mEndRefills;

 private:
  ScrollCredits() = default;
  void Refill(Line* line);
  static void RenderCB(void*);
};
