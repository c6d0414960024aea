// Fire-and-forget launches over ROM instances the test writes: each trigger
// launches an independent object at the placement of the moment, owners and
// multipliers reach the first phantom and laser of every container of the
// launched tree (lasers only for person owners), nothing is launched for a
// trigger of 0 or an id without an instance, and the attack mode's
// multiplier reaches the component.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "character/attackphantomcomponent.h"
#include "character/fireandforgetcomponent.h"
#include "character/lasercomponent.h"
#include "tests/character/person_stream_fixture.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/streamwriter.h"

namespace {

using namespace persontest;

// Keeps launched objects alive until the test lets them go.
bool gKeepAlive = true;
// A launched object is let go at once, so something in it must report that it is still alive or
// the tests would find nothing to inspect. Every container of the launched tree carries one of
// these.
class KeepAlive : public Component {
 public:
  static constexpr int TYPE = 0x50B0E0F1;
  using Component::Component;
  int GetType() override { return TYPE; }
  int IsDead() override { return gKeepAlive ? 0 : 1; }
};
SimpleFactory<KeepAlive> gKeepAliveFactory;

class FireAndForgetTest : public PersonStreamTest {
 protected:
  void SetUp() override {
    FireAndForgetComponentFactoryForceLink();
    LaserComponentFactoryForceLink();
    PersonTest::SetUp();
    if (HasFatalFailure()) return;
    // TearDown leaves this false, so each test has to raise it again before it launches anything.
    gKeepAlive = true;
    AttackPhantomSettings phantom{};
    // The base for every damage check: 10 alone, or 20 with the multiplier of 2 that the tests
    // set.
    phantom.damage = 10.0f;
    phantom.radius = 0.5f;
    LaserSettings laser{};
    laser.glow = 1;
    laser.range = 5;
    // Two phantoms and two lasers a container: only the first of each is reached.
    for (const char* a : {"missile", "warhead"})
      AddArchetype(a,
                   {P("a1", AttackPhantomComponent::TYPE, phantom), P("a2", AttackPhantomComponent::TYPE, phantom),
                    P("l1", (u32)LaserComponent::TYPE, laser), P("l2", (u32)LaserComponent::TYPE, laser),
                    P("k", KeepAlive::TYPE, kNoSettings), P("p", ProbeComponent::TYPE, kNoSettings)},
                   false);
    Launcher(H("fire"));

    // missile_i has two warheads, the first with one of its own.
    auto instance = [](const char* name, const char* archetype, std::vector<u32> children) {
      // Builds one ROM instance record whose id is the hash of its name. The children entry is
      // written only when there are children, which are given as ids and found among the other
      // records of the same file.
      bake::RomInstanceDesc d;
      d.id = H(name);
      d.archetype = H(archetype);
      d.position = {50, 50, 50};  // the launch placement wins
      if (!children.empty()) d.entries.push_back(bake::RomChildrenEntry(children));
      return bake::Item{d.id, bake::RomInstanceRecord(d)};
    };
    const bake::Bytes file =
        bake::StreamFile({instance("missile_i", "missile", {H("warhead_a"), H("warhead_b")}),
                          instance("warhead_a", "warhead", {H("warhead_c")}), instance("warhead_b", "warhead", {}),
                          instance("warhead_c", "warhead", {})});
    const std::string dir = Test_TempDir("fireandforget");
    // The file carries the .wii extension, while Open below is given the bare name "ff_r".
    FILE* f = fopen((dir + "/ff_r.wii").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    Open(dir, {{RomInstanceStr::kType, "ff_r"}});
    // Loaded up front and kept, so a launch finds the unit ready at once and the tests have a
    // steady reference count to compare with.
    mUnit = Load<RomInstanceStr>("missile_i");
    ASSERT_TRUE(mUnit && mUnit->isReady());
  }
  void TearDown() override {
    // Launched objects go before the stream manager that holds their units.
    gKeepAlive = false;
    for (ComponentContainer* c : mMade) c->Release();
    // Swapping with an empty vector gives back the storage as well; clear() would keep the
    // capacity allocated.
    std::vector<ComponentContainer*>().swap(mMade);  // it grew in the checked heap
    Frames(6);                                       // a freed root's children go in later updates
    PersonStreamTest::TearDown();
  }

  // Adds the "launcher" archetype with a trigger, the instance to launch and the "go" message sent
  // to what was launched. SetUp adds the usual one; a test that needs other settings calls this
  // again before it makes its launcher.
  void Launcher(u32 trigger, u32 instance = H("missile_i")) {
    FireAndForgetSettings s{trigger, instance, H("go")};
    AddArchetype("launcher", {P("f", FireAndForgetComponent::TYPE, s)}, false);
  }
  ComponentContainer* MakeLauncher(const Mtx_t& at) {
    ComponentContainer* c = Make("launcher", at);
    // Kept for TearDown, which releases it. The frame that follows is needed because a launch
    // takes its placement from the launcher's world matrix.
    if (c) mMade.push_back(c);
    Frame();  // its world matrix
    return c;
  }
  static FireAndForgetComponent* Ff(ComponentContainer* c) {
    return static_cast<FireAndForgetComponent*>(c->GetComponentByType(FireAndForgetComponent::TYPE));
  }
  // Launched roots, oldest first.
  static std::vector<ComponentContainer*> Launched() {
    std::vector<ComponentContainer*> out;
    // Going from the head of the list, each match is put in front of those already found, so the
    // result runs opposite to the list, oldest first.
    for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext)
      if (c->GetArchetype()->name == H("missile") && !c->GetParent()) out.insert(out.begin(), c);
    return out;
  }
  // Every container of the tree, depth first.
  static void Tree(ComponentContainer* c, std::vector<ComponentContainer*>* out) {
    // Follows the siblings as well as the children, so it must not be started at a root, whose
    // siblings would be taken in too. The overload below adds the root itself and starts here from
    // its first child.
    for (; c; c = c->GetSibling()) {
      out->push_back(c);
      Tree(c->GetChild(), out);
    }
  }
  static std::vector<ComponentContainer*> Tree(ComponentContainer* root) {
    std::vector<ComponentContainer*> out{root};
    Tree(root->GetChild(), &out);
    return out;
  }
  template <class T>
  static T* Nth(ComponentContainer* c, int type, int n) {
    // There is room for two components, so n must be 0 or 1. A container with too few of them
    // gives null.
    Component* found[2] = {};
    return c->GetAllComponentsByType(type, found, 2) > n ? static_cast<T*>(found[n]) : nullptr;
  }

