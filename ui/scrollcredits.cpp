// ScrollCredits (see scrollcredits.h): the desc type, reading credits lines
// with their escapes, the scrolling ring of line records and its drawing.

#include "ui/scrollcredits.h"

#include <cstring>
#include <new>

#include "components/descmgr.h"
#include "components/namedrecords.h"
#include "core/brixheap.h"
#include "core/crc32.h"
#include "core/db.h"
#include "gfx/draw.h"
#include "gfx/gl.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "gfx/rendermgr.h"
#include "gfx/wiigl_new.h"
#include "host/os.h"
#include "ui/overlay.h"

// Scrolls credits text through a fixed ring of line records. Create finds the description, sets up
// the single instance and requests the file; LoadCredits keeps its own copy of the bytes; Update
// moves the records and refills those that pass the end from the text cursor. Render only queues
// RenderCB, which draws. Instance and text are separate statics: scrolling needs both, and Destroy
// releases both.
ScrollCredits* ScrollCredits::mpSC = nullptr;
char* ScrollCredits::mpText = nullptr;
// Points into mpText and only moves forward while lines are read. The text has no terminator, so
// mpEnd must bound the reading.
const char* ScrollCredits::mpCursor = nullptr;
const char* ScrollCredits::mpEnd = nullptr;

namespace {

constexpr u32 kNormalFont = 0x218568E4;
constexpr u32 kHeaderFont = 0xD3FBE249;
// Must equal the number of entries BuildTable writes, group headings included, since it sizes
// gFields and is the count given to DescMgr.
constexpr int kFieldCount = 21;

DescriptorEntry gFields[kFieldCount];

#define OFS(f) (u32) offsetof(ScrollCreditsDesc, f)

void BuildTable() {
  int n = 0;
  auto F = [&n](const char* tag, u32 offset, f32 def) { gFields[n++] = DescEntry_Float(DESC_FLOAT, tag, offset, def); };
  gFields[n++] = DescEntry_Group("settings", 0);
  gFields[n++] = DescEntry_Vector("textcolor", OFS(textColor), 0, 0, 0);
  gFields[n++] = DescEntry_Vector("bgcolor", OFS(bgColor), 0, 0, 0);
  F("bgalpha", OFS(bgAlpha), 0.7f);
  gFields[n++] = DescEntry_Sized(DESC_TEXT, "filename", OFS(fileName), sizeof(ScrollCreditsDesc::fileName));
  F("scrollrate", OFS(scrollRate), 0.2f);
  // Replaces the entry just added with a ranged one rather than adding another, so the count is
  // unchanged.
  gFields[n - 1] = DescEntry_Ranged(gFields[n - 1], 0.0f, ScrollCredits::MAX_SCROLL_RATE);
  F("leftalignx", OFS(leftAlignX), 0.1f);
  F("rightalignx", OFS(rightAlignX), 0.9f);
  gFields[n++] = DescEntry_Ranged(DescEntry_Int(DESC_INT, "numlines", OFS(numLines), 0), 3, ScrollCredits::MAX_LINES);
  gFields[n++] = DescEntry_Group("fading", 0);
  F("fadeinstarty", OFS(fadeInStartY), 0.05f);
  F("fadeinendy", OFS(fadeInEndY), 0.2f);
  F("fadeoutstarty", OFS(fadeOutStartY), 0.8f);
  F("fadeoutendy", OFS(fadeOutEndY), 0.95f);
  gFields[n++] = DescEntry_Group("fonts", 0);
  gFields[n++] = DescEntry_Int(DESC_CRC, "normal", OFS(normalFont), 0);
  F("normalsizex", OFS(normalSizeX), 1.0f);
  F("normalsizey", OFS(normalSizeY), 1.0f);
  gFields[n++] = DescEntry_Int(DESC_CRC, "header", OFS(headerFont), 0);
  F("headersizex", OFS(headerSizeX), 1.0f);
  F("headersizey", OFS(headerSizeY), 1.0f);
}

#undef OFS

// Copies one credits line from p (before end) into line, applying the
// escapes; returns the start of the next line.
const char* ReadLine(const char* p, const char* end, ScrollCredits::Line* line) {
  int n = 0;
  while (p < end && *p != '\r' && *p != '\n') {
    char c = *p++;
    if (c == '\\') {
      if (p >= end || *p == '\r' || *p == '\n') break;
      char e = *p++;
      // Style flags add up and apply to the whole line wherever they stand in it: \hCast gives a
      // header reading Cast. An unknown escape disappears together with its letter.
      switch (e) {
        case 'h': line->style |= ScrollCredits::STYLE_HEADER; break;
        case 'l': line->style |= ScrollCredits::STYLE_LEFT; break;
        case 'r': line->style |= ScrollCredits::STYLE_RIGHT; break;
        case '\\': c = '\\'; break;
        default: break;
      }
      if (e != '\\') continue;
    }
    // Characters that do not fit are still consumed, so the next call starts at the next line and
    // not in the middle of this one.
    if (n < ScrollCredits::LINE_SIZE - 1) line->text[n++] = c;
  }
  line->text[n] = '\0';
  // A CR LF pair (either order) counts as one line end.
  if (p < end) {
    const char first = *p++;
    // Only a differing second character is taken, so two line feeds in a row still give a blank
    // line.
    if (p < end && (*p == '\r' || *p == '\n') && *p != first) p++;
  }
  return p;
}

void Blank(ScrollCredits::Line* line) {
  line->style = 0;
  strcpy(line->text, " ");
}

}  // namespace

