// The lightning component: firing times and shapes, growth and the fully
// grown message, holding and fading segment by segment, continuous bolts,
// limits and persistence, drawn.

#include <cmath>

#include "components/lightningcomponent.h"
#include "core/brixvect.h"
#include "tests/components/render_fx_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

// Setting keys are written as plain numbers, while the message and texture names given as their
// values go through H. A key has to equal the one the component looks up, or the test sets
// nothing.
constexpr u32 kStart = 0x9F79558F, kStop = 0xB95616B6, kHit = 0x5AD22641;
constexpr u32 kTexture = 0xDEFB4F2B, kMaxWidth = 0xB59BBCA2, kMinWidth = 0x899683FB;
constexpr u32 kGrowth = 0xB4E21A18, kFadeRate = 0x6B99DAD0;
constexpr u32 kJitterX = 0x801568DC, kJitterY = 0xF712584A, kJitterW = 0x52953FAD;
constexpr u32 kWaveFreq = 0x4FF338FC, kWaveAmp = 0xA1FD59D0, kFollowX = 0x374118E4;
constexpr u32 kStepX = 0x3A711907, kStepY = 0x4D762991;
constexpr u32 kHold = 0x0B4EC19E, kFadeTime = 0x58D612C0, kLength = 0x381A08B2;
constexpr u32 kSegments = 0xE8559F37, kColour = 0x665648E9, kBolts = 0xDAABB271;
constexpr u32 kRate = 0x52E2DAD1, kDistance = 0x9DF6936A;
constexpr u32 kSphere = 0x55F96687, kRing = 0x9B045BEA, kDisc = 0x02AF5530, kSwap = 0x39C2FFA5;
constexpr u32 kJitter = 0x9DABE016, kFade = 0x4A55EDA0, kLocal = 0x8BD688E8, kArea = 0xD7943D68;
constexpr u32 kRepeat = 0xC806A61B;

// Bolts of 4 segments, 2 long, grown at once; start and stop messages; fully grown sends "hit".
void Bolts(W& w, int bolts, float rate, float hold) {
  // Tests call this first and then write their own fields. Several write a key again, such as
  // kSegments or kGrowth, and rely on the later value winning.
  w.Word(kStart, H("start"));
  w.Word(kStop, H("stop"));
  w.Word(kHit, H("hit"));
  w.Word(kTexture, H("spark"));
  w.Float(kMaxWidth, 0.1f);
  w.Float(kMinWidth, 0.05f);
  // Growth is far larger than the length of 2, so a single step of 0.05 or 0.1 s completes a bolt
  // and tests needn't wait for it.
  w.Float(kGrowth, 1000.0f);
  w.Float(kLength, 2.0f);
  w.Word(kSegments, 4);
  w.Word(kColour, 0xFF8040C0);
  w.Word(kBolts, (u32)bolts);
  w.Float(kRate, rate);
  w.Float(kHold, hold);
  w.Float(kFadeRate, 10.0f);
}

CompSpec Lightning_(std::function<void(W&)> fields) { return CompSpec{"bolts", (u32)LightningComponent::TYPE, fields}; }

using LightningTest = FxCompTest;

TEST_F(LightningTest, BoltsFireOneAfterAnotherUntilAllAreOut) {
  Bake({{"storm", {Lightning_([](W& w) { Bolts(w, 3, 2.0f, 10.0f); })}}});
  ComponentContainer* c = MakeAt("storm", 1, 0, 0, 0);
  LightningComponent* l = Of<LightningComponent>(c);
  ASSERT_EQ(l->GetNumBolts(), 3);
  c->SendMsg((int)H("start"), 0);
  // Minus one marks a bolt not yet seen firing, so the loop below records only the first step at
  // which each one is out.
  float fired[3] = {-1, -1, -1};
  float t = 0;
  for (int i = 0; i < 50; i++) {
    Step(0.05f);
    t += 0.05f;
    for (int b = 0; b < 3; b++) {
      if (fired[b] < 0 && l->GetBolt(b)->IsFired()) fired[b] = t;
    }
  }
  for (int b = 0; b < 3; b++) {
    // A rate of 2 a second puts the bolts at 0.5, 1.0 and 1.5 s. Firing is only noticed at the end
    // of a step, hence one step of 0.05 s of slack above, plus a little for the rounding that t
    // gathers. The 50 steps cover 2.5 s.
    EXPECT_GE(fired[b], 0.5f * (float)(b + 1) - 1e-3f) << b;
    EXPECT_LE(fired[b], 0.5f * (float)(b + 1) + 0.05f + 1e-3f) << b;
  }
  EXPECT_TRUE(l->TstFlags(LightningComponent::ALL_FIRED));
  // The timer parks at -1 once the last bolt is out, and the current bolt stays on the last index
  // instead of wrapping to 0.
  EXPECT_FLOAT_EQ(l->GetTimer(), -1.0f);
  EXPECT_EQ(l->GetCurrentBolt(), 2);
  // Started again: the first bolt goes once the timer has climbed back over 1.
  c->SendMsg((int)H("stop"), 0);
  c->SendMsg((int)H("start"), 0);
  EXPECT_FALSE(l->TstFlags(LightningComponent::ALL_FIRED));
  EXPECT_EQ(l->GetCurrentBolt(), 0);
}

