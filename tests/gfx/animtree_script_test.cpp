// Scripts drive tree nodes through their script classes: leaf time, speed,
// pause and loop, masks by desc name, transitions, and the error reports of
// wrong arguments and of a method called on another class's object.

#include "animtree_fixture.h"
#include "components/descmgr.h"
#include "gfx/animtreemasker.h"
#include "gfx/animtreeskelanim.h"
#include "gfx/animtreetransition.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace {

using namespace treetest;

// Binds real tree nodes to script globals, runs short scripts on them, and checks either the state
// the nodes end up in or the error the VM recorded. Bind stores a node's script table under the
// CRC of a name, so that a script's leaf:settime(0.5) reaches the C++ object. The fixture adds the
// animation tables and one blend mask desc to the script environment. Nodes are locals of the
// tests and are gone before TearDown takes the managers and the script classes away.
class AnimTreeScript : public scripttest::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    ASSERT_TRUE(AnimTableMgr::Create());
    ASSERT_TRUE(DescMgr::Create(65536));
    // The desc types are registered once the manager exists and before any XML is added, so that
    // the mask element is known when it is parsed.
    ASSERT_TRUE(AnimTableDesc_Register());
    const char masks[] = "<characterblendmask name=\"upper\"><mask bone=\"head\" value=\"1\"/></characterblendmask>";
    // The length leaves out the terminating zero that sizeof counts.
    DescMgr::AddXML(masks, (int)sizeof masks - 1, 0);
  }
  void TearDown() override {
    DescMgr::Destroy();
    AnimTableMgr::Destroy();
    // The node classes live in the VM, so they go before the base fixture takes it down.
    AnimTree_DestroyZephyrClasses();
    ScriptTest::TearDown();
  }
  // The global refers to the node's own table, so the node must outlive every script call that
  // uses the name.
  static void Bind(const char* name, ZephyrObject* o) { VM::SetVarTable(scripttest::Crc(name), o->GetZephyrTable()); }
};

TEST_F(AnimTreeScript, ScriptsDriveTheNodes) {
  // 9600 ticks are 2 s, so a time fraction can't be mistaken for seconds.
  TestAnim a(0xA, {{kPelvis, 0, 1.0f}}, {}, 9600);
  Poses p(Skeleton(0x11, {kPelvis, kHead}));
  // The second leaf never gets an animation. The mask names only the head, so the pelvis angles
  // checked below come from the first leaf.
  std::unique_ptr<AnimTreeSkelAnim> la(new AnimTreeSkelAnim(nullptr, nullptr)),
      lb(new AnimTreeSkelAnim(nullptr, nullptr));
  std::unique_ptr<AnimTreeMasker> masker(new AnimTreeMasker(la.get(), lb.get()));
  std::unique_ptr<AnimTreeTransition> root(new AnimTreeTransition(masker.get()));
  la->SetAnim(a.get());
  root->SetDestBones(p.out, p.pool.data(), 2, nullptr);
  Bind("leaf", la.get());
  Bind("masker", masker.get());
  Bind("trans", root.get());
  ASSERT_EQ(Load("function setup() leaf:setspeed(2) leaf:setloop(true) leaf:settime(0.5) "
                 "masker:setmask(\"upper\") trans:start(0.5) end "
                 "function read() return leaf:gettime() + 10 * leaf:getduration() end "
                 "function pause() leaf:setpause(true) masker:setmask(nil) end"),
            1);
  CallWith("setup");
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
  EXPECT_EQ(la->GetSpeed(), 2.0f);
  EXPECT_TRUE(la->GetFlags() & AnimTreeSkelAnim::FLAG_LOOPING);
  // The script gives a name; the masker must end up with the very desc the manager holds under it.
  EXPECT_EQ(masker->GetMask(), DescMgr::FindName("upper", (int)BLENDMASK_DESC_TYPE));
  EXPECT_EQ(root->GetProgress(), 0.0f);
  // The transition starts from the held (bind) pose; settime(0.5) put the
  // leaf at half its duration.
  ASSERT_EQ(root->CalcBones(nullptr, 0), 1);
  EXPECT_NEAR(AngleZ(BoneArray_Bone(p.out, 0)->rotation), 0.0f, 1e-4f);
  VM::VarType r = CallWith("read");
  // One number carries both results: the time fraction 0.5 plus ten times the 2 s duration.
  EXPECT_NEAR(VM::GetNumber(&r), 0.5f + 20.0f, 1e-5f);
  root->Update(0.25f);  // 2 x 0.25 s of a 2 s animation; half the transition
  // From 0.5, half a second of animation time adds 0.25 of the length.
  EXPECT_NEAR(la->GetTime(), 0.75f, 1e-5f);
  EXPECT_NEAR(root->GetProgress(), 0.5f, 1e-6f);
  ASSERT_EQ(root->CalcBones(nullptr, 0), 1);
  // Half way from the held angle 0 to the leaf's 0.75.
  EXPECT_NEAR(AngleZ(BoneArray_Bone(p.out, 0)->rotation), 0.5f * 0.75f, 1e-4f);
  CallWith("pause");
  EXPECT_TRUE(la->GetFlags() & AnimTreeSkelAnim::FLAG_PAUSED);
  EXPECT_EQ(masker->GetMask(), nullptr);
}