  RomInstanceStr* mUnit = nullptr;
  std::vector<ComponentContainer*> mMade;
};

TEST_F(FireAndForgetTest, APersonOwnerReachesTheFirstPhantomAndLaserOfEveryContainer) {
  PersonSim* person = NewPerson();
  ASSERT_NE(person, nullptr);
  ComponentContainer* launcher = MakeLauncher(At(3, 4, 5));
  ASSERT_NE(launcher, nullptr);
  FireAndForgetComponent* ff = Ff(launcher);
  ff->SetOwner(person, 1);
  ff->SetDmgMultiplier(2.0f);
  // Read just before the launch, so the check below sees the change made by that launch alone: one
  // more reference, held by the new container.
  const u16 refs = mUnit->refs;
  gProbeMessages.clear();
  launcher->SendMsg((int)H("fire"), 0);

  const std::vector<ComponentContainer*> launched = Launched();
  ASSERT_EQ(launched.size(), 1u);
  ComponentContainer* m = launched[0];
  EXPECT_EQ(m->GetPos()->x, 3.0f);
  EXPECT_EQ(m->GetPos()->y, 4.0f);
  EXPECT_EQ(m->GetPos()->z, 5.0f);
  EXPECT_EQ(m->GetLockCount(), 0) << "let go at once";
  EXPECT_FALSE(m->GetFlags() & CCF_DELETEWHENUNLOCKED);
  EXPECT_EQ(mUnit->refs, refs + 1) << "the launcher's reference dropped; the container holds its own";
  // All four launched containers have a probe, so a message passed down the tree would be counted
  // four times and not once.
  EXPECT_EQ(std::count(gProbeMessages.begin(), gProbeMessages.end(), (int)H("go")), 1)
      << "the launch message, without recursion";

  const std::vector<ComponentContainer*> tree = Tree(m);
  // missile_i holds warhead_a and warhead_b, and warhead_a holds warhead_c. The last is two levels
  // down, which shows that the owner and multiplier go deeper than the direct children.
  ASSERT_EQ(tree.size(), 4u) << "the missile and its three warheads";
  for (ComponentContainer* c : tree) {
    auto* first = Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 0);
    auto* second = Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetOwner(), person);
    EXPECT_EQ(first->IsOwnerPerson(), 1);
    EXPECT_FLOAT_EQ(first->GetDamage(), 20.0f);
    EXPECT_EQ(second->GetOwner(), c) << "only the first phantom";
    EXPECT_FLOAT_EQ(second->GetDamage(), 10.0f);
    EXPECT_EQ(Nth<LaserComponent>(c, LaserComponent::TYPE, 0)->GetPersonOwner(), person);
    EXPECT_EQ(Nth<LaserComponent>(c, LaserComponent::TYPE, 1)->GetPersonOwner(), nullptr);
  }

  // A second launch from a new placement is a second object; a multiplier
  // changed afterwards reaches neither.
  const V_t there{-1, 0, 2};
  launcher->SetPos(&there);
  // Brings the world matrix up to date with the new position; the second launch is expected at -1,
  // not at the old 3.
  Frame();
  launcher->SendMsg((int)H("fire"), 0);
  // Comes after the second launch on purpose. Had the phantoms kept reading the launcher, their
  // damage would be 30 and not 20.
  ff->SetDmgMultiplier(3.0f);
  const std::vector<ComponentContainer*> two = Launched();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], m);
  EXPECT_EQ(two[1]->GetPos()->x, -1.0f);
  EXPECT_EQ(two[1]->GetPos()->z, 2.0f);
  EXPECT_EQ(m->GetPos()->x, 3.0f) << "independent of the launcher";
  for (ComponentContainer* c : two)
    EXPECT_FLOAT_EQ(Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 0)->GetDamage(), 20.0f);
}

