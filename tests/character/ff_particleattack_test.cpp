// Particle attacks: the slots and phantom radii made at Init (the slot count
// clamped), the grouping of the stream's positions into slots while active
// and after a stop, groups bounded to the filled positions, dead slots
// parked, a lifetime of 0, the start and stop messages and persistence.

#include <cmath>
#include <vector>

#include "character/attackphantomcomponent.h"
#include "character/particleattackcomponent.h"
#include "components/paramparticlescomponent.h"
#include "tests/character/person_fixture.h"

namespace {

using namespace persontest;
using PAC = ParticleAttackComponent;

// Each test defines a "spray" archetype around one attack component, whose settings name the
// "stream" and "blob" archetypes registered here. Most tests then feed GroupSlots hand-made
// positions, so the expected groups can be worked out exactly.
class ParticleAttackTest : public PersonTest {
 protected:
  void SetUp() override {
    ParticleAttackComponentFactoryForceLink();
    ParamParticlesComponentFactoryForceLink();
    PersonTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before archetypes are added.
    if (HasFatalFailure()) return;
    ParamParticlesComponentSettings fx{};
    // Rate 20 times lifetime 2 gives 40, so a full stream just fits and the tests' 40 positions
    // stand for one whole lifetime.
    fx.max = 40;
    fx.rate = 20.0f;
    fx.lifetime = 2.0f;
    fx.speed = 1.0f;
    fx.halfWidth = 0.5f;
    fx.halfWidthGrowth = 1.0f;
    fx.flags = ParamParticlesComponent::CONTINUOUS;
    fx.startMessage = (s32)MSG_START;
    fx.stopMessage = (s32)0xB95616B6;
    AddArchetype("stream", {P("fx", (u32)ParamParticlesComponent::TYPE, fx)}, false);
    AttackPhantomSettings phantom{};
    phantom.activateMsg = (u32)PAC::PHANTOM_ACTIVATE;
    // Matches none of the slot radii the tests expect (1.0 to 4.2), so a phantom that kept its
    // archetype's radius would fail the check in the first test.
    phantom.radius = 9.0f;
    phantom.damage = 1.0f;
    phantom.collisionLayer = H("layer_phantom");
    AddArchetype("blob", {P("a", AttackPhantomComponent::TYPE, phantom)}, false);
  }
  void TearDown() override {
    // The references taken in Make are given back while the world still exists; the base TearDown
    // has to come last.
    for (ComponentContainer* c : mMade) c->Release();
    // The swap with an empty temporary frees the storage as well; clear() would keep the capacity
    // allocated.
    std::vector<ComponentContainer*>().swap(mMade);  // it grew in the checked heap
    Frames(3);                                       // the particle container goes once it is dead
    PersonTest::TearDown();
  }

  static ParticleAttackSettings Settings(int slots) {
    ParticleAttackSettings s{};
    s.startMsg = H("on");
    s.stopMsg = H("off");
    s.radiusScale = 2.0f;
    s.slots = slots;
    // Ages 0 to 2 span the stream's whole lifetime, so by default all positions take part in the
    // grouping.
    s.startAge = 0.0f;
    s.endAge = 2.0f;
    s.particles = H("stream");
    s.attack = H("blob");
    return s;
  }
  // Defines "spray" anew on each call, so a test can make several with different settings. The
  // container stays referenced in mMade until TearDown; the returned component belongs to it and
  // must not be released by the caller.
  PAC* Make(const ParticleAttackSettings& s) {
    AddArchetype("spray", {P("pa", (u32)PAC::TYPE, s)}, false);
    ComponentContainer* c = PhysTest::Make("spray");
    if (!c) return nullptr;
    mMade.push_back(c);
    return static_cast<PAC*>(c->GetComponentByType(PAC::TYPE));
  }
  // Positions k = (k, 0, 0).
  static std::vector<V_t> Line(int n, float offset = 0) {
    std::vector<V_t> v;
    // With x equal to the index, a slot's x shows which positions it averaged: 0 to 7 give 3.5.
    for (int k = 0; k < n; k++) v.push_back(V_t{(float)k + offset, 0, 0});
    return v;
  }

  std::vector<ComponentContainer*> mMade;
};

TEST_F(ParticleAttackTest, InitMakesOneAttackContainerPerSlotWithGrowingRadii) {
  struct Case {
    int slots, made;
  };
  // Covers a count at the limit, one above it, none, and a negative one, which must end as 0 and
  // not as a huge loop bound.
  for (Case c : {Case{5, 5}, Case{7, 5}, Case{0, 0}, Case{-3, 0}}) {
    PAC* pa = Make(Settings(c.slots));
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->GetNumSlots(), c.made) << c.slots;
    ASSERT_NE(pa->GetParticleContainer(), nullptr);
    EXPECT_FALSE(pa->GetParticleContainer()->GetFlags() & CCF_DELETEWHENUNLOCKED);
    EXPECT_EQ(pa->GetOwner(), pa->GetParent()) << "its own container until an owner is given";
    // step = lifetime 2 x growth 1 / 5; radius = (0.5 + i step) x 2.
    for (int i = 0; i < c.made; i++) {
      const ParticleAttackSlot& s = pa->GetSlot(i);
      ASSERT_TRUE(s.container && s.phantom) << i;
      EXPECT_TRUE(s.container->GetFlags() & CCF_DELETEWHENUNLOCKED);
      // For five slots the radii are 1.0, 1.8, 2.6, 3.4 and 4.2.
      EXPECT_FLOAT_EQ(s.radius, (0.5f + (float)i * 0.4f) * 2.0f);
      EXPECT_FLOAT_EQ(s.phantom->GetSettings().radius, s.radius);
    }
    for (int i = c.made; i < PAC::MAX_SLOTS; i++) EXPECT_EQ(pa->GetSlot(i).container, nullptr);
    pa->UpdatePhantoms();  // a count of 0 must not divide
  }
}

