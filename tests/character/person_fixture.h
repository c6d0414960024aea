// Person tests: the physics fixture (kit, main world, trigger, archetype,
// factory and container managers on a private heap, checked for leaks at
// the end) plus the descriptor manager with the "person" type and a few
// descriptors read from text, a person archetype with a trigger, and
// helpers that create persons and run their frames.
#pragma once

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <vector>

#include "character/havoklocomotion.h"
#include "character/locomotion.h"
#include "character/personsim.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "components/surfacepropertiescomponent.h"
#include "components/triggercomponent.h"
#include "gameplay/heatcomponent.h"
#include "gfx/character.h"
#include "gfx/scene.h"
#include "script/dscriptmgr.h"
#include "tests/components/phys_fixture.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace persontest {

using namespace phystest;

// A component that counts its updates (tests of attached objects).
inline int gCountUpdates;
class CountComponent : public Component {
 public:
  static constexpr int TYPE = 0x50B0E002;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Update(float) override { gCountUpdates++; }
  int IsDead() override { return 0; }
};
template <class C>
class SimpleFactory : public ComponentFactory {
 public:
  SimpleFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(C::TYPE, this);
    ArchetypeMgr::RegisterComponent(C::TYPE, 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) C(name, owner);
  }
};
inline SimpleFactory<CountComponent> gCountFactory;

// An effect a person makes: each container records itself and its world
// position when it starts, and reports itself dead at once, so a released
// effect is deleted on the spot.
struct EffectMade {
  ComponentContainer* container;
  V_t at;
};
inline std::vector<EffectMade> gEffectsMade;
class EffectProbe : public Component {
 public:
  static constexpr int TYPE = 0x50B0E0E1;
  using Component::Component;
  int GetType() override { return TYPE; }
  void Init() override { gEffectsMade.push_back({GetParent(), *GetParent()->GetCompPos()}); }
  int IsDead() override { return 1; }
};
inline SimpleFactory<EffectProbe> gEffectProbeFactory;

inline const char kPersonDescs[] = R"(<descriptors>
<person name="hero">
  <Properties archetype="personbody"/>
  <speed max="4" walk="1.5" runfwdthreshold="0.5" analogmovespd="0" strafeangle="45"/>
  <health adjustment="0.001" hurtbyzones="1"/>
  <webshot horzangle="60"/>
  <glide turnspeed="30"/>
</person>
<person name="analog">
  <Properties archetype="personbody"/>
  <speed max="4" bwdfactor="0.5"/>
</person>
<person name="zone2">
  <Properties archetype="personbody"/>
  <health damagefactor="2" hurtbyzones="1"/>
</person>
<person name="effects">
  <Properties archetype="personbody"/>
  <specialeffects body="bodyfx" eyeleft="bodyfx"/>
</person>
<person name="quieteffects">
  <Properties archetype="personbody"/>
  <health enableregenerate="1"/>
  <specialeffects body="quietfx" eyecenter="quietfx" eyeleft="quietfx" eyeright="quietfx"/>
</person>
<person name="looker">
  <Properties archetype="personbody"/>
  <bone_manipulator bonename="head" forward_axis="z" interest_list_name="look" turnspeed="6"/>
  <interest_list name="look" interest_type="lamp"/>
  <interest_list name="other" interest_type="door"/>
</person>
<person name="scripted">
  <Properties archetype="personbody"/>
  <attackoutcomes attackcallback="onhit"/>
  <attackoutcome type="attack_melee" attribute="stun" attributefactor="2" damagefactor="3"/>
</person>
<person name="spline">
  <Properties archetype="personbody"/>
  <movementmode mode="spline"/>
</person>
<person name="nomode">
  <Properties archetype="personbody"/>
  <movementmode mode="hover"/>
</person>
<person name="tall">
  <Properties archetype="personbody"/>
  <object proxylength="1.2" proxyradius="0.4"/>
  <air extragravity="-2" standsideaccel="1" standfwdaccel="3" movesideaccel="5" movefwdaccel="7"/>
  <glide minfwdvel="2" fwdvel="6" downvel="3"/>
  <ground maxgrounddist="1"/>
</person>
<person name="rigid">
  <Properties archetype="personbody"/>
  <object rigidbody="1" proxylength="1.2" proxyradius="0.4"/>
</person>
<person name="subhit">
  <Properties archetype="personbody"/>
  <health ishitsubstate="1"/>
</person>
<person name="outcomes">
  <Properties archetype="personbody"/>
  <attackoutcome type="attack_melee" damagefactor="0.5"/>
  <attackoutcome attribute="stun" attributefactor="3"/>
  <attackoutcome type="all" attribute="stun" attributefactor="2" damagefactor="7"/>
  <attackoutcome type="attack_melee" attribute="" damagefactor="0.25"/>
