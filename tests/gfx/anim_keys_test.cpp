// Key interpolators: every key type against its formula on a table of
// cases (through a loaded two-key track, so layouts and conversion are
// covered), the quantised decodings, the null table entries, and a
// differential check against plain double-precision references.

#include <cmath>
#include <random>

#include "anim_test_util.h"
#include "gfx/animkeys.h"
#include "gfx/animtrack.h"

namespace aw = AnimWriter;

namespace {

const f32 kS225 = 0.38268343f;  // sin 22.5 degrees
const f32 kC225 = 0.92387953f;
// A quarter turn about z. Halfway from identity it is a 45 degree turn, whose half angle is 22.5,
// hence the {0, 0, kS225, kC225} expected by several rotation cases.
const Q_t kZ90{0.0f, 0.0f, 0.70710678f, 0.70710678f};

// One row of the table: two keys, the time to evaluate at and the floats expected. The stride
// counts 4-byte units, so a key of a time and a vector has 4. The time is in the keys' own units,
// not a fraction, and want must hold exactly as many floats as the type yields.
struct KeyCase {
  const char* name;
  u8 type;
  u8 stride;
  aw::Key a, b;
  f32 time;  // evaluated at
  std::vector<f32> want;
  f32 tol = 2e-6f;
};

// Evaluates a two-key track of the case at its time.
std::vector<f32> EvalCase(const KeyCase& c) {
  // The writer's bytes go through the real loader, so a wrong stride or byte conversion shows up
  // here as well as a wrong formula.
  EngineBytes bytes(aw::Track(c.type, c.stride, 0, {c.a, c.b}));
  AnimTrack* track = AnimTrack_Load(bytes.data(), bytes.size());
  EXPECT_NE(track, nullptr) << c.name;
  // A refused track gives an empty result, which the caller's size check then reports under the
  // case's name.
  if (!track) return {};
  f32 out[8] = {};
  unsigned short cursor = 0;
  // The interpolator takes the time by pointer, so it gets a copy and the case stays const.
  f32 t = c.time;
  AnimTrack_Interp(track, &cursor, &t, out);
  return std::vector<f32>(out, out + AnimKeyType_NumFloats(AnimTrack_Type(track)));
}

TEST(AnimKeys, EveryTypeMatchesItsFormula) {
  const V_t zero{0, 0, 0};
  // The fraction is (time - a) / (b - a): LinV at 40 between keys at 0 and 160 is a quarter of the
  // way, so (4, 8, -16) gives (1, 2, -4).
  const KeyCase cases[] = {
      {"LinF", 0, 2, aw::LinF(0, 1), aw::LinF(100, 3), 25, {1.5f}},
      {"LinV", 1, 4, aw::LinV(0, zero), aw::LinV(160, Vec(4, 8, -16)), 40, {1, 2, -4}},
      {"LinQ", 2, 5, aw::LinQ(0, kIdentityQ), aw::LinQ(10, kZ90), 5, {0, 0, kS225, kC225}},
      {"LinQV",
       3,
       8,
       aw::LinQV(0, kIdentityQ, zero),
       aw::LinQV(10, kZ90, Vec(2, 4, 6)),
       5,
       {0, 0, kS225, kC225, 1, 2, 3}},
      // d = 3: C1 = 0 + 1 x 3, C2 = 1; at f = 0.5: 3(.5)(.25)3 + 3(.25)(.5) + .125
      {"BezF", 4, 4, aw::BezF(0, 0, 3, 0), aw::BezF(3, 0, 0, 1), 1.5f, {1.625f}},
      // Zero tangents: a smooth ease, 3f^2 s + f^3 = 0.15625 at f = 0.25.
      {"BezV ease",
       5,
       10,
       aw::BezV(0, zero, zero, zero),
       aw::BezV(100, zero, zero, Vec(8, 0, -8)),
       25,
       {1.25f, 0, -1.25f}},
      // In-tangent added to b: C1 = (1,0,0) x 100/3 + 0, C2 = (0,0,0) + (0,3,0) x 100/3 ... scaled by d/3.
      {"BezV tangents",
       5,
       10,
       aw::BezV(0, zero, Vec(0.03f, 0, 0), zero),
       aw::BezV(100, Vec(0, 0.03f, 0), zero, zero),
       50,
       {0.375f, 0.375f, 0}},
      {"Tcb ignores tcb",
       8,
       10,
       aw::TcbQ(0, kIdentityQ, 1, 1, 1),
       aw::TcbQ(10, kZ90, -1, -1, -1),
       5,
       {0, 0, kS225, kC225}},
      // Control points: x follows 0, 1, 1, 0 -> 0.75 at the middle.
      {"SplV",
       9,
       10,
       aw::SplV(0, zero, zero, Vec(1, 0, 0)),
       aw::SplV(10, zero, Vec(1, 0, 2), zero),
       5,
       {0.75f, 0, 0.75f}},
      {"LinQ16 ends", 11, 3, aw::LinQ16(0, 0, 0, 0, 32767), aw::LinQ16(10, 0, 0, 0, 32767), 5, {0, 0, 0, 1}},
      {"scale LinV", 12, 4, aw::LinV(0, Vec(1, 1, 1)), aw::LinV(10, Vec(3, 1, 2)), 5, {2, 1, 1.5f}},
      {"scale BezV",
       13,
       10,
       aw::BezV(0, zero, zero, zero),
       aw::BezV(100, zero, zero, Vec(8, 0, -8)),
       25,
       {1.25f, 0, -1.25f}},
      {"LinQ8 ends", 14, 2, aw::LinQ8(0, -127, 0, 0, 0), aw::LinQ8(10, -127, 0, 0, 0), 5, {-1, 0, 0, 0}},
      // Catmull-Rom through -1, 0, 1, 2 on x: a straight line, 0.5 at the middle.
      {"CatV",
       15,
       10,
       aw::CatV(0, zero, Vec(-1, 0, 0), zero),
       aw::CatV(10, Vec(1, 0, 0), zero, Vec(2, 0, 0)),
       5,
       {0.5f, 0, 0}},
      // Frames 0 and 2 (ticks 0 and 320); near-unit rotations after quantising.
      {"LinQ14",
       16,
       2,
       aw::LinQ14(0, 0, 0, 0x7FFC, 0),
       aw::LinQ14(0, 0, 23168, 23168, 2),
       160,
       {0, 0, kS225, kC225},
       3e-4f},
      {"StpV", 17, 4, aw::StpV(0, Vec(1, 2, 3)), aw::StpV(10, Vec(4, 5, 6)), 9.99f, {1, 2, 3}},
  };
  for (const KeyCase& c : cases) {
    std::vector<f32> got = EvalCase(c);
    // Must stop the test on a mismatch, because the loop below indexes want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); i++) EXPECT_NEAR(got[i], c.want[i], c.tol) << c.name << " [" << i << "]";
  }
}

// Calls the interpolator directly with the fraction. A key is passed as the address of its time,
// and the function reads the remaining fields from there.
TEST(AnimKeys, StepSwitchesOnlyAtExactlyOne) {
  KeyStpV a{0, {1, 2, 3}}, b{10, {4, 5, 6}};
  f32 out[3];
  KeyStpV_Interp(0.999f, &a.time, &b.time, out);
  ExpectFloats(out, {1, 2, 3}, 0, "f = 0.999");
  KeyStpV_Interp(1.0f, &a.time, &b.time, out);
  ExpectFloats(out, {4, 5, 6}, 0, "f = 1");
}

TEST(AnimKeys, QuantisedRotationsDecode) {
  // The bytes of a KeyLinQ14 key: x, y, z carry w's low bits.
  aw::Bytes raw = {0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x40, 0x05};
  aw::Key k;
  k.bytes = raw;
  // Stride 2 is the whole 8-byte key: unlike the other layouts it has no leading float time, just
  // a frame number in its last byte.
  EngineBytes bytes(aw::Track(16, 2, 0, {k}));
  AnimTrack* track = AnimTrack_Load(bytes.data(), bytes.size());
  ASSERT_NE(track, nullptr);
  Q_t q;
  KeyLinQ14_Decode(AnimTrack_Key(track, 0), &q);
  // The comparisons below are exact, so the scale is formed as a float reciprocal and multiplied;
  // dividing by 32767 instead could differ in the last bit.
  const f32 s = 1.0f / 32767.0f;
  EXPECT_EQ(q.x, 3 * s);
  EXPECT_EQ(q.y, 2 * s);
  EXPECT_EQ(q.z, 1 * s);
  // The high byte of w is 0x40. The low byte is built from the two low bits of x, y and z: 3 << 6
  // | 2 << 4 | 1 << 2 = 0xE4. Those bits also stay in x, y and z, which is why they decode to 3, 2
  // and 1.
  EXPECT_EQ(q.w, 0x40E4 * s);
  // Frame 5 at 160 ticks a frame.
  EXPECT_EQ(AnimTrack_KeyTime(track, 0), 800.0f);

  // Negative w: the 16 bits are sign-extended.
  KeyLinQ14 neg{0, 0, 0, 0x80, 0};
  KeyLinQ14_Decode(reinterpret_cast<const f32*>(&neg), &q);
  EXPECT_EQ(q.w, -32768 * s);

  // The 8-bit form scales by 1/127 and the 16-bit form by 1/32767, so the largest stored magnitude
  // gives exactly 1.
  KeyLinQ8 q8{0, -127, 127, 0, 0};
  KeyLinQ8_Decode(&q8.time, &q);
  EXPECT_EQ(q.x, -1.0f);
  EXPECT_EQ(q.y, 1.0f);
  KeyLinQ16 q16{0, 32767, -32767, 0, 0};
  KeyLinQ16_Decode(&q16.time, &q);
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(q.y, -1.0f);
}

// Tangents are scaled by a third of the key distance, so with both keys at time 5 they must drop
// out and leave the plain ease between the values: x is 4 at f = 0.5. Just a's out-tangent and b's
// in-tangent shape the segment, so only those two are cleared for the reference.
TEST(AnimKeys, BezierWithZeroDurationIgnoresTangents) {
  KeyBezV a{5, {0, 0, 0}, {100, 100, 100}, {0, 0, 0}};
  KeyBezV b{5, {-50, 9, 9}, {0, 0, 0}, {8, 0, -8}};
  KeyBezV flatA = a, flatB = b;
  flatA.outTangent = flatB.inTangent = V_t{0, 0, 0};
  for (f32 f : {0.0f, 0.3f, 0.5f, 1.0f}) {
    f32 got[3], want[3];
    KeyBezV_Interp(f, &a.time, &b.time, got);
    KeyBezV_Interp(f, &flatA.time, &flatB.time, want);
    ExpectFloats(got, {want[0], want[1], want[2]}, 0, "d = 0");
  }
}

TEST(AnimKeys, TableEntriesExistExactlyWhereListed) {
  // Character t of each string stands for key type t, '1' meaning the function exists. A new key
  // type needs one more character in all four strings.
  const char* kValue = "111111001111111111";
  const char* kD1 = "010001000100100100";
  const char* kD2 = "000001000100000000";
  const char* kClosest = "000001000100000000";
  for (int t = 0; t < ANIMKEY_NUM_TYPES; t++) {
    AnimKeyType_t type = (AnimKeyType_t)t;
    EXPECT_EQ(AnimKeyType_Interpolator(type) != nullptr, kValue[t] == '1') << "type " << t;
    EXPECT_EQ(AnimKeyType_InterpolatorD(type) != nullptr, kD1[t] == '1') << "type " << t;
    EXPECT_EQ(AnimKeyType_InterpolatorD2(type) != nullptr, kD2[t] == '1') << "type " << t;
    EXPECT_EQ(AnimKeyType_FindClosest(type) != nullptr, kClosest[t] == '1') << "type " << t;
  }
  // Values past the last type must give null rather than read beyond the table.
  EXPECT_EQ(AnimKeyType_Interpolator((AnimKeyType_t)18), nullptr);
  EXPECT_EQ(AnimKeyType_FindClosest((AnimKeyType_t)200), nullptr);
}

// The key distances of 1000 and 500 are there to catch a slope taken per unit of time: the ease at
// f = 0.5 must give 6 x 6 x 0.25 = 9, not 0.009.
TEST(AnimKeys, DerivativesAreWithRespectToTheFraction) {
  KeyBezV a{0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  KeyBezV b{1000, {0, 0, 0}, {0, 0, 0}, {6, 0, 0}};
  f32 d1[3], d2[3];
  // Ease 6 (3f^2 - 2f^3): slope 6 x 6f(1-f), curvature 6 x (6 - 12f).
  KeyBezV_InterpD(0.5f, &a.time, &b.time, d1);
  KeyBezV_InterpD2(0.25f, &a.time, &b.time, d2);
  EXPECT_NEAR(d1[0], 9.0f, 1e-5f);
  EXPECT_NEAR(d2[0], 18.0f, 1e-5f);
  KeyLinV la{0, {1, 1, 1}}, lb{500, {3, 0, 1}};
  KeyLinV_InterpD(0.7f, &la.time, &lb.time, d1);
  ExpectFloats(d1, {2, -1, 0}, 0, "linear slope");
}

// ---- Differential check against double-precision references ----------------

struct D3 {
  double x, y, z;
};

D3 ToD(const V_t& v) { return D3{v.x, v.y, v.z}; }

// Bernstein form over control points, not tangents; callers with Bezier keys convert their
// tangents first.
double RefCubic(double f, double p0, double c1, double c2, double p1) {
  double s = 1 - f;
  return s * s * s * p0 + 3 * f * s * s * c1 + 3 * f * f * s * c2 + f * f * f * p1;
}
double RefCubicD1(double f, double p0, double c1, double c2, double p1) {
  double s = 1 - f;
  return 3 * s * s * (c1 - p0) + 6 * s * f * (c2 - c1) + 3 * f * f * (p1 - c2);
}
// Catmull-Rom between p0 and p1, with pm before and p2 after them: f = 0 gives p0 and f = 1 gives
// p1.
double RefCat(double f, double pm, double p0, double p1, double p2) {
  return 0.5 *
         (2 * p0 + f * (p1 - pm) + f * f * (2 * pm - 5 * p0 + 4 * p1 - p2) + f * f * f * (-pm + 3 * p0 - 3 * p1 + p2));
}
// Divides by the sine of the angle, so nearly equal or opposite inputs must be filtered out by the
// caller. The sign is not flipped for a negative dot product, which holds LinQ to the long way
// round in that case too.
void RefSlerp(const Q_t& a, const Q_t& b, double f, double out[4]) {
  double qa[4] = {a.x, a.y, a.z, a.w}, qb[4] = {b.x, b.y, b.z, b.w};
  double c = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
  double th = acos(c), s = sin(th);
  for (int i = 0; i < 4; i++) out[i] = (sin((1 - f) * th) * qa[i] + sin(f * th) * qb[i]) / s;
}

class Rng {
 public:
  // A fixed seed repeats the same cases on each run, though the distribution's mapping may differ
  // between standard libraries.
  explicit Rng(u32 seed) : gen_(seed) {}
  f32 Uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(gen_); }
  V_t Vec3() { return V_t{Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)}; }
  Q_t Unit() {
    Q_t q{Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)};
    f32 n = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Q_t{q.x / n, q.y / n, q.z / n, q.w / n};
  }

 private:
  std::mt19937 gen_;
};

