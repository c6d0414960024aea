// Skeletons and skeletal animations: loading and refusal of the three baked
// records, local-to-world composition, animating a pose from tracks, blend,
// mask, add and copy, the animation interval, and the name tables.

#include <cmath>

#include "anim_exercise.h"
#include "anim_test_util.h"
#include "core/brixmtx.h"
#include "core/brixquat.h"
#include "gfx/cs_bonearray.h"
#include "gfx/cs_limbs.h"
#include "gfx/cs_skelanim.h"

namespace aw = AnimWriter;

namespace {

// Sine and cosine of 45 degrees, the half angle that a quaternion for a 90 degree turn holds.
const f32 kH = 0.70710678f;
const Q_t kZ90{0, 0, kH, kH};  // as a row-vector matrix: x -> -y
const V_t kOne{1, 1, 1};

// Shortens the bone lists below. The arguments come in another order than the fields of aw::Bone,
// and a parent of 255 makes the bone a root.
aw::Bone B(u8 parent, V_t pos, Q_t rot = kIdentityQ, V_t scale = kOne, u16 type = 0) {
  return aw::Bone{rot, pos, scale, parent, type};
}

using Bones = Loaded<BoneArray, BoneArray_Load>;

// Matrices here act on row vectors, so the translation sits in the fourth row.
V_t Origin(const Mtx_t& m) { return V_t{m.m[3][0], m.m[3][1], m.m[3][2]}; }

TEST(BoneArray, LoadConvertsAndRefusesCorruptImages) {
  // Two bones in room for three and one marker in room for two, so that a mix-up of count and
  // capacity shows in the checks.
  aw::Bytes good = aw::BoneArray(0xABCD1234, {B(255, Vec(1, 2, 3), kZ90, Vec(1, 2, 1), 31), B(0, Vec(0, 4, 0))},
                                 {aw::Marker{kIdentityQ, Vec(0, 0, 5), 1}}, 3, 2);
  {
    Bones bones(good);
    BoneArray* ba = bones.get();
    ASSERT_NE(ba, nullptr);
    EXPECT_EQ(ba->capacity, 3);
    EXPECT_EQ(BoneArray_NumBones(ba), 2);
    EXPECT_EQ(ba->markerCapacity, 2);
    EXPECT_EQ(BoneArray_NumMarkers(ba), 1);
    EXPECT_EQ(BoneArray_BoneTypesHash(ba), 0xABCD1234u);
    const SkelBone* b0 = BoneArray_Bone(ba, 0);
    EXPECT_EQ(b0->rotation.z, kZ90.z);
    EXPECT_EQ(b0->position.y, 2.0f);
    EXPECT_EQ(b0->scale.y, 2.0f);
    EXPECT_EQ(b0->parent, SKELBONE_ROOT);
    EXPECT_EQ(b0->type, 31);
    EXPECT_EQ(BoneArray_Bone(ba, 1)->parent, 0);
    EXPECT_EQ(BoneArray_Marker(ba, 0)->position.z, 5.0f);
    EXPECT_EQ(BoneArray_Marker(ba, 0)->parent, 1);
    // A 12 byte header, 44 bytes per bone slot and 32 per marker slot, 208 in all. Unused slots
    // count too, so the markers start behind the bone capacity and not behind the last bone in
    // use.
    EXPECT_EQ(BoneArray_Sizeof(ba), 12u + 3 * 44 + 2 * 32);
  }
  struct Case {
    const char* name;
    aw::Bytes bytes;
  };
  // Changes one byte of a copy of the good image, so that a refusal can only come from that byte.
  auto withByte = [&](size_t at, u8 v) {
    aw::Bytes b = good;
    b[at] = v;
    return b;
  };
  // Byte 40 of a bone and byte 28 of a marker hold the parent. A bone's parent must have a lower
  // index than the bone itself, and a marker's parent must be below the bone count: bone 2 has a
  // slot here but is not in use, so it is refused.
  const Case cases[] = {
      {"short header", aw::Bytes(good.begin(), good.begin() + 11)},
      {"truncated markers", aw::Bytes(good.begin(), good.end() - 1)},
      {"count above capacity", withByte(3, 4)},
      {"marker count above capacity", withByte(5, 3)},
      {"parent is itself", withByte(12 + 44 + 40, 1)},
      {"parent comes later", withByte(12 + 40, 1)},
      {"marker on a missing bone", withByte(12 + 3 * 44 + 28, 2)},
  };
  for (const Case& c : cases) {
    EngineBytes bytes(c.bytes);
    EXPECT_EQ(BoneArray_Load(bytes.data(), bytes.size()), nullptr) << c.name;
  }
}

TEST(BoneArray, CloneCopiesEverything) {
  Bones bones(aw::BoneArray(7, {B(255, Vec(1, 2, 3)), B(0, Vec(4, 5, 6))}, {aw::Marker{kZ90, Vec(1, 0, 0), 1}}, 4));
  ASSERT_NE(bones.get(), nullptr);
  BoneArray* clone = BoneArray_Clone(bones.get());
  ASSERT_NE(clone, nullptr);
  // Compares the whole allocation, including the two bone slots that are not in use.
  EXPECT_EQ(0, memcmp(clone, bones.get(), BoneArray_Sizeof(bones.get())));
  BoneArray_Delete(clone);
  // Makes the next allocation fail, which Clone must report as null. The -1 afterwards ends this;
  // left on, it would reach into later tests.
  Mem_HostFailAfter(0);
  EXPECT_EQ(BoneArray_Clone(bones.get()), nullptr);
  Mem_HostFailAfter(-1);
}

// One skeleton, the height passed to BoneArray_MakeMtx, and a point of one bone with the place
// where it must end up.
struct WorldCase {
  const char* name;
  std::vector<aw::Bone> bones;
  f32 height;
  int bone;
  V_t point;  // in the bone's frame
  V_t want;   // in the skeleton's frame
};

// A point is scaled, rotated and moved by its own bone, then by the parent. With kZ90 and an
// offset of (1, 0, 0) on the parent, a child at (2, 0, 0) turns to (0, -2, 0) and lands on (1, -2,
// 0). Scale 3 on x takes (1, 0, 0) to (3, 0, 0) and then (0, -3, 0); scaling after the turn would
// give (0, -1, 0).
TEST(BoneArray, LocalToWorldComposition) {
  const WorldCase cases[] = {
      {"translations add",
       {B(255, Vec(1, 0, 0)), B(0, Vec(0, 2, 0)), B(1, Vec(0, 0, 3))},
       0,
       2,
       Vec(0, 0, 0),
       Vec(1, 2, 3)},
      {"parent rotation turns the child's offset",
       {B(255, Vec(1, 0, 0), kZ90), B(0, Vec(2, 0, 0))},
       0,
       1,
       Vec(0, 0, 0),
       Vec(1, -2, 0)},
      {"rotation then translation of the bone itself", {B(255, Vec(5, 0, 0), kZ90)}, 0, 0, Vec(1, 0, 0), Vec(5, -1, 0)},
      {"scale applies before rotation", {B(255, Vec(0, 0, 0), kZ90, Vec(3, 1, 1))}, 0, 0, Vec(1, 0, 0), Vec(0, -3, 0)},
      {"parent scale stretches the child",
       {B(255, Vec(0, 0, 0), kIdentityQ, Vec(2, 2, 2)), B(0, Vec(1, 1, 0))},
       0,
       1,
       Vec(0, 0, 0),
       Vec(2, 2, 0)},
      {"two roots", {B(255, Vec(9, 0, 0)), B(255, Vec(0, 1, 0))}, 0, 1, Vec(0, 0, 0), Vec(0, 1, 0)},
      {"height moves bone 1 along its third row",
       {B(255, Vec(0, 0, 0)), B(0, Vec(1, 0, 0), kZ90)},
       2,
       1,
       Vec(0, 0, 0),
       Vec(1, 0, 2)},
      {"children of bone 1 follow the height",
       {B(255, Vec(0, 0, 0)), B(0, Vec(0, 0, 0)), B(1, Vec(0, 1, 0))},
       0.5f,
       2,
       Vec(0, 0, 0),
       Vec(0, 1, 0.5f)},
      {"bone 0 ignores the height", {B(255, Vec(0, 0, 0))}, 4, 0, Vec(0, 0, 0), Vec(0, 0, 0)},
  };
  for (const WorldCase& c : cases) {
    Bones bones(aw::BoneArray(0, c.bones));
    ASSERT_NE(bones.get(), nullptr) << c.name;
    // Room for four bones, where the longest case has three. A case with more needs a larger
    // array.
    Mtx_t mtx[4];
    BoneArray_MakeMtx(bones.get(), c.height, mtx, nullptr);
    V_t got;
    Mtx_MulV(&mtx[c.bone], &c.point, &got);
    EXPECT_NEAR(got.x, c.want.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, c.want.y, 1e-5f) << c.name;
    EXPECT_NEAR(got.z, c.want.z, 1e-5f) << c.name;
  }
}

TEST(BoneArray, MarkersAndInverseBindPose) {
  // Marker 0 hangs on bone 1, whose origin is (1, -2, 0), and so lands on (1, -2, 1). Marker 1
  // hangs on bone 0: its (1, 0, 0) turns to (0, -1, 0) and moves to (1, -1, 0).
  Bones bones(aw::BoneArray(0, {B(255, Vec(1, 0, 0), kZ90), B(0, Vec(2, 0, 0), kIdentityQ, Vec(2, 1, 1))},
                            {aw::Marker{kIdentityQ, Vec(0, 0, 1), 1}, aw::Marker{kZ90, Vec(1, 0, 0), 0}}));
  ASSERT_NE(bones.get(), nullptr);
  Mtx_t mtx[2], markers[2], inv[2];
  BoneArray_MakeMtx(bones.get(), 0, mtx, markers);
  V_t m0 = Origin(markers[0]), m1 = Origin(markers[1]);
  EXPECT_NEAR(m0.x, 1, 1e-5f);
  EXPECT_NEAR(m0.y, -2, 1e-5f);
  EXPECT_NEAR(m0.z, 1, 1e-5f);
  EXPECT_NEAR(m1.x, 1, 1e-5f);
  EXPECT_NEAR(m1.y, -1, 1e-5f);
  // Sends a point from the bone to the skeleton and back. Bone 1 is scaled by 2 on x, so an
  // inverse that undid only rotation and translation would fail. The inverse takes no height, so
  // the matrices above must be made with height 0.
  BoneArray_MakeInvMtx(bones.get(), inv);
  for (int i = 0; i < 2; i++) {
    V_t p{0.3f, -2, 7}, w, back;
    Mtx_MulV(&mtx[i], &p, &w);
    Mtx_MulV(&inv[i], &w, &back);
    EXPECT_NEAR(back.x, p.x, 1e-5f);
    EXPECT_NEAR(back.y, p.y, 1e-5f);
    EXPECT_NEAR(back.z, p.z, 1e-5f);
  }
}

// ---- Animating a pose ----------------------------------------------------------

// A data set's track table and an animation fixed up against it.
class AnimFixture {
 public:
  // Loads the tracks first, because the animation stores track numbers that FixUp resolves against
  // the finished table. A number in the animation is thus a position in the list passed in.
  AnimFixture(std::vector<aw::Bytes> tracks, const aw::Bytes& anim) : anim_(anim) {
    for (aw::Bytes& t : tracks) {
      trackBytes_.push_back(std::make_unique<EngineBytes>(t));
      tracks_.push_back(AnimTrack_Load(trackBytes_.back()->data(), trackBytes_.back()->size()));
      EXPECT_NE(tracks_.back(), nullptr);
    }
    skel_ = SkelAnim_Load(anim_.data(), anim_.size());
    EXPECT_NE(skel_, nullptr);
    if (skel_) anim_exercise::FixUp(skel_, tracks_);
  }
  SkelAnim* get() const { return skel_; }

