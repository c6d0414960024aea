// First-person listeners (the once setting, the re-arm delay, the saved
// fired flag) and grapple targets (the shared list of active targets, the
// attach messages, positions on fixed and movable containers).

#include <string>

#include "core/byteorder.h"
#include "gameplay/fpilistenercomponent.h"
#include "gameplay/grappletargetcomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace gptest {
namespace {

class LookTest : public GameplayTest {
 protected:
  FPIListenerComponent* Listener(u32 once, float delay) {
    // The settings differ from call to call, so each listener gets an archetype of its own; the
    // counter also serves as the container's id.
    const std::string name = "sign" + std::to_string(++mnArchetypes);
    FPIListenerSettings s{once, 0, 1, delay, H("looked")};
    AddArchetype(name.c_str(),
                 {P("f", (u32)FPIListenerComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    return Get<FPIListenerComponent>(Make(name.c_str(), kIdentity, mnArchetypes));
  }
  int mnArchetypes = 0;
};

TEST_F(LookTest, HitsAreAcceptedOnceOrOncePerDelay) {
  // Twelve frames of 0.5 s make 6 s. With a delay of 2 s the accepted hits fall in frames 0, 4 and
  // 8, or 0, 5 and 10 if re-arming takes one frame more, so the count is 3 either way. Without a
  // delay each frame's hit counts, and with once set just the first.
  struct {
    u32 once;
    float delay;
    int expected;  // messages from a hit in each of 12 frames of 0.5 s
  } cases[] = {{0, 2.0f, 3}, {0, 0.0f, 12}, {1, 0.0f, 1}};
  for (auto k : cases) {
    // The log is shared by the cases, so each one has to start with an empty list.
    gProbeMessages.clear();
    FPIListenerComponent* f = Listener(k.once, k.delay);
    ASSERT_NE(f, nullptr);
    int accepted = 0;
    for (int i = 0; i < 12; i++) {
      // Hit returns 1 when accepted and 0 when refused. It comes before the frame, so the first
      // hit meets a listener that has never fired.
      accepted += f->Hit();
      Frame(0.5f);
    }
    EXPECT_EQ(accepted, k.expected) << "once " << k.once << " delay " << k.delay;
    // One message per accepted hit. The parentheses matter: they ask for that many copies, where
    // braces would make a list of two numbers.
    EXPECT_EQ(gProbeMessages, std::vector<int>(k.expected, (int)H("looked")));
  }
}

TEST_F(LookTest, FiredFlagIsSaved) {
  FPIListenerComponent* f = Listener(1, 0.0f);
  u8 block[4];
  f->PersistenceSave(block);
  EXPECT_EQ(ReadBE32(block), 0u);
  const u8 fired[4] = {0, 0, 0, 1};
  // The listener has never been hit, so the refusal below can come from nothing but the loaded
  // word.
  EXPECT_EQ(f->PersistenceLoad(const_cast<u8*>(fired)), fired + 4);
  EXPECT_EQ(f->Hit(), 0) << "once, and fired in the saved game";
  EXPECT_EQ(f->PersistenceSave(block), block + 4);
  EXPECT_EQ(ReadBE32(block), 1u);
  // Clears the fired flag, so a listener with once set accepts one more hit.
  f->PersistenceReset();
  EXPECT_EQ(f->Hit(), 1);
  EXPECT_TRUE(f->HasFired());
}

class GrappleTest : public GameplayTest {
 protected:
  GrappleTargetComponent* Target(int id, u32 isActive, const Mtx_t& m = kIdentity) {
    const std::string name = "hook" + std::to_string(id);
    // The offset of (0, 1, 0) puts the target 1 above its container, which the position test
    // checks.
    GrappleTargetSettings s{{0, 1, 0}, isActive, H("start"), H("stop"), H("attach"), H("letgo"), 0};
    AddArchetype(name.c_str(),
                 {P("g", (u32)GrappleTargetComponent::TYPE, s), P("probe", ProbeComponent::TYPE, kNoSettings)});
    return Get<GrappleTargetComponent>(Make(name.c_str(), m, id));
  }
  // The ids of the active targets from the head.
  static std::vector<int> Walk() {
    std::vector<int> ids;
    GrappleTargetComponent* t = GrappleTargetComponent::mpTriggeredHead;
    // The head alone is tested for being active and is skipped if it is not. The targets after it
    // are listed untested, so one that stayed linked after being turned off would show up.
    if (t && !t->GetIsActive()) t = t->GetNextTriggered();
    for (; t; t = t->GetNextTriggered()) ids.push_back(t->GetParent()->GetName());
    return ids;
  }
};

TEST_F(GrappleTest, ActiveTargetsListNewestFirst) {
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, nullptr);
  GrappleTargetComponent* a = Target(1, 1);
  GrappleTargetComponent* b = Target(2, 0);
  GrappleTargetComponent* c = Target(3, 1);
  // Target 2 was created off and is missing. Target 3 was turned on after target 1 and so stands
  // before it.
  EXPECT_EQ(Walk(), (std::vector<int>{3, 1}));
  b->GetParent()->SendMsg((int)H("start"), 0);
  b->GetParent()->SendMsg((int)H("start"), 0);
  EXPECT_EQ(Walk(), (std::vector<int>{2, 3, 1})) << "on twice links once";
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, b);
  c->TurnOff();
  EXPECT_EQ(Walk(), (std::vector<int>{2, 1}));
  // Turning on links at the head and not at the old place: target 3 was second and is now first.
  c->TurnOn();
  EXPECT_EQ(Walk(), (std::vector<int>{3, 2, 1}));

  // Destroying the head moves the head on; destroying the middle closes the gap.
  c->GetParent()->Release();
  // The checks on the list come after a frame, which gives the release time to take effect.
  Frame();
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, b);
  EXPECT_EQ(Walk(), (std::vector<int>{2, 1}));
  b->GetParent()->Release();
  Frame();
  EXPECT_EQ(Walk(), (std::vector<int>{1}));
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, a);
  a->GetParent()->SendMsg((int)H("stop"), 0);
  // The last active target has left, so the shared head has to be null again and not point at it.
  EXPECT_EQ(GrappleTargetComponent::mpTriggeredHead, nullptr);
  EXPECT_EQ(a->GetIsActive(), 0);
}