TEST_F(ParticleAttackTest, ArchetypesWithoutTheirComponentsAreSurvived) {
  ParticleAttackSettings s = Settings(3);
  s.particles = H("blob");  // no particles there
  s.attack = H("no_such_archetype");
  PAC* pa = Make(s);
  ASSERT_NE(pa, nullptr);
  for (int i = 0; i < 3; i++) EXPECT_EQ(pa->GetSlot(i).phantom, nullptr);
  pa->GetParent()->SendMsg((int)H("on"), 0);
  Frames(2);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(pa->GetSlot(i).alive);
  // No check follows: getting through the stop with no phantoms and no stream is the test.
  pa->GetParent()->SendMsg((int)H("off"), 0);
}

TEST_F(ParticleAttackTest, ActiveStreamsAreCutIntoGroupsAndTheOldestHurtAfterAStop) {
  PAC* pa = Make(Settings(5));
  ASSERT_NE(pa, nullptr);
  const std::vector<V_t> line = Line(40);
  pa->GetParent()->SendMsg((int)H("on"), 0);
  // Ages 0 to 2 of a lifetime of 2 cover indices 0 to 40, and 40 / 5 slots gives groups of 8.
  pa->GroupSlots(line.data(), 40, 2.0f);  // g 8, groups 5
  for (int i = 0; i < 5; i++) {
    EXPECT_TRUE(pa->GetSlot(i).alive) << i;
    EXPECT_FLOAT_EQ(pa->GetSlot(i).position.x, 8.0f * (float)i + 3.5f) << "positions 8i to 8i + 7";
  }
  pa->GetParent()->SendMsg((int)H("off"), 0);
  pa->GroupSlots(line.data(), 40, 2.0f);
  // Lower indices are younger particles, so after a stop the youngest group goes first. The other
  // slots must keep their own index and position and not move down by one.
  EXPECT_FALSE(pa->GetSlot(0).alive) << "one slot fewer than while active";
  for (int i = 1; i < 5; i++) {
    EXPECT_TRUE(pa->GetSlot(i).alive) << i;
    EXPECT_FLOAT_EQ(pa->GetSlot(i).position.x, 8.0f * (float)i + 3.5f) << i;
  }
  // No live particles: every slot dead and parked.
  pa->GroupSlots(nullptr, 0, 2.0f);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(pa->GetSlot(i).alive);
  pa->UpdatePhantoms();
  for (int i = 0; i < 5; i++) {
    const V_t* at = pa->GetSlot(i).container->GetPos();
    EXPECT_EQ(at->x, 0.0f);
    EXPECT_EQ(at->y, -100.0f);
    EXPECT_EQ(at->z, 0.0f);
  }
}

TEST_F(ParticleAttackTest, GroupsStayInsideTheFilledPositionsAndALifetimeOfZeroKillsAll) {
  ParticleAttackSettings s = Settings(4);
  s.startAge = 0.5f;  // iStart 10, iEnd 40: g = int(0.5 + 7.5) = 8, groups 5
  PAC* pa = Make(s);
  ASSERT_NE(pa, nullptr);
  pa->GetParent()->SendMsg((int)H("on"), 0);
  const std::vector<V_t> far = Line(40, 1000.0f);
  // Leaves values from 1000 up behind before the shorter call. A leftover 1020 in the last group
  // would pull its mean from 18 to 268.5.
  pa->GroupSlots(far.data(), 40, 2.0f);
  const std::vector<V_t> line = Line(40);
  // 20 positions: iStart 5, iEnd 20, g 4; the last group would take 17 to
  // 20, and 20 is last frame's.
  pa->GroupSlots(line.data(), 20, 2.0f);
  ASSERT_TRUE(pa->GetSlot(3).alive);
  EXPECT_FLOAT_EQ(pa->GetSlot(3).position.x, 18.0f) << "17 to 19 only";
  pa->GroupSlots(line.data(), 40, 2.0f);
  EXPECT_FLOAT_EQ(pa->GetSlot(0).position.x, 13.5f) << "positions 10 to 17";
  ASSERT_TRUE(pa->GetSlot(3).alive);
  EXPECT_FLOAT_EQ(pa->GetSlot(3).position.x, 36.5f) << "34 to 39: the group ends at the last position";

  // Zero would divide, and NaN makes every ordered comparison false, so a plain "lifetime <= 0"
  // test would let it through.
  for (float lifetime : {0.0f, -1.0f, NAN}) {
    pa->GroupSlots(line.data(), 40, lifetime);
    for (int i = 0; i < 4; i++) EXPECT_FALSE(pa->GetSlot(i).alive) << lifetime;
  }
  // Ages far beyond the lifetime convert without overflow.
  ParticleAttackSettings huge = Settings(5);
  huge.startAge = 1e30f;
  huge.endAge = 3e38f;
  PAC* big = Make(huge);
  big->GetParent()->SendMsg((int)H("on"), 0);
  // 1e30 / 1e-30 is beyond float's range and becomes infinity; converting that to int is undefined
  // in C++, so the range has to be limited before the conversion.
  big->GroupSlots(line.data(), 40, 1e-30f);
  for (int i = 0; i < 5; i++) EXPECT_FALSE(big->GetSlot(i).alive) << i;
}

