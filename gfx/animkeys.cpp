// Animation key interpolators, the per-type tables and the key conversion
// from disc order. Interpolators compute in single precision, as baked data
// expects; derivatives are with respect to the fraction, not to time.

#include "gfx/animkeys.h"

#include "core/brixisect.h"
#include "core/brixquat.h"
#include "core/brixvect.h"
#include "core/byteorder.h"

namespace {

// Maps 32767 to exactly 1.0; -32768 comes out a hair below -1. The 8-bit scale does the same with
// 127.
constexpr f32 kQ16Scale = 1.0f / 32767.0f;
constexpr f32 kQ8Scale = 1.0f / 127.0f;

// Views the key's words in place as a record of type K. Nothing checks the match, so the caller
// must have chosen K by the track's key type, and the key must already be in host byte order.
template <class K>
const K* Key(const f32* p) {
  return reinterpret_cast<const K*>(p);
}

void OutV(f32* out, const V_t& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

void OutQ(f32* out, const Q_t& q) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

void SlerpOut(f32 f, const Q_t& a, const Q_t& b, f32* out) {
  Q_t q;
  Q_Slerp(&q, &a, &b, f);
  OutQ(out, q);
}

// The four points of a cubic Bezier segment.
struct Cubic {
  V_t p0, c1, c2, p1;
};

// Tangent form: the control points lie a third of the segment's duration
// along a's out-tangent and b's in-tangent (added, not subtracted).
Cubic BezVCubic(const f32* a, const f32* b) {
  const KeyBezV* ka = Key<KeyBezV>(a);
  const KeyBezV* kb = Key<KeyBezV>(b);
  // Tangents are rates per unit of key time, so a third of the duration turns them into offsets.
  // With keys at times 0 and 30, k is 10 and an out-tangent of (1, 0, 0) puts c1 ten units along x
  // from a. Keys at the same time give k = 0, and the control points fall onto the end values.
  f32 k = (kb->time - ka->time) / 3.0f;
  Cubic c;
  c.p0 = ka->value;
  c.p1 = kb->value;
  V_AddVK(&c.c1, &ka->value, &ka->outTangent, k);
  V_AddVK(&c.c2, &kb->value, &kb->inTangent, k);
  return c;
}

// These keys store their control points as absolute positions, so the key times play no part in
// the shape.
Cubic SplVCubic(const f32* a, const f32* b) {
  const KeySplV* ka = Key<KeySplV>(a);
  const KeySplV* kb = Key<KeySplV>(b);
  return Cubic{ka->value, ka->outControl, kb->inControl, kb->value};
}

// Bernstein form: f = 0 gives p0 and f = 1 gives p1. At f = 0.5 the weights are 1/8, 3/8, 3/8 and
// 1/8.
f32 CubicValue(f32 f, f32 p0, f32 c1, f32 c2, f32 p1) {
  f32 s = 1.0f - f;
  return s * s * s * p0 + 3.0f * f * s * s * c1 + 3.0f * f * f * s * c2 + f * f * f * p1;
}

// At f = 0 this is 3 * (c1 - p0). For a tangent-form key that equals the duration times the
// out-tangent, so a caller wanting a rate per unit of time must divide by the segment's duration.
f32 CubicD1(f32 f, f32 p0, f32 c1, f32 c2, f32 p1) {
  f32 s = 1.0f - f;
  return 3.0f * s * s * (c1 - p0) + 6.0f * s * f * (c2 - c1) + 3.0f * f * f * (p1 - c2);
}

// Linear in f, from 6 * (p0 - 2 * c1 + c2) at the start to 6 * (c1 - 2 * c2 + p1) at the end.
f32 CubicD2(f32 f, f32 p0, f32 c1, f32 c2, f32 p1) {
  return 6.0f * (p0 - 2.0f * c1 + c2) + 6.0f * f * (-p0 + 3.0f * c1 - 3.0f * c2 + p1);
}

// One signature for both curve families, though the four points differ: Bezier functions take end,
// control, control, end, while the Catmull-Rom ones take neighbour, end, end, neighbour. Pair each
// function with its own Out helper.
typedef f32 (*CubicFn)(f32, f32, f32, f32, f32);

void CubicOut(CubicFn fn, f32 f, const Cubic& c, f32* out) {
  out[0] = fn(f, c.p0.x, c.c1.x, c.c2.x, c.p1.x);
  out[1] = fn(f, c.p0.y, c.c1.y, c.c2.y, c.p1.y);
  out[2] = fn(f, c.p0.z, c.c1.z, c.c2.z, c.p1.z);
}

// Catmull-Rom: the curve runs from p0 to p1, and pm and p2 only shape it. Points 0, 1, 2, 3 at f =
// 0.5 give 1.5.
f32 CatValue(f32 f, f32 pm, f32 p0, f32 p1, f32 p2) {
  return 0.5f * (2.0f * p0 + f * (p1 - pm) + f * f * (2.0f * pm - 5.0f * p0 + 4.0f * p1 - p2) +
                 f * f * f * (-pm + 3.0f * p0 - 3.0f * p1 + p2));
}

// The slope is (p1 - pm) / 2 at f = 0 and (p2 - p0) / 2 at f = 1, so adjoining segments agree at
// their shared key as long as the stored neighbours match the real ones.
f32 CatD1(f32 f, f32 pm, f32 p0, f32 p1, f32 p2) {
  return 0.5f * (p1 - pm) + f * (2.0f * pm - 5.0f * p0 + 4.0f * p1 - p2) +
         1.5f * f * f * (-pm + 3.0f * p0 - 3.0f * p1 + p2);
}

// The outer points come from the keys themselves, a's previous and b's next, so two keys are
// enough and no lookup beyond the segment is needed at the ends of a track.
void CatOut(CubicFn fn, f32 f, const f32* a, const f32* b, f32* out) {
  const KeyCatV* ka = Key<KeyCatV>(a);
  const KeyCatV* kb = Key<KeyCatV>(b);
  out[0] = fn(f, ka->previous.x, ka->value.x, kb->value.x, kb->next.x);
  out[1] = fn(f, ka->previous.y, ka->value.y, kb->value.y, kb->next.y);
  out[2] = fn(f, ka->previous.z, ka->value.z, kb->value.z, kb->next.z);
}

// Squared distance to the chord between two key values and the time there.
void ChordClosest(const V_t* point, const V_t& va, const V_t& vb, f32 ta, f32 tb, f32* dist, f32* time) {
  // Fraction along the chord, 0 at va and 1 at vb. It is mapped linearly to time: 0.25 between
  // times 10 and 20 gives 12.5.
  f32 u = 0.0f;
  *dist = Dist_PointSegment(&va, &vb, point, &u);
  *time = ta + u * (tb - ta);
}

void Swap16(u8* p) { SwapBE16InPlace(p); }
void Swap32(u8* p) { SwapBE32InPlace(p); }

}  // namespace

// ---- Value interpolators -------------------------------------------------------

void KeyLinF_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  f32 va = Key<KeyLinF>(a)->value;
  out[0] = va + f * (Key<KeyLinF>(b)->value - va);
}

