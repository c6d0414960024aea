// External lights: controllers made by meshes and lights, state applied to
// registered meshes, and the script function "extlightmgr_setlight".

#include <cstring>
#include <gtest/gtest.h>

#include "core/brixheap.h"
#include "core/crc32.h"
#include "gfx/extlightmgr.h"
#include "gfx/mesh3d_wii.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"

namespace {

// A mesh instance in the engine heap with the given light ids inline.
struct Mesh {
  explicit Mesh(std::initializer_list<u32> ids) {
    mem = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, 24 + 4 * (u32)ids.size(), 5));
    memset(mem, 0, 24);
    mesh()->numLights = (u8)ids.size();
    u32* list = reinterpret_cast<u32*>(mem + 24);
    for (u32 id : ids) *list++ = id;
    mesh()->lightIds = reinterpret_cast<u32*>(mem + 24);
  }
  ~Mesh() { Heap_Free(mem); }
  Mesh3d_Wii* mesh() const { return reinterpret_cast<Mesh3d_Wii*>(mem); }
  u8 state() const { return mesh()->lightState; }
  u8* mem;
};

class ExtLightTest : public testing::Test {
 protected:
  void SetUp() override { ExtLightMgr::Create(); }
  void TearDown() override { ExtLightMgr::Destroy(); }
};

TEST_F(ExtLightTest, MeshBeforeLightWaitsUntilTheLightIsSwitched) {
  Mesh m({0x10, 0x20});
  ExtLightMgr::AddMesh(m.mesh());
  ExtLightContoller* c = ExtLightMgr::FindLight(0x20);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mFlags, 0);
  EXPECT_EQ(ExtLightMgr::AddLight(0x20), c);  // registering applies nothing yet
  EXPECT_EQ(m.state(), 0);
  c->SetState(1);
  EXPECT_EQ(m.state(), 0x2);  // light 0x20 is the mesh's second
  // A mesh registered later gets the current state of an active light.
  Mesh late({0x20});
  ExtLightMgr::AddMesh(late.mesh());
  EXPECT_EQ(late.state(), 0x1);
  // On to on does nothing (a mesh changed behind its back stays changed).
  m.mesh()->lightState = 0;
  c->SetState(1);
  EXPECT_EQ(m.state(), 0);
  c->SetState(0);
  EXPECT_EQ(late.state(), 0);
  ExtLightMgr::RemoveMesh(m.mesh());
  ExtLightMgr::RemoveMesh(late.mesh());
  EXPECT_EQ(ExtLightMgr::FindLight(0x10), nullptr);  // no meshes, never active
  EXPECT_EQ(ExtLightMgr::FindLight(0x20), c);        // still active
  ExtLightMgr::RemoveLight(0x20);
  EXPECT_EQ(ExtLightMgr::FindLight(0x20), nullptr);
}

TEST_F(ExtLightTest, RemoveLightKeepsTheControllerUntilTheLastMeshLeaves) {
  Mesh a({0x30}), b({0x30});
  ExtLightMgr::AddLight(0x30)->SetState(1);
  ExtLightMgr::AddMesh(a.mesh());
  ExtLightMgr::AddMesh(b.mesh());
  ExtLightMgr::RemoveLight(0x30);
  ExtLightContoller* c = ExtLightMgr::FindLight(0x30);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mFlags, EXTLIGHT_ON);
  ExtLightMgr::RemoveMesh(a.mesh());
  EXPECT_EQ(ExtLightMgr::FindLight(0x30), c);
  ExtLightMgr::RemoveMesh(b.mesh());
  EXPECT_EQ(ExtLightMgr::FindLight(0x30), nullptr);
}

class ExtLightScriptTest : public ExtLightTest {
 protected:
  void SetUp() override {
    ExtLightTest::SetUp();
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    ExtLightMgr::RegisterZephyrFunctions();
  }
  void TearDown() override {
    DScriptMgr::Destroy();
    ExtLightTest::TearDown();
  }
  static VM::VarType SetLight(VM::VarType id, VM::VarType on) {
    *VM::Slot(1) = id;
    *VM::Slot(2) = on;
    VM::SetNumber(0, 7.0f);
    VM::Call(Keystone::Crc32("extlightmgr_setlight").Value(), 1, 2, 0);
    return *VM::Slot(0);
  }
  static VM::VarType Ud(u32 v) {
    VM::VarType r;
    VM::Put(&r, VM::T_USERDATA, v);
    return r;
  }
  static VM::VarType Num(float f) {
    VM::VarType r;
    VM::SetNumber(&r, f);
    return r;
  }
};

TEST_F(ExtLightScriptTest, SetLightSwitchesOnlyKnownLightsWithTheRightArguments) {
  Mesh m({0x40});
  ExtLightMgr::AddMesh(m.mesh());
  VM::VarType none = SetLight(Ud(0x99), Num(1));  // no controller
  EXPECT_TRUE(VM::IsNil(&none));
  VM::VarType str = Num(1);
  str.type = VM::T_STRING;
  SetLight(str, Num(1));  // wrong type: refused
  EXPECT_EQ(m.state(), 0);
  SetLight(Ud(0x40), Num(0.5f));  // truncates to 0: stays off
  EXPECT_EQ(m.state(), 0);
  VM::VarType r = SetLight(Ud(0x40), Num(2.0f));
  EXPECT_TRUE(VM::IsNil(&r));
  EXPECT_EQ(m.state(), 1);
  SetLight(Ud(0x40), Num(-1.0f));  // non-zero: on
  EXPECT_EQ(m.state(), 1);
  SetLight(Ud(0x40), Num(0.0f));
  EXPECT_EQ(m.state(), 0);
  // The state left out, with a number left in its slot: refused, reported.
  *VM::Slot(1) = Ud(0x40);
  *VM::Slot(2) = Num(1.0f);
  unsigned before = VM::GetErrorCount();
  VM::Call(Keystone::Crc32("extlightmgr_setlight").Value(), 1, 1, 0);
  EXPECT_EQ(VM::GetErrorCount(), before + 1);
  EXPECT_EQ(m.state(), 0);
  before = VM::GetErrorCount();
  SetLight(str, Num(1));
  EXPECT_EQ(VM::GetErrorCount(), before + 1) << "a light named by a text";
  EXPECT_EQ(m.state(), 0);
  ExtLightMgr::RemoveMesh(m.mesh());
}

}  // namespace
