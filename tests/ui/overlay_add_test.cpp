// The overlay natives that add elements: argument counts, conversions and
// anchors, the 4:3-only keyword on both screens, full lists, "removeallelement",
// the streamed-texture-ready function, an allocation-failure sweep over every
// native; removals asked by effect callbacks during the layer pass; and the
// places of the names elements and effects keep for later.

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "components/descmgr.h"
#include "core/hostnames.h"
#include "tests/support/allocsweep.h"
#include "tests/support/testutil.h"
#include "tests/ui/ui_fixture.h"
#include "ui/barelement.h"
#include "ui/buttonelement.h"
#include "ui/checkboxelement.h"
#include "ui/counterelement.h"
#include "ui/elementeffect.h"
#include "ui/musicbarelement.h"
#include "ui/rollingscoreelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"

namespace {

// Hashed words handed to the natives below. As anchors, k43Only, kTop and kStretch give an
// element's mAnchor as -1, 1 and 6 on a 640-pixel screen; kNormal is the font or text size
// expected where a native is given none.
constexpr u32 k43Only = 0x5ECD97DF, kTop = 0x1ED91FCA, kStretch = 0x01F4FF03, kNormal = 0x218568E4;

// Shared helpers for driving the natives as a script would while reading the result in C++. Native
// leaves a script value, Of turns it into an element pointer, and the tests then look at the
// overlay's own lists. The overlay owns the elements, so a pointer from Of must not be deleted
// here and goes stale once the element is removed.
class OverlayAddTest : public OverlayTest {
 protected:
  // Calls the native of the class "overlay" with the overlay table and args
  // (straight through the VM: compiled calls take at most 16 argument slots).
  static VM::VarType Native(const char* native, const std::vector<VM::VarType>& args) {
    // The native is reached as a method call would reach it: the global, its table, that table's
    // class table, then the named entry. Each step may come out null, because the allocation sweep
    // calls this with memory running out.
    VM::VarType* global = VM::GetVar(H("overlay"));
    VM::VMObject* table = global ? VM::GetTable(global) : nullptr;
    VM::VMObject* cls = table ? table->classTable.get() : nullptr;
    VM::VarType* v = cls ? VM::GetTableVar(cls, H(native)) : nullptr;
    VM::VMObject* fn = v ? VM::GetFunction(v) : nullptr;
    if (!fn) return VM::VarType{};  // no class table (out of memory): nil, as the VM would answer
    // The overlay is the receiver in slot 1 and the arguments start at slot 2, so the count handed
    // to the call is one more than args.size(). The argument counts named in the tests follow
    // this: the eight values of TexArgs make a call of nine.
    VM::SetTable(VM::Slot(1), table);
    for (size_t i = 0; i < args.size(); i++) *VM::Slot(2 + (int)i) = args[i];
    // The answer is read from slot 0, so it is cleared first; a native that returns nothing then
    // reads as nil and not as a value left there by an earlier call.
    VM::SetNil(VM::Slot(0));
    VM::Call(fn, 1, (int)args.size() + 1, 0);
    return *VM::Slot(0);
  }
  // Script booleans and strings have their own types in the VM, so a number would not stand in for
  // them where a native checks the type.
  static VM::VarType True() {
    VM::VarType v;
    VM::SetBool(&v, 1);
    return v;
  }
  static VM::VarType Str(const char* s) {
    VM::VarType v;
    VM::SetString(&v, VM::NewString(s));
    return v;
  }
  // The element bound to a result table.
  template <class T>
  static T* Of(VM::VarType v) {
    // A refused call answers nil, which becomes a null pointer here and fails the caller's
    // ASSERT_NE. The casts are unchecked: T must be the class the native makes, or a base of it
    // such as OverlayElement.
    return v.type == VM::T_TABLE ? static_cast<T*>(static_cast<ZephyrObject*>(ZephyrObject::GetThis(&v, 0))) : nullptr;
  }
  // Sums the layers alone. Buttons and elements still waiting in the preload list are counted
  // apart, in mnButtons, mnSystemButtons and mnPreload.
  static int Elements() {
    int n = 0;
    for (int l = 0; l < Overlay::NUM_LAYERS; l++) n += Overlay::mpOverlay->manLayerCount[l];
    return n;
  }
  // addtexture's arguments; anchor appended when given.
  static std::vector<VM::VarType> TexArgs(u32 name = H("tex")) {
    // In order: name, x, y, height, width, layer, alpha, visible. Height comes before width here,
    // while addbutton takes width first; the two fractions differ so that a swap would show.
    return {Raw(name), Num(0.5f), Num(0.25f), Num(0.1f), Num(0.2f), Num(3), Num(0.5f), True()};
  }
};

// An anchor is read only when the call has a tenth argument, the overlay counted. The first case
// puts an anchor hash in the visible flag's place and still expects anchor 0, so the count decides
// and not the value's type.
TEST_F(OverlayAddTest, TextureArgumentsAndAnchorsByCount) {
  struct Case {
    const char* what;
    std::vector<VM::VarType> extra;  // appended to the eight arguments
    bool visibleIsHash;              // argument 8 replaced by an anchor hash
    int anchor;
  } cases[] = {
      {"9: no anchor even with a hash in 8", {}, true, 0},
      {"10: top", {Raw(kTop)}, false, 1},
      {"10: stretch", {Raw(kStretch)}, false, 6},
      {"10: 4:3 only on 640", {Raw(k43Only)}, false, -1},
      {"10: unknown hash passed on", {Raw(0x00001234)}, false, 0x1234},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<VM::VarType> args = TexArgs();
    if (c.visibleIsHash) args[7] = Raw(k43Only);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    TextureElement* e = Of<TextureElement>(Native("addtexture", args));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mAnchor, c.anchor);
    EXPECT_EQ(e->mName, H("tex"));
    // Fractions become pixels of the 640 x 480 screen: 0.5 * 640 = 320, 0.25 * 480 = 120, 0.1 *
    // 480 = 48 for the height and 0.2 * 640 = 128 for the width.
    EXPECT_FLOAT_EQ(e->mX, 320);
    EXPECT_FLOAT_EQ(e->mY, 120);
    EXPECT_FLOAT_EQ(e->mHeight, 48);
    EXPECT_FLOAT_EQ(e->mWidth, 128);
    EXPECT_EQ(e->mLayer, 3);
    EXPECT_FLOAT_EQ(e->mAlpha, 0.5f);
    // A new element goes to the end of its layer's list, and the pointer found there must be the
    // one bound to the table the script received.
    EXPECT_EQ(Overlay::mpOverlay->mapLayers[3][Overlay::mpOverlay->manLayerCount[3] - 1], e);
  }
}