 private:
  // Owns the memory that tracks_ points into, so it must live as long as the animation is used.
  // EngineBytes can be neither copied nor moved, hence the pointers: a growing vector could not
  // hold the objects themselves.
  std::vector<std::unique_ptr<EngineBytes>> trackBytes_;
  std::vector<AnimTrack*> tracks_;
  EngineBytes anim_;
  SkelAnim* skel_ = nullptr;
};

const u32 N = aw::NO_TRACK;

TEST(SkelAnim, LoadConvertsAndRefuses) {
  // Each entry gives the bone type, then the position, rotation and scale track. NO_TRACK marks an
  // empty slot and must come through loading unchanged.
  aw::Bytes good = aw::SkelAnim(0, 0, 0x5151, 3, {{40, 0, 1, N}, {31, N, 2, 7}});
  EngineBytes bytes(good);
  SkelAnim* anim = SkelAnim_Load(bytes.data(), bytes.size());
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(SkelAnim_NumAnims(anim), 2);
  EXPECT_EQ(SkelAnim_BoneTypesHash(anim), 0x5151u);
  EXPECT_EQ(SkelAnim_BoneType(anim, 0), 40);
  EXPECT_EQ(SkelAnim_BoneType(anim, 1), 31);
  EXPECT_EQ(SkelAnim_NotetrackOffset(anim), 3u);
  EXPECT_EQ(SkelAnim_RotAnimOffset(anim, 0), 1u);
  EXPECT_EQ(SkelAnim_PosAnimOffset(anim, 1), N);
  EXPECT_EQ(SkelAnim_ScaleAnimOffset(anim, 1), 7u);
  EXPECT_EQ(SkelAnim_Sizeof(anim), 216u + 24);

  // One entry above the limit of 64, which the last check of this test shows to be accepted.
  aw::Bytes tooMany = aw::SkelAnim(0, 0, 0, N, std::vector<aw::BoneTracks>(65, {0, N, N, N}));
  aw::Bytes negative = aw::SkelAnim(0, 0, 0, N, {}, -1);
  // The cut to 200 bytes is shorter than even the 216 that the size above counts before its last
  // 24.
  const aw::Bytes refused[] = {aw::Bytes(good.begin(), good.end() - 4), aw::Bytes(good.begin(), good.begin() + 200),
                               tooMany, negative};
  for (const aw::Bytes& b : refused) {
    EngineBytes e(b);
    EXPECT_EQ(SkelAnim_Load(e.data(), e.size()), nullptr);
  }
  // 64 tracks is the most.
  EngineBytes full(aw::SkelAnim(0, 0, 0, N, std::vector<aw::BoneTracks>(64, {0, N, N, N})));
  EXPECT_NE(SkelAnim_Load(full.data(), full.size()), nullptr);
}

// The bone's tracks run from 20 to 300 and from 160 to 480 ticks, so the interval is 20 to 480.
// The notes at -500 and 900 would widen it if they counted, and the empty scale track must not
// change it.
TEST(SkelAnim, IntervalSpansTheBoneTracksOnly) {
  AnimFixture fx(
      {aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(20, Vec(0, 0, 0)), aw::LinV(300, Vec(0, 0, 0))}),
       aw::Track(ANIMKEY_LINQ14, 2, 0, {aw::LinQ14(0, 0, 0, 0x4000, 1), aw::LinQ14(0, 0, 0, 0x4000, 3)}),
       aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(-500, 0), aw::Note(900, 0)}), aw::Track(ANIMKEY_LINV, 4, 0, {})},
      aw::SkelAnim(0, 0, 0, 2, {{0, 0, 1, 3}}));
  ASSERT_NE(fx.get(), nullptr);
  EXPECT_EQ(SkelAnim_StartTime(fx.get()), 20.0f);
  EXPECT_EQ(SkelAnim_Duration(fx.get()), 460.0f);  // frames 1 and 3 are 160 and 480 ticks
  ASSERT_NE(SkelAnim_Notetrack(fx.get()), nullptr);

  // Without bone tracks the stored times 5 and 6 are replaced by an empty interval, whose start
  // lies after its end. Callers can't take the duration to be positive.
  AnimFixture none({}, aw::SkelAnim(5, 6, 0, N, {{0, N, N, N}}));
  EXPECT_EQ(none.get()->startTime, 1e7f);
  EXPECT_EQ(none.get()->endTime, -1e7f);
}

