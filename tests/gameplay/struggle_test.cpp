// Struggle encounters: the settings table, status changes with their
// animators and messages, the start event, loads applied at the next
// update, the script setters and the persistence blocks.

#include <cstring>

#include "core/hostnames.h"
#include "core/inplay.h"
#include "gameplay/strugglecomponent.h"
#include "script/vm.h"
#include "tests/gameplay/slidinganim_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kWonMsg = 0x9A75E56A, kLostMsg = 0xDB406595, kResetMsg = 0x7DA6759D, kStartMsg = 0x9DE92BD6;
constexpr u32 kRefusalMsg = 0x575BA7F9, kRefusalAllowed = 0x0F21507B, kAnimList = 0x6E1EB4F0;
constexpr u32 kAnimIn = 0x1CA4E42B, kAnimWon = 0xDB0B414D, kAnimLost = 0xF5A8D046, kPlacement = 0x3680C556;
constexpr u32 kOnMsg = 0x750F694A, kOffMsg = 0xA3911CA7;
constexpr u32 kSaIn = 0x7A418DEC, kSaStruggle = 0xA13AA7F2, kSaWon = 0xDE6DF337, kSaLost = 0x457D2ED6;

u32 F(float f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}

CompSpec Struggle(std::function<void(W&)> more = nullptr) {
  return CompSpec{"st", (u32)StruggleComponent::TYPE, [more](W& w) {
                    w.Word(H("isActive"), 1);
                    w.Word(kOnMsg, H("st_on"));
                    w.Word(kOffMsg, H("st_off"));
                    w.Word(kWonMsg, H("yes"));
                    w.Word(kLostMsg, H("no"));
                    w.Word(kResetMsg, H("x"));
                    w.Word(kStartMsg, H("start"));
                    w.Word(kRefusalMsg, H("stop"));
                    w.Word(kAnimIn, H("hero_in"));
                    w.Word(H("struggle"), H("hero_loop"));
                    w.Word(kAnimWon, H("hero_won"));
                    w.Word(kAnimLost, H("hero_lost"));
                    // Two units along x, facing +x (a quarter turn about y).
                    w.Words(kPlacement, {F(2), F(0), F(0), F(0), F(-0.70710678f), F(0), F(0.70710678f)});
                    // "ghost" names nothing, "bare" has no animators.
                    w.List(kAnimList, {H("body"), H("ghost"), H("bare")}, 3);
                    if (more) more(w);
                  }};
}

// The struggle at the root (id 1) with a probe, its animated parts in a
// child (id 2) with a probe: "body" names four animators of their own, the
// struggle one starting at 0.25.
class StruggleTest : public SlidingAnimTest {
 protected:
  void SetUp() override {
    StruggleComponentFactoryForceLink();
    SlidingAnimTest::SetUp();
  }
  ComponentContainer* MakeStruggle(std::function<void(W&)> more = nullptr, const char* won = "a_won") {
    Bake({{"beast", {Probe(), Struggle(more)}},
          {"parts",
           {Probe(), Animator("a_in", 11), Animator("a_loop", 12, 0.25f), Animator("a_won", 13), Animator("a_lost", 14),
            CompSpec{"body", (u32)StruggleAnimationComponent::TYPE,
                     [won](W& w) {
                       w.Word(kSaIn, H("a_in"));
                       w.Word(kSaStruggle, H("a_loop"));
                       w.Word(kSaWon, H(won));
                       w.Word(kSaLost, H("a_lost"));
                     }},
            CompSpec{"bare", (u32)StruggleAnimationComponent::TYPE, nullptr}}}});
    ComponentContainer* root = Make("beast", 1);
    parts = Make("parts", 2, root);
    // The parts were made after the struggle's Init: the animators are found
    // by name at every use.
    st = static_cast<StruggleComponent*>(root->GetComponentByType(StruggleComponent::TYPE));
    return root;
  }
  AnimatorComponent* A(const char* name) { return Named(parts, name); }
  ComponentContainer* parts = nullptr;
  StruggleComponent* st = nullptr;
};

