// Host: the record of places (see hostnames.h).
//
// Fixed tables, no heap, filled only while the record is on: the places
// (interned by their words), the names handed over (hash to a chain of
// (place, derivation) links, at most kRecLinksPerHash a name), and the distinct
// look-ups (kind, type and the set of links; a name handed over from
// nowhere keeps its hash in the key, so each such name is written), and
// the names the native calls alive handed over, by call. A full table
// takes nothing more and the file says so. The readers may run on the
// stream threads, so the slow paths hold one lock.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "host/os.h"

bool gHostNamesRecording = false;

namespace {

constexpr u32 kRecPool = 1u << 18;        // characters of the places' and kinds' words
constexpr u32 kRecPlaces = 8192;          // places; the slots are twice as many
constexpr u32 kRecHashes = 1u << 17;      // names handed over, power of two, half full at most
constexpr u32 kRecLinks = 1u << 18;       // (place, derivation) links of every name
constexpr u32 kRecLinksPerHash = 16;      // links kept for one name
constexpr u32 kRecHows = 256;             // derivations
constexpr u32 kRecEvents = 1u << 14;      // distinct look-ups, power of two, half full at most
constexpr u32 kRecEventPlaces = 8;        // links a look-up writes
constexpr u32 kRecCallHands = 4096;       // names handed over by the native calls alive

struct RecPlace {
  u32 key;
  u8 from;
  u32 arg, field;
  u32 owner, name;  // places in the pool
  u32 sample;       // the first name handed over from it
};
struct RecHanded {
  u32 hash;
  u32 head;  // 1 + the first link; 0: the slot is empty
  u32 count;
};
struct RecLink {
  u16 place;  // index into gRecPlaces
  u16 how;    // 1 + the derivation's index; 0: the name as handed over
  u32 next;   // 1 + the next link
};
struct RecEvent {
  u64 key;  // 0: the slot is empty
  u32 kind, type, hash;
  u8 n;
  u8 inCall;  // made during a native's call
  RecLink links[kRecEventPlaces];
};

std::mutex gRecLock;
char gRecPool[kRecPool];
u32 gRecPoolUsed = 1;  // 0 is no text
RecPlace gRecPlaces[kRecPlaces];
u32 gRecnPlaces = 0;
u16 gRecPlaceSlots[kRecPlaces * 2];  // 1 + a place's index
RecHanded gRecHanded[kRecHashes];
u32 gRecnHanded = 0;
RecLink gRecLinks[kRecLinks];
u32 gRecnLinks = 0;
u32 gRecHows[kRecHows];
u32 gRecnHows = 0;
RecEvent gRecEvents[kRecEvents];
u32 gRecnEvents = 0;
bool gRecFull = false;
// What each native call alive handed over: a look-up during the call of a
// name it handed comes from its places alone. Innermost call last; a call
// that ended is dropped when met.
struct RecCallHand {
  u32 hash;
  u16 place;
  u32 depth, serial;
  const char* kind;  // handed again for a look-up of this kind alone; null: any
};
RecCallHand gRecCallHands[kRecCallHands];
u32 gRecnCallHands = 0;
// Look-ups met since the last new link: a look-up met again adds nothing.
struct RecSeen {
  const char* kind;
  const char* type;
  u32 hash, generation;
  u8 inCall;
  u32 byCall;  // 1 + the first place of the call that handed the name over; 0: none
};
constexpr u32 kRecSeen = 4096;  // power of two
RecSeen gRecSeen[kRecSeen];
u32 gRecGeneration = 1;  // moves on with every new link

u32 RecKeep(const char* text) {
  if (!text) text = "";
  const u32 n = (u32)strlen(text) + 1;
  if (gRecPoolUsed + n > kRecPool) {
    gRecFull = true;
    return 0;
  }
  const u32 at = gRecPoolUsed;
  // One word of the record's line: its separators become '_'.
  for (u32 i = 0; i < n; i++) gRecPool[at + i] = text[i] == '\t' || text[i] == '\n' || text[i] == ';' || text[i] == ',' ? '_' : text[i];
  gRecPoolUsed += n;
  return at;
}

u32 RecMix(u32 a, u32 b) { return (a ^ (b + 0x9E3779B9u + (a << 6) + (a >> 2))); }

u32 RecTextKey(const char* text) { return text ? Keystone::Crc32::Compute(text, (unsigned long)strlen(text), true) : 0; }

// The place's index; kRecPlaces when the table is full.
u32 RecPlaceOf(u8 from, const char* owner, const char* name, u32 arg, u32 field) {
  const u32 key = RecMix(RecMix(RecMix(RecMix(from, RecTextKey(owner)), RecTextKey(name)), arg), field);
  for (u32 at = key & (kRecPlaces * 2 - 1);; at = (at + 1) & (kRecPlaces * 2 - 1)) {
    const u16 slot = gRecPlaceSlots[at];
    if (slot) {
      const RecPlace& p = gRecPlaces[slot - 1];
      if (p.key == key && p.from == from && p.arg == arg && p.field == field &&
          strcasecmp(gRecPool + p.owner, owner ? owner : "") == 0 && strcasecmp(gRecPool + p.name, name ? name : "") == 0)
        return slot - 1u;
      continue;
    }
    if (gRecnPlaces >= kRecPlaces) {
      gRecFull = true;
      return kRecPlaces;
    }
    gRecPlaces[gRecnPlaces] = RecPlace{key, from, arg, field, RecKeep(owner), RecKeep(name), 0};
    gRecPlaceSlots[at] = (u16)++gRecnPlaces;
    return gRecnPlaces - 1;
  }
}

RecHanded* RecHandedOf(u32 hash, bool claim) {
  for (u32 at = (hash * 2654435761u) & (kRecHashes - 1);; at = (at + 1) & (kRecHashes - 1)) {
    RecHanded& h = gRecHanded[at];
    if (h.head && h.hash == hash) return &h;
    if (h.head) continue;
    if (!claim) return nullptr;
    if (gRecnHanded >= kRecHashes / 2) {
      gRecFull = true;
      return nullptr;
    }
    return &h;  // empty until its first link
  }
}

void RecDropEndedCalls() {
  while (gRecnCallHands &&
         !HostNames_CallAlive(gRecCallHands[gRecnCallHands - 1].depth, gRecCallHands[gRecnCallHands - 1].serial))
    gRecnCallHands--;
}

// hash handed over from place by the native call handing its names now, if any.
void RecCallHanded(u32 hash, u16 place, const char* kind = nullptr) {
  u32 serial = 0;
  const u32 depth = HostNames_HandingNow(&serial);
  if (!depth) return;
  RecDropEndedCalls();
  // Past the table, a look-up in the call comes from every place that
  // handed its name (each place is still written).
  if (gRecnCallHands < kRecCallHands) gRecCallHands[gRecnCallHands++] = RecCallHand{hash, place, depth, serial, kind};
}

// The places the innermost call alive that handed hash over (for a look-up
// of kind; null: any) handed it from, into links; their count (0: no call
// alive handed it).
u32 RecCallPlaces(u32 hash, const char* kind, RecLink* links, u32 max) {
  RecDropEndedCalls();
  u32 n = 0, depth = 0, serial = 0;
  // A call's names lie together: its names are handed over as it starts.
  for (u32 i = gRecnCallHands; i-- > 0;) {
    const RecCallHand& c = gRecCallHands[i];
    if (depth && (c.depth != depth || c.serial != serial)) break;
    if (c.hash != hash || (kind && c.kind && strcmp(kind, c.kind) != 0)) continue;
    if (!depth) {
      if (!HostNames_CallAlive(c.depth, c.serial)) continue;  // an ended call below a live one
      depth = c.depth;
      serial = c.serial;
    }
    bool known = false;
    for (u32 k = 0; k < n; k++) known |= links[k].place == c.place;
    if (!known && n < max) links[n++] = RecLink{c.place, 0, 0};
  }
  return n;
}

void RecAddLink(u32 hash, u16 place, u16 how) {
  if (!gRecPlaces[place].sample) gRecPlaces[place].sample = hash;
  RecHanded* h = RecHandedOf(hash, true);
  if (!h) return;
  for (u32 l = h->head; l; l = gRecLinks[l - 1].next)
    if (gRecLinks[l - 1].place == place && gRecLinks[l - 1].how == how) return;
  if (h->count >= kRecLinksPerHash) return;
  if (gRecnLinks >= kRecLinks) {
    gRecFull = true;
    return;
  }
  if (!h->head) {
    gRecnHanded++;
    h->hash = hash;
  }
  gRecGeneration++;
  gRecLinks[gRecnLinks] = RecLink{place, how, h->head};
  h->head = ++gRecnLinks;
  h->count++;
}

u16 RecHowOf(const char* how) {
  for (u32 i = 0; i < gRecnHows; i++)
    if (strcmp(gRecPool + gRecHows[i], how) == 0) return (u16)(i + 1);
  if (gRecnHows >= kRecHows) {
    gRecFull = true;
    return 0;
  }
  gRecHows[gRecnHows] = RecKeep(how);
  return (u16)++gRecnHows;
}

// Where the record goes at exit: the folder the environment names.
void RecWriteAtExit() {
  const char* dir = getenv("QS_ACTED_DIR");
  if (!gHostNamesRecording || !dir || !*dir) return;
  if (mkdir(dir, 0777) == 0) chmod(dir, 0777);
  char exe[256] = "program";
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  exe[n > 0 ? n : 7] = 0;
  const char* base = strrchr(exe, '/');
  char path[1400];
  snprintf(path, sizeof path, "%s/%s-%d.names", dir, base ? base + 1 : exe, (int)getpid());
  HostNames_WriteRecord(path);
}

[[maybe_unused]] const bool kRecRecordAtStart = [] {
  const char* dir = getenv("QS_ACTED_DIR");
  if (dir && *dir) {
    gHostNamesRecording = true;
    atexit(RecWriteAtExit);
  }
  return true;
}();

}  // namespace

