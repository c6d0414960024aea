// Overlay natives that add elements (see overlay.h): each reads its script
// arguments, turns screen fractions into pixels (x and widths by ORTHO_W, y
// and heights by ORTHO_H) and anchor keywords into anchor numbers, builds
// the element and places it in its layer, the preload list or a button
// list. The result is the element's script table; nil when the element is
// not made (the 4:3-only anchor on a wide screen) or cannot be placed (a
// full list, or no room for its table), in which case it is deleted again.
//
// Arguments a caller leaves out read as 0 (nil), never as whatever an
// earlier call left on the script stack; a call with fewer arguments than
// the native reads is refused with a report and places nothing.

#include <new>

#include "components/componentcontainer.h"
#include "core/boot_all.h"
#include "core/inplay.h"
#include "core/db.h"
#include "core/hostnames.h"
#include "gfx/gltextmgr.h"
#include "gfx/meadow.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/scriptargs.h"
#include "ui/barelement.h"
#include "ui/buttonelement.h"
#include "ui/characterframeelement.h"
#include "ui/checkboxelement.h"
#include "ui/circularelement.h"
#include "ui/compcontainerelement.h"
#include "ui/counterelement.h"
#include "ui/musicbarelement.h"
#include "ui/overlay.h"
#include "ui/rollingscoreelement.h"
#include "ui/textelement.h"
#include "ui/textureelement.h"
#include "ui/virtualkeyboardelement.h"

