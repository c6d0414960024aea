// Parts of the city a component's setting names: a spline path's neighbour
// and a body's collision shape in place of its object's own. One no city of
// the disc holds is said once, however often it is looked up.

#include <string>

#include "components/physicalcomponent.h"
#include "components/physicaldynamiccomponent.h"
#include "core/hostnames.h"
#include "gameplay/splinepathcomponent.h"
#include "tests/gameplay/path_fixture.h"

namespace pathtest {
namespace {

// Sets up objects whose settings name a neighbour path or a collision shape that does not exist,
// uses them several times, and counts the reports captured from stderr. The record of names
// already reported outlasts a test, so SetUp clears it before either test starts.
// HostNames_Remember has to run before the lookup, since the data holds hashes and the expected
// messages hold readable names.
constexpr u32 kActive = 0x28A5A514, kEndList = 0xD2F554E3, kCollision = 0x40BA79C2;

class CityPartNamesTest : public PathTest {
 protected:
  void SetUp() override {
    SplinePathComponentFactoryForceLink();
    PathTest::SetUp();
    if (HasFatalFailure()) return;
    HostNames_ResetReports();
  }
  // How many times log holds line.
  static int Count(const std::string& log, const std::string& line) {
    int n = 0;
    // The search resumes one character after each match, so repeated lines are counted one by one
    // until find returns npos.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) n++;
    return n;
  }
};

TEST_F(CityPartNamesTest, ASplineNeighbourNothingPlacesIsSaidOnceAndPassedOver) {
  Bake({{"spl", {{"sp", (u32)SplinePathComponent::TYPE, [](W& w) { w.Word(kActive, 1); }}}}});
  // The neighbour list is written as an override for the placed object itself, while the archetype
  // above just switches the path on.
  W w;
  w.Component(H("sp"), (u32)SplinePathComponent::TYPE);
  w.List(kEndList, {H("path_gone")}, 1);
  HostNames_Remember(H("path_gone"), "path_gone");
  Place({{"lone", "spl", Straight({0, 0, 0}, {10, 0, 0}), {0, 0, 0}, {0, 0, 0, 1}, w.Finish()}});
  SplinePathComponent* lone = SpawnAs<SplinePathComponent>("lone");
  ASSERT_NE(lone, nullptr);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; i++) {
    // The path runs from x = 0 to 10, so this point lies 4 past its end, where a neighbour would
    // be looked for. Position, key and time are set afresh in each pass because the call receives
    // them by reference or pointer, which keeps the three lookups alike.
    V_t at = {14, 0.5f, 0}, out = {};
    u16 key = 0;
    f32 time = 0.7f * kSecond;
    EXPECT_EQ(lone->FindNearestSpline(&at, key, &time, &out), lone) << "its own end, with no neighbour";
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, Count(log, "names the placed object 'path_gone', which is not on the disc")) << log;
}

TEST_F(CityPartNamesTest, ABodysCollisionShapeNoCityHoldsIsSaidOnce) {
  Place({{"anchor", "spl", Straight({0, 0, 0}, {1, 0, 0})}});
  Bake({{"wall", {{"p", (u32)PhysicalComponent::TYPE, [](W& w) { w.Word(kCollision, H("shape_gone")); }}}},
        {"crate", {{"d", (u32)PhysicalDynamicComponent::TYPE, [](W& w) { w.Word(kCollision, H("shape_gone")); }}}},
        {"own", {{"p", (u32)PhysicalComponent::TYPE, nullptr}}}});
  for (const char* name : {"shape_gone", "wall", "crate"}) HostNames_Remember(H(name), name);
  testing::internal::CaptureStderr();
  // The second "wall" must add no report, while "crate" names the same missing shape and still
  // gets its own. "own" names no shape, so four objects give two errors in total.
  for (const char* archetype : {"wall", "wall", "crate", "own"}) ASSERT_NE(Make(archetype, 0), nullptr) << archetype;
  const std::string log = testing::internal::GetCapturedStderr();
  for (const char* archetype : {"wall", "crate"})
    EXPECT_EQ(1, Count(log, std::string("the archetype '") + archetype +
                                "' names the collision shape 'shape_gone', which is not on the disc"))
        << log;
  EXPECT_EQ(2, Count(log, "Data: Error")) << "the object's own shape is no name from data\n" << log;
}

}  // namespace
}  // namespace pathtest
