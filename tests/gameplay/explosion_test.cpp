// Explosions: damage by squared distance, the 0.2 s trigger volume, the
// pusher (which bodies are pushed, how hard, and whose health is hit), the
// decal on a decal-taking surface, and a reset that explodes at once.

#include <cmath>
#include <string>

#include "components/surfacepropertiescomponent.h"
#include "components/triggercomponent.h"
#include "components/triggermgr.h"
#include "core/inplay.h"
#include "gameplay/explosioncomponent.h"
#include "gameplay/healthcomponent.h"
#include "gfx/decalmgr.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

// Sets off a bomb container near listeners, bodies and health containers and checks what each is
// left with. Archetypes defines the two kinds of container, Make places them, and the "go" message
// or an active reset sets the bomb off. Push, damage and decals are read straight after that, with
// no frame in between, while the listeners' calls and the end of the explosion need frames to run.
// A body and its container are separate objects here, and a BodyTag joins the two so that a push
// on the body can reach the container's health.
u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

class ExplosionTest : public GameplayTest {
 protected:
  // "bomb": a trigger of radius 4 and an explosion of damage 10, inner radius
  // inner, exploding on "go"; "thing": a health of 1.0 hit points, factor 0.1.
  void Archetypes(float inner, u32 push = 1, float damage = 10.0f, u32 isActive = 0) {
    // The zeroed settings leave onAtStart at 0, so the trigger is not on from the start and the
    // explosion has to turn it on.
    TriggerSettings t{};
    t.range = 4.0f;
    t.triggerBits = Bits("enemies");
    ExplosionSettings e{isActive, push, H("go"), damage, inner, 0};
    AddArchetype("bomb", {P("t", TriggerComponent::TYPE, t), P("e", (u32)ExplosionComponent::TYPE, e)});
    HealthSettings h{1, 0, 0, 0, 0, 1.0f, 0.1f, 0.0f, 0};
    AddArchetype("thing", {P("h", (u32)HealthComponent::TYPE, h)});
  }
  static hkpRigidBody* Box(V_t at, hkpMotion::MotionType type, const char* layer) {
    // Havok takes half extents, so this is a cube with sides of 0.5, and the convex radius of 0
    // adds nothing to them.
    hkpShape* box = new hkpBoxShape(hkVector4(0.25f, 0.25f, 0.25f), 0.0f);
    hkpRigidBody* b = AddBody(box, at, type, HavokPhysics::Crc32ToCollisionLayer(H(layer)));
    // A new Havok object starts with one reference, and the body takes its own, so dropping this
    // one leaves the body as the shape's owner.
    box->removeReference();
    return b;
  }
};

TEST_F(ExplosionTest, DamageFallsOffInTheSquaredDistanceWhileOn) {
  Archetypes(2.0f);
  ComponentContainer* c = Make("bomb", kIdentity, 1);
  ExplosionComponent* e = Get<ExplosionComponent>(c);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->CalcExplosionDamage(1.0f), 0.0f) << "off";
  EXPECT_NE(Get<TriggerComponent>(c)->GetActiveFilter() & Bits("explosion"), 0u) << "Init adds the explosion type";
  c->SendMsg((int)H("go"), 0);
  ASSERT_TRUE(e->IsOn());
  // Full damage holds up to the squared inner radius, 2 x 2 = 4, then falls linearly to 0 at the
  // squared trigger radius, 4 x 4 = 16. At d2 10 that is 10 x (1 - (10 - 4) / (16 - 4)) = 5, and
  // past 16 it stays 0 instead of going negative.
  struct {
    float d2, damage;
  } cases[] = {{1, 10}, {4, 10}, {10, 5}, {16, 0}, {40, 0}};
  for (auto k : cases) EXPECT_FLOAT_EQ(e->CalcExplosionDamage(k.d2), k.damage) << "d2 " << k.d2;
  // Eleven steps of 0.02 s make 0.22 s, one step more than the 0.2 s the explosion lasts, so
  // rounding in the summed time can't decide the result.
  Frames(11, 0.02f);
  EXPECT_FALSE(e->IsOn()) << "0.2 s later";
  EXPECT_FALSE(Get<TriggerComponent>(c)->IsOn());
  EXPECT_EQ(e->CalcExplosionDamage(4.0f), 0.0f);
}

TEST_F(ExplosionTest, InnerRadiusAtTheTriggerRadiusGivesFullDamage) {
  Archetypes(4.0f);
  ExplosionComponent* e = Get<ExplosionComponent>(Make("bomb", kIdentity, 1));
  e->TurnOn();
  // With both radii at 4 the falloff would divide by 16 - 16 = 0. Full damage is expected instead,
  // even at d2 100, far outside the trigger.
  EXPECT_EQ(e->CalcExplosionDamage(100.0f), 10.0f);
}

