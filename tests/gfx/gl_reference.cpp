// Reference-image comparison for the GL tests.

#include "tests/gfx/gl_fixture.h"
#include "tests/support/reference.h"

// Passes a rendered-image check to the shared EFB comparison, using the reference folder "gl"
// unless the caller names another.
void GLTest_ExpectMatchesReference(const char* name, int tol) { GLTest_ExpectMatchesReferenceAt("gl", name, tol); }

void GLTest_ExpectMatchesReferenceAt(const char* folder, const char* name, int tol) {
  Test_ExpectEfbMatchesReference(folder, name, tol);
}
