// Host: names from data that find nothing (see hostnames.h).
//
// Two open-addressed tables of fixed size, each filled to half at most: the
// remembered texts by hash, and the (kind, hash) pairs already reported.
// A full table stops taking entries: a name then shows as its hash, or is
// reported again.

#include "core/hostnames.h"

#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "host/os.h"

namespace {

constexpr u32 kTexts = 8192;    // power of two
constexpr u32 kReports = 1024;  // power of two
constexpr u32 kTextSize = 64;

struct Text {
  u32 hash;
  bool used;
  char text[kTextSize];
};

Text gTexts[kTexts];
u32 gnTexts = 0;
u64 gReported[kReports];  // kind hash << 32 | name hash, + 1 so that 0 is empty

// Every walk ends on an empty slot: the table is never more than half full.
Text* FindText(u32 hash, bool claim) {
  for (u32 at = hash & (kTexts - 1);; at = (at + 1) & (kTexts - 1)) {
    Text& t = gTexts[at];
    if (t.used && t.hash == hash) return &t;
    if (t.used) continue;
    if (!claim || gnTexts >= kTexts / 2) return nullptr;
    gnTexts++;
    t.used = true;
    t.hash = hash;
    return &t;
  }
}

// True the first time key is met (every time once the table is half full).
u32 gnReported = 0;
bool FirstTime(u64 key) {
  key++;
  for (u32 at = (u32)(key ^ key >> 32) & (kReports - 1);; at = (at + 1) & (kReports - 1)) {
    if (gReported[at] == key) return false;
    if (gReported[at] != 0) continue;
    if (gnReported >= kReports / 2) return true;
    gnReported++;
    gReported[at] = key;
    return true;
  }
}

}  // namespace

void HostNames_Remember(u32 hash, const char* text) {
  if (!text || !text[0] || (FindText(hash, false))) return;
  if (Text* t = FindText(hash, true)) snprintf(t->text, sizeof t->text, "%s", text);
}

const char* HostNames_Written(u32 hash, char* buf, u32 size) {
  if (const Text* t = FindText(hash, false)) return t->text;
  snprintf(buf, size, "0x%08X", hash);
  return buf;
}

bool HostNames_ReportLack(const char* kind, u32 hash, const char* giver) {
  if (!FirstTime((u64)Keystone::Crc32(kind).Value() << 32 | hash)) return false;
  char buf[16];
  OSReport("Data: Error, %s names the %s '%s', which is not on the disc\n", giver, kind,
           HostNames_Written(hash, buf, sizeof buf));
  return true;
}

bool HostNames_RecordLack(const char* kind, u32 hash, const char* type, u32 record) {
  char name[96], giver[112];
  snprintf(giver, sizeof giver, "the record %s", HostNames_Record(type, record, name, sizeof name));
  return HostNames_ReportLack(kind, hash, giver);
}

void HostNames_DamageLack(const char* kind, u32 hash, const char* file, const char* record) {
  char buf[16], why[256];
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
}
