// Tracks: loading and refusal of corrupt images, the key search with its
// wrap and clamp rules and cursor, evaluation guards, spline normals, and
// the sphere and closest-point queries.

#include <cmath>

#include "anim_test_util.h"
#include "gfx/animtrack.h"

namespace aw = AnimWriter;

namespace {

using LoadedTrack = Loaded<AnimTrack, AnimTrack_Load>;

// Linear float keys at the given times, value = time / 10.
aw::Bytes FloatTrack(std::initializer_list<f32> times, u8 flags) {
  // The header is written for no keys; the key bytes are then appended and the count patched
  // afterwards, so the number of keys can vary at run time.
  std::vector<aw::Key> keys;
  for (f32 t : times) keys.push_back(aw::LinF(t, t / 10.0f));
  aw::Bytes b = aw::Track(ANIMKEY_LINF, 2, flags, {});
  for (const aw::Key& k : keys) b.insert(b.end(), k.bytes.begin(), k.bytes.end());
  // The key count is the big-endian 16-bit field at byte 4 of the header. Without this patch the
  // loader would see an empty track.
  WriteBE16(&b[4], (u16)keys.size());
  return b;
}

TEST(AnimTrack, LoadConvertsFieldByField) {
  // The stride counts 32-bit words: one for the time, two for the four 16-bit components and one
  // trailing word, so 4 words or 16 bytes a key. The negative components show that the sign
  // survives the conversion.
  LoadedTrack t(aw::Track(ANIMKEY_LINQ16, 4, 0x25, {aw::LinQ16(160, 1, -2, 300, -32767).U32(0xA1B2C3D4)}));
  ASSERT_NE(t.get(), nullptr);
  EXPECT_EQ(t.get()->type, ANIMKEY_LINQ16);
  EXPECT_EQ(t.get()->stride, 4);
  EXPECT_EQ(t.get()->flags, 0x25);
  EXPECT_EQ(AnimTrack_NumKeys(t.get()), 1);
  const KeyLinQ16* k = reinterpret_cast<const KeyLinQ16*>(AnimTrack_Key(t.get(), 0));
  EXPECT_EQ(k->time, 160.0f);
  EXPECT_EQ(k->x, 1);
  EXPECT_EQ(k->y, -2);
  EXPECT_EQ(k->z, 300);
  EXPECT_EQ(k->w, -32767);
  // Word 3 is byte 12, just past the time (4 bytes) and the four components (8 bytes). Its four
  // bytes all differ, so a swap done in 16-bit halves would show.
  EXPECT_EQ(reinterpret_cast<const u32*>(k)[3], 0xA1B2C3D4u);  // trailing word
  EXPECT_EQ(AnimTrack_Sizeof(t.get()), 8u + 16u);
}

TEST(AnimTrack, LoadRefusesCorruptImages) {
  // Header of 8 bytes plus two keys of 4 words, 40 bytes in all. The cases below up to the note
  // track each change one property of this image, so a refusal can be put down to that change.
  aw::Bytes good = aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(0, Vec(1, 2, 3)), aw::LinV(10, Vec(4, 5, 6))});
  struct Case {
    const char* name;
    aw::Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"short header", aw::Bytes(good.begin(), good.begin() + 7)});
  // 39 bytes remain where two keys need 8 + 2 * 16 = 40.
  cases.push_back({"keys beyond the end", aw::Bytes(good.begin(), good.end() - 1)});
  aw::Bytes badType = good;
  badType[0] = 18;
  cases.push_back({"type 18", badType});
  aw::Bytes shortStride = good;
  // Byte 1 is the stride. A vector key needs its time and three floats, 4 words, so 3 would let
  // the keys overlap.
  shortStride[1] = 3;
  cases.push_back({"stride below the key", shortStride});
  aw::Bytes hugeCount = good;
  // 65535 keys of 16 bytes would need over a megabyte, far past the 40 bytes present.
  WriteBE16(&hugeCount[4], 0xFFFF);
  cases.push_back({"count beyond the end", hugeCount});
  // There are no keys here, so the stride has to be refused by itself and not because key data
  // runs out.
  aw::Bytes noteShort = aw::Track(ANIMKEY_NOTE, 8, 0, {});
  cases.push_back({"note stride 8", noteShort});
  for (const Case& c : cases) {
    EngineBytes bytes(c.bytes);
    // The loader converts the caller's buffer in place, so a refusal has to come before the first
    // write. This copy is compared with the buffer afterwards; the empty case skips memcmp because
    // there is nothing to compare.
    std::vector<u8> before((u8*)bytes.data(), (u8*)bytes.data() + bytes.size());
    EXPECT_EQ(AnimTrack_Load(bytes.data(), bytes.size()), nullptr) << c.name;
    EXPECT_TRUE(before.empty() || memcmp(before.data(), bytes.data(), bytes.size()) == 0) << c.name << " changed";
  }
  // Misaligned data is refused.
  aw::Bytes padded(1, 0);
  padded.insert(padded.end(), good.begin(), good.end());
  EngineBytes bytes(padded);
  EXPECT_EQ(AnimTrack_Load((u8*)bytes.data() + 1, (u32)good.size()), nullptr);
  // An empty track and a type-6 track (no interpolator) are valid records.
  EngineBytes empty(aw::Track(ANIMKEY_LINV, 4, 0, {}));
  EXPECT_NE(AnimTrack_Load(empty.data(), empty.size()), nullptr);
  EngineBytes type6(aw::Track(ANIMKEY_TYPE6, 1, 0, {aw::Key().F32(0), aw::Key().F32(5)}));
  EXPECT_NE(AnimTrack_Load(type6.data(), type6.size()), nullptr);
}