TEST_F(OverlayAddTest, TextNativesTakeFontAnchorAndNumbersByCount) {
  // Builds the arguments the three text natives share. addusertext has no font before the colours,
  // so with the overlay counted it comes to 13 and the others to 14; whatever is pushed after that
  // is a font, an anchor or the numbers.
  auto common = [](bool user) {
    std::vector<VM::VarType> a = {Num(0.5f), Num(0.5f), Num(2), Str("hello"), Num(0.5f), Num(20), Raw(0x35D3B237)};
    if (!user) a.push_back(Raw(H("big")));
    for (float v : {0.25f, 0.5f, 0.75f, 1.0f}) a.push_back(Num(v));  // colour and alpha
    a.push_back(True());
    return a;
  };
  // addusertext: 13 arguments use "normal"; 14 take the font from 13 and have no numbers.
  TextElement* u13 = Of<TextElement>(Native("addusertext", common(true)));
  ASSERT_NE(u13, nullptr);
  EXPECT_EQ(u13->mFont, kNormal);
  EXPECT_EQ(u13->mArgCount, 0);
  EXPECT_STREQ(u13->mText, "hello");
  EXPECT_FLOAT_EQ(u13->mRed, 0.25f);
  EXPECT_FLOAT_EQ(u13->mAlpha, 1.0f);
  std::vector<VM::VarType> a14 = common(true);
  a14.push_back(Raw(H("small")));
  TextElement* u14 = Of<TextElement>(Native("addusertext", a14));
  ASSERT_NE(u14, nullptr);
  EXPECT_EQ(u14->mFont, H("small"));
  EXPECT_EQ(u14->mArgCount, 0);

  // addtextnew reads what follows the visible flag as numbers for the text, from none up to four,
  // and mArgCount must say how many came. addtexthd takes the same list with one anchor in front
  // of it.
  for (int numbers = 0; numbers <= 4; numbers++) {
    SCOPED_TRACE(numbers);
    std::vector<VM::VarType> a = common(false);
    for (int k = 0; k < numbers; k++) a.push_back(Num(10.0f + k));
    TextElement* n = Of<TextElement>(Native("addtextnew", a));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mArgCount, numbers);
    EXPECT_EQ(n->mFont, H("big"));
    EXPECT_EQ(n->mAnchor, 0);
    EXPECT_FLOAT_EQ(n->mWidth, 320);
    EXPECT_FLOAT_EQ(n->mHeight, 20) << "the height goes unconverted";
    // The numbers arrive as script floats and are kept as unsigned integers: with two of them,
    // 10.0 and 11.0 are stored as 10 and 11.
    for (int k = 0; k < numbers; k++) EXPECT_EQ(n->maArgs[k], 10u + (u32)k);

    std::vector<VM::VarType> hd = common(false);
    // The anchor has to be pushed before the numbers, since the native tells them apart by
    // position. The numbers start at 20 here, so a value from the addtextnew call cannot pass for
    // one of these.
    hd.push_back(Raw(k43Only));
    for (int k = 0; k < numbers; k++) hd.push_back(Num(20.0f + k));
    TextElement* h = Of<TextElement>(Native("addtexthd", hd));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->mArgCount, numbers);
    EXPECT_EQ(h->mAnchor, -1) << "the 4:3-only anchor is passed on";
    for (int k = 0; k < numbers; k++) EXPECT_EQ(h->maArgs[k], 20u + (u32)k);
  }
}

TEST_F(OverlayAddTest, CountersByNative) {
  // The ten leading arguments common to the three counter natives: layer, texture, its rectangle,
  // the string, the text's position and its alignment. The text position of 0.1 and 0.1 becomes 64
  // and 48 pixels.
  auto front = [] {
    return std::vector<VM::VarType>{Num(4),     Raw(H("bg")),  Num(0.5f), Num(0.5f), Num(0.25f),
                                    Num(0.25f), Raw(H("str")), Num(0.1f), Num(0.1f), Raw(0x4F518D24)};
  };
  std::vector<VM::VarType> plain = front();
  for (float v : {0.2f, 0.4f, 0.6f, 0.8f}) plain.push_back(Num(v));
  plain.push_back(True());
  std::vector<VM::VarType> sized = front();
  // addcounternew differs from addcounter by one size word between the alignment and the colours.
  // If it were left out, each colour would be read one place off.
  sized.push_back(Raw(H("big")));
  for (float v : {0.2f, 0.4f, 0.6f, 0.8f}) sized.push_back(Num(v));
  sized.push_back(True());
  // The four colour values differ, so 0.4 for green and 0.8 for alpha also prove the order.
  // addcountersimple has no colours to read and falls back on green 1, alpha 0 and hidden.
  struct Case {
    const char* native;
    std::vector<VM::VarType> args;
    u32 size;
    float green, alpha;
    int visible;
  } cases[] = {{"addcounter", plain, kNormal, 0.4f, 0.8f, 1},
               {"addcounternew", sized, H("big"), 0.4f, 0.8f, 1},
               {"addcountersimple", front(), kNormal, 1.0f, 0.0f, 0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.native);
    CounterElement* e = Of<CounterElement>(Native(c.native, c.args));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mLayer, 4);
    EXPECT_EQ(e->mName, H("bg"));
    EXPECT_EQ(e->mTextSize, c.size);
    EXPECT_FLOAT_EQ(e->mTextGreen, c.green);
    EXPECT_FLOAT_EQ(e->mAlpha, c.alpha);
    EXPECT_EQ(e->mbVisible, c.visible);
    EXPECT_FLOAT_EQ(e->mTextX, 64);
    EXPECT_FLOAT_EQ(e->mTextY, 48);
  }
}

