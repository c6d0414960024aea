// Reference-image comparison for the GL tests.

#include "tests/gfx/gl_fixture.h"
#include "tests/support/testutil.h"

void GLTest_ExpectMatchesReference(const char* name, int tol) {
  Test_ExpectEFBMatchesPNG(Test_SourceDir() + "/tests/data/gl/" + name + ".png", tol);
}
