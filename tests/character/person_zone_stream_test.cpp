// Ambient-texture zones over the baked city's texture stream file: applied
// again and again while the texture has not arrived, one resolve callback
// waits per light state and sets the texture on arrival; the restore for
// the person withdraws a waiting one.

#include "components/componentcontainermgr.h"
#include "gameplay/zonecomponent.h"
#include "gameplay/zoneproperties.h"
#include "gfx/lightmgr.h"
#include "gfx/lightstate.h"
#include "tests/character/person_stream_fixture.h"

namespace {

using namespace persontest;

class PersonZoneStreamTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    ZoneComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(LightMgr::Create(), nullptr);
    Open(BakedDisc(), {{TexRomStr::kType, "cities/sample/sample_t"}});
    AddArchetype("ambient",
                 {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                  P("a", (u32)AmbientTextureZoneComponent::TYPE,
                    AmbientTextureZoneSettings{H("ground"), {0.2f, 0.3f, 0.4f}, 1.0f})},
                 false);
  }
  // Player one with its light state; null without one.
  PersonSim* PlayerOne() {
    PersonSim* p = NewPerson(Options{.player = 1, .keyframed = 1});
    return p && p->GetLightState() ? p : nullptr;
  }
  void TearDown() override {
    DropPersons();  // their light states go before the light manager
    LightMgr::Destroy();
    PersonStreamTest::TearDown();
  }
  // A zone of the city's "ground" texture whose unit has been asked for, not read.
  AmbientTextureZoneComponent* Zone(int id) {
    ComponentContainer* c = nullptr;
    {
      HeapScope in(mStreamHeap);
      c = Make("ambient", kIdentity, id);
    }
    return c ? static_cast<AmbientTextureZoneComponent*>(c->GetComponentByType(AmbientTextureZoneComponent::TYPE))
             : nullptr;
  }
  // Deletes the zone's container while the stream manager still runs.
  void Delete(AmbientTextureZoneComponent* zone) {
    HeapScope in(mStreamHeap);
    ComponentContainer* c = zone->GetParent();
    ComponentContainerMgr::PreDeleteContainer(c);
    delete c;
  }
  static int Callbacks(const StreamDataEntry* unit) {
    int n = 0;
    for (const StreamResolveNode* node = unit->callbacks; node; node = node->next) n++;
    return n;
  }
};

TEST_F(PersonZoneStreamTest, TenApplicationsBeforeTheTextureArrivesLeaveOneCallback) {
  PersonSim* p = PlayerOne();
  ASSERT_NE(p, nullptr);
  LightState* light = p->GetLightState();

  AmbientTextureZoneComponent* zone = Zone(1);
  ASSERT_NE(zone, nullptr);
  ASSERT_NE(zone->mpTexture, nullptr);
  ASSERT_EQ(zone->mpTexture->TexRom(), nullptr) << "asked for, not read yet";
  for (int i = 0; i < 10; i++) zone->UpdatePersonSim(p);
  EXPECT_EQ(Callbacks(zone->mpTexture), 1);
  ASSERT_NE(light->mpAmbientTexture, nullptr);
  EXPECT_EQ(light->mpAmbientTexture->texture, nullptr) << "the colour only, until the texture arrives";
  EXPECT_FLOAT_EQ(light->mpAmbientTexture->zoneColour[1], 0.3f);
  Settle();
  ASSERT_NE(zone->mpTexture->TexRom(), nullptr);
  EXPECT_EQ(light->mpAmbientTexture->texture, zone->mpTexture->TexRom()) << "set on arrival";
  zone->UpdatePersonSim(p);
  EXPECT_EQ(Callbacks(zone->mpTexture), 0) << "an arrived texture is set at once";
  zone->SetPersonSimDefaults(p);
  EXPECT_NE(light->mpAmbientTexture->markedForDeletion, 0);
  Delete(zone);
}

// A second zone of the same texture shares the unit; its restore withdraws
// its waiting callback, and a zone deleted while waiting leaves none.
TEST_F(PersonZoneStreamTest, TheRestoreAndTheDestructorWithdrawAWaitingCallback) {
  PersonSim* p = PlayerOne();
  ASSERT_NE(p, nullptr);
  AmbientTextureZoneComponent* a = Zone(1);
  AmbientTextureZoneComponent* b = Zone(2);
  ASSERT_TRUE(a && b && a->mpTexture);
  ASSERT_EQ(a->mpTexture, b->mpTexture) << "one unit per texture";
  a->UpdatePersonSim(p);
  b->UpdatePersonSim(p);
  EXPECT_EQ(Callbacks(a->mpTexture), 2) << "one per zone and light state";
  b->SetPersonSimDefaults(p);
  EXPECT_EQ(Callbacks(a->mpTexture), 1);
  b->UpdatePersonSim(p);
  Delete(b);
  EXPECT_EQ(Callbacks(a->mpTexture), 1) << "the deleted zone's callback went with it";
  Settle();
  ASSERT_NE(a->mpTexture->TexRom(), nullptr);
  EXPECT_EQ(p->GetLightState()->mpAmbientTexture->texture, a->mpTexture->TexRom());
  Delete(a);
}

// The zone list applies its zones again on every change. A colour zone
// applied again while player one's ambient fades towards its colour lets
// the fade run on to that colour; it used to stop where it stood.
TEST_F(PersonZoneStreamTest, ApplyingAColourZoneAgainMidFadeLetsTheFadeArrive) {
  AddArchetype("ambient_colour",
               {P("z", (u32)ZoneComponent::TYPE, ZoneSettings{0, 0, 0}),
                P("a", (u32)AmbientTextureZoneComponent::TYPE, AmbientTextureZoneSettings{0, {0.9f, 0.4f, 0.1f}, 1.0f})},
               false);
  PersonSim* p = PlayerOne();
  ASSERT_NE(p, nullptr);
  LightState* light = p->GetLightState();
  ComponentContainer* c = Make("ambient_colour", kIdentity, 3);
  ASSERT_NE(c, nullptr);
  auto* zone = static_cast<AmbientTextureZoneComponent*>(c->GetComponentByType(AmbientTextureZoneComponent::TYPE));
  ASSERT_NE(zone, nullptr);
  const V_t at = light->mPosition;
  zone->UpdatePersonSim(p);
  light->EnableLightsForRendering();  // the fade starts
  light->Update(&at, 0.25f);
  ASSERT_NE(light->mpAmbientTexture, nullptr);
  const float quarter = light->mpAmbientTexture->current[0];
  EXPECT_LT(quarter, 0.9f);
  zone->UpdatePersonSim(p);  // another zone entered or left
  light->EnableLightsForRendering();
  light->Update(&at, 1.0f);
  light->EnableLightsForRendering();
  for (int i = 0; i < 3; i++)
    EXPECT_FLOAT_EQ(light->mpAmbientTexture->current[i], zone->mSettings.colour[i]) << "component " << i;
  zone->SetPersonSimDefaults(p);
  EXPECT_NE(light->mpAmbientTexture->markedForDeletion, 0) << "leaving still fades back";
  ComponentContainerMgr::PreDeleteContainer(c);
  delete c;
}

}  // namespace