TEST(SkelAnim, AnimateFollowsTheTranslationTable) {
  // Track 0: position ramp on x; 1: rotation to z90; 2: scale ramp;
  // 3: a rotation-type track placed in a scale slot (too wide for it).
  AnimFixture fx(
      {aw::Track(ANIMKEY_LINV, 4, 0,
                 {aw::LinV(0, Vec(0, 0, 0)), aw::LinV(100, Vec(10, 0, 0)), aw::LinV(200, Vec(20, 0, 0))}),
       aw::Track(ANIMKEY_LINQ, 5, 0, {aw::LinQ(0, kIdentityQ), aw::LinQ(100, kZ90)}),
       aw::Track(ANIMKEY_LINV, 4, 0, {aw::LinV(0, Vec(1, 1, 1)), aw::LinV(100, Vec(3, 3, 3))}),
       aw::Track(ANIMKEY_LINQV, 8, 0, {aw::LinQV(0, kZ90, Vec(7, 7, 7)), aw::LinQV(100, kZ90, Vec(7, 7, 7))})},
      aw::SkelAnim(0, 0, 0, N, {{31, 0, 1, 2}, {32, 0, N, N}, {33, N, N, 3}}));
  ASSERT_NE(fx.get(), nullptr);
  Bones bones(
      aw::BoneArray(0, {B(255, Vec(5, 5, 5), kZ90, Vec(2, 2, 2)), B(0, Vec(6, 6, 6), kZ90, Vec(2, 2, 2)),
                        B(1, Vec(4, 4, 4), kIdentityQ, Vec(2, 2, 2)), B(2, Vec(3, 3, 3), kIdentityQ, Vec(9, 9, 9))}));
  ASSERT_NE(bones.get(), nullptr);
  // Indexed by bone, the value being an entry of the animation: bone 0 takes entry 0, bone 1 none,
  // bone 2 entry 1 and bone 3 entry 2.
  const short translation[] = {0, -1, 1, 2};
  // Three cursors for each of the four bones, so bone i uses 3 * i to 3 * i + 2. The 77 is a value
  // that shows whether a cursor was written.
  unsigned short cursors[12];
  for (unsigned short& c : cursors) c = 77;
  // Time 50 is halfway between the first two keys: x is 5, the turn is 45 degrees with sine of the
  // half angle 0.3827, and the scale between 1 and 3 is 2.
  BoneArray_Animate(bones.get(), fx.get(), translation, 50, cursors);

  const SkelBone* b0 = BoneArray_Bone(bones.get(), 0);
  EXPECT_NEAR(b0->position.x, 5.0f, 1e-6f);
  EXPECT_NEAR(b0->rotation.z, 0.38268343f, 1e-6f);
  EXPECT_NEAR(b0->scale.x, 2.0f, 1e-6f);
  // Translation -1: untouched, its cursors too.
  const SkelBone* b1 = BoneArray_Bone(bones.get(), 1);
  EXPECT_EQ(b1->position.x, 6.0f);
  EXPECT_EQ(b1->rotation.z, kZ90.z);
  EXPECT_EQ(cursors[3], 77);
  EXPECT_EQ(cursors[5], 77);
  // No rotation track: rotation kept; no scale track: scale (1, 1, 1).
  const SkelBone* b2 = BoneArray_Bone(bones.get(), 2);
  EXPECT_NEAR(b2->position.x, 5.0f, 1e-6f);
  EXPECT_EQ(b2->rotation.w, 1.0f);
  EXPECT_EQ(b2->scale.x, 1.0f);
  // A too-wide scale track is skipped: scale, parent and type stay whole.
  const SkelBone* b3 = BoneArray_Bone(bones.get(), 3);
  // The track's keys hold a rotation and a vector, more than the three floats of a scale. Writing
  // one here would run on into parent and type, so the slot is left as it was, without even the
  // reset to 1.
  EXPECT_EQ(b3->scale.x, 9.0f);
  EXPECT_EQ(b3->parent, 2);
  EXPECT_EQ(b3->type, 0);
  // The three-key position track stored its segment in bone 0's position cursor.
  EXPECT_EQ(cursors[1], 0);

  // A translation entry beyond the animation's tracks is no track.
  const short beyond[] = {5, 3, -1, -1};
  // The animation has entries 0 to 2, so 3 is the first index out of range. Bone 0 keeps the
  // position from the call before.
  BoneArray_Animate(bones.get(), fx.get(), beyond, 50, cursors);
  EXPECT_NEAR(BoneArray_Bone(bones.get(), 0)->position.x, 5.0f, 1e-6f);
}