namespace {

// Every element class, listed in the in-play report from the start.
[[maybe_unused]] const bool kElementsListed = [] {
  for (const std::type_info* t :
       {&typeid(BarElement), &typeid(CharacterFrameElement), &typeid(CheckBoxElement), &typeid(CircularElement),
        &typeid(CompContainerElement), &typeid(CounterElement), &typeid(MusicBarElement),
        &typeid(RollingScoreElement), &typeid(SliderElement), &typeid(TextElement), &typeid(TextureElement),
        &typeid(TextureStrElement), &typeid(VirtualKeyboardElement)})
    InPlay_RegisterType(INPLAY_ELEMENT, *t);
  return true;
}();

constexpr int kAnchor43Only = -1;
constexpr u32 kFontNormal = 0x218568E4;  // "normal"
constexpr float kDegToRad = 0.017453292f;
constexpr int kMaxNumbers = 5;  // numeric arguments copied for a text

// The element natives' reads: ScriptArgs with the screen conversions.
// Numbers and words of arguments left out read as 0; an int argument goes
// through the reader's checked conversion, and once a read or the count is
// refused (reported once) the native places nothing.
struct Args {
  mutable ScriptArgs r;
  int n;
  // need: the count the native reads (the overlay table included).
  Args(int nArgs, const char* where, int need) : r(nArgs, where), n(r.Count()) { r.Need(need); }
  bool Ok() const { return r.Ok(); }
  const VM::VarType* Slot(int i) const { return r.Arg(i); }
  u32 Word(int i) const { return Slot(i)->value; }
  float Num(int i) const { return VM::IsNumber(Slot(i)) ? VM::GetNumber(Slot(i)) : 0.0f; }
  int Int(int i) const { return VM::IsNumber(Slot(i)) ? r.CheckInt(i) : 0; }
  float X(int i) const { return Num(i) * ORTHO_W; }
  float Y(int i) const { return Num(i) * ORTHO_H; }
  Keystone::Crc32 Hash(int i) const { return Keystone::Crc32((int)Word(i)); }
};

// The anchor number of an anchor keyword hash; an unknown hash is its own number.
int Anchor(u32 hash) {
  switch (hash) {
    case 0x7F9000CF: return 0;
    case 0x1ED91FCA: return 1;
    case 0x895F72A4: return 2;
    case 0x7A67E768: return 3;
    case 0xB4CA7514: return 4;
    case 0x01C4C177: return 5;
    case 0x01F4FF03: return 6;
    case 0x333185DE: return 7;
    case 0x5ECD97DF: return kAnchor43Only;
    default: return (int)hash;
  }
}

// Host: a word of argument i that its fixed list lacks (known false) is said
// once, naming the calling script; the element plays it as the game does.
void SayLack(const Args& a, int i, const char* kind, bool known) {
  if (!known && VM::IsUserdata(a.Slot(i))) HostNames_ReportLack(kind, a.Word(i));
}

// The anchor of argument i (an unknown hash is its own number, and said).
int AnchorAt(const Args& a, int i) {
  const u32 hash = a.Word(i);
  const int anchor = Anchor(hash);
  SayLack(a, i, "anchor", anchor != (int)hash);
  return anchor;
}

// The anchor of argument i when the call has `withAnchor` arguments, else 0.
int AnchorArg(const Args& a, int i, int withAnchor) { return a.n == withAnchor ? AnchorAt(a, i) : 0; }

bool KnownSize(u32 hash) {
  return hash == glTextMgr::SIZE_SMALL || hash == glTextMgr::SIZE_NORMAL || hash == glTextMgr::SIZE_BIG;
}

// The alignments a counter knows (any other centres it).
bool KnownLineAlign(u32 hash) { return hash == 0x35D3B237 || hash == 0x66D24070 || hash == 0x4F518D24; }

// The four growths a bar knows.
bool KnownGrowth(u32 hash) {
  return hash == 0x1DB0EC64 || hash == 0xA1D0F8B5 || hash == 0xDC5F7866 || hash == 0xBAC70F35;
}

// Elements that exist only on a 4:3 screen are not made on a wide one.
bool SkipOnThisScreen(int anchor) { return anchor == kAnchor43Only && Quickstep_isWideScreen; }

void StreamUnloaded(OverlayElement* e) {
  if (Overlay::mpOverlay) Overlay::mpOverlay->UnloadedStreamCB(e);
}

enum Where { IN_LAYER, PRELOAD };

// Places e and answers its table; deletes e and answers nil (false, the
// call did nothing) when a read was refused, or it has no table or no room.
bool Place(const Args& a, OverlayElement* e, Where where, int resultSlot) {
  VM::ReturnNil(resultSlot);
  Overlay* o = Overlay::mpOverlay;
  bool placed = false;
  if (e && a.Ok()) {
    VM::VMObject* table = e->GetZephyrTable();
    if (table) placed = where == PRELOAD ? o->AddPreloadElement(e) : o->AddElement(e) != nullptr;
  }
  if (!placed) {
    delete e;
    VM::NativeDidNothing();
    return false;
  }
  VM::VMObject* table = e->GetZephyrTable();
  if (resultSlot != -1) VM::ReturnTable(resultSlot, table);
  VM::NativeDidWork();  // placed, whatever its constructor reported
  return true;
}

// The text of argument i: a string, or a string id (userdata) of the string table.
const char* TextArg(const Args& a, int i, bool idAllowed) {
  const VM::VarType* v = a.Slot(i);
  if (VM::IsString(v)) {
    VM::VMObject* s = VM::ObjectOf(v);
    return s ? VM::GetStringText(s) : nullptr;
  }
  if (idAllowed && VM::IsUserdata(v)) return DB_GetString(v->value);
  return nullptr;
}

// The text natives share one constructor call: first is the slot of the
// first numeric argument, fontSlot the size's (0: the fixed "normal").
// Host: with a native's name, the log shows the text placed (the natives
// that no shipped menu calls).
void MakeText(const Args& a, int resultSlot, const char* text, u32 font, int fontSlot, int colourSlot, int alphaSlot,
              int visibleSlot, int anchor, int first, const char* hostReport = nullptr) {
  SayLack(a, 7, "text alignment", TextElement::AlignmentFlags(a.Word(7)) != 0);
  if (fontSlot) SayLack(a, fontSlot, "text size", KnownSize(font));
  const int count = a.n - first > 0 ? a.n - first : 0;
  float numbers[kMaxNumbers] = {};
  for (int k = 0; k < count && k < kMaxNumbers; k++) numbers[k] = a.Num(first + k);
  TextElement* e = new (std::nothrow) TextElement(
      a.X(1), a.Y(2), a.Int(3), text, a.X(5), a.Num(6), (int)a.Word(7), Keystone::Crc32((int)font), a.Num(colourSlot),
      a.Num(colourSlot + 1), a.Num(colourSlot + 2), a.Num(alphaSlot), (int)a.Word(visibleSlot), anchor, count, numbers);
  const bool placed = Place(a, e, IN_LAYER, resultSlot);
  if (placed && hostReport)
    OSReport("TextElement: \"%s\" placed by %s in layer %d (anchor %d)\n", text ? text : "", hostReport, a.Int(3),
             anchor);
}

// One counter native: the slots of text size, colour, alpha and visible
// (0 for the fixed values of "addcountersimple").
void MakeCounter(const Args& a, int resultSlot, int sizeSlot, int colourSlot, int alphaSlot) {
  if (!a.Ok()) return;
  Keystone::Crc32 name = a.Hash(2);
  const char* format = DB_GetString(a.Word(7));
  const u32 size = sizeSlot ? a.Word(sizeSlot) : kFontNormal;
  const float r = colourSlot ? a.Num(colourSlot) : 1.0f;
  const float g = colourSlot ? a.Num(colourSlot + 1) : 1.0f;
  const float b = colourSlot ? a.Num(colourSlot + 2) : 1.0f;
  const float alpha = alphaSlot ? a.Num(alphaSlot) : 0.0f;
  const int visible = alphaSlot ? (int)a.Word(alphaSlot + 1) : 0;
  SayLack(a, 10, "horizontal alignment", KnownLineAlign(a.Word(10)));
  if (sizeSlot) SayLack(a, sizeSlot, "text size", KnownSize(size));
  Place(a, new (std::nothrow) CounterElement(a.Int(1), &name, a.X(3), a.Y(4), a.X(5), a.Y(6), format ? format : "", a.X(8),
                                          a.Y(9), (int)a.Word(10), Keystone::Crc32((int)size), r, g, b, alpha, visible),
        IN_LAYER, resultSlot);
}

void AddTextureCommon(int nArgs, int resultSlot, bool streamed) {
  VM::ReturnNil(resultSlot);
  if (!Overlay::mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, streamed ? "Overlay::DAddTextureStr" : "Overlay::DAddTexture", 9);
  if (!a.Ok()) return;
  const int anchor = AnchorArg(a, 9, 10);
  if (SkipOnThisScreen(anchor)) return;
  Keystone::Crc32 name = a.Hash(1);
  OverlayElement* e;
  if (streamed)
    e = new (std::nothrow) TextureStrElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), a.Num(7), (int)a.Word(8),
                                             StreamUnloaded, anchor);
  else
    e = new (std::nothrow)
        TextureElement(&name, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), a.Num(7), (int)a.Word(8), anchor);
  Place(a, e, streamed ? PRELOAD : IN_LAYER, resultSlot);
}

