// The folders the build was configured with, in a unit of their own: the
// compiler cache keys a unit on its flags, and these name the clone.

extern const char* const kTestConfiguredSourceDir;
extern const char* const kTestConfiguredBinaryDir;
const char* const kTestConfiguredSourceDir = QS_TEST_SOURCE_DIR;
const char* const kTestConfiguredBinaryDir = QS_TEST_BINARY_DIR;