// ---- Pose operations -------------------------------------------------------------

TEST(BoneArray, BlendTakesTheShortWay) {
  // A quaternion and its negative stand for the same rotation, but their plain average is zero.
  // Blend therefore negates b's rotation when the signs oppose, and it does so in b itself, so a
  // caller can't count on b staying unchanged.
  Q_t q{0.2f, 0.3f, 0.1f, 0.92736185f};
  Q_t negQ{-q.x, -q.y, -q.z, -q.w};
  Bones a(aw::BoneArray(0, {B(255, Vec(0, 0, 0), q, Vec(1, 1, 1), 5), B(0, Vec(2, 0, 0), kIdentityQ)}));
  Bones b(aw::BoneArray(0, {B(255, Vec(4, 8, 0), negQ, Vec(3, 3, 3), 6), B(0, Vec(4, 0, 0), kZ90)}));
  Bones out(aw::BoneArray(0, {B(255, Vec(0, 0, 0)), B(0, Vec(0, 0, 0))}));
  BoneArray_Blend(out.get(), a.get(), b.get(), 0.5f);
  const SkelBone* o0 = BoneArray_Bone(out.get(), 0);
  // Opposite-signed copies of one rotation blend to that rotation.
  EXPECT_NEAR(o0->rotation.x, q.x, 1e-6f);
  EXPECT_NEAR(o0->rotation.w, q.w, 1e-6f);
  EXPECT_NEAR(BoneArray_Bone(b.get(), 0)->rotation.w, q.w, 1e-6f);  // b was flipped in place
  EXPECT_EQ(o0->position.y, 4.0f);
  EXPECT_EQ(o0->scale.x, 2.0f);
  EXPECT_EQ(o0->type, 0);  // out's own type byte is left alone
  EXPECT_NEAR(BoneArray_Bone(out.get(), 1)->rotation.z, 0.38268343f, 1e-6f);
}

