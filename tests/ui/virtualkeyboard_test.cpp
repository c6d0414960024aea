// The on-screen keyboard: layouts and shifted characters, the movement
// tables of the three arrangements, typing and the prompt's end, the name
// filter glue, the script methods, and the pointer, highlight and drawing.

#include <cstring>
#include <string>

#include "components/descmgr.h"
#include "core/controllermgr.h"
#include "core/db.h"
#include "core/input.h"
#include "host/ax.h"
#include "sound/soundmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/virtualkeyboardelement.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace {

using VKE = VirtualKeyboardElement;
using C = VKE::VKE_Coord;

// Drives the on-screen keyboard with simulated input and checks what it holds, types, calls and
// draws. Typing and movement checks follow one path: Make loads a settings record and adds a
// keyboard to the overlay, Prompt opens it, and Press or Select feeds one Update, after which the
// test reads the keyboard's fields. The movement tests run tables of these cases through Moves.
// The drawing tests go on to render a frame and sample pixels. Prompt has to come before typing or
// moving, because a keyboard that is not on ignores input.
struct MoveCase {
  C from, prev;
  u32 dir;
  // Expected state after the press; a refused move leaves both cells as they were.
  C to, prevAfter;
};

class KeyboardTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    AIHostSetInline(true);  // the keys' sounds mix on this thread
    ASSERT_TRUE(DescMgr::Create(256 << 10));
    VirtualKeyboardElementDesc_Register();
    input = Input_New(INPUT_TYPE_REMOTE, 0);
    ASSERT_NE(input, nullptr);
  }
  // The overlay comes down before DescMgr, whose records configure the keyboards, and the sound
  // manager before the audio layer under it.
  void TearDown() override {
    Input_Delete(input);
    OverlayTest::TearDown();
    DescMgr::Destroy();
    Keystone::Sound::SoundMgrSingleton::DestroySingleton();
    AXQuit();
    AIReset();
  }
  // The settings record: keys of 32 pixels with gaps of 8, the first row's
  // bottom at y 400, the special keys from y 160.
  static void Settings(bool qwerty, const char* extra = "") {
    // Sizes are fractions of the 640 x 480 screen: x is 0.1 * 640 = 64, keysize 0.05 * 640 = 32,
    // linegap 0.0166667 * 480 = 8. extra lands inside the settings tag, so it must be written as
    // attributes.
    std::string text = std::string("<descriptors><virtualkeyboardelement name=\"virtualkeyboardelement\">") +
                       "<type qwertykb=\"" + (qwerty ? "true" : "false") + "\"/>" +
                       "<settings x=\"0.1\" y=\"0.8333333\" keysize=\"0.05\" keygap=\"0.0125\" linegap=\"0.0166667\" "
                       "keytexture=\"key\" " +
                       extra +
                       "/><specialkeys spacewidth=\"0.2\" specialleftx=\"0.1\" specialrightx=\"0.7\" "
                       "specialy=\"0.3333333\" specialwidth=\"0.1\"/>"
                       "<background width=\"0.5\" height=\"0.75\"/></virtualkeyboardelement></descriptors>";
    DescMgr::AddXML(text.c_str(), (int)text.size(), 0);
    DescMgr::Fixup();
  }
  // The record is loaded before the constructor runs, so one test can make keyboards of different
  // layouts. table follows the latest keyboard made.
  VKE* Make(bool qwerty = true, int useFilter = 0, const char* extra = "") {
    Settings(qwerty, extra);
    VKE* k = new VKE(0, 0, 0, 1, 1, 1, 1.0f, 1, useFilter);
    table = Add(k);
    return k;
  }
  // One frame with these buttons newly pressed (directions as repeats).
  void Press(VKE* k, u32 directions, u32 pressed = 0) {
    // Directions go through repeat and buttons through pressed. Both are cleared after the update
    // so that a press does not leak into the next frame.
    input->repeat = directions;
    input->pressed = pressed;
    k->Update(input, 1.0f / 60, 0);
    input->repeat = input->pressed = 0;
  }
  void Select(VKE* k, C at) {
    // Puts the cursor straight on the key, so the typing tests do not depend on the movement
    // rules.
    k->mCursor = at;
    Press(k, 0, INPUT_BUTTON_A);
  }
  void Prompt(VKE* k, unsigned max = 63, const char* def = nullptr, VM::VMObject* fn = nullptr) {
    k->PromptInput(max, fn, 0, 0, 1, def);
  }
  void Moves(VKE* k, const MoveCase* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
      const MoveCase& m = cases[i];
      // Both cells are set anew for each case, so a failed case does not upset the ones after it.
      k->mCursor = m.from;
      k->mPrevCursor = m.prev;
      Press(k, m.dir);
      EXPECT_TRUE((k->mCursor == m.to)) << "case " << i << ": at " << (int)k->mCursor.row << "," << (int)k->mCursor.col;
      EXPECT_TRUE((k->mPrevCursor == m.prevAfter))
          << "case " << i << ": prev " << (int)k->mPrevCursor.row << "," << (int)k->mPrevCursor.col;
    }
  }
  Input* input = nullptr;
  VM::VMObject* table = nullptr;
};

