// Counts and rates from component settings against their caps: each
// component built from a defaults block beyond a cap is inert (or clamped)
// with one report and runs frames cleanly; at the cap it works. The caps'
// table agrees with the components' own settings tables.

#include "components/datacaps.h"

#include <cmath>
#include <string>

#include "components/lightningcomponent.h"
#include "components/mesheffect.h"
#include "components/paramparticlescomponent.h"
#include "components/trailcomponent.h"
#include "components/watercomponent.h"
#include "gameplay/flockcomponent.h"
#include "gameplay/ropecomponent.h"
#include "gameplay/shockwavecomponent.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

using Fields = std::function<void(bakelib::OverrideWriter&)>;

// One row: a component of one type with its settings, and what must hold of
// it once built.
struct CapRow {
  const char* what;
  u32 type;
  Fields fields;
  int reports;  // reports of a refused or clamped value expected
  // May be empty, as in the trail rows, which then check the report count and that the frames run
  // through.
  std::function<void(Component*)> check;
};

// Runs a table of components through one routine, Run, which bakes, creates, starts and steps each
// of them and then compares the number of reports and the component's state. The functions below
// the fixture fill in settings that otherwise work, so the value under test is what decides the
// outcome.
class DataCapsTest : public FxCompTest {
 protected:
  void SetUp() override {
    RopeComponentFactoryForceLink();
    FlockComponentFactoryForceLink();
    ShockwaveComponentFactoryForceLink();
    TrailComponentFactoryForceLink();
    ParamParticlesComponentFactoryForceLink();
    MeshEffectFactoriesForceLink();
    WaterComponentFactoryForceLink();
    LightningComponentFactoryForceLink();
    FxCompTest::SetUp();
  }

  // Builds the row's object, sends it the usual start messages and runs a
  // few frames (updates and draws), all under captured output.
  void Run(const CapRow& row, int id) {
    SCOPED_TRACE(row.what);
    // Capture begins before the bake and ends before the first assertion. Reports from creation
    // are therefore included, and a failing assertion cannot leave stderr captured for later
    // tests.
    testing::internal::CaptureStderr();
    Bake({{"capped", {CompSpec{"c", row.type, row.fields}}}});
    ComponentContainer* c = MakeAt("capped", id, 0, 0, -4);
    // A container that failed to be made leaves this null. The messages and frames are skipped,
    // and the assertion after the capture reports it.
    Component* comp = c ? c->GetComponentByType((int)row.type) : nullptr;
    if (c) {
      c->SendMsg((int)H("cap_on"), 0);
      // The third frame lasts five seconds and the others a sixtieth. The long step makes loops
      // driven by a rate or a timer do many rounds at once, which is where an excessive value
      // would show.
      for (int i = 0; i < 4; i++) Frame(i == 2 ? 5.0f : 1.0f / 60);
    }
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_NE(comp, nullptr);
    int reports = 0;
    // Each occurrence of any of these phrases counts as one report, so a new wording for a refusal
    // has to be added here, or its row would count 0.
    for (const char* word :
         {"beyond its cap", "below its cap", ": no particles", "no usable size and spacing", "grid vertices"})
      for (size_t at = out.find(word); at != std::string::npos; at = out.find(word, at + 1)) reports++;
    EXPECT_EQ(reports, row.reports) << out;
    if (row.check) row.check(comp);
    // Comes after the check because the component belongs to the object that is destroyed here. It
    // also lets the next row bake the same archetype name again.
    Reset();
  }
};

Fields Rope(u32 segments) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8DDAF3EE, 1);
    w.Word(0x8541406C, H("cap_on"));
    // The count is written as a raw 32-bit word, so a row can pass 0x80000000, which is negative
    // when read as a signed number.
    w.Word(0x978520BD, segments);
    w.Float(0x017D9EB2, 4.0f);
  };
}

Fields Flock(u32 number) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8DDAF3EE, 1);
    w.Word(0x96901F54, number);
    w.Float(0x92552FB6, 0.1f);
    w.Float(0x0383CDDA, 1.0f);
    w.Float(0x9DDE9E12, 1.0f);
  };
}

