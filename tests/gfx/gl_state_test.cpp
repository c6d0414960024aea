// GL state: deferred capabilities, parameters, queries.

#include "gfx/draw.h"
#include "gfx/matrix.h"
#include "tests/gfx/gl_fixture.h"

namespace {

TEST_F(GLTest, StartsUp) {
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), 1);
}

}  // namespace