void KeyLinV_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  V_t v;
  V_Lerp(&v, &Key<KeyLinV>(a)->value, &Key<KeyLinV>(b)->value, f);
  OutV(out, v);
}

// The slope of a straight segment is the same everywhere, so the fraction is ignored and the
// result is simply b minus a.
void KeyLinV_InterpD(f32, const f32* a, const f32* b, f32* out) {
  V_t v;
  V_SubV(&v, &Key<KeyLinV>(b)->value, &Key<KeyLinV>(a)->value);
  OutV(out, v);
}

void KeyLinQ_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  SlerpOut(f, Key<KeyLinQ>(a)->rotation, Key<KeyLinQ>(b)->rotation, out);
}

// Writes seven floats, rotation first and position from out[4]. AnimCtrl2::Update relies on this
// order when it copies just the leading quaternion.
void KeyLinQV_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  const KeyLinQV* ka = Key<KeyLinQV>(a);
  const KeyLinQV* kb = Key<KeyLinQV>(b);
  SlerpOut(f, ka->rotation, kb->rotation, out);
  V_t v;
  V_Lerp(&v, &ka->position, &kb->position, f);
  OutV(out + 4, v);
}

void KeyBezF_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  const KeyBezF* ka = Key<KeyBezF>(a);
  const KeyBezF* kb = Key<KeyBezF>(b);
  f32 k = (kb->time - ka->time) / 3.0f;
  out[0] = CubicValue(f, ka->value, ka->value + k * ka->outTangent, kb->value + k * kb->inTangent, kb->value);
}