Fields Shockwave(u32 rings, u32 points) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8541406C, H("cap_on"));
    // Rings and points have separate caps, so the rows that break one of them keep the other at a
    // small value, 16 points or 8 rings. A report then belongs to a single setting.
    w.Word(0xCEBCBE02, rings);
    w.Word(0xE9F8A50E, points);
    w.Float(0x6BAD9811, 1.0f);
    w.Float(0x700F6884, 10.0f);
    w.Float(0x0B1D7850, 1.0f);
    w.Float(0xF11B4790, 1.0f);
    w.Float(0xE060A616, 20.0f);
  };
}

Fields Trail(u32 subSteps) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8DDAF3EE, 1);
    w.Float(0xF6A5B4B4, 0.5f);
    w.Float(0x438170DA, 0.1f);
    w.Word(0xC2267172, 1);
    w.Word(0x1479F8C7, 255);
    // The one setting the trail rows vary. At 0x7FFFFFFF it is the largest signed 32-bit number,
    // so adding to it or multiplying it overflows.
    w.Word(0x95ABA708, subSteps);
  };
}

Fields Particles(f32 rate, u32 max = 64) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8541406C, H("cap_on"));
    // The default of 64 slots is what the rows at the two rate caps expect to find. A refused rate
    // leaves 0 slots instead.
    w.Word(0x9D762289, max);
    w.Float(0xE7965460, rate);
    w.Float(0x3DE73088, 1.0f);
    w.Word(0xC806A61B, 1);  // continuous
    w.Word(0xAA9373F5, 1);  // world space
    w.Word(0x8DDAF3EE, 1);  // start at creation
  };
}

// Drawn once started, every particle born at once and living for lifetime.
Fields ParticlesLiving(f32 lifetime) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8541406C, H("cap_on"));
    w.Word(0x9D762289, 64);
    // Rate and slot count are both within their caps here, so a lifetime of infinity is the one
    // unusual value, and its row expects no report.
    w.Float(0xE7965460, 60.0f);
    w.Float(0x3DE73088, lifetime);
    w.Word(0xAA9373F5, 1);  // world space
    w.Word(0x8DDAF3EE, 1);  // start at creation
  };
}

// Two repeating bolts of four segments, fired and faded at the rates.
Fields Lightning(f32 fireRate, f32 fadeRate) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x9F79558F, H("cap_on"));
    w.Word(0xDAABB271, 2);
    w.Word(0xE8559F37, 4);
    w.Float(0x381A08B2, 2.0f);
    w.Float(0xB4E21A18, 1000.0f);
    w.Float(0x0B4EC19E, 0.01f);  // hold, then fade
    // Both rates come from the row, and a refusal of either leaves 0 bolts. With both at their
    // caps, the two bolts asked for above are made.
    w.Float(0x52E2DAD1, fireRate);
    w.Float(0x6B99DAD0, fadeRate);
    w.Word(0xC806A61B, 1);  // repeat
  };
}

Fields MeshAnim(f32 frameTime) {
  return [=](bakelib::OverrideWriter& w) {
    w.Word(0x8DDAF3EE, 1);
    w.Word(0x8541406C, H("cap_on"));
    // Two entries give the loop something to step between, so the frame time is really used in the
    // frames that Run plays.
    w.List(0xB63A6DA6, {H("no_mesh_a"), H("no_mesh_b")}, 2);
    w.Float(0xD4538CAC, frameTime);
    w.Word(0xC806A61B, 1);  // loop
  };
}

