// The "person" descriptor (field table, defaults, angle conversions, outcome
// rows), person creation and destruction (flags, player bodies and names,
// effects, events, model replacement, a person without locomotion) and an
// allocation-failure sweep over a person's whole life.

#include <cmath>

#include "gameplay/zonecomponent.h"
#include "gameplay/zonelist.h"
#include "tests/character/person_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

using namespace persontest;

// Checks three things about a loaded descriptor: the size of the field table, the conversion of
// angles on load, and the values that fields get when the text leaves them out. Most angle limits
// are kept as cosines, so code that uses them compares with a cosine and not with degrees.
TEST_F(PersonTest, DescriptorTableDefaultsAndConversions) {
  int count = 0;
  PersonSimDesc_Fields(&count);
  // Adding or removing a table entry changes this count, so it has to be updated along with the
  // table.
  EXPECT_EQ(count, 202);
  const PersonSimDesc* d = Desc("hero");
  ASSERT_NE(d, nullptr);
  EXPECT_FLOAT_EQ(d->strafeAngleCos, cosf(45 * 3.14159265f / 180));
  // The angle is halved before the cosine is taken: a full angle of 60 degrees is stored as cos
  // 30, about 0.866.
  EXPECT_FLOAT_EQ(d->webHorzAngleHalfCos, cosf(30 * 3.14159265f / 180)) << "stored as the cosine of half";
  // Unlike the cosines above, this is a plain conversion: 30 degrees are 0.5236 radians.
  EXPECT_NEAR(d->glideTurnSpeed, 0.5236f, 1e-4f) << "degrees in the text, radians in the record";
  EXPECT_FLOAT_EQ(d->maxSpeed, 4.0f);
  EXPECT_EQ(d->analogMoveSpd, 0u);
  EXPECT_EQ(d->archetype, H("personbody"));
  // Defaults of fields the file leaves out.
  EXPECT_FLOAT_EQ(d->proxyRadius, 0.4f);
  EXPECT_EQ(d->rayTestBigCapsule, 1u);
  EXPECT_EQ(d->movementMode, PERSON_MODE_NORMAL);
  EXPECT_EQ(d->hitSubStateAnimMask, 0xF114E180u);
  EXPECT_EQ(d->shadowTexture, 0xA246D003u);
  EXPECT_EQ(d->triggerGroup, 0x10000000u) << "\"neutral\"";
  EXPECT_FLOAT_EQ(d->grabAngleCos, cosf(30 * 3.14159265f / 180));
  EXPECT_FLOAT_EQ(d->ladderAttachOffset[1], 1.7f);
  EXPECT_EQ(d->boneManipulators[0].forwardAxis, 0x62D277AFu);
  EXPECT_EQ(d->numAttackOutcomes, 0u);
  // Rows that were not read hold -1, not 0, so an unused row cannot be taken for one that names
  // type or attribute 0.
  EXPECT_EQ(d->attackOutcomes[0].type, -1);
  EXPECT_EQ(d->attackOutcomes[19].attribute, -1);

  const PersonSimDesc* o = Desc("outcomes");
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->numAttackOutcomes, 4u);
  EXPECT_EQ(o->attackOutcomes[0].type, (s32)ATTACK_MELEE);
  EXPECT_EQ(o->attackOutcomes[0].attribute, -1) << "a row that gives only the type";
  EXPECT_EQ(o->attackOutcomes[1].type, -1) << "a row that gives only the attribute";
  EXPECT_EQ(o->attackOutcomes[3].attribute, 0) << "an empty attribute text hashes to 0";
  // Four rows were read, so row 4 is the first unused one and still holds its default.
  EXPECT_EQ(o->attackOutcomes[4].type, -1);
}

