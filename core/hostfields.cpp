// Host: a needed name field that a record leaves out (see hostfields.h).
//
// The lines already logged are kept as (type, record, field) keys in a small
// table; a full table reports again rather than stay silent.

#include "core/hostfields.h"

#include <cstdio>

#include "core/crc32.h"
#include "core/dvdcontentmgr.h"
#include "core/hostnames.h"
#include "host/os.h"

namespace {

constexpr u32 kLeftOutKeys = 64;
u64 gLeftOutLogged[kLeftOutKeys];
u32 gnLeftOutLogged = 0;

// "WHOSE record 'NAME' (TYPE) names no KIND: its field 'FIELD' is left out".
const char* LeftOut(const char* whose, const char* kind, const char* field, const char* type, u32 record, char* out,
                    u32 size) {
  char name[96];
  snprintf(out, size, "%s record %s names no %s: its field '%s' is left out", whose,
           HostNames_Record(type, record, name, sizeof name), kind, field);
  return out;
}

}  // namespace

bool HostFields_ReportLeftOut(const char* kind, const char* field, const char* type, u32 record) {
  const u64 key = (u64)(Keystone::Crc32(type).Value() ^ record) << 32 | Keystone::Crc32(field).Value();
  for (u32 i = 0; i < gnLeftOutLogged; i++)
    if (gLeftOutLogged[i] == key) return false;
  if (gnLeftOutLogged < kLeftOutKeys) gLeftOutLogged[gnLeftOutLogged++] = key;
  char line[256];
  OSReport("Data: Error, %s\n", LeftOut("the", kind, field, type, record, line, sizeof line));
  return true;
}

void HostFields_DamageLeftOut(const char* kind, const char* field, const char* file, const char* type, u32 record) {
  char why[256];
  LeftOut("its", kind, field, type, record, why, sizeof why);
  ContentMgr::HostReportBadFile(file, why);
}