// A music bar's sixteenth argument: a function is its prompts' callback;
// anything but a function or table gives none.
TEST_F(OverlayAddTest, AMusicBarTakesAFunctionAsItsCallback) {
  ASSERT_TRUE(Script("function onprompt(n) end"));
  std::vector<VM::VarType> args = {Raw(H("bar")), Raw(H("bar1")), Num(0.1f), Num(0.1f), Num(0.5f),
                                   Num(0.1f),     Raw(H("zone")), Raw(H("tail")), Raw(H("glow")), Num(100),
                                   Num(1),        Num(0),         Num(1),         Raw(3)};
  VM::VarType fn;
  VM::SetFunction(&fn, Function("onprompt"));
  // Fourteen arguments and the overlay come before it, which makes the function the sixteenth.
  args.push_back(fn);
  MusicBarElement* bar = Of<MusicBarElement>(Native("addmusicbar", args));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->mpCallback.Get(), Function("onprompt"));
  // Same call with a number in the callback's place: the bar is still made, with no callback, so a
  // wrong type here does not refuse the element.
  args.back() = Num(5);
  MusicBarElement* plain = Of<MusicBarElement>(Native("addmusicbar", args));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->mpCallback.Get(), nullptr);
}

// The count of arguments decides which optional ones are read: 6 adds the hover callback, 7 the
// press callback, 8 the button mask and 9 the anchor. A count outside 5 to 9 is reported as an
// error, yet the button is still made from its rectangle with the optional parts at their
// defaults.
TEST_F(OverlayAddTest, ButtonsByArgumentCount) {
  Overlay* o = Overlay::mpOverlay;
  const VM::VarType all[] = {Num(0.5f),     Num(0.25f), Num(0.1f), Num(0.2f), Raw(H("hov")),
                             Raw(H("prs")), Num(1),     Raw(kTop), Num(9)};
  struct Case {
    int nArgs;  // counting the overlay
    bool error;
    u32 hover, press, mask;
    int anchor;
  } cases[] = {
      {4, true, 0, 0, 0x80000, 0},
      {5, false, 0, 0, 0x80000, 0},
      {6, false, H("hov"), 0, 0x80000, 0},
      {7, false, H("hov"), H("prs"), 0x80000, 0},
      {8, false, H("hov"), H("prs"), 0x200000, 0},
      {9, false, H("hov"), H("prs"), 0x200000, 1},
      {10, true, 0, 0, 0x80000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nArgs);
    // nArgs includes the overlay, which Native adds itself, so one fewer is copied: 4 passes x, y
    // and width and leaves the height out.
    std::vector<VM::VarType> args(all, all + (c.nArgs - 1));
    // The VM's error count keeps rising over the cases, so each one compares with the count just
    // before its own call.
    const unsigned errors = VM::GetErrorCount();
    ButtonElement* b = Of<ButtonElement>(Native("addbutton", args));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(VM::GetErrorCount() > errors, c.error);
    if (c.error) {
      EXPECT_STREQ(VM::GetLastError(), "Syntax Error: overlay:addbutton - Wrong argument number.\n");
    }
    EXPECT_FLOAT_EQ(b->mX, 320);
    EXPECT_FLOAT_EQ(b->mY, 120);
    // Width comes before height for a button: 0.1 * 640 = 64 and 0.2 * 480 = 96.
    EXPECT_FLOAT_EQ(b->mWidth, 64);
    EXPECT_FLOAT_EQ(b->mHeight, c.nArgs == 4 ? 0.0f : 96.0f) << "a missing height counts as 0";
    EXPECT_EQ(b->mHoverCallback, c.hover);
    EXPECT_EQ(b->mPressCallback, c.press);
    EXPECT_EQ(b->mButtonMask, c.mask);
    EXPECT_EQ(b->mAnchor, c.anchor);
    EXPECT_EQ(o->mapButtons[o->mnButtons - 1], b);
  }
  // A callback that is not userdata is none.
  ButtonElement* b = Of<ButtonElement>(Native("addbutton", {Num(0), Num(0), Num(1), Num(1), Num(5), Str("x")}));
  // The number and the string given as callbacks do not stop the button from being made; both are
  // read as no callback, hash 0.
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mHoverCallback, 0u);
  EXPECT_EQ(b->mPressCallback, 0u);
  // Two system buttons; the third is refused and deleted.
  const std::vector<VM::VarType> rect = {Num(0), Num(0), Num(0.1f), Num(0.1f)};
  EXPECT_NE(Of<ButtonElement>(Native("addsystembutton", rect)), nullptr);
  EXPECT_NE(Of<ButtonElement>(Native("addsystembutton", rect)), nullptr);
  EXPECT_EQ(Native("addsystembutton", rect).type, VM::T_NIL);
  EXPECT_EQ(o->mnSystemButtons, 2);
}

