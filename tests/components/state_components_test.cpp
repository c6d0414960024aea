// State and timer components: timer, timed state control, state control and
// random creation, as tables of settings and steps (a message to the
// container, a frame of the component passes, a mark), their persistence
// images in big-endian blocks, images from another list length, and an
// allocation-failure sweep over creating a container with every engine
// component of this family.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "components/componentfactory.h"
#include "components/randomcreationcomponent.h"
#include "components/statectrlcomponent.h"
#include "components/timedstatecontrolcomponent.h"
#include "components/timercomponent.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/allocsweep.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;
using Log = std::vector<std::string>;

// Keys are shared between components: kStartsOn is written for timers and timed states alike, and
// kStart is the message that starts either of them.
constexpr u32 kStartsOn = 0x8DDAF3EE, kStart = 0x8541406C, kDuration = 0x865F80C0, kOutput = 0xD058515C,
              kOff = 0xF7BE9018, kRandom = 0x2188B055, kTscRecurse = 0x40DC2002, kTimedStates = 0x31C2774D,
              kAdvance = 0xC1925A82, kStates = 0x8E11A36B, kCount = 0x541CB7DD, kMessage = 0x750F694A;

// {seconds, message} records of a timed state list.
void Timed(W& w, std::initializer_list<std::pair<float, const char*>> states) {
  std::vector<u32> words;
  for (const auto& s : states) {
    u32 f;
    // The list takes plain words, so the float's bits are copied without conversion: 1.0f is
    // stored as 0x3F800000.
    memcpy(&f, &s.first, 4);
    words.push_back(f);
    words.push_back(H(s.second));
  }
  // The count is in records, not words: {1.0, "a"}, {0.5, "b"} makes four words but a count of 2.
  w.List(kTimedStates, words, (u32)states.size());
}
void Msgs(W& w, std::initializer_list<const char*> names) {
  std::vector<u32> v;
  for (const char* n : names) v.push_back(H(n));
  // Here a record is a single word, so the word count is also the record count.
  w.List(kStates, v, (u32)v.size());
}

struct StepCase {
  const char* what;
  CompSpec component;
  std::vector<const char*> steps;  // "name": message; "+dt": a frame; "|": a mark in the log
  Log expected;
};

CompSpec Timer(std::function<void(W&)> f) { return {"timer", H("timer"), f}; }
CompSpec Tsc(std::function<void(W&)> f) { return {"tsc", H("timedstatecontrol"), f}; }
CompSpec Sc(std::function<void(W&)> f) { return {"sc", 0x1D2C1467, f}; }

const StepCase kSteps[] = {
    {"a timer fires in the frame where the time adds up to its duration, once",
     Timer([](W& w) {
       // Four frames of 0.5 use up the 2 seconds, so "out" comes in the fourth. The frames after
       // the second mark send nothing, as the timer has gone off.
       w.Word(kStart, H("go"));
       w.Float(kDuration, 2.0f);
       w.Word(kOutput, H("out"));
     }),
     {"go", "+0.5", "+0.5", "+0.5", "|", "+0.5", "|", "+0.5", "+5"},
     {"1:go", "|", "1:out", "|"}},
    {"a start message while counting restarts from the full duration",
     Timer([](W& w) {
       // After 1.5 seconds "go" sets the time back to 2, and another 1.5 leaves 0.5. Without the
       // restart "out" would come before the mark.
       w.Word(kStart, H("go"));
       w.Float(kDuration, 2.0f);
       w.Word(kOutput, H("out"));
     }),
     {"go", "+1.5", "go", "+1.5", "|", "+0.5"},
     {"1:go", "1:go", "|", "1:out"}},
    {"a timer that starts on counts from its creation",
     Timer([](W& w) {
       w.Word(kStartsOn, 1);
       w.Float(kDuration, 1.0f);
       w.Word(kOutput, H("out"));
     }),
     {"+0.5", "|", "+0.5"},
     {"|", "1:out"}},
    {"timed states loop: A after 1 s, B 0.5 s later, A 1 s after that",
     Tsc([](W& w) {
       // 0.75 + 0.25 completes A's second, the next 0.5 completes B, and 0.75 + 0.25 brings A
       // round again. The duration belongs to the wait before its own message.
       w.Word(kStart, H("on"));
       Timed(w, {{1.0f, "a"}, {0.5f, "b"}});
     }),
     {"on", "+0.75", "|", "+0.25", "|", "+0.5", "|", "+0.75", "|", "+0.25"},
     {"1:on", "|", "1:a", "|", "1:b", "|", "|", "1:a"}},
    {"a long frame advances one state only",
     Tsc([](W& w) {
       // The 5 seconds would cover several rounds, but only A is sent. The surplus is dropped: B
       // then waits its full 0.5 seconds, so a further 0.25 sends nothing.
       w.Word(kStart, H("on"));
       Timed(w, {{1.0f, "a"}, {0.5f, "b"}});
     }),
     {"on", "+5", "|", "+0.25"},
     {"1:on", "1:a", "|"}},
    {"the off message stops the states",
     Tsc([](W& w) {
       w.Word(kStart, H("on"));
       w.Word(kOff, H("off"));
       Timed(w, {{1.0f, "a"}});
     }),
     {"on", "off", "+5"},
     {"1:on", "1:off"}},
    {"one message that is both on and off starts and stops",
     Tsc([](W& w) {
       // The on part takes effect before the off part, so the component ends up stopped and the 5
       // seconds pass without "a".
       w.Word(kStart, H("go"));
       w.Word(kOff, H("go"));
       Timed(w, {{1.0f, "a"}});
     }),
     {"go", "+5"},
     {"1:go"}},
    {"timed states with recurse reach the children",
     Tsc([](W& w) {
       // The child is container 3. It logs "a" only because the component sends with recurse, as
       // no step of the test is delivered to children.
       w.Word(kStartsOn, 1);
       w.Word(kTscRecurse, 1);
       Timed(w, {{0.1f, "a"}});
     }),
     {"+0.1"},
     {"1:a", "3:a"}},
    {"an empty timed state list does nothing",
     Tsc([](W& w) {
       // No list is written, so both ways of starting, on creation and by message, have to cope
       // with zero states.
       w.Word(kStart, H("on"));
       w.Word(kStartsOn, 1);
     }),
     {"on", "+1", "+1"},
     {"1:on"}},
    {"a state control sends A, B, C, A on four advances",
     Sc([](W& w) {
       // The index wraps after the last state, so the fourth advance gives A again. The probe logs
       // "next" before the state it leads to.
       w.Word(kAdvance, H("next"));
       Msgs(w, {"a", "b", "c"});
     }),
     {"next", "next", "next", "next"},
     {"1:next", "1:a", "1:next", "1:b", "1:next", "1:c", "1:next", "1:a"}},
    {"a state control with no states does nothing",
     Sc([](W& w) { w.Word(kAdvance, H("next")); }),
     {"next", "+1"},
     {"1:next"}},
};

