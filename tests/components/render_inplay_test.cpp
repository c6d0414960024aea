// The in-play count of component types: a count is the type's work, made
// where the type does it. A message counts only when the type acts on it
// ("start", which every streamed container gets, counts nothing for a type
// that ignores it); a draw only when something is drawn; getters and
// set-up never.

#include "components/meshcomponent.h"
#include "components/surfacepropertiescomponent.h"
#include "core/inplay.h"
#include "tests/components/render_fixture.h"

// Checks that the in-play counters rise when a component does its work and stay put otherwise. A
// probe type that reports work for just two messages is baked next to a mesh component without a
// mesh and the two surface property types. A table of actions then runs in order, comparing the
// rise in a type's count with the expected number. Later rows use containers made by earlier ones,
// so the order of the table matters.
void SurfacePropertiesComponentFactoryForceLink();

namespace comptest {
namespace {

constexpr u32 kSwitchOn = 0x5EC0FF01, kSwitchOff = 0x5EC0FF02;

// A type with an on and an off message that ignores every other one.
struct InPlaySwitchSettings {
  u32 onMsg;
  u32 offMsg;
};

class InPlaySwitchProbe : public ComponentWith<InPlaySwitchProbe, InPlaySwitchSettings> {
 public:
  static constexpr int TYPE = (int)0x5EC0FFEE;
  static constexpr int NUM_FIELDS = 2;
  static const ComponentStructDescEntry aStructDesc[2];
  using ComponentWith::ComponentWith;
  void Message(int msg) override {
    // Returning before HostActed is what keeps ignored messages, "start" among them, out of the
    // count.
    if ((u32)msg != mSettings.onMsg && (u32)msg != mSettings.offMsg) return;
    // Counted per accepted message, not per change of state: two on messages in a row would count
    // 2.
    HostActed();
    mOn = (u32)msg == mSettings.onMsg;
  }
  bool mOn = false;
};
// The offsets 0 and 4 must match the order of onMsg and offMsg in InPlaySwitchSettings, or a baked
// word would land in the wrong field.
const ComponentStructDescEntry InPlaySwitchProbe::aStructDesc[2] = {{0x0E7E0001, CSD_INT, 0, 0, nullptr, 0},
                                                                    {0x0E7E0002, CSD_INT, 4, 0, nullptr, 0}};
ComponentFactoryOf<InPlaySwitchProbe> gInPlaySwitchProbes;

u32 InPlayActs(int type) { return InPlay_Acts(INPLAY_COMPONENT, (u32)type); }

class InPlayCountTest : public RenderCompTest {
 protected:
  void SetUp() override {
    SurfacePropertiesComponentFactoryForceLink();
    RenderCompTest::SetUp();
    Bake({{"switcher",
           {{"s", (u32)InPlaySwitchProbe::TYPE,
             [](bakelib::OverrideWriter& w) {
               // These keys are the ones in aStructDesc, so the probe's messages come from baked
               // data rather than being built in.
               w.Word(0x0E7E0001, kSwitchOn);
               w.Word(0x0E7E0002, kSwitchOff);
             }}}},
          {"meshless",
           {{"mesh", (u32)MeshComponent::TYPE,
             [](bakelib::OverrideWriter& w) { w.Word(0x8DDAF3EE, 1); }}}},  // "visible"
          {"surface",
           {{"surface", (u32)SurfacePropertiesComponent::TYPE, nullptr},
            {"material", (u32)MaterialPropertiesComponent::TYPE, nullptr}}}});
  }
};

TEST_F(InPlayCountTest, ACountIsTheTypesWorkAndNothingElse) {
  // One row is an action, the type whose counter is read, and the rise expected from that action
  // alone.
  struct Case {
    const char* what;
    int type;
    std::function<void()> act;
    u32 counts;
  };
  // Captured by reference and filled in by the actions themselves: sw is set by the first row and
  // used by the next two, and surface is set by the getters row for the material lookup.
  ComponentContainer* sw = nullptr;
  ComponentContainer* meshless = nullptr;
  ComponentContainer* surface = nullptr;
  const std::vector<Case> cases = {
      {"made as a streamed container is, with its start", InPlaySwitchProbe::TYPE,
       [&] {
         sw = MakeAt("switcher", 1, 0, 0, 0);
         ASSERT_NE(sw, nullptr);
         sw->SendMsg(MSG_START, 1);
       },
       0},
      {"a message it ignores", InPlaySwitchProbe::TYPE, [&] { sw->SendMsg((int)H("elsewhere"), 1); }, 0},
      {"its on message", InPlaySwitchProbe::TYPE, [&] { sw->SendMsg((int)kSwitchOn, 1); }, 1},
      {"a mesh component without a mesh, drawn now and queued", MeshComponent::TYPE,
       [&] {
         meshless = MakeAt("meshless", 2, 0, 0, 0);
         ASSERT_NE(meshless, nullptr);
         Step();
         // The scene is set up first so that the two renders below run with a valid camera, and
         // the missing mesh is the reason for drawing nothing.
         BeginScene();
         meshless->Render(0);
         meshless->Render(1);
       },
       0},
      {"the surface getters", SurfacePropertiesComponent::TYPE,
       [&] {
         surface = MakeAt("surface", 3, 0, 0, 0);
         ASSERT_NE(surface, nullptr);
         SurfacePropertiesComponent* s = SurfacePropertiesComponent::FromComponentContainer(surface);
         ASSERT_NE(s, nullptr);
         (void)s->Settings();
         (void)s->GetMaterialName();
         (void)s->IsBloodReceiver();
       },
       0},
      {"the material lookup", MaterialPropertiesComponent::TYPE,
       [&] {
         if (MaterialPropertiesComponent* m = MaterialPropertiesComponent::FromComponentContainer(surface))
           (void)m->GetMaterialIndex(1, 2, 0.5f);
       },
       0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Counters run on from row to row, so the difference is compared, not the total. For the on
    // message, a count of 0 before and 1 after gives 1; the ignored message before it gives 0 - 0.
    const u32 before = InPlayActs(k.type);
    k.act();
    EXPECT_EQ(InPlayActs(k.type) - before, k.counts);
  }
}

}  // namespace
}  // namespace comptest