// The 4:3-only keyword: nothing on a wide screen for the texture, streamed
// texture, bar and rolling score; anchor -1 on a 4:3 one; the wide text
// and the buttons pass it on.
TEST_F(OverlayAddTest, FourThreeOnlyKeywordOnBothScreens) {
  Overlay* o = Overlay::mpOverlay;
  std::vector<VM::VarType> tex = TexArgs();
  tex.push_back(Raw(k43Only));
  std::vector<VM::VarType> bar = {
      Raw(H("frame")), Num(0.1f), Num(0.1f), Num(0.1f), Num(0.5f), Num(1), Raw(H("fill")), Raw(H("grow_right")),
      Num(0),          Num(0),    Num(0.5f), Num(0.1f), Num(1),    True(), Raw(k43Only)};
  std::vector<VM::VarType> roller = {Raw(H("sep")), Raw(H("strip")), Num(0.01f),  Num(3),    Raw(H("frame")),
                                     Num(0.1f),     Num(0.1f),       Num(0.1f),   Num(0.3f), Num(1),
                                     Num(1),        True(),          Raw(k43Only)};
  std::vector<VM::VarType> button = {Num(0.5f), Num(0.5f), Num(0.1f), Num(0.1f), Num(0), Num(0), Num(0), Raw(k43Only)};
  // The wide pass comes first and the 4:3 pass last, so the test ends with the flag at 0 and the
  // width at 640. The flag and the width are changed together because they describe the same
  // screen.
  for (int wide = 1; wide >= 0; wide--) {
    SCOPED_TRACE(wide ? "854" : "640");
    Quickstep_isWideScreen = wide;
    Meadow_SetScreenWidth(wide ? 854 : 640);
    // Elements of an earlier pass stay in the overlay, so the expectations are differences from
    // these counts and not totals.
    const int elements = Elements(), preload = o->mnPreload;
    VM::VarType r[4] = {Native("addtexture", tex), Native("addtexturestr", tex), Native("addbar", bar),
                        Native("addrollerscore", roller)};
    if (wide) {
      // On a wide screen the keyword means the element is not wanted: the answer is nil and
      // neither the layers nor the preload list grow.
      for (const VM::VarType& v : r) EXPECT_EQ(v.type, VM::T_NIL);
      EXPECT_EQ(Elements(), elements);
      EXPECT_EQ(o->mnPreload, preload);
    } else {
      for (const VM::VarType& v : r) {
        OverlayElement* e = Of<OverlayElement>(v);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mAnchor, -1);
      }
      // The four elements split evenly: two go straight to a layer and two wait in the preload
      // list, among them the streamed texture.
      EXPECT_EQ(Elements(), elements + 2);
      EXPECT_EQ(o->mnPreload, preload + 2);
    }
    // Buttons are not subject to the screen check, so this one is made in both passes and carries
    // -1 as its anchor.
    ButtonElement* b = Of<ButtonElement>(Native("addbutton", button));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mAnchor, -1);
  }
}

// Each list is filled to its limit, then one more element is asked for. The refused call must
// answer nil, leave the count at the limit and give back the memory it took for the element.
TEST_F(OverlayAddTest, FullListsGiveNilAndKeepNothing) {
  Overlay* o = Overlay::mpOverlay;
  // The refused calls run in a heap of their own, so that comparing its free bytes before and
  // after measures that one call and nothing else.
  Heap* heap = Heap_NewInMem1(1 << 20, "Overlay Add Test Heap", 5);
  ASSERT_NE(heap, nullptr);
  // A refused call answers nil and leaves the heap as it was.
  auto refused = [&](const char* native, const std::vector<VM::VarType>& args) {
    HeapScope in(heap);
    const u32 before = allocsweep::Free(heap);
    EXPECT_EQ(Native(native, args).type, VM::T_NIL) << native;
    EXPECT_EQ(allocsweep::Free(heap), before) << native << ": the refused element is deleted";
  };
  // TexArgs names layer 3, so this fills one layer. The accepted calls are made outside the test
  // heap; they also see to it that anything the native sets up on first use exists before the
  // refused call is measured.
  for (int i = 0; i < Overlay::LAYER_SIZE; i++) ASSERT_NE(Native("addtexture", TexArgs()).type, VM::T_NIL);
  refused("addtexture", TexArgs());
  EXPECT_EQ(o->manLayerCount[3], Overlay::LAYER_SIZE);

  for (int i = 0; i < Overlay::LIST_SIZE; i++) ASSERT_NE(Native("addtexturestr", TexArgs()).type, VM::T_NIL);
  refused("addtexturestr", TexArgs());
  EXPECT_EQ(o->mnPreload, Overlay::LIST_SIZE);

  const std::vector<VM::VarType> rect = {Num(0), Num(0), Num(1), Num(1)};
  for (int i = 0; i < Overlay::MAX_BUTTONS; i++) ASSERT_NE(Native("addbutton", rect).type, VM::T_NIL);
  refused("addbutton", rect);
  EXPECT_EQ(o->mnButtons, Overlay::MAX_BUTTONS);
  for (int i = 0; i < Overlay::MAX_SYSTEM_BUTTONS; i++) ASSERT_NE(Native("addsystembutton", rect).type, VM::T_NIL);
  refused("addsystembutton", rect);
  EXPECT_EQ(o->mnSystemButtons, Overlay::MAX_SYSTEM_BUTTONS);
  Heap_Delete(heap);
}