TEST_F(PersonTest, CreateSetsTheStartingState) {
  Options o;
  o.pos = V_t{1, 2, 3};
  o.angle = 0.5f;
  PersonSim* p = NewPerson(o);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mbActive, 1);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  // The whole flag word is compared, so a change to any starting flag has to be made here too.
  EXPECT_EQ(p->mFlags, HI_HEADTURN | 0x02400844ull);
  EXPECT_EQ(p->mfHealth, 1.0f);
  EXPECT_EQ(p->mfEnergy, 1.0f);
  EXPECT_EQ(p->mnRegenStep, 100);
  EXPECT_EQ(p->mfBlockRecoverTime, 1000000.0f);
  EXPECT_TRUE(p->IsPlayer(0));
  EXPECT_FALSE(p->IsPlayer());
  EXPECT_EQ(p->mnName, 0);
  EXPECT_EQ(p->mpKeyframedBody, nullptr);
  EXPECT_NE(p->mpLocoMotion, nullptr);
  ASSERT_NE(p->GetCharacter(), nullptr);
  EXPECT_EQ(p->GetCharacter()->mnAnimTable, 7);
  // Row 2 of the matrix is the facing direction, (cos, sin) in x and z: an angle of 0.5 gives
  // about 0.878 and 0.479.
  EXPECT_FLOAT_EQ(p->GetMtx()->m[2][0], cosf(0.5f));
  EXPECT_FLOAT_EQ(p->GetMtx()->m[2][2], sinf(0.5f));
  EXPECT_EQ(p->GetMtx()->m[3][1], 2.0f);
  ASSERT_NE(p->mpContainer, nullptr);
  auto* t = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::TYPE));
  ASSERT_NE(t, nullptr);
  // Masked to the two bits of interest, so other bits in the filter do not matter.
  EXPECT_EQ(t->GetActiveFilter() & 0x10000001u, 0x10000001u) << "the faction and the \"person\" bit";
  ASSERT_TRUE(p->mpDamageListener && p->mpPOIListener);
  EXPECT_TRUE(p->mpDamageListener->IsAdded());
  EXPECT_EQ(p->mpDamageListener->maFilters[0].active, 0xF800000Au);
  EXPECT_EQ(p->mpPOIListener->maFilters[0].active, 0xF8010000u);
  EXPECT_EQ(p->mpPOIListener->mRadius, 10.0f);

  // Destroy empties the person but leaves the PersonSim object in place, which is why its fields
  // can still be read below.
  p->Destroy();
  EXPECT_EQ(p->mbActive, 0);
  EXPECT_EQ(p->mpContainer, nullptr);
  EXPECT_EQ(p->mpLocoMotion, nullptr);
  EXPECT_EQ(p->GetCharacter(), nullptr);
  // The flag is set only while Destroy runs; left on, it would mark a finished person as still
  // going.
  EXPECT_FALSE(p->TstFlag(HI_DESTROYING));
}

TEST_F(PersonTest, PlayerWithKeyframedBody) {
  Options o;
  o.player = 1;
  o.keyframed = 1;
  PersonSim* p = NewPerson(o);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mnName, PERSON_NAME_PLAYER);
  EXPECT_FALSE(p->TstFlag(HI_HEADTURN)) << "no head turning until a script asks";
  EXPECT_TRUE(p->TstFlag(LO_KEYFRAMEBODY));
  hkpRigidBody* body = p->mpKeyframedBody;
  ASSERT_NE(body, nullptr);
  // The low six bits of the filter information tell the player's body, 23, from those of other
  // persons, 24 at the end of this test.
  EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo() & 0x3F, 23u);
  EXPECT_EQ(HavokPhysics::GetObjectName(body), PERSON_NAME_PLAYER);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  ASSERT_NE(p->GetZoneList(), nullptr);
  EXPECT_EQ(p->IsInZone(5), 0);
  ZoneComponentFactoryForceLink();
  AddArchetype("zonebox", {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0})}, false);
  // The last argument is the id that IsInZone asks for: 5 finds this zone, 6 does not.
  ComponentContainer* box = Make("zonebox", kIdentity, 5);
  ASSERT_NE(box, nullptr);
  auto* zone = static_cast<ZoneComponent*>(box->GetComponentByType(ZoneComponent::TYPE));
  // The box is far larger than any position used here, so the overlap does not depend on where the
  // person stands.
  zone->SetLocalBox({-1000, -1000, -1000}, {1000, 1000, 1000}, 1.0f);
  zone->CreatePhantom();
  EXPECT_EQ(p->IsInZone(5), 1) << "the body overlaps the zone's phantom";
  EXPECT_EQ(p->IsInZone(6), 0);
  zone->DestroyPhantom();
  EXPECT_EQ(p->IsInZone(5), 0);

  // Events: on while on changes nothing; off twice removes once.
  p->SetEvents(1);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());
  p->SetEvents(0);
  EXPECT_TRUE(p->TstFlag(LO_EVENTSOFF));
  // Switching events off takes the body out of the world but does not delete it, so the same
  // pointer is valid when events come on again.
  EXPECT_EQ(body->getWorld(), nullptr);
  p->SetEvents(0);
  EXPECT_EQ(body->getWorld(), nullptr);
  p->SetEvents(1);
  EXPECT_EQ(body->getWorld(), HavokPhysics::GetWorld());

  // The body follows the feet by a hard key frame.
  p->mvPos = V_t{2, 0, 0};
  // A hard key frame sets the velocity that brings the body to its target within the step, so the
  // body arrives only once the world has moved on. That is why the position is read after a second
  // step.
  Step(p, 0.02f);
  Step(p, 0.02f);
  V_t at = V_HavokV(body->getPosition());
  EXPECT_NEAR(at.x, 2.0f, 0.05f);
  // The body's centre lies 0.4 above the feet, which stand at height 0.
  EXPECT_NEAR(at.y, 0.4f, 0.05f);

  Options npc;
  npc.keyframed = 1;
  PersonSim* n = NewPerson(npc);
  ASSERT_NE(n->mpKeyframedBody, nullptr);
  EXPECT_EQ(n->mpKeyframedBody->getCollidable()->getCollisionFilterInfo() & 0x3F, 24u);
}