TEST(BoneArray, MaskCopiesAtTheEndsAndBlendsBetween) {
  Bones a(aw::BoneArray(0, {B(255, Vec(0, 0, 0)), B(0, Vec(0, 0, 0)), B(1, Vec(0, 0, 0))}));
  Bones b(aw::BoneArray(0, {B(255, Vec(2, 0, 0), kZ90), B(0, Vec(2, 0, 0), kZ90), B(1, Vec(2, 0, 0), kZ90)}));
  // Filled with 9 so that a bone the mask failed to write would show.
  Bones out(aw::BoneArray(0, {B(255, Vec(9, 9, 9)), B(0, Vec(9, 9, 9)), B(1, Vec(9, 9, 9))}));
  // One weight per bone: 0 takes a, 1 takes b, and 0.5 blends the two, putting x at 1 between 0
  // and 2.
  const f32 weights[] = {0.0f, 1.0f, 0.5f};
  BoneArray_Mask(out.get(), a.get(), b.get(), weights);
  EXPECT_EQ(BoneArray_Bone(out.get(), 0)->position.x, 0.0f);
  EXPECT_EQ(BoneArray_Bone(out.get(), 0)->rotation.w, 1.0f);
  EXPECT_EQ(BoneArray_Bone(out.get(), 1)->position.x, 2.0f);
  EXPECT_EQ(BoneArray_Bone(out.get(), 1)->rotation.z, kZ90.z);  // copied bit for bit
  EXPECT_EQ(BoneArray_Bone(out.get(), 2)->position.x, 1.0f);
  EXPECT_NEAR(BoneArray_Bone(out.get(), 2)->rotation.z, 0.38268343f, 1e-6f);
}

