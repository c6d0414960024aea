// Root objects and their registry (see unittestgame.h).

#include "game/unittestgame.h"

#include <cstdlib>
#include <cstring>

#include "host/os.h"

namespace {

// Zero before the static constructors run (constant-initialised).
UnittestRoot* gapUnittests[UnittestRoot::MAX_ENTRIES];
// Slots 0 to gnUnittests - 1 hold live objects and the slots after them are null.
u32 gnUnittests;

constexpr int kFindBufferSize = 512;

// Lowers ASCII letters only and cuts at 511 characters; out must hold kFindBufferSize bytes.
void LowerCopy(char* out, const char* in) {
  int i = 0;
  for (; in[i] && i < kFindBufferSize - 1; i++) {
    char c = in[i];
    out[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
  }
  out[i] = 0;
}

// qsort passes pointers to the array's elements, which are pointers themselves, hence the double
// indirection.
int UnittestRoot_Cmp(const void* a, const void* b) {
  const UnittestRoot* x = *static_cast<UnittestRoot* const*>(a);
  const UnittestRoot* y = *static_cast<UnittestRoot* const*>(b);
  return strcmp(x->Name(), y->Name());  // byte-wise: upper case first
}

}  // namespace

UnittestRoot::UnittestRoot() {
  // Gives the object a terminated name from the start, so sorting and searching can read it even
  // if none is set later.
  SetName(nullptr);
  if (gnUnittests >= MAX_ENTRIES) OSPanic(__FILE__, __LINE__, "UnittestRoot - more than %u root objects", MAX_ENTRIES);
  gapUnittests[gnUnittests++] = this;
}

UnittestRoot::~UnittestRoot() {
  for (u32 i = 0; i < gnUnittests; i++) {
    if (gapUnittests[i] != this) continue;
    // With A, B, C registered, destroying A leaves C, B. The last entry is copied onto itself and
    // then cleared.
    gapUnittests[i] = gapUnittests[gnUnittests - 1];
    gapUnittests[--gnUnittests] = nullptr;
    return;
  }
}

void UnittestRoot::SetName(const char* name) {
  // strncpy writes no terminator when the name fills all 127 characters, so the next line sets it.
  strncpy(mName, name ? name : "noname", NAME_SIZE - 1);
  mName[NAME_SIZE - 1] = 0;
}

// Sorting moves entries, so an index obtained earlier may name another object afterwards.
void UnittestMgr_Sort() { qsort(gapUnittests, gnUnittests, sizeof gapUnittests[0], UnittestRoot_Cmp); }

u32 UnittestMgr_NumEntries() { return gnUnittests; }

UnittestRoot* UnittestMgr_Entry(u32 index) { return index < gnUnittests ? gapUnittests[index] : nullptr; }

UnittestRoot* UnittestMgr_FindName(const char* name, u32* index) {
  char wanted[kFindBufferSize];
  char entry[kFindBufferSize];
  // A null name becomes an empty string, which strstr finds in every name, so the first entry is
  // returned.
  LowerCopy(wanted, name ? name : "");
  for (u32 i = 0; i < gnUnittests; i++) {
    LowerCopy(entry, gapUnittests[i]->Name());
    if (!strstr(entry, wanted)) continue;
    if (index) *index = i;
    return gapUnittests[i];
  }
  return nullptr;
}