void KeyBezV_Interp(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicValue, f, BezVCubic(a, b), out); }
void KeyBezV_InterpD(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicD1, f, BezVCubic(a, b), out); }
void KeyBezV_InterpD2(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicD2, f, BezVCubic(a, b), out); }

// A plain slerp between the two rotations; nothing else in the keys affects the result.
void KeyTcbQ_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  SlerpOut(f, Key<KeyTcbQ>(a)->rotation, Key<KeyTcbQ>(b)->rotation, out);
}

void KeySplV_Interp(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicValue, f, SplVCubic(a, b), out); }
void KeySplV_InterpD(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicD1, f, SplVCubic(a, b), out); }
void KeySplV_InterpD2(f32 f, const f32* a, const f32* b, f32* out) { CubicOut(CubicD2, f, SplVCubic(a, b), out); }

// Leaves out untouched, so a caller must not read a value after it.
void KeyNote_Interp(f32, const f32*, const f32*, f32*) {}  // empty on purpose: notes are events

// Each component is scaled on its own and the result is not renormalised, so its length is only
// close to one.
void KeyLinQ16_Decode(const f32* key, Q_t* q) {
  const KeyLinQ16* k = Key<KeyLinQ16>(key);
  *q = Q_t{k->x * kQ16Scale, k->y * kQ16Scale, k->z * kQ16Scale, k->w * kQ16Scale};
}

void KeyLinQ8_Decode(const f32* key, Q_t* q) {
  const KeyLinQ8* k = Key<KeyLinQ8>(key);
  *q = Q_t{k->x * kQ8Scale, k->y * kQ8Scale, k->z * kQ8Scale, k->w * kQ8Scale};
}

void KeyLinQ14_Decode(const f32* key, Q_t* q) {
  const KeyLinQ14* k = Key<KeyLinQ14>(key);
  u32 lowX = (u16)k->x & 3u, lowY = (u16)k->y & 3u, lowZ = (u16)k->z & 3u;
  // Rebuilds w from wHigh as the top byte and the two low bits of x, y and z as bits 7 to 2; bits
  // 1 and 0 stay zero. With wHigh 0x7F and all the low bits set, w is 0x7FFC, about 0.9999. The
  // cast to s16 below restores the sign. The borrowed bits also stay in x, y and z, an error of at
  // most 3/32767 each.
  u16 w = (u16)((k->wHigh << 8) | (lowX << 6) | (lowY << 4) | (lowZ << 2));
  *q = Q_t{k->x * kQ16Scale, k->y * kQ16Scale, k->z * kQ16Scale, (s16)w * kQ16Scale};
}

void KeyLinQ16_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  Q_t qa, qb;
  KeyLinQ16_Decode(a, &qa);
  KeyLinQ16_Decode(b, &qb);
  SlerpOut(f, qa, qb, out);
}

void KeyLinQ8_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  Q_t qa, qb;
  KeyLinQ8_Decode(a, &qa);
  KeyLinQ8_Decode(b, &qb);
  SlerpOut(f, qa, qb, out);
}

void KeyLinQ14_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  Q_t qa, qb;
  KeyLinQ14_Decode(a, &qa);
  KeyLinQ14_Decode(b, &qb);
  SlerpOut(f, qa, qb, out);
}