// Four elements on layers 0, 5 and 10 and two buttons must go, while the element in the preload
// list stays and reaches its layer at the next update.
TEST_F(OverlayAddTest, RemoveAllElementEmptiesLayersAndButtonsButNotThePreloadList) {
  Overlay* o = Overlay::mpOverlay;
  for (int layer : {0, 5, 10}) Add(new TestElement(0, 0, 1, 1, layer));
  Add(new TestElement(0, 0, 1, 1, 10));
  Native("addbutton", {Num(0), Num(0), Num(1), Num(1)});
  Native("addsystembutton", {Num(0), Num(0), Num(1), Num(1)});
  TestElement* waiting = new TestElement(0, 0, 1, 1, 7);  // ready at the next update
  ASSERT_TRUE(o->AddPreloadElement(waiting));
  // One of the elements has a running fade when it is removed, so the removal also covers an
  // element that still owns an effect.
  o->mapLayers[10][0]->AddFadeEffect(1.0f, (int)FadeEffect::DIR_IN, 0, nullptr);
  VM::VarType r = Native("removeallelement", {});
  EXPECT_EQ(Elements(), 0);
  // The three elements of the loop and the second one on layer 10. The waiting element is a
  // TestElement too and would make this 5 if it had been deleted.
  EXPECT_EQ(TestElement::sDeleted, 4);
  EXPECT_EQ(o->mnButtons, 0);
  EXPECT_EQ(o->mnSystemButtons, 0);
  EXPECT_EQ(o->mnPreload, 1);
  (void)r;
  Overlay::Update(0.016f);
  EXPECT_EQ(o->mnPreload, 0);
  ASSERT_EQ(o->manLayerCount[7], 1);
  EXPECT_EQ(o->mapLayers[7][0], waiting);
}

TEST_F(OverlayAddTest, StreamReadyFunctionIsHeldLockedUntilReplacedOrCleared) {
  SetGlobal("ready", 0);
  ASSERT_TRUE(Script("function onready(t) ready = ready + 1 end\nfunction other(t) end\n"));
  Overlay* o = Overlay::mpOverlay;
  VM::VMObject* fn = Function("onready");
  VM::VMObject* other = Function("other");
  // Locks are compared with these starting counts, since a function may already be locked by
  // something else.
  const u16 locks = fn->lockCount, otherLocks = other->lockCount;
  VM::VarType f;
  VM::SetFunction(&f, fn);
  Native("registertexturestrreadycb", {f});
  EXPECT_EQ(fn->lockCount, locks + 1);
  VM::CollectGarbage();
  // The element is ready at once, so the next update moves it out of the preload list and calls
  // the registered function, which counts the call in the global.
  ASSERT_TRUE(o->AddPreloadElement(new TestElement(0, 0, 1, 1, 0)));
  Overlay::Update(0.016f);
  EXPECT_EQ(Global("ready"), 1.0f) << "called after a collection";
  VM::SetFunction(&f, other);
  Native("registertexturestrreadycb", {f});
  EXPECT_EQ(fn->lockCount, locks) << "replaced";
  EXPECT_EQ(other->lockCount, otherLocks + 1);
  // Any value that is not a function clears the registration; the held function must be unlocked
  // and not merely forgotten.
  Native("registertexturestrreadycb", {Num(1)});
  EXPECT_EQ(other->lockCount, otherLocks) << "cleared";
  EXPECT_EQ(o->mpStreamReadyFn.Get(), nullptr);
  // f still holds the second function from above, so this locks it again and the destruction of
  // the overlay has a lock to release.
  Native("registertexturestrreadycb", {f});
  Overlay::Destroy();
  EXPECT_EQ(other->lockCount, otherLocks) << "released with the overlay";
  ASSERT_TRUE(Overlay::Create(nullptr));
}

// Every native, with the Nth allocation failing: a refused element leaves
// nothing behind.
TEST_F(OverlayAddTest, AllocationFailureSweepOverEveryNative) {
  // Most natives accept the same small number in each place, as the sweep needs a made element and
  // not a sensible one. The text natives get a real string in the fourth place, and the container
  // a hash for its name.
  const std::vector<VM::VarType> eight(8, Num(0.1f)), eleven(11, Num(0.1f));
  std::vector<VM::VarType> text = {Num(0.1f), Num(0.1f), Num(1), Str("abc"), Num(0.5f), Num(20), Raw(0),
                                   Raw(0),    Num(1),    Num(1), Num(1),     Num(1),    True(),  Num(3)};
  std::vector<VM::VarType> comp = {Raw(H("nothing")), Num(0.1f), Num(0.1f), Num(0.2f), Num(0.2f),
                                   Num(0.5f),         Num(0.5f), Num(1),    Num(1),    True()};
  struct Case {
    const char* native;
    std::vector<VM::VarType> args;
  } cases[] = {
      {"addtexture", TexArgs()},
      {"addtexturestr", TexArgs()},
      {"addcounter", std::vector(15, Num(0.1f))},
      {"addtextnew", text},
      {"addtexthd", text},
      {"addcounternew", std::vector(16, Num(0.1f))},
      {"addusertext", text},
      {"addcountersimple", std::vector(10, Num(0.1f))},
      {"addbar", std::vector(14, Num(0.1f))},
      {"addrollerscore", std::vector(12, Num(0.1f))},
      {"addcheckbox", std::vector(10, Num(0.1f))},
      {"addmusicbar", std::vector(14, Num(0.1f))},
      {"addslider", eleven},
      {"addbutton", eight},
      {"addsystembutton", eight},
      {"addcompcontainer", comp},
      {"addcircularelement", std::vector(12, Num(0.1f))},
      {"addkeyboard", eight},
      {"removeallelement", {}},
  };
  // Running out of memory is provoked over and over here, and the reports would drown the log.
  OSHostSetReportEnabled(false);
  for (Case& c : cases) {
    SCOPED_TRACE(c.native);
    Native(c.native, c.args);  // the wrapper, the class table and the live-object set exist first
    // The warming call left an element behind in the ordinary heap. The overlay goes and its
    // script objects are collected, so each round starts with no overlay and builds one inside the
    // test heap.
    Overlay::Destroy();
    VM::CollectGarbage();
    Heap* heap = Heap_NewInMem1(4 << 20, "Overlay Add Test Heap", 5);
    ASSERT_NE(heap, nullptr);
    Test_AllocSweep(
        [&] {
          HeapScope in(heap);
          // Creating the overlay is part of the swept work: when the failing allocation falls
          // here, the round counts as not made, just as when the native itself answers nil.
          if (!Overlay::Create(nullptr)) return false;
          return Native(c.native, c.args).type == VM::T_TABLE;
        },
        [&](int, bool hit, bool made) {
          HeapScope in(heap);
          Overlay::Destroy();
          // Destroying the overlay frees the elements, but their script tables go only with a
          // collection; without it they would still occupy the heap after the round.
          VM::CollectGarbage();
          // A round in which no allocation failed must have made its element. removeallelement is
          // let off because it does not answer a table even when it succeeds.
          EXPECT_TRUE(hit || made || strcmp(c.native, "removeallelement") == 0);
        },
        {.heap = heap});
    Heap_Delete(heap);
    // The next case begins with a plain Native call, which needs an overlay in place.
    ASSERT_TRUE(Overlay::Create(nullptr));
  }
}