// One call of AnimTrack_Interp: the track, the cursor and time passed in, and what must come back.
// The cursor is the index of the key that starts the segment in use.
struct SliceCase {
  const char* name;
  // An initializer_list does not own its floats. They stay alive because the array of cases is
  // brace-initialized in place; a list assigned later from a temporary would dangle.
  std::initializer_list<f32> times;
  u8 flags;
  unsigned cursorIn;
  f32 t;
  f32 value;  // evaluated value (time / 10 where linear)
  f32 fraction;
  unsigned cursorOut;
  f32 timeBack;  // the caller's time afterwards
};

// Wrapping moves the time by the track length: 250 - 200 = 50 lies in segment 0 at 0.5, and -30 +
// 200 = 170 in segment 1 at 0.7. Tracks of one or two keys leave the cursor as it was, even when
// it is out of range. With two keys a clamped time is written back as the end key's time, while
// with three keys the caller's time stays unclamped.
TEST(AnimTrack, SliceWrapsClampsAndKeepsTheCursor) {
  const u8 clamp = aw::TrackFlags(false, false, true);
  const u8 wrap = aw::TrackFlags(true, true, true);
  const u8 wrapQuiet = aw::TrackFlags(true, true, false);
  const SliceCase cases[] = {
      {"clamped before, 3 keys", {0, 100, 200}, clamp, 1, -50, 0, 0, 0, -50},
      {"clamped after, 3 keys", {0, 100, 200}, clamp, 0, 250, 20, 1, 2, 250},
      {"clamped at last key", {0, 100, 200}, clamp, 0, 200, 20, 1, 2, 200},
      {"wrap after", {0, 100, 200}, wrap, 0, 250, 5, 0.5f, 0, 50},
      {"wrap before", {0, 100, 200}, wrap, 0, -30, 17, 0.7f, 1, 170},
      {"wrap without write-back", {0, 100, 200}, wrapQuiet, 0, 250, 5, 0.5f, 0, 250},
      {"stale cursor lowered", {0, 100, 200}, clamp, 7, 150, 15, 0.5f, 1, 150},
      {"search backwards", {0, 100, 200, 300}, clamp, 2, 50, 5, 0.5f, 0, 50},
      {"search forwards", {0, 100, 200, 300}, clamp, 0, 250, 25, 0.5f, 2, 250},
      {"on an inner key", {0, 100, 200, 300}, clamp, 0, 100, 10, 1, 0, 100},
      {"two keys clamped before", {10, 20}, clamp, 5, 0, 1, 0, 5, 10},
      {"two keys clamped after", {10, 20}, clamp, 5, 30, 2, 1, 5, 20},
      {"two keys wrap after", {10, 20}, wrap, 5, 23, 1.3f, 0.3f, 5, 13},
      {"two keys wrap before", {10, 20}, wrap, 5, 8, 1.8f, 0.8f, 5, 18},
      {"one key", {40}, wrap, 3, 99, 4, 0, 3, 99},
  };
  for (const SliceCase& c : cases) {
    LoadedTrack t(FloatTrack(c.times, c.flags));
    ASSERT_NE(t.get(), nullptr) << c.name;
    unsigned short cursor = (unsigned short)c.cursorIn;
    // No case expects -1, so an output that was not written is noticed.
    f32 time = c.t, out = -1;
    f32 fraction = AnimTrack_Interp(t.get(), &cursor, &time, &out);
    EXPECT_NEAR(out, c.value, 1e-5f) << c.name;
    EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.name;
    EXPECT_EQ(cursor, c.cursorOut) << c.name;
    EXPECT_NEAR(time, c.timeBack, 1e-4f) << c.name;
  }
}

