// VirtualKeyboardElement (see virtualkeyboardelement.h): the layouts, the
// cursor movement tables, typing and the prompt's end, the name filter glue
// and the script class. Drawing and the pointer hit test are in
// virtualkeyboardelement_render.cpp.

#include "ui/virtualkeyboardelement.h"
#include "components/namedrecords.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "components/descmgr.h"
#include "core/boot_all.h"
#include "core/brixheap.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/input.h"
#include "game/gamestate.h"
#include "gfx/meadow.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "script/scriptcall.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"
#include "ui/overlay.h"
#include "ui/virtualkeyboardelementdesc.h"

VM::VMObject* VirtualKeyboardElement::mpClass = nullptr;
// Head of a linked list of the keyboards that exist, chained through mpNextLive. The constructor
// puts itself in front and the destructor unhooks itself, so GetInputCB can tell whether the
// keyboard that asked for a file is still there.
VirtualKeyboardElement* VirtualKeyboardElement::spLive = nullptr;
// The keyboard whose callback is running, or null. FinishPrompt sets it around the script call and
// the destructor clears it, which is how FinishPrompt learns that its own object has gone.
VirtualKeyboardElement* VirtualKeyboardElement::spCalling = nullptr;

namespace {

using VKE = VirtualKeyboardElement;

// The keyboard's own sounds, which a disc may leave out (not reported).
void PlaySound(u32 id) {
  FMOD::Event* event = nullptr;
  Keystone::Sound::SoundEmitter::HostStartFixed((int)id, &event);
}

// Kana layout, code points minus 0x3000; column 12 and row 4 are the
// special keys.
constexpr u16 kHiragana[4][12] = {
    {0x6C, 0x75, 0x42, 0x46, 0x48, 0x4A, 0x84, 0x86, 0x88, 0x8F, 0x7B, 0x78},
    {0x5F, 0x66, 0x44, 0x59, 0x4B, 0x93, 0x6A, 0x6B, 0x89, 0x5B, 0x9B, 0x9C},
    {0x61, 0x68, 0x57, 0x6F, 0x4D, 0x4F, 0x7E, 0x6E, 0x8A, 0x8C, 0x51, 0x80},
    {0x64, 0x55, 0x5D, 0x72, 0x53, 0x7F, 0x82, 0x6D, 0x8B, 0x81, 0x8D, 0},
};
// The row lengths 10, 10, 9 and 7 are repeated in kLen in MoveQwerty; change both together.
constexpr const char* kQwerty[4] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
// MoveAlpha relies on this shape: letters in rows 1 to 3, eight in row 1 and nine in rows 2 and 3,
// with S at (3,1) and Y at (3,7).
constexpr const char* kAlpha[4] = {"", "ABCDEFGH", "IJKLMNOPQ", "RSTUVWXYZ"};

// The shifted layer of the kana keyboard, by hiragana code point.
u16 ShiftKana(u16 code) {
  // Folding katakana onto hiragana lets one table serve both. The small-letter cases subtract from
  // code, not h, so the script is kept: 0x30A2 is looked up as 0x3042 but returns 0x30A1.
  const u16 h = code >= 0x30A1 && code <= 0x30F6 ? (u16)(code - 0x60) : code;  // katakana as hiragana
  switch (h) {
    case 0x3042:
    case 0x3044:
    case 0x3046:
    case 0x3048:
    case 0x304A:
    case 0x3064:
    case 0x3084:
    case 0x3086:
    // In Unicode the small form of these kana sits directly before the full-size one, so 0x3064
    // becomes 0x3063.
    case 0x3088: return (u16)(code - 1);
    case 0x306D: return 0x3001;  // ne
    case 0x308B: return 0x3002;  // ru
    case 0x309C: return 0x300C;
    case 0x3080: return 0x300D;  // mu
    case 0x3081: return 0x30FB;  // me
    case 0x307B: return 0x30FC;  // ho
    case 0x308F: return 0x3092;  // wa: the hiragana wo for both
    // Kana without a shifted form type the same character with shift on.
    default: return code;
  }
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

VirtualKeyboardElement::VirtualKeyboardElement(int layer, int texture, int secondTexture, float red, float green,
                                               float blue, float alpha, int visible, int useFilter)
    : OverlayElement(nullptr, 0, 0, 1, 1, layer, alpha, visible, 0), mbReplaceOnType(0),
      mpDesc(static_cast<const VirtualKeyboardElementDesc*>(NamedRecord_Find(NamedRecordId::KEYBOARD))),
      mPrevCursor{4, 1}, mCursor{4, 1}, mSoundCursor{4, 1}, mText(), mMaskedText(), mbShift(0), mbCancelEnabled(1),
      mbOn(0), mbMasked(0), maSavedCursorEnable(), mLanguage(VKE_LATIN), mNumCols(10), mNumRows(5), mbActive(1),
      mbReady(0), mbUseFilter((s8)(useFilter != 0)), mMaxLength(TEXT_SIZE), mPromptStringId(0), mpCallback(nullptr),
      mFilterResult(0), mKeyTextColour{red, green, blue}, mRejectColour{1.0f, 0.2f, 0.2f}, mPromptColour{red, green,
                                                                                                         blue},
      mTexture((u32)texture), mSecondTexture((u32)secondTexture), mPointerX(-1), mPointerY(-1), mAllocRows(ALLOC_ROWS),
      mRowStride(ROW_STRIDE), mpHighlightTimers(nullptr), mTextureMode(4), mFilter{0, 0, nullptr}, mpKeys(nullptr),
      mpNextLive(spLive) {
  // mpNextLive took the old head in the initializer list, so this completes the insertion at the
  // front.
  spLive = this;
  mHostNames.FromCall({mTexture, mSecondTexture}, "texture");
  if (const VirtualKeyboardElementDesc* d = mpDesc) {
    // Half the difference between the two widths, which moves x positions meant for a 640-unit
    // screen to the middle of the wider one.
    const float m = 0.5f * (ORTHO_W - ORTHO_SD_W);
    if (d->qwertykb) {
      mX = d->bgX * 640.0f + m;
      // In all three branches the width comes from bgHeight and the height from bgWidth. Swapping
      // them to match the names would turn the panel's shape around.
      mWidth = d->bgHeight * 640.0f + m;
      mHeight = d->bgWidth * 480.0f;
      mY = d->bgY * 480.0f;
    } else if (Quickstep_isWideScreen) {
      mX = d->bgX * ORTHO_W;
      mWidth = d->bgHeight * ORTHO_W;
      mHeight = d->bgWidth * ORTHO_H;
      mY = d->bgY * ORTHO_H;
    } else {
      mX = d->bgX * 640.0f + m;
      mWidth = d->bgHeight * 640.0f;
      mHeight = d->bgWidth * 480.0f;
      mY = d->bgY * 480.0f;
    }
    UpdateEffects();
  }
  // The whole allocated grid, not just the part that a layout uses. Both arrays get four bytes a
  // cell: exact for the float timers, twice what the u16 keys need.
  const u32 cells = mRowStride * mAllocRows;
  mpKeys = static_cast<u16*>(_Mem_Alloc(cells * 4));
  mpHighlightTimers = static_cast<float*>(_Mem_Alloc(cells * 4));
  if (mpHighlightTimers) memset(mpHighlightTimers, 0, cells * 4);
  // Needs mpKeys to be allocated already, since it fills the grid and leaves it alone when the
  // pointer is null.
  SetLanguage(VKE_LATIN);
  // All three start on the same cell, so the first update sees no cursor change and plays no move
  // sound.
  mCursor = mPrevCursor = mSoundCursor = KeyCell(VKE_ENTER);
  // Pausing stays off for as long as the keyboard exists, not just during a prompt; the destructor
  // allows it again.
  if (Overlay* o = Overlay::mpOverlay) o->mbPauseAllowed = 0;
}

VirtualKeyboardElement::~VirtualKeyboardElement() {
  // Walking the links rather than the nodes lets the head and a later entry be removed by the same
  // assignment.
  for (VirtualKeyboardElement** p = &spLive; *p; p = &(*p)->mpNextLive) {
    if (*p == this) {
      *p = mpNextLive;
      break;
    }
  }
  // Tells a FinishPrompt further up the stack that it must not touch this object when the script
  // call returns.
  if (spCalling == this) spCalling = nullptr;
  if (Overlay* o = Overlay::mpOverlay) {
    // PromptInput fills the slot of the player it prompts. The other slots still hold the zero
    // from the constructor, so this passes 0 for those players.
    for (int p = 1; p <= 4; p++) o->SetCursorEnable(p, maSavedCursorEnable[p - 1], 0);
    // Gives the overlay back to the player who holds the primary input, or to player 1 when there
    // is no primary input or no player matches it.
    int first = 1;
    if (Input* primary = ControllerMgr::GetPrimaryInput()) {
      for (int p = 1; p <= ControllerMgr::NUM_PLAYERS; p++) {
        if (ControllerMgr::GetPlayerInput(p) == primary) {
          first = p;
          break;
        }
      }
    }
    o->mPlayer = first;
    o->mbPauseAllowed = 1;
  }
  mpCallback.Reset();
  if (mpKeys) Mem_Free(mpKeys);
  if (mpHighlightTimers) Mem_Free(mpHighlightTimers);
  NameFilter_Free(&mFilter);
}

bool VirtualKeyboardElement::IsZephyrType(int typeCrc) {
  return typeCrc == TYPE || OverlayElement::IsZephyrType(typeCrc);
}

bool VirtualKeyboardElement::IsWide() const { return Quickstep_isWideScreen != 0; }

// The search stops at TEXT_SIZE - 1, so the result is always a valid index for the terminating
// zero.
int VirtualKeyboardElement::TextLength() const { return (int)strnlen(mText, TEXT_SIZE - 1); }

// Keeps one byte for the terminator whatever limit the script asked for. The constructor's
// TEXT_SIZE, for example, comes out as TEXT_SIZE - 1.
unsigned VirtualKeyboardElement::MaxLength() const { return mMaxLength < TEXT_SIZE - 1 ? mMaxLength : TEXT_SIZE - 1; }

// ---- Layouts --------------------------------------------------------------------------

void VirtualKeyboardElement::SetLanguage(VKE_LANG layout) {
  // Stored before the check, so a value other than the three layouts changes mLanguage but keeps
  // the old keys.
  mLanguage = layout;
  if (layout != VKE_LATIN && layout != VKE_HIRAGANA && layout != VKE_KATAKANA) return;
  if (!mpKeys) return;
  // Disabling every cell first removes the keys of the last layout. Whatever is not filled in
  // below reads as VKE_NONE, and the cursor cannot enter it.
  for (u32 i = 0; i < mRowStride * mAllocRows; i++) mpKeys[i] = CELL_DISABLED;
  if (layout == VKE_LATIN) {
    const bool qwerty = !mpDesc || mpDesc->qwertykb;
    const char* const* rows = qwerty ? kQwerty : kAlpha;
    for (int r = 0; r < 4; r++) {
      for (int c = 0; rows[r][c]; c++) Cell(r, c) = (u16)(u8)rows[r][c];
    }
    // Space sits in a character row here, so Select types it through GetChar as 0x20 and not
    // through its VKE_SPACE case, which serves the kana layouts.
    Cell(3, 9) = VKE_SPACE;
    Cell(4, 0) = VKE_BACK;
    Cell(4, 1) = VKE_ENTER;
    Cell(4, 2) = VKE_SHIFT;
    // When cancel is off its cell stays disabled, but GetKeyCoord still reports the position, so
    // DEnableCancel can fill it in later.
    if (mbCancelEnabled) Cell(4, 3) = VKE_CANCEL;
    mNumCols = 10;
    mNumRows = 5;
    return;
  }
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 12; c++) {
      const u16 k = kHiragana[r][c];
      // The zero entry is (3,11), the place kept for the cancel key.
      if (!k) continue;
      // The two sound marks are shared by both scripts and must not be shifted. A letter such as
      // 0x42 becomes 0x3042 in hiragana and 0x30A2 in katakana, while 0x9B stays 0x309B.
      const bool mark = k == 0x9B || k == 0x9C;
      Cell(r, c) = (u16)(0x3000 + k + (layout == VKE_KATAKANA && !mark ? 0x60 : 0));
    }
  }
  Cell(0, 12) = VKE_BACK;
  Cell(1, 12) = VKE_SHIFT;
  Cell(2, 12) = VKE_ENTER;
  Cell(3, 12) = VKE_SPACE;
  Cell(4, 12) = VKE_KANA;
  if (mbCancelEnabled) Cell(3, 11) = VKE_CANCEL;
  mNumCols = 13;
  // Row 4 holds just the kana key and is not counted. That key is found through its fixed position
  // in GetKeyCoord, not by scanning the grid.
  mNumRows = 4;
}