TEST_F(StruggleTest, InitTakesSettingsAndPlacement) {
  MakeStruggle();
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(st->IsOn());
  EXPECT_TRUE(st->CanLose());
  EXPECT_EQ(st->GetStatus(), 0);
  EXPECT_EQ(st->GetStruggleAnimIn(), H("hero_in"));
  EXPECT_EQ(st->GetStruggleAnim(), H("hero_loop"));
  EXPECT_EQ(st->GetStruggleAnimWon(), H("hero_won"));
  EXPECT_EQ(st->GetStruggleAnimLost(), H("hero_lost"));
  EXPECT_NEAR(st->GetFacing()->x, 1.0f, 1e-5);
  EXPECT_NEAR(st->GetFacing()->z, 0.0f, 1e-5);
  EXPECT_NEAR(st->GetStartPos()->x, 2.0f, 1e-5);
  EXPECT_NEAR(st->GetStruggleStartPos(), 0.25f, 1e-6);
  // The on and off messages only switch it.
  st->GetParent()->SendMsg((int)H("st_off"), 0);
  EXPECT_FALSE(st->IsOn());
  st->GetParent()->SendMsg((int)H("st_on"), 0);
  EXPECT_TRUE(st->IsOn());

  Bake({{"tame", {CompSpec{"st", (u32)StruggleComponent::TYPE, nullptr}}}});
  auto* tame = static_cast<StruggleComponent*>(Make("tame", 3)->GetComponentByType(StruggleComponent::TYPE));
  EXPECT_FALSE(tame->CanLose()) << "no lost animation: cannot be lost";
  EXPECT_FALSE(tame->IsOn());
  EXPECT_EQ(tame->GetStruggleStartPos(), 0.0f) << "no list";
  tame->SetStatus(3);  // no list, no messages: nothing to crash on
  EXPECT_EQ(tame->GetStatus(), 3);

  // A movable container carries the start position along (the facing stays).
  ComponentContainer* root = st->GetParent();
  root->EnableMovable();
  const V_t to{10, 0, 0};
  root->SetPos(&to);
  Step();
  EXPECT_NEAR(st->GetStartPos()->x, 12.0f, 1e-5);
}

TEST_F(StruggleTest, StatusChangesSwitchAnimatorsAndSendMessages) {
  MakeStruggle();
  gLog.clear();
  st->SetStatus(1);
  EXPECT_TRUE(A("a_in")->IsPlaying());
  st->SetStatus(2);
  EXPECT_FALSE(A("a_in")->IsPlaying());
  EXPECT_TRUE(gLog.empty()) << "starting and struggling send nothing";
  // The struggle animator stands at speed 0 and moves only with SetAnimPos.
  const float t0 = A("a_loop")->GetTime();
  Step(0.05f, 4);
  EXPECT_NEAR(A("a_loop")->GetTime(), t0, 1e-5);
  st->SetAnimPos(0.6f);
  Step(0.05f, 4);
  EXPECT_NEAR(A("a_loop")->GetTime(), 0.6f, 1e-5);

  st->SetStatus(3);
  EXPECT_FALSE(A("a_loop")->IsPlaying());
  EXPECT_TRUE(A("a_won")->IsPlaying());
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:yes", "2:yes"})) << "won reaches the children";
  gLog.clear();
  st->SetStatus(3);
  EXPECT_TRUE(gLog.empty()) << "the same status: not even the message";

  st->SetStatus(4);
  EXPECT_FALSE(A("a_won")->IsPlaying());
  EXPECT_TRUE(A("a_lost")->IsPlaying());
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:no", "2:no"}));
  gLog.clear();

  // Reset: the message to the container alone, the struggle animator played
  // back to its start at speed 1.
  st->SetStatus(0);
  EXPECT_FALSE(A("a_lost")->IsPlaying());
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:x"}));
  Step(0.05f, 20);
  EXPECT_NEAR(A("a_loop")->GetTime(), 0.25f, 1e-3);
  EXPECT_EQ(st->GetStatus(), 0);
}

// The in-play count of an animated part: at least one for each status its
// animators play; none while they have no animation to play (no controller).
TEST_F(StruggleTest, AnAnimatedPartCountsOnlyWhenItsAnimatorPlays) {
  for (const bool animated : {true, false}) {
    SCOPED_TRACE(animated ? "with an animation" : "without one");
    if (!animated)
      AnimatorComponent::HostSetRomInstanceLookup([](ComponentContainer*, u32) -> RomInstance* { return nullptr; });
    Reset();
    MakeStruggle();
    ASSERT_EQ(A("a_in")->HostCanPlay(), animated);
    const u32 before = InPlay_Acts(INPLAY_COMPONENT, (u32)StruggleAnimationComponent::TYPE);
    st->SetStatus(1);
    st->SetStatus(2);
    st->SetStatus(3);
    const u32 acts = InPlay_Acts(INPLAY_COMPONENT, (u32)StruggleAnimationComponent::TYPE) - before;
    if (animated) {
      EXPECT_GE(acts, 3u);
    } else {
      EXPECT_EQ(acts, 0u);
    }
  }
}