class StateTest : public EngineCompTest {
 protected:
  // Container 1 holds a probe and the component; its child 3 has a probe.
  ComponentContainer* Build(const CompSpec& comp, int id = 1, int mayPersist = 0, int deleteWhenUnlocked = 0) {
    // The probe is component 0 and the tested one component 1, which the persistence test relies
    // on when it fetches the component by index.
    Bake({{"owner", {Probe(), comp}}, {"plain", {Probe()}}});
    ComponentContainer* c = Make("owner", id, nullptr, deleteWhenUnlocked, mayPersist);
    Make("plain", 3, c);
    gLog.clear();
    return c;
  }
  // A frame here runs only the component pass. The container manager's update is left out, so
  // nothing is deleted for lack of locks between steps.
  static void Run(ComponentContainer* c, const std::vector<const char*>& steps) {
    for (const char* s : steps) {
      if (s[0] == '+') {
        ComponentFactoryMgr::Update(strtof(s + 1, nullptr));
      } else if (s[0] == '|') {
        gLog.push_back("|");
      } else {
        // Sent without recursion, so an entry of child 3 in the log can only come from the
        // component under test.
        c->SendMsg((int)H(s), 0);
      }
    }
  }
};

TEST_F(StateTest, StepsAsTheSettingsSay) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.what);
    Run(Build(c.component), c.steps);
    EXPECT_EQ(gLog, c.expected);
    Reset();
  }
}

TEST_F(StateTest, ResetsAndDeath) {
  ComponentContainer* c = Build(Sc([](W& w) {
    w.Word(kAdvance, H("next"));
    Msgs(w, {"a", "b", "c"});
  }));
  // Two advances leave the control at B. Without the reset the next one would send C.
  Run(c, {"next", "next"});
  c->PersistenceReset();
  gLog.clear();
  Run(c, {"next"});
  EXPECT_EQ(gLog, (Log{"1:next", "1:a"})) << "a reset starts again with A";
  Reset();

  // A timer is dead while off: an unlocked container whose only component is an expired timer goes.
  Bake({{"lonely", {Timer([](W& w) {
           w.Word(kStartsOn, 1);
           w.Float(kDuration, 1.0f);
         })}}});
  ComponentContainer* t = Make("lonely", 9);
  // With its last lock gone, the container lives on only as long as a component still has work to
  // do. The manager's update is what removes it.
  t->Release();
  ComponentContainerMgr::Update(0.5f);
  ASSERT_EQ(ComponentContainerMgr::FindContainer(9), t) << "still counting";
  ComponentFactoryMgr::Update(1.0f);
  ComponentContainerMgr::Update(0.5f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(9), nullptr);
}