// Special keys have fixed positions for each layout, returned even if the cell is disabled, so a
// caller has to test the cell with KeyAt as Go does. Other keys are searched for by their
// unshifted character; one that is not found gives the last column of row 0.
void VirtualKeyboardElement::GetKeyCoord(VKE_Key key, VKE_Coord* out) const {
  const bool latin = mLanguage == VKE_LATIN;
  switch (key) {
    case VKE_BACK: *out = latin ? VKE_Coord{4, 0} : VKE_Coord{0, 12}; return;
    case VKE_CANCEL: *out = latin ? VKE_Coord{4, 3} : VKE_Coord{3, 11}; return;
    case VKE_ENTER: *out = latin ? VKE_Coord{4, 1} : VKE_Coord{2, 12}; return;
    case VKE_SHIFT: *out = latin ? VKE_Coord{4, 2} : VKE_Coord{1, 12}; return;
    case VKE_SPACE: *out = latin ? VKE_Coord{3, 9} : VKE_Coord{3, 12}; return;
    // The Latin layout has no kana key. SetLanguage leaves (4,9) disabled there, so Go refuses it.
    case VKE_KANA: *out = latin ? VKE_Coord{4, 9} : VKE_Coord{4, 12}; return;
    default: break;
  }
  out->row = 0;
  out->col = latin ? 9 : 12;
  for (int r = 0; r < mNumRows; r++) {
    for (int c = 0; c < mNumCols; c++) {
      if (GetChar((char)c, (char)r, 0) == (u16)key) {
        *out = VKE_Coord{(s8)r, (s8)c};
        return;
      }
    }
  }
}