// ---- Removals asked by effect callbacks during the layer pass -------------------------

class EffectCallbackTest : public OverlayAddTest {
 protected:
  void SetUp() override {
    OverlayAddTest::SetUp();
    // The callbacks act on the global ea, which the test binds to the element whose effect is
    // ending. rm also calls a method on the element after removing it, to show what a script still
    // gets at that point.
    ASSERT_TRUE(
        Script("function rm() ea:remove() after = ea:getalpha() end\n"
               "function clr() ea:cleareffects() end\n"
               "function refade() ea:addfadeeffect(1, 'in') end\n"
               "function rmall() overlay:removeallelement() end\n"));
    OverlayTest_LoadDescs("<effect name=\"blur\"><type type=\"blur\"/></effect>");
  }
  void TearDown() override {
    DescMgr::Destroy();
    OverlayAddTest::TearDown();
  }
};

// An effect's callback runs while the overlay walks the layer and the element walks its effects,
// and each function here changes one of those lists under them. A removed element must disappear
// for scripts at once but is deleted when the pass ends, and its neighbour must still get its
// turn.
TEST_F(EffectCallbackTest, CallbacksThatRemoveOrClearTheirElementAreSafe) {
  enum Kind { FADE, ANIMATION, EXPAND, ROTATION };
  const struct {
    Kind kind;
    const char* fn;
  } cases[] = {{FADE, "rm"},      {FADE, "clr"},      {FADE, "refade"},   {FADE, "rmall"},
               {ANIMATION, "rm"}, {ANIMATION, "clr"}, {EXPAND, "rm"},     {EXPAND, "clr"},
               {ROTATION, "rm"},  {ROTATION, "clr"},  {ROTATION, "rmall"}};
  Overlay* o = Overlay::mpOverlay;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.fn);
    TestElement::sDeleted = 0;
    // The 5 is a marker: finding nil later proves that rm ran and that getalpha on the removed
    // element answered nothing.
    SetGlobal("after", 5);
    TestElement* a = new TestElement(0, 0, 10, 10, 0);
    TestElement* b = new TestElement(0, 0, 10, 10, 0);  // last: would move into a's slot
    const VM::VarType ta = Tab(Add(a));
    VM::SetVar(H("ea"), &ta);
    Add(b);
    b->mAlpha = 0.0f;
    // A one-second fade from 0 moves b's alpha by 0.1 in an update of 0.1 s, which makes a skipped
    // or doubled turn visible.
    b->AddFadeEffect(1.0f, (int)FadeEffect::DIR_IN, 0, nullptr);
    const int fn = (int)H(c.fn);
    switch (c.kind) {
      // A fade of no length is over at the first update, so its callback falls within the pass
      // under test.
      case FADE: a->AddFadeEffect(0.0f, (int)FadeEffect::DIR_IN, 0, Function(c.fn)); break;
      case ANIMATION: a->AddEffect(new AnimationEffect(a, 0, 5, 5, 0.01f, fn)); break;
      case EXPAND: {
        auto* x = new ExpandEffect(a, 2, 2, 0, 1, fn, 0);
        // Put straight into its growing state, so that the one update below is enough to bring on
        // the callback.
        x->mState = ExpandEffect::GROWING;
        a->AddEffect(x);
        break;
      }
      case ROTATION: a->AddEffect(new RotationEffect(a, 90, 100, 0, 0, fn)); break;
    }
    // With a second effect behind it, the walk over the effects still has an entry ahead when the
    // callback empties or changes the list.
    a->AddEffect(new WobbleEffect(a, 1, 1));        // after the callback's effect in the list
    if (c.kind == ROTATION) Overlay::Update(0.1f);  // the angle is reached; the callback comes next
    // Read just before the pass under test, because the rotation cases have had one update more:
    // there b goes from 0.1 to 0.2, elsewhere from 0 to 0.1.
    const float before = b->mAlpha;
    Overlay::Update(0.1f);
    const std::string fnName = c.fn;
    if (fnName == "rmall") {
      EXPECT_EQ(TestElement::sDeleted, 2) << "both go when the pass ends";
      EXPECT_EQ(o->manLayerCount[0], 0);
      continue;
    }
    EXPECT_NEAR(b->mAlpha, before + 0.1f, 1e-5f) << "the other element is ticked in the same pass";
    if (fnName == "rm") {
      EXPECT_EQ(VM::GetVar(H("after"))->type, VM::T_NIL) << "scripts lose the element at once";
      EXPECT_EQ(TestElement::sDeleted, 1);
      ASSERT_EQ(o->manLayerCount[0], 1);
      EXPECT_EQ(o->mapLayers[0][0], b);
    } else if (fnName == "clr") {
      EXPECT_EQ(a->mNumEffects, 0);
      EXPECT_EQ(o->manLayerCount[0], 2);
    } else {
      // Two effects remain, the fade and the wobble. The finished fade had a time of 0, so a time
      // of 1 shows that the one in the list was added by the callback.
      ASSERT_EQ(a->mNumEffects, 2);
      EXPECT_EQ(a->mapEffects[0]->GetName(), FadeEffect::NAME);
      EXPECT_EQ(static_cast<FadeEffect*>(a->mapEffects[0])->mTime, 1.0f) << "the new fade";
    }
    // Empties layer 0, so that the next case's two elements take slots 0 and 1 again.
    Native("removeallelement", {});
    Overlay::Update(0.1f);
  }
}