TEST_F(PersonTest, EffectsAreMadeUnlessNoEffects) {
  Options o;
  o.desc = "effects";
  PersonSim* p = NewPerson(o);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->mpBodyEffect, nullptr);
  ASSERT_NE(p->mpEyeLeftEffect, nullptr);
  EXPECT_EQ(p->mpEyeCenterEffect, nullptr);
  // The eye effect is made as well, but it sends no start message.
  ASSERT_EQ(gProbeMessages.size(), 1u) << "only the body effect is started";
  EXPECT_EQ(gProbeMessages[0], PERSON_MSG_START);

  // The same descriptor with this option still gets its container and both listeners; only the
  // effects are left out.
  o.noEffects = 1;
  PersonSim* q = NewPerson(o);
  EXPECT_EQ(q->mpBodyEffect, nullptr);
  EXPECT_EQ(q->mpEyeLeftEffect, nullptr);
  EXPECT_NE(q->mpContainer, nullptr);
  EXPECT_NE(q->mpDamageListener, nullptr);
  EXPECT_NE(q->mpPOIListener, nullptr);
}

// A model made without a desc has nothing to draw or animate: the person
// says so once, by its name, however many frames it then plays.
TEST_F(PersonTest, AModelWithoutADescIsReportedOnceNamingThePerson) {
  PersonSim* p = NewPerson();
  p->SetName((int)0x1234ABCD);
  testing::internal::CaptureStderr();
  p->SetCharacter(nullptr, 0);
  for (int i = 0; i < 10; i++) Step(p);
  std::string err = testing::internal::GetCapturedStderr();
  size_t at = err.find("no character desc");
  // This has to be a fatal check: npos + 1 wraps round to 0, and the search below would start
  // again at the beginning of the text.
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("no character desc", at + 1), std::string::npos) << err;
  EXPECT_NE(err.find("person 1234abcd"), std::string::npos) << err;
}

TEST_F(PersonTest, ModelReplacementLeavesTheModeAndKeepsTheOldModelOneFrame) {
  PersonSim* p = NewPerson();
  p->SwitchMode(PM_ATTACK);
  // Set by hand so that the attack mode's Exit has something to clear; a model change that skipped
  // Exit would leave it standing.
  p->mnSubState = SUBSTATE_ATTACK;
  Character* old = p->GetCharacter();
  p->SetCharacter(nullptr, 2);
  EXPECT_EQ(p->mnMode, PM_IDLE);
  EXPECT_EQ(p->mnPrevMode, PM_ATTACK);
  EXPECT_EQ(p->mnSubState, SUBSTATE_NONE) << "the attack's Exit ran";
  EXPECT_EQ(p->mpOldCharacter, old);
  // The old model may be read here because the person still holds it. After the second Step below
  // it is no longer held, and this pointer is not used again.
  EXPECT_EQ(old->mbAnimDataDeleted, 1);
  EXPECT_EQ(p->GetCharacter()->mnVariant, 2);
  Step(p);
  EXPECT_EQ(p->mpOldCharacter, old) << "drawable for one more frame";
  Step(p);
  EXPECT_EQ(p->mpOldCharacter, nullptr);
}