</person>
<person name="blindlooker">
  <Properties archetype="personbody"/>
  <bone_manipulator bonename="ponytail1" interest_list_name="look"/>
  <interest_list name="look" interest_type="lamp"/>
</person>
<person name="hot">
  <Properties archetype="hotbody"/>
  <triggers heatfactor="2.5"/>
</person>
<person name="bare">
  <Properties archetype="bare"/>
</person>
<person name="spawner">
  <Properties archetype="personbody"/>
  <specialeffects spawneffect="puff"/>
</person>
</descriptors>)";

// The script manager's sizes in person tests. Its first creation keeps a
// little memory for good: WarmScriptMgr makes and drops one before a test
// heap's free total is taken.
inline constexpr int kScriptSizes[3] = {3072, 1280, 4096};
inline void WarmScriptMgr() {
  static bool warm = DScriptMgr::Create(kScriptSizes[0], kScriptSizes[1], kScriptSizes[2]);
  if (warm) {
    DScriptMgr::Destroy();
    warm = false;
  }
}

// The sample disc's person descriptors (char.ddf) as the build baked them
// and the persons script (tests/data/character/persons.ds), into the running desc and script managers.
inline void LoadDiscPersons() {
  const std::string disc = BakedDisc() + "/global/scripts/";
  ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/char.ddf", 10)) << "the baked disc's global/scripts/char.ddf";
  const std::vector<u8> script = Test_ReadFile(Test_SourceDir() + "/tests/data/character/persons.ds");
  ASSERT_EQ(DScriptMgr::LoadScript(reinterpret_cast<const char*>(script.data()), (int)script.size(),
                                   "persons.ds"),
            1);
}

class PersonTest : public PhysTest {
 protected:
  void SetUp() override {
    HeatComponentFactoryForceLink();  // the person container's heat
    PhysTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DescMgr::Create(0x20000));
    PersonSimDesc_Register();
    DescMgr::AddXML(kPersonDescs, (int)strlen(kPersonDescs), 1);
    TriggerSettings t{};
    t.onAtStart = 1;
    t.range = 0.5f;
    AddArchetype("personbody", {P("t", TriggerComponent::TYPE, t)}, false);
    AddArchetype("bodyfx", {P("probe", ProbeComponent::TYPE, kNoSettings)}, false);
    AddArchetype("quietfx", {P("count", CountComponent::TYPE, kNoSettings)}, false);
    SurfacePropertiesSettings surface{};
    surface.groundForPersons = 1;
    surface.materialId = H("stone");
    AddArchetype(SURFACE_DEFAULT_ARCHETYPE, {P("s", SurfacePropertiesComponent::TYPE, surface)});
    gCountUpdates = 0;
    gEffectsMade.clear();
    Meadow_CamToWorldMtx = kIdentity;
  }

  void TearDown() override {
    for (PersonSim* p : mPersons) {
      if (p->mbActive) p->Destroy();
      delete p;
    }
    std::vector<PersonSim*>().swap(mPersons);
    std::vector<EffectMade>().swap(gEffectsMade);
    DescMgr::Destroy();
    PhysTest::TearDown();
  }

  static const PersonSimDesc* Desc(const char* name) {
    return static_cast<const PersonSimDesc*>(DescMgr::FindName(name, (int)PERSONSIMDESC_TYPE));
  }

  struct Options {
    const char* desc = "hero";
    V_t pos = {0, 0, 0};
    float angle = 0;
    int player = 0;
    int keyframed = 0;
    int noEffects = 0;
    int physical = 0;
  };
  PersonSim* NewPerson(const Options& o) {
    PersonSim* p = new (std::nothrow) PersonSim;
    if (!p) return nullptr;
    mPersons.push_back(p);
    if (!Desc(o.desc)) return nullptr;
    CreateAgain(p, o);
    return p;
  }
  PersonSim* NewPerson() { return NewPerson(Options{}); }
  // Creates p (destroyed, or never made) as NewPerson does: a new life in
  // the same slot.
  static void CreateAgain(PersonSim* p, const Options& o) {
    p->Create(&o.pos, o.angle, Desc(o.desc), nullptr, 7, 0, o.noEffects, 0, o.physical, o.keyframed, o.player, nullptr,
              nullptr, 0);
  }

  // One world frame with the person updated after the physics step.
  void Step(PersonSim* p, float dt = 1.0f / 60.0f) {
    HavokPhysics::Update(dt);
    p->Update(dt);
    ComponentFactoryMgr::Update(dt);
    ComponentContainerMgr::Update(dt);
    TriggerMgr::Update(dt);
  }

  std::vector<PersonSim*> mPersons;
};

}  // namespace persontest