// Mind the argument order: GetChar takes column then row, while a C is row then column. The key of
// 'm' at C{3, 6} is therefore GetChar(6, 3, 0).
TEST_F(KeyboardTest, LayoutsAndShiftedCharacters) {
  VKE* k = Make();
  EXPECT_EQ(k->GetChar(0, 1, 0), 'q');
  EXPECT_EQ(k->GetChar(0, 1, 1), 'Q');
  EXPECT_EQ(k->GetChar(9, 0, 1), '0');
  EXPECT_EQ(k->GetChar(9, 3, 0), 0x20);  // the space key
  EXPECT_EQ(k->GetChar(9, 2, 0), 0);     // disabled
  EXPECT_EQ(k->GetChar(0, 4, 0), 0);     // a special key
  C c;
  k->GetKeyCoord('m', &c);
  EXPECT_TRUE((c == C{3, 6}));
  k->GetKeyCoord(0x3042, &c);  // not on this layout
  // c held {3, 6} from the search before, so {0, 9}, the cell of the 0 key, was written by the
  // failed search itself.
  EXPECT_TRUE((c == C{0, 9}));
  EXPECT_TRUE((k->mCursor == C{4, 1}));
  EXPECT_EQ(Overlay::mpOverlay->mbPauseAllowed, 0);

  k->SetLanguage(VKE::VKE_HIRAGANA);
  EXPECT_EQ(k->mNumCols, 13);
  EXPECT_EQ(k->mNumRows, 4);
  // Entries whose two codes are equal are keys that shift leaves unchanged.
  const struct {
    int row, col;
    u16 plain, shifted;
  } kana[] = {{0, 2, 0x3042, 0x3041},  {3, 7, 0x306D, 0x3001}, {3, 8, 0x308B, 0x3002},  {1, 11, 0x309C, 0x300C},
              {1, 10, 0x309B, 0x309B}, {0, 9, 0x308F, 0x3092}, {2, 11, 0x3080, 0x300D}, {1, 0, 0x305F, 0x305F}};
  for (const auto& e : kana) {
    EXPECT_EQ(k->GetChar((char)e.col, (char)e.row, 0), e.plain) << e.row << "," << e.col;
    EXPECT_EQ(k->GetChar((char)e.col, (char)e.row, 1), e.shifted) << e.row << "," << e.col;
  }
  k->SetLanguage(VKE::VKE_KATAKANA);
  EXPECT_EQ(k->GetChar(2, 0, 0), 0x30A2);
  EXPECT_EQ(k->GetChar(2, 0, 1), 0x30A1);
  EXPECT_EQ(k->GetChar(9, 0, 1), 0x3092);  // wa shifts to the hiragana wo
  EXPECT_EQ(k->GetChar(10, 1, 0), 0x309B);
  // Row 4 lies beyond the four rows counted in mNumRows, yet Cell answers there too, with the
  // special key in column 12.
  EXPECT_EQ(k->Cell(4, 12), VKE::VKE_KANA);
  EXPECT_EQ(k->Cell(4, 0), VKE::CELL_DISABLED);
  k->SetLanguage((VKE::VKE_LANG)7);  // only the number changes
  EXPECT_EQ(k->mLanguage, 7);
  EXPECT_EQ(k->mNumCols, 13);

  // The alphabetical layout gives capitals even without shift, as Z shows, and its row 0 has no
  // digit in the first column.
  VKE* a = Make(false);
  EXPECT_EQ(a->GetChar(0, 1, 1), 'A');
  EXPECT_EQ(a->GetChar(0, 0, 0), 0);
  EXPECT_EQ(a->GetChar(8, 3, 0), 'Z');
}

