// HostBEReader: a bounded cursor over one block of big-endian data (a disc
// file, a record inside one, a save image), built on the readers of
// host/byteorder.h. The engine includes it as core/bereader.h.
//
// The block has a start, a size and a name. Each read takes its field at the
// cursor and moves the cursor past it; a read that would pass the block's end
// fails instead: it returns zero (null for bytes) and leaves the cursor where
// it was. A failure sticks: every later read of the same reader also returns
// zero, so a loader reads a whole record and checks Ok() once. The first
// failure is reported, once, as "name - Error, what"; a loader's own checks
// on what it read go through Fail and share that one report. A refusal made
// with no reader at hand (a block too short to read, a check on a whole
// record) goes through Refuse, the one form every loader's refusal takes.
//
// Host: the console code read its fields at fixed offsets; this reader is the
// host's one bounded form of that. Any thread; a reader belongs to one thread.
#pragma once

#include "host/byteorder.h"

class HostBEReader {
 public:
  // A reader over size bytes at data (null data: an empty block), named name
  // in its report (a string that outlives the reader).
  HostBEReader(const void* data, u64 size, const char* name)
      : base_(static_cast<const u8*>(data)), size_(data ? size : 0), name_(name ? name : "HostBEReader") {}

  // Fields at the cursor; zero once the reader has failed.
  u8 U8() { return Take(1) ? base_[at_ - 1] : 0; }
  u16 U16() { return Take(2) ? ReadBE16(base_ + at_ - 2) : 0; }
  u32 U32() { return Take(4) ? ReadBE32(base_ + at_ - 4) : 0; }
  u64 U64() { return Take(8) ? ReadBE64(base_ + at_ - 8) : 0; }
  s16 S16() { return (s16)U16(); }
  s32 S32() { return (s32)U32(); }
  f32 F32() { return Take(4) ? ReadBEF32(base_ + at_ - 4) : 0.0f; }
  // n bytes at the cursor, which moves past them; null once failed.
  const u8* Bytes(u64 n) { return Take(n) ? base_ + at_ - n : nullptr; }
  // Moves the cursor n bytes on; fails past the end.
  void Skip(u64 n) { Take(n); }
  // Moves the cursor to offset from the block's start (the end is allowed);
  // fails past it.
  void Seek(u64 offset) {
    if (!ok_) return;
    if (offset > size_) {
      FailRead(offset, 0);
      return;
    }
    at_ = offset;
  }
  // A reader over length bytes at offset in this block, named name (this
  // block's name when null). When they do not lie inside, this reader fails
  // (one report) and the one returned is failed without a report of its own.
  HostBEReader Sub(u64 offset, u64 length, const char* name = nullptr);
  // A reader over the rest of this block from its cursor.
  HostBEReader Rest(const char* name = nullptr) { return Sub(at_, Left(), name); }

  // Marks the reader failed because of what it read (a bad count, a value out
  // of range); reports why unless a failure was reported already. False.
  bool Fail(const char* why);

  // Reports a loader's refusal as "name - Error, why" (why a printf format
  // of the arguments after it). False, so a check can return it.
  static bool Refuse(const char* name, const char* why, ...) __attribute__((format(printf, 2, 3)));

  // True while no read has failed.
  bool Ok() const { return ok_; }
  // n more bytes lie between the cursor and the end (false once failed).
  bool Has(u64 n) const { return ok_ && n <= size_ - at_; }
  u64 Offset() const { return at_; }
  u64 Size() const { return size_; }
  u64 Left() const { return size_ - at_; }
  // The block's first byte (null for an empty block made from null data).
  const u8* Data() const { return base_; }
  // The byte at the cursor (not checked: call after Has).
  const u8* Here() const { return base_ + at_; }
  const char* Name() const { return name_; }

 private:
  bool Take(u64 n) {
    if (ok_ && n <= size_ - at_) {
      at_ += n;
      return true;
    }
    if (ok_) FailRead(at_, n);
    return false;
  }
  // A read of n bytes at offset that does not fit.
  void FailRead(u64 offset, u64 n);

  const u8* base_;
  u64 size_;
  u64 at_ = 0;
  const char* name_;
  bool ok_ = true;
  bool reported_ = false;
};