// "addbutton" and "addsystembutton": x, y, width, height, then up to four
// optional values by the argument count.
void AddButtonCommon(int nArgs, int resultSlot, int system) {
  VM::ReturnNil(resultSlot);
  Overlay* o = Overlay::mpOverlay;
  if (!o) return VM::NativeDidNothing();
  const Args a(nArgs, system ? "Overlay::DAddSystemButton" : "Overlay::DAddButton", 0);
  int read = nArgs >= 5 && nArgs <= 9 ? nArgs - 5 : 0;  // optional values read
  if (nArgs < 5 || nArgs > 9) VM::Error("Syntax Error: overlay:addbutton - Wrong argument number.\n");
  auto callback = [&](int i) { return read >= i - 4 && VM::IsUserdata(a.Slot(i)) ? (int)a.Word(i) : 0; };
  const int hover = callback(5), press = callback(6);
  const int selector = read >= 3 ? a.Int(7) : 0;
  const int anchor = read >= 4 ? AnchorAt(a, 8) : 0;
  if (!a.Ok()) return;
  ButtonElement* b = new (std::nothrow) ButtonElement(a.X(1), a.Y(2), a.X(3), a.Y(4), hover, press, selector, anchor);
  if (!b) return VM::NativeDidNothing();
  VM::VMObject* table = b->GetZephyrTable();
  if (!table || !o->AddButtonElement(b, system)) {
    delete b;
    return VM::NativeDidNothing();
  }
  if (resultSlot != -1) VM::ReturnTable(resultSlot, table);
  VM::NativeDidWork();  // placed, whatever its argument count's report says
}

}  // namespace

// (overlay, function): the function (locked while held) is called with each
// element whose streamed content arrives; anything else clears it. Nil.
void Overlay::DRegisterTextureStrReadyCB(int nArgs, int r) {
  VM::ReturnNil(r);
  Overlay* o = mpOverlay;
  ScriptArgs a(nArgs, "Overlay::DRegisterTextureStrReadyCB");
  if (!o || !a.Need(2)) return;
  o->mpStreamReadyFn.Set(VM::GetFunction(a.Arg(1)));
}