constexpr u32 U = INPUT_BUTTON_UP, D = INPUT_BUTTON_DOWN, L = INPUT_BUTTON_LEFT, R = INPUT_BUTTON_RIGHT;

TEST_F(KeyboardTest, QwertyMovement) {
  VKE* k = Make();
  Prompt(k);
  const C space{3, 9}, back{4, 0}, enter{4, 1}, shift{4, 2}, cancel{4, 3}, none{0, 0};
  // Reads as cursor, previous key, direction, then the two cells expected. Left from {1, 0} wraps
  // to {1, 9} and records {1, 0}. Up from space with {3, 4} as previous key goes back to {3, 4},
  // but with enter as previous key it takes {3, 1}. Up from the digit row records a bottom-row
  // letter and not the digit: {0, 4} goes to space with {3, 3}, so a further up has a letter to go
  // to.
  const MoveCase cases[] = {
      {{1, 0}, none, L, {1, 9}, {1, 0}},   {{1, 9}, none, R, {1, 0}, {1, 9}}, {{2, 8}, none, R, {2, 0}, {2, 8}},
      {{3, 0}, none, L, shift, {3, 0}},    {{3, 6}, none, R, back, {3, 6}},   {{3, 2}, none, U, {2, 3}, {3, 2}},
      {{1, 9}, none, D, {2, 8}, {1, 9}},   {{2, 0}, none, D, shift, {2, 0}},  {{2, 4}, none, D, {3, 3}, {2, 4}},
      {{2, 8}, none, D, back, {2, 8}},     {{3, 0}, none, D, cancel, {3, 0}}, {{3, 3}, none, D, space, {3, 3}},
      {{3, 6}, none, D, enter, {3, 6}},    {{0, 1}, none, U, cancel, {3, 0}}, {{0, 4}, none, U, space, {3, 3}},
      {{0, 8}, none, U, enter, {3, 6}},    {space, {3, 3}, D, {0, 4}, space}, {space, enter, U, {3, 1}, enter},
      {space, {3, 4}, U, {3, 4}, {3, 4}},  {space, none, L, cancel, space},   {enter, space, U, back, space},
      {enter, {3, 6}, U, {3, 6}, {3, 6}},  {enter, none, D, {0, 7}, enter},   {cancel, space, U, shift, space},
      {cancel, cancel, U, cancel, cancel}, {cancel, none, D, {0, 1}, cancel}, {shift, none, U, {2, 0}, shift},
      {shift, none, R, {3, 0}, shift},     {back, none, L, {3, 6}, back},     {back, none, U, {2, 8}, back},
  };
  Moves(k, cases, std::size(cases));
  // With the cancel key off, moves to it are no moves.
  ASSERT_TRUE(Script("function off(k) k:enablecancel(false) end"));
  VM::VarType self;
  // A method called with a colon needs the element's table as self, the one that Add returned.
  VM::SetTable(&self, table);
  Call("off", {self});
  EXPECT_EQ(k->mbCancelEnabled, 0);
  const MoveCase off[] = {
      {{0, 0}, none, U, {0, 0}, none}, {shift, none, D, shift, none}, {enter, none, R, enter, none}};
  Moves(k, off, std::size(off));
}