void ScrollCreditsDesc_Fixup(void* record) {
  auto* d = static_cast<ScrollCreditsDesc*>(record);  // fixed up once by DescMgr
  // Turns colours from 0-255 into 0-1, so 51 becomes 0.2. A second run would scale them again.
  for (f32* c : {d->textColor, d->bgColor})
    for (int i = 0; i < 3; i++) c[i] *= 1.0f / 255.0f;
}

void ScrollCreditsDesc_Register() {
  BuildTable();
  DescMgr::RegisterType((int)ScrollCredits::DESC_TYPE, "scrollcredits", nullptr, ScrollCreditsDesc_Fixup,
                        sizeof(ScrollCreditsDesc), gFields, kFieldCount, nullptr);
}

void ScrollCredits::Create() {
  if (mpSC) return;
  auto* d = static_cast<const ScrollCreditsDesc*>(NamedRecord_Find(NamedRecordId::SCROLL_CREDITS));
  if (!d) {
    OSReport("ScrollCredits::Create - Error, no scrollcredits desc\n");
    return;
  }
  ScrollCredits* sc = new (std::nothrow) ScrollCredits();
  if (!sc) return;
  sc->mpDesc = d;
  sc->mNumLines = d->numLines < 3 ? 3 : d->numLines > MAX_LINES ? MAX_LINES : d->numLines;
  sc->mTop = ORTHO_H;
  // The clamp to at least 3 keeps this divisor positive. Twelve lines give a spacing of a tenth of
  // the screen height, and the last record then starts a tenth below 0, outside the screen.
  sc->mSpacing = ORTHO_H / (f32)(sc->mNumLines - 2);
  sc->mStepTime = d->scrollRate > 0.0f ? 1.0f / (d->scrollRate * ORTHO_H) : 0.0f;
  sc->mTime = 0.0f;
  sc->mEndRefills = 0;
  for (int i = 0; i < sc->mNumLines; i++) {
    Line& l = sc->maLines[i];
    l.style = 0;
    strcpy(l.text, " \n");
    l.y = ORTHO_H - (f32)i * sc->mSpacing;
  }
  mpSC = sc;
  // fileName may fill its whole array without a terminator, so the copy has one byte more.
  char name[sizeof d->fileName + 1];
  memcpy(name, d->fileName, sizeof d->fileName);
  name[sizeof d->fileName] = '\0';
  DB_QFile(10, name, nullptr, nullptr);
}

void ScrollCredits::LoadCredits(const char* data, u32 size) {
  // The marks of a text file are no credits text: a UTF-8 byte-order mark
  // at the start, and an end-of-file mark (0x1A) at the end with the zero
  // bytes and line ends after the last line (blank lines before it stay).
  if (size >= 3 && (u8)data[0] == 0xEF && (u8)data[1] == 0xBB && (u8)data[2] == 0xBF) {
    data += 3;
    size -= 3;
  }
  const auto isMark = [](char c) { return c == 0x1A || c == 0; };
  u32 tail = size;
  bool marked = false;
  // For Cast, two line feeds, 0x1A and a zero byte, the walk back stops at 4 and the step forward
  // returns to 6, keeping both line feeds. Without a mark the size is not changed.
  for (; tail > 0 && (isMark(data[tail - 1]) || data[tail - 1] == '\r' || data[tail - 1] == '\n'); tail--)
    marked |= isMark(data[tail - 1]);
  if (marked) {
    while (tail < size && (data[tail] == '\r' || data[tail] == '\n')) tail++;
    size = tail;
  }
  if (mpText) Mem_Free(mpText);
  mpText = nullptr;
  // An empty file still gets one byte, because Update takes a null mpText as nothing loaded and
  // would never count the blanks that IsDone needs.
  char* text = static_cast<char*>(_Mem_Alloc(size ? size : 1));
  if (!text) {
    OSReport("ScrollCredits::LoadCredits - Error, no memory for %u bytes of credits\n", size);
    mpCursor = mpEnd = nullptr;
    return;
  }
  if (size) memcpy(text, data, size);
  mpText = text;
  mpCursor = text;
  mpEnd = text + size;
}

