// A weather script (tests/data/gameplay/weather.ds: no game run needs one)
// over the disc's rain descriptors: rain
// on and changed to the downpour, the time scale and two statistics whose
// group calls back once.

#include "tests/gameplay/worldmgr_fixture.h"

namespace worldtest {
namespace {

TEST_F(WorldMgrTest, TheDiscWeatherScript) {
  std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/tests/data/gameplay/weather.ds");
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(DScriptMgr::LoadScript((const char*)text.data(), (int)text.size(), "weather.ds"), 1)
      << DScriptMgr::GetLoadError(nullptr);
  RainMgr::Create(0);
  ASSERT_NE(RainMgr::mpMgr, nullptr);
  Call("weather_init");

  Call("weather_start");
  EXPECT_EQ(RainMgr::mpMgr->mEnabled, 1u);
  EXPECT_EQ(RainMgr::mpMgr->mOn, 1u);
  EXPECT_EQ(Global("weather_raining").type, VM::T_BOOLEAN);
  EXPECT_EQ(Global("weather_raining").value, 0u) << "the fog is still rising";
  RainMgr::Update(0.1f);
  EXPECT_EQ(RainMgr::mpMgr->mDesc.dropMax, 600);
  EXPECT_EQ(RainMgr::mpMgr->mDesc.maxPerSec, 250.0f);

  Call("weather_downpour");
  RainMgr* m = RainMgr::mpMgr;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mDescId, H("downpour"));
  EXPECT_EQ(m->mDesc.dropMax, 1200);
  EXPECT_EQ(m->mDesc.maxPerSec, 750.0f);
  EXPECT_EQ(m->mEnabled, 1u);
  EXPECT_EQ(m->mOn, 1u);
  RainMgr::Update(0.2f);
  EXPECT_EQ(m->mFogFactor, 0.5f);
  EXPECT_NE(m->mpStreaks[150].start.y, 0.0f) << "0.2 s at 750 a second";

  Call("weather_slowmotion");
  EXPECT_EQ(TimeScale::mvMultiplier, 0.5f);

  Call("weather_stats");
  EXPECT_EQ(Number("weather_puddles"), 3.0f);
  EXPECT_EQ(Number("weather_done_calls"), 0.0f);
  DScriptMgr::Update(0);
  EXPECT_EQ(Number("weather_done_calls"), 1.0f);
}

}  // namespace
}  // namespace worldtest