void HostNames_SetRecording(bool on) { gHostNamesRecording = on; }

u32 HostNames_PlaceAt(u8 from, const char* owner, const char* name, u32 arg, u32 field) {
  std::lock_guard<std::mutex> hold(gRecLock);
  const u32 place = RecPlaceOf(from, owner, name, arg, field);
  return place < kRecPlaces ? place + 1 : 0;
}

u32 HostNames_SettingPlace(u32 type, u32 setting) {
  if (!gHostNamesRecording) return 0;
  char owner[16], name[16];
  return HostNames_PlaceAt(HOSTNAMES_SETTING, HostNames_Written(type, owner, sizeof owner),
                           HostNames_Written(setting, name, sizeof name), 0, 0);
}

void HostNames_HandedFrom(u32 hash, u32 place) {
  if (hash == 0 || place == 0) return;
  std::lock_guard<std::mutex> hold(gRecLock);
  RecAddLink(hash, (u16)(place - 1), 0);
  RecCallHanded(hash, (u16)(place - 1));
}

u32 HostNames_PlacesOfCall(u32 hash, u32* places, u32 max) {
  if (!gHostNamesRecording || hash == 0) return 0;
  std::lock_guard<std::mutex> hold(gRecLock);
  RecLink links[kRecEventPlaces];
  const u32 n = RecCallPlaces(hash, nullptr, links, max < kRecEventPlaces ? max : kRecEventPlaces);
  for (u32 i = 0; i < n; i++) places[i] = links[i].place + 1u;
  return n;
}