// ---- Names kept for later: the places they came from ---------------------------------

// With the record of places on (before the natives are registered, so that
// they know their places), an element's textures are looked up in its draw,
// and an effect's callback when the effect ends, from the call that handed
// them alone, though another place handed the same words; a look-up out of
// those scopes comes from every place that did.
class OverlayKeptNamesTest : public OverlayAddTest {
 protected:
  void SetUp() override {
    // The recording switch is global to the program, so its old value is kept and put back in
    // TearDown for the tests that follow.
    was = gHostNamesRecording;
    HostNames_SetRecording(true);
    OverlayAddTest::SetUp();
    OverlayTest_LoadDescs();
  }
  void TearDown() override {
    DescMgr::Destroy();
    OverlayAddTest::TearDown();
    HostNames_SetRecording(was);
  }
  // The places of the look-up of kind and hash made in (1) or out of (0) a
  // scope that hands names over, sorted; "-" when there was none.
  static std::string PlacesOf(const char* kind, u32 hash, int inCall) {
    // The record can only be read as a file, so it is written out whole and searched for the line
    // of this look-up. A failed write answers "unwritten", which no expectation matches, so it
    // cannot be taken for the "-" of a missing look-up.
    const std::string path = Test_TempDir("overlay_kept") + "/record.names";
    if (!HostNames_WriteRecord(path.c_str())) return "unwritten";
    const std::vector<u8> bytes = Test_ReadFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    char head[64];
    snprintf(head, sizeof head, "%s\t\t0x%08X\t", kind, hash);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, strlen(head), head) != 0) continue;
      // The last field tells whether the look-up was made in a scope, and the one before it lists
      // the places: a line ending in tab, "P1;P2", tab, "1" gives "P1;P2" for inCall 1.
      const size_t end = line.rfind('\t'), start = line.rfind('\t', end - 1) + 1;
      if (line.substr(end + 1) != std::to_string(inCall)) continue;
      std::set<std::string> places;  // in the order of their texts
      std::istringstream list(line.substr(start, end - start));
      for (std::string place; std::getline(list, place, ';');) places.insert(place);
      std::string joined;
      for (const std::string& place : places) joined += (joined.empty() ? "" : ";") + place;
      return joined;
    }
    return "-";
  }
  bool was = false;
};

TEST_F(OverlayKeptNamesTest, AnElementsTexturesAreDrawnFromTheCallThatAddedItAlone) {
  const u32 box = H("kept_box"), tick = H("kept_tick");
  for (const u32 t : {box, tick}) {
    // The same words are also handed over by a setting, so that a look-up not narrowed to the
    // adding call would show a second place.
    HostNames_Handed(t, HOSTNAMES_SETTING, "keptscreen", "frame");
    SolidTexture(t, 255, 255, 255, 255);
  }
  ASSERT_NE(Of<CheckBoxElement>(Native("addcheckbox", {Raw(box), Num(0.1f), Num(0.1f), Num(0.1f), Num(0.1f), Num(0),
                                                       Raw(tick), Raw(1), Num(1), True()})),
            nullptr);
  RenderFrame();
  // A look-up with no element being drawn has no call to narrow it to, so both places are expected
  // for box. tick is not bound this way and so has no such line at all.
  glHostBindDataTexture(box);  // out of the draw
  // The place names the kind, class, native and argument position: the box is the first argument
  // of addcheckbox and the tick the seventh.
  EXPECT_EQ(PlacesOf("texture", box, 1), "1,overlay,addcheckbox,1,0x00000000,");
  EXPECT_EQ(PlacesOf("texture", tick, 1), "1,overlay,addcheckbox,7,0x00000000,");
  EXPECT_EQ(PlacesOf("texture", tick, 0), "-") << "looked up in the draw alone";
  EXPECT_EQ(PlacesOf("texture", box, 0), "1,overlay,addcheckbox,1,0x00000000,;4,keptscreen,frame,0,0x00000000,");
}

