// Host: names from data that find nothing (see hostnames.h).
//
// Fixed tables, each open-addressed and filled to half at most: the
// remembered texts by hash (their characters in one pool, escaped as they
// are stored), the files they were read from, and the (kind, name)
// pairs already reported. A full text table or pool stops taking texts (a
// name then shows as its hash); a full report table logs one line saying
// so and nothing more.

#include "core/hostnames.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "host/os.h"

namespace {

constexpr u32 kTexts = 65536;        // power of two
constexpr u32 kPool = 1u << 20;      // characters of every text kept
constexpr u32 kFiles = 1024;         // files the texts were read from
constexpr u32 kTold = 8192;          // lines told at most
constexpr u32 kReports = 8 * kTold;  // power of two: up to three keys a line, half full at most
constexpr u32 kNesting = 16;         // sources or givers alive at once
constexpr u32 kGiverSize = 320;

struct Text {
  u32 hash;
  u32 at;     // 1 + the text's place in the pool; 0: the slot is empty
  u16 file;   // 1 + the file's index; 0: unknown
};

Text gTexts[kTexts];
u32 gnTexts = 0;
char gPool[kPool];
u32 gPoolUsed = 0;
u32 gFiles[kFiles];  // 1 + the file name's place in the pool
u32 gnFiles = 0;
u64 gReported[kReports];  // key + 1, so that 0 is empty
u32 gnReported = 0;
u32 gnTold = 0;
bool gFullSaid = false;

u16 gSources[kNesting];
u32 gnSources = 0;

struct Giver {
  const char* text;
  HostNamesGiver::Describe describe;
  const void* user;
  bool hands;  // it hands names over (a native's call)
  u32 serial;  // tells this giver from a later one at the same depth
};
Giver gGivers[kNesting];
u32 gnGivers = 0;
u32 gGiverSerial = 0;
u32 gHandingDepth = 0;  // 1 + the depth of the giver handing names over now; 0: none

// Every walk ends on an empty slot: the table is never more than half full.
Text* FindText(u32 hash) {
  for (u32 at = hash & (kTexts - 1);; at = (at + 1) & (kTexts - 1)) {
    Text& t = gTexts[at];
    if (t.at == 0 || t.hash == hash) return &t;
  }
}

// text into the pool with its control bytes (and the backslash) escaped;
// 0 when the pool is full.
u32 Keep(const char* text) {
  const u32 start = gPoolUsed;
  u32 n = start;
  for (const u8* c = (const u8*)text; *c; c++) {
    if (n + 5 >= kPool) return 0;
    if (*c < 0x20 || *c == 0x7F || *c == '\\')
      n += (u32)snprintf(gPool + n, 5, *c == '\\' ? "\\\\" : "\\x%02X", *c);
    else
      gPool[n++] = (char)*c;
  }
  gPool[n++] = 0;
  gPoolUsed = n;
  return start + 1;
}

// 1 + the index of file among the files, kept on first sight; 0 when full.
u16 FileIndex(const char* file) {
  if (!file || !file[0]) return 0;
  for (u32 i = gnFiles; i-- > 0;)
    if (strcmp(gPool + gFiles[i] - 1, file) == 0) return (u16)(i + 1);
  if (gnFiles >= kFiles) return 0;
  const u32 at = Keep(file);
  if (!at) return 0;
  gFiles[gnFiles++] = at;
  return (u16)gnFiles;
}

// The slot of key: true when key was there already. A full table claims nothing.
bool Seen(u64 key, bool* full) {
  key++;
  *full = false;
  for (u32 at = (u32)(key ^ key >> 32) & (kReports - 1);; at = (at + 1) & (kReports - 1)) {
    if (gReported[at] == key) return true;
    if (gReported[at] != 0) continue;
    if (gnReported >= kReports / 2) {
      *full = true;
      return false;
    }
    gnReported++;
    gReported[at] = key;
    return false;
  }
}

}  // namespace