TEST_F(KeyboardTest, AlphabeticalMovement) {
  VKE* k = Make(false);
  Prompt(k);
  const C space{3, 9}, back{4, 0}, enter{4, 1}, cancel{4, 3}, none{0, 0};
  // The letters fill rows of 8, 9 and 9 keys, so up from {2, 8} is pulled in to {1, 7}. Sideways
  // moves at the end of a row stay put, unlike the QWERTY wrap, and leave the previous key alone.
  const MoveCase cases[] = {
      {{1, 0}, none, L, {1, 0}, none},    {{1, 7}, none, R, {1, 7}, none},   {{1, 3}, none, U, {1, 3}, none},
      {{2, 8}, none, U, {1, 7}, {2, 8}},  {{3, 2}, none, U, {2, 2}, {3, 2}}, {{3, 6}, none, D, space, {3, 6}},
      {{3, 7}, none, D, enter, {3, 7}},   {{3, 8}, none, R, {3, 8}, none},   {space, enter, U, {3, 1}, enter},
      {space, {3, 5}, U, {3, 5}, {3, 5}}, {back, none, L, back, none},       {back, space, U, {3, 1}, space},
      {enter, enter, U, {3, 7}, enter},   {cancel, none, U, space, cancel},  {space, none, L, back, space},
      {space, none, D, cancel, space},    {enter, none, R, enter, none},
  };
  Moves(k, cases, std::size(cases));
}

TEST_F(KeyboardTest, KanaMovement) {
  VKE* k = Make();
  k->SetLanguage(VKE::VKE_HIRAGANA);
  Prompt(k);
  const C back{0, 12}, shift{1, 12}, enter{2, 12}, space{3, 12}, kana{4, 12}, cancel{3, 11}, none{0, 0};
  // The special keys stand in column 12, with cancel at {3, 11}, so down from {2, 11} is pulled in
  // to {3, 10}. Up from shift returns to {3, 2} when that was the previous key, but takes {3, 1}
  // when it was back. Enter goes up to back or space, whichever was the previous key; with {3, 2}
  // or cancel recorded it stays.
  const MoveCase cases[] = {
      {{0, 0}, none, U, {0, 0}, none},   {{2, 11}, none, D, {3, 10}, {2, 11}}, {{3, 10}, none, R, {3, 10}, none},
      {{3, 1}, none, D, shift, {3, 1}},  {{3, 5}, none, D, space, {3, 5}},     {{3, 9}, none, D, back, {3, 9}},
      {back, {3, 8}, U, {3, 8}, back},   {back, {0, 11}, U, {3, 9}, back},     {shift, {3, 2}, U, {3, 2}, shift},
      {shift, back, U, {3, 1}, shift},   {space, {3, 6}, U, {3, 6}, space},    {space, none, U, {3, 5}, space},
      {enter, space, U, space, enter},   {enter, back, U, back, enter},        {enter, {3, 2}, U, enter, {3, 2}},
      {enter, cancel, U, enter, cancel}, {kana, none, U, shift, kana},         {back, none, D, cancel, back},
      {cancel, none, U, back, cancel},   {enter, none, L, kana, enter},        {(C{1, 11}), none, R, {1, 11}, none},
  };
  Moves(k, cases, std::size(cases));
  ASSERT_TRUE(Script("function off(k) k:enablecancel(false) end"));
  VM::VarType self;
  VM::SetTable(&self, table);
  Call("off", {self});
  // Here a disabled cancel key is passed over: down from back, which gave cancel above, now
  // reaches enter. On the QWERTY layout such a move is refused.
  const MoveCase off[] = {{back, none, D, enter, back}, {enter, none, R, enter, none}};
  Moves(k, off, std::size(off));
}

TEST_F(KeyboardTest, TypingShiftAndDefaultText) {
  VKE* k = Make();
  // The first key decides what becomes of the default text: a letter drops it, while back keeps it
  // for editing, which leaves "ABCDE" for the q to join.
  Prompt(k, 63, "ABCDEF");
  Select(k, C{1, 0});  // q replaces the default text
  EXPECT_STREQ(k->mText, "q");
  Prompt(k, 63, "ABCDEF");
  Select(k, C{4, 0});  // back edits it
  Select(k, C{1, 0});
  EXPECT_STREQ(k->mText, "ABCDEq");

  Prompt(k);
  Select(k, C{4, 2});  // shift
  // Shift lasts for one letter: the first press of this key gives A, the second a.
  Select(k, C{2, 0});
  Select(k, C{2, 0});
  EXPECT_STREQ(k->mText, "Aa");
  Select(k, C{4, 2});
  Select(k, C{4, 0});  // shift stays across back
  // Back took off the a, leaving "A", and the shift still pending makes this letter a capital.
  Select(k, C{2, 0});
  EXPECT_STREQ(k->mText, "AA");
  Select(k, C{4, 2});
  Select(k, C{3, 9});  // a blank clears it
  Select(k, C{2, 0});
  EXPECT_STREQ(k->mText, "AA a");
  Select(k, C{4, 2});
  Select(k, C{0, 0});  // digits are never shifted
  EXPECT_STREQ(k->mText, "AA a1");
  EXPECT_EQ(k->mbShift, 0);

  Prompt(k, 8);
  // Ten presses of e stop at 8 characters, and the blank after them is refused by the same limit.
  for (int i = 0; i < 10; i++) Select(k, C{1, 2});
  Select(k, C{3, 9});
  EXPECT_STREQ(k->mText, "eeeeeeee");
  Select(k, C{4, 0});
  EXPECT_STREQ(k->mText, "eeeeeee");

  Prompt(k, 1000);  // the buffer holds 63
  // The requested 1000 is cut to what the buffer holds, so 7 of these 70 presses are dropped.
  for (int i = 0; i < 70; i++) Select(k, C{1, 2});
  EXPECT_EQ(strlen(k->mText), 63u);
}