void Overlay::DAddTexture(int nArgs, int r) { AddTextureCommon(nArgs, r, false); }
void Overlay::DAddTextureStr(int nArgs, int r) { AddTextureCommon(nArgs, r, true); }

void Overlay::DAddCounter(int nArgs, int r) {
  VM::ReturnNil(r);
  if (mpOverlay) MakeCounter(Args(nArgs, "Overlay::DAddCounter", 16), r, 0, 11, 14);
}

void Overlay::DAddCounterNew(int nArgs, int r) {
  VM::ReturnNil(r);
  if (mpOverlay) MakeCounter(Args(nArgs, "Overlay::DAddCounterNew", 17), r, 11, 12, 15);
}

void Overlay::DAddCounterSimple(int nArgs, int r) {
  VM::ReturnNil(r);
  if (mpOverlay) MakeCounter(Args(nArgs, "Overlay::DAddCounterSimple", 11), r, 0, 0, 0);
}

void Overlay::DAddTextNew(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddTextNew", 14);
  if (!a.Ok()) return;
  MakeText(a, r, TextArg(a, 4, true), a.Word(8), 8, 9, 12, 13, 0, 14);
}

void Overlay::DAddTextHD(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddTextHD", 15);
  if (!a.Ok()) return;
  MakeText(a, r, TextArg(a, 4, true), a.Word(8), 8, 9, 12, 13, AnchorAt(a, 14), 15, "addtexthd");
}

void Overlay::DAddUserText(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddUserText", 13);
  if (!a.Ok()) return;
  const u32 font = nArgs > 13 ? a.Word(13) : kFontNormal;
  MakeText(a, r, TextArg(a, 4, false), font, nArgs > 13 ? 13 : 0, 8, 11, 12, 0, 14, "addusertext");
}

void Overlay::DAddBar(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddBar", 15);
  if (!a.Ok()) return;
  const int anchor = AnchorArg(a, 15, 16);
  if (SkipOnThisScreen(anchor)) return;
  Keystone::Crc32 name = a.Hash(1), bar = a.Hash(7);
  SayLack(a, 8, "bar growth", KnownGrowth(a.Word(8)));
  Place(a, new (std::nothrow)
            BarElement(&name, a.X(2), a.Y(3), a.X(5), a.Y(4), a.Int(6), &bar, a.X(9), a.Y(10), a.X(11), a.Y(12), 1.0f,
                       (int)a.Word(8), a.Num(13), (int)a.Word(14), StreamUnloaded, anchor),
        PRELOAD, r);
}

void Overlay::DAddRollerScore(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddRollerScore", 13);
  if (!a.Ok()) return;
  const int anchor = AnchorArg(a, 13, 14);
  if (SkipOnThisScreen(anchor)) return;
  Keystone::Crc32 separator = a.Hash(1), strip = a.Hash(2), name = a.Hash(5);
  Place(a, new (std::nothrow) RollingScoreElement(&separator, &strip, a.Num(3), a.Int(4), StreamUnloaded, &name, a.X(6),
                                               a.Y(7), a.Y(8), a.X(9), a.Int(10), a.Num(11), (int)a.Word(12), anchor),
        IN_LAYER, r);
}

void Overlay::DAddCheckBox(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddCheckBox", 11);
  if (!a.Ok()) return;
  Keystone::Crc32 box = a.Hash(1), tick = a.Hash(7);
  Place(a, new (std::nothrow) CheckBoxElement(&box, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), &tick, (int)a.Word(8),
                                           a.Num(9), (int)a.Word(10)),
        IN_LAYER, r);
}

void Overlay::DAddMusicBar(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddMusicBar", 15);
  if (!a.Ok()) return;
  Keystone::Crc32 bar = a.Hash(1), name = a.Hash(2), zone = a.Hash(7), tail = a.Hash(8), glow = a.Hash(9);
  VM::VMObject* callback = nArgs == 16 ? VM::ObjectOf(a.Slot(15)) : nullptr;
  if (callback && !VM::IsTable(a.Slot(15)) && !VM::IsFunction(a.Slot(15))) callback = nullptr;
  Place(a, new (std::nothrow) MusicBarElement(&bar, &name, a.X(3), a.Y(4), a.X(5), a.Y(6), &zone, &tail, &glow, a.Num(10),
                                           a.Num(11), a.Int(12), a.Num(13), (int)a.Word(14), callback, StreamUnloaded),
        PRELOAD, r);
}

