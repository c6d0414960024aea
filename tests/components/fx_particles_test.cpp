// The parametric particles: a one-shot burst's slots and death, a
// continuous emitter stopped mid-cycle and restarted, birth areas, the
// position list, the global script functions, persistence, and a drawn
// burst.

#include <cmath>
#include <set>

#include "components/paramparticlescomponent.h"
#include "core/brixheap.h"
#include "gfx/gl.h"
#include "host/gx.h"
#include "tests/components/render_fixture.h"
#include "tests/support/native_args.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;
using PPC = ParamParticlesComponent;

// kStart and kStop name the messages that the emitter obeys, while kDied names the one it sends
// when it dies. The rest of the list is settings such as slot count, rate, lifetime, motion and
// colours.
constexpr u32 kStart = 0x8541406C, kStop = 0xF7BE9018, kDied = 0x8C1D1043, kMax = 0x9D762289;
constexpr u32 kRate = 0xE7965460, kLifetime = 0x3DE73088, kSpeed = 0x0F26FEF6, kSpread = 0x7CB5A078;
constexpr u32 kArea = 0xD7943D68, kAccel = 0x7A76B57B, kHalfW = 0x118A27C7, kHalfH = 0x9C822A32;
constexpr u32 kGrowW = 0x27703ECE, kGrowH = 0xAA78333B, kKeys[4] = {0x5A6CE323, 0xC365B299, 0xB462820F, 0x2A0617AC};
constexpr u32 kTexture = 0x82660D72, kBlend = 0x22944C2A;
constexpr u32 kContinuous = 0xC806A61B, kBillboard = 0xF66C33F6, kEllipsoid = 0x3E7E0252, kAtCreation = 0x8DDAF3EE;

// Copies the float's bit pattern, for example 1.0f to 0x3F800000, because OverrideWriter::Words
// takes raw words. memcpy avoids reading the float through a pointer of another type.
u32 Bits(f32 f) {
  u32 w;
  memcpy(&w, &f, 4);
  return w;
}
void Vec(W& w, u32 name, f32 x, f32 y, f32 z) { w.Words(name, {Bits(x), Bits(y), Bits(z)}); }

PPC* Of(ComponentContainer* c) { return static_cast<PPC*>(c->GetComponentByType(PPC::TYPE)); }

// A slot outlives its particle, so this counts the slots drawn at the moment, not the particles
// emitted so far.
int Drawn(const PPC* p) {
  int n = 0;
  for (int k = 0; k < p->NumSlots(); k++) n += p->IsSlotDrawn(k) ? 1 : 0;
  return n;
}

class ParticlesTest : public RenderCompTest {
 protected:
  void SetUp() override {
    ParamParticlesComponentFactoryForceLink();
    RenderCompTest::SetUp();
  }
  static void Steps(int n, float dt) {
    for (int i = 0; i < n; i++) Step(dt);
  }
};

// Slot k is born at k / 40 s and lives 1 s. The 20 slots take 0.5 s to come out, so the burst is
// over at 1.5 s. extra runs last and may write a field again: the later value is the one that
// holds, as the tests that lower kMax rely on.
CompSpec Burst(std::function<void(W&)> extra = nullptr) {
  return CompSpec{"fx", (u32)PPC::TYPE, [extra](W& w) {
                    w.Word(kStart, H("go"));
                    w.Word(kStop, H("stop"));
                    w.Word(kDied, H("yes"));
                    w.Word(kMax, 20);
                    w.Float(kRate, 40.0f);
                    w.Float(kLifetime, 1.0f);
                    w.Float(kSpeed, 1.0f);
                    if (extra) extra(w);
                  }};
}