TEST_F(GrappleTest, AttachMessagesAndPositions) {
  GrappleTargetComponent* fixed = Target(1, 0, At(5, 0, 0));
  GrappleTargetComponent* moving = Target(2, 1, At(0, 0, 5));
  // This target is off, so the attach messages do not depend on its being active.
  fixed->SetGrappleOn(1);
  fixed->SetGrappleOn(0);
  EXPECT_EQ(gProbeMessages, (std::vector<int>{(int)H("attach"), (int)H("letgo")}));

  EXPECT_EQ(moving->GetWorldPos()->z, 5.0f);
  EXPECT_EQ(moving->GetWorldPos()->y, 1.0f) << "the offset through the container";
  // Checked after each single frame: z has to be 6, 7 and 8 with no frame of lag. Whole numbers
  // this small are exact in a float, so plain equality works.
  for (int i = 1; i <= 3; i++) {
    const Mtx_t m = At(0, 0, 5.0f + i);
    moving->GetParent()->SetMtx(&m);
    Frame();
    EXPECT_EQ(moving->GetWorldPos()->z, 5.0f + i) << "frame " << i;
  }

  // Turning on takes the position, x 5. The container's move to x 8 below must not show until the
  // target is turned off and on again.
  fixed->TurnOn();
  EXPECT_EQ(fixed->GetWorldPos()->x, 5.0f);
  const Mtx_t elsewhere = At(8, 0, 0);
  fixed->GetParent()->SetCompMtx(&elsewhere);
  EXPECT_EQ(fixed->GetWorldPos()->x, 5.0f) << "fixed: the position of turning on";
  fixed->TurnOff();
  fixed->TurnOn();
  EXPECT_EQ(fixed->GetWorldPos()->x, 8.0f) << "taken again when turned on";
}

}  // namespace
}  // namespace gptest
