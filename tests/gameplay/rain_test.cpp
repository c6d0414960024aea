// The rain manager: the "rain" descriptor (text and binary forms), the
// spawn ring, the first cycle, the fog fade and its switches, splashes, the
// script class "rainmgr" with and without a manager, and descriptors that
// give no usable rain.

#include <cmath>

#include "tests/gameplay/worldmgr_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace worldtest {
namespace {

// Drives the single rain manager through its static calls and its script class, then checks its
// fields and the quads its draw callback records. Descriptors are added first, because Create
// looks one up by id, with 0 giving the default of 600 streaks. Rain then needs Enable, a script
// turnon, and at least one Update before Render queues anything. Updates spawn streaks in a ring
// and move the fog factor, while drawing is what turns falling streaks into splashes, so several
// tests draw just for that effect.
constexpr float kStep = 0.125f;  // exact in binary: whole seconds add up exactly

class RainTest : public WorldMgrTest {
 protected:
  // Reads the pointer afresh at each use, because a script change or restart can put a different
  // manager there.
  static RainMgr* Mgr() { return RainMgr::mpMgr; }
  static void Steps(int n, float dt = kStep) {
    for (int i = 0; i < n; i++) RainMgr::Update(dt);
  }
  // Streaks spawned so far: a spawned streak starts "startheight" up.
  static int Spawned() {
    int n = 0;
    // A slot counts once however often it is reused, so the result can't exceed dropMax. It relies
    // on unspawned slots having a start height of 0.
    for (int i = 0; i < Mgr()->mDesc.dropMax; i++) n += Mgr()->mpStreaks[i].start.y != 0.0f;
    return n;
  }
  // Quads drawn by one rain draw.
  static u32 DrawnQuads() {
    // Clears old records and records only around the callback, so nothing else drawn gets into the
    // count. Streaks and splashes are both included.
    GXHostClearRecords();
    GXHostSetRecording(true);
    RainMgr_RenderCB(Mgr());
    GXHostSetRecording(false);
    u32 verts = 0;
    for (const GXHostRecord& r : GXHostRecords())
      if (r.kind == GX_REC_DRAW) verts += r.nverts;
    // Four vertices make a quad: 1004 vertices are 251 quads.
    return verts / 4;
  }
  // Calls the native directly with a result slot instead of going through script. A result that is
  // not a boolean counts as not raining.
  static bool IsRaining() {
    const int slot = 200;
    RainMgr::DIsRaining(1, slot);
    return VM::AbsSlot(slot)->type == VM::T_BOOLEAN && VM::AbsSlot(slot)->value != 0;
  }
  // Enable comes first, because turning on does not make a disabled manager update. The script
  // function t stays defined, and the fog test calls it again later without another Enable.
  static void On() {
    RainMgr::Enable();
    Load("function t() rainmgr:turnon() end", "on.ds");
    Call("t");
  }
};

TEST_F(RainTest, TheDescriptorTypeAndTheDiscRecords) {
  const DescMgr::DescType* t = DescMgr::FindType(RAINDESC_TYPE);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(RAINDESC_TYPE, H("rain"));
  EXPECT_STREQ(t->tag, "rain");
  EXPECT_EQ(t->size, 88u);
  EXPECT_EQ(t->fieldCount, 23);
  // Groups sit in the same field table as the values, so 18 of the 23 entries are not groups.
  int groups = 0;
  for (int i = 0; i < t->fieldCount; i++) groups += t->fields[i].type == DESC_GROUP;
  EXPECT_EQ(groups, 5);

  const u8* d = static_cast<const u8*>(DescMgr::FindName("default", (int)RAINDESC_TYPE));
  ASSERT_NE(d, nullptr);
  // Reads at fixed byte offsets, so that a shifted layout shows up even if the struct and the
  // field table shift together. The values after these are read through the struct.
  s32 max, splashMax;
  f32 perSec;
  memcpy(&max, d + 84, 4);
  memcpy(&perSec, d + 52, 4);
  memcpy(&splashMax, d + 80, 4);
  EXPECT_EQ(max, 600) << "drops max lives at 84";
  EXPECT_EQ(perSec, 250.0f) << "drops maxpersec lives at 52";
  EXPECT_EQ(splashMax, 40);
  const RainDesc* r = reinterpret_cast<const RainDesc*>(d);
  EXPECT_EQ(r->fallTexture, H("rain_streak"));
  EXPECT_FLOAT_EQ(r->fallDir.x, 0.05f);
  EXPECT_FLOAT_EQ(r->fallDirRand.z, 0.09f);
  EXPECT_EQ(r->speed, -15.0f);
  EXPECT_EQ(r->outerRadius, 9.0f);

  // A record of defaults only equals the disc's "default", which spells them out.
  const char text[] =
      "<descriptors><rain name=\"bare\"><drops falltexture=\"rain_streak\" "
      "hittexture=\"rain_splash\"/></rain></descriptors>";
  DescMgr::AddXML(text, (int)strlen(text), 1);
  const void* bare = DescMgr::FindName("bare", (int)RAINDESC_TYPE);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(memcmp(bare, d, 88), 0);

  // The binary form reads back word for word.
  bakelib::DescFileWriter w;
  // Stores each record under a new id ending in _bin, so the loaded copy stands beside the
  // original and the two can be compared.
  for (const char* name : {"default", "downpour"})
    ASSERT_TRUE(w.Add(H((std::string(name) + "_bin").c_str()), RAINDESC_TYPE, 2, t->fields, t->fieldCount,
                      DescMgr::FindName(name, (int)RAINDESC_TYPE), t->size));
  ASSERT_TRUE(DescMgr::LoadFile((const char*)w.Bytes().data(), (int)w.Bytes().size()));
  for (const char* name : {"default", "downpour"}) {
    const void* b = DescMgr::FindName((std::string(name) + "_bin").c_str(), (int)RAINDESC_TYPE);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(memcmp(b, DescMgr::FindName(name, (int)RAINDESC_TYPE), 88), 0) << name;
  }
}

TEST_F(RainTest, TheRingSpawns250ASecondAndCyclesIn2point4Seconds) {
  RainMgr::Create(0);
  ASSERT_NE(Mgr(), nullptr);
  // 600 streaks at 250 a second fill the ring in 600 / 250 = 2.4 s.
  EXPECT_EQ(Mgr()->mCycleLength, 2.4f);
  On();
  Steps(8);  // one second
  // These are slots 1 to 250; slot 0 is filled only when the ring wraps. The draw count goes by
  // spawn time instead and includes slot 0, which makes 251.
  EXPECT_EQ(Spawned(), 250);
  EXPECT_EQ(Mgr()->mFirstCycle, 1u);
  // Drawn in the first cycle: the streaks whose spawn time has come (0 .. 250).
  EXPECT_EQ(DrawnQuads(), 251u);
  for (int i = 1; i <= 250; i++) {
    const RainMgr::Streak& s = Mgr()->mpStreaks[i];
    float h = sqrtf(s.start.x * s.start.x + s.start.z * s.start.z);
    // Streaks start in a flat ring between the inner radius 3 and the outer radius 9; the slack is
    // for float rounding.
    ASSERT_GE(h, 3.0f - 1e-4f) << i;
    ASSERT_LE(h, 9.0f + 1e-4f) << i;
    ASSERT_EQ(s.start.y, 15.0f) << i;
    ASSERT_NEAR(sqrtf(s.dir.x * s.dir.x + s.dir.y * s.dir.y + s.dir.z * s.dir.z), 1.0f, 1e-4f) << i;
  }

  // 19 steps are 2.375 s, and 2.375 x 250 = 593.75, of which only whole streaks are spawned.
  Steps(11);  // 2.375 s: still the first cycle
  EXPECT_EQ(Mgr()->mFirstCycle, 1u);
  EXPECT_EQ(Spawned(), 593);
  // 2.5 s passes the cycle length by 0.1, which is the time that remains after the wrap.
  Steps(1);  // 2.5 s: the ring has wrapped (streak 0 too)
  EXPECT_EQ(Mgr()->mFirstCycle, 0u);
  EXPECT_EQ(Spawned(), 600);
  EXPECT_NEAR(Mgr()->mTime, 0.1f, 1e-5f);
  // Draw first and read the splash count afterwards, since drawing is what adds splashes and their
  // quads are part of this total.
  const u32 quads = DrawnQuads();
  EXPECT_EQ(quads - (u32)Mgr()->mSplashCount, 600u) << "after the first cycle every streak has an age in the ring";
}

TEST_F(RainTest, AFrameLongerThanTheCycleRespawnsEachStreakOnce) {
  RainMgr::Create(0);
  On();
  // 10 s at 250 a second would call for 2500 streaks, but the ring has 600 slots. The time must
  // still wrap into the cycle, however many cycles one frame covers.
  Steps(1, 10.0f);
  EXPECT_EQ(Spawned(), 600);
  EXPECT_GE(Mgr()->mTime, 0.0f);
  EXPECT_LT(Mgr()->mTime, Mgr()->mCycleLength);
}

TEST_F(RainTest, TheFogFadesAtAQuarterASecond) {
  RainMgr::Create(0);
  On();
  EXPECT_FALSE(IsRaining()) << "turning on starts a rise";
  // One step of 0.125 s adds at most 0.03125, so reaching 0.5 here means that a new manager starts
  // close to the full factor and not at 0.
  Steps(1);
  EXPECT_EQ(Mgr()->mFogFactor, 0.5f);
  EXPECT_TRUE(IsRaining());

  ASSERT_TRUE(Load("function off() rainmgr:turnoff() end", "off.ds"));
  Call("off");
  // Four steps are 0.5 s, which at 0.25 a second takes 0.125 off: 0.5 becomes 0.375.
  Steps(4);
  EXPECT_FLOAT_EQ(Mgr()->mFogFactor, 0.375f);
  EXPECT_FALSE(IsRaining()) << "fading out";
  Steps(4);
  EXPECT_FLOAT_EQ(Mgr()->mFogFactor, 0.25f);
  // Eight steps bring the remaining 0.25 down to 0; the ninth goes one beyond, and the factor must
  // stay at 0 with the rain off.
  Steps(9);
  EXPECT_EQ(Mgr()->mFogFactor, 0.0f);
  EXPECT_EQ(Mgr()->mOn, 0u);
  EXPECT_EQ(Mgr()->mEnabled, 1u) << "a plain turn-off stays enabled";

  // Turning on again rises from 0 to 0.5 in two seconds.
  Call("t");
  Steps(8);
  EXPECT_FLOAT_EQ(Mgr()->mFogFactor, 0.25f);
  EXPECT_FALSE(IsRaining()) << "fading in";
  // Eight steps would reach 0.5; the ninth shows that the rise stops there.
  Steps(9);
  EXPECT_EQ(Mgr()->mFogFactor, 0.5f);
  EXPECT_TRUE(IsRaining());

  // Turn off and disable: disabled once faded out; Enable brings it back on.
  RainMgr::TurnOffAndDisable();
  // After 1 s the factor is still 0.25, so disabling has to wait; the next nine steps finish the
  // fade and carry it out.
  Steps(8);
  EXPECT_EQ(Mgr()->mEnabled, 1u) << "still fading";
  Steps(9);
  EXPECT_EQ(Mgr()->mEnabled, 0u);
  EXPECT_EQ(Mgr()->mOn, 0u);
  Steps(8);
  EXPECT_EQ(Mgr()->mFogFactor, 0.0f) << "a disabled manager does not update";
  // On a new manager Enable alone does not turn the rain on. Here it does, because the rain was on
  // when the turn-off was asked for.
  RainMgr::Enable();
  EXPECT_EQ(Mgr()->mOn, 1u) << "the pending turn-off is undone";
  EXPECT_EQ(Mgr()->mFogRate, 0.25f);
  EXPECT_EQ(Mgr()->mTurnOffPending, 0u);
}

TEST_F(RainTest, RenderQueuesOnlyWhileEnabledOnAndUpdated) {
  RainMgr::Create(0);
  // The queue is compared with this starting count. Each step below adds one condition, and only
  // the last Render, with all of them met, may add an entry.
  const u32 before = RenderMgr_pSingleton->bins[9]->count;
  RainMgr::Render();
  RainMgr::Enable();
  RainMgr::Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[9]->count, before) << "not on, not updated";
  On();
  RainMgr::Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[9]->count, before) << "not updated yet";
  Steps(1);
  RainMgr::Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[9]->count, before + 1);
  RenderMgr_Render();
  EXPECT_EQ(RenderMgr_pSingleton->bins[9]->count, 0u) << "drawn";
  // Fog is switched on beforehand so that a callback which merely left it off would be caught.
  // Depth writes, blending and the fixed alpha are checked for the same reason: later drawing
  // shares this state.
  glEnable(GL_FOG);
  RainMgr_RenderCB(Mgr());
  EXPECT_EQ(glIsEnabled(GL_FOG), 1) << "fog restored";
  EXPECT_EQ(glsDepthMask, 1);
  EXPECT_EQ(glIsEnabled(GL_BLEND), 0);
  EXPECT_EQ(glGetFixedAlphaEXT(), -1.0f);
}

