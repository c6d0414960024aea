// Shared by the animation tests: baked bytes copied into engine memory (so
// that Ptr32 fields can point at them) and handed to a loader.
#pragma once

#include <cstring>
#include <gtest/gtest.h>

#include "core/brixheap.h"
#include "tools/bakelib/animwriter.h"

// An engine-heap copy of a baked record, 4-byte aligned, freed with the object.
class EngineBytes {
 public:
  explicit EngineBytes(const AnimWriter::Bytes& b) : size_((u32)b.size()) {
    data_ = _Mem_AllocAlign(size_ ? size_ : 4, 2);
    if (size_) memcpy(data_, b.data(), size_);
  }
  ~EngineBytes() { Mem_Free(data_); }
  EngineBytes(const EngineBytes&) = delete;
  EngineBytes& operator=(const EngineBytes&) = delete;

  void* data() const { return data_; }
  u32 size() const { return size_; }

 private:
  void* data_;
  u32 size_;
};

// A baked record loaded in place by one of the loaders; lives as long as the value.
template <class T, T* (*LoadFn)(void*, u32)>
class Loaded {
 public:
  explicit Loaded(const AnimWriter::Bytes& b) : bytes_(b), value_(LoadFn(bytes_.data(), bytes_.size())) {}
  T* get() const { return value_; }

 private:
  EngineBytes bytes_;
  T* value_;
};

inline V_t Vec(f32 x, f32 y, f32 z) { return V_t{x, y, z}; }
inline Q_t Quat(f32 x, f32 y, f32 z, f32 w) { return Q_t{x, y, z, w}; }
inline const Q_t kIdentityQ{0.0f, 0.0f, 0.0f, 1.0f};

inline void ExpectFloats(const f32* got, std::initializer_list<f32> want, f32 tol, const char* what) {
  int i = 0;
  for (f32 w : want) {
    EXPECT_NEAR(got[i], w, tol) << what << " component " << i;
    i++;
  }
}