TEST_F(StateTest, RandomStartAndRandomCreationUseRand) {
  // Random start: the first state is rand() modulo the number of states.
  srand(7);
  // The test draws the number first and seeds again, so the component gets the same one. Nothing
  // else may call rand in between, or the prediction fails.
  int first = rand() % 3;
  srand(7);
  ComponentContainer* c = Build(Tsc([](W& w) {
    w.Word(kStart, H("on"));
    w.Word(kRandom, 1);
    Timed(w, {{1, "a"}, {1, "b"}, {1, "c"}});
  }));
  Run(c, {"on", "+1"});
  EXPECT_EQ(gLog, (Log{"1:on", std::string("1:") + "abc"[first]}));
  Reset();

  // Count 1 of three children (child list 5, 4, 3): the one at rand() modulo 3.
  Bake({{"spawner",
         {{"rc", H("randomcreation"),
           [](W& w) {
             w.Word(kCount, 1);
             w.Word(kMessage, H("spawn"));
           }}}},
        {"plain", {Probe()}}});
  srand(11);
  int pick = rand() % 3;
  srand(11);
  ComponentContainer* s = Make("spawner", 1);
  // New children go to the front, so making 3, 4, 5 gives the list 5, 4, 3. A pick of 0 means 5
  // and a pick of 2 means 3, hence 5 - pick.
  for (int id : {3, 4, 5}) Make("plain", id, s);
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(gLog, (Log{std::to_string(5 - pick) + ":spawn"}));
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(gLog.size(), 1u) << "once per reset";
  Reset();

  // Count 3 with two children: each once, recursively.
  Bake({{"spawner",
         {{"rc", H("randomcreation"),
           [](W& w) {
             // The count exceeds the two children, so it is cut to what exists and no child gets
             // the message twice. Container 6 is a grandchild and is reached by recursion.
             w.Word(kCount, 3);
             w.Word(kMessage, H("spawn"));
           }}}},
        {"plain", {Probe()}}});
  s = Make("spawner", 1);
  ComponentContainer* a = Make("plain", 3, s);
  Make("plain", 4, s);
  Make("plain", 6, a);
  ComponentFactoryMgr::Update(0.1f);
  // The order in which the children are picked depends on rand, so the log is sorted before
  // comparing.
  std::sort(gLog.begin(), gLog.end());
  EXPECT_EQ(gLog, (Log{"3:spawn", "4:spawn", "6:spawn"}));
}

// Images are big-endian; a container saved under its id comes back as it was.
TEST_F(StateTest, PersistenceImagesRoundTrip) {
  struct ImageCase {
    const char* what;
    CompSpec comp;
    std::vector<const char*> steps;
    std::vector<u32> image;
    std::function<void(Component*)> check;  // on the reloaded component
  };
  // Images hold floats as their bit patterns, so the expected 0.5 is turned into a word the same
  // way.
  const float kHalf = 0.5f;
  u32 half;
  memcpy(&half, &kHalf, 4);
  const ImageCase cases[] = {
      {"timer: on, time left",
       Timer([](W& w) {
         w.Word(kStart, H("go"));
         w.Float(kDuration, 2.0f);
       }),
       {"go", "+1.5"},
       {1, half},
       [](Component* c) {
         EXPECT_TRUE(static_cast<TimerComponent*>(c)->IsOn());
         EXPECT_EQ(static_cast<TimerComponent*>(c)->GetTimeLeft(), 0.5f);
       }},
      {"timed state control: on, time left, index",
       Tsc([](W& w) {
         // The first second sends A and moves on to index 1. Half of B's second then passes, which
         // leaves 0.5.
         w.Word(kStart, H("on"));
         Timed(w, {{1.0f, "a"}, {1.0f, "b"}});
       }),
       {"on", "+1", "+0.5"},
       {1, half, 1},
       [](Component* c) { EXPECT_EQ(static_cast<TimedStateControlComponent*>(c)->GetIndex(), 1u); }},
      {"state control: index",
       Sc([](W& w) {
         // The first advance selects index 0 and the second index 1. Before any advance the index
         // is -1, stored as 0xFFFFFFFF.
         w.Word(kAdvance, H("next"));
         Msgs(w, {"a", "b"});
       }),
       {"next", "next"},
       {1},
       [](Component* c) { EXPECT_EQ(static_cast<StateCtrlComponent*>(c)->GetIndex(), 1); }},
      {"state control before its first advance",
       Sc([](W& w) { Msgs(w, {"a"}); }),
       {},
       {0xFFFFFFFF},
       [](Component* c) { EXPECT_EQ(static_cast<StateCtrlComponent*>(c)->GetIndex(), -1); }},
      {"random creation that fired",
       {"rc", H("randomcreation"), [](W& w) { w.Word(kCount, 1); }},
       {"+0.1"},
       {0},
       [](Component* c) { EXPECT_FALSE(static_cast<RandomCreationComponent*>(c)->IsPending()); }},
  };
  for (const ImageCase& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* c = Build(k.comp, 40, 1, 1);
    Run(c, k.steps);
    // The probe adds nothing to the container's image, so its size is exactly that of the
    // component's words.
    ASSERT_EQ(c->PersistenceSize(), 4 * k.image.size());
    // Dropping the last lock deletes the container, and that is when its image is stored under id
    // 40.
    c->Release();
    const u8* block = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(40));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < k.image.size(); i++) EXPECT_EQ(ReadBE32(block + 4 * i), k.image[i]) << i;
    // Creating a container with the same id and with persistence on loads the stored image, so the
    // check sees the restored state and not the archetype's defaults.
    c = Make("owner", 40, nullptr, 1, 1);
    k.check(c->GetComponent(1));
    c->Release();
    // The next case uses id 40 as well and would otherwise start from this case's image.
    GameState::GetMissionPersistence()->Flush();
    Reset();
  }
}