// One cursor is carried through the whole loop, as in playback, so each search starts from the
// segment found before.
TEST(AnimTrack, PlaybackCursorFollowsTime) {
  LoadedTrack t(FloatTrack({0, 10, 20, 30, 40, 50}, 0));
  unsigned short cursor = 0;
  for (f32 time = 0; time < 50; time += 3) {
    // Interp takes the time by pointer and may write it back, so it gets a copy and the loop
    // counter stays intact.
    f32 tt = time, out;
    AnimTrack_Interp(t.get(), &cursor, &tt, &out);
    EXPECT_NEAR(out, time / 10, 1e-5f);
    // Time 33 gives ceil(3.3) - 1 = 3, and time 30, exactly on a key, gives 2. Time 0 needs its
    // own branch because the formula would give -1.
    int want = time == 0 ? 0 : (int)ceilf(time / 10.0f) - 1;  // a time on a key ends the segment before it
    EXPECT_EQ(cursor, want) << "time " << time;
  }
}

TEST(AnimTrack, EvaluationWithoutKeysOrInterpolatorWritesNothing) {
  // The sentinel 7 runs through all the calls below; the exact comparison at the end proves that
  // none of them wrote.
  f32 out[4] = {7, 7, 7, 7};
  unsigned short cursor = 0;
  f32 time = 5;
  LoadedTrack empty(aw::Track(ANIMKEY_LINV, 4, 0, {}));
  EXPECT_EQ(AnimTrack_Interp(empty.get(), &cursor, &time, out), 0.0f);
  // This track has two good keys and loads, so the result of 0 comes from the type having no
  // interpolator, not from missing keys.
  LoadedTrack type7(aw::Track(ANIMKEY_TYPE7, 2, 0, {aw::Key().F32(0).F32(1), aw::Key().F32(10).F32(2)}));
  EXPECT_EQ(AnimTrack_Interp(type7.get(), &cursor, &time, out), 0.0f);
  LoadedTrack quat(aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, kIdentityQ), aw::LinQ(10, kIdentityQ)}));
  // Quaternion tracks can be evaluated but have no derivative functions, and the derivative calls
  // answer 0 for them.
  EXPECT_EQ(AnimTrack_InterpD(quat.get(), &cursor, 5, out), 0.0f);
  EXPECT_EQ(AnimTrack_InterpD2(quat.get(), &cursor, 5, out), 0.0f);
  ExpectFloats(out, {7, 7, 7, 7}, 0, "untouched");
}