TEST_F(LightningTest, RepeatingBoltsCycleAndTheFullyGrownMessageGoesOncePerStart) {
  Bake({{"storm", {Probe(), Lightning_([](W& w) {
                     // Ten bolts a second held for 0.05 s: the two bolts are reused many times
                     // within the 1.5 s run.
                     Bolts(w, 2, 10.0f, 0.05f);
                     w.Word(kRepeat, 1);
                   })}}});
  ComponentContainer* c = MakeAt("storm", 1, 0, 0, 0);
  LightningComponent* l = Of<LightningComponent>(c);
  c->SendMsg((int)H("start"), 0);
  // Cleared after the start message, so the log holds only what the steps produce.
  gLog.clear();
  for (int i = 0; i < 30; i++) Step(0.05f);
  EXPECT_FALSE(l->TstFlags(LightningComponent::ALL_FIRED));
  // One entry despite the many bolts that grow fully in this time. The leading 1 is the
  // container's id.
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:hit"}));
  // A stop and a new start arm the message again, so exactly one more is expected.
  c->SendMsg((int)H("stop"), 0);
  c->SendMsg((int)H("start"), 0);
  gLog.clear();
  for (int i = 0; i < 10; i++) Step(0.05f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"1:hit"}));
}

TEST_F(LightningTest, ContinuousBoltsShowUntilStoppedAndVanishAtOnce) {
  Texture(H("spark"));
  // A hold of 0 selects continuous bolts; with a positive hold they would fade.
  Bake({{"arc", {Lightning_([](W& w) { Bolts(w, 2, 10.0f, 0.0f); })}}});
  ComponentContainer* c = MakeAt("arc", 1, 0, 0, 0);
  LightningComponent* l = Of<LightningComponent>(c);
  c->SendMsg((int)H("start"), 0);
  EXPECT_TRUE(l->TstFlags(LightningComponent::ALIVE));  // at once
  for (int i = 0; i < 100; i++) Step(0.1f);
  EXPECT_TRUE(l->GetBolt(0)->IsFired());  // never fades
  EXPECT_TRUE(l->GetBolt(1)->IsFired());
  BeginScene();
  EXPECT_GT(c->Render(1), 0);
  // Both bolts share one entry in the bin. The count has to be read between Render, which queues,
  // and RenderMgr_Render, which draws.
  EXPECT_EQ(BinCount(9), 1u);
  RenderMgr_Render();
  EXPECT_GT(DrawnPixels(), 0u);
  c->SendMsg((int)H("stop"), 0);
  BeginScene();
  EXPECT_EQ(c->Render(1), 0);
  EXPECT_EQ(BinCount(9), 0u);
  RenderMgr_Render();
  u8 image[4];
  // The saved state is one big-endian word: 0 when stopped, and loading 1 switches the component
  // on without a start message.
  l->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 0u);
  WriteBE32(image, 1);
  l->PersistenceLoad(image);
  EXPECT_TRUE(l->IsOn());
}

