// The disc hero throws the sample city's throwable, everything from the
// baked disc through the game's loaders: the player's data set with the
// walker's throw animation and its notes, the person descriptors (binary:
// their throw names are aliased), the player's move table and the
// archetypes. The object is made in the right hand at the grab note, held
// there (not falling) until the release note, and launched from the hand at
// the asked angle, marked as thrown.

#include <algorithm>
#include <cmath>

#include "character/attackdefinitiondesc.h"
#include "character/attackphantomcomponent.h"
#include "components/havokphysics.h"
#include "components/physicaldynamiccomponent.h"
#include "core/brixvect.h"
#include "core/hostnames.h"
#include "core/rominstance.h"
#include "game/componentlinks.h"
#include "gfx/cs_skelmarker.h"
#include "host/mtx.h"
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

  // Where the throw's hand marker is now, in the world.
  static V_t Hand(PersonSim* p) {
    const Mtx_t* marker = p->GetMarkerMtx(SkelMarker_GetSkelMarker((int)p->mpDesc->throwMarker));
    EXPECT_NE(marker, nullptr);
    if (!marker) return p->mvPos;
    Mtx_t m;
    PSMTX44Concat(marker->m, p->mVisualMtx.m, m.m);
    return V_t{m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  static V_t BodyPos(const hkpRigidBody* b) {
    const hkVector4& v = b->getPosition();
    return V_t{v(0), v(1), v(2)};
  }
  static float Dist(const V_t& a, const V_t& b) { return hypotf(hypotf(a.x - b.x, a.y - b.y), a.z - b.z); }

  // The disc hero on the sample city's ground at (8, 8), made to throw the
  // city's placed object of that name, loaded and standing.
  void MakeThrower(const char* object, PersonSim** out, const PersonSimDesc* desc = nullptr) {
    PlaceShape("ground_0_0");
    if (HasFatalFailure()) return;
    RomInstanceStr* rom = Load<RomInstanceStr>(object);
    ASSERT_TRUE(rom && rom->RomInstance());
    const auto* cd = static_cast<const CharacterDesc*>(DescMgr::FindID((int)H("walker"), (int)CHARACTER_DESC_TYPE));
    ASSERT_NE(cd, nullptr);
    PersonSim* p = new (std::nothrow) PersonSim;
    ASSERT_NE(p, nullptr);
    mPersons.push_back(p);
    const V_t at{8, 0, 8};
    p->Create(&at, 0.0f, desc ? desc : Desc("playerform"), cd, (int)H("walker_anims"), 0, 1, (int)H(object), 1, 0, 1, nullptr,
              nullptr, 0);
    for (int i = 0; i < 10; i++) {
      p->Loaded();
      Frame(p);
    }
    *out = p;
  }
};

TEST_F(PersonThrowDiscTest, TheHeroThrowsTheSampleThrowableOnItsAnimationsNotes) {
  PersonSim* p = nullptr;
  MakeThrower("throwable_a", &p);  // resident with its city cell
  if (HasFatalFailure()) return;
  ASSERT_TRUE(p->GetCharacter() && p->GetCharacter()->IsLoaded());
  ASSERT_EQ(p->mnMode, PM_IDLE);

  const V_t target{8, 1, 18};
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  int started = -1, made = -1, launched = -1;
  ComponentContainer* thrown = nullptr;
  hkpRigidBody* body = nullptr;
  V_t madeAt{}, launchVelocity{}, launchPos{}, launchHand{};
  int heldFrames = 0;
  float heldWorst = 0, heldBodyWorst = 0;
  for (int frame = 0; frame < 120 && p->mnMode == PM_THROW; frame++) {
    Frame(p);
    if (started < 0 && p->mnThrowStep >= 2) started = frame;
    if (!thrown && p->mpThrownObject.Get()) {
      thrown = p->mpThrownObject.Get();
      made = frame;
      madeAt = *thrown->GetPos();
      V_SubV(&madeAt, &madeAt, &p->mvPos);
    }
    if (thrown && !body) {
      auto* phys = static_cast<PhysicalDynamicComponent*>(thrown->GetComponentByType(PhysicalDynamicComponent::TYPE));
      body = phys ? phys->GetRigidBody() : nullptr;
    }
    if (body && p->mnThrowStep == 3) {
      // Held: the object sits on the hand; its body follows a frame behind.
      const V_t hand = Hand(p);
      heldFrames++;
      heldWorst = std::max(heldWorst, Dist(*thrown->GetPos(), hand));
      heldBodyWorst = std::max(heldBodyWorst, Dist(BodyPos(body), hand));
    }
    if (launched < 0 && p->mnThrowStep == 4) {
      launched = frame;
      ASSERT_NE(body, nullptr) << "its body was made while in the hand";
      const hkVector4& v = body->getLinearVelocity();
      launchVelocity = V_t{v(0), v(1), v(2)};
      launchPos = BodyPos(body);
      launchHand = Hand(p);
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
  EXPECT_GE(heldFrames, 10);
  EXPECT_LT(heldWorst, 0.01f) << "held on the hand, not falling out of it";
  EXPECT_LT(heldBodyWorst, 0.05f) << "its body goes with the hand";
  EXPECT_LT(Dist(launchPos, launchHand), 0.01f) << "it leaves from the hand";
  // The launch: 45 degrees up, at the speed that lands it on the target.
  const float across = hypotf(launchVelocity.x, launchVelocity.z);
  EXPECT_NEAR(atan2f(launchVelocity.y, across) * 57.29578f, 45.0f, 0.5f);
  EXPECT_NEAR(launchVelocity.x / across, 0.0f, 0.05f) << "toward the target";
  EXPECT_GT(launchVelocity.z, 0.0f) << "toward the target";
  const float h = hypotf(target.x - launchPos.x, target.z - launchPos.z);
  const float a = 0.7853982f;
  const float speed = sqrtf(9.8f * h / (2 * cosf(a) * (sinf(a) + fabsf(target.y - launchPos.y) / 60)));
  EXPECT_NEAR(hypotf(across, launchVelocity.y), speed, 0.01f * speed);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the throw ends with its animation";
  EXPECT_EQ(p->mpThrownObject.Get(), nullptr) << "let go";

  // Let go, it flies on toward the target and stays in the world.
  const float before = thrown->GetCompMtx()->m[3][2];
  for (int i = 0; i < 20; i++) Frame(p);
  ASSERT_EQ(thrown->GetLockCount(), 0) << "no lock left behind";
  EXPECT_GT(thrown->GetCompMtx()->m[3][2], before + 1.0f);
  thrown->SetFlags(CCF_DELETEWHENUNLOCKED);
  EXPECT_TRUE(thrown->DeleteIfUnlocked()) << "no lock left behind";
}

// A thrown object's attack phantom is armed by the launch while the object
// is still at the thrower's hand, inside the thrower's body: the thrower owns
// it, so the blow never lands on the thrower.
TEST_F(PersonThrowDiscTest, AThrownStoneNeverHitsItsThrower) {
  PersonSim* p = nullptr;
  MakeThrower("arena_stone", &p);  // the arena's stone, with its attack phantom
  if (HasFatalFailure()) return;
  ASSERT_EQ(p->mnMode, PM_IDLE);
  const float health = p->GetHealth();
  const V_t target{8, 1, 18};
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  ComponentContainer* thrown = nullptr;
  AttackPhantomComponent* blow = nullptr;
  bool armed = false;
  for (int frame = 0; frame < 140; frame++) {
    Frame(p);
    if (!thrown && p->mpThrownObject.Get()) {
      thrown = p->mpThrownObject.Get();
      blow = static_cast<AttackPhantomComponent*>(thrown->GetComponentByType(AttackPhantomComponent::TYPE));
      ASSERT_NE(blow, nullptr);
      EXPECT_EQ(blow->GetOwnerPerson(), p) << "the thrower owns the blow from the hand on";
    }
    if (blow && blow->GetPhantom()) armed = true;
  }
  ASSERT_NE(thrown, nullptr);
  EXPECT_TRUE(armed) << "the launch armed the blow";
  EXPECT_EQ(p->GetHealth(), health) << "the thrower is never hit by its own stone";
  EXPECT_NE(p->mnMode, PM_HIT);
  thrown->SetFlags(CCF_DELETEWHENUNLOCKED);
  EXPECT_TRUE(thrown->DeleteIfUnlocked());
}

// A grab note of none of the engine's names never comes: nothing is made,
// the throw ends with its animation, and the note is said once.
TEST_F(PersonThrowDiscTest, AGrabNoteNoNoteNameHoldsIsSaidOnceAndMakesNothing) {
  PersonSimDesc desc = *Desc("playerform");
  desc.throwCreateNote = H("throw_grax");
  HostNames_ResetReports();
  HostNames_Remember(H("throw_grax"), "throw_grax");
  PersonSim* p = nullptr;
  MakeThrower("throwable_a", &p, &desc);
  if (HasFatalFailure()) return;
  const V_t target{8, 1, 18};
  testing::internal::CaptureStderr();
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  bool made = false;
  for (int frame = 0; frame < 120 && p->mnMode == PM_THROW; frame++) {
    Frame(p);
    made = made || p->mpThrownObject.Get();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(made);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the throw ends with its animation";
  const std::string line = "names the note 'throw_grax', which is not on the disc";
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << "once\n" << log;
}

}  // namespace
