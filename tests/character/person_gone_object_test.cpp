// Objects a person holds from one frame to the next, deleted under it: the
// five modes that work with a level object leave the mode and run on clean,
// an attach to a container lets go when the container goes, and a person
// destroyed and made again in the same pool object is not taken for the old
// one by the objects that held it.

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "components/surfacepropertiescomponent.h"
#include "gameplay/interactcomponent.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pushboxfreeformcomponent.h"
#include "gameplay/strugglecomponent.h"
#include "tests/character/person_fixture.h"
#include "tests/character/straight_track.h"

namespace {

using namespace persontest;

int CountLines(const std::string& text, const char* prefix) {
  int n = 0;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) n++;
  return n;
}

class GoneObjectTest : public PersonTest {
 protected:
  void SetUp() override {
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    LedgeComponentFactoryForceLink();
    PathComponentFactoryForceLink();
    InteractComponentFactoryForceLink();
    PushBoxFreeFormComponentFactoryForceLink();
    StruggleComponentFactoryForceLink();
    static const char kDescs[] = R"(<descriptors>
<person name="climber">
  <Properties archetype="personbody"/>
  <speed max="4" walk="1.5"/>
  <ledge hangtime="5" animupoffset="1" animinfwdoffset="0.5" animoutfwdoffset="0.5" movespeed="2"/>
  <ladder speed="3" attachoffsetY="1" splineattachZ="0"/>
</person>
</descriptors>)";
    DescMgr::AddXML(kDescs, (int)strlen(kDescs), 1);
    LedgeSettings ledge{1, 0, 0, 0, 0.5f};
    AddArchetype("ledge", {P("ledge", (u32)LedgeComponent::TYPE, ledge)}, false);
    PathSettings ladder{1, 0, 0, PATH_KIND_LADDER, 0.5f};
    AddArchetype("ladder", {P("path", (u32)PathComponent::TYPE, ladder)}, false);
    InteractSettings lever{};
    lever.loopAnim = 12;
    lever.loops = -1;
    lever.interactMode = H("use");
    lever.spotOffset = V_t{0, 0, 3};
    lever.spotRotation = Q_t{0, 0, 0, 1};
    AddArchetype("lever", {P("i", InteractComponent::TYPE, lever)}, false);
    PushBoxFreeFormSettings box{1, 0, 0, 0, 0, 0, 0, 0.5f, 0, 0.3f, 0, 0};
    AddArchetype("box", {P("box", (u32)PushBoxFreeFormComponent::TYPE, box)}, false);
    StruggleSettings fight{};
    fight.isActive = 1;
    fight.growth = 2;
    fight.fallRate = 1;
    fight.anim = H("struggle_loop");
    fight.startRotation = Q_t{0, 0, 0, 1};
    AddArchetype("fight", {P("s", StruggleComponent::TYPE, fight)}, false);
    AddArchetype("plain", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
    SurfacePropertiesSettings ground{};
    ground.walkOnly = 1;
    ground.groundForPersons = 1;
    AddArchetype("ground", {P("surface", (u32)SurfacePropertiesComponent::TYPE, ground)}, false);
  }
  // The object at x along the world x axis, deleted when its creation lock goes.
  static ComponentContainer* Place(const char* archetype, float x = 3) {
    Mtx_t m = kIdentity;
    m.m[3][0] = x;
    ComponentContainer* c = Make(archetype, m);
    if (!c) return nullptr;
    c->SetFlags(CCF_DELETEWHENUNLOCKED);
    c->UpdateCompMtx();
    return c;
  }
  template <class C>
  static C* Part(ComponentContainer* c) {
    return c ? static_cast<C*>(c->GetComponentByType(C::TYPE)) : nullptr;
  }
  PersonSim* Climber() {
    PersonSim* p = NewPerson(Options{.desc = "climber"});
    if (!p) return nullptr;
    p->mfGroundY = 0;
    p->mvPos = V_t{0, 0, 0};
    return p;
  }


 public:
  StraightTrack mLedgeTrack{V_t{-5, 2, 0}, V_t{5, 2, 0}, V_t{0, 1, 0}};
  StraightTrack mLadderTrack{V_t{0, 0, 0}, V_t{0, 10, 0}, V_t{0, 0, 1}};
};