TEST_F(PersonTest, PhysicalStateGoesToTheLocomotion) {
  Options o;
  o.physical = 1;
  PersonSim* p = NewPerson(o);
  auto* loco = static_cast<HavokLocoMotion*>(p->mpLocoMotion);
  EXPECT_TRUE(p->TstFlag(LO_PHYSICAL));
  EXPECT_TRUE(p->TstFlag(LO_INWORLD));
  ASSERT_NE(loco->mpProxy, nullptr);
  p->ChangeDesc(Desc("analog"));
  EXPECT_EQ(p->mpDesc, Desc("analog"));
  EXPECT_NE(loco->mpProxy, nullptr) << "rebuilt as it was, in the world";
  // The proxy adds a phantom to the world, so a rebuild that left the old one behind would count
  // 2.
  EXPECT_EQ(HavokPhysics::GetWorld()->getNumPhantoms(), 1) << "the old phantom left the world";
  // Turning the physical state off also takes the person out of the world and frees the proxy.
  p->SetPhysical(0);
  EXPECT_FALSE(p->TstFlag(LO_PHYSICAL));
  EXPECT_FALSE(p->TstFlag(LO_INWORLD));
  EXPECT_EQ(loco->mpProxy, nullptr);
}

// A descriptor that names no known back-end leaves the person without one;
// the person must still update, be steered and be destroyed.
TEST_F(PersonTest, PersonWithoutLocomotionStaysUsable) {
  Options o;
  o.desc = "nomode";
  PersonSim* p = NewPerson(o);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->mpLocoMotion, nullptr);
  V_t v{1, 0, 0};
  // Both calls pass a movement on to the locomotion, so each must cope with there being none. The
  // queries below then answer with 0 and null.
  p->SetMoveDirection(&v);
  p->PushedByAI(&v);
  Step(p);
  EXPECT_EQ(p->IsInAir(), 0);
  EXPECT_EQ(p->GetRigidBody(), nullptr);
  p->Destroy();
  EXPECT_EQ(p->mbActive, 0);
}

// Stands in for Havok's allocator during the sweep. A failure injected into one allocation hits
// the first try and the second succeeds, so Havok's own code is spared and the person's code is
// what gets tested. Null is still returned when both tries fail.
void* RetryingMalloc(int size, int alignment) {
  void* p = HavokPhysics::hkMarlowMalloc(size, alignment);
  return p ? p : HavokPhysics::hkMarlowMalloc(size, alignment);
}

TEST_F(PersonTest, AllocationFailuresLeaveNoLeakAndSoundHeaps) {
  OSHostSetReportEnabled(false);
  hkSystemMalloc = RetryingMalloc;
  // The default surface is a single instance made on first use: make it now.
  ASSERT_NE(HavokPhysics::GetObjectSurfaceComponent(Floor()), nullptr);
  // Allocated outside the sweep, so each pass creates and destroys the same object again. An
  // incomplete Destroy would therefore disturb the next pass too.
  PersonSim* p = new (std::nothrow) PersonSim;
  ASSERT_NE(p, nullptr);
  const PersonSimDesc* d = Desc("quieteffects");
  int n = Test_AllocSweep(
      [&] {
        V_t at{0, 0.2f, 0};
        // The result is deliberately not looked at: when an allocation fails, the Step and Damage
        // calls that follow must cope with a person that is only partly made.
        p->Create(&at, 0, d, nullptr, 1, 0, 0, 0, 1, 1, 1, nullptr, nullptr, 0);
        Step(p);
        p->Damage(0.5f, (int)ATTACK_MELEE);
        Step(p);
      },
      [&](int, bool) {
        // Runs whether or not Create succeeded, so Destroy has to accept a person in any state of
        // completion. The manager's update then belongs to the cleanup as well.
        p->Destroy();
        ComponentContainerMgr::Update(0);
      },
      {.heap = mHeap});
  // The allocator hook is global, so it is put back before other tests run.
  hkSystemMalloc = HavokPhysics::hkMarlowMalloc;
  // Guards against a sweep that ends almost at once and so proves nothing.
  EXPECT_GT(n, 5);
  delete p;
}

}  // namespace