// Takes the column before the row, the reverse of Cell. Returns 0 when there is nothing to type:
// no grid, a position outside it, a disabled cell or a special key other than space.
u16 VirtualKeyboardElement::GetChar(char column, char row, int shifted) const {
  if (!mpKeys || row < 0 || row >= (int)mAllocRows || column < 0 || column >= (int)mRowStride) return 0;
  const u16 cell = Cell(row, column);
  if (cell & CELL_DISABLED) return 0;
  if (cell < 7) return cell == VKE_SPACE ? 0x20 : 0;
  if (!shifted) return cell;
  // Only letters have a Latin shifted form; digits come back unchanged.
  if (mLanguage == VKE_LATIN) return cell >= 'a' && cell <= 'z' ? (u16)(cell - 'a' + 'A') : cell;
  return ShiftKana(cell);
}

// For a character cell the returned key is the character code itself, which is why the movement
// code tests key >= 7 to recognise one.
VirtualKeyboardElement::VKE_Key VirtualKeyboardElement::KeyAt(VKE_Coord c) const {
  if (!mpKeys || c.row < 0 || c.row >= (int)mAllocRows || c.col < 0 || c.col >= (int)mRowStride) return VKE_NONE;
  const u16 cell = Cell(c.row, c.col);
  return (cell & CELL_DISABLED) ? VKE_NONE : (VKE_Key)cell;
}

// ---- Cursor movement ----------------------------------------------------------------------

void VirtualKeyboardElement::Go(VKE_Coord target) {
  // A disabled or outside target leaves the cursor where it is. The movement tables can therefore
  // name the cancel key without checking that it is switched on.
  if (KeyAt(target) == VKE_NONE) return;
  mPrevCursor = mCursor;
  mCursor = target;
}

// Unlike Go, this leaves mPrevCursor alone, so returning to a letter does not make the special key
// the remembered cell.
void VirtualKeyboardElement::GoBack(VKE_Coord target) {
  if (KeyAt(target) == VKE_NONE) return;
  mCursor = target;
}