TEST(AnimTrack, DerivativesOfAWrappingSpline) {
  LoadedTrack t(aw::Track(
      ANIMKEY_SPLV, 10, aw::TrackFlags(true, true, true),
      {aw::SplV(0, Vec(0, 0, 0), Vec(0, 0, 0), Vec(1, 0, 0)), aw::SplV(10, Vec(3, 0, 0), Vec(2, 0, 0), Vec(0, 0, 0))}));
  // The two inner control points come from the first key's last vector (x = 1) and the second
  // key's middle vector (x = 2).
  unsigned short cursor = 0;
  f32 d1[3], d2[3];
  // A straight cubic 0, 1, 2, 3: slope 3, curvature 0.
  EXPECT_NEAR(AnimTrack_InterpD(t.get(), &cursor, 25, d1), 0.5f, 1e-6f);  // wrapped to 5
  // The slope is taken over the 0 to 1 fraction of the segment, not over key time, where a rise of
  // 3 in 10 ticks would be 0.3.
  EXPECT_NEAR(d1[0], 3.0f, 1e-5f);
  AnimTrack_InterpD2(t.get(), &cursor, 5, d2);
  EXPECT_NEAR(d2[0], 0.0f, 1e-5f);
}

// Both tracks have the same type, so the stride alone tells whether normals exist: time and three
// vectors take 10 words, and a normal brings it to 13.
TEST(AnimTrack, SplineNormalsNeedTheStrideToCoverThem) {
  const V_t up{0, 1, 0}, side{1, 0, 0};
  LoadedTrack withN(aw::Track(ANIMKEY_SPLV, 13, 0,
                              {aw::SplVN(0, Vec(0, 0, 0), Vec(0, 0, 0), Vec(0, 0, 0), up),
                               aw::SplVN(10, Vec(1, 0, 0), Vec(0, 0, 0), Vec(0, 0, 0), side)}));
  unsigned short cursor = 0;
  f32 n[3] = {9, 9, 9};
  EXPECT_NEAR(SplVTrack_InterpN(withN.get(), &cursor, 5, n), 0.5f, 1e-6f);
  // Halfway between the two normals is (0.5, 0.5, 0), so the expected value shows that the result
  // is brought back to unit length.
  ExpectFloats(n, {0.70710678f, 0.70710678f, 0}, 1e-6f, "halfway normal");
  LoadedTrack without(aw::Track(
      ANIMKEY_SPLV, 10, 0,
      {aw::SplV(0, Vec(0, 0, 0), Vec(0, 0, 0), Vec(0, 0, 0)), aw::SplV(10, Vec(1, 0, 0), Vec(0, 0, 0), Vec(0, 0, 0))}));
  // The first call filled n, so the sentinel is set again before checking that nothing is written.
  n[0] = n[1] = n[2] = 9;
  EXPECT_EQ(SplVTrack_InterpN(without.get(), &cursor, 5, n), 0.0f);
  ExpectFloats(n, {9, 9, 9}, 0, "no normal");
}

TEST(AnimTrack, HitSphereFindsTheBestInnerSegment) {
  // An L-shaped path: (0,0,0) -> (10,0,0) -> (10,10,0), key times 0, 100, 300.
  LoadedTrack t(aw::Track(ANIMKEY_LINV, 4, 0,
                          {aw::LinV(0, Vec(0, 0, 0)), aw::LinV(100, Vec(10, 0, 0)), aw::LinV(300, Vec(10, 10, 0))}));
  // The nearest path point is (4, 0, 0), a fraction of 0.4 along the first segment, hence time 40.
  // The last two outputs are the key times bounding that segment.
  Sphere s{{4, 1, 0}, 2};
  f32 time = 0, dist = 0, ta = 0, tb = 0;
  ASSERT_EQ(AnimTrack_HitSphere(t.get(), &s, &time, &dist, &ta, &tb), 1);
  EXPECT_NEAR(dist, 1.0f, 1e-5f);
  EXPECT_NEAR(time, 40.0f, 1e-3f);
  EXPECT_EQ(ta, 0.0f);
  EXPECT_EQ(tb, 100.0f);
  // The nearest point (10, 5, 0) is halfway along the second segment: 100 + 0.5 * 200 = 200. The
  // segment times are optional and may be null.
  Sphere onSecond{{11, 5, 0}, 2};
  ASSERT_EQ(AnimTrack_HitSphere(t.get(), &onSecond, &time, &dist, nullptr, nullptr), 1);
  EXPECT_NEAR(time, 200.0f, 1e-3f);
  // A sphere around a key itself: u is 0 or 1 on both segments, so no hit.
  Sphere atKey{{10, 0, 0}, 0.5f};
  EXPECT_EQ(AnimTrack_HitSphere(t.get(), &atKey, &time, &dist, nullptr, nullptr), 0);
  Sphere away{{50, 50, 0}, 1};
  EXPECT_EQ(AnimTrack_HitSphere(t.get(), &away, &time, &dist, nullptr, nullptr), 0);
  // Keys too short to hold a vector at offset 4 never hit.
  LoadedTrack floats(FloatTrack({0, 10}, 0));
  EXPECT_EQ(AnimTrack_HitSphere(floats.get(), &s, &time, &dist, nullptr, nullptr), 0);
}

