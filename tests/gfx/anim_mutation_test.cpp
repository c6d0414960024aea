// Mutation sweep: valid baked records from the writer with bytes changed at
// random (fixed seeds), run through every loader and evaluation. Nothing
// may fault; refused images stay unchanged (see anim_exercise.h).

#include <random>

#include "anim_exercise.h"
#include "anim_test_util.h"

namespace aw = AnimWriter;

namespace {

aw::Bytes Cat(std::initializer_list<aw::Bytes> parts) {
  aw::Bytes out;
  for (const aw::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Puts the length of b in front of it as two big-endian bytes, so that several records can follow
// one another in one seed. The size is cast to u16, so b must stay below 65536 bytes.
aw::Bytes Sized(const aw::Bytes& b) {
  aw::Bytes out(2);
  WriteBE16(out.data(), (u16)b.size());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Builds valid images that start with a byte telling the kind of record behind it: 0 for a track,
// 1 for a bone array, 2 for an animation with its tracks, 3 for limbs. The sweep leaves that byte
// alone, so a mutated seed keeps its kind.
std::vector<aw::Bytes> Seeds() {
  const V_t z{0, 0, 0};
  aw::Bytes params(16);
  WriteBEF32(&params[0], 50);
  WriteBEF32(&params[4], 150);
  WriteBEF32(&params[8], -20);
  params[14] = 2;
  std::vector<aw::Bytes> tracks = {
      aw::Track(
          ANIMKEY_BEZV, 10, 0x05,
          {aw::BezV(0, z, z, Vec(0, 0, 0)), aw::BezV(100, z, z, Vec(1, 0, 0)), aw::BezV(200, z, z, Vec(2, 1, 0))}),
      aw::Track(ANIMKEY_SPLV, 13, 0x25,
                {aw::SplVN(0, z, z, z, Vec(0, 1, 0)), aw::SplVN(80, Vec(3, 0, 0), z, z, Vec(1, 0, 0)),
                 aw::SplVN(90, Vec(4, 0, 0), z, z, Vec(1, 0, 0))}),
      aw::Track(ANIMKEY_LINQ14, 2, 0, {aw::LinQ14(1, 2, 3, 0x4000, 0), aw::LinQ14(3, 2, 1, 0x4000, 4)}),
      aw::Track(ANIMKEY_LINQ16, 3, 0x01, {aw::LinQ16(0, 1, 2, 3, 4), aw::LinQ16(9, 4, 3, 2, 1)}),
      aw::Track(ANIMKEY_NOTE, 9, 0, {aw::Note(10, 0x201, 0x1234), aw::Note(60, 0x800)}),
      aw::Track(ANIMKEY_CATV, 10, 0x04, {aw::CatV(0, z, z, z), aw::CatV(5, Vec(1, 1, 1), z, z)}),
      aw::Track(ANIMKEY_LINQV, 8, 0, {aw::LinQV(0, kIdentityQ, z), aw::LinQV(50, kIdentityQ, Vec(1, 0, 0))}),
  };
  std::vector<aw::Bytes> seeds;
  for (const aw::Bytes& t : tracks) seeds.push_back(Cat({{0}, params, t}));
  seeds.push_back(Cat({{1, 128},
                       aw::BoneArray(1,
                                     {aw::Bone{kIdentityQ, z, Vec(1, 1, 1), 255, 0},
                                      aw::Bone{kIdentityQ, Vec(1, 0, 0), Vec(1, 1, 1), 0, 40},
                                      aw::Bone{kIdentityQ, Vec(0, 1, 0), Vec(2, 1, 1), 1, 41}},
                                     {aw::Marker{kIdentityQ, z, 2}}, 4, 2)}));
  const u32 N = aw::NO_TRACK;
  // The track numbers are positions in tracks, so they hold only while the Sized list below keeps
  // the same order. Number 4 is the note track, and the first bone's scale slot names number 2, a
  // rotation track.
  aw::Bytes anim = aw::SkelAnim(0, 0, 9, 4, {{31, 0, 3, 2}, {32, 1, 2, 6}, {33, N, 6, 5}});
  aw::Bytes table = {0, 1, 2, 0xFF, 40, 3};
  seeds.push_back(Cat({{2},
                       Sized(anim),
                       Sized(tracks[0]),
                       Sized(tracks[1]),
                       Sized(tracks[2]),
                       Sized(tracks[3]),
                       Sized(tracks[4]),
                       Sized(tracks[5]),
                       Sized(tracks[6]),
                       table}));
  Mtx_t m{};
  const u32 sets[3] = {1, 2, 3};
  seeds.push_back(Cat({{3}, aw::Limbs(sets, {aw::Limb{m, 5, 1, 1}, aw::Limb{m, 6, 2, 4}})}));
  return seeds;
}

TEST(AnimMutation, LoadersAndEvaluationSurviveCorruptRecords) {
  bool wasChecking = Mem_HostSetChecking(true);
  // One generator runs on through all the seeds, so adding or reordering a seed changes the
  // mutations of those after it.
  std::mt19937 rng(20240601);
  for (const aw::Bytes& seed : Seeds()) {
    anim_exercise::Exercise(seed.data(), seed.size());
    for (int round = 0; round < 400; round++) {
      aw::Bytes b = seed;
      int edits = 1 + (int)(rng() % 4);
      for (int e = 0; e < edits; e++) {
        // Offsets start at 1 to spare the kind byte: with 10 bytes, at is 1 to 9. A single byte
        // would mean a remainder by zero, hence the break below once a cut leaves fewer than two.
        size_t at = 1 + rng() % (b.size() - 1);
        switch (rng() % 3) {
          case 0: b[at] = (u8)rng(); break;
          case 1: b[at] ^= (u8)(1u << (rng() % 8)); break;
          default: b.resize(at); break;  // truncate
        }
        if (b.size() < 2) break;
      }
      anim_exercise::Exercise(b.data(), b.size());
    }
  }
  Mem_HostSetChecking(wasChecking);
  EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
}

}  // namespace