TEST_F(ParticlesTest, OneShotBurstShowsEachSlotForItsLifetimeThenDiesOnce) {
  Bake({{"burst", {Probe(), Burst()}}});
  ComponentContainer* c = MakeAt("burst", 1, 0, 0, 0);
  PPC* p = Of(c);
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(Drawn(p), 0);
  c->SendMsg((int)H("go"), 0);
  Steps(11, 0.01f);  // 0.11 s: slots 0 to 4 are out
  // Births fall every 0.025 s, so by 0.11 s those at 0, 0.025, 0.05, 0.075 and 0.1 have happened.
  EXPECT_EQ(Drawn(p), 5);
  EXPECT_FALSE(p->IsDead());
  Steps(100, 0.01f);  // 1.11 s: slots 0 to 4 have gone
  // All 20 are out by now, and the five born up to 0.1 s have passed their 1 s lifetime.
  EXPECT_EQ(Drawn(p), 15);
  EXPECT_FALSE(p->IsSlotDrawn(4));
  EXPECT_TRUE(p->IsSlotDrawn(5));
  // A start while particles live changes nothing.
  c->SendMsg((int)H("go"), 0);
  EXPECT_EQ(Drawn(p), 15);
  // Drops the messages logged so far, the start among them, so that the log below can hold nothing
  // but the death.
  gLog.clear();
  Steps(38, 0.01f);  // 1.49 s
  // The last slot, born at 0.475 s, has gone by 1.475 s, but the emitter counts as dead from 20 /
  // 40 + 1 = 1.5 s. The two checks stand on either side of that time.
  EXPECT_FALSE(p->IsDead());
  EXPECT_TRUE(gLog.empty());
  Steps(2, 0.01f);  // 1.51 s
  EXPECT_TRUE(p->IsDead());
  // The extra steps after the death would expose a message sent again on each update.
  Steps(20, 0.01f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:yes"}));
  // Velocity along the emitter's z axis: slot 10 at age 0.5 stands 0.5 out.
  c->SendMsg((int)H("go"), 0);
  // The dead emitter starts from zero again. At 0.75 s slot 10, born at 0.25 s, is 0.5 s old, and
  // at speed 1 it has moved 0.5.
  Steps(75, 0.01f);
  EXPECT_NEAR(p->SlotPosition(10).z, 0.5f, 1e-4);
}

// Slots are born every 0.1 s, so slots 0 to 5 are out when the stop comes at 0.55 s. Stopping
// turns the emitter off at once, but those particles live on: it goes through stopped, finished at
// the end of the cycle, and dead at 2 s.
TEST_F(ParticlesTest, ContinuousEmitterStoppedMidCycleLetsItsParticlesFinish) {
  Bake({{"fountain", {Burst([](W& w) {
           w.Word(kMax, 10);
           w.Float(kRate, 10.0f);  // T = 1 s
           w.Word(kContinuous, 1);
           w.Word(kAtCreation, 1);
         })}}});
  ComponentContainer* c = MakeAt("fountain", 2, 0, 0, 0);
  PPC* p = Of(c);
  EXPECT_TRUE(p->IsOn());
  EXPECT_FALSE(p->IsDead());
  Steps(11, 0.05f);  // 0.55 s
  c->SendMsg((int)H("stop"), 0);
  EXPECT_FALSE(p->IsOn());
  u8 image[4];
  p->PersistenceSave(image);
  // What is saved is whether the emitter is on, so a stopped one saves 0 even while its particles
  // are still visible.
  EXPECT_EQ(ReadBE32(image), 0u);
  Steps(5, 0.05f);  // 0.8 s: slots 6 and 7 were born since, hidden
  EXPECT_TRUE(p->IsSlotDrawn(5));
  EXPECT_FALSE(p->IsSlotDrawn(6));
  EXPECT_FALSE(p->IsSlotDrawn(7));
  Steps(5, 0.05f);  // the end of the cycle
  // At 1.05 s the cycle is over, but slot 5 is just 0.55 s old, so finished and dead have to be
  // separate states.
  EXPECT_TRUE(p->GetState() & PPC::FINISHED);
  EXPECT_FALSE(p->IsDead());
  EXPECT_TRUE(p->IsSlotDrawn(5));
  Steps(21, 0.05f);  // past T + max / rate
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(Drawn(p), 0);
  c->SendMsg((int)H("go"), 0);
  EXPECT_TRUE(p->IsOn());
  // 0.15 s after the restart slots 0 and 1, born at 0 and 0.1 s, are out again.
  Steps(3, 0.05f);
  EXPECT_TRUE(p->IsSlotDrawn(0));
  EXPECT_TRUE(p->IsSlotDrawn(1));
  p->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 1u);
}