TEST_F(FireAndForgetTest, OtherOwnersAndNoOwner) {
  ComponentContainer* launcher = MakeLauncher(kIdentity);
  ASSERT_NE(launcher, nullptr);
  ComponentContainer* notAPerson = MakeLauncher(kIdentity);  // any container
  // Set before the launch without an owner, which still gives a damage of 10: the multiplier is
  // handed on together with an owner and not by itself.
  Ff(launcher)->SetDmgMultiplier(2.0f);
  Ff(launcher)->FireAndForget();  // without an owner
  // The 0 says that the owner is no person. Phantoms pass that on through IsOwnerPerson, and
  // lasers are left without an owner.
  Ff(launcher)->SetOwner(notAPerson, 0);
  Ff(launcher)->FireAndForget();
  const std::vector<ComponentContainer*> launched = Launched();
  ASSERT_EQ(launched.size(), 2u);
  for (ComponentContainer* c : Tree(launched[0])) {
    auto* a = Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 0);
    EXPECT_EQ(a->GetOwner(), c) << "phantoms keep their own container";
    EXPECT_FLOAT_EQ(a->GetDamage(), 10.0f) << "and 1.0";
  }
  for (ComponentContainer* c : Tree(launched[1])) {
    auto* a = Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 0);
    EXPECT_EQ(a->GetOwner(), notAPerson);
    EXPECT_EQ(a->IsOwnerPerson(), 0);
    EXPECT_FLOAT_EQ(a->GetDamage(), 20.0f);
    EXPECT_EQ(Nth<LaserComponent>(c, LaserComponent::TYPE, 0)->GetPersonOwner(), nullptr)
        << "lasers take person owners only";
  }
}