TEST_F(KeyboardTest, KanaTyping) {
  VKE* k = Make();
  k->SetLanguage(VKE::VKE_HIRAGANA);
  Prompt(k);
  Select(k, C{1, 12});  // shift
  Select(k, C{0, 2});   // a becomes small a
  // Pressed again because the small a used up the first shift.
  Select(k, C{1, 12});
  Select(k, C{3, 7});   // ne becomes the comma
  Select(k, C{1, 10});  // the voicing mark stays
  Select(k, C{3, 12});  // space
  Select(k, C{4, 12});  // to katakana
  EXPECT_EQ(k->mLanguage, VKE::VKE_KATAKANA);
  Select(k, C{0, 2});
  // The text keeps the low byte of each code: 0x3041 gives 41, 0x3001 gives 01, 0x309B gives 9B,
  // the blank is itself, and the katakana 0x30A2 gives A2.
  EXPECT_STREQ(k->mText, "\x41\x01\x9B \xA2");
}

TEST_F(KeyboardTest, ConfirmAndCancelCallTheFunctionOnce) {
  ASSERT_TRUE(
      Script("function done(t) got = got + 1 text = t end "
             "function gone(t) kb:remove() got = got + 1 end "
             "function input(k) return k:getinput() end"));
  // Both callbacks add to got, so it must be a number before the first call.
  SetGlobal("got", 0);
  VKE* k = Make(true, 0);
  VM::VarType self;
  VM::SetTable(&self, table);
  EXPECT_EQ(Call("input", {self}).type, VM::T_NIL);
  Prompt(k, 63, nullptr, Function("done"));
  EXPECT_EQ(k->mbReady, 1);
  Select(k, C{4, 1});  // enter with no text: nothing
  EXPECT_EQ(k->mbOn, 1);
  // This key is t. Enter then closes the prompt and calls done with the text, which getinput can
  // still read afterwards.
  Select(k, C{1, 4});
  Select(k, C{4, 1});
  EXPECT_EQ(k->mbOn, 0);
  EXPECT_EQ(Global("got"), 1.0f);
  VM::VarType* text = VM::GetVar(H("text"));
  ASSERT_EQ(text->type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(text)), "t");
  VM::VarType got = Call("input", {self});
  ASSERT_EQ(got.type, VM::T_STRING);
  EXPECT_STREQ(VM::GetStringText(VM::ObjectOf(&got)), "t");
  Select(k, C{4, 1});  // off: input is ignored
  EXPECT_EQ(Global("got"), 1.0f);

  Prompt(k, 63, nullptr, Function("done"));
  // Cancel calls the same function, with nil in place of the text.
  Select(k, C{4, 3});
  EXPECT_EQ(Global("got"), 2.0f);
  EXPECT_EQ(VM::GetVar(H("text"))->type, VM::T_NIL);

  // A function that removes the keyboard: nothing of it is touched after.
  VM::SetVar(H("kb"), &self);
  Prompt(k, 63, nullptr, Function("gone"));
  Select(k, C{4, 3});
  // The callback removed the keyboard, so from here the checks go through the script global and
  // the overlay, not through k.
  EXPECT_EQ(Global("got"), 3.0f);
  EXPECT_EQ(Overlay::mpOverlay->manLayerCount[0], 0);
  EXPECT_EQ(Overlay::mpOverlay->mbPauseAllowed, 1);
}