void VirtualKeyboardElement::Move(Dir d) {
  if (mLanguage != VKE_LATIN)
    MoveKana(d);
  else if (!mpDesc || mpDesc->qwertykb)
    MoveQwerty(d);
  else
    MoveAlpha(d);
}

// Letter rows wrap sideways, and the top and bottom of the keyboard join. mPrevCursor remembers
// the letter from which the cursor entered the bottom row, so that Up can return to it: Down from
// (3,2) lands on space, and Up goes back to (3,2).
void VirtualKeyboardElement::MoveQwerty(Dir d) {
  const int r = mCursor.row, c = mCursor.col;
  const VKE_Key key = KeyAt(mCursor);
  auto at = [](int row, int col) { return VKE_Coord{(s8)row, (s8)col}; };
  const VKE_Coord space = KeyCell(VKE_SPACE), back = KeyCell(VKE_BACK), enter = KeyCell(VKE_ENTER),
                  shift = KeyCell(VKE_SHIFT), cancel = KeyCell(VKE_CANCEL);
  if (key >= 7 && r <= 3) {
    static constexpr int kLen[4] = {10, 10, 9, 7};
    const int len = kLen[r];
    switch (d) {
      // Adding len before the modulo keeps the value from going negative: column 0 of row 2 gives
      // (0 + 9 - 1) % 9 = 8. The ends of row 3 lead to shift and back instead of wrapping.
      case DIR_LEFT: Go(r == 3 && c == 0 ? shift : at(r, (c + len - 1) % len)); return;
      case DIR_RIGHT: Go(r == 3 && c == 6 ? back : at(r, (c + 1) % len)); return;
      case DIR_UP:
        if (r == 0) {
          // Wraps to the bottom with a fixed remembered cell.
          const VKE_Coord target = c <= 1 ? cancel : c <= 6 ? space : enter;
          // Go would remember the digit, but here the remembered cell must be a bottom-row letter,
          // so the test and the move are done by hand. From (0,4), Up lands on space with (3,3)
          // remembered, and a second Up goes to (3,3).
          if (KeyAt(target) == VKE_NONE) return;
          mPrevCursor = c <= 1 ? at(3, 0) : c <= 6 ? at(3, c - 1) : at(3, 6);
          mCursor = target;
        } else {
          // Row 3 is offset by one key: Up from z at (3,0) reaches s at (2,1), and Down from s
          // returns to z.
          Go(r == 3 ? at(2, c + 1) : at(r - 1, c));
        }
        return;
      case DIR_DOWN:
        if (r == 0)
          Go(at(1, c));
        else if (r == 1)
          Go(c == 9 ? at(2, 8) : at(2, c));
        else if (r == 2)
          Go(c == 0 ? shift : c == 8 ? back : at(3, c - 1));
        else
          Go(c == 0 ? cancel : c <= 5 ? space : enter);
        return;
    }
  }
  switch (key) {
    case VKE_SPACE:
      if (d == DIR_LEFT)
        Go(cancel);
      else if (d == DIR_RIGHT)
        Go(enter);
      else if (d == DIR_UP)
        GoBack(mPrevCursor.row == 4 ? at(3, 1) : mPrevCursor);
      else
        Go(at(0, mPrevCursor.col + 1 < 10 ? mPrevCursor.col + 1 : 9));
      return;
    case VKE_BACK: Go(d == DIR_LEFT ? at(3, 6) : d == DIR_UP ? at(2, 8) : d == DIR_RIGHT ? shift : enter); return;
    case VKE_ENTER:
      if (d == DIR_LEFT)
        Go(space);
      else if (d == DIR_RIGHT)
        Go(cancel);
      else if (d == DIR_DOWN)
        Go(at(0, 7));
      else
        GoBack(mPrevCursor == space || mPrevCursor == enter ? back : mPrevCursor);
      return;
    case VKE_SHIFT: Go(d == DIR_LEFT ? back : d == DIR_UP ? at(2, 0) : d == DIR_RIGHT ? at(3, 0) : cancel); return;
    case VKE_CANCEL:
      if (d == DIR_LEFT)
        Go(enter);
      else if (d == DIR_RIGHT)
        Go(space);
      else if (d == DIR_DOWN)
        Go(at(0, 1));
      else if (mPrevCursor == space)
        GoBack(shift);
      else if (!(mPrevCursor == cancel))
        GoBack(mPrevCursor);
      return;
    default: return;
  }
}