void HostNamesKept::KeepFromCall(u32 name, const char* lookedUpAs) {
  u32 ids[kMax];
  const u32 got = HostNames_PlacesOfCall(name, ids, kMax);
  for (u32 i = 0; i < got; i++) Keep(name, ids[i], lookedUpAs);
}

void HostNamesKept::Keep(u32 name, u32 id, const char* lookedUpAs) {
  if (name == 0 || id == 0) return;
  for (u32 i = 0; i < n; i++)
    if (hash[i] == name && place[i] == id && kind[i] == lookedUpAs) return;
  if (n >= kMax) return;
  hash[n] = name;
  place[n] = id;
  kind[n++] = lookedUpAs;
}

void HostNames_HandedAgain(u32 hash, u32 place, const char* kind) {
  if (hash == 0 || place == 0) return;
  std::lock_guard<std::mutex> hold(gRecLock);
  RecCallHanded(hash, (u16)(place - 1), kind);
}

void HostNames_HandedAt(u32 hash, u8 from, const char* owner, const char* name, u32 arg, u32 field) {
  if (hash == 0) return;
  std::lock_guard<std::mutex> hold(gRecLock);
  const u32 place = RecPlaceOf(from, owner, name, arg, field);
  if (place < kRecPlaces) {
    RecAddLink(hash, (u16)place, 0);
    RecCallHanded(hash, (u16)place);
  }
}

void HostNames_HandedAsAt(u32 hash, const char* how, u8 from, const char* owner, const char* name) {
  if (hash == 0) return;
  std::lock_guard<std::mutex> hold(gRecLock);
  const u32 place = RecPlaceOf(from, owner, name, 0, 0);
  const u16 id = how && how[0] ? RecHowOf(how) : 0;
  if (place < kRecPlaces && (id || !how || !how[0])) RecAddLink(hash, (u16)place, id);
}

void HostNames_DerivedAt(u32 derived, u32 base, const char* how) {
  if (derived == 0 || base == 0 || derived == base) return;
  std::lock_guard<std::mutex> hold(gRecLock);
  const RecHanded* h = RecHandedOf(base, false);
  if (!h) return;
  const u16 id = RecHowOf(how ? how : "");
  if (!id) return;
  // The base's own links only: a derivation of a derivation is a new word.
  RecLink from[kRecLinksPerHash];
  u32 n = 0;
  for (u32 l = h->head; l && n < kRecLinksPerHash; l = gRecLinks[l - 1].next)
    if (gRecLinks[l - 1].how == 0) from[n++] = gRecLinks[l - 1];
  for (u32 i = 0; i < n; i++) RecAddLink(derived, from[i].place, id);
}