void KeyCatV_Interp(f32 f, const f32* a, const f32* b, f32* out) { CatOut(CatValue, f, a, b, out); }
void KeyCatV_InterpD(f32 f, const f32* a, const f32* b, f32* out) { CatOut(CatD1, f, a, b, out); }

void KeyStpV_Interp(f32 f, const f32* a, const f32* b, f32* out) {
  // Holds a's value for the whole segment and changes to b's only at exactly 1; f = 0.999 still
  // gives a.
  OutV(out, f == 1.0f ? Key<KeyStpV>(b)->value : Key<KeyStpV>(a)->value);
}

// Measures against the straight line between the key values, not the curve. Tangents are ignored,
// so distance and time are approximate where the segment bends.
void KeyBezV_FindClosest(const V_t* point, const f32* a, const f32* b, f32* dist, f32* time) {
  const KeyBezV* ka = Key<KeyBezV>(a);
  const KeyBezV* kb = Key<KeyBezV>(b);
  ChordClosest(point, ka->value, kb->value, ka->time, kb->time, dist, time);
}

void KeySplV_FindClosest(const V_t* point, const f32* a, const f32* b, f32* dist, f32* time) {
  const KeySplV* ka = Key<KeySplV>(a);
  const KeySplV* kb = Key<KeySplV>(b);
  ChordClosest(point, ka->value, kb->value, ka->time, kb->time, dist, time);
}

// ---- Tables ------------------------------------------------------------------------

const AnimKeyInterpolators AnimKey_aInterpolators[ANIMKEY_NUM_TYPES] = {
    {KeyLinF_Interp, nullptr, nullptr},                   // 0
    {KeyLinV_Interp, KeyLinV_InterpD, nullptr},           // 1
    {KeyLinQ_Interp, nullptr, nullptr},                   // 2
    {KeyLinQV_Interp, nullptr, nullptr},                  // 3
    {KeyBezF_Interp, nullptr, nullptr},                   // 4
    {KeyBezV_Interp, KeyBezV_InterpD, KeyBezV_InterpD2},  // 5
    {nullptr, nullptr, nullptr},                          // 6
    {nullptr, nullptr, nullptr},                          // 7
    {KeyTcbQ_Interp, nullptr, nullptr},                   // 8
    {KeySplV_Interp, KeySplV_InterpD, KeySplV_InterpD2},  // 9
    {KeyNote_Interp, nullptr, nullptr},                   // 10
    {KeyLinQ16_Interp, nullptr, nullptr},                 // 11
    {KeyLinV_Interp, KeyLinV_InterpD, nullptr},           // 12
    {KeyBezV_Interp, nullptr, nullptr},                   // 13
    {KeyLinQ8_Interp, nullptr, nullptr},                  // 14
    {KeyCatV_Interp, KeyCatV_InterpD, nullptr},           // 15
    {KeyLinQ14_Interp, nullptr, nullptr},                 // 16
    {KeyStpV_Interp, nullptr, nullptr},                   // 17
};

// Indexed by key type; only types 5 and 9 have a search. Type 13 shares type 5's value
// interpolator but has no entry here.
const AnimKeyFindClosest_t AnimKey_aFindClosest[ANIMKEY_NUM_TYPES] = {
    nullptr, nullptr,
    nullptr, nullptr,
    nullptr, KeyBezV_FindClosest,
    nullptr, nullptr,
    nullptr, KeySplV_FindClosest,
    nullptr, nullptr,
    nullptr, nullptr,
    nullptr, nullptr,
    nullptr, nullptr,
};