// Unlike the qwerty table, nothing wraps here: moves past the edge of the letters are ignored,
// except Down from row 3, which enters the special keys.
void VirtualKeyboardElement::MoveAlpha(Dir d) {
  const int r = mCursor.row, c = mCursor.col;
  const VKE_Key key = KeyAt(mCursor);
  auto at = [](int row, int col) { return VKE_Coord{(s8)row, (s8)col}; };
  const VKE_Coord space = KeyCell(VKE_SPACE), back = KeyCell(VKE_BACK), enter = KeyCell(VKE_ENTER),
                  cancel = KeyCell(VKE_CANCEL);
  const VKE_Coord keyS = at(3, 1), keyY = at(3, 7);
  if (key >= 7 && r >= 1 && r <= 3) {
    const int len = r == 1 ? 8 : 9;
    switch (d) {
      case DIR_LEFT:
        if (c > 0) Go(at(r, c - 1));
        return;
      case DIR_RIGHT:
        if (c < len - 1) Go(at(r, c + 1));
        return;
      case DIR_UP:
        // Row 1 has eight keys, so Q at (2,8) has nothing above it and goes to H at (1,7).
        if (r > 1) Go(r == 2 && c == 8 ? at(1, 7) : at(r - 1, c));
        return;
      case DIR_DOWN: Go(r < 3 ? at(r + 1, c) : c <= 6 ? space : enter); return;
    }
  }
  switch (key) {
    case VKE_SPACE:
      if (d == DIR_LEFT)
        Go(back);
      else if (d == DIR_RIGHT)
        Go(enter);
      else if (d == DIR_DOWN)
        Go(cancel);
      else
        GoBack(mPrevCursor.row == 4 ? keyS : mPrevCursor);
      return;
    case VKE_BACK:
      if (d == DIR_RIGHT)
        Go(space);
      else if (d == DIR_DOWN)
        Go(cancel);
      else if (d == DIR_UP)
        GoBack(mPrevCursor == space ? keyS : mPrevCursor);
      return;
    case VKE_ENTER:
      if (d == DIR_LEFT)
        Go(space);
      else if (d == DIR_DOWN)
        Go(cancel);
      else if (d == DIR_UP)
        GoBack(mPrevCursor == space || mPrevCursor == enter ? keyY : mPrevCursor);
      return;
    case VKE_CANCEL:
      if (d == DIR_UP) Go(space);
      return;
    default: return;
  }
}

void VirtualKeyboardElement::MoveKana(Dir d) {
  const int r = mCursor.row, c = mCursor.col;
  const VKE_Key key = KeyAt(mCursor);
  auto at = [](int row, int col) { return VKE_Coord{(s8)row, (s8)col}; };
  const VKE_Coord space = KeyCell(VKE_SPACE), back = KeyCell(VKE_BACK), enter = KeyCell(VKE_ENTER),
                  shift = KeyCell(VKE_SHIFT), cancel = KeyCell(VKE_CANCEL), kana = KeyCell(VKE_KANA);
  const VKE_Coord p = mPrevCursor;
  // The column ranges passed to this match the split used by Down from row 3: 0 to 2 shift, 3 to 7
  // space, 8 to 10 back. Coming from (3,4), Up from space returns to (3,4); coming from shift, it
  // goes to the middle key (3,5). Change both places together.
  auto prevInRow3 = [&p](int from, int to) { return p.row == 3 && p.col >= from && p.col <= to; };
  if (key >= 7 && r <= 3 && c <= 11) {
    // Row 3 ends at column 10 because column 11 belongs to cancel. For the same reason Down from
    // (2,11) goes to (3,10).
    const int len = r == 3 ? 11 : 12;
    switch (d) {
      case DIR_LEFT:
        if (c > 0) Go(at(r, c - 1));
        return;
      case DIR_RIGHT:
        if (c < len - 1) Go(at(r, c + 1));
        return;
      case DIR_UP:
        if (r > 0) Go(at(r - 1, c));
        return;
      case DIR_DOWN:
        if (r < 2)
          Go(at(r + 1, c));
        else if (r == 2)
          Go(c == 11 ? at(3, 10) : at(3, c));
        else
          Go(c <= 2 ? shift : c <= 7 ? space : back);
        return;
    }
  }
  switch (key) {
    case VKE_BACK:
      if (d == DIR_LEFT)
        Go(space);
      else if (d == DIR_UP)
        Go(prevInRow3(8, 10) ? p : at(3, 9));
      else if (d == DIR_DOWN)
        Go(KeyAt(cancel) == VKE_CANCEL ? cancel : enter);
      return;
    case VKE_SHIFT:
      if (d == DIR_UP)
        Go(prevInRow3(0, 2) ? p : at(3, 1));
      else if (d == DIR_RIGHT)
        Go(space);
      else if (d == DIR_DOWN)
        Go(enter);
      return;
    case VKE_SPACE:
      if (d == DIR_LEFT)
        Go(shift);
      else if (d == DIR_UP)
        Go(prevInRow3(3, 7) ? p : at(3, 5));
      else if (d == DIR_RIGHT)
        Go(back);
      else
        Go(enter);
      return;
    case VKE_ENTER:
      if (d == DIR_LEFT)
        Go(kana);
      else if (d == DIR_RIGHT)
        Go(cancel);
      else if (d == DIR_UP) {
        if (p == back || p == shift)
          Go(p);
        else if (p == enter || p == space || p == kana)
          Go(space);
      }
      return;
    case VKE_CANCEL:
      if (d == DIR_LEFT)
        Go(enter);
      else if (d == DIR_UP)
        Go(back);
      return;
    case VKE_KANA:
      if (d == DIR_UP)
        Go(shift);
      else if (d == DIR_RIGHT)
        Go(enter);
      return;
    default: return;
  }
}

// ---- Input ---------------------------------------------------------------------------