Fields Water(f32 size, f32 spacing, u32 edges = 0, f32 damping = 0.0f) {
  return [=](bakelib::OverrideWriter& w) {
    // NaN compares unequal to 0, so the NaN row enters this branch as intended. The other rows
    // leave damping and reflection out of the override.
    if (damping != 0.0f) {
      w.Float(0x440E3A6A, damping);
      w.Word(0x31F79546, H("no_reflection_texture"));  // the reflection pass runs
    }
    // All four edge settings get the same value. Just the row for the wrapping vertex count turns
    // them on, to bring the grid to 65,536 lines a side.
    for (u32 edge : {0xE46BC7E6u, 0x4BD9D7F4u, 0x630F48E1u, 0x57F9D5FCu}) w.Word(edge, edges);
    w.Float(0x214C5EE1, size);
    w.Float(0xCF423FCD, size);
    w.Float(0x17B8B568, spacing);
    w.Float(0x700F6884, 1.0f);
  };
}

// Wraps a check on a concrete component type so that rows of different types fit in one table. The
// cast is unchecked, so T must be the class of the row's type; Run looks the component up by that
// same type.
template <class T>
std::function<void(Component*)> Expect(std::function<void(T*)> fn) {
  return [fn](Component* c) { fn(static_cast<T*>(c)); };
}