TEST(BoneArray, AddMultipliesRotationsOnly) {
  Bones a(aw::BoneArray(0, {B(255, Vec(1, 0, 0), kZ90)}));
  Bones b(aw::BoneArray(0, {B(255, Vec(5, 5, 5), kZ90, Vec(3, 3, 3))}));
  // The output is also the first input, so the product must be right when written in place. Two
  // quarter turns make z 1 and w 0, while b's position and scale have no effect.
  BoneArray_Add(a.get(), a.get(), b.get());
  const SkelBone* r = BoneArray_Bone(a.get(), 0);
  EXPECT_NEAR(r->rotation.z, 1.0f, 1e-6f);  // 180 degrees about z
  EXPECT_NEAR(r->rotation.w, 0.0f, 1e-6f);
  EXPECT_EQ(r->position.x, 1.0f);
  EXPECT_EQ(r->scale.x, 1.0f);
  // Order: a x b.
  Q_t qx{kH, 0, 0, kH}, want;
  Bones c(aw::BoneArray(0, {B(255, Vec(0, 0, 0), qx)}));
  Bones d(aw::BoneArray(0, {B(255, Vec(0, 0, 0), kZ90)}));
  BoneArray_Add(c.get(), c.get(), d.get());
  // Swapping the factors of these two quarter turns changes only the sign of y, so y is the
  // component that tells the order.
  Q_MulQ(&want, &qx, &kZ90);
  EXPECT_NEAR(BoneArray_Bone(c.get(), 0)->rotation.y, want.y, 1e-6f);
}