// A person in each mode whose object's container is deleted mid-mode: the
// next update leaves the mode with one report, and 30 more frames run clean.
TEST_F(GoneObjectTest, APersonLeavesTheModeOfADeletedObject) {
  struct Case {
    const char* archetype;
    int mode;
    std::function<int(GoneObjectTest*, PersonSim*, ComponentContainer*)> enter;
  };
  const Case cases[] = {
      {"ledge", PM_LEDGE,
       [](GoneObjectTest* t, PersonSim* p, ComponentContainer* c) {
         LedgeComponent* l = Part<LedgeComponent>(c);
         if (!l) return 0;
         l->HostSetTrack(t->mLedgeTrack.track);
         const V_t at{0, 2, 0}, n{0, 0, -1};
         return p->GrabLedge(l, &at, &n, PersonSim::LEDGE_ABOVE);
       }},
      {"ladder", PM_LADDER,
       [](GoneObjectTest* t, PersonSim* p, ComponentContainer* c) {
         PathComponent* l = Part<PathComponent>(c);
         if (!l) return 0;
         l->HostSetTrack(t->mLadderTrack.track);
         return p->DoLadder(l);
       }},
      {"lever", PM_INTERACT,
       [](GoneObjectTest*, PersonSim* p, ComponentContainer* c) {
         InteractComponent* i = Part<InteractComponent>(c);
         return i ? p->UseInteractComponent(i, (int)H("use")) : 0;
       }},
      {"box", PM_PUSHBOXFREEFORM,
       [](GoneObjectTest*, PersonSim* p, ComponentContainer* c) {
         PushBoxFreeFormComponent* b = Part<PushBoxFreeFormComponent>(c);
         return b ? p->DoPushBoxFreeForm(b, nullptr, nullptr) : 0;
       }},
      {"fight", PM_STRUGGLE,
       [](GoneObjectTest*, PersonSim* p, ComponentContainer* c) {
         StruggleComponent* s = Part<StruggleComponent>(c);
         return s ? p->DoStruggle(s) : 0;
       }},
  };
  for (const Case& k : cases) {
    PersonSim* p = Climber();
    ASSERT_NE(p, nullptr);
    ComponentContainer* c = Place(k.archetype);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(k.enter(this, p, c), 1) << k.archetype;
    ASSERT_EQ(p->mnMode, k.mode) << k.archetype;
    for (int i = 0; i < 3; i++) Step(p);
    ASSERT_EQ(p->mnMode, k.mode) << k.archetype << ": still in the mode before the object goes";

    ASSERT_EQ(c->Release(), 1) << "the container is deleted mid-mode";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 31; i++) Step(p);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(p->mnMode, k.mode) << k.archetype;
    EXPECT_EQ(CountLines(out, "PersonSim::RunModeState - Error"), 1) << k.archetype << ": " << out;
    EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z)) << k.archetype;
    p->Destroy();
  }
}

TEST_F(GoneObjectTest, AnAttachToADeletedContainerLetsGo) {
  PersonSim* p = Climber();
  ASSERT_NE(p, nullptr);
  ComponentContainer* c = Place("plain", 2);
  ASSERT_NE(c, nullptr);
  p->DoAttach(c, 1, 1, 1, nullptr, 1);
  Step(p);
  ASSERT_TRUE(p->TstFlag(LO_ATTACHED));
  ASSERT_EQ(c->Release(), 1);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 30; i++) Step(p);
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(p->TstFlag(LO_ATTACHED));
  EXPECT_EQ(p->mpAttachMtx, nullptr);
  EXPECT_EQ(CountLines(out, "PersonSim::Update - Error"), 1) << out;
  EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));

  // A matrix attach names no owner: it lasts until the caller detaches.
  Mtx_t m = kIdentity;
  p->DoAttach(&m, 1, 1, 1, nullptr, 1);
  Step(p);
  EXPECT_TRUE(p->TstFlag(LO_ATTACHED));
  p->DoDetach();
}

// The hint container and the object in a thrower's hand are held with their
// creation lock and by handle: one deleted under the person (a script that
// releases it, a flush) reads null, the frames after it run clean, and
// dropping the hint, leaving the throw or destroying the person releases
// nothing twice.
TEST_F(GoneObjectTest, AHintOrAThrownObjectDeletedUnderThePersonReadsNull) {
  PersonSim* p = Climber();
  ASSERT_NE(p, nullptr);
  ComponentContainer* hint = Place("plain", 1);
  ASSERT_NE(hint, nullptr);
  p->SetFlag(HI_HINTPENDING);
  PersonSim::HintCreationCB(p, hint);
  ASSERT_EQ(p->mpHintContainer.Get(), hint);
  Step(p);
  ASSERT_EQ(hint->Release(), 1) << "its lock taken by someone else: deleted";
  for (int i = 0; i < 30; i++) Step(p);
  EXPECT_EQ(p->mpHintContainer.Get(), nullptr);

  ComponentContainer* thrown = Place("plain", 2);
  ASSERT_NE(thrown, nullptr);
  const V_t target{0, 0, 10};
  p->SwitchMode(PM_IDLE);
  ASSERT_EQ(p->DoThrow(&target, 45), 1);
  p->mnThrowStep = 3;  // in the hand
  p->mfThrowTimer = 0.25f;
  p->mpThrownObject.Set(thrown);
  Step(p);
  ASSERT_EQ(p->mpThrownObject.Get(), thrown);
  ASSERT_EQ(thrown->Release(), 1);
  for (int i = 0; i < 30 && p->mnMode == PM_THROW; i++) Step(p);
  EXPECT_EQ(p->mnMode, PM_IDLE) << "the throw plays out with an empty hand";
  EXPECT_EQ(p->mpThrownObject.Get(), nullptr);
  EXPECT_TRUE(std::isfinite(p->mvPos.x) && std::isfinite(p->mvPos.y) && std::isfinite(p->mvPos.z));
  p->Destroy();  // the gone hint is not released again
  EXPECT_FALSE(p->mpHintContainer.IsHeld());
}

