// Head turning: a person that walks into a point-of-interest volume finds it
// through the trigger manager; interests in the point-of-interest
// listener's inside list are tracked, chosen within the bone's limits only
// while head turning is on, and the bone callback turns the head toward the
// chosen point; a head with nothing to look at lets go of its callback.
// (The tests past the first fill the inside list themselves.)

#include <cmath>

#include "components/archetypes.h"
#include "components/componentcontainer.h"
#include "core/brixmtx.h"
#include "core/hostnames.h"
#include "core/inplay.h"
#include "gameplay/pointofinterestcomponent.h"
#include "gfx/cs_skelbone.h"
#include "host/mtx.h"
#include "tests/character/person_model_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace {

using namespace persontest;

// On the baked character: the neck at 1.6, the head at 1.7, all unturned.
class HeadTurnTest : public PersonModelTest {
 protected:
  void SetUp() override {
    PointOfInterestComponentFactoryForceLink();
    PersonModelTest::SetUp();
    if (HasFatalFailure()) return;
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 1.0f;
    AddArchetype(
        "lamp",
        {P("t", TriggerComponent::TYPE, t), P("poi", PointOfInterestComponent::TYPE, PointOfInterestSettings{})},
        false);
  }
  // deletable: deleted at its last unlock.
  ComponentContainer* Lamp(V_t at, int type, bool deletable = false) {
    const Mtx_t m = At(at.x, at.y, at.z);
    ComponentContainer* c =
        deletable ? ComponentContainerMgr::CreateContainer(&m, (int)H("lamp"), 1, 0, 0, nullptr) : Make("lamp", m);
    auto* poi = static_cast<PointOfInterestComponent*>(c->GetComponentByType(PointOfInterestComponent::TYPE));
    poi->mSettings = PointOfInterestComponent::Settings{type, 1, 10.0f, 2.0f, 1.0f, {0, 0, 0}};
    return c;
  }
  // The rotation the installed bone callback gives bone b, from rest, in a 0.1 s frame.
  static Q_t Turned(PersonSim* p, int b) {
    Character* model = p->GetCharacter();
    SkelBone bone{};
    bone.rotation = Q_t{0, 0, 0, 1};
    const Q_t none{0, 0, 0, 1};
    p->mfFrameTime = 0.1f;
    model->mpfBoneCB(b, model->mpBoneUser, &none, &none, &bone);
    return bone.rotation;
  }
  static void Inside(PersonSim* p, ComponentContainer* lamp) {
    p->mapPOITriggers[p->mnPOITriggers++] =
        static_cast<TriggerComponent*>(lamp->GetComponentByType(TriggerComponent::TYPE));
  }
};

// The volume's trigger is of the "neutral" group; its component adds the
// "pointofinterest" trip bit.
TEST_F(HeadTurnTest, WalkingIntoTheVolumeThroughTheTriggerManagerTurnsTheHead) {
  Floor();
  TriggerSettings t{};
  t.onAtStart = 1;
  t.range = 1.0f;
  t.triggerBits = (u32)TriggerMgr::ParseCollisionFilterStr("neutral");
  AddArchetype("statue",
               {P("t", TriggerComponent::TYPE, t),
                P("poi", PointOfInterestComponent::TYPE,
                  PointOfInterestSettings{(int)H("lamp"), 1, 10.0f, 3.0f, 5.0f, {0, 0, 0}})},
               false);
  ComponentContainer* statue = Make("statue", At(3, 1.7f, 3));
  ASSERT_NE(statue, nullptr);
  PersonSim* p = Model(Options{.desc = "looker", .pos = {-20, 0, 0}, .keyframed = 1});
  p->SetFlag(HI_RAIL);
  p->SetFlag(HI_HEADTURN);
  Step(p);
  EXPECT_EQ(p->mnPOITriggers, 0) << "the listener (radius 10) is 22 away";
  // Walk east along the x axis, half a unit a frame, until the listener
  // meets the volume.
  int frames = 0;
  for (; frames < 60 && p->mnPOITriggers == 0; frames++) {
    p->mvPos.x += 0.5f;
    Step(p);
  }
  ASSERT_EQ(p->mnPOITriggers, 1);
  EXPECT_EQ(p->mapPOITriggers[0]->GetParent(), statue);
  EXPECT_NEAR(p->mvPos.x, -8.5f, 1.0f) << "entered where the sphere reaches the box";
  // Near enough for the point's range (10): looked at, the head's forward
  // (its z row) turning from +x toward the statue at +z.
  while (p->mvPos.x < 0.0f) {
    p->mvPos.x += 0.5f;
    Step(p);
  }
  Step(p);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  EXPECT_EQ(p->mpInterestTarget->component.Get()->GetParent(), statue);
  Mtx_t r, world;
  const Q_t q = Turned(p, kPmHead);
  Mtx_Q(&r, &q);
  PSMTX44Concat(r.m, p->GetVisualMtx()->m, world.m);
  EXPECT_GT(world.m[2][2], 0.01f) << "turned toward +z";
  EXPECT_GT(world.m[2][0], 0.0f) << "within the limits: still forward of the shoulder";
}