// Tolerances: vector curves of magnitude up to ~40 agree to 2e-5 relative;
// unit rotations (pairs at least ~2.5 degrees apart) to 1e-5 absolute.
constexpr double kVecTol = 2e-5;
constexpr double kRotTol = 1e-5;

void ExpectNearRel(f32 got, double want, const char* what, int i) {
  // The 1 added to the magnitude keeps a usable absolute tolerance of 2e-5 near zero; at 40 the
  // allowance is 8.2e-4.
  EXPECT_NEAR(got, want, kVecTol * (1.0 + fabs(want))) << what << " case " << i;
}

TEST(AnimKeys, MatchDoubleReferences) {
  Rng rng(1234);
  for (int i = 0; i < 500; i++) {
    f32 f = rng.Uniform(0, 1);
    // The keys are kept at least about one unit apart, so the duration is never zero here.
    f32 ta = rng.Uniform(-100, 100), tb = ta + rng.Uniform(1, 300);
    f32 out[4];

    // Bezier with tangents (types 5 and 13 share the layout).
    KeyBezV ba{ta, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    KeyBezV bb{tb, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    ba.outTangent.x *= 0.01f, bb.inTangent.y *= 0.01f;
    // A third of the duration turns a tangent per unit of time into a control point offset. It is
    // taken from the rounded floats stored in the keys, so both sides see the same duration.
    double k = ((double)tb - ta) / 3;
    D3 p0 = ToD(ba.value), p1 = ToD(bb.value);
    D3 c1{p0.x + k * ba.outTangent.x, p0.y + k * ba.outTangent.y, p0.z + k * ba.outTangent.z};
    D3 c2{p1.x + k * bb.inTangent.x, p1.y + k * bb.inTangent.y, p1.z + k * bb.inTangent.z};
    KeyBezV_Interp(f, &ba.time, &bb.time, out);
    ExpectNearRel(out[0], RefCubic(f, p0.x, c1.x, c2.x, p1.x), "BezV", i);
    ExpectNearRel(out[2], RefCubic(f, p0.z, c1.z, c2.z, p1.z), "BezV", i);
    KeyBezV_InterpD(f, &ba.time, &bb.time, out);
    ExpectNearRel(out[1], RefCubicD1(f, p0.y, c1.y, c2.y, p1.y), "BezV d1", i);

    KeyBezF fa{ta, rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-10, 10)};
    KeyBezF fb{tb, rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-10, 10)};
    KeyBezF_Interp(f, &fa.time, &fb.time, out);
    ExpectNearRel(out[0], RefCubic(f, fa.value, fa.value + k * fa.outTangent, fb.value + k * fb.inTangent, fb.value),
                  "BezF", i);

    // These keys store control points directly, so k plays no part.
    KeySplV sa{ta, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    KeySplV sb{tb, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    KeySplV_Interp(f, &sa.time, &sb.time, out);
    ExpectNearRel(out[1], RefCubic(f, sa.value.y, sa.outControl.y, sb.inControl.y, sb.value.y), "SplV", i);

    KeyCatV ca{ta, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    KeyCatV cb{tb, rng.Vec3(), rng.Vec3(), rng.Vec3()};
    KeyCatV_Interp(f, &ca.time, &cb.time, out);
    // The random a.next and b.previous are left out of the reference, so the result must not
    // depend on them.
    ExpectNearRel(out[0], RefCat(f, ca.previous.x, ca.value.x, cb.value.x, cb.next.x), "CatV", i);

    KeyLinV la{ta, rng.Vec3()}, lb{tb, rng.Vec3()};
    KeyLinV_Interp(f, &la.time, &lb.time, out);
    ExpectNearRel(out[2], la.value.z + (double)f * ((double)lb.value.z - la.value.z), "LinV", i);

    Q_t qa = rng.Unit(), qb = rng.Unit();
    double c = (double)qa.x * qb.x + (double)qa.y * qb.y + (double)qa.z * qb.z + (double)qa.w * qb.w;
    // Skips the rest of the iteration, so any check that should run for every case belongs above
    // this line. Both rotations are already drawn, so later cases get the same numbers either way.
    if (fabs(c) > 0.999) continue;
    KeyLinQ ka{ta, qa}, kb{tb, qb};
    KeyLinQ_Interp(f, &ka.time, &kb.time, out);
    double ref[4];
    RefSlerp(qa, qb, f, ref);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(out[j], ref[j], kRotTol) << "LinQ case " << i;
  }
}

}  // namespace