TEST_F(RainTest, AFullSplashBufferDropsSplashesUntilTheyExpire) {
  // The splash plane above the spawn height: every drawn streak splashes.
  const char text[] =
      "<descriptors><rain name=\"splashy\"><splashes planeheight=\"20\" max=\"3\" life=\"0.5\"/>"
      "</rain></descriptors>";
  // The plane at 20 lies above the default start height of 15, so a streak is past it from the
  // moment it spawns.
  DescMgr::AddXML(text, (int)strlen(text), 1);
  RainMgr::Create((int)H("splashy"));
  On();
  Steps(1);
  // Called for its effect: the draw makes the splashes, and the buffer of 3 fills at once.
  DrawnQuads();
  EXPECT_EQ(Mgr()->mSplashCount, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Mgr()->mpSplashes[i].pos.y, 20.0f);
  int splashed = 0;
  for (int i = 0; i < 600; i++) splashed += Mgr()->mpStreaks[i].splashed != 0;
  EXPECT_GT(splashed, 3) << "streaks past the plane are marked even when the splash is dropped";
  // 0.125 s x 250 = 31.25, so streaks 0 to 31 are due.
  EXPECT_EQ(DrawnQuads(), 32u + 3u) << "32 streaks (0 .. 31) then 3 splashes";
  // Five steps are 0.625 s, longer than the 0.5 s life. They also spawn about 156 new streaks,
  // which have not splashed yet and refill the buffer at the next draw.
  Steps(5);  // past 0.5 s: the three expire
  EXPECT_EQ(Mgr()->mSplashCount, 0);
  DrawnQuads();
  EXPECT_EQ(Mgr()->mSplashCount, 3) << "newly spawned streaks splash again";
}