void HostNames_LookedUpAt(const char* kind, u32 hash, const char* type) {
  if (hash == 0 || !kind) return;
  const u8 inCall = HostNames_InHandingCall() ? 1 : 0;
  std::lock_guard<std::mutex> hold(gRecLock);
  RecEvent e{};
  // Its giver: the native call that handed the name over, else every place that did.
  e.n = (u8)(inCall ? RecCallPlaces(hash, kind, e.links, kRecEventPlaces) : 0);
  const u32 byCall = e.n ? 1u + e.links[0].place : 0;
  RecSeen& seen = gRecSeen[(hash ^ (u32)(uintptr_t)kind * 31u ^ inCall ^ byCall * 977u) & (kRecSeen - 1)];
  if (seen.generation == gRecGeneration && seen.hash == hash && seen.kind == kind && seen.type == type &&
      seen.inCall == inCall && seen.byCall == byCall)
    return;
  seen = RecSeen{kind, type, hash, gRecGeneration, inCall, byCall};
  const RecHanded* h = e.n ? nullptr : RecHandedOf(hash, false);
  for (u32 l = h ? h->head : 0; l && e.n < kRecEventPlaces; l = gRecLinks[l - 1].next) e.links[e.n++] = gRecLinks[l - 1];
  // The same links in any order make the same look-up.
  for (u32 i = 1; i < e.n; i++)
    for (u32 j = i; j > 0 && (e.links[j].place << 16 | e.links[j].how) < (e.links[j - 1].place << 16 | e.links[j - 1].how); j--)
      std::swap(e.links[j], e.links[j - 1]);
  e.inCall = inCall;
  u32 key = RecMix(RecMix(RecTextKey(kind), RecTextKey(type)), e.inCall);
  for (u32 i = 0; i < e.n; i++) key = RecMix(key, (u32)e.links[i].place << 16 | e.links[i].how);
  if (e.n == 0) key = RecMix(key, hash);
  const u64 full = ((u64)key << 32 | (e.n == 0 ? hash : e.n)) + 1;
  for (u32 at = key & (kRecEvents - 1);; at = (at + 1) & (kRecEvents - 1)) {
    RecEvent& slot = gRecEvents[at];
    if (slot.key == full && strcmp(gRecPool + slot.kind, kind) == 0) return;
    if (slot.key) continue;
    if (gRecnEvents >= kRecEvents / 2) {
      gRecFull = true;
      return;
    }
    e.key = full;
    e.kind = RecKeep(kind);
    e.type = RecKeep(type);
    e.hash = hash;
    slot = e;
    gRecnEvents++;
    return;
  }
}

bool HostNames_WriteRecord(const char* path) {
  std::lock_guard<std::mutex> hold(gRecLock);
  FILE* f = fopen(path, "w");
  if (!f) {
    OSReport("HostNames_WriteRecord - Error, cannot write %s\n", path);
    return false;
  }
  // One line a look-up: kind, type, hash, the name as written, its places
  // "from,owner,name,arg,field,derivation" separated by ';', and 1 when it
  // was made during a native's call. Then one line a place that handed a
  // name over: "handed", the place, the first name's hash and as written.
  fprintf(f, "# names %s\n", InPlay_ProcessKind());
  if (gRecFull) fprintf(f, "# full: some names and places were not recorded\n");
  for (const RecEvent& e : gRecEvents) {
    if (!e.key) continue;
    char buf[16];
    fprintf(f, "%s\t%s\t0x%08X\t", gRecPool + e.kind, gRecPool + e.type, e.hash);
    for (const char* c = HostNames_Written(e.hash, buf, sizeof buf); *c; c++) fputc(*c == '\t' || *c == '\n' ? '_' : *c, f);
    fputc('\t', f);
    for (u32 i = 0; i < e.n; i++) {
      const RecPlace& p = gRecPlaces[e.links[i].place];
      fprintf(f, "%s%u,%s,%s,%u,0x%08X,%s", i ? ";" : "", p.from, gRecPool + p.owner, gRecPool + p.name, p.arg, p.field,
              e.links[i].how ? gRecPool + gRecHows[e.links[i].how - 1] : "");
    }
    fprintf(f, "\t%u\n", e.inCall);
  }
  for (u32 i = 0; i < gRecnPlaces; i++) {
    const RecPlace& p = gRecPlaces[i];
    if (!p.sample) continue;
    char buf[16];
    fprintf(f, "handed\t%u,%s,%s,%u,0x%08X,\t0x%08X\t", p.from, gRecPool + p.owner, gRecPool + p.name, p.arg, p.field,
            p.sample);
    for (const char* c = HostNames_Written(p.sample, buf, sizeof buf); *c; c++)
      fputc(*c == '\t' || *c == '\n' ? '_' : *c, f);
    fputc('\n', f);
  }
  const bool ok = fclose(f) == 0;
  if (!ok) OSReport("HostNames_WriteRecord - Error, cannot write %s\n", path);
  return ok;
}
