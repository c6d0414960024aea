// The source folder the build was configured with, in a unit of its own:
// the compiler cache keys a unit on its flags, and this one names the clone.

extern const char* const kFuzzSourceDir;
const char* const kFuzzSourceDir = QS_FUZZ_SOURCE_DIR;
