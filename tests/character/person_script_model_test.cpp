// The person natives that change the model, on the baked character with two
// skins and two limbs selection sets: "setchartexture" takes the skin it
// names, "setshadowselectionset" selects the shadow part's limbs set of
// that name.

#include "core/hostnames.h"
#include "script/dscriptmgr.h"
#include "tests/character/person_model_fixture.h"
#include "tests/support/scriptvalues.h"

namespace {

using namespace persontest;
using testvm::Id;
using testvm::Num;

// Calls two model natives through the class table of a built person and reads each effect back
// from its Character: the variant index for skins, the shadow part's selection for limbs sets. The
// script manager is created after the base fixture's SetUp and destroyed before its TearDown, once
// the persons are gone. Call also expects the VM's error count to stay as it was, so a skin or set
// name that does not exist must be handled without a script error.
class PersonScriptModelTest : public PersonModelTest {
 protected:
  void SetUp() override {
    WarmScriptMgr();
    PersonModelTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]));
    // Reached only when Create succeeded, so TearDown never destroys a script manager that was not
    // made.
    mScripts = true;
  }
  void TearDown() override {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      p->ClrZephyrTable();
    }
    if (mScripts) {
      PersonSim::DestroyZephyrClass();
      DScriptMgr::Destroy();
    }
    PersonModelTest::TearDown();
  }
  // The dressed model, built.
  PersonSim* Dressed() {
    PersonSim* p = Model(Options{}, "pm_dressed");
    if (p) Step(p);
    return p;
  }
  static void Call(PersonSim* p, const char* key, const std::vector<VM::VarType>& args) {
    const unsigned errors = VM::GetErrorCount();
    testvm::CallMethod(p->GetZephyrClass(), p->GetZephyrTable(), key, args);
    EXPECT_EQ(VM::GetErrorCount(), errors) << key << ": " << VM::GetLastError();
  }
  bool mScripts = false;
};

TEST_F(PersonScriptModelTest, SetCharTextureTakesTheSkinItNames) {
  PersonSim* p = Dressed();
  ASSERT_NE(p, nullptr);
  Character* c = p->GetCharacter();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mnVariant, 0);
  // Scripts count skins from 1, mnVariant from 0: 2 selects index 1, and 3 would be index 2, which
  // a model with two skins does not have.
  Call(p, "setchartexture", {Num(2)});
  EXPECT_EQ(c->mnVariant, 1) << "the second skin";
  Call(p, "setchartexture", {Num(3)});
  EXPECT_EQ(c->mnVariant, 1) << "no third skin: kept";
  Call(p, "setchartexture", {Num(1)});
  EXPECT_EQ(c->mnVariant, 0);
}

TEST_F(PersonScriptModelTest, SetShadowSelectionSetSelectsTheLimbsSetOfThatName) {
  PersonSim* p = Dressed();
  ASSERT_NE(p, nullptr);
  const Character* c = p->GetCharacter();
  ASSERT_NE(c, nullptr);
  const int part = c->GetShadowIndex();
  ASSERT_EQ(c->GetPart(part).selection, 1) << "the level's own set, from its build";
  Call(p, "setshadowselectionset", {Id(H("pm_armour"))});
  EXPECT_EQ(c->GetPart(part).selection, 2) << "the second set";
  // Forgets names already reported, so that an earlier report of the same name cannot silence the
  // one expected here.
  HostNames_ResetReports();
  testing::internal::CaptureStderr();
  Call(p, "setshadowselectionset", {Id(H("noset"))});
  Call(p, "setshadowselectionset", {Id(H("noset"))});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c->GetPart(part).selection, 0) << "no set of that name";
  char line[96], set[16];
  snprintf(line, sizeof line, "names the limbs '%s', which is not on the disc", HostNames_Written(H("noset"), set, sizeof set));
  const size_t at = log.find(line);
  EXPECT_NE(std::string::npos, at) << log;
  // If the line was not found, at + 1 wraps to 0 and this search fails too, so only the check
  // above reports it.
  EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << "said once: " << log;
}

}  // namespace
