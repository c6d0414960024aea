// SubtitleMgr (see subtitlemgr.h): parsing the timed lines, stepping and
// drawing them, and the script class "subtitlemgr".

#include "ui/subtitlemgr.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/crc32.h"
#include "core/db.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptclass.h"
#include "ui/overlay.h"
#include "ui/overlaydesc.h"

// Turns one timed string into subtitle lines and shows them one after another through a single
// object. Start looks the string up and StartText parses it into the line table; Update then adds
// frame time and moves the index on, while Render queues a callback that draws the indexed line.
// An index of -1 means idle, and Update, Render and the callback all test for it. Create has to
// come first: without the object the calls do nothing, and the script method reports an error.
SubtitleMgr* SubtitleMgr::mpMgr = nullptr;
VM::VMObject* SubtitleMgr::spClass = nullptr;

namespace {

constexpr u32 kFont = 0x218568E4;
constexpr f32 kDefaultDuration = 10.0f;

// The text of a mark up to its closing brace (cut to 127 characters); the
// position after the brace, or the end of the string.
const char* ReadMark(const char* p, char* out) {
  int n = 0;
  while (*p && *p != '}') {
    if (n < SubtitleMgr::LINE_SIZE - 1) out[n++] = *p;
    p++;
  }
  out[n] = '\0';
  // An unclosed mark swallows the rest of the string. Returning the terminator itself, not the
  // position after it, is what stops Parse's loop.
  return *p ? p + 1 : p;
}

// Splits text into lines; their number (0 .. MAX_LINES).
int Parse(const char* text, SubtitleMgr::Line* lines) {
  int count = 0, len = 0;
  f32 duration = kDefaultDuration, before = 0.0f;
  char mark[SubtitleMgr::LINE_SIZE];
  // Also runs for a line without text, so "{3}" on its own gives a blank line of 3 s. len is at
  // most 127 here, which leaves room for the terminator.
  auto close = [&]() {
    if (count < SubtitleMgr::MAX_LINES) {
      lines[count].duration = duration;
      lines[count].text[len] = '\0';
      count++;
    }
    // The end time of the lines so far, which "[t}" is measured against: in "One{2}[5}Two" it is 2
    // when the 5 is read, so the second line lasts 3 s.
    before += duration;
    len = 0;
    duration = kDefaultDuration;
  };
  for (const char* p = text; *p && count < SubtitleMgr::MAX_LINES;) {
    const char c = *p;
    if (c == '{') {
      p = ReadMark(p + 1, mark);
      // A mark without a number leaves duration alone: "{}" closes the line with 10 s, or with
      // what an earlier "[t}" on it set.
      sscanf(mark, "%f", &duration);
      close();
    } else if (c == '[') {
      p = ReadMark(p + 1, mark);
      f32 end;
      if (sscanf(mark, "%f", &end) == 1) duration = end - before;
    } else {
      if (len < SubtitleMgr::LINE_SIZE - 1) lines[count].text[len++] = c;
      p++;
    }
  }
  if (len > 0 && count < SubtitleMgr::MAX_LINES) close();
  return count;
}

}  // namespace

SubtitleMgr::SubtitleMgr() : mCount(0), maLines(), mCurrent(-1), mElapsed(0.0f), mbFullWidth(0) {}

bool SubtitleMgr::Create() {
  if (mpMgr) return true;
  mpMgr = new (std::nothrow) SubtitleMgr();
  if (!mpMgr) return false;
  // A later call returns at the top, so the script global is set only if the VM exists when the
  // object is made.
  if (VM::IsCreated()) {
    if (VM::VMObject* cls = GetZephyrClass())
      if (VM::VMObject* t = VM::NewTable(cls)) VM::SetVarTable(GLOBAL, t);
  }
  return true;
}

void SubtitleMgr::Destroy() {
  delete mpMgr;
  mpMgr = nullptr;
}

namespace {

const ScriptClassRow kSubtitlemgrClassRows[] = {{"start", nullptr, 2, SubtitleMgr::DStart}};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kSubtitlemgrClassRowsListed("subtitlemgr", {kSubtitlemgrClassRows});

}  // namespace

VM::VMObject* SubtitleMgr::GetZephyrClass() {
  return ScriptClass_Build(&spClass, "subtitlemgr", kSubtitlemgrClassRows);
}

