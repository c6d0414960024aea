// A person on the sample disc's walker as the build baked it: the data set
// and descriptors come through the file database, the person runs a few
// frames, its own draw callback draws it (reference image), and a ray
// through its head reports the head zone.

#include "core/brixmtx.h"
#include "core/brixvect.h"
#include "tests/character/person_walker_fixture.h"
#include "tests/support/reference.h"

namespace {

using namespace persontest;

class PersonSampleTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    GXHostSetRasterEnabled(true);
    ASSERT_TRUE(wiiglInit());
    mGl = true;
    OpenWalker();
    if (HasFatalFailure()) return;
    HeapScope in(mStreamHeap);
    mScene = chartest::StartDrawing();
    ASSERT_NE(mScene, nullptr);
    Meadow_CamToWorldMtx = kIdentity;  // the camera beside the person: the best level
  }
  void TearDown() override {
    DropPersons();
    if (mDB) {
      HeapScope in(mStreamHeap);
      chartest::StopDrawing(mScene);
    }
    CloseWalker();
    if (mGl) wiiglHostShutdown();
    PersonStreamTest::TearDown();
  }

  // Draws the person through its own draw callback, seen from the front
  // and a little to the side, lit by a sun.
  void Draw(PersonSim* p) {
    chartest::StartFrame(mScene, 0.6f);
    RenderObj_AddCB(5, 0, PersonSim::RenderCB, p, nullptr);
    HeapScope in(mStreamHeap);
    RenderMgr_Render();
  }

  Scene* mScene = nullptr;
  bool mGl = false;
};

TEST_F(PersonSampleTest, TheWalkerRunsDrawsAndIsHitInTheHead) {
  const auto* desc = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(desc, nullptr);
  PersonSim* p = new (std::nothrow) PersonSim;
  ASSERT_NE(p, nullptr);
  mPersons.push_back(p);
  const V_t at{0, 0, 0};
  p->Create(&at, 0.0f, Desc("hero"), desc, 7, 0, 1, 0, 0, 0, 0, nullptr, nullptr, 0);
  p->SetFlag(HI_RAIL);  // no ground pull; with no floor it starts to fall in the air mode
  for (int i = 0; i < 5; i++) {
    p->Loaded();
    Step(p);
  }
  Character* model = p->GetCharacter();
  ASSERT_TRUE(model->IsLoaded());
  ASSERT_NE(model->GetMesh(0), nullptr);
  EXPECT_EQ(model->mnCurrentLod, 0);
  EXPECT_NE(p->GetMarkerMtx(97), nullptr) << "the left hand";

  V_t head;
  p->GetHeadPosition(&head);
  EXPECT_NEAR(head.y - p->GetVisualMtx()->m[3][1], 1.725f, 1e-4f) << "the head capsule's centre";
  V_t from{-2, head.y, 0.05f}, to{2, head.y, 0.05f}, n;
  float t = 0;
  int zone = 0;
  ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &t, &zone, &n), 1);
  EXPECT_EQ(zone, PERSON_ZONE_HEAD);
  EXPECT_LT(n.x, 0.0f) << "the normal faces the ray";
  V_t body;
  p->GetBodyPosition(&body);
  from.y = to.y = body.y;
  ASSERT_EQ(p->IntersectSegmentCapsules(&from, &to, &t, &zone, &n), 1);
  EXPECT_EQ(zone, PERSON_ZONE_BODY);

  Draw(p);
  HeapScope in(mStreamHeap);  // the image is larger than the person heap
  Test_ExpectEfbMatchesReference("character", "person_walker", 2);
}

}  // namespace