// The objects that keep a person: the ledge, the push box and the
// interaction point read null once the person is destroyed, and still null
// after another person is made in the same pool object.
TEST_F(GoneObjectTest, APersonMadeAgainInTheSamePoolObjectIsNotTheOldOne) {
  PersonSim* p = Climber();
  ASSERT_NE(p, nullptr);
  LedgeComponent* ledge = Part<LedgeComponent>(Place("ledge"));
  PushBoxFreeFormComponent* box = Part<PushBoxFreeFormComponent>(Place("box", -3));
  InteractComponent* lever = Part<InteractComponent>(Place("lever", 6));
  ASSERT_TRUE(ledge && box && lever);
  ledge->AddLedgePerson(p);
  box->SetInUse(p);
  lever->Activate((int)H("use"), p);
  ASSERT_EQ(ledge->GetLedgePerson(), p);
  ASSERT_EQ(lever->GetLastInteracter(), p);
  const Mtx_t held = *box->GetInteractPos(&p->mvPos);
  V_t far{0, 0, 40};
  EXPECT_EQ(0, memcmp(box->GetInteractPos(&far), &held, sizeof held)) << "in use: the frame stays";

  p->Destroy();
  EXPECT_EQ(ledge->GetLedgePerson(), nullptr);
  EXPECT_EQ(lever->GetLastInteracter(), nullptr);
  const V_t origin{0, 0, 0};
  p->Create(&origin, 0, Desc("climber"), nullptr, 7, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0);
  ASSERT_TRUE(p->mbActive);
  EXPECT_EQ(ledge->GetLedgePerson(), nullptr);
  EXPECT_EQ(lever->GetLastInteracter(), nullptr);
  EXPECT_NE(0, memcmp(box->GetInteractPos(&far), &held, sizeof held)) << "free again: the frame follows a newcomer";
}

// The ground's surface is kept while the ground ray is off (in the air, on
// a ledge), and the freeze effect is handed back to the container manager
// when made: either may be deleted while the person keeps it.
TEST_F(GoneObjectTest, ASurfaceOrAFreezeEffectDeletedUnderThePersonReadsNull) {
  hkpRigidBody* floor = Floor();
  ComponentContainer* ground = Place("ground", 0);
  ASSERT_NE(ground, nullptr);
  HavokPhysics::SetObjectSurfaceComponent(floor, Part<SurfacePropertiesComponent>(ground));
  PersonSim* p = NewPerson(Options{.pos = V_t{0, 0.5f, 0}});
  ASSERT_NE(p, nullptr);
  Step(p);
  ASSERT_EQ(p->mpGroundSurface.Get(), Part<SurfacePropertiesComponent>(ground));
  EXPECT_EQ(p->IsWalkOnly(), 1);
  p->SetFlag(LO_NORAY);  // the surface is kept, not cast for again
  HavokPhysics::SetObjectSurfaceComponent(floor, nullptr);
  ASSERT_EQ(ground->Release(), 1);
  EXPECT_EQ(p->IsWalkOnly(), 0);
  for (int i = 0; i < 5; i++) Step(p);
  EXPECT_EQ(p->mpGroundSurface.Get(), nullptr);

  ComponentContainer* effect = Place("plain", 1);
  ASSERT_NE(effect, nullptr);
  p->mpFreezeEffect.Set(effect);
  p->SetFlag(HI_FROZEN);
  p->mfFreezeTime = 0.05f;
  ASSERT_EQ(effect->Release(), 1);
  for (int i = 0; i < 10; i++) Step(p);  // the freeze ends: nothing to tell
  EXPECT_FALSE(p->TstFlag(HI_FROZEN));
  EXPECT_FALSE(p->mpFreezeEffect.IsHeld());
  p->Destroy();
}

}  // namespace