TEST_F(AnimTreeScript, WrongArgumentsAreReported) {
  std::unique_ptr<AnimTreeSkelAnim> leaf(new AnimTreeSkelAnim(nullptr, nullptr));
  // One leaf serves under both parents because no pose is computed here; the nodes only receive
  // calls.
  std::unique_ptr<AnimTreeMasker> masker(new AnimTreeMasker(leaf.get(), nullptr));
  std::unique_ptr<AnimTreeTransition> trans(new AnimTreeTransition(leaf.get()));
  Bind("leaf", leaf.get());
  Bind("masker", masker.get());
  Bind("trans", trans.get());
  struct Case {
    const char* call;
    const char* message;
  };
  // The colon call passes the object as the first argument, which is why the messages count 1
  // given when the brackets are empty and 2 needed.
  const Case cases[] = {
      {"leaf:setanim(3)", "Error, syntax is treeanim:setanim('animation_name'/nil)"},
      {"leaf:setanim(\"nosuchanim\")", "Error, couldn't find animation 'nosuchanim'"},
      {"leaf:setpause(1)", "Error, syntax is treeanim:setpause(true/false)"},
      {"leaf:setloop(\"x\")", "Error, syntax is treeanim:setloop(true/false)"},
      {"leaf:setspeed(true)", "Error, syntax is treeanim:setspeed(speed)"},
      {"leaf:settime(nil)", "Error, syntax is treeanim:settime(time)"},
      {"masker:setmask(5)", "Error, syntax is masker:setmask('mask_name')"},
      {"masker:setmask(\"nosuchmask\")", "Error, couldn't find mask named 'nosuchmask'"},
      {"trans:start(\"soon\")", "Error, syntax is transition:start(time)"},
      // Left out: refused, where nil would have cleared the animation or mask.
      {"leaf:setanim()", "AnimTreeSkelAnim::DSetAnim - Error, 1 arguments given, 2 needed"},
      {"leaf:setspeed()", "AnimTreeSkelAnim::DSetSpeed - Error, 1 arguments given, 2 needed"},
      {"leaf:setpause()", "AnimTreeSkelAnim::DSetPause - Error, 1 arguments given, 2 needed"},
      {"masker:setmask()", "AnimTreeMasker::DSetMask - Error, 1 arguments given, 2 needed"},
      {"trans:start()", "AnimTreeTransition::DStart - Error, 1 arguments given, 2 needed"},
  };
  for (const Case& k : cases) {
    std::string src = std::string("function f() ") + k.call + " end";
    ASSERT_EQ(Load(src), 1) << k.call;
    // Read after loading, so the difference counts only what the call itself reports.
    unsigned before = VM::GetErrorCount();
    CallWith("f");
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << k.call;
    // Searched for within the text, so the VM may put more around the message.
    EXPECT_NE(std::string(VM::GetLastError()).find(k.message), std::string::npos) << VM::GetLastError();
  }
  // A leaf's method called on a masker finds no leaf.
  VM::VMObject* leafClass = leaf->GetZephyrClass();
  // Taken from the leaf's class and called directly, since the masker's own table is not where a
  // script would find settime.
  VM::VarType* method = VM::GetTableVar(leafClass, scripttest::Crc("settime"));
  ASSERT_NE(method, nullptr);
  // The call's arguments sit in consecutive slots: the masker in 0 as the object, the time in 1,
  // hence the count of 2 below.
  VM::SetTable(0, masker->GetZephyrTable());
  VM::SetNumber(1, 0.5f);
  unsigned before = VM::GetErrorCount();
  VM::Call(VM::GetFunction(method), 0, 2, -1);
  EXPECT_EQ(VM::GetErrorCount(), before + 1);
  // The 0.5 must not have reached the real leaf either.
  EXPECT_EQ(leaf->GetTime(), 0.0f);
  // A node answers to the base type as well as its own class, but not to a sibling's.
  EXPECT_TRUE(leaf->IsZephyrType(AnimTreeBase::TYPE));
  EXPECT_FALSE(masker->IsZephyrType(AnimTreeSkelAnim::CLASS_TYPE));
}

}  // namespace