TEST_F(LightningTest, HeldBoltFadesSegmentBySegmentFromItsStart) {
  Bake({{"flash", {Lightning_([](W& w) { Bolts(w, 1, 100.0f, 2.0f); })}}});
  ComponentContainer* c = MakeAt("flash", 1, 0, 0, 0);
  LightningComponent* l = Of<LightningComponent>(c);
  c->SendMsg((int)H("start"), 0);
  Step(0.1f);  // fired and grown at once
  Lightning* b = l->GetBolt(0);
  // Four segments are bounded by five cross-sections, indexed 0 to 4; the colour checks below run
  // over these.
  ASSERT_EQ(b->GetSegmentLastNum(), 5);
  // Segment 0 and the tip stay transparent; the others take the colour.
  for (int s = 0; s < 5; s++) EXPECT_EQ(b->GetSegmentColour(s)[0], (s == 0 || s == 4) ? 0 : 0xFF) << s;
  // The colour 0xFF8040C0 is stored highest byte first, so byte 0 is 0xFF and byte 3 is 0xC0.
  EXPECT_EQ(b->GetSegmentColour(2)[3], 0xC0);
  int cleared[4] = {-1, -1, -1, -1}, inactive = -1;
  // Counting starts at 2 because the step above was frame 1. The limit of 40 ends the loop if the
  // bolt never goes out.
  for (int frame = 2; frame <= 40 && inactive < 0; frame++) {
    Step(0.1f);
    for (int s = 1; s <= 3; s++) {
      if (cleared[s] < 0 && b->GetSegmentColour(s)[0] == 0) cleared[s] = frame;
    }
    if (!b->IsFired()) inactive = frame;
  }
  // Two seconds at 0.1 s a step are 20 frames, so nothing may clear before frame 21.
  EXPECT_GT(cleared[1], 20);              // held for 2 s
  // A fade rate of 10 segments a second times 0.1 s clears exactly one segment a frame.
  EXPECT_EQ(cleared[2], cleared[1] + 1);  // one a tenth of a second
  EXPECT_EQ(cleared[3], cleared[2] + 1);
  EXPECT_EQ(inactive, cleared[3]);  // gone with its last coloured segment
  Step(0.1f);
  EXPECT_FALSE(l->TstFlags(LightningComponent::ALIVE));
}

TEST_F(LightningTest, GradualFadeTakesAShareOfEachColourByte) {
  Bake({{"flash", {Lightning_([](W& w) {
           Bolts(w, 1, 100.0f, 0.1f);
           w.Word(kFade, 1);
           w.Float(kFadeTime, 1.0f);  // 255 a second
         })}}});
  ComponentContainer* c = MakeAt("flash", 1, 0, 0, 0);
  Lightning* b = Of<LightningComponent>(c)->GetBolt(0);
  c->SendMsg((int)H("start"), 0);
  Step(0.1f);
  Step(0.1f);  // the hold is over: the fade begins
  for (int i = 0; i < 3; i++) Step(0.1f);
  const u8* s1 = b->GetSegmentColour(1);
  // Clearing a whole segment at once would give 0 here; a value between 200 and 255 shows that
  // only part has been taken.
  EXPECT_LT(s1[0], 255);
  EXPECT_GT(s1[0], 200);
  // Each segment stores two vertex colours of four bytes, so index 4 is the first byte of the
  // second vertex.
  EXPECT_EQ(s1[0] - s1[4], 0);  // both vertices alike
  EXPECT_TRUE(b->IsFired());
}

TEST_F(LightningTest, FiringFramesOfEachShape) {
  auto shaped = [](u32 bit, bool area) {
    // Captured by value, because the returned function runs after shaped has returned and its
    // parameters are gone.
    return [=](W& w) {
      Bolts(w, 1, 100.0f, 1.0f);
      w.Word(bit, 1);
      w.Float(kDistance, 0.5f);
      if (area) w.Word(kArea, 1);
    };
  };
  Bake({{"sphere", {Lightning_(shaped(kSphere, false))}},
        {"ring", {Lightning_(shaped(kRing, false))}},
        {"disc", {Lightning_(shaped(kDisc, true))}},
        {"swapped", {Lightning_([](W& w) {
           Bolts(w, 1, 100.0f, 1.0f);
           w.Word(kDisc, 1);
           w.Word(kSwap, 1);
           w.Float(kDistance, 0.5f);
         })}}});
  struct Case {
    const char* archetype;
    bool inPlane;  // the start lies in the container's XY plane
  };
  for (const Case& k : {Case{"sphere", false}, Case{"ring", true}, Case{"disc", true}, Case{"swapped", true}}) {
    SCOPED_TRACE(k.archetype);
    ComponentContainer* c = MakeAt(k.archetype, 1, 10, 0, 0);  // not movable: the frame is in the world
    c->SendMsg((int)H("start"), 0);
    Step(0.1f);
    const Mtx_t* m = Of<LightningComponent>(c)->GetBolt(0)->GetMtx();
    // Row 3 of the matrix is the bolt's start in the world. Taking off the container's x of 10
    // leaves the offset: a start at (10.3, 0.4, 0) gives (0.3, 0.4, 0), of length 0.5.
    V_t rel{m->m[3][0] - 10.0f, m->m[3][1], m->m[3][2]};
    float d = V_Length(&rel);
    if (std::string(k.archetype) == "disc") {
      EXPECT_LE(d, 0.5f + 1e-5f);  // area: anywhere up to the distance
    } else {
      // The swapped case is a disc too, but without the area setting, so its start lies exactly at
      // the distance.
      EXPECT_NEAR(d, 0.5f, 1e-5f);
    }
    if (k.inPlane) {
      EXPECT_NEAR(rel.z, 0.0f, 1e-6f);
    }
    // Rows 0 to 2 are the bolt's axes, which must be of unit length so that the frame doesn't
    // scale the bolt.
    for (int r = 0; r < 3; r++) {
      V_t row{m->m[r][0], m->m[r][1], m->m[r][2]};
      EXPECT_NEAR(V_Length(&row), 1.0f, 1e-5f) << r;
    }
    V_t x{m->m[0][0], m->m[0][1], m->m[0][2]}, y{m->m[1][0], m->m[1][1], m->m[1][2]};
    EXPECT_NEAR(V_Dot(&x, &y), 0.0f, 1e-5f);
    // Each case makes its container with id 1, so the previous one has to go first.
    Reset();
  }
}