void VirtualKeyboardElement::Update(Input* input, float dt, int paused) {
  OverlayElement::Update(input, dt, paused);
  Overlay* o = Overlay::mpOverlay;
  if (!input || (o && o->mSystemConditions != 0) || !mbActive) return;
  if (!mbOn) {
    // The filter table is kept only while a prompt is up; the next PromptInput loads it again.
    if (mbUseFilter && mFilter.table) NameFilter_Free(&mFilter);
    return;
  }
  if (input->flags & INPUT_FLAG_POINTER) {
    // The pointer runs from -1 to 1 with y pointing up, while the screen starts at the top left. A
    // pointerY of 1 gives 0, 0 gives 240 and -1 gives 480.
    float px = (input->pointerX + 1.0f) * 0.5f * ORTHO_W;
    if (IsWide() && mpDesc && !mpDesc->qwertykb) px += 5.0f;
    mPointerX = (s32)px;
    mPointerY = (s32)((input->pointerY - 1.0f) * -0.5f * 480.0f);
  } else {
    mPointerX = mPointerY = -1;
  }
  // mSoundCursor is the cell seen by the previous update, so this catches a change of cell
  // whatever code made it.
  if (!(mCursor == mSoundCursor)) {
    PlaySound(SND_MOVE);
    mSoundCursor = mCursor;
  }
  if (mpHighlightTimers) {
    for (int r = 0; r < mNumRows; r++) {
      for (int c = 0; c < mNumCols; c++) {
        if (Timer(r, c) > 0.0f) Timer(r, c) -= dt;
      }
    }
  }
  input->flags |= INPUT_FLAG_STICK_X_DPAD | INPUT_FLAG_STICK_Y_DPAD;
  const u32 dirs = input->repeat;
  // One direction is taken per update, vertical ones first, so a diagonal moves up or down.
  int dir = -1;
  if (dirs & INPUT_BUTTON_UP)
    dir = DIR_UP;
  else if (dirs & INPUT_BUTTON_DOWN)
    dir = DIR_DOWN;
  else if (dirs & INPUT_BUTTON_LEFT)
    dir = DIR_LEFT;
  else if (dirs & INPUT_BUTTON_RIGHT)
    dir = DIR_RIGHT;
  if (dir >= 0) {
    PlaySound(SND_MOVE);
    Move((Dir)dir);
  }
  // Comes after Move, so A pressed together with a direction acts on the new cell. Keep it last:
  // the script callback it can reach may delete this keyboard.
  if (input->pressed & INPUT_BUTTON_A) Select();
}

// Stores the low byte of the code and ends the text again. A full buffer drops the character.
void VirtualKeyboardElement::AppendByte(u16 code) {
  const int n = TextLength();
  if (n >= TEXT_SIZE - 1) return;
  mText[n] = (char)(code & 0xFF);
  mText[n + 1] = 0;
}

void VirtualKeyboardElement::Select() {
  const VKE_Key key = KeyAt(mCursor);
  // Default text is replaced by the first character typed, but back edits it. With "ABC" preset,
  // typing x leaves "x", while back leaves "AB". Shift, cancel, enter and the kana key keep the
  // flag set.
  if (mbReplaceOnType == 1) {
    if (key == VKE_BACK) {
      mbReplaceOnType = 0;
    } else if (key != VKE_SHIFT && key != VKE_CANCEL && key != VKE_ENTER && key != VKE_KANA) {
      mText[0] = 0;
      mbReplaceOnType = 0;
    }
  }
  const bool latin = mLanguage == VKE_LATIN;
  // The special keys fill the bottom row in Latin and the last column in kana. Latin space and
  // kana cancel lie outside these and are handled as exceptions in the character branch.
  const bool special = latin ? mCursor.row == mNumRows - 1 : mCursor.col == mNumCols - 1;
  if (!special) {
    if (mbReady == 1 && key == VKE_CANCEL && mCursor == KeyCell(VKE_CANCEL)) {
      Cancel();
      return;
    }
    if ((unsigned)TextLength() >= MaxLength()) return;
    const bool shifted = mbShift == 1 && !(latin && mCursor.row == 0);
    const u16 ch = GetChar(mCursor.col, mCursor.row, shifted);
    // A zero byte would end the text early, so it is not appended.
    if (ch & 0xFF) AppendByte(ch);
    mFilterResult = (u32)SequenceFilter();
    // Shift lasts for one character.
    mbShift = 0;
    PlaySound(SND_TYPE);
    return;
  }
  switch (key) {
    case VKE_BACK: {
      const int n = TextLength();
      if (n > 0) mText[n - 1] = 0;
      mFilterResult = (u32)SequenceFilter();
      PlaySound(SND_BACK);
      return;
    }
    case VKE_SHIFT:
      mbShift = (s8)!mbShift;
      PlaySound(SND_SHIFT);
      return;
    case VKE_ENTER:
      if (TextLength() == 0) return;
      // Checked again on the final text. A result of 1 refuses the name and keeps the prompt open;
      // without a filter the result is 0 and the text passes.
      mFilterResult = (u32)SequenceFilter();
      if (mFilterResult == 1) return;
      Confirm();
      return;
    case VKE_SPACE:
      if ((unsigned)TextLength() >= MaxLength()) return;
      AppendByte(' ');
      mbShift = 0;
      PlaySound(SND_SHIFT);
      return;
    case VKE_CANCEL:
      // Cancel is ignored until the prompt is ready, which with a filter means after GetInputCB
      // has built the table.
      if (mbReady == 1) Cancel();
      return;
    case VKE_KANA:
      SetLanguage(mLanguage == VKE_HIRAGANA ? VKE_KATAKANA : VKE_HIRAGANA);
      PlaySound(SND_TYPE);
      return;
    default: return;
  }
}

// Ends the prompt by calling the script function with arg, nil for a cancel. Returns false if the
// function removed this keyboard; no member may be used after that.
bool VirtualKeyboardElement::FinishPrompt(VM::VarType arg) {
  HostScriptFunctionRef fn = std::move(mpCallback);  // released on return, also when this keyboard goes
  bool alive = true;
  if (fn) {
    // The function may start a new prompt or remove this keyboard.
    VirtualKeyboardElement* outer = spCalling;
    spCalling = this;
    HostScriptCall().Value(arg).Call(fn.Get());
    // The destructor has set spCalling to null if this object was deleted during the call. Only
    // the pointer is compared, so a deleted object is not read.
    alive = spCalling == this;
    spCalling = outer;
  }
  if (!alive) return false;
  mpCallback.Reset();  // a prompt started by the function is dropped
  mbOn = 0;
  return true;
}