void HostNames_Remember(u32 hash, const char* text) {
  if (!text || !text[0]) return;
  Text* t = FindText(hash);
  if (t->at != 0 || gnTexts >= kTexts / 2) return;
  const u16 file = gnSources ? gSources[gnSources - 1] : 0;
  const u32 at = Keep(text);
  if (!at) return;
  gnTexts++;
  *t = Text{hash, at, file};
}

const char* HostNames_Written(u32 hash, char* buf, u32 size) {
  const Text* t = FindText(hash);
  if (t->at) return gPool + t->at - 1;
  snprintf(buf, size, "0x%08X", hash);
  return buf;
}

const char* HostNames_Source(u32 hash) {
  const Text* t = FindText(hash);
  return t->at && t->file ? gPool + gFiles[t->file - 1] - 1 : nullptr;
}

const char* HostNames_Giver(char* out, u32 size) {
  if (size == 0) return "";
  out[0] = 0;
  for (u32 i = gnGivers < kNesting ? gnGivers : kNesting; i-- > 0;) {
    const Giver& g = gGivers[i];
    if (g.text) snprintf(out, size, "%s", g.text);
    if (g.describe) g.describe(out, size, g.user);
    if (out[0]) return out;
  }
  snprintf(out, size, "the data");
  return out;
}

bool HostNames_ReportLack(const char* kind, u32 hash, const char* giver) {
  // A name already told by this giver is not told again (a look-up may
  // fail each frame, and a giver is described only for a line); another
  // giver of it is told once too. The giver is known by its text, or by
  // what describes it and for what.
  u32 who = 0;
  bool described = false;
  if (giver) {
    who = Keystone::Crc32(giver, false).Value();
  } else {
    // A scope that hands kept names over again names no giver: the one around it does.
    u32 at = gnGivers < kNesting ? gnGivers : kNesting;
    while (at > 0 && gGivers[at - 1].hands && !gGivers[at - 1].text && !gGivers[at - 1].describe) at--;
    if (at > 0) {
      const Giver& g = gGivers[at - 1];
      described = !g.text;
      who = g.text ? Keystone::Crc32(g.text, false).Value()
                   : (u32)(uintptr_t)g.describe * 2654435761u ^ (u32)(uintptr_t)g.user;
    }
  }
  // The name with no giver around it (a look-up out of any context) is
  // told only when no giver told it.
  const u64 told = (u64)Keystone::Crc32(kind).Value() << 32 | hash;
  bool full = false;
  if (Seen(who ? told ^ (u64)who << 32 : told, &full)) return false;
  bool ignored;
  if (who && !full) Seen(told, &ignored);
  if (full || gnTold >= kTold) {
    if (!gFullSaid) OSReport("Data: Error, more than %u names find nothing; no more are named\n", kTold);
    gFullSaid = true;
    return false;
  }
  char context[kGiverSize], source[kGiverSize];
  if (!giver) {
    giver = HostNames_Giver(context, sizeof context);
    const char* file = HostNames_Source(hash);
    if (strcmp(giver, "the data") == 0 && file) {
      snprintf(source, sizeof source, "the file %s", file);
      giver = source;
    }
  }
  // Givers described alike (two objects of one archetype) are one giver.
  if (described && Seen(told ^ (u64)Keystone::Crc32(giver, false).Value() << 32, &full)) return false;
  char buf[16];
  // No name at all is never a name of hash 0. A field left out is told by
  // its own report (core/hostfields.h); what reaches here without one is a
  // name the giver passes on whose field is not known (a native's argument,
  // a saved game's, a binary record's).
  if (hash == 0)
    OSReport("Data: Error, %s names no %s\n", giver, kind);
  else
    OSReport("Data: Error, %s names the %s '%s', which is not on the disc\n", giver, kind,
             HostNames_Written(hash, buf, sizeof buf));
  gnTold++;
  return true;
}

bool HostNames_RecordLack(const char* kind, u32 hash, const char* type, u32 record) {
  char name[kGiverSize - 16], giver[kGiverSize];
  snprintf(giver, sizeof giver, "the record %s", HostNames_Record(type, record, name, sizeof name));
  return HostNames_ReportLack(kind, hash, giver);
}