// The stop comes at 0.25 s, and at 1.25 s the emitter is finished but not dead until 2 s. A start
// in between is remembered as RESTART_PENDING and already counts as on. By 2.75 s the restart has
// happened, which clears FINISHED.
TEST_F(ParticlesTest, AStartWhileStillFinishingRestartsOnceDead) {
  Bake({{"fountain", {Burst([](W& w) {
           w.Word(kMax, 10);
           w.Float(kRate, 10.0f);
           w.Word(kContinuous, 1);
           w.Word(kAtCreation, 1);
         })}}});
  ComponentContainer* c = MakeAt("fountain", 3, 0, 0, 0);
  PPC* p = Of(c);
  Steps(5, 0.05f);
  c->SendMsg((int)H("stop"), 0);
  Steps(20, 0.05f);  // finished, not yet dead
  ASSERT_TRUE(p->GetState() & PPC::FINISHED);
  c->SendMsg((int)H("go"), 0);
  EXPECT_TRUE(p->GetState() & PPC::RESTART_PENDING);
  EXPECT_TRUE(p->IsOn());
  Steps(30, 0.05f);
  EXPECT_FALSE(p->GetState() & PPC::FINISHED);
  EXPECT_FALSE(p->IsDead());
}

TEST_F(ParticlesTest, BirthAreasAndThePositionList) {
  Bake({{"line", {Burst([](W& w) {
           w.Word(kMax, 200);
           w.Float(kRate, 1000.0f);
           // With no speed a particle stays where it was born, so SlotPosition gives the birth
           // place whatever its age.
           w.Float(kSpeed, 0.0f);
           Vec(w, kArea, 1, 0, 0);
         })}},
        {"shell", {Burst([](W& w) {
           w.Float(kSpeed, 0.0f);
           Vec(w, kArea, 2, 1, 0.5f);
           w.Word(kEllipsoid, 1);
         })}}});
  ComponentContainer* c = MakeAt("line", 4, 0, 0, 0);
  PPC* p = Of(c);
  c->SendMsg((int)H("go"), 0);
  // At 1000 per second all 200 slots are out within 0.2 s, and at 0.5 s none has reached the end
  // of its 1 s lifetime.
  Step(0.5f);
  std::set<int> steps;
  for (int k = 0; k < p->NumSlots(); k++) {
    const V_t q = p->SlotPosition(k);
    ASSERT_EQ(q.y, 0.0f);
    ASSERT_EQ(q.z, 0.0f);
    ASSERT_LE(std::fabs(q.x), 1.0f);
    // Birth places lie on a grid of 0.02, so x / 0.02 must be close to a whole number. From -1 to
    // 1 that is about 101 places, of which 200 even draws would hit some 87, so asking for more
    // than 60 leaves room for chance.
    const f32 s = q.x / 0.02f;
    ASSERT_NEAR(s, std::round(s), 1e-3);
    steps.insert((int)std::lround(s));
  }
  EXPECT_GT(steps.size(), 60u);
  ComponentContainer* e = MakeAt("shell", 5, 0, 0, 0);
  PPC* shell = Of(e);
  e->SendMsg((int)H("go"), 0);
  Step(0.6f);
  for (int k = 0; k < shell->NumSlots(); k++) {
    const V_t q = shell->SlotPosition(k);
    // The area's components are the half axes 2, 1 and 0.5. A sum of 1 puts the point on the
    // ellipsoid's surface, not inside it: (2, 0, 0) gives 4 / 4 = 1.
    EXPECT_NEAR(q.x * q.x / 4 + q.y * q.y + q.z * q.z / 0.25f, 1.0f, 1e-4);
  }
  // 20 slots born in the first 0.5 s, aged 0.125 to 0.6 s at 0.6 s: bands
  // 1 to 5 of the ten 0.1 s bands hold one.
  V_t list[10];
  EXPECT_EQ(shell->GetParticlePositionList(list, 10), 5);
  // The second argument limits the result, so the list is not filled beyond the room given.
  EXPECT_EQ(shell->GetParticlePositionList(list, 2), 2);
}