namespace {

struct KeyTypeInfo {
  u8 numFloats;  // value width
  u8 minWords;   // words evaluation reads
};

// Indexed by key type and kept in step with AnimKey_aInterpolators: numFloats must equal what the
// value interpolator writes, since it tells callers the width. Seven, for type 3, is the widest.
// Packed rotations need fewer words than they produce floats: type 11 fits four components and a
// time in three words.
const KeyTypeInfo kKeyTypeInfo[ANIMKEY_NUM_TYPES] = {
    {1, 2},   // 0 KeyLinF
    {3, 4},   // 1 KeyLinV
    {4, 5},   // 2 KeyLinQ
    {7, 8},   // 3 KeyLinQV
    {1, 4},   // 4 KeyBezF
    {3, 10},  // 5 KeyBezV
    {0, 1},   // 6: a time only
    {0, 1},   // 7: a time only
    {4, 10},  // 8 KeyTcbQ
    {3, 10},  // 9 KeySplV
    {0, 9},   // 10 KeyNote
    {4, 3},   // 11 KeyLinQ16
    {3, 4},   // 12 as 1
    {3, 10},  // 13 as 5
    {4, 2},   // 14 KeyLinQ8
    {3, 10},  // 15 KeyCatV
    {4, 2},   // 16 KeyLinQ14
    {3, 4},   // 17 KeyStpV
};

}  // namespace

// Null for types past the table and also for types 6 and 7, which carry no value, so callers must
// test the result.
AnimKeyInterp_t AnimKeyType_Interpolator(AnimKeyType_t type) {
  return type < ANIMKEY_NUM_TYPES ? AnimKey_aInterpolators[type].value : nullptr;
}

AnimKeyInterp_t AnimKeyType_InterpolatorD(AnimKeyType_t type) {
  return type < ANIMKEY_NUM_TYPES ? AnimKey_aInterpolators[type].d1 : nullptr;
}

AnimKeyInterp_t AnimKeyType_InterpolatorD2(AnimKeyType_t type) {
  return type < ANIMKEY_NUM_TYPES ? AnimKey_aInterpolators[type].d2 : nullptr;
}

AnimKeyFindClosest_t AnimKeyType_FindClosest(AnimKeyType_t type) {
  return type < ANIMKEY_NUM_TYPES ? AnimKey_aFindClosest[type] : nullptr;
}

// 0 means either an unknown type or one without a value (6, 7 and 10). AnimKeyType_MinWords tells
// them apart, as it gives 0 only for an unknown type.
int AnimKeyType_NumFloats(AnimKeyType_t type) { return type < ANIMKEY_NUM_TYPES ? kKeyTypeInfo[type].numFloats : 0; }

int AnimKeyType_MinWords(AnimKeyType_t type) { return type < ANIMKEY_NUM_TYPES ? kKeyTypeInfo[type].minWords : 0; }

f32 AnimKey_Time(AnimKeyType_t type, const f32* key) {
  // This packed key has no float time in its first word; its frame number is scaled to ticks
  // instead, so reading key[0] would give garbage.
  if (type == ANIMKEY_LINQ14) return (f32)Key<KeyLinQ14>(key)->frame * ANIM_TICKS_PER_FRAME;
  return key[0];
}

// Converts one key in place and must run just once per key, since on a little-endian host a second
// pass would swap it back. The typed prefix is converted whatever the stride, so strideWords must
// be at least the type's minWords.
void AnimKey_FromBE(AnimKeyType_t type, void* key, int strideWords) {
  u8* k = static_cast<u8*>(key);
  int done = 0;  // bytes converted by the typed prefix
  switch (type) {
    case ANIMKEY_LINQ16:
      Swap32(k);
      for (int i = 4; i < 12; i += 2) Swap16(k + i);
      done = 12;
      break;
    case ANIMKEY_LINQ8:
      Swap32(k);
      // The four components are single bytes with no order to change; done skips them so the loop
      // below does not reverse them.
      done = 8;
      break;
    case ANIMKEY_LINQ14:
      // Only the three 16-bit fields are swapped; bytes 6 and 7 stay as they are.
      for (int i = 0; i < 6; i += 2) Swap16(k + i);
      done = 8;
      break;
    default: break;  // every other key is made of 32-bit fields
  }
  // Words beyond the typed prefix are taken as 32-bit fields. A type 11 key with a stride of five
  // words gets the words at bytes 12 and 16 swapped here.
  for (int off = done; off < strideWords * 4; off += 4) Swap32(k + off);
}
