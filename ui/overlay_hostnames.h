// Host: the names an overlay element, effect or button keeps to look up
// after the native that handed them returned (textures drawn every frame,
// a function called when an effect ends, a prompt's string) keep the places
// that native had them from, while the record of places is on
// (core/hostnames.h): a slot of a fixed host table, never the engine heaps,
// taken at the first name kept and given back with its holder. Off, keeping
// is one predictable branch and the holder stays a null pointer. The code
// that looks a kept name up opens a HostNamesHandAgain with Names() around
// that look-up alone. Main thread only.
#pragma once

#include <initializer_list>

#include "core/hostnames.h"

class HostKeptNames {
 public:
  HostKeptNames() = default;
  ~HostKeptNames() {
    if (mpKept) Release();
  }
  HostKeptNames(const HostKeptNames&) = delete;
  HostKeptNames& operator=(const HostKeptNames&) = delete;

  // name, for a look-up of kind, with the places the native call alive
  // handed it over from; nothing outside such a call, or with every slot taken.
  void FromCall(u32 name, const char* kind) {
    if (gHostNamesRecording) KeepFromCall(name, kind);
  }
  void FromCall(std::initializer_list<u32> names, const char* kind) {
    if (gHostNamesRecording)
      for (const u32 name : names) KeepFromCall(name, kind);
  }
  // The names kept; none without a slot.
  const HostNamesKept& Names() const { return mpKept ? *mpKept : kNone; }

 private:
  void KeepFromCall(u32 name, const char* kind);
  void Release();
  static const HostNamesKept kNone;
  HostNamesKept* mpKept = nullptr;
};