TEST_F(RainTest, ChangeAndRestartRemakeTheManager) {
  RainMgr::Create(0);
  ASSERT_TRUE(
      Load("function ch() rainmgr:change('downpour') end\n"
           "function bad() rainmgr:change(5) end\n"
           "function none() rainmgr:change() end\n"
           "function rs() rainmgr:restart() end",
           "change.ds"));
  // A refused change must leave the current manager and its descriptor in place, not fall back to
  // another one.
  for (const char* fn : {"bad", "none"}) {
    const unsigned errors = VM::GetErrorCount();
    Call(fn);
    EXPECT_EQ(VM::GetErrorCount(), errors + 1) << fn;
    EXPECT_EQ(Mgr()->mDescId, 0u) << fn << ": a number or nothing is no descriptor id";
    EXPECT_EQ(Mgr()->mDesc.dropMax, 600);
  }
  Call("ch");
  ASSERT_NE(Mgr(), nullptr);
  EXPECT_EQ(Mgr()->mDescId, H("downpour"));
  EXPECT_EQ(Mgr()->mDesc.dropMax, 1200);
  // 1200 streaks in 1.6 s means this descriptor spawns 750 a second.
  EXPECT_EQ(Mgr()->mCycleLength, 1.6f);
  On();
  // 2 s is longer than the 1.6 s cycle, so the first cycle is over and a restart can be seen to
  // begin it again.
  Steps(16);
  EXPECT_EQ(Mgr()->mFirstCycle, 0u);
  Call("rs");
  EXPECT_EQ(Mgr()->mDescId, H("downpour"));
  EXPECT_EQ(Mgr()->mFirstCycle, 1u) << "streaks start again";
  // A remade manager begins disabled, so the rain has to be enabled and turned on again after a
  // restart.
  EXPECT_EQ(Mgr()->mEnabled, 0u);
}

