// Track loading, the key search with its wrap and clamp rules, evaluation
// and the two geometric queries on curve tracks.
//
// A time is before the first key when t < t0 and after the last when
// t >= tN. Wrapping maps it into the span with fmod; clamping pins it to the
// end key. Equal key times give a non-finite fraction, never a fault.

#include "gfx/animtrack.h"

#include <algorithm>
#include <cmath>

#include "core/brixvect.h"
#include "core/byteorder.h"

namespace {

// Turns a big-endian track image into keys usable in place and evaluates them by time. Evaluation
// goes through AnimTrack_Slice, which fits the time to the key span and picks two keys and a
// fraction; the key type's interpolator then blends them. The caller's cursor carries the last
// segment from one call to the next, so a small step in time needs a short search. The sphere and
// closest-point queries walk the segments themselves. AnimTrack_Load must come first, because the
// other track functions read the header and keys unchecked.
bool WrapsBefore(const AnimTrack* track) { return (track->flags & ANIMTRACK_BEFORE_MASK) != 0; }
bool WrapsAfter(const AnimTrack* track) { return ((track->flags >> ANIMTRACK_AFTER_SHIFT) & 3) != 0; }

// Slices at a copy of time (the derivative forms take the time by value).
f32 SliceAndCall(const AnimTrack* track, unsigned short* cursor, f32* time, f32* out, AnimKeyInterp_t fn) {
  // Without this return an empty track would pass null keys to fn, as Slice leaves both pointers
  // unset. The cursor is not touched either.
  if (!fn || track->count == 0) return 0.0f;
  f32 fraction = 0.0f;
  const f32* a = nullptr;
  const f32* b = nullptr;
  *cursor = (unsigned short)AnimTrack_Slice(track, *cursor, time, &fraction, &a, &b);
  fn(fraction, a, b, out);
  return fraction;
}

// Byte offset of the point a closest-point query measures on a key.
int CurvePointOffset(AnimKeyType_t type) { return type == ANIMKEY_BEZV ? 28 : 4; }

// The offset is in bytes from the start of the key, so 4 means word 1 and 28 means word 7.
const V_t* KeyPoint(const AnimTrack* track, int i, int offset) {
  return reinterpret_cast<const V_t*>(reinterpret_cast<const u8*>(AnimTrack_Key(track, i)) + offset);
}

}  // namespace

AnimTrack* AnimTrack_Load(void* data, u32 size) {
  // The size test must come before the subtraction below, which would wrap around for a block
  // smaller than the header.
  if (!data || (reinterpret_cast<uintptr_t>(data) & 3) != 0 || size < sizeof(AnimTrack)) return nullptr;
  u8* p = static_cast<u8*>(data);
  u8 type = p[0], stride = p[1];
  u32 count = ReadBE16(p + 4);
  if (type >= ANIMKEY_NUM_TYPES || stride < AnimKeyType_MinWords((AnimKeyType_t)type)) return nullptr;
  // For example, 10 keys of 4 words need 160 bytes, so the block must hold at least 168.
  if ((u64)count * stride * 4 > size - sizeof(AnimTrack)) return nullptr;
  // Conversion starts only once every check has passed, which keeps a rejected block unchanged. On
  // a little-endian host a second load of the same block would swap it back, so load each block
  // once.
  SwapBE16InPlace(p + 4);
  u8* keys = p + sizeof(AnimTrack);
  for (u32 i = 0; i < count; i++) AnimKey_FromBE((AnimKeyType_t)type, keys + 4u * stride * i, stride);
  return reinterpret_cast<AnimTrack*>(data);
}

u32 AnimTrack_Sizeof(const AnimTrack* track) { return (u32)sizeof(AnimTrack) + 4u * track->stride * track->count; }

const char* AnimTrack_HostKeyFault(const AnimTrack* track) {
  const AnimKeyType_t type = AnimTrack_Type(track);
  // Types whose evaluated words are all floats (the rest hold integers).
  const bool floats = type != ANIMKEY_TYPE6 && type != ANIMKEY_TYPE7 && type != ANIMKEY_NOTE &&
                      type != ANIMKEY_LINQ16 && type != ANIMKEY_LINQ8 && type != ANIMKEY_LINQ14;
  for (int i = 0; i < track->count; i++) {
    const f32 t = AnimTrack_KeyTime(track, i);
    if (!std::isfinite(t)) return "a key time that is not a finite number";
    // Written as a negated greater-than so that equal times fail as well as falling ones.
    if (i > 0 && !(t > AnimTrack_KeyTime(track, i - 1))) return "key times that do not increase";
    for (int w = 1; floats && w < AnimKeyType_MinWords(type); w++)
      if (!std::isfinite(AnimTrack_Key(track, i)[w])) return "a key value that is not a finite number";
  }
  return nullptr;
}

