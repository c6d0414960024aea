// The disc hero throws the sample city's throwable, everything from the
// baked disc through the game's loaders: the player's data set with the
// walker's throw animation and its notes, the person descriptors (binary:
// their throw names are aliased), the player's move table and the
// archetypes. The object is made in the right hand at the grab note and
// launched at the release note, marked as thrown.

#include <cmath>

#include "character/attackdefinitiondesc.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "core/brixvect.h"
#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "tests/character/person_walker_fixture.h"

namespace {

using namespace persontest;

constexpr u32 kPropThrown = 0x007269B7;

class PersonThrowDiscTest : public PersonWalkerTest {
 protected:
  void SetUp() override {
    Game_LinkComponentFactories();  // the disc's archetypes use the game's component types
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    OpenDisc({"global/a_plyr", "global/scripts/char.ddf", "global/scripts/player.ddf", "global/scripts/archetyp.at"},
             {{RomInstanceStr::kType, "cities/sample/sample_r"}, {IcsStr::kType, "cities/sample/sample_i"}});
  }
  void TearDown() override {
    DropPersons();
    CloseWalker();
    PersonStreamTest::TearDown();
  }

  // One frame of the world with the streams served.
  void Frame(PersonSim* p) {
    Step(p);
    HeapScope in(mStreamHeap);
    StreamMgr::Update(1.0f / 60);
  }
};

TEST_F(PersonThrowDiscTest, TheHeroThrowsTheSampleThrowableOnItsAnimationsNotes) {
  PlaceShape("ground_0_0");
  if (HasFatalFailure()) return;
  RomInstanceStr* rom = Load<RomInstanceStr>("throwable_a");  // resident with its city cell
  ASSERT_TRUE(rom && rom->RomInstance());
  const auto* cd = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
  ASSERT_NE(cd, nullptr);
  PersonSim* p = new (std::nothrow) PersonSim;
  ASSERT_NE(p, nullptr);
  mPersons.push_back(p);
  const V_t at{8, 0, 8};
  p->Create(&at, 0.0f, Desc("playerform"), cd, (int)H("walker_anims"), 0, 1, (int)H("throwable_a"), 1, 0, 1, nullptr,
            nullptr, 0);
  for (int i = 0; i < 10; i++) {
    p->Loaded();
    Frame(p);
  }
  ASSERT_TRUE(p->GetCharacter() && p->GetCharacter()->IsLoaded());
  ASSERT_EQ(p->mnMode, PM_IDLE);

  const V_t target{8, 1, 18};
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  int started = -1, made = -1, launched = -1;
  ComponentContainer* thrown = nullptr;
  hkpRigidBody* body = nullptr;
  V_t madeAt{}, launchVelocity{};
  for (int frame = 0; frame < 120 && p->mnMode == PM_THROW; frame++) {
    Frame(p);
    if (started < 0 && p->mnThrowStep >= 2) started = frame;
    if (!thrown && p->mpThrownObject) {
      thrown = p->mpThrownObject;
      made = frame;
      madeAt = *thrown->GetPos();
      V_SubV(&madeAt, &madeAt, &p->mvPos);
    }
    if (thrown && !body) {
      auto* phys = static_cast<PhysicalDynamicComponent*>(thrown->GetComponentByType(PhysicalDynamicComponent::TYPE));
      body = phys ? phys->GetRigidBody() : nullptr;
    }
    if (launched < 0 && p->mnThrowStep == 4) {
      launched = frame;
      ASSERT_NE(body, nullptr) << "its body was made while in the hand";
      const hkVector4& v = body->getLinearVelocity();
      launchVelocity = V_t{v(0), v(1), v(2)};
      EXPECT_EQ(HavokPhysics::GetObjectProperty(body, kPropThrown), thrown) << "marked as thrown";
    }
  }
  ASSERT_GE(started, 0) << "the throw animation played";
  ASSERT_NE(thrown, nullptr) << "made at the grab note";
  EXPECT_NEAR(made - started, 18, 2) << "the grab note at 0.3 s";
  // The right hand's marker: 1.4 up and 0.45 out beside the body.
  EXPECT_NEAR(madeAt.y, 1.4f, 0.1f) << "in the hand, not at the feet";
  EXPECT_NEAR(hypotf(madeAt.x, madeAt.z), 0.45f, 0.1f) << "beside the body";
  ASSERT_GE(launched, 0) << "launched at the release note";
  EXPECT_NEAR(launched - made, 18, 2) << "the release note 0.3 s after the grab";
  const float across = hypotf(launchVelocity.x, launchVelocity.z);
  EXPECT_GT(across, 3.0f);
  EXPECT_GT(launchVelocity.z / across, 0.95f) << "toward the target";
  EXPECT_GT(launchVelocity.y, 0.0f) << "upward";
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the throw ends with its animation";
  EXPECT_EQ(p->mpThrownObject, nullptr) << "let go";

  // Let go, it flies on toward the target and stays in the world.
  const float before = thrown->GetCompMtx()->m[3][2];
  for (int i = 0; i < 20; i++) Frame(p);
  ASSERT_EQ(thrown->GetLockCount(), 0) << "no lock left behind";
  EXPECT_GT(thrown->GetCompMtx()->m[3][2], before + 1.0f);
  thrown->SetFlags(CCF_DELETEWHENUNLOCKED);
  EXPECT_TRUE(thrown->DeleteIfUnlocked()) << "no lock left behind";
}

}  // namespace