TEST_F(KeyboardTest, FilterRejectsAndWaitsForItsList) {
  VKE* k = Make(true, 1);
  // Hidden by hand, so that its turning visible below can be put down to the list's arrival.
  k->mbVisible = 0;
  Prompt(k);  // no database: the list never comes
  EXPECT_EQ(k->mbReady, 0);
  Select(k, C{3, 9});
  Select(k, C{4, 1});  // blanks only: refused
  EXPECT_EQ(k->mbOn, 1);
  EXPECT_EQ(k->mFilterResult, 1u);
  Select(k, C{4, 3});  // cancel does nothing while not ready
  EXPECT_EQ(k->mbOn, 1);

  const char file[] = ":number 1\n:entries(\nbad\n)\n";
  auto deliver = [&file](void* user, int status) {
    // sizeof file - 1 leaves out the closing zero, so the callback gets text whose end is known by
    // its size alone.
    char* data = static_cast<char*>(_Mem_Alloc(sizeof file - 1));
    memcpy(data, file, sizeof file - 1);
    VKE::GetInputCB(nullptr, data, sizeof file - 1, user, status);
    // With status 1 the callback takes over the buffer; with another status it stays with the
    // caller, which frees it here.
    if (status != 1) Mem_Free(data);
  };
  deliver(k, 4);
  EXPECT_EQ(k->mbReady, 0);
  EXPECT_EQ(k->mbVisible, 0);
  deliver(k, 1);
  EXPECT_EQ(k->mbReady, 1);
  EXPECT_EQ(k->mbVisible, 1);
  EXPECT_EQ(k->mFilter.count, 1u);
  deliver(reinterpret_cast<void*>(0x1234), 1);  // no such keyboard: the data is only freed
  // Back first removes the blank typed earlier. The text then matches the entry "bad" in spite of
  // its capital and its blank, so enter is refused until back takes off the d.
  for (C c : {C{4, 0}, C{4, 2}, C{3, 4}, C{2, 0}, C{3, 9}, C{2, 2}}) Select(k, c);  // "Ba d"
  EXPECT_STREQ(k->mText, "Ba d");
  EXPECT_EQ(k->mFilterResult, 1u);
  Select(k, C{4, 1});
  EXPECT_EQ(k->mbOn, 1);
  Select(k, C{4, 0});
  EXPECT_EQ(k->mFilterResult, 0u);
  Select(k, C{4, 1});
  EXPECT_EQ(k->mbOn, 0);
  Press(k, 0);  // the first update after the prompt frees the list
  EXPECT_EQ(k->mFilter.table, nullptr);
  EXPECT_EQ(k->mFilter.size, 0u);
}

