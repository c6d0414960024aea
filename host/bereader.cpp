// HostBEReader (see host/bereader.h).

#include "host/bereader.h"

#include <cstdarg>
#include <cstdio>

#include "host/os.h"

HostBEReader HostBEReader::Sub(u64 offset, u64 length, const char* name) {
  // An offset past the end falls back to 0, so no pointer is formed outside the block; length
  // stays unchecked until RangeInside.
  HostBEReader sub(base_ ? base_ + (offset <= size_ ? offset : 0) : nullptr, length, name ? name : name_);
  if (ok_ && RangeInside(size_, offset, length)) return sub;
  if (ok_) FailRead(offset, length);
  // With size 0, Left() gives 0; setting reported_ keeps a later Fail on the returned reader
  // silent.
  sub.size_ = 0;
  sub.ok_ = false;
  sub.reported_ = true;
  return sub;
}

bool HostBEReader::Fail(const char* why) {
  ok_ = false;
  if (!reported_) Refuse(name_, "%s", why);
  reported_ = true;
  return false;
}

bool HostBEReader::Refuse(const char* name, const char* why, ...) {
  // vsnprintf cuts a longer message to 255 characters.
  char text[256];
  va_list args;
  va_start(args, why);
  vsnprintf(text, sizeof text, why, args);
  va_end(args);
  OSReport("%s - Error, %s\n", name ? name : "HostBEReader", text);
  return false;
}

// Seek passes n as 0, so Seek(20) in a 16-byte block reports 0 bytes at offset 20.
void HostBEReader::FailRead(u64 offset, u64 n) {
  ok_ = false;
  if (!reported_)
    Refuse(name_, "%llu bytes at offset %llu run past its %llu bytes", (unsigned long long)n,
           (unsigned long long)offset, (unsigned long long)size_);
  reported_ = true;
}