TEST(BoneArray, CopyBonesLeavesHeaderAndMarkers) {
  Bones src(aw::BoneArray(1, {B(255, Vec(1, 1, 1)), B(0, Vec(2, 2, 2)), B(1, Vec(3, 3, 3))},
                          {aw::Marker{kIdentityQ, Vec(1, 0, 0), 0}}));
  Bones small(aw::BoneArray(2, {B(255, Vec(0, 0, 0)), B(0, Vec(0, 0, 0))}, {aw::Marker{kZ90, Vec(7, 0, 0), 0}}));
  // Copying stops at the smaller pose. The count, the hash and the marker keep their own values,
  // so the target remains the skeleton it was and only its pose changes.
  BoneArray_CopyBones(small.get(), src.get());  // only two fit
  EXPECT_EQ(BoneArray_Bone(small.get(), 1)->position.x, 2.0f);
  EXPECT_EQ(small.get()->count, 2);
  EXPECT_EQ(small.get()->boneTypesHash, 2u);
  EXPECT_EQ(BoneArray_Marker(small.get(), 0)->position.x, 7.0f);
}

// ---- Limbs and the name tables --------------------------------------------------------

TEST(Limbs, LoadConvertsAndRefuses) {
  Mtx_t m;
  Mtx_QV(&m, &kZ90, &kOne);
  const u32 sets[3] = {0x111, 0x222, 0x333};
  aw::Bytes good = aw::Limbs(sets, {aw::Limb{m, 0xDEAD, 3, 5}, aw::Limb{m, 0xBEEF, 1, 2}});
  EngineBytes bytes(good);
  Limbs* limbs = Limbs_Load(bytes.data(), bytes.size());
  ASSERT_NE(limbs, nullptr);
  EXPECT_EQ(Limbs_NumLimbs(limbs), 2);
  EXPECT_EQ(Limbs_SetName(limbs, 2), 0x333u);
  const Limb* l = Limbs_Limb(limbs, 1);
  // The rotation makes this element the negative of the one mirrored across the diagonal, so a
  // matrix loaded with rows and columns swapped would fail.
  EXPECT_EQ(l->offset.m[0][1], m.m[0][1]);
  EXPECT_EQ(l->offset.m[3][2], 1.0f);
  EXPECT_EQ(l->meshUnit.raw, 0xBEEFu);
  EXPECT_EQ(l->bone, 1);
  EXPECT_EQ(l->partMask, 2);
  EngineBytes truncated(aw::Bytes(good.begin(), good.end() - 1));
  EXPECT_EQ(Limbs_Load(truncated.data(), truncated.size()), nullptr);
  EngineBytes header(aw::Bytes(good.begin(), good.begin() + 15));
  EXPECT_EQ(Limbs_Load(header.data(), header.size()), nullptr);
}