void OnEnter(TriggerComponent*, void* user) { *static_cast<std::string*>(user) += "+"; }
void OnExit(TriggerComponent*, void* user) { *static_cast<std::string*>(user) += "-"; }

TEST_F(ExplosionTest, ListenersInsideGetEnterAndExit) {
  Archetypes(2.0f);
  ComponentContainer* c = Make("bomb", kIdentity, 1);
  std::string log;
  V_t at{1, 0, 0};
  // The listener's centre is 1 from the bomb, well inside the radius of 4, so the log can change
  // only by the trigger turning on or off, not by movement. The log must outlive the listener,
  // which holds its address.
  TriggerListener* l = TriggerListener::Create(&at, 0.5f, OnEnter, OnExit, &log, nullptr, nullptr, 0);
  l->SetCollisionFilter(Bits("explosion|enemies"), 0);
  l->CommitCollisionFilter();
  l->Add();
  Frame(0.05f);
  EXPECT_EQ(log, "");
  c->SendMsg((int)H("go"), 0);
  Frame(0.05f);
  EXPECT_EQ(log, "+");
  // Together with the frame before, this makes 0.25 s since "go", past the 0.2 s, so the exit has
  // come and no second enter.
  Frames(4, 0.05f);
  EXPECT_EQ(log, "+-");
  l->Destroy();
}

TEST_F(ExplosionTest, PusherPushesOnlyDynamicBodiesAndDamagesAll) {
  Archetypes(2.0f);
  ComponentContainer* bomb = Make("bomb", kIdentity, 1);
  struct Body {
    const char* what;
    V_t at;
    hkpMotion::MotionType type;
    const char* layer;
    bool grenade;
    // Each body is 3 from the bomb, so all four get the same ratio and differ only in motion type,
    // layer or the grenade property. The unpushed ones must still lose health.
    bool pushed;
  } bodies[] = {
      {"dynamic", {3, 0, 0}, hkpMotion::MOTION_DYNAMIC, "layer_dynamic", false, true},
      {"keyframed", {0, 0, 3}, hkpMotion::MOTION_KEYFRAMED, "layer_dynamic", false, false},
      {"fixed", {-3, 0, 0}, hkpMotion::MOTION_FIXED, "layer_static", false, false},
      {"grenade", {0, 0, -3}, hkpMotion::MOTION_DYNAMIC, "layer_dynamic", true, false},
  };
  std::vector<BodyTag*> tags;
  std::vector<hkpRigidBody*> rbs;
  std::vector<ComponentContainer*> things;
  int id = 10;
  for (const Body& b : bodies) {
    ComponentContainer* t = Make("thing", At(b.at.x, b.at.y, b.at.z), id++);
    hkpRigidBody* rb = Box(b.at, b.type, b.layer);
    if (b.grenade) rb->addProperty(ExplosionComponent::PROP_GRENADE, hkpPropertyValue(1));
    // The tag names the container as the owner of the body. Without it the body would have no link
    // to the health under test.
    tags.push_back(new BodyTag(t, rb));
    rbs.push_back(rb);
    things.push_back(t);
  }
  // The counter keeps running, so the test compares the difference across the explosion and not
  // the total.
  const u32 hits = InPlay_Acts(INPLAY_COMPONENT, (u32)HealthComponent::TYPE);
  bomb->SendMsg((int)H("go"), 0);
  EXPECT_EQ(InPlay_Acts(INPLAY_COMPONENT, (u32)HealthComponent::TYPE) - hits, things.size()) << "each hit taken counts";
  // d2 9: ratio 1 - 5/12; damage 10 x ratio x factor 0.1.
  const float ratio = 1.0f - 5.0f / 12.0f;
  for (size_t i = 0; i < things.size(); i++) {
    SCOPED_TRACE(bodies[i].what);
    // The ratio is 1 - (9 - 4) / (16 - 4) = 0.5833, so the hit costs 10 x 0.5833 x 0.1 = 0.5833
    // and leaves about 0.4167 of the 1.0 hit points.
    EXPECT_NEAR(Get<HealthComponent>(things[i])->GetHP(), 1.0f - ratio, 1e-5f);
    hkVector4 v = rbs[i]->getLinearVelocity();
    if (bodies[i].pushed) {
      // The push is 5 away from the bomb and 2 upwards, both scaled by the ratio: about 2.917
      // along x and 1.167 along y.
      EXPECT_NEAR(v(0), 5.0f * ratio, 1e-4f);
      EXPECT_NEAR(v(1), 2.0f * ratio, 1e-4f);
      EXPECT_NEAR(v(2), 0.0f, 1e-4f);
    } else {
      EXPECT_EQ(v(0), 0.0f);
      EXPECT_EQ(v(1), 0.0f);
    }
  }
  for (BodyTag* t : tags) delete t;
  rbs[3]->removeProperty(ExplosionComponent::PROP_GRENADE);  // its list lives in the test heap
}