TEST_F(ParticlesTest, GlobalScriptFunctionsDriveTheCallersEmitter) {
  Bake({{"burst", {Burst([](W& w) {
           w.Word(kMax, 4);
           w.Float(kRate, 100.0f);
         })}}});
  ComponentContainer* c = MakeAt("burst", 6, 0, 0, 0);
  PPC* p = Of(c);
  NativeArgs_RegisterStale();
  Load(
      "function go(p) particles_start(p) end\n"
      "function tex(p) particles_settexture(p, 'smoke') end\n"
      "function badtex(p) particles_settexture(p, 12) end\n"
      "function up(p) particles_setlocalposnormal(p, {x = 1, y = 2, z = 3}, {x = 0, y = 1, z = 0}) end\n"
      "function badup(p) particles_setlocalposnormal(p, 1, 2) end\n" +
      NativeArgs_Function("shorttex", "particles_settexture(p)", "p") +
      NativeArgs_Function("shortup", "particles_setlocalposnormal(p, {x = 5, y = 5, z = 5})", "p"));
  // The script functions find their emitter through its own script table, which is passed as the
  // first argument.
  VM::VarType self;
  VM::SetTable(&self, p->GetZephyrTable());
  Call("up", {self});
  EXPECT_FLOAT_EQ(p->GetEmitterPos().x, 1.0f);
  EXPECT_FLOAT_EQ(p->GetEmitterPos().z, 3.0f);
  Call("go", {self});
  EXPECT_FALSE(p->IsDead());
  Step(0.05f);
  // Emission runs along the normal: slot 0 rises.
  EXPECT_NEAR(p->SlotPosition(0).y, 0.05f, 1e-5);
  Call("tex", {self});
  EXPECT_EQ(p->GetTexture(), H("smoke"));
  Call("badtex", {self});
  // A number is refused as a texture name and the earlier texture stays in place.
  EXPECT_EQ(p->GetTexture(), H("smoke"));
  EXPECT_STREQ(VM::GetLastError(),
               "ParamParticlesComponent::DSetTexture - Error, syntax is 'particles_settexture('texture')'\n");
  Call("badup", {self});
  EXPECT_STREQ(VM::GetLastError(),
               "ParamParticlesComponent::DSetLocalPosNormal - Error, syntax is "
               "'particles_setlocalposnormal(pos, normal)'\n");
  EXPECT_FLOAT_EQ(p->GetEmitterPos().x, 1.0f);
  // Left out after a call that left a name hash and a table-less function in
  // the slots: the same reports, nothing changed.
  for (const char* fn : {"shorttex", "shortup"}) {
    // The report's text would be the same as before, so the error count is what shows that each
    // call made exactly one new report.
    const unsigned before = VM::GetErrorCount();
    Call(fn, {self});
    EXPECT_EQ(VM::GetErrorCount(), before + 1) << fn;
  }
  EXPECT_EQ(p->GetTexture(), H("smoke"));
  EXPECT_FLOAT_EQ(p->GetEmitterPos().x, 1.0f);
}

TEST_F(ParticlesTest, AnEmitterWithoutSlotsOrRateHasNoParticles) {
  // The slot count is still Burst's 20; the zero rate alone is enough to leave the emitter without
  // slots. A start then has no effect and Render returns 0.
  Bake({{"empty", {Burst([](W& w) { w.Float(kRate, 0.0f); })}}});
  OSHostSetReportEnabled(false);
  ComponentContainer* c = MakeAt("empty", 7, 0, 0, 0);
  OSHostSetReportEnabled(true);
  PPC* p = Of(c);
  c->SendMsg((int)H("go"), 0);
  Step(0.1f);
  EXPECT_EQ(p->NumSlots(), 0);
  EXPECT_TRUE(p->IsDead());
  EXPECT_EQ(p->Render(1), 0);
}