TEST_F(RainTest, WithoutAManagerTheNativesReportAndDoNothing) {
  ASSERT_EQ(Mgr(), nullptr);
  const VM::NativeFn reporting[] = {RainMgr::DEnable, RainMgr::DDisable, RainMgr::DRestart,
                                    RainMgr::DChange, RainMgr::DTurnOn,  RainMgr::DTurnOff};
  for (VM::NativeFn fn : reporting) {
    const unsigned errors = VM::GetErrorCount();
    // Puts a usable descriptor id in the argument slot, so that DChange fails for want of a
    // manager and not because of its argument.
    VM::Put(VM::Slot(1), VM::T_USERDATA, H("downpour"));
    fn(2, -1);
    EXPECT_EQ(VM::GetErrorCount(), errors + 1);
    EXPECT_STREQ(LastError(), "Error: RainMgr doesn't exist!");
    // None of these natives may create a manager on its own, DChange and DRestart included.
    EXPECT_EQ(Mgr(), nullptr);
  }
  EXPECT_FALSE(IsRaining());
  const int slot = 201;
  RainMgr::DIsRainCell(1, slot);
  EXPECT_EQ(VM::AbsSlot(slot)->type, VM::T_BOOLEAN);
  EXPECT_EQ(VM::AbsSlot(slot)->value, 0u) << "no city";
  // These statics must return quietly without a manager.
  RainMgr::Update(1.0f);
  RainMgr::Render();
  RainMgr::TurnOffAndDisable();
}