TEST_F(HeadTurnTest, LooksAtAListedInterestWithinItsLimits) {
  PersonSim* p = Model(Options{.desc = "looker"});
  ASSERT_EQ(p->maBoneManipulators[0].bone, kPmHead);
  EXPECT_EQ(p->maBoneManipulators[0].parent, kPmNeck);
  EXPECT_NEAR(p->maBoneManipulators[0].bind.m[3][1], 0.1f, 1e-6f) << "the head relative to the neck";
  Inside(p, Lamp(V_t{3, 1.7f, 3}, (int)H("lamp")));
  Inside(p, Lamp(V_t{-3, 1.7f, 0}, (int)H("lamp")));  // nearer, but behind: beyond the limits
  Inside(p, Lamp(V_t{3, 1.7f, 0}, (int)H("door")));   // another list's type
  Step(p);
  Step(p);
  EXPECT_EQ(p->mnPOITriggers, 3);
  EXPECT_EQ(p->mnInterests, 3);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  EXPECT_EQ(p->mpInterestTarget->component.Get()->GetParent()->GetCompPos()->z, 3.0f);
  Character* model = p->GetCharacter();
  ASSERT_NE(model->mpfBoneCB, nullptr);
  EXPECT_EQ(model->mnManipulatedBone, kPmHead);

  // The callback turns the head's forward (its z row) toward the lamp.
  Mtx_t r, world;
  const Q_t q = Turned(p, kPmHead);
  Mtx_Q(&r, &q);
  PSMTX44Concat(r.m, p->GetVisualMtx()->m, world.m);
  EXPECT_GT(world.m[2][2], 0.01f) << "turned toward +z";
  EXPECT_GT(world.m[2][0], world.m[2][2]) << "by a fraction of the way only";
}

TEST_F(HeadTurnTest, WithoutHeadTurningInterestsAreTrackedButNotLookedAt) {
  Floor();
  PersonSim* p = Model(Options{.desc = "looker", .keyframed = 1});
  p->SetFlag(HI_RAIL);  // no ground pull: over the long frames below it would sink away from the lamp
  EXPECT_FALSE(p->TstFlag(HI_HEADTURN));
  Inside(p, Lamp(V_t{3, 1.7f, 1}, (int)H("lamp")));
  Step(p);
  Step(p);
  EXPECT_EQ(p->mnInterests, 1);
  EXPECT_EQ(p->mpInterestTarget, nullptr);
  EXPECT_EQ(p->GetCharacter()->mpfBoneCB, nullptr) << "the head at rest lets go of its callback";

  p->SetFlag(HI_HEADTURN);
  Step(p);
  EXPECT_NE(p->mpInterestTarget, nullptr);
  // The look time (2 s) runs out: the interest cools down (1 s) before it
  // is looked at again.
  Step(p, 2.1f);
  EXPECT_EQ(p->maInterests[0].available, 0);
  Step(p, 0.5f);
  EXPECT_EQ(p->mpInterestTarget, nullptr);
  Step(p, 0.6f);
  EXPECT_NE(p->mpInterestTarget, nullptr);
  // A trigger the listener left takes its record with it.
  p->mnPOITriggers = 0;
  Step(p);
  EXPECT_EQ(p->mnInterests, 0);
  EXPECT_EQ(p->mpInterestTarget, nullptr);
  p->mnPOITriggers = 1;
  Step(p);
  // Far away the model is not at its best level: the callbacks go (the
  // level is taken after the bones, so a frame later).
  p->mvPos = V_t{40, 0, 0};
  Step(p);
  Step(p);
  EXPECT_FALSE(p->TstFlag(HI_MANIPULATORS));
  EXPECT_EQ(p->GetCharacter()->mpfBoneCB, nullptr);
}