AnimTrackRole_t AnimKeyType_HostRole(AnimKeyType_t type) {
  switch (type) {
    case ANIMKEY_LINV:
    case ANIMKEY_BEZV:
    case ANIMKEY_TYPE7:
    case ANIMKEY_STPV: return ANIMTRACK_ROLE_POSITION;
    case ANIMKEY_LINQ:
    case ANIMKEY_LINQV:
    case ANIMKEY_TCBQ:
    case ANIMKEY_LINQ16:
    case ANIMKEY_LINQ8:
    case ANIMKEY_LINQ14: return ANIMTRACK_ROLE_ROTATION;
    case ANIMKEY_LINV_SCALE:
    case ANIMKEY_BEZV_SCALE: return ANIMTRACK_ROLE_SCALE;
    case ANIMKEY_NOTE: return ANIMTRACK_ROLE_NOTES;
    default: return ANIMTRACK_ROLE_NONE;
  }
}

unsigned int AnimTrack_Slice(const AnimTrack* track, unsigned int cursor, f32* time, f32* fraction, const f32** keyA,
                             const f32** keyB) {
  const int n = track->count;
  const bool writeBack = (track->flags & ANIMTRACK_WRITE_TIME) != 0;
  f32 t = *time;
  if (n == 0) return cursor;
  // A single key is its own neighbour on both sides, so the value is constant and the time is
  // neither wrapped nor written back.
  if (n == 1) {
    *keyA = *keyB = AnimTrack_Key(track, 0);
    *fraction = 0.0f;
    return cursor;
  }
  const f32 t0 = AnimTrack_KeyTime(track, 0);
  const f32 tN = AnimTrack_KeyTime(track, n - 1);
  const f32 span = tN - t0;

  // Two keys form one segment, so no search is needed and the cursor comes back unchanged. Clamped
  // times do get written back here, unlike with three or more keys.
  if (n == 2) {
    if (t < t0) t = WrapsBefore(track) ? t0 + fmodf(span + (t - t0), span) : t0;
    // With keys at 0 and 100, a time of 130 wraps to 30 or clamps to 100. A time of exactly 100
    // wraps to 0.
    if (t >= tN) t = WrapsAfter(track) ? t0 + fmodf(t - t0, span) : tN;
    *keyA = AnimTrack_Key(track, 0);
    *keyB = AnimTrack_Key(track, 1);
    *fraction = (t - t0) / (tN - t0);
    if (writeBack) *time = t;
    return cursor;
  }

  if (t < t0) {
    if (!WrapsBefore(track)) {
      *keyA = *keyB = AnimTrack_Key(track, 0);
      *fraction = 0.0f;
      return 0;  // a clamped time is handed back unchanged
    }
    // Adding the span brings a time just before the start to the end of the track: with keys from
    // 0 to 100, -30 becomes fmodf(70, 100) = 70.
    t = t0 + fmodf(span + (t - t0), span);
  }
  if (t >= tN) {
    if (!WrapsAfter(track)) {
      *keyA = *keyB = AnimTrack_Key(track, n - 1);
      *fraction = 1.0f;
      // This is one past the last segment's index; the next call pulls it back to n - 2.
      return (unsigned int)(n - 1);
    }
    t = t0 + fmodf(span + (t - t0), span);
  }

  // Any cursor value is accepted: the last valid segment is n - 2, since a segment needs a key
  // after it.
  int seg = cursor >= (unsigned int)(n - 1) ? n - 2 : (int)cursor;
  // Searches forward or backward from the last segment. A time equal to an inner key stays in the
  // segment it was reached from: with keys at 0, 10, 20 and time 10, cursor 0 gives segment 0 with
  // fraction 1, and cursor 1 gives segment 1 with fraction 0.
  if (t >= AnimTrack_KeyTime(track, seg)) {
    while (seg + 1 <= n - 2 && t > AnimTrack_KeyTime(track, seg + 1)) seg++;
  } else {
    while (seg > 0 && t < AnimTrack_KeyTime(track, seg)) seg--;
  }
  *keyA = AnimTrack_Key(track, seg);
  *keyB = AnimTrack_Key(track, seg + 1);
  f32 ta = AnimTrack_KeyTime(track, seg);
  *fraction = (t - ta) / (AnimTrack_KeyTime(track, seg + 1) - ta);
  if (writeBack) *time = t;
  return (unsigned int)seg;
}

f32 AnimTrack_Interp(const AnimTrack* track, unsigned short* cursor, f32* time, f32* out) {
  // Passes the caller's own time pointer, so a track with ANIMTRACK_WRITE_TIME changes the
  // caller's time. The derivative forms only change their local copy.
  return SliceAndCall(track, cursor, time, out, AnimKeyType_Interpolator(AnimTrack_Type(track)));
}

f32 AnimTrack_InterpD(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out) {
  return SliceAndCall(track, cursor, &time, out, AnimKeyType_InterpolatorD(AnimTrack_Type(track)));
}

f32 AnimTrack_InterpD2(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out) {
  return SliceAndCall(track, cursor, &time, out, AnimKeyType_InterpolatorD2(AnimTrack_Type(track)));
}

