// Shared by the world-service tests (time scale, sky dome, rain, statistics):
// the scene fixture (GL layer, render manager, a scene), the desc manager
// with the "rain" type and the disc's rain descriptors, and the script
// manager with "timescale_set" and the class "statmgr". Scripts are compiled
// from source with DScriptMgr::LoadScript.
#pragma once

#include <cstring>
#include <string>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gameplay/rainmgr.h"
#include "gameplay/statmgr.h"
#include "gameplay/timescale.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "tests/gfx/scene_fixture.h"
#include "tests/support/testutil.h"

namespace worldtest {

inline u32 H(const char* name) { return Keystone::Crc32(name).Value(); }

class WorldMgrTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(0x40000));
    ASSERT_TRUE(RainDesc_Register());
    std::vector<u8> ddf = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/rain.ddf");
    ASSERT_FALSE(ddf.empty());
    DescMgr::AddXML((const char*)ddf.data(), (int)ddf.size(), 10);
    ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
    TimeScale::RegisterZephyrFunctions();
    StatMgr::RegisterZephyr();
    srand(1);
  }
  void TearDown() override {
    RainMgr::Destroy();
    StatMgr::HostShutdown();
    if (PersistenceMgr* store = GameState::GetGamePersistence()) store->Flush();
    DScriptMgr::Destroy();
    DescMgr::Destroy();
    TimeScale::mvMultiplier = 1.0f;
    TimeScale::mvUnscaledDelta = 0.0f;
    PlayerMgr::HostSetVel(nullptr);
    SceneTest::TearDown();
  }

  // Compiles source as a script file; false with the compiler's message.
  static ::testing::AssertionResult Load(const char* source, const char* name = "test.ds") {
    if (DScriptMgr::LoadScript(source, (int)strlen(source), name)) return ::testing::AssertionSuccess();
    int line = 0;
    const char* why = DScriptMgr::GetLoadError(&line);
    return ::testing::AssertionFailure() << name << ":" << line << ": " << why;
  }
  // Calls a script function without arguments.
  static void Call(const char* function) { DScriptMgr::Call(H(function), 0, -1); }
  // A global's value (Nil when unset).
  static VM::VarType Global(const char* name) {
    VM::VarType* v = VM::GetVar(H(name));
    return v ? *v : VM::VarType{VM::T_NIL, 0, 0};
  }
  static float Number(const char* name) {
    VM::VarType v = Global(name);
    return v.type == VM::T_NUMBER ? VM::GetNumber(&v) : -12345.0f;
  }
  static const char* LastError() { return VM::GetLastError(); }
};

}  // namespace worldtest
