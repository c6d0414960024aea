// Big-endian readers and writers for disc data, stream files and saves, and
// the range check every reader of a baked image makes before it reads.
// Pointers need no alignment. Everything on the disc is big-endian; memory
// is in host order, so every multi-byte field crosses through these. The
// engine includes them as core/byteorder.h. Any thread.
#pragma once

#include <cstring>

#include "host/types.h"

inline u16 ReadBE16(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return (u16)((b[0] << 8) | b[1]);
}

inline u32 ReadBE32(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return ((u32)b[0] << 24) | ((u32)b[1] << 16) | ((u32)b[2] << 8) | b[3];
}

inline u64 ReadBE64(const void* p) {
  const u8* b = static_cast<const u8*>(p);
  return ((u64)ReadBE32(b) << 32) | ReadBE32(b + 4);
}

inline s16 ReadBES16(const void* p) { return (s16)ReadBE16(p); }
inline s32 ReadBES32(const void* p) { return (s32)ReadBE32(p); }

inline f32 ReadBEF32(const void* p) {
  u32 w = ReadBE32(p);
  f32 f;
  memcpy(&f, &w, 4);
  return f;
}

inline f64 ReadBEF64(const void* p) {
  u64 w = ReadBE64(p);
  f64 f;
  memcpy(&f, &w, 8);
  return f;
}

inline void WriteBE16(void* p, u16 v) {
  u8* b = static_cast<u8*>(p);
  b[0] = (u8)(v >> 8);
  b[1] = (u8)v;
}

inline void WriteBE32(void* p, u32 v) {
  u8* b = static_cast<u8*>(p);
  b[0] = (u8)(v >> 24);
  b[1] = (u8)(v >> 16);
  b[2] = (u8)(v >> 8);
  b[3] = (u8)v;
}

inline void WriteBE64(void* p, u64 v) {
  u8* b = static_cast<u8*>(p);
  WriteBE32(b, (u32)(v >> 32));
  WriteBE32(b + 4, (u32)v);
}

inline void WriteBEF32(void* p, f32 f) {
  u32 w;
  memcpy(&w, &f, 4);
  WriteBE32(p, w);
}

inline void WriteBEF64(void* p, f64 f) {
  u64 w;
  memcpy(&w, &f, 8);
  WriteBE64(p, w);
}

// In-place conversions of one field from disc order to host order.
inline void SwapBE16InPlace(void* p) {
  u16 v = ReadBE16(p);
  memcpy(p, &v, 2);
}

inline void SwapBE32InPlace(void* p) {
  u32 v = ReadBE32(p);
  memcpy(p, &v, 4);
}

// In-place conversions of a run of n fields from disc order to host order.
inline void SwapBE16Run(void* p, u64 n) {
  u8* b = static_cast<u8*>(p);
  for (u64 i = 0; i < n; i++) SwapBE16InPlace(b + 2 * i);
}

inline void SwapBE32Run(void* p, u64 n) {
  u8* b = static_cast<u8*>(p);
  for (u64 i = 0; i < n; i++) SwapBE32InPlace(b + 4 * i);
}

// True when length bytes from offset lie within size bytes; cannot overflow.
inline bool RangeInside(u64 size, u64 offset, u64 length) { return offset <= size && length <= size - offset; }
