// "world:objpos" over a resident placed object: its position and its
// heading in degrees, read from a ROM instance the baker wrote and the
// streaming manager holds.

#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/rominstance.h"
#include "core/streamunittypes.h"
#include "game/rozida.h"
#include "script/dscriptmgr.h"
#include "tests/core/units_fixture.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/streamwriter.h"

namespace {

// Bakes one placed object into a disc file, streams it in and asks a compiled script function
// where it is. The unit has to be resident before that call, and the script class is registered
// once the script manager exists. The returned table is compared with the baked position and with
// the heading that MarkerPlacement computes from the same instance. mUnit and mScripts record what
// was set up, so TearDown also works after an assertion ends the test early.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

class WorldObjPosTest : public UnitsFixture {
 protected:
  void TearDown() override {
    if (mUnit) InHeap([&] { return mUnit->Delete(0); });
    if (mScripts) {
      ROZida::DestroyZephyrClass();
      DScriptMgr::Destroy();
    }
    UnitsFixture::TearDown();
  }
  RomInstanceStr* mUnit = nullptr;
  bool mScripts = false;
};

TEST_F(WorldObjPosTest, APlacedObjectGivesItsPositionAndHeading) {
  // Turned a quarter round the up axis: its forward axis lies along x.
  bake::RomInstanceDesc d;
  d.id = Crc("post");
  d.position = {4, 5, 6};
  // A quaternion takes the sine and cosine of half the angle: 0.7853982 is 45 degrees, so the turn
  // is 90.
  d.rotation = {0, std::sin(0.7853982f), 0, std::cos(0.7853982f)};
  WriteDiscFile("objs_r.wii", bake::StreamFile({{d.id, bake::RomInstanceRecord(d)}}));
  Open({{RomInstanceStr::kType, "objs_r"}});
  mUnit = InHeap([&] { return RomInstanceStr::Create(d.id, 0, 0); });
  Settle();
  ASSERT_TRUE(mUnit && mUnit->RomInstance());

  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  mScripts = true;
  ROZida::RegisterZephyr(&gtheROZida);
  const char kScript[] = "function objpos(id) r = world:objpos(id) end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/objpos.ds"), 1);
  VM::Put(VM::Slot(0), VM::T_USERDATA, d.id);
  VM::Call(Crc("objpos"), 0, 1, -1);
  VM::VarType* r = VM::GetVar(Crc("r"));
  ASSERT_TRUE(r && VM::IsTable(r)) << VM::GetLastError();
  V_t at;
  float angle = 0;
  DScriptMgr::Table2PosAngle(VM::GetTable(r), &at, &angle);
  EXPECT_FLOAT_EQ(at.x, 4.0f);
  EXPECT_FLOAT_EQ(at.y, 5.0f);
  EXPECT_FLOAT_EQ(at.z, 6.0f);
  V_t pos;
  const float heading = ROZida::MarkerPlacement(mUnit->RomInstance(), &pos);
  EXPECT_NEAR(angle, heading, 1e-4f) << "the marker's heading (degrees in the table)";
  // A heading along x has sine 0; one along z would give 1 or -1.
  EXPECT_NEAR(std::sin(angle), 0.0f, 1e-4f) << "forward along x, not the unturned z";
}

}  // namespace