TEST_F(DataCapsTest, CountsAndRatesBeyondTheirCapsAreRefusedOrClampedWithOneReport) {
  const u32 rope = (u32)RopeComponent::TYPE, flock = (u32)FlockComponent::TYPE, wave = (u32)ShockwaveComponent::TYPE,
            trail = (u32)TrailComponent::TYPE, particles = (u32)ParamParticlesComponent::TYPE,
            anim = (u32)MeshAnimComponent::TYPE, water = (u32)WaterComponent::TYPE,
            bolts = (u32)LightningComponent::TYPE;
  // A rope has one mass more than it has segments, and a refused rope has none, so 0 cannot be
  // mistaken for a rope of zero segments.
  auto masses = [](u32 n) { return Expect<RopeComponent>([n](RopeComponent* r) { EXPECT_EQ(r->GetNumMasses(), n); }); };
  auto birds = [](int n) { return Expect<FlockComponent>([n](FlockComponent* f) { EXPECT_EQ(f->GetNumBirds(), n); }); };
  auto inert = [](bool yes) {
    return Expect<ShockwaveComponent>([yes](ShockwaveComponent* s) { EXPECT_EQ(s->IsInert(), yes); });
  };
  auto slots = [](int n) {
    return Expect<ParamParticlesComponent>([n](ParamParticlesComponent* p) { EXPECT_EQ(p->NumSlots(), n); });
  };
  auto boltsMade = [](int n) {
    return Expect<LightningComponent>([n](LightningComponent* l) { EXPECT_EQ(l->GetNumBolts(), n); });
  };
  // The frame time is clamped, not refused: 1e-30 must come back as the minimum, and the component
  // stays in use.
  auto frameTime = [](f32 t) {
    return Expect<MeshAnimComponent>([t](MeshAnimComponent* m) { EXPECT_EQ(m->mSettings.frameTime, t); });
  };
  auto surface = [](bool yes) {
    return Expect<WaterComponent>([yes](WaterComponent* w) { EXPECT_EQ(w->HasSurface(), yes); });
  };
  // Most settings are tried at the cap, with no report, and just past it, with one. Counts go past
  // by 1, float rates by a factor of 1.01. The wrapping counts are small enough for 32 bits until
  // multiplied: 0x40000000 times 4 is 2^32, which becomes 0. Likewise 3e38 is a valid float, but
  // twice that exceeds the largest one, about 3.4e38, and turns infinite.
  const CapRow rows[] = {
      {"rope: segments that wrap the size", rope, Rope(0x0AAAAAAB), 1, masses(0)},
      {"rope: segments at the cap", rope, Rope(ROPE_MAX_SEGMENTS), 0, masses(ROPE_MAX_SEGMENTS + 1)},
      {"rope: segments past the cap", rope, Rope(ROPE_MAX_SEGMENTS + 1), 1, masses(0)},
      {"rope: negative segments", rope, Rope(0x80000000), 1, masses(0)},
      {"flock: a number that wraps the size", flock, Flock(0x08000000), 1, birds(0)},
      {"flock: the number at the cap", flock, Flock(FLOCK_MAX_BIRDS), 0, birds(FLOCK_MAX_BIRDS)},
      {"flock: the number past the cap", flock, Flock(FLOCK_MAX_BIRDS + 1), 1, birds(0)},
      {"shock wave: rings that wrap the size", wave, Shockwave(0x40000000, 16), 1, inert(true)},
      {"shock wave: points that wrap the size", wave, Shockwave(8, 0x15555556), 1, inert(true)},
      {"shock wave: both at their caps", wave, Shockwave(SHOCKWAVE_MAX_RINGS, SHOCKWAVE_MAX_POINTS), 0, inert(false)},
      {"shock wave: rings past the cap", wave, Shockwave(SHOCKWAVE_MAX_RINGS + 1, 16), 1, inert(true)},
      {"shock wave: points past the cap", wave, Shockwave(8, SHOCKWAVE_MAX_POINTS + 1), 1, inert(true)},
      {"trail: sub-steps that overflow the step count", trail, Trail(0x7FFFFFFF), 1, nullptr},
      {"trail: sub-steps at the cap", trail, Trail(TRAIL_MAX_SUB_STEPS), 0, nullptr},
      {"particles: a huge rate", particles, Particles(1e30f), 1, slots(0)},
      {"particles: a rate past the cap", particles, Particles(PARTICLES_MAX_RATE * 1.01f), 1, slots(0)},
      {"particles: a tiny rate", particles, Particles(1e-30f), 1, slots(0)},
      {"particles: a rate at the top cap", particles, Particles(PARTICLES_MAX_RATE), 0, slots(64)},
      {"particles: a rate at the bottom cap", particles, Particles(PARTICLES_MIN_RATE), 0, slots(64)},
      {"particles: slots at the cap", particles, Particles(60.0f, PARTICLES_MAX_SLOTS), 0, slots(PARTICLES_MAX_SLOTS)},
      {"particles: slots past the cap", particles, Particles(60.0f, PARTICLES_MAX_SLOTS + 1), 1, slots(0)},
      {"particles: an infinite lifetime (its ages are NaN parts of it)", particles, ParticlesLiving(INFINITY), 0,
       slots(64)},
      // Fired in a loop of timer steps, which a huge rate made endless.
      {"lightning: a huge fire rate", bolts, Lightning(1e12f, 10.0f), 1, boltsMade(0)},
      {"lightning: an infinite fire rate", bolts, Lightning(INFINITY, 10.0f), 1, boltsMade(0)},
      {"lightning: a fire rate past the cap", bolts, Lightning(LIGHTNING_MAX_FIRE_RATE * 1.01f, 10.0f), 1,
       boltsMade(0)},
      {"lightning: a fade rate past the cap", bolts, Lightning(10.0f, LIGHTNING_MAX_FADE_RATE * 1.01f), 1,
       boltsMade(0)},
      {"lightning: both rates at their caps", bolts, Lightning(LIGHTNING_MAX_FIRE_RATE, LIGHTNING_MAX_FADE_RATE), 0,
       boltsMade(2)},
      {"mesh animation: a tiny frame time", anim, MeshAnim(1e-30f), 1, frameTime(MESHANIM_MIN_FRAME_TIME)},
      {"mesh animation: the frame time at the cap", anim, MeshAnim(MESHANIM_MIN_FRAME_TIME), 0,
       frameTime(MESHANIM_MIN_FRAME_TIME)},
      {"water: a tiny grid spacing", water, Water(1e-35f, 1e-40f), 1, surface(false)},
      {"water: a spacing below the cap", water, Water(4.0f, WATER_MIN_GRID_SPACING / 2), 1, surface(false)},
      // 65,536 lines a side: 2^32 vertices, 0 in 32 bits.
      {"water: a grid that wraps the vertex count", water, Water(65534.5f, 1.0f, 1), 1, surface(false)},
      {"water: an infinite size and spacing", water, Water(INFINITY, INFINITY), 1, surface(false)},
      {"water: an infinite spacing", water, Water(4.0f, INFINITY), 1, surface(false)},
      {"water: a size and spacing whose sum is infinite", water, Water(3e38f, 3e38f), 1, surface(false)},
      {"water: a usable grid", water, Water(4.0f, 0.5f), 0, surface(true)},
      {"water: a NaN damping (NaN heights, normals and reflections)", water, Water(4.0f, 0.5f, 0, NAN), 0,
       surface(true)},
  };
  int id = 1;
  // Each row gets a new object id, and Run's trace adds the row's text to a failure, so the row at
  // fault can be found.
  for (const CapRow& row : rows) Run(row, id++);
}