TEST_F(OverlayKeptNamesTest, AnEffectsCallbackIsLookedUpFromTheCallThatAddedItAlone) {
  const u32 done = H("kept_done");
  HostNames_Handed(done, HOSTNAMES_SETTING, "keptscreen", "done");
  ASSERT_TRUE(
      Script("function kept_done() kept_calls = 1 end\n"
             "function kept_move(e) e:addanimationeffect(0, 0.1, 0.1, 0.01, 'kept_done') end\n"));
  // The effect is added from a script function, so its callback's name comes from the fifth
  // argument of addanimationeffect. Its 0.01 s are over within the 0.1 s update, which looks the
  // function up and calls it.
  Call("kept_move", {Tab(Add(new TestElement(0, 0, 10, 10, 0)))});
  Overlay::Update(0.1f);
  EXPECT_EQ(Global("kept_calls"), 1.0f);
  EXPECT_EQ(PlacesOf("script function", done, 1), "1,overlayelement,addanimationeffect,5,0x00000000,");
  EXPECT_EQ(PlacesOf("script function", done, 0), "-");
}

}  // namespace

// A word of the engine's fixed lists that the list lacks plays as the game
// plays it and is said once, naming the word as the script wrote it and
// the script function calling; a word of the list says nothing. A counter
// knows only the three horizontal alignments a text knows among its twelve.
TEST_F(OverlayAddTest, AWordItsFixedListLacksIsSaidOnceWithItsCaller) {
  // The openings of three calls, cut off just before the word under test; each row supplies that
  // word and the rest of the arguments.
  const char* kText = "overlay:addtextnew(0.1, 0.1, 2, 'x', 0.3, 0.05, ";
  const char* kCounter = "overlay:addcounter(3, 'tex', 0.7, 0.8, 0.2, 0.07, 'txt', 0.1, 0.02, ";
  const char* kBar = "overlay:addbar('tex', 0.7, 0.7, 0.05, 0.25, 3, 'tex', ";
  const struct {
    std::string stmt;
    const char* said;  // the kind and word said, or null
  } rows[] = {
      {std::string(kText) + "'align_left_top', 'big', 1, 1, 1, 1, true)", nullptr},
      {std::string(kText) + "'align_lefq', 'big', 1, 1, 1, 1, true)", "text alignment 'align_lefq'"},
      {std::string(kText) + "'align_left', 'bigq', 1, 1, 1, 1, true)", "text size 'bigq'"},
      {"overlay:addtexthd(0.1, 0.1, 2, 'x', 0.3, 0.05, 'align_left', 'small', 1, 1, 1, 1, true, 'left')", nullptr},
      {"overlay:addtexthd(0.1, 0.1, 2, 'x', 0.3, 0.05, 'align_left', 'small', 1, 1, 1, 1, true, 'lefq')",
       "anchor 'lefq'"},
      {"overlay:addusertext(0.1, 0.1, 2, \"x\", 0.3, 0.05, 'align_right', 1, 1, 1, 1, true, 'smalq')",
       "text size 'smalq'"},
      {std::string(kCounter) + "'align_center', 1, 1, 1, 1, true)", nullptr},
      {std::string(kCounter) + "'align_left_top', 1, 1, 1, 1, true)", "horizontal alignment 'align_left_top'"},
      {std::string(kBar) + "'grow_up', 0.01, 0.01, 0.2, 0.03, 1, true)", nullptr},
      {std::string(kBar) + "'grow_sideways', 0.01, 0.01, 0.2, 0.03, 1, true)", "bar growth 'grow_sideways'"},
      {"overlay:addtexture('tex', 0.5, 0.2, 0.1, 0.2, 3, 0.5, true, 'stretch')", nullptr},
      {"overlay:addtexture('tex', 0.5, 0.2, 0.1, 0.2, 3, 0.5, true, 'stretcq')", "anchor 'stretcq'"},
      {"overlay:addbutton(0.1, 0.1, 0.2, 0.2, nil, nil, 0, 'keep_aspekt')", "anchor 'keep_aspekt'"},
      {"overlay:addtexture('tex', 0.5, 0.2, 0.1, 0.2, 3, 0.5, true):addfadeeffect(1, 'out')", nullptr},
      {"overlay:addtexture('tex', 0.5, 0.2, 0.1, 0.2, 3, 0.5, true):addfadeeffect(1, 'iq')", "fade direction 'iq'"},
      {"overlay:setsubtitlepositioning(0.1, 0.8, 0.8, 'align_right')", nullptr},
      {"overlay:setsubtitlepositioning(0.1, 0.8, 0.8, 'align_left_top')", "horizontal alignment 'align_left_top'"},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stmt);
    // Each row gets a function name of its own, so the name in the log can be tied to the row that
    // caused the message.
    const std::string fn = "words" + std::to_string(++n);
    ASSERT_TRUE(Script("function " + fn + "() " + r.stmt + " end\n"));
    // A word already said stays silent, and 'align_left_top' is expected as a wrong horizontal
    // alignment in two rows; without the reset the second would find no message.
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    Call(fn.c_str());
    // The second call repeats the same wrong word and must add nothing to the log, which is what
    // the count of one checks.
    Call(fn.c_str());
    const std::string log = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // Messages of each kind are counted, not just the expected one, so a row also fails if another
    // of its words is reported by mistake.
    for (const char* kind : {"text alignment", "horizontal alignment", "text size", "anchor", "bar growth",
                             "fade direction"})
      for (size_t at = log.find(std::string(" names the ") + kind); at != std::string::npos;
           at = log.find(std::string(" names the ") + kind, at + 1))
        lines++;
    EXPECT_EQ(lines, r.said ? 1u : 0u) << log;
    if (!r.said) continue;
    const size_t at = log.find(std::string(" names the ") + r.said);
    ASSERT_NE(at, std::string::npos) << log;
    // Searches backwards from the message, as the caller's name is written ahead of the word it
    // used.
    EXPECT_NE(log.rfind(fn, at), std::string::npos) << "names its caller: " << log;
  }
}
