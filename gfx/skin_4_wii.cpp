// Skin records and the CPU skinning pass (see skin_4_wii.h).

#include "gfx/skin_4_wii.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/brixmtx.h"
#include "core/bereader.h"
#include "host/mtx.h"
#include "host/os.h"

namespace {

// Checks and converts skin images in place and deforms their vertices on the CPU. Loading walks
// the chunks twice, first to check the big-endian records and then to swap them, so a refused
// image is left unchanged. Skin4_Xform builds one matrix per bone in region 0 of a scratch buffer,
// copies the chunks in turn to regions 1 and 2, and deforms each vertex from there. Loading,
// counting and deforming share the same group order and chunk rules, so a change to the layout
// must reach all three.
constexpr u32 kHeaderSize = 96;
// Index 2, three influences, does not occur; its size in RecordSize is 0.
constexpr int kGroups[3] = {0, 1, 3};  // influence groups, in stream order

// Record size of group g (index = influences - 1).
u32 RecordSize(int g, bool normals) {
  // Group 1 without normals: 12 bytes of position, 8 of weights and two 16-bit indices make 24.
  // Group 3 with normals: 24 + 16 + 4 single-byte indices make 44.
  static const u32 plain[4] = {16, 24, 0, 32}, withN[4] = {28, 36, 0, 44};
  return normals ? withN[g] : plain[g];
}

// The length is stored in 32-byte blocks, so 3 means 96 bytes; 0 stands for a whole chunk.
u32 LastChunkBytes(const Skin4Rom_Wii* r, int g) { return r->lastBlocks[g] ? 32u * r->lastBlocks[g] : SKIN_CHUNK_SIZE; }

alignas(32) u8 gLockedCache[4 * SKIN_CHUNK_SIZE];
bool gLockedCacheOn = false;

// Floats that open a record of group g: the position, the normal, the
// weights; the bone indices follow.
u32 RecordFloats(int g, bool normals) { return (normals ? 6 : 3) + (g == 0 ? 0 : g + 1); }

// Bone indices of a big-endian record at p.
void RecordBones(const u8* p, int g, bool normals, u32* bones, u32* count) {
  HostBEReader r(p, RecordSize(g, normals), "Skin4Rom_Load");
  // For group 1 with normals this skips 4 * (6 + 2) = 32 bytes, leaving the two 16-bit indices
  // that end the 36-byte record.
  r.Skip(4ull * RecordFloats(g, normals));
  switch (g) {
    case 0:
      bones[0] = r.U32();
      *count = 1;
      break;
    case 1:
      bones[0] = r.U16();
      bones[1] = r.U16();
      *count = 2;
      break;
    default:
      for (int i = 0; i < 4; i++) bones[i] = r.U8();
      *count = 4;
      break;
  }
}

void ConvertRecord(u8* p, int g, bool normals) {
  u32 floats = RecordFloats(g, normals);
  SwapBE32Run(p, floats);
  u8* b = p + 4 * floats;
  // Group 3 needs no swap here, its indices being single bytes.
  if (g == 0)
    SwapBE32InPlace(b);
  else if (g == 1)
    SwapBE16Run(b, 2);
}

// Calls fn(record, group) for every vertex record of the image, stopping at
// the first false; false when the layout runs past size.
template <class Fn>
bool WalkRecords(u8* image, u32 size, Fn fn) {
  const Skin4Rom_Wii* r = reinterpret_cast<const Skin4Rom_Wii*>(image);
  // Read as big-endian, so the walk works only until Skin4Rom_Load has swapped the header.
  bool normals = (ReadBE32(&r->flags) & SKIN4_HAS_NORMALS) != 0;
  u64 off = kHeaderSize;
  for (int g : kGroups) {
    u32 c = r->chunks[g];
    if (!c) continue;
    u32 rec = RecordSize(g, normals);
    for (u32 k = 0; k < c; k++) {
      bool last = k + 1 == c;
      u32 bytes = last ? LastChunkBytes(r, g) : SKIN_CHUNK_SIZE;
      // Vertex counts are stored less one: a stored 0 means one vertex.
      u32 verts = (last ? r->lastVerts[g] : r->fullVerts[g]) + 1u;
      if (off + bytes > size) return HostBEReader::Refuse("Skin4Rom_Load", "chunk past the end");
      if ((u64)verts * rec > bytes) return HostBEReader::Refuse("Skin4Rom_Load", "vertices past their chunk");
      for (u32 v = 0; v < verts; v++)
        if (!fn(image + off + (u64)v * rec, g, normals)) return false;
      // Records do not span chunks; the next chunk starts after the full byte length, whatever its
      // vertices leave over.
      off += bytes;
    }
  }
  return true;
}

// Vertices are row vectors, so the translation sits in row 3 of the matrix.
void Transform(const Mtx_t* s, const f32* in, f32* out) {
  for (int c = 0; c < 3; c++) out[c] = in[0] * s->m[0][c] + in[1] * s->m[1][c] + in[2] * s->m[2][c] + s->m[3][c];
}

void Rotate(const Mtx_t* s, const f32* in, f32* out) {
  for (int c = 0; c < 3; c++) out[c] = in[0] * s->m[0][c] + in[1] * s->m[1][c] + in[2] * s->m[2][c];
}

struct Influence {
  u32 bone;
  f32 weight;
};

// Deforms one host-order record.
void Deform(const u8* rec, int g, bool normals, const Mtx_t* mtx, V_t* pos, V_t* nrm) {
  const f32* f = reinterpret_cast<const f32*>(rec);
  const f32* p = f;
  const f32* n = normals ? f + 3 : nullptr;
  const u8* tail = rec + 4 * (normals ? 6 : 3);
  Influence inf[4];
  u32 count;
  if (g == 0) {
    memcpy(&inf[0].bone, tail, 4);
    inf[0].weight = 1.0f;
    count = 1;
  } else {
    count = g == 1 ? 2 : 4;
    const f32* w = reinterpret_cast<const f32*>(tail);
    const u8* b = tail + 4 * count;
    for (u32 i = 0; i < count; i++) {
      inf[i].weight = w[i];
      if (g == 1) {
        u16 v;
        memcpy(&v, b + 2 * i, 2);
        inf[i].bone = v;
      } else {
        inf[i].bone = b[i];
      }
    }
  }
  f32 sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, t[3];
  for (u32 i = 0; i < count; i++) {
    const Mtx_t* s = &mtx[inf[i].bone];
    Transform(s, p, t);
    // Weights are used as stored, not normalised: weights 0.75 and 0.25 on x values 4 and 8 give 3
    // + 2 = 5. A single-bone record takes the result unweighted.
    for (int c = 0; c < 3; c++) sp[c] += g == 0 ? t[c] : inf[i].weight * t[c];
    if (!n) continue;
    Rotate(s, n, t);
    for (int c = 0; c < 3; c++) sn[c] += g == 0 ? t[c] : inf[i].weight * t[c];
  }
  *pos = V_t{sp[0], sp[1], sp[2]};
  if (n && nrm) {
    Vec v{sn[0], sn[1], sn[2]};
    // Blending and scaling matrices change the length of a normal, so it is made unit length
    // again.
    PSVECNormalize(&v, &v);
    *nrm = V_t{v.x, v.y, v.z};
  }
}

}  // namespace