void Overlay::DAddSlider(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddSlider", 12);
  if (!a.Ok()) return;
  Keystone::Crc32 track = a.Hash(1), knob = a.Hash(7);
  Place(a, new (std::nothrow) SliderElement(&track, a.X(2), a.Y(3), a.Y(4), a.X(5), a.Int(6), &knob, a.Num(8), a.Num(9),
                                         a.Num(10), (int)a.Word(11)),
        IN_LAYER, r);
}

void Overlay::DAddButton(int nArgs, int r) { AddButtonCommon(nArgs, r, 0); }
void Overlay::DAddSystemButton(int nArgs, int r) { AddButtonCommon(nArgs, r, 1); }

void Overlay::DAddCompContainer(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddCompContainer", 11);
  if (!a.Ok()) return;
  const VM::VarType* what = a.Slot(1);
  const int layer = a.Int(8);
  if (!a.Ok()) return;  // the archetype form makes a container at once
  CompContainerElement* e;
  if (VM::IsUserdata(what)) {
    e = new (std::nothrow) CompContainerElement((int)what->value, a.X(2), a.Y(3), a.X(4), a.Y(5), a.X(6), a.Y(7),
                                                layer, a.Num(9), (int)a.Word(10));
  } else if (VM::IsTable(what)) {
    auto* c = static_cast<ComponentContainer*>(
        static_cast<ZephyrObject*>(ZephyrObject::GetThis(what, ComponentContainer::ZEPHYR_TYPE)));
    e = new (std::nothrow)
        CompContainerElement(c, a.X(2), a.Y(3), a.X(4), a.Y(5), a.X(6), a.Y(7), layer, a.Num(9), (int)a.Word(10));
  } else {
    return;
  }
  Place(a, e, IN_LAYER, r);
}

void Overlay::DAddCircularElement(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddCircularElement", 13);
  if (!a.Ok()) return;
  Keystone::Crc32 top = a.Hash(1), fill = a.Hash(2), background = a.Hash(3);
  Place(a, new (std::nothrow)
            CircularElement(&top, &fill, &background, a.X(4), a.Y(5), a.Y(6), a.Y(7), a.Num(8) * kDegToRad,
                            a.Num(9) * kDegToRad, a.Int(10), a.Num(11), (int)a.Word(12)),
        IN_LAYER, r);
}

void Overlay::DAddKeyboard(int nArgs, int r) {
  VM::ReturnNil(r);
  if (!mpOverlay) return VM::NativeDidNothing();
  const Args a(nArgs, "Overlay::DAddKeyboard", 9);
  if (!a.Ok()) return;
  const int filter = nArgs == 10 ? (int)a.Word(9) : 1;
  Place(a, new (std::nothrow) VirtualKeyboardElement(a.Int(1), (int)a.Word(2), (int)a.Word(3), a.Num(4), a.Num(5),
                                                  a.Num(6), a.Num(7), (int)a.Word(8), filter),
        IN_LAYER, r);
}

// Empties every layer from its last element and both button lists; the
// preload list stays. During the layer pass (a callback) the elements are
// marked and deleted when the pass ends. The result slot is written only without an overlay (nil).
void Overlay::DRemoveAllElement(int, int r) {
  Overlay* o = mpOverlay;
  if (!o) {
    VM::ReturnNil(r);  // as every overlay native without an overlay
    return;
  }
  for (int l = 0; l < NUM_LAYERS; l++) {
    if (o->IsTickingLayers()) {
      for (int i = 0; i < o->manLayerCount[l]; i++) {
        OverlayElement* e = o->mapLayers[l][i];
        e->ClearEffects();
        o->RemoveElement(e);  // marked: the pass deletes it at its end
      }
      continue;
    }
    while (o->manLayerCount[l] > 0) {
      OverlayElement* e = o->mapLayers[l][--o->manLayerCount[l]];
      o->mapLayers[l][o->manLayerCount[l]] = nullptr;
      e->ClearEffects();
      delete e;
    }
  }
  o->DeleteButtons();
}