TEST_F(DataCapsTest, TheCapsTableNamesSettingsTheComponentsHave) {
  struct Named {
    u32 type;
    const ComponentStructDescEntry* table;
    int count;
  };
  // The count beside a table bounds the loop below, so it must not exceed the table's length. The
  // first three are written as numbers and have to follow any change to those tables.
  const Named tables[] = {
      {(u32)RopeComponent::TYPE, RopeComponent::aStructDesc, 10},
      {(u32)FlockComponent::TYPE, FlockComponent::aStructDesc, 21},
      {(u32)ShockwaveComponent::TYPE, ShockwaveComponent::aStructDesc, 13},
      {(u32)TrailComponent::TYPE, TrailComponent::aStructDesc, TrailComponent::NUM_FIELDS},
      {(u32)ParamParticlesComponent::TYPE, ParamParticlesComponent::aStructDesc, ParamParticlesComponent::NUM_FIELDS},
      {(u32)MeshAnimComponent::TYPE, MeshAnimComponent::aStructDesc, MeshAnimComponent::NUM_FIELDS},
      {(u32)WaterComponent::TYPE, WaterComponent::aStructDesc, WaterComponent::NUM_FIELDS},
      {(u32)LightningComponent::TYPE, LightningComponent::aStructDesc, LightningComponent::NUM_FIELDS},
  };
  int found = 0;
  for (const Named& t : tables)
    for (int i = 0; i < t.count; i++) found += DataCap_FindSetting(t.type, t.table[i].name) != nullptr;
  // Searching from the components' side means that a cap whose hash matches no setting is missed
  // and lowers the sum. Eleven fits the settings pushed past a limit above: two each for shock
  // wave, particles and lightning, one each for rope, flock, trail, mesh animation and water. A
  // further cap on these components changes this number.
  EXPECT_EQ(found, 11) << "every capped setting of these components is one of their settings";
  const DataCap* rope = DataCap_FindSetting((u32)RopeComponent::TYPE, 0x978520BD);
  ASSERT_NE(rope, nullptr);
  EXPECT_TRUE(DataCap_Allows(rope, ROPE_MAX_SEGMENTS));
  EXPECT_FALSE(DataCap_Allows(rope, ROPE_MAX_SEGMENTS + 1));
  // Every ordered comparison with NaN is false, so a check that just asks whether the value lies
  // beyond the cap would let it through. It has to be refused explicitly.
  EXPECT_FALSE(DataCap_Allows(rope, std::nan("")));
  const DataCap* rate = DataCap_FindSetting((u32)ParamParticlesComponent::TYPE, 0xE7965460);
  ASSERT_NE(rate, nullptr);
  // Positive but under the lower limit, so the rate has a bottom cap as well as a top one.
  EXPECT_FALSE(DataCap_Allows(rate, 1e-30));
  EXPECT_TRUE(DataCap_Allows(rate, 0.0)) << "not positive: the component's own no-particles case";
  EXPECT_NE(DataCap_FindDescField(0xB7528AAD, "drops", "maxpersec"), nullptr);
  // The lookup by type, structure and field name gives null for a field without a cap, so a caller
  // has to test the result before using it.
  EXPECT_EQ(DataCap_FindDescField(0xB7528AAD, "drops", "width"), nullptr);
}

}  // namespace
}  // namespace comptest
