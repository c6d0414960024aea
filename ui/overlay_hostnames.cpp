// HostKeptNames (see overlay_hostnames.h): a fixed table of slots handed
// out in order, then from the list of those given back.

#include "ui/overlay_hostnames.h"

#include "host/os.h"

namespace {

constexpr u32 kSlots = 1024;  // every element, effect and button the overlay can hold at once, and more
HostNamesKept gSlots[kSlots];
u16 gNext[kSlots];  // the free list: 1 + the next free slot's index, 0 at its end
u32 gnTaken = 0;    // slots handed out at least once
u16 gFree = 0;      // 1 + the first free slot's index; 0: none given back
bool gFullReported = false;

HostNamesKept* TakeSlot() {
  u32 i;
  if (gFree) {
    i = gFree - 1u;
    gFree = gNext[i];
  } else if (gnTaken < kSlots) {
    i = gnTaken++;
  } else {
    if (!gFullReported) OSReport("HostKeptNames - Error, all %u slots are taken: later names keep no place\n", kSlots);
    gFullReported = true;
    return nullptr;
  }
  gSlots[i].n = 0;
  return &gSlots[i];
}

}  // namespace

const HostNamesKept HostKeptNames::kNone{};

void HostKeptNames::KeepFromCall(u32 name, const char* kind) {
  u32 places[HostNamesKept::kMax];
  const u32 n = HostNames_PlacesOfCall(name, places, HostNamesKept::kMax);
  if (n && !mpKept) mpKept = TakeSlot();
  for (u32 i = 0; i < n && mpKept; i++) mpKept->Keep(name, places[i], kind);
}

void HostKeptNames::Release() {
  const u32 i = (u32)(mpKept - gSlots);
  gNext[i] = gFree;
  gFree = (u16)(i + 1);
  mpKept = nullptr;
}