Skin4Rom_Wii* Skin4Rom_Load(void* image, u32 size) {
  uintptr_t a = reinterpret_cast<uintptr_t>(image);
  // Floats and words are read and swapped in place, which needs 4-byte alignment.
  if (!image || (a & 3)) return HostBEReader::Refuse("Skin4Rom_Load", "image missing or misaligned"), nullptr;
  if (size < kHeaderSize) return HostBEReader::Refuse("Skin4Rom_Load", "image too small"), nullptr;
  if ((u64)a + size > 0xFFFFFFFFull)
    return HostBEReader::Refuse("Skin4Rom_Load", "image outside the engine's memory"), nullptr;
  u8* p = static_cast<u8*>(image);
  bool ok = WalkRecords(p, size, [](u8* rec, int g, bool normals) {
    u32 bones[4], n;
    RecordBones(rec, g, normals, bones, &n);
    for (u32 i = 0; i < n; i++)
      if (bones[i] >= SKIN_MAX_BONES) return HostBEReader::Refuse("Skin4Rom_Load", "bone index past the 64 matrices");
    return true;
  });
  if (!ok) return nullptr;
  // Its result can be ignored: the first walk passed the same layout, and converting records
  // leaves the header that describes it alone.
  WalkRecords(p, size, [](u8* rec, int g, bool normals) {
    ConvertRecord(rec, g, normals);
    return true;
  });
  // Must come after both walks, which read the flags as big-endian. The 20 words are the first 80
  // of the 96 header bytes; the other 16 stay as they are.
  SwapBE32Run(p, 16 + 4);  // base matrix, vertex address, flags, unused words
  Skin4Rom_Wii* rom = static_cast<Skin4Rom_Wii*>(image);
  Skin4Rom_FixPtrs(rom);
  return rom;
}