TEST_F(KeyboardTest, ScriptMethods) {
  ASSERT_TRUE(
      Script("function prompt(k, n, fn, p, d) k:promptinput(n, fn, 0, true, p, d) end "
             "function prompt6(k, p) k:promptinput(5, nil, 0, nil, p) end "
             "function short(k) k:promptinput(8) end "
             "function lang(k, l) k:setlanguage(l) end function on(k) return k:ison() end "
             "function colour(k) k:setprompttextcolor(0.5, 0.25, 1) end "
             "function mode(k, m) k:settexturemode(m) end function done(t) end"));
  VKE* k = Make();
  VM::VarType self;
  VM::SetTable(&self, table);
  VM::VMObject* s = VM::NewString("Peter");
  VM::VarType def;
  VM::SetString(&def, s);
  // The length 12.9 is cut to 12. The function value is put together by hand from its type and
  // object word, as the fixture's value helpers cover numbers, tables and raw words but not
  // functions.
  Call("prompt", {self, Num(12.9f), VM::VarType{VM::T_FUNCTION, 0, VM::ObjectWord(Function("done"))}, Num(2), def});
  EXPECT_EQ(k->mMaxLength, 12u);
  EXPECT_EQ(k->mbMasked, 1);
  EXPECT_STREQ(k->mText, "Peter");
  EXPECT_EQ(k->mbReplaceOnType, 1u);
  EXPECT_EQ(Overlay::mpOverlay->mPlayer, 2);
  EXPECT_EQ(Call("on", {self}).value, 1u);
  // A short call reads only what it passed: no callback and no mask are
  // left over from the call before.
  Call("short", {self});
  EXPECT_EQ(k->mMaxLength, 8u);
  EXPECT_EQ(k->mpCallback.Get(), nullptr);
  EXPECT_EQ(k->mbMasked, 0);
  Call("prompt6", {self, Num(0)});  // player 0: drawn, but takes no input
  EXPECT_EQ(k->mbActive, 0);
  // The overlay's player becomes 1 although 0 was passed.
  EXPECT_EQ(Overlay::mpOverlay->mPlayer, 1);
  EXPECT_EQ(k->mText[0], 0);
  Call("lang", {self, Num(2.5f)});
  EXPECT_EQ(k->mLanguage, VKE::VKE_KATAKANA);
  // An unknown language from a script falls back to Latin, whereas SetLanguage(7) called directly
  // keeps the number it was given.
  Call("lang", {self, Num(9)});
  EXPECT_EQ(k->mLanguage, VKE::VKE_LATIN);
  Call("colour", {self});
  EXPECT_EQ(k->mPromptColour[1], 0.25f);
  // The word travels as userdata because a float keeps 24 significant bits and would round it.
  Call("mode", {self, Raw(0x32C8975D)});
  EXPECT_EQ(k->mTextureMode, 0);
  EXPECT_EQ(k->mSecondTexture, 0x427D1D44u);
  delete k;  // scripts holding the table find no keyboard
  Call("lang", {self, Num(1)});
  EXPECT_EQ(Call("on", {self}).type, VM::T_NIL);
  // Deleting k directly went round RemoveElement, so the layer count is cleared by hand before
  // TearDown destroys the overlay.
  Overlay::mpOverlay->manLayerCount[0] = 0;
}

TEST_F(KeyboardTest, PointerTakesTheCursorAndKeysLeaveATrail) {
  SolidTexture(H("key"), 255, 255, 255, 255);
  VKE* k = Make(true, 0, "highlightbutton=\"true\"");
  k->mTextureMode = 7;
  Prompt(k);
  // Row 1 starts at x 64 and y 400 - 40 = 360; w is its second key.
  input->flags |= INPUT_FLAG_POINTER;
  // The pointer runs from -1 to 1 across the screen: x 120 becomes 120 / 320 - 1 = -0.625. Its y
  // grows downwards while the overlay's grows upwards, so 376 becomes 1 - 376 / 240, about -0.567.
  input->pointerX = (64 + 40 + 16) / 320.0f - 1.0f;
  input->pointerY = 1.0f - (360 + 16) / 240.0f;
  Press(k, 0);
  EXPECT_EQ(k->mPointerX, 120);
  glClear(3);
  RenderFrame();
  EXPECT_TRUE((k->mCursor == C{1, 1}));
  EXPECT_TRUE((k->mPrevCursor == C{4, 1}));
  EXPECT_FLOAT_EQ(k->Timer(1, 1), 0.3f);
  // Overlay y counts up from the bottom and framebuffer rows count down from the top, hence the
  // flip.
  auto lit = [](float x, float y) { return GXHostGetPixel((u32)x, GX_EFB_HEIGHT - 1 - (u32)y).r > 128; };
  // At its plain size w covers x 104 to 136 and e covers 144 to 176. The samples at 140 and 180
  // therefore fall in the gaps, where just an enlarged key can light them.
  EXPECT_TRUE(lit(104 + 32 + 4, 360 + 16));   // enlarged by 6.4 pixels
  EXPECT_FALSE(lit(144 + 32 + 4, 360 + 16));  // e, not highlighted
  // The pointer leaves; the cursor moves right by the pad and w keeps a
  // shrinking margin for 0.3 s.
  input->flags &= ~INPUT_FLAG_POINTER;
  Press(k, R);
  EXPECT_EQ(k->mPointerX, -1);
  EXPECT_TRUE((k->mCursor == C{1, 2}));
  // Set by hand to a point within the 0.3 s, so the margin has a known size. The samples at 394
  // and 397 lie on either side of its edge at 395.2.
  k->Timer(1, 1) = 0.2f;
  glClear(3);
  RenderFrame();
  EXPECT_TRUE(lit(120, 392 + 2));  // 3.2 pixels above the key
  EXPECT_FALSE(lit(120, 392 + 5));
  // Off: nothing is drawn.
  k->mbOn = 0;
  glClear(3);
  RenderFrame();
  EXPECT_FALSE(lit(104 + 16, 360 + 16));
}

