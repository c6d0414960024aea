// The fuzz targets' one program: it runs the target named by the name it was
// started as (bin/<target> links to it), or by QS_FUZZ_TARGET when set. Each
// target's own entry point is built as QsFuzz_<target>.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define QS_FUZZ_TARGET(name) extern "C" int QsFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef QS_FUZZ_TARGET

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

#define QS_FUZZ_TARGET(name) {#name, QsFuzz_##name},
constexpr Target kTargets[] = {
#include "fuzz_targets.inc"
};
#undef QS_FUZZ_TARGET

int (*gRun)(const uint8_t*, size_t) = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* name = getenv("QS_FUZZ_TARGET");
  if (!name || !*name) {
    name = *argc > 0 ? (*argv)[0] : "";
    if (const char* slash = strrchr(name, '/')) name = slash + 1;
  }
  for (const Target& t : kTargets) {
    if (strcmp(t.name, name) == 0) gRun = t.run;
  }
  if (!gRun) {
    fprintf(stderr, "fuzzers: no fuzz target \"%s\"; start it as one of (or set QS_FUZZ_TARGET to):", name);
    for (const Target& t : kTargets) fprintf(stderr, " %s", t.name);
    fprintf(stderr, "\n");
    exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return gRun(data, size); }
