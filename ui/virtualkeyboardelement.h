// VirtualKeyboardElement: the on-screen keyboard with which the player types
// a short text (a profile name). Three layouts: Latin (a QWERTY or an
// alphabetical arrangement, chosen by the settings record) and hiragana and
// katakana. The cursor moves by hand-made tables per arrangement, or follows
// the remote's pointer; A on a key types it or acts. A prompt ends by calling
// its script function once, with the text (confirm) or nil (cancel). With the
// name filter on, a text that holds a forbidden sequence cannot be confirmed.
//
// Text is a byte string: the low 8 bits of each character's code (kana as
// their code point minus 0x3000). Script class "virtualkeyboardelement".
// Owned by the overlay's layers. Main thread only.
//
// Units: virtualkeyboardelement.cpp (layouts, input, text),
// virtualkeyboardelement_render.cpp (drawing).
#pragma once

#include "script/scriptfunctionref.h"
#include "ui/namefilter.h"
#include "ui/overlayelement.h"

struct Database;
struct VirtualKeyboardElementDesc;

class VirtualKeyboardElement : public OverlayElement {
 public:
  static constexpr int TYPE = (int)0xFD8A0B6E;  // "virtualkeyboardelement"
  static constexpr int TEXT_SIZE = 64;          // so a text has at most 63 characters
  static constexpr int ALLOC_ROWS = 6;
  static constexpr int ROW_STRIDE = 13;
  static constexpr int LOAD_GROUP = 100;  // the filter file's load group
  static constexpr float HIGHLIGHT_TIME = 0.3f;

  enum VKE_LANG : s8 { VKE_LATIN = 0, VKE_HIRAGANA = 1, VKE_KATAKANA = 2 };
  // Keys; 7 and up is a character code.
  typedef int VKE_Key;
  enum : int {
    VKE_NONE = 0,
    VKE_BACK = 1,
    VKE_CANCEL = 2,
    VKE_ENTER = 3,
    VKE_SHIFT = 4,
    VKE_SPACE = 5,
    VKE_KANA = 6,
  };
  struct VKE_Coord {
    s8 row;
    s8 col;
    bool operator==(const VKE_Coord& o) const { return row == o.row && col == o.col; }
  };
  static constexpr u16 CELL_DISABLED = 0x8000;

  // Sound events.
  static constexpr u32 SND_MOVE = 0x21719544;
  static constexpr u32 SND_TYPE = 0x4491A767;
  static constexpr u32 SND_BACK = 0x12EC365B;
  static constexpr u32 SND_SHIFT = 0x8AAA0860;
  static constexpr u32 SND_ENTER = 0x98B5B218;
  static constexpr u32 SND_CANCEL = 0x85519DAA;

  VirtualKeyboardElement(int layer, int texture, int secondTexture, float red, float green, float blue, float alpha,
                         int visible, int useFilter);
  ~VirtualKeyboardElement() override;

  bool IsZephyrType(int typeCrc) override;
  VM::VMObject* GetZephyrClass() override;
  static void DestroyZephyrClass();
  void RenderElement() override;
  void Update(Input* input, float dt, int paused) override;

  void SetLanguage(VKE_LANG layout);
  void GetKeyCoord(VKE_Key key, VKE_Coord* out) const;
  u16 GetChar(char column, char row, int shifted) const;
  // Starts a prompt for player 0..4 (0: player 1, and the keyboard takes no
  // input); callback is locked while held. defaultText may be null and is
  // cut to 63 characters.
  void PromptInput(unsigned maxLength, VM::VMObject* callback, int promptStringId, int masked, int player,
                   const char* defaultText);

  // Name filter.
  int SequenceFilter();
  void BuildFilterTable(const char* text, unsigned size);
  // The filter file's completion; user is the keyboard (ignored when that
  // keyboard is gone).
  static void GetInputCB(Database* db, void* data, unsigned size, void* user, int status);

  // Draws one key and takes the cursor when the pointer is on it.
  void RenderKey(int row, int column, float x, float y, float width, float height, const char* label, int texture,
                 u32 align, int kind);

  // Script methods.
  static void DPromptInput(int nArgs, int resultSlot);
  static void DSetPromptTextColor(int nArgs, int resultSlot);
  static void DGetInput(int nArgs, int resultSlot);
  static void DIsOn(int nArgs, int resultSlot);
  static void DSetTextureMode(int nArgs, int resultSlot);
  static void DEnableCancel(int nArgs, int resultSlot);
  static void DSetLanguage(int nArgs, int resultSlot);

  u16& Cell(int row, int col) { return mpKeys[row * mRowStride + col]; }
  u16 Cell(int row, int col) const { return mpKeys[row * mRowStride + col]; }
  float& Timer(int row, int col) { return mpHighlightTimers[row * mRowStride + col]; }
  int TextLength() const;
  // The effective maximum length: mMaxLength, at most 63.
  unsigned MaxLength() const;

  u32 mbReplaceOnType;
  const VirtualKeyboardElementDesc* mpDesc;
  VKE_Coord mPrevCursor;
  VKE_Coord mCursor;
  VKE_Coord mSoundCursor;
  char mText[TEXT_SIZE];
  char mMaskedText[TEXT_SIZE];
  s8 mbShift;
  s8 mbCancelEnabled;
  s8 mbOn;
  s8 mbMasked;
  s8 maSavedCursorEnable[4];
  VKE_LANG mLanguage;
  s8 mNumCols;
  s8 mNumRows;
  s8 mbActive;
  s8 mbReady;
  s8 mbUseFilter;
  u32 mMaxLength;
  u32 mPromptStringId;
  HostScriptFunctionRef mpCallback;
  u32 mFilterResult;
  float mKeyTextColour[3];
  float mRejectColour[3];
  float mPromptColour[3];
  u32 mTexture;
  u32 mSecondTexture;
  s32 mPointerX, mPointerY;
  u32 mAllocRows, mRowStride;
  float* mpHighlightTimers;
  s32 mTextureMode;
  NameFilterList mFilter;  // mFilterCount, mFilterSize, mpFilterTable
  u16* mpKeys;

  static VM::VMObject* mpClass;

 private:
  enum Dir { DIR_UP, DIR_DOWN, DIR_LEFT, DIR_RIGHT };
  void Move(Dir d);
  void MoveQwerty(Dir d);
  void MoveAlpha(Dir d);
  void MoveKana(Dir d);
  // Moves to target, remembering the cell left; a disabled target is no move.
  void Go(VKE_Coord target);
  // Moves to the remembered cell, which stays remembered.
  void GoBack(VKE_Coord target);
  void Select();
  void Cancel();
  void Confirm();
  void AppendByte(u16 code);
  bool IsWide() const;
  VKE_Coord KeyCell(VKE_Key key) const {
    VKE_Coord c;
    GetKeyCoord(key, &c);
    return c;
  }
  VKE_Key KeyAt(VKE_Coord c) const;
  // Calls the prompt's function with arg (set by the caller in a free slot)
  // and forgets it. False when the keyboard was deleted by the function.
  bool FinishPrompt(VM::VarType arg);

  VirtualKeyboardElement* mpNextLive;  // the list of live keyboards
  static VirtualKeyboardElement* spLive;
  static VirtualKeyboardElement* spCalling;  // the keyboard whose function runs
};