// Images saved for a longer list than the archetype now has.
TEST_F(StateTest, ImagesFromALongerListStartAgain) {
  ComponentContainer* c = Build(Sc([](W& w) {
    w.Word(kAdvance, H("next"));
    Msgs(w, {"a", "b"});
  }));
  // The list has two states, so one index lies past its end and the other is negative without
  // being the -1 of a fresh control. After either, the next advance sends A.
  for (u32 index : {7u, 0xFFFFFFFBu}) {  // 7 and -5
    u8 image[4];
    WriteBE32(image, index);
    c->PersistenceLoad(image);
    gLog.clear();
    Run(c, {"next"});
    EXPECT_EQ(gLog, (Log{"1:next", "1:a"}));
  }
  Reset();
  c = Build(Tsc([](W& w) { Timed(w, {{1.0f, "a"}, {1.0f, "b"}}); }));
  u8 image[12];
  WriteBE32(image, 1);
  WriteBEF32(image + 4, 0.25f);
  // Index 9 does not exist in a list of two and falls back to the first state. The time left is
  // still taken from the image, so A comes after 0.25 seconds and not after 1.
  WriteBE32(image + 8, 9);
  c->PersistenceLoad(image);
  Run(c, {"+0.25"});
  EXPECT_EQ(gLog, (Log{"1:a"}));
}

TEST_F(StateTest, AllocationFailureSweepOverCreation) {
  // The inner lambda outlives this call, so it captures the field and value by copy.
  auto word = [](u32 field, u32 v) { return [=](W& w) { w.Word(field, v); }; };
  Bake({{"all",
         {Probe(),
          {"m", H("messager"), word(0x13A005CB, 0)},
          {"m2", H("messager2"), nullptr},
          {"ml", H("messagerlight"), nullptr},
          {"mi", H("messageinterpreter"), word(kStartsOn, 1)},
          Timer(word(kStartsOn, 1)),
          Tsc([](W& w) {
            w.Word(kStartsOn, 1);
            Timed(w, {{1.0f, "a"}});
          }),
          Sc([](W& w) { Msgs(w, {"a"}); }),
          {"rc", H("randomcreation"), nullptr},
          {"zc", H("zephyrcaller"), [](W& w) {
             // The function is called on start, at once and with the container's table, so the
             // script call happens inside creation and its allocations are part of the sweep.
             w.Word(kStartsOn, 1);
             w.Word(0xCAAE163D, H("onstart"));
             w.Word(0xB2B98F0B, 1);
             w.Word(0xCBFF22CF, 1);
           }}}}});
  Load("function onstart(c) started = c:name() end");
  static Heap* heap = Heap_NewInMem2(256 * 1024, "Sweep Heap", 3);
  ASSERT_NE(heap, nullptr);
  OSHostSetReportEnabled(false);
  HeapScope in(heap);
  Make("all", 0)->Release();  // the script's global cell is made once, here
  ComponentContainerMgr::Flush();
  // Proves that onstart really ran during creation; otherwise the sweep would pass without
  // covering the script call.
  ASSERT_TRUE(Global("started") && Global("started")->type == VM::T_USERDATA);
  Test_AllocSweep([&] { return Make("all", 0); },
                  [&](int, bool, ComponentContainer* c) {
                    // The container is null when a failed allocation stopped its creation. In both
                    // outcomes nothing may remain after the flush, so a half-built container has
                    // to be undone completely.
                    if (c) {
                      EXPECT_EQ(c->GetNumComponents(), 10u);
                      c->Release();
                    }
                    ComponentContainerMgr::Flush();
                    EXPECT_EQ(CountContainers(), 0);
                  },
                  {.heap = heap});
}

}  // namespace
}  // namespace comptest