TEST_F(StruggleTest, OldAnimatorGoesOffBeforeTheNewOneComesOn) {
  // The won animator is the struggle one: it must end the change playing.
  MakeStruggle(nullptr, "a_loop");
  st->SetStatus(2);
  st->SetStatus(3);
  EXPECT_TRUE(A("a_loop")->IsPlaying());
}

TEST_F(StruggleTest, StartEventRefusesOnlyWhenAskedAndAllowed) {
  struct Case {
    int mustStart;
    u32 allowed;
    int result;
    const char* msg;
  };
  for (const Case& k : {Case{0, 1, 0, "1:stop"}, Case{0, 0, 1, "1:start"}, Case{1, 1, 1, "1:start"}}) {
    SCOPED_TRACE(testing::Message() << "mustStart " << k.mustStart << " allowed " << k.allowed);
    Reset();
    MakeStruggle([&](W& w) { w.Word(kRefusalAllowed, k.allowed); });
    gLog.clear();
    EXPECT_EQ(st->StartStruggleEvent(k.mustStart), k.result);
    EXPECT_EQ(gLog, (std::vector<std::string>{k.msg}));
  }
}

TEST_F(StruggleTest, LoadedStatusComesOnAtTheNextUpdate) {
  ComponentContainer* root = MakeStruggle();
  st->SetStatus(3);
  u8 image[32];
  memset(image, 0xAA, sizeof image);
  ASSERT_EQ(st->PersistenceSize(), 28u);
  EXPECT_EQ(st->PersistenceSave(image), image + 28);
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[1], 3);
  EXPECT_EQ(image[2], 0);
  EXPECT_EQ(image[3], 0);
  EXPECT_NEAR(ReadBEF32(image + 4), 1.0f, 1e-5);   // facing x
  EXPECT_NEAR(ReadBEF32(image + 16), 2.0f, 1e-5);  // start position x
  EXPECT_EQ(image[28], 0xAA);

  // The struggle animation component carries 4 zero bytes.
  auto* body = static_cast<StruggleAnimationComponent*>(parts->GetComponentByName((int)H("body")));
  u8 four[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_EQ(body->PersistenceSize(), 4u);
  EXPECT_EQ(body->PersistenceSave(four), four + 4);
  EXPECT_EQ(ReadBE32(four), 0u);
  EXPECT_EQ(body->PersistenceLoad(four), four + 4);
  EXPECT_EQ(body->GetWonAnimationComponent(), A("a_won"));

  A("a_won")->Stop();
  st->GetParent()->SendMsg((int)H("st_off"), 0);
  gLog.clear();
  EXPECT_EQ(st->PersistenceLoad(image), image + 28);
  EXPECT_TRUE(st->IsOn());
  EXPECT_EQ(st->GetStatus(), 3);
  EXPECT_FALSE(A("a_won")->IsPlaying()) << "not during the load";
  Step();
  EXPECT_TRUE(A("a_won")->IsPlaying());
  EXPECT_TRUE(gLog.empty()) << "a load sends no messages";

  // Reset restores on only.
  root->SendMsg((int)H("st_off"), 0);
  st->PersistenceReset();
  EXPECT_TRUE(st->IsOn());
  EXPECT_EQ(st->GetStatus(), 3);
}

TEST_F(StruggleTest, AnimationComponentFindsItsAnimatorsByName) {
  MakeStruggle();
  auto* body = static_cast<StruggleAnimationComponent*>(parts->GetComponentByName((int)H("body")));
  auto* bare = static_cast<StruggleAnimationComponent*>(parts->GetComponentByName((int)H("bare")));
  EXPECT_EQ(body->GetInAnimationComponent(), A("a_in"));
  EXPECT_EQ(body->GetStruggleAnimationComponent(), A("a_loop"));
  EXPECT_EQ(body->GetLostAnimationComponent(), A("a_lost"));
  EXPECT_EQ(bare->GetStruggleAnimationComponent(), nullptr);
  EXPECT_EQ(st->FindStruggleAnimComp((int)H("body")), body);
  EXPECT_EQ(st->FindStruggleAnimComp((int)H("ghost")), nullptr);
  EXPECT_EQ(st->FindStruggleAnimComp((int)H("a_in")), nullptr) << "an animator is not a struggle animation";
  EXPECT_EQ(StruggleComponent::FindStruggleAnimComp(nullptr, (int)H("body")), nullptr);
}