// Through the script class: disable stops the rain at once (no fade), and
// with no city loaded the player is in no rain cell.
TEST_F(RainTest, ScriptDisableStopsAtOnceAndNoCityIsNoRainCell) {
  RainMgr::Create(0);
  On();
  Steps(1);
  ASSERT_TRUE(IsRaining());
  ASSERT_TRUE(Load("function dis() rainmgr:disable() end\n"
                   "function cell() incell = rainmgr:israincell() end",
                   "dis.ds"));
  // Read after the rain is running, so the last check covers just the two script calls: both must
  // work without reporting, even with no city.
  const unsigned errors = VM::GetErrorCount();
  Call("dis");
  // No update runs between the call and this check, so nothing has had time to fade.
  EXPECT_EQ(Mgr()->mEnabled, 0u);
  EXPECT_FALSE(IsRaining());
  Call("cell");
  const VM::VarType* cell = VM::GetVar(H("incell"));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->type, VM::T_BOOLEAN);
  EXPECT_EQ(cell->value, 0u);
  EXPECT_EQ(VM::GetErrorCount(), errors) << LastError();
}

TEST_F(RainTest, SetFogChoosesSetOneOnlyForFiveNumbers) {
  RainMgr::Create(0);
  ASSERT_TRUE(
      Load("function five() rainmgr:setfog(12, 80, 0.25, 0.5, 0.75) end\n"
           "function four() rainmgr:setfog(12, 80, 0.25, 0.5) end\n"
           "function text() rainmgr:setfog(12, 80, 0.25, 0.5, \"blue\") end",
           "fog.ds"));
  // Five numbers fill set 1 and select it: start 12, end 80, then the three colour parts.
  Call("five");
  EXPECT_EQ(RenderMgr_pSingleton->currentFogSet, 1u);
  EXPECT_EQ(fog_d_start[1], 12.0f);
  EXPECT_EQ(fog_d_end[1], 80.0f);
  EXPECT_EQ(fog_d_color[1][0], 0.25f);
  EXPECT_EQ(fog_d_color[1][1], 0.5f);
  EXPECT_EQ(fog_d_color[1][2], 0.75f);
  for (const char* fn : {"four", "text"}) {
    // Selects set 1 again before each bad call; otherwise the second pass would find set 0 left
    // over from the first and prove nothing.
    Call("five");
    Call(fn);
    EXPECT_EQ(RenderMgr_pSingleton->currentFogSet, 0u) << fn;
  }
  Call("five");
  RainMgr::Enable();
  // The fog set goes back at the call itself: no update runs before the check, although the fade
  // still lies ahead.
  RainMgr::TurnOffAndDisable();
  EXPECT_EQ(RenderMgr_pSingleton->currentFogSet, 0u) << "turning off goes back to set 0";
}

TEST_F(RainTest, DescriptorsWithoutUsableRainKeepItDisabled) {
  const char text[] = R"(<descriptors>
    <rain name="nodrops"><drops max="0"/></rain>
    <rain name="negative"><drops max="-5"/></rain>
    <rain name="norate"><drops maxpersec="0"/></rain>
    <rain name="backwards"><drops maxpersec="-250"/></rain>
  </descriptors>)";
  DescMgr::AddXML(text, (int)strlen(text), 1);
  // These descriptors are expected to be reported, so the reports are silenced here and switched
  // back on at the end.
  OSHostSetReportEnabled(false);
  for (const char* name : {"nodrops", "negative", "norate", "backwards"}) {
    SCOPED_TRACE(name);
    RainMgr::Create((int)H(name));
    ASSERT_NE(Mgr(), nullptr);
    EXPECT_FALSE(Mgr()->HostHasData());
    // Enable and turnon must both be without effect when there is no data, and the updates and
    // draws after them must cope with that.
    On();
    EXPECT_EQ(Mgr()->mEnabled, 0u);
    Steps(8);
    RainMgr::Render();
    // Called directly, because Render queues nothing for a disabled manager and the callback would
    // otherwise not run.
    RainMgr_RenderCB(Mgr());
    EXPECT_FALSE(IsRaining());
    RainMgr::Destroy();
  }
  // No such id and no "default" either.
  DescMgr::Flush(10);
  // With the descriptors flushed there is no default to fall back on. A manager is still made, but
  // it holds no data and refuses to be enabled.
  RainMgr::Create((int)H("nothing"));
  ASSERT_NE(Mgr(), nullptr);
  EXPECT_FALSE(Mgr()->HostHasData());
  RainMgr::Enable();
  EXPECT_EQ(Mgr()->mEnabled, 0u);
  RainMgr::Update(1.0f);
  OSHostSetReportEnabled(true);
}