TEST_F(KeyboardTest, ElementsDrawnAfterTheKeyboardKeepTheirTexture) {
  SolidTexture(H("key"), 255, 255, 255, 255);
  SolidTexture(H("red"), 255, 0, 0, 255);
  VKE* k = Make();
  k->mTextureMode = 7;
  Prompt(k);
  Add(new TestElement(300, 20, 40, 40, 0, 0, H("red")));
  glClear(3);
  RenderFrame();
  // The middle of the red square, at 300 + 20 and 20 + 20. The keys' texture is white, so full red
  // alone would prove nothing: green at 0 shows that the square was drawn with its own texture.
  const GXColor c = GXHostGetPixel(320, GX_EFB_HEIGHT - 1 - 40);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
}

TEST_F(KeyboardTest, SettingsRecordAndPlacement) {
  Settings(true, "keyalpha=\"127.5\"");
  DescMgr::Fixup();  // a second pass leaves the scaled opacities alone
  const auto* d = static_cast<const VirtualKeyboardElementDesc*>(DescMgr::FindID((int)VKE::TYPE, -1));
  ASSERT_NE(d, nullptr);
  // 127.5 / 255 gives 0.5; scaling a second time would have left about 0.002.
  EXPECT_FLOAT_EQ(d->keyAlpha, 0.5f);
  EXPECT_FLOAT_EQ(d->keySelectedAlpha, 1.0f);
  EXPECT_EQ(d->highlightButton, 1u);
  EXPECT_EQ(d->textEnabled, 1u);
  EXPECT_FLOAT_EQ(d->promptScale, 1.0f);
  EXPECT_EQ(d->keyTexture, H("key"));
  VKE* k = Make(true);
  // 0.75 * 640 = 480 for the width, and the record's "width" gives the height, 0.5 * 480 = 240.
  EXPECT_FLOAT_EQ(k->mWidth, 480.0f);  // "height" sizes the width
  EXPECT_FLOAT_EQ(k->mHeight, 240.0f);
  Quickstep_isWideScreen = 1;
  Meadow_SetScreenWidth(854);
  VKE* wide = Make(false);
  // The alphabetical layout scales with the screen, 0.75 * 854 = 640.5, while QWERTY below keeps
  // its 480 and adds 107, half of the 214 pixels gained.
  EXPECT_FLOAT_EQ(wide->mWidth, 0.75f * 854);
  VKE* wideQwerty = Make(true);
  EXPECT_FLOAT_EQ(wideQwerty->mWidth, 480.0f + 107);
}

TEST_F(KeyboardTest, PromptTakesTheCursorAndTheDestructorRestoresTheOverlay) {
  ASSERT_TRUE(ControllerMgr::CreateInstance());
  ASSERT_TRUE(ControllerMgr::CreateInternal(0));  // player 1 on channel 0
  Overlay* o = Overlay::mpOverlay;
  VKE* k = Make();
  EXPECT_EQ(o->mbPauseAllowed, 0);
  k->PromptInput(8, nullptr, 0, 0, 1, nullptr);
  EXPECT_EQ(o->mab2DCursor[0], 1);
  EXPECT_EQ(o->mab2DSwitchPending[0], 1);
  EXPECT_EQ(k->maSavedCursorEnable[0], 0);
  // Moved away from 1, so that the reset to player 1 on removal can be seen.
  o->mPlayer = 3;
  o->RemoveElement(k);
  EXPECT_EQ(o->mab2DCursor[0], 0);  // back to what it was before the prompt
  EXPECT_EQ(o->mbPauseAllowed, 1);
  EXPECT_EQ(o->mPlayer, 1);
  // Undone in the reverse order of their creation.
  ControllerMgr::DestroyInternal();
  ControllerMgr::DestroyInstance();
}

}  // namespace