TEST_F(LightningTest, MovableContainersCarryTheirBoltsUnlessLocal) {
  Bake({{"follow", {Lightning_([](W& w) { Bolts(w, 1, 100.0f, 1.0f); })}}, {"local", {Lightning_([](W& w) {
                                                                              Bolts(w, 1, 100.0f, 1.0f);
                                                                              w.Word(kLocal, 1);
                                                                            })}}});
  ComponentContainer* f = MakeAt("follow", 1, 5, 0, 0);
  ComponentContainer* l = MakeAt("local", 2, 5, 0, 0);
  for (ComponentContainer* c : {f, l}) {
    // Done before the start message, so that the bolt's frame is chosen with the container already
    // movable.
    c->EnableMovable();
    c->SendMsg((int)H("start"), 0);
  }
  Step(0.1f);
  // Without a shape the bolt starts on the container's Z axis.
  EXPECT_FLOAT_EQ(Of<LightningComponent>(f)->GetBolt(0)->GetMtx()->m[3][0], 0.0f);
  // With kLocal set the frame is in the world, so x is the container's 5. Without it the frame is
  // relative to the container and x is 0.
  EXPECT_FLOAT_EQ(Of<LightningComponent>(l)->GetBolt(0)->GetMtx()->m[3][0], 5.0f);
}

TEST_F(LightningTest, SettingsWithoutBoltsMakeItInert) {
  Bake({{"none", {Lightning_([](W& w) { Bolts(w, 0, 10.0f, 1.0f); })}},
        {"flat", {Lightning_([](W& w) {
           Bolts(w, 2, 10.0f, 1.0f);
           w.Word(kSegments, 0);
         })}},
        {"huge", {Lightning_([](W& w) {
           Bolts(w, 2, 10.0f, 1.0f);
           w.Word(kSegments, 0x7FFFFFFF);
         })}}});
  OSHostSetReportEnabled(false);
  for (const char* a : {"none", "flat", "huge"}) {
    ComponentContainer* c = MakeAt(a, 1, 0, 0, 0);
    LightningComponent* l = Of<LightningComponent>(c);
    // Zero segments or an absurd number of them must leave no bolts at all, although two were
    // asked for.
    EXPECT_EQ(l->GetNumBolts(), 0) << a;
    c->SendMsg((int)H("start"), 0);
    Step(1.0f);
    // At 10 bolts a second the timer would have moved within this second; exactly 0 shows that the
    // start had no effect.
    EXPECT_EQ(l->GetTimer(), 0.0f) << a;
    BeginScene();
    c->Render(1);
    EXPECT_EQ(BinCount(9), 0u) << a;
    RenderMgr_Render();
    Reset();
  }
}

TEST_F(LightningTest, RingOfJitteringBoltsIsDrawn) {
  Texture(H("spark"));
  Bake({{"ring", {Lightning_([](W& w) {
           Bolts(w, 6, 1000.0f, 5.0f);
           w.Word(kSegments, 8);
           w.Float(kGrowth, 30.0f);
           w.Word(kRing, 1);
           w.Float(kDistance, 0.3f);
           w.Word(kJitter, 1);
           w.Float(kJitterX, 2.0f);
           w.Float(kJitterY, 2.0f);
           w.Float(kJitterW, 0.5f);
           w.Float(kWaveFreq, 2.0f);
           w.Float(kWaveAmp, 0.1f);
           w.Float(kFollowX, 0.5f);
           w.Float(kStepX, 0.2f);
           w.Float(kStepY, 0.2f);
         })}}});
  ComponentContainer* c = MakeAt("ring", 1, 0, 0, 0);
  c->SendMsg((int)H("start"), 0);
  // Ten steps leave room for all six bolts even at one a step, and the 0.55 s in total stays well
  // inside the 5 s hold. The reference image depends on this number and length of steps.
  for (int i = 0; i < 10; i++) Step(0.05f);
  Frame(0.05f);
  ExpectMatchesReference("lightning_ring");
}

}  // namespace
}  // namespace comptest