// A launcher that outlives the person who owns it launches as if it had no
// owner: nothing is handed to whoever the person's slot holds by then.
TEST_F(FireAndForgetTest, AnOwnerGoneByTheLaunchCountsAsNone) {
  PersonSim* person = NewPerson();
  ASSERT_NE(person, nullptr);
  ComponentContainer* launcher = MakeLauncher(kIdentity);
  ASSERT_NE(launcher, nullptr);
  Ff(launcher)->SetOwner(person, 1);
  Ff(launcher)->SetDmgMultiplier(2.0f);
  person->Destroy();
  // The new person sits at the same address as the old one, so comparing pointers could not tell
  // them apart. GetOwner must still answer null, and the launch must hand over neither owner nor
  // multiplier.
  CreateAgain(person, Options{});  // the same slot
  EXPECT_EQ(Ff(launcher)->GetOwner(), nullptr);
  Ff(launcher)->FireAndForget();
  const std::vector<ComponentContainer*> launched = Launched();
  ASSERT_EQ(launched.size(), 1u);
  for (ComponentContainer* c : Tree(launched[0])) {
    auto* a = Nth<AttackPhantomComponent>(c, AttackPhantomComponent::TYPE, 0);
    EXPECT_EQ(a->GetOwner(), c);
    EXPECT_EQ(a->GetOwnerPerson(), nullptr);
    EXPECT_FLOAT_EQ(a->GetDamage(), 10.0f);
    EXPECT_EQ(Nth<LaserComponent>(c, LaserComponent::TYPE, 0)->GetPersonOwner(), nullptr);
  }
}

TEST_F(FireAndForgetTest, NothingIsLaunchedForTriggerZeroOrAMissingInstance) {
  Launcher(0);
  ComponentContainer* zero = MakeLauncher(kIdentity);
  ASSERT_NE(zero, nullptr);
  // The message id equals the trigger of 0, so a plain comparison would launch here. A trigger of
  // 0 has to mean that no message launches.
  zero->SendMsg(0, 0);
  zero->SendMsg((int)H("fire"), 0);
  EXPECT_TRUE(Launched().empty());

  Launcher(H("fire"), H("no_such_instance"));
  ComponentContainer* missing = MakeLauncher(kIdentity);
  ASSERT_NE(missing, nullptr);
  const u16 refs = mUnit->refs;
  missing->SendMsg((int)H("fire"), 0);
  EXPECT_TRUE(Launched().empty());
  EXPECT_EQ(mUnit->refs, refs);
  // The stream manager is asked with its own heap current. A null entry shows that the failed
  // launch left no request for the missing id behind.
  HeapScope in(mStreamHeap);
  EXPECT_EQ(StreamMgr::FindEntry(H("no_such_instance"), RomInstanceStr::kType), nullptr) << "no reference left";
}

TEST_F(FireAndForgetTest, TheAttackMultiplierReachesTheComponentThroughTheTree) {
  ComponentContainer* weapon = MakeLauncher(kIdentity);
  ComponentContainer* inner = Make("launcher", kIdentity, 0, weapon);
  ASSERT_TRUE(weapon && inner);
  // Given to the outer container alone; the inner launcher can get its 1.75 only by way of the
  // child link.
  PersonSim::SetPhantomDmgMultiplier(weapon, 1.75f);
  EXPECT_FLOAT_EQ(Ff(weapon)->GetDmgMultiplier(), 1.75f);
  EXPECT_FLOAT_EQ(Ff(inner)->GetDmgMultiplier(), 1.75f) << "child containers too";
  // The inner container was made without MakeLauncher, so TearDown does not know it. It is
  // unlinked first and released here, and the outer one is left to TearDown.
  weapon->RemoveChildLink(inner);
  inner->Release();
}

}  // namespace