void HostNames_DamageLack(const char* kind, u32 hash, const char* file, const char* record) {
  char buf[16], why[kGiverSize * 2];
  snprintf(why, sizeof why, "its record %s names the %s '%s', which is not on the disc", record, kind,
           HostNames_Written(hash, buf, sizeof buf));
  ContentMgr::HostReportBadFile(file, why);
}

const char* HostNames_Record(const char* type, u32 name, char* out, u32 size) {
  char buf[16];
  snprintf(out, size, "'%s' (%s)", HostNames_Written(name, buf, sizeof buf), type);
  return out;
}

void HostNames_ResetReports() {
  memset(gReported, 0, sizeof gReported);
  gnReported = 0;
  gnTold = 0;
  gFullSaid = false;
}

HostNamesSource::HostNamesSource(const char* file) {
  if (gnSources < kNesting) gSources[gnSources] = FileIndex(file);
  gnSources++;
}

HostNamesSource::~HostNamesSource() { gnSources--; }

HostNamesGiver::HostNamesGiver(const char* text) {
  if (gnGivers < kNesting) gGivers[gnGivers] = Giver{text, nullptr, nullptr, false, 0};
  gnGivers++;
}

HostNamesGiver::HostNamesGiver(const char* type, u32 record) {
  char name[sizeof mText - 16];
  snprintf(mText, sizeof mText, "the record %s", HostNames_Record(type, record, name, sizeof name));
  if (gnGivers < kNesting) gGivers[gnGivers] = Giver{mText, nullptr, nullptr, false, 0};
  gnGivers++;
}

HostNamesGiver::HostNamesGiver(Describe describe, const void* user) {
  if (gnGivers < kNesting) gGivers[gnGivers] = Giver{nullptr, describe, user, false, 0};
  gnGivers++;
}

HostNamesGiver::~HostNamesGiver() { gnGivers--; }

namespace {

// The giver just pushed hands names over: hand(user) tells the record them
// while the record is on.
void HandOver(void (*hand)(const void* user), const void* user) {
  const bool kept = gnGivers <= kNesting;
  if (kept) {
    gGivers[gnGivers - 1].hands = hand != nullptr;
    gGivers[gnGivers - 1].serial = ++gGiverSerial;
  }
  if (gHostNamesRecording && hand) {
    // Too deep to be kept: its names are handed over, not tied to the call.
    const u32 outer = gHandingDepth;
    gHandingDepth = kept ? gnGivers : 0;
    hand(user);
    gHandingDepth = outer;
  }
}

void HandKept(const void* user) {
  const HostNamesKept* k = static_cast<const HostNamesKept*>(user);
  for (u32 i = 0; i < k->n && i < HostNamesKept::kMax; i++) HostNames_HandedAgain(k->hash[i], k->place[i], k->kind[i]);
}

}  // namespace

HostNamesGiver::HostNamesGiver(Describe describe, const void* user, void (*hand)(const void* user))
    : HostNamesGiver(describe, user) {
  HandOver(hand, user);
}

// A giver of no text that hands the kept names over: lacks are the giver's around it.
HostNamesHandAgain::HostNamesHandAgain(const HostNamesKept& kept) : mOpen(gHostNamesRecording && kept.n) {
  if (!mOpen) return;
  if (gnGivers < kNesting) gGivers[gnGivers] = Giver{nullptr, nullptr, &kept, false, 0};
  gnGivers++;
  HandOver(HandKept, &kept);
}

HostNamesHandAgain::~HostNamesHandAgain() {
  if (mOpen) gnGivers--;
}

u32 HostNames_HandingNow(u32* serial) {
  if (gHandingDepth) *serial = gGivers[gHandingDepth - 1].serial;
  return gHandingDepth;
}

bool HostNames_CallAlive(u32 depth, u32 serial) {
  return depth >= 1 && depth <= gnGivers && depth <= kNesting && gGivers[depth - 1].hands &&
         gGivers[depth - 1].serial == serial;
}

bool HostNames_InHandingCall() {
  for (u32 i = gnGivers < kNesting ? gnGivers : kNesting; i-- > 0;)
    if (gGivers[i].hands) return true;
  return false;
}
