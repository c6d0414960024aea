// The one set of big-endian appenders behind every bake writer: each call
// appends one field, in disc order, to a growing record buffer. Header-only;
// host memory, any thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/brixmath.h"
#include "core/byteorder.h"

namespace bake {

typedef std::vector<u8> Bytes;

inline void PutU8(Bytes& b, u8 v) { b.push_back(v); }
inline void PutU16(Bytes& b, u16 v) {
  size_t at = b.size();
  b.resize(at + 2);
  WriteBE16(&b[at], v);
}
inline void PutU32(Bytes& b, u32 v) {
  size_t at = b.size();
  b.resize(at + 4);
  WriteBE32(&b[at], v);
}
// How many floats the writers have put that are no finite number (a NaN
// or an infinity), since the count was last set to 0: the disc's readers
// take every float as a number, so the baker refuses what holds one.
inline unsigned& NonFiniteFloats() {
  static unsigned count = 0;
  return count;
}
inline void NoteF32(f32 v) {
  if (!std::isfinite(v)) NonFiniteFloats()++;
}
inline void PutF32(Bytes& b, f32 v) {
  NoteF32(v);
  size_t at = b.size();
  b.resize(at + 4);
  WriteBEF32(&b[at], v);
}
inline void PutV(Bytes& b, const V_t& v) {
  PutF32(b, v.x);
  PutF32(b, v.y);
  PutF32(b, v.z);
}
inline void PutRaw(Bytes& b, const void* p, size_t n) {
  const u8* s = static_cast<const u8*>(p);
  b.insert(b.end(), s, s + n);
}
inline void PutZeros(Bytes& b, size_t n) { b.resize(b.size() + n, 0); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// Zero bytes up to the next multiple of alignment.
inline void PadTo(Bytes& b, size_t alignment) {
  if (b.size() % alignment) b.resize(b.size() + alignment - b.size() % alignment, 0);
}

}  // namespace bake