// A point of interest acts (in play) when a person makes a record of it
// and when a head turns to it; a person inside it whose record table is
// full (the record refused) counts nothing.
TEST_F(HeadTurnTest, APointCountsItsRecordAndTheHeadTurningToIt) {
  const auto acts = [] { return InPlay_Acts(INPLAY_COMPONENT, (u32)PointOfInterestComponent::TYPE); };
  PersonSim* p = Model(Options{.desc = "looker"});
  p->ClrFlag(HI_HEADTURN);
  for (int i = 0; i < PersonSim::MAX_INTERESTS; i++) Inside(p, Lamp(V_t{3, 1.7f, (float)i}, (int)H("door")));
  const u32 before = acts();
  Step(p);
  Step(p);
  ASSERT_EQ(p->mnInterests, PersonSim::MAX_INTERESTS);
  EXPECT_EQ(acts(), before + PersonSim::MAX_INTERESTS) << "a record each";
  // A new point in place of the last: its record is refused while the
  // gone point's record still fills the table, and made the frame after.
  ComponentContainer* lamp = Lamp(V_t{3, 1.7f, 3}, (int)H("lamp"));
  p->mapPOITriggers[PersonSim::MAX_INTERESTS - 1] =
      static_cast<TriggerComponent*>(lamp->GetComponentByType(TriggerComponent::TYPE));
  Step(p);
  EXPECT_EQ(acts(), before + PersonSim::MAX_INTERESTS) << "refused";
  Step(p);
  EXPECT_EQ(acts(), before + PersonSim::MAX_INTERESTS + 1) << "made";
  p->SetFlag(HI_HEADTURN);
  Step(p);
  Step(p);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  EXPECT_EQ(acts(), before + PersonSim::MAX_INTERESTS + 2) << "the head turned to it, once";
}

// A point that goes takes its record with it: a new point made where it
// stood (the same address) is a point of its own, free of the old cool-down.
TEST_F(HeadTurnTest, ANewPointWhereAGoneOneStoodInheritsNoCoolDown) {
  Floor();
  PersonSim* p = Model(Options{.desc = "looker", .keyframed = 1});
  p->SetFlag(HI_RAIL);
  p->SetFlag(HI_HEADTURN);
  ComponentContainer* lamp = Lamp(V_t{3, 1.7f, 1}, (int)H("lamp"), true);
  Inside(p, lamp);
  Step(p);
  Step(p);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  Step(p, 2.1f);  // the look time runs out: a 1 s cool-down
  ASSERT_EQ(p->mnInterests, 1);
  ASSERT_EQ(p->maInterests[0].available, 0);
  const Component* old = lamp->GetComponentByType(PointOfInterestComponent::TYPE);
  lamp->Release();
  ComponentContainer* again = Lamp(V_t{3, 1.7f, 1}, (int)H("lamp"), true);
  ASSERT_EQ(again->GetComponentByType(PointOfInterestComponent::TYPE), old) << "the freed place is given back";
  p->mnPOITriggers = 0;
  Inside(p, again);
  Step(p, 0.1f);
  ASSERT_EQ(p->mnInterests, 1);
  EXPECT_EQ(p->maInterests[0].available, 1);
  ASSERT_NE(p->mpInterestTarget, nullptr) << "looked at at once";
  EXPECT_EQ(p->mpInterestTarget->component.Get()->GetParent(), again);
}

