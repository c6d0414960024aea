// The water surface: grid and border lines, the fixed-step wave equation
// against a plain reference, unstable steps skipped, heights kept in -1..1,
// reflection coordinates and alpha, the passes queued, and the sheet drawn.

#include <cmath>
#include <vector>

#include "components/watercomponent.h"
#include "gfx/scene.h"
#include "tests/components/render_fixture.h"

namespace comptest {
namespace {

using W = bakelib::OverrideWriter;

constexpr u32 kSaved = 0x8DDAF3EE, kSizeX = 0x214C5EE1, kSizeZ = 0xCF423FCD, kSpacing = 0x17B8B568;
constexpr u32 kSpeed = 0x700F6884, kDamping = 0x440E3A6A, kLowX = 0xE46BC7E6, kHighX = 0x4BD9D7F4;
constexpr u32 kHighZ = 0x630F48E1, kLowZ = 0x57F9D5FC, kDropInterval = 0x56CB94AF, kDropStrength = 0x99B49ABC;
constexpr u32 kReflection = 0x31F79546, kColour = 0xAB0D8C66;

WaterComponent* Of(ComponentContainer* c) {
  return static_cast<WaterComponent*>(c->GetComponentByType(WaterComponent::TYPE));
}

struct Pond {
  f32 size = 4, spacing = 1, speed = 10, damping = 0.99f, dropInterval = 1000, dropStrength = 0;
  u32 edges = 1, reflection = 0;
  f32 alpha = 0.5f;
};

CompSpec Water(const Pond& p) {
  return CompSpec{"water", (u32)WaterComponent::TYPE, [p](W& w) {
                    w.Word(kSaved, 7);
                    w.Float(kSizeX, p.size);
                    w.Float(kSizeZ, p.size);
                    w.Float(kSpacing, p.spacing);
                    w.Float(kSpeed, p.speed);
                    w.Float(kDamping, p.damping);
                    for (u32 edge : {kLowX, kHighX, kHighZ, kLowZ}) w.Word(edge, p.edges);
                    w.Float(kDropInterval, p.dropInterval);
                    w.Float(kDropStrength, p.dropStrength);
                    w.Word(kReflection, p.reflection);
                    // Packed as baked: red in bits 0-7 ... alpha in bits 24-31.
                    w.Word(kColour, 0x00FF6633u | (u32)(p.alpha * 255.0f) << 24);
                  }};
}

class WaterTest : public RenderCompTest {
 protected:
  void SetUp() override {
    WaterComponentFactoryForceLink();
    RenderCompTest::SetUp();
  }
  WaterComponent* Make(const Pond& p, int id = 1) {
    Bake({{"pond", {Water(p)}}});
    return Of(MakeAt("pond", id, 0, 0, 0));
  }
};

TEST_F(WaterTest, GridLinesAndTheUndrawnBorder) {
  Pond p;
  p.size = 10;
  p.edges = 0;
  WaterComponent* w = Make(p);
  ASSERT_TRUE(w->HasSurface());
  EXPECT_EQ(w->GetColumns(), 13u);
  EXPECT_EQ(w->GetRows(), 13u);
  EXPECT_FLOAT_EQ(w->GetDx(), 1.0f);
  ASSERT_EQ(w->GetIndexCount(), 600u);
  for (u32 k = 0; k < w->GetIndexCount(); k++) {
    const u32 r = w->GetIndices()[k] / 13, c = w->GetIndices()[k] % 13;
    ASSERT_TRUE(r >= 1 && r <= 11 && c >= 1 && c <= 11) << "index " << k;
  }
  EXPECT_FLOAT_EQ(w->GetPosition(0)[0], -6.0f);  // the border column outside -5
  EXPECT_FLOAT_EQ(w->GetPosition(14)[0], -5.0f);
  Reset();
  p.edges = 1;
  w = Make(p, 2);
  EXPECT_EQ(w->GetColumns(), 11u);
  EXPECT_EQ(w->GetIndexCount(), 600u);
  EXPECT_FLOAT_EQ(w->GetPosition(0)[0], -5.0f);
  // A spacing that does not divide the size: the lines spread evenly.
  Reset();
  p.spacing = 3;
  w = Make(p, 3);
  EXPECT_EQ(w->GetColumns(), 5u);
  EXPECT_FLOAT_EQ(w->GetDx(), 2.5f);
}

// The step of the surface, written out plainly over a 5 x 5 grid.
void ReferenceStep(std::vector<f32>& A, std::vector<f32>& B, f32 k, f32 damping) {
  const int C = 5;
  for (int r = 1; r < 4; r++)
    for (int c = 1; c < 4; c++) {
      const int i = r * C + c;
      f32 h = (k * k * (A[i - C] + A[i + C] + A[i - 1] + A[i + 1]) + (2 - 4 * k * k) * A[i] - B[i]) * damping;
      B[i] = std::fmin(std::fmax(h, -1.0f), 1.0f);
    }
  std::swap(A, B);
}

TEST_F(WaterTest, AFrameOfFiftyMillisecondsRunsTwoStepsAndKeepsTheRest) {
  WaterComponent* w = Make(Pond{});
  ASSERT_EQ(w->GetColumns(), 5u);
  w->HostDisturb(12, 0.5f);
  std::vector<f32> A(25, 0.0f), B(25, 0.0f);
  A[12] = 0.5f;
  Step(0.05f);
  EXPECT_NEAR(w->GetAccumulator(), 0.01f, 1e-6);
  ReferenceStep(A, B, 0.2f, 0.99f);
  ReferenceStep(A, B, 0.2f, 0.99f);
  for (u32 i = 0; i < 25; i++) {
    EXPECT_NEAR(w->GetHeight(i), A[i], 1e-6) << i;
    EXPECT_EQ(w->GetPosition(i)[1], w->GetHeight(i)) << i;
  }
  // The normal beside the raised centre leans away from it.
  EXPECT_GT(w->GetNormal(13)[0], 0.0f);
  EXPECT_EQ(w->GetNormal(0)[1], 1.0f);  // border vertices stay flat
}

TEST_F(WaterTest, AnUnstableStepChangesNothing) {
  Pond p;
  p.spacing = 0.1f;
  p.dropInterval = 0;
  p.dropStrength = 0.3f;
  WaterComponent* w = Make(p);
  w->HostDisturb(45 * 41 / 2, 0.5f);
  std::vector<f32> before;
  for (u32 i = 0; i < 41 * 41; i++) before.push_back(w->GetHeight(i));
  Step(1.0f);
  for (u32 i = 0; i < 41 * 41; i++) ASSERT_EQ(w->GetHeight(i), before[i]) << i;
}

TEST_F(WaterTest, HeightsStayWithinOne) {
  Pond p;
  p.damping = 1.0f;
  p.dropInterval = 0;
  p.dropStrength = 5.0f;
  WaterComponent* w = Make(p);
  f32 highest = 0;
  for (int f = 0; f < 100; f++) {
    Step(0.02f);
    for (u32 i = 0; i < 25; i++) {
      ASSERT_LE(std::fabs(w->GetHeight(i)), 1.0f);
      highest = std::fmax(highest, std::fabs(w->GetHeight(i)));
    }
  }
  EXPECT_EQ(highest, 1.0f);
}

TEST_F(WaterTest, ReflectionCoordinatesAndFresnelAlpha) {
  Pond p;
  p.reflection = 0x4EF1;
  WaterComponent* w = Make(p);
  const Mtx_t saved = Meadow_CamToWorldMtx;
  Meadow_CamToWorldMtx = Mtx_t{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}}};
  Step(0.01f);
  // Straight below the camera: the view reflects onto itself.
  EXPECT_FLOAT_EQ(w->GetTexCoord(12)[0], 0.5f);
  EXPECT_FLOAT_EQ(w->GetTexCoord(12)[1], 0.5f);
  EXPECT_EQ(w->GetVertexAlpha(12), 51);
  // Corner (-2, 0, -2): v = (2, 5, 2) / |.|, r = (-v.x, v.y, -v.z).
  const f32 l = std::sqrt(33.0f);
  EXPECT_NEAR(w->GetTexCoord(0)[0], 0.5f - 1.0f / l, 1e-6);
  EXPECT_NEAR(w->GetTexCoord(0)[1], 0.5f - 1.0f / l, 1e-6);
  const f32 g = 1.0f - 5.0f / l;
  EXPECT_EQ(w->GetVertexAlpha(0), (int)(255.0f * (0.2f + 0.8f * g * g * g * g)));
  Meadow_CamToWorldMtx = saved;
  // Without a resolved reflection texture only the colour pass is queued;
  // with a colour alpha of 0, nothing.
  BeginScene();
  EXPECT_NE(w->Render(1), 0);
  EXPECT_EQ(BinCount(9), 1u);
  EXPECT_EQ(BinCount(10), 0u);
  RenderMgr_Render();
  Reset();
  p.alpha = 0;
  w = Make(p, 2);
  BeginScene();
  EXPECT_NE(w->Render(1), 0);
  EXPECT_EQ(BinCount(9), 0u);
  EXPECT_EQ(BinCount(10), 0u);
  RenderMgr_Render();
}

TEST_F(WaterTest, AnUnusableSizeMakesNoSurface) {
  Pond p;
  p.spacing = 0;
  OSHostSetReportEnabled(false);
  WaterComponent* w = Make(p);
  OSHostSetReportEnabled(true);
  EXPECT_FALSE(w->HasSurface());
  Step(1.0f);
  EXPECT_EQ(w->Render(0), 0);
  // The saved word is the first setting, whatever else.
  u8 image[4];
  w->PersistenceSave(image);
  EXPECT_EQ(ReadBE32(image), 7u);
}

TEST_F(WaterTest, TheSheetIsDrawnWithItsWaves) {
  Pond p;
  p.size = 3;
  p.spacing = 0.25f;
  p.speed = 2;
  WaterComponent* w = Make(p);
  w->HostDisturb(6 * 13 + 6, 1.0f);
  for (int i = 0; i < 10; i++) Step(0.02f);
  Frame(0.0f);
  ExpectMatchesReference("fx_water");
}

}  // namespace
}  // namespace comptest