f32 SplVTrack_InterpN(const AnimTrack* track, unsigned short* cursor, f32 time, f32* out) {
  // The normal sits in words 10 to 12, so a shorter stride would read into the next key or past
  // the last one.
  if (track->count == 0 || track->stride < KEYSPLV_NORMAL_WORDS) return 0.0f;
  f32 fraction = 0.0f;
  const f32* a = nullptr;
  const f32* b = nullptr;
  *cursor = (unsigned short)AnimTrack_Slice(track, *cursor, &time, &fraction, &a, &b);
  V_t n;
  V_Slerp(&n, reinterpret_cast<const V_t*>(a + 10), reinterpret_cast<const V_t*>(b + 10), fraction);
  out[0] = n.x;
  out[1] = n.y;
  out[2] = n.z;
  return fraction;
}

int AnimTrack_HitSphere(const AnimTrack* track, const Sphere* sphere, f32* time, f32* dist, f32* timeA, f32* timeB) {
  // The value at key offset 4 must lie inside every key.
  if (track->stride < 4) return 0;
  // Only distances below 9999 can win, and best stays -1 until a segment qualifies.
  f32 bestU = 2.0f, bestDist = 9999.0f;
  int best = -1;
  for (int k = 0; k + 1 < track->count; k++) {
    const V_t* a = KeyPoint(track, k, 4);
    const V_t* b = KeyPoint(track, k + 1, 4);
    Ray ray;
    ray.origin = *a;
    V_SubV(&ray.direction, b, a);
    ray.length = V_Norm(&ray.direction);
    if (!Sphere_x_Ray(sphere, &ray)) continue;
    f32 u = 0.0f;
    // The distance is stored for each segment whose ray test passes, so dist may change even when
    // the result is 0.
    f32 d = Dist_PointSegment(a, b, &sphere->centre, &u);
    *dist = d;
    // The ends are excluded, so a sphere whose nearest point on a segment is one of its keys does
    // not count for that segment.
    if (d < bestDist && u > 0.0f && u < 1.0f) {
      bestDist = d;
      bestU = u;
      best = k;
    }
  }
  if (best < 0) return 0;
  f32 ta = AnimTrack_KeyTime(track, best), tb = AnimTrack_KeyTime(track, best + 1);
  *dist = bestDist;
  *time = ta + bestU * (tb - ta);
  if (timeA) *timeA = ta;
  if (timeB) *timeB = tb;
  return 1;
}

int AnimTrack_FindClosest(const AnimTrack* track, const V_t* point, unsigned short* cursor, int window, f32* time,
                          f32* dist) {
  AnimKeyFindClosest_t fn = AnimKeyType_FindClosest(AnimTrack_Type(track));
  if (!fn) return 0;
  *time = 0.0f;
  *dist = 1e8f;
  int first = 0, last = track->count - 1;
  if (cursor) {
    first = *cursor;
    if (window > 0) {
      // Segment k joins keys k and k + 1, and last is exclusive. With 10 keys, cursor 5 and window
      // 2, segments 3 to 6 are tried.
      last = std::min(last, (int)*cursor + window);
      first = std::max(0, (int)*cursor - window);
    }
  }
  int found = 0, best = -1;
  for (int k = first; k < last; k++) {
    f32 d = 0.0f, t = 0.0f;
    fn(point, AnimTrack_Key(track, k), AnimTrack_Key(track, k + 1), &d, &t);
    if (d < *dist) {
      *dist = d;
      *time = t;
      best = k;
      found = 1;
    }
  }
  if (!found) return 0;

  bool outside = false;
  // Only the end segments of the range can have the point beyond them, and only when the closest
  // time lies at a key.
  if (best == first || best == last - 1) {
    f32 ta = AnimTrack_KeyTime(track, best), tb = AnimTrack_KeyTime(track, best + 1);
    if (fabsf(*time - ta) <= 1e-4f || fabsf(*time - tb) <= 1e-4f) {
      int off = CurvePointOffset(AnimTrack_Type(track));
      const V_t* pa = KeyPoint(track, best, off);
      const V_t* pb = KeyPoint(track, best + 1, off);
      V_t seg, rel;
      V_SubV(&seg, pb, pa);
      V_SubV(&rel, point, pa);
      // The projection of the point on the chord, scaled by the chord's squared length: below 0 is
      // before pa, above seg·seg is past pb. For a chord (2,0,0) and a point 3 along it, q = 6
      // exceeds 4, so the point is outside.
      f32 q = V_Dot(&rel, &seg);
      if (best == first && q < 0.0f) outside = true;
      if (best == last - 1 && q > V_Dot(&seg, &seg)) outside = true;
    }
  }
  // Stored even when the point turns out to be outside; time and dist also keep the best match
  // then.
  if (cursor) *cursor = (unsigned short)best;
  return outside ? 0 : found;
}

// Sets one flag bit, so repeated calls have no further effect.
void AnimTrack_Prepare(AnimTrack* track, f32, f32) { track->flags |= ANIMTRACK_PREPARED; }
