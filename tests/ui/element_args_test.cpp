// The element classes' script methods and their effects' methods with bad
// arguments: each method that reads arguments, called with too few right
// after a call that left name hashes and functions in its slots, with a
// number that has no int, or with a wrong type, reports once and leaves its
// object as it was, byte for byte.

#include <string>
#include <vector>

#include "tests/support/native_args.h"
#include "tests/ui/ui_fixture.h"
#include "ui/barelement.h"
#include "ui/buttonelement.h"
#include "ui/checkboxelement.h"
#include "ui/circularelement.h"
#include "ui/compcontainerelement.h"
#include "ui/counterelement.h"
#include "ui/elementeffect.h"
#include "ui/musicbarelement.h"
#include "ui/overlay.h"
#include "ui/textureelement.h"

namespace {

// Each test builds live objects, describes them as Object records and passes a list of calls to
// ExpectEachRefused. A call passes when the error count rises by one and the bytes of the object
// it names are unchanged.
class ElementArgsTest : public OverlayTest {
 protected:
  // A view of a live object without its type: the script table a call goes through, and the
  // address and size of the memory to compare. It owns nothing, so the object must stay alive
  // while cases that use it run.
  struct Object {
    VM::VMObject* table;
    const void* bytes;
    size_t size;
  };
  template <class T>
  static Object Of(T* o, VM::VMObject* table) {
    // The size comes from the static type of the pointer, so callers pass a pointer to the
    // concrete class. Through a base class pointer the comparison would miss the fields of the
    // derived class.
    return {table, o, sizeof(T)};
  }
  template <class T>
  static Object Added(T* e) {
    return Of(e, Add(e));
  }
  // Copies the raw memory of the object, not what its pointers lead to. An effect added to an
  // element still shows, because the element keeps its effect count and effect pointers inside
  // itself.
  static std::vector<u8> Bytes(const Object& o) {
    const u8* p = static_cast<const u8*>(o.bytes);
    return std::vector<u8>(p, p + o.size);
  }
  // The call is script text in which e stands for the object's table, whether that is an element
  // or an effect. The record is held by pointer, so the Object must outlive the run.
  struct Case {
    const Object* object;
    const char* call;
  };
  // Runs each call as the body of a function of e after the stale call.
  static void ExpectEachRefused(const std::vector<Case>& cases) {
    // Each case becomes a function named by its index, bad0, bad1 and so on, and all are compiled
    // as one script. A call that does not compile therefore stops the whole list at the assertion,
    // before any case has run.
    std::string src;
    for (size_t i = 0; i < cases.size(); i++) src += NativeArgs_Function("bad" + std::to_string(i), cases[i].call, "e");
    ASSERT_TRUE(Script(src));
    for (size_t i = 0; i < cases.size(); i++) {
      const Case& c = cases[i];
      // The bytes and the error count are taken anew before each call, so a case that fails does
      // not upset the ones after it.
      const std::vector<u8> before = Bytes(*c.object);
      const unsigned errors = VM::GetErrorCount();
      Call(("bad" + std::to_string(i)).c_str(), {Tab(c.object->table)});
      // The rise must be exactly one: no report means that the bad argument was accepted, and two
      // mean that the method carried on after its first report.
      EXPECT_EQ(VM::GetErrorCount(), errors + 1) << c.call << ": " << VM::GetLastError();
      EXPECT_TRUE(Bytes(*c.object) == before) << c.call << ": the object changed";
    }
  }
  // An empty callback for the bar and music bar constructors, which take a function of this type.
  static void Unloaded(OverlayElement*) {}
  // The registration follows the base set-up and comes before any test compiles its functions.
  void SetUp() override {
    OverlayTest::SetUp();
    NativeArgs_RegisterStale();
  }
};

TEST_F(ElementArgsTest, SharedMethodsAndEffectsRefuseBadArgumentsAndChangeNothing) {
  TestElement* e = new TestElement(100, 100, 50, 50, 0);
  const Object element = Added(e);
  ExpandEffect* expand = new ExpandEffect(e, 2, 2, 1, 1, 0, 0);
  RotationEffect* rotation = new RotationEffect(e, 90, 1, 0, 0, 0);
  ASSERT_TRUE(e->AddEffect(expand));
  ASSERT_TRUE(e->AddEffect(rotation));
  // The effects are compared as objects of their own, so in their cases e is the effect and the
  // bytes are the effect's, not those of the element it sits on.
  const Object ex = Of(expand, expand->GetZephyrTable()), rot = Of(rotation, rotation->GetZephyrTable());
  ASSERT_TRUE(ex.table && rot.table);
  // clang-format off
  ExpectEachRefused({
      // Too few arguments.
      {&element, "e:setpos(0.5)"},     {&element, "e:setxpos()"},       {&element, "e:setypos()"},
      {&element, "e:setheight()"},     {&element, "e:setwidth()"},      {&element, "e:setlayer()"},
      {&element, "e:setalpha()"},      {&element, "e:addxpos()"},       {&element, "e:addypos()"},
      {&element, "e:addheight()"},     {&element, "e:addwidth()"},      {&element, "e:addalpha()"},
      {&element, "e:addwobbleeffect(1)"},      {&element, "e:addelasticeffect(1, 2)"},
      {&element, "e:addtimereffect(1, 2)"},    {&element, "e:addfadeeffect(1)"},
      {&element, "e:addanimationeffect(1, 0.5, 0.5)"}, {&element, "e:addexpandeffect(2, 2, 1)"},
      {&element, "e:addrotationeffect(90, 1, 0)"},     {&element, "e:geteffect()"},
      {&ex, "e:changemag(2)"},         {&ex, "e:changecallbacks('g')"},
      {&rot, "e:setangle()"},          {&rot, "e:addangle()"},          {&rot, "e:setspeed()"},
      {&rot, "e:setpivotx()"},         {&rot, "e:setpivoty()"},
      // Integers without an int, and numbers of another type.
      {&element, "e:setlayer(0 / 0)"}, {&element, "e:setlayer(10000000000)"},
      {&element, "e:addtimereffect(1, 1, 0 / 0)"}, {&element, "e:addtimereffect(1, 1, -10000000000)"},
      {&element, "e:addanimationeffect(10000000000, 0.5, 0.5, 1)"}, {&element, "e:geteffect(0 / 0)"},
      {&element, "e:setxpos('x')"},    {&element, "e:addwobbleeffect(1, 'fast')"},
      {&element, "e:addfadeeffect('slow', 'in')"}, {&element, "e:addrotationeffect(90, 'fast', 0, 0)"},
      {&ex, "e:changemag(2, 'big')"},  {&rot, "e:setspeed('fast')"},
  });
  // clang-format on
}

TEST_F(ElementArgsTest, ElementClassesRefuseBadArgumentsAndChangeNothing) {
  // The constructors below take several of these names by address, so they are locals that last
  // until the end of the test.
  Keystone::Crc32 white("white"), knob("knob"), frame("frame"), bar("bar"), tick("tick"), zone("zone"), tail("tail"),
      glow("glow"), name("name");
  ButtonElement* b = new ButtonElement(100, 100, 50, 20, (int)H("hover"), (int)H("press"), 0, 0);
  // The button goes in through the overlay's own call for buttons, so its record is made with Of
  // and the table read from the button, where the other elements use Added.
  ASSERT_TRUE(Overlay::mpOverlay->AddButtonElement(b, 0));
  const Object button = Of(b, b->GetZephyrTable());
  // Added deduces the concrete class from each new expression, which is what makes the recorded
  // size cover the whole element.
  const Object texture = Added(new TextureElement(&white, 100, 100, 50, 200, 0, 1.0f, 1, 0));
  const Object slider = Added(new SliderElement(&white, 100, 100, 40, 400, 0, &knob, 0.5f, 10, 1.0f, 1));
  const Object barEl =
      Added(new BarElement(&frame, 100, 100, 100, 20, 0, &bar, 0, 0, 100, 20, 1.0f, 0x1DB0EC64, 1.0f, 1, Unloaded, 0));
  const Object counter = Added(new CounterElement(0, &white, 100, 100, 200, 50, "%.0f", 0, 0, 0x66D24070,
                                                  Keystone::Crc32("normal"), 1, 1, 1, 1, 1));
  const Object box = Added(new CheckBoxElement(&white, 0, 0, 10, 10, 0, &tick, 0, 1.0f, 1));
  const Object circle =
      Added(new CircularElement(nullptr, &white, &frame, 320, 240, 50, 100, 0.0f, 3.1415927f, 0, 1.0f, 1));
  const Object comp = Added(new CompContainerElement(nullptr, 10, 10, 100, 100, 1, 1, 0, 1.0f, 1));
  const Object music = Added(new MusicBarElement(&bar, &name, 0, 100, 400, 50, &zone, &tail, &glow, 100.0f, 1.0f, 0,
                                                 1.0f, 1, nullptr, Unloaded));
  ASSERT_TRUE(button.table && texture.table && music.table);
  // clang-format off
  ExpectEachRefused({
      {&button, "e:setenabled()"},    {&button, "e:setpos(0.5)"},      {&button, "e:setxpos()"},
      {&button, "e:setypos()"},       {&button, "e:addxpos()"},        {&button, "e:addypos()"},
      {&button, "e:setheight()"},     {&button, "e:setwidth()"},       {&button, "e:setcallbacks('h')"},
      {&button, "e:setplayercb()"},   {&button, "e:setangle()"},       {&button, "e:setangle('left')"},
      {&texture, "e:settexturemode()"}, {&texture, "e:setcolor(1, 0.5)"}, {&texture, "e:setcolor(1, 0.5, 'blue')"},
      {&slider, "e:setscale()"},      {&slider, "e:addscale()"},
      {&barEl, "e:setscale()"},       {&barEl, "e:addscale()"},        {&barEl, "e:settexturemode()"},
      {&barEl, "e:setbaratfront()"},  {&barEl, "e:setflash()"},        {&barEl, "e:setflash(true, 1, 'g')"},
      {&barEl, "e:setmaxvalue()"},
      {&counter, "e:setcounter()"},   {&counter, "e:incrcounter()"},   {&counter, "e:settexturemode()"},
      {&box, "e:set()"},
      {&circle, "e:setmaxvalue()"},   {&circle, "e:setcurrentvalue()"},
      {&comp, "e:setobjectscale(1)"}, {&comp, "e:setobjectscale(1, 'y')"},
      {&music, "e:setbuttonsequence()"}, {&music, "e:addvalidbutton('a', 'symbol')"}, {&music, "e:setcb()"},
      {&music, "e:setcb('cb')"},
  });
  // clang-format on
}

// A short call of a method that takes fewer arguments by design reads nil
// past its count, never what an earlier call left there.
TEST_F(ElementArgsTest, OptionalArgumentsPastTheCountReadAsNil) {
  // Each call below gives the required arguments and leaves out the optional ones at the end: the
  // flag of the fade and the callbacks of the expand and rotation effects.
  TestElement* e = new TestElement(100, 100, 50, 50, 0);
  VM::VMObject* t = Add(e);
  ASSERT_TRUE(Script(NativeArgs_Function("fade", "e:addfadeeffect(1, 'in')", "e") +
                     NativeArgs_Function("expand", "e:addexpandeffect(2, 2, 1, 1)", "e") +
                     NativeArgs_Function("rotate", "e:addrotationeffect(90, 1, 0, 0)", "e")));
  // Leaving out an optional argument is not an error, so the count must stay the same over all
  // three calls.
  const unsigned errors = VM::GetErrorCount();
  Call("fade", {Tab(t)});
  Call("expand", {Tab(t)});
  Call("rotate", {Tab(t)});
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  ASSERT_EQ(e->mNumEffects, 3);
  // The effects are told apart by type and not by index, since an element keeps its effects sorted
  // by kind and not in the order they were added.
  for (int i = 0; i < e->mNumEffects; i++) {
    ElementEffects* fx = e->mapEffects[i];
    if (auto* x = dynamic_cast<ExpandEffect*>(fx)) {
      // Zero stands for no callback. A value left in the argument slots by the stale call would
      // show up here as something other than zero.
      EXPECT_EQ(x->mGrowCallback, 0u);
      EXPECT_EQ(x->mShrinkCallback, 0u);
    } else if (auto* r = dynamic_cast<RotationEffect*>(fx)) {
      EXPECT_EQ(r->mCallback, 0u);
    }
  }
  EXPECT_EQ(e->mbDieWhenDone, 0) << "a fade without the flag argument keeps the element";
}

}  // namespace