TEST_F(RainTest, CountsAndRatesBeyondTheirCapsAreRefusedWithOneReport) {
  const char text[] = R"(<descriptors>
    <rain name="fast"><drops maxpersec="1e12"/></rain>
    <rain name="fastest"><drops maxpersec="3e38"/></rain>
    <rain name="onedrop"><drops max="1" maxpersec="1e9"/></rain>
    <rain name="manydrops"><drops max="8193"/></rain>
    <rain name="manysplashes"><splashes max="8193"/></rain>
    <rain name="atcaps"><drops max="8192" maxpersec="8192"/><splashes max="8192"/></rain>
  </descriptors>)";
  DescMgr::AddXML(text, (int)strlen(text), 1);
  for (const char* name : {"fast", "fastest", "onedrop", "manydrops", "manysplashes"}) {
    SCOPED_TRACE(name);
    // The capture spans creation, turning on and one update, so a report repeated by a later call
    // would be counted too.
    testing::internal::CaptureStderr();
    RainMgr::Create((int)H(name));
    ASSERT_NE(Mgr(), nullptr);
    On();
    RainMgr::Update(1.0f / 60);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(Mgr()->HostHasData());
    EXPECT_EQ(Mgr()->mEnabled, 0u) << "rain stays off";
    size_t reports = 0;
    // Counts each occurrence of the phrase, moving on one character after every hit.
    for (size_t at = out.find("no usable"); at != std::string::npos; at = out.find("no usable", at + 1)) reports++;
    EXPECT_EQ(reports, 1u) << out;
    RainMgr::Destroy();
  }
  // At the caps: a frame of any length spawns each streak at most once and
  // the time stays within the cycle.
  RainMgr::Create((int)H("atcaps"));
  // Exactly 8192 is still accepted, while 8193 above was refused. 8192 streaks at 8192 a second
  // make a cycle of 1 s.
  ASSERT_TRUE(Mgr()->HostHasData());
  On();
  // All five frame times go to the same manager, so a time spoilt by one would carry into the
  // next. NaN fails both comparisons below, so it can't pass unnoticed if it reaches mTime.
  for (float dt : {1.0f / 60, 1e6f, 3e38f, -1.0f, std::nanf("")}) {
    RainMgr::Update(dt);
    EXPECT_GE(Mgr()->mTime, 0.0f) << dt;
    EXPECT_LT(Mgr()->mTime, Mgr()->mCycleLength) << dt;
  }
  EXPECT_LE(Spawned(), 8192);
}

TEST_F(RainTest, PlayerVelocityMovesTheCentreAndBrightensTheRain) {
  RainMgr::Create(0);
  On();
  Steps(8);
  const V_t vel = {0, 0, 20};
  PlayerMgr::HostSetVel(&vel);
  ASSERT_NE(PlayerMgr::GetVel(0), nullptr);
  EXPECT_EQ(PlayerMgr::GetVel(1), nullptr);
  // The velocity has to be set before this draw, which works out the colour read below. The count
  // stays at 251, as after one second without movement, so speed changes the look and not the
  // number of streaks.
  EXPECT_EQ(DrawnQuads(), 251u);
  // 0.6 + 0.3 x 0.7143 x |0.03 v|^2 = 0.6 + 0.3 x 0.7143 x 0.36
  float c[4];
  glGetFloatv(28, c);
  // 0.03 x 20 = 0.6, squared 0.36, so the expected value is about 0.6 + 0.077 = 0.677.
  EXPECT_NEAR(c[0], 0.6f + 0.3f * 0.7143f * 0.36f, 4e-3f);
}

}  // namespace
}  // namespace worldtest