TEST_F(ExplosionTest, APushWithoutDamageIsNoPush) {
  Archetypes(2.0f, 1, 0.0f);
  ComponentContainer* bomb = Make("bomb", kIdentity, 1);
  ComponentContainer* t = Make("thing", At(1, 0, 0), 2);
  hkpRigidBody* rb = Box({1, 0, 0}, hkpMotion::MOTION_DYNAMIC, "layer_dynamic");
  BodyTag* tag = new BodyTag(t, rb);
  bomb->SendMsg((int)H("go"), 0);
  hkVector4 v = rb->getLinearVelocity();
  EXPECT_EQ(v(0), 0.0f);
  // A push scaled by the share of full damage would be 0 / 0 here, and the resulting NaN would
  // spread through the body's motion.
  EXPECT_FALSE(std::isnan(v(1)));
  EXPECT_EQ(Get<HealthComponent>(t)->GetHP(), 1.0f);
  delete tag;
}

TEST_F(ExplosionTest, AResetWithIsActiveExplodesAtOnce) {
  Archetypes(2.0f, 1, 10.0f, 1);
  ComponentContainer* t = Make("thing", At(1, 0, 0), 2);
  hkpRigidBody* rb = Box({1, 0, 0}, hkpMotion::MOTION_DYNAMIC, "layer_dynamic");
  BodyTag* tag = new BodyTag(t, rb);
  // The bomb is made last because it explodes while being made, so the thing, its body and the tag
  // must already be there to be hit. At d2 1 the damage is full: 10 x 0.1 takes exactly the 1.0
  // hit points.
  ComponentContainer* bomb = Make("bomb", kIdentity, 1);
  EXPECT_TRUE(Get<ExplosionComponent>(bomb)->IsOn());
  EXPECT_TRUE(Get<TriggerComponent>(bomb)->IsOn());
  EXPECT_FLOAT_EQ(Get<HealthComponent>(t)->GetHP(), 0.0f);
  EXPECT_GT(rb->getLinearVelocity()(0), 0.0f);
  delete tag;
}

// A decal needs a ground within 2.0 below whose surface takes decals, and a
// decal texture.
TEST_F(ExplosionTest, DecalOnlyOnADecalTakingSurfaceWithATexture) {
  SurfacePropertiesSettings takes{};
  takes.bloodReceiver = 1;
  SurfacePropertiesSettings refuses{};
  AddArchetype("takes", {P("s", (u32)SurfacePropertiesComponent::TYPE, takes)});
  AddArchetype("refuses", {P("s", (u32)SurfacePropertiesComponent::TYPE, refuses)});
  ASSERT_NE(DecalMgr::Create(), nullptr);
  hkpRigidBody* floor = Floor();
  struct Case {
    const char* what;
    const char* surface;
    u32 texture;
    float height;
    u32 decals;
  } cases[] = {{"takes decals", "takes", 77, 1.0f, 1},
               {"no texture", "takes", 0, 1.0f, 0},
               {"refuses decals", "refuses", 77, 1.0f, 0},
               {"too high", "takes", 77, 2.5f, 0}};
  int id = 1;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ComponentContainer* s = Make(k.surface, kIdentity, 100 + id);
    // The one floor is kept for all cases and only its surface component is exchanged, so this
    // must come before the bomb goes off.
    HavokPhysics::SetObjectSurfaceComponent(floor, Get<SurfacePropertiesComponent>(s));
    TriggerSettings t{};
    t.range = 1.0f;
    ExplosionSettings e{0, 0, H("go"), 1.0f, 0.0f, k.texture};
    // The texture is part of the archetype's settings, so each case needs an archetype, and so a
    // name, of its own.
    std::string name = "decalbomb" + std::to_string(id);
    AddArchetype(name.c_str(), {P("t", TriggerComponent::TYPE, t), P("e", (u32)ExplosionComponent::TYPE, e)});
    Make(name.c_str(), At(0, k.height, 0), id)->SendMsg((int)H("go"), 0);
    u32 count = 0;
    for (const DecalGroup& g : DecalMgr::mpMgr->mGroups)
      if (g.texture == 77) count = g.count;
    EXPECT_EQ(count, k.decals);
    // Flushing empties the groups between cases. Otherwise the decal of the first case would still
    // be counted in those that expect none.
    DecalMgr::mpMgr->Flush();
    id++;
  }
  HavokPhysics::GetWorld()->removeEntity(floor);  // its property list lives in the test heap
  DecalMgr::Destroy();
}

}  // namespace
}  // namespace gptest