// Sets an absolute address, so it has to be run again if the image is moved.
void Skin4Rom_FixPtrs(Skin4Rom_Wii* rom) { rom->vertices = reinterpret_cast<u8*>(rom) + kHeaderSize; }

// The number of positions Skin4_Xform writes. With 3 chunks, fullVerts 99 and lastVerts 9, a group
// adds 2 * 100 + 10 = 210.
u32 Skin4Rom_NumVerts(const Skin4Rom_Wii* r) {
  u32 n = 0;
  for (int g : kGroups)
    if (r->chunks[g]) n += (r->chunks[g] - 1u) * (r->fullVerts[g] + 1u) + r->lastVerts[g] + 1u;
  return n;
}

// Keeps both pointers without copying, so the skin record and the inverse bind matrices must
// outlive the result, which is null when memory runs out.
Skin4* Skin4_New(const Skin4Rom_Wii* rom, const Mtx_t* inverseBind) {
  Skin4* s = static_cast<Skin4*>(_Mem_AllocAlign(sizeof(Skin4), 4));
  if (s) *s = Skin4{inverseBind, rom};
  return s;
}

void Skin4_Delete(Skin4* skin) { Mem_Free(skin); }

bool IsLockedCacheEnabled() { return gLockedCacheOn; }

void LockedCacheEnable() {
  if (gLockedCacheOn) return;
  memset(gLockedCache, 0, sizeof(gLockedCache));
  gLockedCacheOn = true;
}

void* LockedCacheGetRegion(int i) { return gLockedCache + SKIN_CHUNK_SIZE * (u32)(i & 3); }

// Transfers complete at once on the host.
void LockedCacheWait(u32) {}

void Skin4_Xform(Skin4* skin, u32 bones, const Mtx_t* pose, V_t* positions, V_t* normals) {
  if (!IsLockedCacheEnabled()) LockedCacheEnable();
  LockedCacheWait(0);
  const Skin4Rom_Wii* r = skin->rom;
  // The count must still cover each index the records use; a higher index would read a matrix this
  // call did not write.
  if (bones > SKIN_MAX_BONES) bones = SKIN_MAX_BONES;
  Mtx_t* mtx = static_cast<Mtx_t*>(LockedCacheGetRegion(0));
  for (u32 i = 0; i < bones; i++) {
    Mtx_t t;
    // With row vectors the product applies from left to right: base, inverse bind, then the bone's
    // pose.
    PSMTX44Concat(r->base.m, skin->inverseBind[i].m, t.m);
    PSMTX44Concat(t.m, pose[i].m, mtx[i].m);
  }
  bool hasNormals = (r->flags & SKIN4_HAS_NORMALS) != 0;
  const u8* data = r->vertices;
  int buffer = 1;
  for (int g : kGroups) {
    u32 c = r->chunks[g];
    if (!c) continue;
    u32 rec = RecordSize(g, hasNormals);
    for (u32 k = 0; k < c; k++) {
      bool last = k + 1 == c;
      u32 bytes = last ? LastChunkBytes(r, g) : SKIN_CHUNK_SIZE;
      u32 verts = (last ? r->lastVerts[g] : r->fullVerts[g]) + 1u;
      u8* chunk = static_cast<u8*>(LockedCacheGetRegion(buffer));
      memcpy(chunk, data, bytes);
      // Alternates 1, 2, 1 and so never reaches region 0, where the matrices are.
      buffer = 3 - buffer;
      for (u32 v = 0; v < verts; v++) {
        Deform(chunk + v * rec, g, hasNormals, mtx, positions++, normals);
        // Positions advance with each vertex, normals only if the skin has them; otherwise the
        // caller's array is left untouched.
        if (normals && hasNormals) normals++;
      }
      data += bytes;
    }
  }
}