void VirtualKeyboardElement::Confirm() {
  VM::VarType arg;
  VM::SetNil(&arg);
  // The string is made only if a function will receive it. If it cannot be created, the argument
  // stays nil.
  if (mpCallback) {
    if (VM::VMObject* s = VM::NewString(mText)) VM::SetString(&arg, s);
  }
  OSReport("VirtualKeyboardElement: confirmed \"%s\"\n", mText);
  FinishPrompt(arg);
  // The keyboard may be gone by now, so only the free function PlaySound is used. When it
  // survives, mText is still intact and getinput can return it.
  PlaySound(SND_ENTER);
}

void VirtualKeyboardElement::Cancel() {
  VM::VarType arg;
  VM::SetNil(&arg);
  OSReport("VirtualKeyboardElement: cancelled\n");
  FinishPrompt(arg);
  PlaySound(SND_CANCEL);
}

// Starts a prompt. Without a filter the keyboard shows at once; with one, GetInputCB makes it
// visible and ready after the list has loaded. The code after the request does not reset those
// flags, so the order in which the two finish does not matter.
void VirtualKeyboardElement::PromptInput(unsigned maxLength, VM::VMObject* callback, int promptStringId, int masked,
                                         int player, const char* defaultText) {
  if (mbUseFilter) {
    TextLanguage_t lang = GameState::pGS ? GameState::pGS->Language() : 0;
    // A language outside the table falls back to entry 0, which keeps the filter_files index in
    // range.
    if (lang < 0 || lang >= TEXTLANGUAGE_COUNT) lang = 0;
    DB_HostQFixedFile(LOAD_GROUP, filter_files[lang], "the on-screen keyboard's name filters", GetInputCB, this);
  } else {
    mbVisible = 1;
    mbReady = 1;
  }
  mMaxLength = maxLength;
  mpCallback.Set(callback);
  mPromptStringId = (u32)promptStringId;
  mbMasked = (s8)masked;
  mText[0] = 0;
  if (defaultText) {
    // Cut to the size of the buffer, not to maxLength.
    snprintf(mText, sizeof mText, "%s", defaultText);
    mbReplaceOnType = 1;
  }
  mbOn = 1;
  mbShift = 0;
  // Starting on enter lets the player accept the default text with a single press.
  mCursor = KeyCell(VKE_ENTER);
  if (mpHighlightTimers) {
    for (int r = 0; r < mNumRows; r++) {
      for (int c = 0; c < mNumCols; c++) Timer(r, c) = 0.0f;
    }
  }
  if (player < 1 || player > 4) player = 1;
  if (Overlay* o = Overlay::mpOverlay) {
    o->mPlayer = player;
    // Has to be read before the cursor is switched on below, because the destructor restores this
    // value.
    maSavedCursorEnable[player - 1] = (s8)o->GetCursorEnable(player);
    o->SetCursorEnable(player, 1, 0);
  }
  // Host: the log shows each prompt as it starts.
  OSReport("VirtualKeyboardElement: prompt for player %d%s, up to %u characters, text \"%s\"\n", player,
           mbActive ? "" : " (shown only)", maxLength, mText);
}

// ---- Name filter --------------------------------------------------------------------------

int VirtualKeyboardElement::SequenceFilter() {
  if (!mbUseFilter) return 0;
  return NameFilter_Check(mText, &mFilter);
}

void VirtualKeyboardElement::BuildFilterTable(const char* text, unsigned size) {
  if (!mbUseFilter) return;
  // A second prompt can arrive with a table still in place, so the old one is freed before it is
  // overwritten.
  NameFilter_Free(&mFilter);
  NameFilter_Build(text, size, &mFilter);
  DB_Flush(LOAD_GROUP);
}

void VirtualKeyboardElement::GetInputCB(Database*, void* data, unsigned size, void* user, int status) {
  // With any other status the keyboard keeps its current state.
  if (status != DB_STATUS_LOADED) return;
  // The keyboard may have been deleted while the file was loading. The user pointer is therefore
  // only compared with the live ones and used through k once found.
  VirtualKeyboardElement* k = spLive;
  while (k && k != user) k = k->mpNextLive;
  if (k) {
    k->BuildFilterTable(static_cast<const char*>(data), size);
    k->mbVisible = 1;
    k->mbReady = 1;
    OSReport("VirtualKeyboardElement: filter list of %u entries, ready\n", k->mFilter.count);
  }
  // The file's memory is released here even if its keyboard has gone. The table outlives it, so
  // the filter must not keep pointers into the text.
  if (data) Mem_Free(data);
}

// ---- Script class ---------------------------------------------------------------------

namespace {

// promptinput and settexturemode carry -1 because they take a varying number of arguments and look
// at nArgs themselves.
const ScriptClassRow kVirtualkeyboardelementClassRows[] = {
    {"promptinput", nullptr, -1, VirtualKeyboardElement::DPromptInput},
    {"setprompttextcolor", nullptr, 4, VirtualKeyboardElement::DSetPromptTextColor},
    {"getinput", nullptr, 0, VirtualKeyboardElement::DGetInput},
    {"ison", nullptr, 0, VirtualKeyboardElement::DIsOn},
    {"settexturemode", nullptr, -1, VirtualKeyboardElement::DSetTextureMode},
    {"enablecancel", nullptr, 2, VirtualKeyboardElement::DEnableCancel},
    {"setlanguage", nullptr, 2, VirtualKeyboardElement::DSetLanguage},
};
// Listed when the program starts, before a script reaches the class.
const ScriptClass_HostListAtStart kVirtualkeyboardelementClassRowsListed("virtualkeyboardelement", {kVirtualkeyboardelementClassRows, OverlayElement::BaseZephyrRows()});

}  // namespace