void SubtitleMgr::DestroyZephyrClass() { ScriptClass_Release(&spClass); }

void SubtitleMgr::Start(int stringId) { StartText(DB_GetString((u32)stringId)); }

void SubtitleMgr::StartText(const char* text) {
  SubtitleMgr* m = mpMgr;
  if (!m || !text) return;
  // Parsed aside, so that a string without lines leaves a run as it is.
  static Line parsed[MAX_LINES];
  const int n = Parse(text, parsed);
  if (n == 0) return;
  // maLines changes only after parsing, so text may point into it, as the result of CurrentText
  // does.
  memcpy(m->maLines, parsed, sizeof(Line) * (size_t)n);
  m->mCount = n;
  m->mCurrent = 0;
  m->mElapsed = 0.0f;
  OSReport("SubtitleMgr: starts %d line%s, the first \"%s\" for %g s\n", n, n == 1 ? "" : "s", m->maLines[0].text,
           (double)m->maLines[0].duration);
}

void SubtitleMgr::Stop() {
  if (!mpMgr) return;
  if (mpMgr->mCurrent >= 0) OSReport("SubtitleMgr: stopped at line %d\n", mpMgr->mCurrent + 1);  // Host: for the log
  mpMgr->mCurrent = -1;
}

void SubtitleMgr::SetFullWidthAvailable(int on) {
  if (mpMgr) mpMgr->mbFullWidth = on;
}

const char* SubtitleMgr::CurrentText() {
  SubtitleMgr* m = mpMgr;
  return m && m->mCurrent >= 0 ? m->maLines[m->mCurrent].text : nullptr;
}

void SubtitleMgr::Update(float dt) {
  SubtitleMgr* m = mpMgr;
  // A duration of 0 or less, such as -1 from "[1}" after 2 s of lines, holds the line until Stop
  // or another start.
  if (!m || m->mCurrent < 0 || m->maLines[m->mCurrent].duration <= 0.0f) return;
  m->mElapsed += dt;
  if (m->mElapsed <= m->maLines[m->mCurrent].duration) return;
  if (m->mCurrent >= m->mCount - 1) {
    m->mCurrent = -1;
    OSReport("SubtitleMgr: the last line has ended\n");  // Host: for the log
  } else {
    // The overshoot is dropped and a call advances one line at most: 2.04 s on a 2 s line starts
    // the next at 0.
    m->mElapsed = 0.0f;
    m->mCurrent++;
  }
}

void SubtitleMgr::Render(int show) {
  if (show && mpMgr && mpMgr->mCurrent >= 0) RenderObj_AddCB(13, 0, RenderCB, nullptr, nullptr);
}

void SubtitleMgr::RenderCB(void*) {
  SubtitleMgr* m = mpMgr;
  Overlay* o = Overlay::mpOverlay;
  // Tested again because Stop or Destroy may have come between the queueing and this call.
  if (!m || !o || m->mCurrent < 0) return;
  const auto* d = static_cast<const OverlayDesc*>(Overlay::SafeDesc());
  const f32 scale = d ? d->subtitleScale : 1.0f, spacing = d ? d->subtitleSpacing : 0.04f;
  const Line& line = m->maLines[m->mCurrent];
  GL_PushOrtho();
  glTextMgr::SetScale(scale, scale);
  glTextMgr::printWrapNowWithTime(o->mSubtitleX, o->mSubtitleY, spacing * ORTHO_H, o->mSubtitleW, 1, 1, 1, 1,
                                  (glTextBase::AlignFlags_t)o->mSubtitleAlign, 2, line.duration, m->mElapsed,
                                  Keystone::Crc32((int)kFont), "%s", line.text);
  glTextMgr::SetScale(1.0f, 1.0f);
  GL_PopOrtho();
}

void SubtitleMgr::DStart(int nArgs, int resultSlot) {
  // Set first, so that the error returns below also leave a result.
  VM::ReturnNil(resultSlot);
  if (!mpMgr) {
    VM::Error("Error, subtitlemgr doesn't exist");
    return;
  }
  const VM::VarType* id = ScriptArgs(nArgs, "SubtitleMgr::DStart").Arg(1);
  if (!VM::IsUserdata(id)) {
    VM::Error("Error: Syntax is subtitlemgr:start('text_id')");
    return;
  }
  Start((int)id->value);
}