// A name matching nothing plays nothing: said once, naming the name and
// the setting that gave it ("ghost" of the struggle's list, an animator of
// the part's own that is not there).
TEST_F(StruggleTest, ANameMatchingNoComponentIsSaidOnceWithItsSetting) {
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  MakeStruggle(nullptr, "a_gone");
  for (int status : {1, 2, 3, 1, 2}) st->SetStatus(status);
  const std::string log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("Data: Error"); at != std::string::npos; at = log.find("Data: Error", at + 1)) lines++;
  EXPECT_EQ(2u, lines) << log;
  char line[256], archetype[16], name[16];
  snprintf(line, sizeof line, "the setting 'struggle_anim_components' of the archetype '%s' names the struggle "
           "animation '%s', which is not on", HostNames_Written(H("beast"), archetype, sizeof archetype),
           HostNames_Written(H("ghost"), name, sizeof name));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  snprintf(line, sizeof line, "the setting 'struggle_anim_won' of the archetype '%s' names the animator '%s', which",
           HostNames_Written(H("parts"), archetype, sizeof archetype), HostNames_Written(H("a_gone"), name, sizeof name));
  EXPECT_NE(std::string::npos, log.find(line)) << log;
}

TEST_F(StruggleTest, DepthFirstSearchTakesTheFirstChildBranchFirst) {
  Bake({{"node", {}}, {"leaf", {CompSpec{"body", (u32)StruggleAnimationComponent::TYPE, nullptr}}}});
  ComponentContainer* root = Make("node", 1);
  ComponentContainer* b = Make("node", 2, root);  // children are kept newest first:
  ComponentContainer* a = Make("node", 3, root);  // a, then b
  ComponentContainer* deep = Make("leaf", 4, a);  // a's subtree before b
  ComponentContainer* shallow = Make("leaf", 5, b);
  ASSERT_EQ(root->GetChild(), a);
  StruggleAnimationComponent* found = StruggleComponent::FindStruggleAnimComp(root, (int)H("body"));
  EXPECT_EQ(found, deep->GetComponentByName((int)H("body")));
  EXPECT_NE(found, shallow->GetComponentByName((int)H("body")));
}

TEST_F(StruggleTest, ScriptSettersStoreTheRawHash) {
  ComponentContainer* root = MakeStruggle();
  Load(
      "function setall(c, h)\n"
      "  c.st:setanimin(h)\n  c.st:setanim(h)\n  c.st:setanimwon(h)\n  c.st:setanimlost(h)\n"
      "end\n"
      "function none(c) c.st:setanimwon() end\n"
      "function misuse(c, h)\n"
      "  local f = c.st.setanimwon\n  f(c, h)\n  f(nil, h)\n"
      "end\n");
  const unsigned errors = VM::GetErrorCount();
  // Each setter counts when it changes the name, not when given the one it holds.
  const char* const natives[] = {"struggle_setanimin", "struggle_setanim", "struggle_setanimwon",
                                 "struggle_setanimlost"};
  for (u32 acts : {1u, 0u}) {
    u32 before[4];
    for (int i = 0; i < 4; i++) before[i] = InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(natives[i]));
    Call("setall", {Table(root), Userdata(0xCAFEF00D)});
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, InPlay_NameKey(natives[i])) - before[i], acts) << natives[i];
  }
  EXPECT_EQ(st->GetStruggleAnimIn(), 0xCAFEF00Du);
  EXPECT_EQ(st->GetStruggleAnim(), 0xCAFEF00Du);
  EXPECT_EQ(st->GetStruggleAnimWon(), 0xCAFEF00Du);
  EXPECT_EQ(st->GetStruggleAnimLost(), 0xCAFEF00Du);
  Call("misuse", {Table(root), Userdata(0x12345678)});
  EXPECT_EQ(st->GetStruggleAnimWon(), 0xCAFEF00Du);
  EXPECT_EQ(VM::GetErrorCount(), errors) << "not a struggle: nothing done, nothing reported";
  Call("none", {Table(root)});
  EXPECT_EQ(VM::GetErrorCount(), errors + 1) << "a name left out is refused";
  EXPECT_EQ(st->GetStruggleAnimWon(), 0xCAFEF00Du);
}

TEST_F(StruggleTest, OverridesWithABadNameListAreRefused) {
  // A list announcing more names than its record holds keeps the archetype's list.
  for (u32 count : {4u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(count);
    Reset();
    MakeStruggle([count](W& w) { w.List(kAnimList, {H("body")}, count); });
    EXPECT_EQ(Component_ListCount(st->GetSettings().animComps), 3u);
  }
}

}  // namespace
}  // namespace comptest