void ScrollCredits::Refill(Line* line) {
  // ReadLine only adds style flags, so the record's old ones must be cleared first.
  line->style = 0;
  line->text[0] = '\0';
  if (mpCursor && mpCursor < mpEnd) {
    mpCursor = ReadLine(mpCursor, mpEnd, line);
  } else {
    Blank(line);
    mEndRefills++;
  }
}

void ScrollCredits::Update(Input*, float dt) {
  ScrollCredits* sc = mpSC;
  if (!sc || !mpText || sc->mStepTime <= 0.0f) return;
  sc->mTime += dt;
  // A frame moves at most a screen height: more steps would recycle no
  // record twice, and the count stays far inside an int.
  const f32 steps = sc->mTime / sc->mStepTime;
  const int n = steps < ORTHO_H ? (int)steps : (int)ORTHO_H;
  if (n <= 0) return;
  // Only whole steps are taken and the rest waits for the next frame: with a step time of 0.01,
  // 0.037 gives 3 steps and leaves 0.007. At the cap the leftover time is dropped.
  sc->mTime = steps < ORTHO_H ? sc->mTime - (f32)n * sc->mStepTime : 0.0f;
  for (int i = 0; i < sc->mNumLines; i++) {
    Line& l = sc->maLines[i];
    l.y += (f32)n;
    if (l.y < sc->mTop) continue;
    l.y = sc->maLines[i == 0 ? sc->mNumLines - 1 : i - 1].y - sc->mSpacing;
    sc->Refill(&l);
  }
}

// Blanks are handed out in ring order, so once their count passes the ring size every record has
// been blanked and the last real line is gone. Also true without an instance, as after a failed
// Create.
bool ScrollCredits::IsDone() { return !mpSC || mpSC->mEndRefills > mpSC->mNumLines; }

float ScrollCredits::LineAlpha(float y) const {
  const f32 H = ORTHO_H;
  const f32 f1 = mpDesc->fadeInStartY * H, f2 = mpDesc->fadeInEndY * H;
  const f32 f3 = mpDesc->fadeOutStartY * H, f4 = mpDesc->fadeOutEndY * H;
  if (y <= f1 || y >= f4) return 0.0f;
  // With the default fractions a line at 0.125 of the height gets (0.125 - 0.05) / 0.15 = 0.5.
  // Neither ramp can divide by zero, since y lies strictly between its two bounds when the
  // division is reached.
  if (y < f2) return (y - f1) / (f2 - f1);
  if (y > f3) return (f4 - y) / (f4 - f3);
  return 1.0f;
}

void ScrollCredits::Render() {
  if (mpSC) RenderObj_AddCB(13, 0, RenderCB, nullptr, nullptr);
}

void ScrollCredits::RenderCB(void*) {
  ScrollCredits* sc = mpSC;
  // Checked again because the instance may be destroyed between the queueing and this call.
  if (!sc) return;
  const ScrollCreditsDesc* d = sc->mpDesc;
  const f32 H = ORTHO_H, W = ORTHO_W;
  GL_PushOrtho();
  const int blend = glIsEnabled(GL_BLEND), tex = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(4, 5);
  glColor4f(d->bgColor[0], d->bgColor[1], d->bgColor[2], d->bgAlpha);
  Overlay::RenderPiece(0, 0, W, H, 0);
  blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
  tex ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
  for (int i = 0; i < sc->mNumLines; i++) {
    const Line& l = sc->maLines[i];
    const bool header = l.style & STYLE_HEADER;
    if (header)
      glTextMgr::SetScale(d->headerSizeX, d->headerSizeY);
    else
      glTextMgr::SetScale(d->normalSizeX, d->normalSizeY);
    const f32 a = sc->LineAlpha(l.y);
    f32 x = 0.5f * W;
    glTextBase::AlignFlags_t align = 0x10;
    if (l.style & STYLE_LEFT) {
      x = d->leftAlignX * W;
      align = 0x12;
    } else if (l.style & STYLE_RIGHT) {
      x = d->rightAlignX * W;
      align = 0x14;
    }
    // Passed through %s so that percent signs in the credits print as they are.
    glTextMgr::printNow(x, l.y, d->textColor[0], d->textColor[1], d->textColor[2], a, align,
                        Keystone::Crc32((int)(header ? kHeaderFont : kNormalFont)), "%s", l.text);
  }
  glTextMgr::SetScale(1.0f, 1.0f);
  GL_PopOrtho();
}

void ScrollCredits::Destroy() {
  if (mpText) Mem_Free(mpText);
  mpText = nullptr;
  // The cursors point into the block just freed, so they are cleared with it. A second call finds
  // only null pointers.
  mpCursor = nullptr;
  mpEnd = nullptr;
  delete mpSC;
  mpSC = nullptr;
}