VM::VMObject* VirtualKeyboardElement::GetZephyrClass() {
  return ScriptClass_Build(&mpClass, "virtualkeyboardelement", {kVirtualkeyboardelementClassRows, BaseZephyrRows()});
}

void VirtualKeyboardElement::DestroyZephyrClass() { ScriptClass_Release(&mpClass); }

namespace {

VKE* ThisKeyboard() { return ScriptClass_This<VKE>(VKE::TYPE); }

}  // namespace

// Script arguments from index 1: maximum length, callback, prompt string id, masked flag, then
// optionally the player and the default text. Nil is returned first so that every early exit has a
// result.
void VirtualKeyboardElement::DPromptInput(int nArgs, int r) {
  const ScriptArgs a(nArgs, "VirtualKeyboardElement::DPromptInput");
  VM::ReturnNil(r);
  VKE* k = ThisKeyboard();
  if (!k) return;
  int player = 1;
  if (nArgs >= 6) {
    const float f = VM::GetNumber(a.Arg(5));
    // The range is tested before the cast because converting a float that does not fit an int is
    // undefined. 2.7 gives player 2, while 7 gives player 1.
    player = f > -1.0f && f < 5.0f ? (int)f : 1;
    // Player 0 asks for a keyboard that is only shown: Update ignores input while mbActive is 0,
    // and player 1 stands in for the cursor setup.
    if (player == 0) {
      k->mbActive = 0;
      player = 1;
    }
  }
  const char* text = nullptr;
  if (nArgs == 7) {
    const VM::VarType* v = a.Arg(6);
    // Default text can be an id for the string database or a script string. Another type leaves
    // text null, which means no default.
    if (v->type == VM::T_USERDATA)
      text = DB_GetString(v->value);
    else if (v->type == VM::T_STRING)
      text = VM::GetStringText(VM::ObjectOf(v));
  }
  k->PromptInput(ScriptArgs_TruncUnsigned(VM::GetNumber(a.Arg(1))), VM::GetFunction(a.Arg(2)), (int)a.Arg(3)->value,
                 (int)(s8)(a.Arg(4)->value & 0xFF), player, text);
  k->mHostNames.FromCall(k->mPromptStringId, "string");  // drawn while the prompt is up
}

void VirtualKeyboardElement::DSetPromptTextColor(int nArgs, int r) {
  const ScriptArgs a(nArgs, "VirtualKeyboardElement::DSetPromptTextColor");
  VM::ReturnNil(r);
  if (VKE* k = ThisKeyboard()) {
    for (int i = 0; i < 3; i++) k->mPromptColour[i] = VM::GetNumber(a.Arg(1 + i));
  }
}

void VirtualKeyboardElement::DGetInput(int, int r) {
  VM::ReturnNil(r);
  VKE* k = ThisKeyboard();
  // Empty text is reported as nil, not as an empty string.
  if (!k || k->mText[0] == 0) return;
  if (VM::VMObject* s = VM::NewString(k->mText)) VM::ReturnString(r, s);
}

void VirtualKeyboardElement::DIsOn(int, int r) {
  VM::ReturnNil(r);
  if (VKE* k = ThisKeyboard()) VM::ReturnBool(r, k->mbOn);
}

void VirtualKeyboardElement::DSetTextureMode(int nArgs, int r) {
  VM::ReturnNil(r);
  VKE* k = ThisKeyboard();
  if (k && ReadTextureModeArgs(nArgs, &k->mTextureMode, &k->mSecondTexture))
    k->mHostNames.FromCall(k->mSecondTexture, "texture");
}

// The cell keeps the cancel key whether shown or not, so a layout built
// while the key was off can still switch it on.
void VirtualKeyboardElement::DEnableCancel(int nArgs, int r) {
  const ScriptArgs a(nArgs, "VirtualKeyboardElement::DEnableCancel");
  VM::ReturnNil(r);
  VKE* k = ThisKeyboard();
  if (!k || !k->mpKeys) return;
  const int on = (int)a.Arg(1)->value;
  const VKE_Coord c = k->KeyCell(VKE_CANCEL);
  // The disabled bit makes KeyAt return VKE_NONE, so the cursor cannot reach the key.
  // mbCancelEnabled is updated as well so that the next SetLanguage rebuilds the grid the same
  // way.
  k->Cell(c.row, c.col) = (u16)(VKE_CANCEL | (on ? 0 : CELL_DISABLED));
  k->mbCancelEnabled = (s8)on;
}

void VirtualKeyboardElement::DSetLanguage(int nArgs, int r) {
  const ScriptArgs a(nArgs, "VirtualKeyboardElement::DSetLanguage");
  VM::ReturnNil(r);
  VKE* k = ThisKeyboard();
  if (!k) return;
  const float f = VM::GetNumber(a.Arg(1));
  // Tested before the cast, as for the player number. 1 selects hiragana and 2 katakana; other
  // numbers, including those out of range, select Latin.
  const int v = f > -2.0f && f < 3.0f ? (int)f : 0;
  k->SetLanguage(v == 1 ? VKE_HIRAGANA : v == 2 ? VKE_KATAKANA : VKE_LATIN);
}