// The head is found again in every new model: a model without the bone
// turns nothing and holds no callback; the head's model looks again.
TEST_F(HeadTurnTest, ModelSwapsFindTheHeadAgain) {
  PersonSim* p = Model(Options{.desc = "looker"});
  Inside(p, Lamp(V_t{3, 1.7f, 3}, (int)H("lamp")));
  Step(p);
  Step(p);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  Character* first = p->GetCharacter();
  ASSERT_NE(first->mpfBoneCB, nullptr);

  p->SetCharacter(nullptr, 0);  // a model without bones
  EXPECT_EQ(first->mpfBoneCB, nullptr) << "the model set aside lets go";
  EXPECT_EQ(p->maBoneManipulators[0].bone, -1);
  for (int i = 0; i < 10; i++) {
    Step(p);
    EXPECT_EQ(p->GetCharacter()->mnCurrentLod, 0);
    EXPECT_FALSE(p->TstFlag(LO_OFFSCREEN));
    EXPECT_EQ(p->GetCharacter()->mpfBoneCB, nullptr) << "frame " << i;
  }
  p->GetCharacter()->Loaded();
  p->Loaded();
  EXPECT_EQ(p->maBoneManipulators[0].bone, -1) << "still no head once loaded";

  p->SetCharacter(ModelDesc(), 0);
  EXPECT_EQ(p->maBoneManipulators[0].bone, kPmHead);
  EXPECT_EQ(p->maBoneManipulators[0].parent, kPmNeck);
  Step(p);
  Step(p);
  ASSERT_NE(p->mpInterestTarget, nullptr);
  Character* model = p->GetCharacter();
  ASSERT_NE(model->mpfBoneCB, nullptr);
  EXPECT_EQ(model->mnManipulatedBone, kPmHead);
  EXPECT_NE(Turned(p, kPmHead).w, 1.0f) << "the head turns to the lamp again";
  EXPECT_EQ(Turned(p, kPmNeck).w, 1.0f) << "a call for another bone leaves its pose";
}

TEST_F(HeadTurnTest, ABoneNameNoModelHasTurnsNothing) {
  PersonSim* p = Model(Options{.desc = "blindlooker"});
  Inside(p, Lamp(V_t{3, 1.7f, 1}, (int)H("lamp")));
  EXPECT_EQ(p->maBoneManipulators[0].bone, -1);
  Step(p);
  Step(p);
  EXPECT_EQ(p->mpInterestTarget, nullptr);
  EXPECT_EQ(p->GetCharacter()->mpfBoneCB, nullptr);
  p->SetCharacter(nullptr, 0);
  Step(p);
  EXPECT_EQ(p->maBoneManipulators[0].bone, -1);
  EXPECT_EQ(p->GetCharacter()->mpfBoneCB, nullptr);
}

}  // namespace

// A head's interest type is said once where nothing gives it, when the head
// first has points to choose from; a placed object's override gives one as
// an archetype does (its container made before the head looks).
TEST_F(HeadTurnTest, AnInterestTypeAnOverrideGivesIsNotALack) {
  const std::string lack = "the record 'looker' (person) names the interest type";
  HostNames_ResetReports();
  PersonSim* p = Model(Options{.desc = "looker"});
  testing::internal::CaptureStderr();
  Step(p);
  Inside(p, Lamp(V_t{3, 1.7f, 3}, (int)H("lamp")));  // the type set on the live point: given by no data
  Step(p);
  Step(p);
  std::string out = testing::internal::GetCapturedStderr();
  const size_t at = out.find(lack);
  EXPECT_NE(std::string::npos, at) << out;
  EXPECT_EQ(std::string::npos, out.find(lack, at + 1)) << "once" << out;

  HostNames_ResetReports();
  bakelib::OverrideWriter w;
  w.Component(H("poi"), (u32)PointOfInterestComponent::TYPE);
  w.Word(H("type"), H("lamp"));
  const std::vector<u8>& bytes = w.Finish();
  auto* placed = new ComponentContainerGeneral(&kIdentity, ArchetypeMgr::Find((int)H("lamp")), nullptr, nullptr, 77,
                                               nullptr, 0, 0, 0, 0);
  ASSERT_TRUE(placed->Init(reinterpret_cast<const ComponentHeader*>(bytes.data())));
  auto* poi = static_cast<PointOfInterestComponent*>(placed->GetComponentByType(PointOfInterestComponent::TYPE));
  ASSERT_EQ((u32)poi->mSettings.interestType, H("lamp"));
  PersonSim* q = Model(Options{.desc = "looker"});
  testing::internal::CaptureStderr();
  Inside(q, Lamp(V_t{3, 1.7f, 3}, (int)H("lamp")));
  Step(q);
  Step(q);
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, out.find(lack)) << out;
  EXPECT_NE(q->mpInterestTarget, nullptr);
  placed->PreDelete();
  delete placed;
}
