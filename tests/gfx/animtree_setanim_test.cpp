// "treeanim:setanim" with the name of an animation the file database holds:
// the leaf plays it; nil takes it away.

#include <memory>

#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "game/datahandlers.h"
#include "gfx/animtree.h"
#include "gfx/animtreeskelanim.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

// Bakes a one-animation data set, loads it through the file database and lets a script set and
// clear that animation on a leaf by name. SetUp writes the file before mounting and registers the
// data handlers before loading; the script manager comes last.
class AnimTreeSetAnimTest : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    // Stored under the CRC of its name, the key it is looked up by. It has no bones, since only
    // its identity is checked.
    WriteDiscFile("sets/walk.wii",
                  bake::DatasetImage({{DATASET_SLOT_SKELANIM,
                                       {{Keystone::Crc32("walk").Value(), AnimWriter::SkelAnim(0, 2, 0xABC, AnimWriter::NO_TRACK, {})}}}}));
    Mount();
    Game_RegisterDataHandlers();
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    // The load writes its status through a pointer to this local, so it must finish before SetUp
    // returns.
    DBLoad l;
    DB_QFile(5, "sets/walk", DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    ASSERT_EQ(DB_STATUS_LOADED, l.status);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    // TearDown runs even when an assertion ends SetUp early; this tells it whether there are
    // scripts to destroy.
    mScripts = true;
  }
  void TearDown() override {
    if (mScripts) {
      AnimTree_DestroyZephyrClasses();
      DScriptMgr::Destroy();
    }
    DBFixture::TearDown();
  }
  bool mScripts = false;
};

TEST_F(AnimTreeSetAnimTest, ANamedAnimationFromTheDatabasePlaysAndNilStopsIt) {
  const SkelAnim* walk = static_cast<const SkelAnim*>(DB_GetSkelAnim(Keystone::Crc32("walk").Value()));
  ASSERT_NE(walk, nullptr);
  std::unique_ptr<AnimTreeSkelAnim> leaf(new AnimTreeSkelAnim(nullptr, nullptr));
  VM::SetVarTable(Keystone::Crc32("leaf").Value(), leaf->GetZephyrTable());
  const char kScript[] = "function walk() leaf:setanim(\"walk\") end function still() leaf:setanim(nil) end";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)sizeof kScript - 1, "test/setanim.ds"), 1);
  DScriptMgr::Call(Keystone::Crc32("walk").Value(), 0, -1);
  EXPECT_EQ(VM::GetErrorCount(), 0u) << VM::GetLastError();
  EXPECT_EQ(leaf->GetAnim(), walk);
  DScriptMgr::Call(Keystone::Crc32("still").Value(), 0, -1);
  EXPECT_EQ(leaf->GetAnim(), nullptr);
}

}  // namespace
