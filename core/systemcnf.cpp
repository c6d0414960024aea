// SYSTEM.CNF parsing. The text comes from the disc: every read stays inside
// the given length, and nothing is written past it.

#include "core/systemcnf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os.h"

namespace {

// Position of key in text[0, n), or -1.
long Find(const char* text, size_t n, const char* key) {
  size_t k = strlen(key);
  // Testing i + k <= n rather than i <= n - k keeps the unsigned arithmetic from wrapping when the
  // text is shorter than the key.
  for (size_t i = 0; i + k <= n; i++) {
    if (memcmp(text + i, key, k) == 0) return (long)i;
  }
  return -1;
}

// The %05d puts back leading zeros that the integer code loses: "slus_001.23" gives code 123 and
// product "BASLUS-00123".
struct CountryFormat {
  const char* prefix;
  const char* format;
};

const CountryFormat kCountries[] = {
    {"slps", "BISLPS-%05d"}, {"slus", "BASLUS-%05d"}, {"sles", "BESLES-%05d"}, {"slpm", "BISLPM-%05d"}};

// A boot file name such as "slus_123.45": prefix, separator, three digits,
// separator, two digits.
constexpr size_t kBootNameLength = 11;

// Reads 11 characters at fixed offsets without a length check, so the caller must ensure they
// exist. The separators at 4 and 8 are skipped: "slus_123.45" gives digits "12345".
void ParseBootName(SystemCnf* cnf, const char* s) {
  memcpy(cnf->prefix, s, 4);
  cnf->prefix[4] = 0;
  memcpy(cnf->digits, s + 5, 3);
  memcpy(cnf->digits + 3, s + 9, 2);
  cnf->digits[5] = 0;
  cnf->code = atoi(cnf->digits);
  for (const CountryFormat& c : kCountries) {
    if (strcmp(cnf->prefix, c.prefix) == 0) {
      snprintf(cnf->productName, sizeof cnf->productName, c.format, cnf->code);
      return;
    }
  }
  // Here prefix, digits and code already hold the new values, while productName keeps its earlier
  // one.
  OSReport("*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n");
}

}  // namespace

// Call this before SystemCnf_Parse, which leaves fields it finds no key for untouched.
void SystemCnf_Init(SystemCnf* cnf) {
  cnf->code = 99999;
  snprintf(cnf->digits, sizeof cnf->digits, "%05d", cnf->code);
  snprintf(cnf->prefix, sizeof cnf->prefix, "slps");
  snprintf(cnf->productName, sizeof cnf->productName, "BISLPS-%s", cnf->digits);
  snprintf(cnf->videoMode, sizeof cnf->videoMode, "ntsc");
}

void SystemCnf_Parse(SystemCnf* cnf, char* text, u32 length) {
  if (!cnf || !text) return;
  size_t n = strnlen(text, length);
  // The keys and country prefixes are lower case and compared exactly, so this must precede both
  // searches.
  for (size_t i = 0; i < n; i++) {
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] - 'A' + 'a');
  }

  static const char kBootKey[] = "cdrom0:\\";
  long boot = Find(text, n, kBootKey);
  if (boot >= 0) {
    size_t at = (size_t)boot + strlen(kBootKey);
    if (at + kBootNameLength <= n) ParseBootName(cnf, text + at);
  }

  long vmode = Find(text, n, "vmode");
  if (vmode >= 0) {
    size_t at = (size_t)vmode + 5;
    while (at < n && (text[at] == ' ' || text[at] == '\t' || text[at] == '=')) at++;
    // The length test comes first so that memcmp stays inside the text; any value not starting
    // with "pal" selects "ntsc".
    bool pal = at + 3 <= n && memcmp(text + at, "pal", 3) == 0;
    snprintf(cnf->videoMode, sizeof cnf->videoMode, "%s", pal ? "pal" : "ntsc");
  }
}