TEST_F(ParticleAttackTest, StartHandsTheOwnerAndActivatesThePhantoms) {
  PAC* pa = Make(Settings(3));
  ASSERT_NE(pa, nullptr);
  PersonSim* owner = NewPerson();
  ASSERT_NE(owner, nullptr);
  pa->SetOwner(owner, 1);
  // Compared for equality, so this also shows that the active flag is not yet set before the start
  // message.
  EXPECT_EQ(pa->GetFlags(), PAC::FLAG_OWNER_PERSON);
  pa->GetParent()->SendMsg((int)H("on"), 0);
  EXPECT_TRUE(pa->GetFlags() & PAC::FLAG_ACTIVE);
  auto* fx = static_cast<ParamParticlesComponent*>(
      pa->GetParticleContainer()->GetComponentByType(ParamParticlesComponent::TYPE));
  EXPECT_TRUE(fx->IsOn()) << "the stream started";
  for (int i = 0; i < 3; i++) {
    AttackPhantomComponent* a = pa->GetSlot(i).phantom;
    EXPECT_EQ(a->GetOwner(), owner);
    EXPECT_EQ(a->IsOwnerPerson(), 1);
    EXPECT_NE(a->GetPhantom(), nullptr) << "activated";
  }
  u8 word[4];
  // Saved while active, so that the load after the stop below has to bring the flag back from
  // these four bytes.
  pa->PersistenceSave(word);
  EXPECT_EQ(word[3], 4);
  // The same number as the stream's own stopMessage, not the stopMsg given in Settings; it must
  // clear the active flag and turn the stream off.
  pa->GetParent()->SendMsg((int)0xB95616B6, 0);  // "stop"
  EXPECT_FALSE(pa->GetFlags() & PAC::FLAG_ACTIVE);
  EXPECT_FALSE(fx->IsOn());
  EXPECT_NE(pa->GetSlot(0).phantom->GetPhantom(), nullptr) << "phantoms stay; the placement parks them";
  pa->PersistenceLoad(word);
  EXPECT_TRUE(pa->GetFlags() & PAC::FLAG_ACTIVE);

  // A running stream places the live slots along the emitter's z axis.
  pa->GetParent()->SendMsg((int)H("on"), 0);
  Frames(60);
  int alive = 0;
  for (int i = 0; i < 3; i++)
    if (pa->GetSlot(i).alive) {
      alive++;
      EXPECT_GT(pa->GetSlot(i).container->GetPos()->z, 0.0f);
    }
  // Without this the loop would pass with every slot dead. Which slots are live depends on the
  // particles' ages, so just one is required.
  EXPECT_GT(alive, 0);
}

// A stream that outlives the person who owns it: a later start hands the
// phantoms its own container, not whoever took the person's place.
TEST_F(ParticleAttackTest, AStartAfterTheOwnerWentHandsItsOwnContainer) {
  PAC* pa = Make(Settings(2));
  ASSERT_NE(pa, nullptr);
  PersonSim* owner = NewPerson();
  ASSERT_NE(owner, nullptr);
  pa->SetOwner(owner, 1);
  owner->Destroy();
  EXPECT_EQ(pa->GetOwner(), nullptr);
  // The new person lives at the same address, so a bare stored pointer would look valid again. The
  // component has to tell the two lives apart.
  CreateAgain(owner, Options{});  // the same slot
  EXPECT_EQ(pa->GetOwner(), nullptr) << "another life";
  pa->GetParent()->SendMsg((int)H("on"), 0);
  for (int i = 0; i < 2; i++) {
    AttackPhantomComponent* a = pa->GetSlot(i).phantom;
    // The owner is settled at the start message: with the person gone, the phantoms get the
    // container and the person mark is cleared with it.
    EXPECT_EQ(a->GetOwner(), pa->GetParent()) << i;
    EXPECT_EQ(a->IsOwnerPerson(), 0) << i;
    EXPECT_EQ(a->GetOwnerPerson(), nullptr) << i;
  }
}

}  // namespace
