// The AI sector a person stands in, over the AI map fixture's streamed grid:
// the sector holding it, the nearest one just below a floor, and 0 (from a
// stale value) where no sector is near.

#include <memory>

#include "character/personsim.h"
#include "tests/ai/aimap_fixture.h"

namespace aimaptest {
namespace {

using PersonSectorTest = AiMapTest;

TEST_F(PersonSectorTest, TheSectorItStandsInOrTheNearestOrNone) {
  Open();
  StartAt(kA, V_t{4, 0, 4});
  auto p = std::make_unique<PersonSim>();
  struct Case {
    V_t at;
    int sector;
  };
  // clang-format off
  const Case cases[] = {
      {{4, 0, 12},      (int)(kA | 2)},  // inside a2
      {{12, -5.05f, 4}, (int)(kA | 1)},  // under the floor: a1's point is nearest
      {{-50, 0, 0},     0},              // nowhere
  };
  // clang-format on
  for (const Case& c : cases) {
    p->mvPos = c.at;
    p->mnAISector = 0x7777;
    EXPECT_EQ(p->GetAISectorID(), c.sector) << c.at.x;
    EXPECT_EQ(p->mnAISector, c.sector);
  }
}

}  // namespace
}  // namespace aimaptest