TEST(SkelBone, NamesAndTypes) {
  // Lookup minds upper and lower case. A name that is not in the table gives -1, as null does,
  // whereas "unknown" is itself an entry and gives 0.
  EXPECT_EQ(SkelBone_StringToType("l hand"), 40);
  EXPECT_EQ(SkelBone_StringToType("L Hand"), -1);
  EXPECT_EQ(SkelBone_StringToType("unknown"), 0);
  EXPECT_EQ(SkelBone_StringToType("r hand"), 59);
  EXPECT_EQ(SkelBone_StringToType("l thigh"), 75);
  EXPECT_EQ(SkelBone_StringToType("l backleg04"), 238);
  EXPECT_EQ(SkelBone_StringToType(nullptr), -1);
  char name[SKELBONE_NAME_MAX];
  SkelBone_TypeToString2(40, name);
  EXPECT_STREQ(name, "l hand");
  // A number without a name turns into "unknown", so converting it back gives 0 and not 239.
  SkelBone_TypeToString2(239, name);
  EXPECT_STREQ(name, "unknown");
  for (int i = 0; i < SKELBONE_NUM_TYPES; i++) {
    // The length must stay below the limit to leave room for the final zero in a buffer such as
    // name above.
    EXPECT_LT(strlen(apzSkelBoneNames[i]), (size_t)SKELBONE_NAME_MAX);
    EXPECT_EQ(SkelBone_StringToType(apzSkelBoneNames[i]), i) << apzSkelBoneNames[i];  // names are unique
  }
}

TEST(SkelMarker, KnownAndUnknownHashes) {
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)0x13CD95FD), 0x21);
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)0x363BD6D8), 0x89);
  // A hash that is not in the table gives 0, not -1 as an unmatched bone name does.
  EXPECT_EQ(SkelMarker_GetSkelMarker(0), 0);
  EXPECT_EQ(SkelMarker_GetSkelMarker(0x12345678), 0);
}

}  // namespace