TEST(AnimTrack, FindClosestOverAWindowAndBeyondTheEnds) {
  const V_t z{0, 0, 0};
  // A Bezier path along x: values at 0, 10, 20, 30; times 0, 100, 200, 300.
  LoadedTrack t(aw::Track(ANIMKEY_BEZV, 10, 0,
                          {aw::BezV(0, z, z, Vec(0, 0, 0)), aw::BezV(100, z, z, Vec(10, 0, 0)),
                           aw::BezV(200, z, z, Vec(20, 0, 0)), aw::BezV(300, z, z, Vec(30, 0, 0))}));
  // x = 15 is midway between the keys at 100 and 200, hence time 150. The point is 2 away from the
  // path and dist comes back as the square, 4.
  V_t p{15, 2, 0};
  f32 time = -1, dist = -1;
  unsigned short cursor = 0;
  EXPECT_EQ(AnimTrack_FindClosest(t.get(), &p, nullptr, 0, &time, &dist), 1);
  EXPECT_NEAR(time, 150.0f, 1e-3f);
  EXPECT_NEAR(dist, 4.0f, 1e-4f);
  // A window of 1 around cursor 1 sees segments 0 and 1.
  cursor = 1;
  EXPECT_EQ(AnimTrack_FindClosest(t.get(), &p, &cursor, 1, &time, &dist), 1);
  EXPECT_EQ(cursor, 1);
  // Around cursor 0 it sees segment 0 only, and the point lies beyond its end.
  cursor = 0;
  // A result of 0 does not mean the outputs are untouched: the time is still set to the nearest
  // end, here the end of segment 0.
  EXPECT_EQ(AnimTrack_FindClosest(t.get(), &p, &cursor, 1, &time, &dist), 0);
  EXPECT_EQ(cursor, 0);
  EXPECT_NEAR(time, 100.0f, 1e-4f);
  // Before the first key and after the last.
  V_t before{-5, 1, 0}, after{40, 0, 0};
  EXPECT_EQ(AnimTrack_FindClosest(t.get(), &before, nullptr, 0, &time, &dist), 0);
  EXPECT_NEAR(time, 0.0f, 1e-4f);
  cursor = 0;
  // A window of 0 sets no limit even when a cursor is given: the search starts at 0 and leaves the
  // cursor on the last segment, 2.
  EXPECT_EQ(AnimTrack_FindClosest(t.get(), &after, &cursor, 0, &time, &dist), 0);
  EXPECT_EQ(cursor, 2);
  // A type without a closest-point function finds nothing.
  LoadedTrack lin(FloatTrack({0, 10}, 0));
  EXPECT_EQ(AnimTrack_FindClosest(lin.get(), &p, nullptr, 0, &time, &dist), 0);
}

// The second call must change nothing, so the flag has to be set with OR; toggling would clear it
// again. The flags already present must survive.
TEST(AnimTrack, PrepareSetsItsFlagOnce) {
  LoadedTrack t(FloatTrack({0, 10}, 0x05));
  AnimTrack_Prepare(t.get(), 0, 0);
  AnimTrack_Prepare(t.get(), 0, 0);
  EXPECT_EQ(t.get()->flags, 0x05 | ANIMTRACK_PREPARED);
}

}  // namespace