TEST_F(ParticlesTest, HeatHazeDrawsADistortionQuadPerParticle) {
  Bake({{"haze", {Burst([](W& w) {
           w.Word(kMax, 6);
           w.Float(kRate, 60.0f);
           w.Word(0x348A8C55, 1);  // heat haze
           w.Float(kHalfW, 0.2f);
           w.Float(kHalfH, 0.2f);
         })}}});
  ComponentContainer* c = MakeAt("haze", 9, 0, 0, 0);
  PPC* p = Of(c);
  EXPECT_TRUE(p->GetState() & PPC::SPINNING);  // heat quads always turn
  Load("function halt(p) particles_stop(p) end");
  c->SendMsg((int)H("go"), 0);
  // The sixth particle is born at 5 / 60 s, about 0.083 s, so all six are out and within their
  // lifetime at 0.2 s.
  Step(0.2f);
  ASSERT_EQ(Drawn(p), 6);
  BeginScene();
  // Old records are cleared and recording covers this one Render call, so the draws counted belong
  // to the haze alone.
  GXHostClearRecords();
  GXHostSetRecording(true);
  EXPECT_EQ(p->Render(0), 1);
  GXHostSetRecording(false);
  u32 draws = 0;
  for (const GXHostRecord& r : GXHostRecords()) draws += r.kind == GX_REC_DRAW ? 1 : 0;
  // A lower bound, because a particle may take more than one draw.
  EXPECT_GE(draws, 6u);
  // The haze must leave blending and texturing switched off for whatever is drawn after it.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  RenderMgr_Render();
  // particles_stop leaves a one-shot emitter alone.
  VM::VarType self;
  VM::SetTable(&self, p->GetZephyrTable());
  Call("halt", {self});
  EXPECT_FALSE(p->GetState() & PPC::STOPPING);
}

TEST_F(ParticlesTest, ABurstIsDrawnGrowingThroughItsColours) {
  u8* texels = static_cast<u8*>(_Mem_AllocAlign(64, 5));
  SceneTest_CheckerTexture(0x5A0C, texels);
  Bake({{"burst", {Burst([](W& w) {
           w.Word(kMax, 12);
           w.Float(kRate, 24.0f);
           w.Float(kSpeed, 1.5f);
           Vec(w, kSpread, 1.0f, 1.0f, 0.2f);
           Vec(w, kAccel, 0, -1.0f, 0);
           w.Float(kHalfW, 0.05f);
           w.Float(kHalfH, 0.05f);
           w.Float(kGrowW, 0.15f);
           w.Float(kGrowH, 0.15f);
           // The colours are packed as alpha, blue, green, red from the high byte down: 0xFF00FFFF
           // is opaque yellow and 0x00FF0000 is blue with zero alpha.
           w.Word(kKeys[0], 0xFF00FFFF);  // yellow, to red, to blue, fading out
           w.Word(kKeys[1], 0xFF0000FF);
           w.Word(kKeys[2], 0xC0FF0000);
           w.Word(kKeys[3], 0x00FF0000);
           w.Word(kTexture, 0x5A0C);
           w.Word(kBlend, 0x218568E4);
           w.Word(kBillboard, 1);
         })}}});
  // The spread makes velocities random, so the seed is fixed before the start to give the same
  // picture on each run.
  srand(7);
  ComponentContainer* c = MakeAt("burst", 8, 0, -0.5f, 0);
  c->SendMsg((int)H("go"), 0);
  Steps(6, 0.1f);
  // The steps have brought the burst to 0.6 s, with all 12 particles out since 0.5 s. A frame of
  // zero length draws it without ageing it further.
  Frame(0.0f);
  ExpectMatchesReference("fx_particles");
  Mem_Free(texels);
  const u32 name = 0x5A0C;
  glDeleteTextures(1, &name);
}

}  // namespace
}  // namespace comptest
