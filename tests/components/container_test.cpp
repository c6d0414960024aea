// Components, factories, containers and the container manager: update
// passes, building from archetypes with overrides, messages, locks,
// children, persistence round trips, update and flush, and an
// allocation-failure sweep over creating containers.

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/archetypes.h"
#include "components/component.h"
#include "components/componentcontainer.h"
#include "components/componentcontainermgr.h"
#include "components/componentfactory.h"
#include "core/brixheap.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hostnames.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "host/os.h"
#include "script/objectref.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/descwriter.h"

namespace {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

// The order of calls as text: "u1" is an update of a component whose value is 1, "m1:42" message
// 42 reaching it, "e5:42" the event script of container 5 with that message and "s5" its update
// script.
std::vector<std::string> gLog;

// The layout must match TestComponent::Table: value at offset 0 and f at offset 4. The factory
// registers this size for the archetype's defaults.
struct TestSettings {
  s32 value;
  f32 f;
};

class TestComponent : public Component {
 public:
  TestComponent(int name, ComponentContainer* owner, const void* defaults, int type)
      : Component(name, owner), mType(type) {
    // Defaults are the archetype's settings for this component. A component that exists only in
    // the overrides has none and starts from zeros.
    if (defaults) {
      memcpy(&mSettings, defaults, sizeof mSettings);
    } else {
      memset(&mSettings, 0, sizeof mSettings);
    }
  }
  int GetType() override { return mType; }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override {
    // Kept so that a test can tell the cases apart: 1 for overrides on an archetype's component, 0
    // for a component the overrides add, and -1 when this was never called.
    mFromArchetype = fromArchetype;
    Component_InitStruct(&mSettings, fields, 2, Table(), GetName(), 0, fromArchetype);
  }
  // A value of kLacking: each step looks up a name of its settings that is not there.
  static constexpr int kLacking = 77;
  void Init() override {
    mInit = true;
    if (mSettings.value == kLacking) HostNames_ReportLack("sound", H("click_init_gone"));
  }
  void Update(float dt) override {
    Component::Update(dt);
    // Logs the settings value and not the id, so components of different containers with equal
    // values look alike in the log; a test tells them apart by position.
    gLog.push_back("u" + std::to_string(mSettings.value));
    if (mSettings.value == kLacking) HostNames_ReportLack("sound", H("click_update_gone"));
  }
  void Message(int msg) override {
    gLog.push_back("m" + std::to_string(mSettings.value) + ":" + std::to_string(msg));
    if (mSettings.value == kLacking) HostNames_ReportLack("sound", H("click_message_gone"));
  }
  int IsDead() override { return mDead; }
  // The value 99, used by the "Holder" archetype, makes the component hold back the creation of
  // its container's children.
  int IsChildrenCreatedAtStartup() override { return mSettings.value != 99; }
  // Must equal what PersistenceSave writes and PersistenceLoad reads. The container's block is the
  // sum over its components, 8 bytes for "box".
  unsigned PersistenceSize() override { return 4; }
  void* PersistenceSave(void* p) override {
    WriteBE32(p, (u32)mCounter);
    // Returns the position after its own bytes, where the next component goes on. PersistenceLoad
    // has to advance by the same amount, or the later components read the wrong data.
    return static_cast<u8*>(p) + 4;
  }
  void* PersistenceLoad(void* p) override {
    mCounter = (int)ReadBE32(p);
    return static_cast<u8*>(p) + 4;
  }
  // A value that differs from the initial 0, so a reset can be told from a component that was left
  // alone.
  void PersistenceReset() override { mCounter = -1; }
  void OnMoveableChanged(bool) override { mMoved = true; }

  static const ComponentStructDescEntry* Table() {
    // The third field is the offset into TestSettings, and LoadParams passes the number of
    // entries, 2, beside the table. A new setting has to be added to the struct, to this table and
    // to both counts.
    static ComponentStructDescEntry t[2] = {{H("value"), CSD_INT, 0, 0, nullptr, 0},
                                            {H("f"), CSD_FLOAT, 4, 0, nullptr, 0}};
    return t;
  }

  TestSettings mSettings;
  // One class serves both "test" and "fast", so the type comes from the factory that made the
  // component.
  int mType;
  int mFromArchetype = -1;
  bool mInit = false;
  int mDead = 0;
  int mCounter = 0;
  bool mMoved = false;
};

// One factory class for two types, which differ only in type name and priority. Both instances are
// globals and are announced before main, then registered in Create.
class TestFactory : public ComponentFactory {
 public:
  TestFactory(const char* type, int priority) : mType((int)H(type)), mPriority(priority) {
    ComponentFactoryMgr::PreRegister(this);
  }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register(mType, this);
    // Has to happen before the archetypes are parsed: size and table tell how a component's
    // settings are laid out.
    ArchetypeMgr::RegisterComponent(mType, sizeof(TestSettings), TestComponent::Table(), 2);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new (std::nothrow) TestComponent(name, owner, defaults, mType);
  }
  int GetPriority() override { return mPriority; }

  int mType;
  int mPriority;
};

TestFactory gSlow("test", 0);
// The higher priority updates first within a pass, although this factory is constructed after
// gSlow.
TestFactory gFast("fast", 20);

// The values double as labels in the log, and two of them switch on special cases in
// TestComponent: 99 holds back the children and 77 looks up missing names. The "nofactory" and
// "Empty" entries cover components that cannot be made and containers with none.
const char kArchetypes[] = R"(<archetypes>
<archetype name="Box" eventscript="box_event" updatescript="box_update">
  <component name="a" type="test"><int name="value" value="1"/><float name="f" value="0.5"/></component>
  <component name="b" type="fast"><int name="value" value="2"/></component>
  <component name="ghost" type="nofactory"/>
</archetype>
<archetype name="Saved" globalsave="yes"><component name="a" type="test"><int name="value" value="3"/></component></archetype>
<archetype name="Empty"/>
<archetype name="Listed"><component name="l" type="listed"/></archetype>
<archetype name="Holder"><component name="a" type="test"><int name="value" value="99"/></component></archetype>
<archetype name="Lever"><component name="a" type="test"><int name="value" value="77"/></component></archetype>
</archetypes>)";

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// What a test's scripts do besides logging (scripts releasing containers).
std::function<void(ComponentContainer*, bool withMsg, int msg)> gOnScript;

void ScriptHook(u32 fn, ComponentContainer* c, bool withMsg, int msg) {
  // Any function other than box_event is logged as an update script. The message number is added
  // only when the call carries one.
  gLog.push_back((fn == H("box_event") ? "e" : "s") + std::to_string(c->GetName()) +
                 (withMsg ? ":" + std::to_string(msg) : ""));
  // Comes last because the callback may release containers; nothing here uses c after it.
  if (gOnScript) gOnScript(c, withMsg, msg);
}

// Counts the lines of captured stderr that start with prefix.
int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a newline counts too. Moving to end + 1 then passes the end of the text
    // and stops the loop.
    if (end == std::string::npos) end = text.size();
    n += text.compare(at, prefix.size(), prefix) == 0;
    at = end + 1;
  }
  return n;
}

// A component of a factory with the three-list walk: always loaded, so its
// first update moves it to the active list (needUpdate) or the idle list.
class ListComponent : public Component {
 public:
  using Component::Component;
  void Update(float dt) override {
    Component::Update(dt);
    // Counted before the callback runs, because the callback may release the container that owns
    // this component.
    updates++;
    if (onUpdate) onUpdate(this);
  }
  bool IsLoaded() const { return true; }
  bool IsNeedUpdate() const { return needUpdate; }
  // Never dead, so a test removes these containers through their locks alone.
  int IsDead() override { return 0; }
  int updates = 0;
  bool needUpdate = false;
  std::function<void(ListComponent*)> onUpdate;
};

class ListFactory : public ComponentFactory {
 public:
  ListFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    for (int i = 0; i < NUM_PASSES; i++) {
      // The heads are bare components without an owner, one per pass for each list. The factory is
      // a global that goes through Create again for each test, so heads from an earlier run are
      // kept.
      if (!mActive[i]) mActive[i] = new (std::nothrow) Component(0, nullptr);
      if (!mIdle[i]) mIdle[i] = new (std::nothrow) Component(0, nullptr);
      // Fails before anything is registered. Heads that were allocated stay in their slots, and a
      // later Create fills in only the missing ones.
      if (!mActive[i] || !mIdle[i]) return false;
    }
    ComponentFactoryMgr::Register((int)H("listed"), this);
    ArchetypeMgr::RegisterComponent((int)H("listed"), 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) ListComponent(name, owner);
  }
  void Update(float dt, int pass) override {
    // Takes the place of the plain walk over one list. New components start on the base list at
    // mapHeads[pass], and the walk sorts them into the active or the idle list of the same pass.
    ComponentLists_Update<ListComponent>(mapHeads[pass], mActive[pass], mIdle[pass], dt);
  }
  Component* mActive[NUM_PASSES] = {};
  Component* mIdle[NUM_PASSES] = {};
};

ListFactory gListed;

class ContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Order matters: the factories register their settings with ArchetypeMgr, so it comes before
    // them, and the file is parsed only when those registrations are in place.
    ASSERT_TRUE(ArchetypeMgr::Create());
    ASSERT_TRUE(ComponentFactoryMgr::Create());
    ASSERT_TRUE(ComponentContainerMgr::Create());
    ArchetypeMgr::ParseFile(kArchetypes, (int)strlen(kArchetypes));
    ComponentScript_pfHook = ScriptHook;
    gLog.clear();
  }
  void TearDown() override {
    // Cleared before the managers are destroyed: containers deleted there could otherwise run a
    // callback whose captures refer to locals of a finished test.
    ComponentScript_pfHook = nullptr;
    gOnScript = nullptr;
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    // Both stores outlive the managers. Blocks left in them would be found by the next test that
    // uses the same id.
    GameState::GetMissionPersistence()->Flush();
    GameState::GetGamePersistence()->Flush();
    // The allocation sweep turns reporting off, so it is turned on again for the tests that read
    // stderr.
    OSHostSetReportEnabled(true);
  }
  // The result carries one lock, which belongs to the caller. Passing a parent does not put the
  // container on the parent's child list; tests that need that call AddChildLink as well.
  static ComponentContainer* Make(const char* archetype, int id = 0, int deleteWhenUnlocked = 0,
                                  ComponentContainer* parent = nullptr, int mayPersist = 0) {
    return ComponentContainerMgr::CreateContainer(&kIdentity, (int)H(archetype), deleteWhenUnlocked, id, mayPersist,
                                                  parent);
  }
  static TestComponent* Comp(ComponentContainer* c, unsigned i) {
    // The cast is unchecked, so the index must belong to a "test" or "fast" component, not to one
    // of type "listed".
    return static_cast<TestComponent*>(c->GetComponent(i));
  }
  static int Count() {
    int n = 0;
    // Walks the manager's own list, so containers that are unlocked but not yet deleted are
    // counted too.
    for (ComponentContainer* c = ComponentContainerMgr::GetHead(); c; c = c->mpNext) n++;
    return n;
  }
};

TEST_F(ContainerTest, BuiltFromTheArchetypeInOrder) {
  ComponentContainer* c = Make("box", 5);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetNumComponents(), 2u) << "a type without a factory leaves no slot";
  EXPECT_EQ(Comp(c, 0)->GetName(), (int)H("a"));
  EXPECT_EQ(Comp(c, 0)->mSettings.value, 1);
  EXPECT_EQ(Comp(c, 0)->mSettings.f, 0.5f);
  EXPECT_TRUE(Comp(c, 1)->mInit);
  EXPECT_EQ(c->GetComponentByType((int)H("fast")), c->GetComponent(1));
  EXPECT_EQ(c->GetComponentByName((int)H("nope")), nullptr);
  Component* out[1];
  EXPECT_EQ(c->GetAllComponentsByType((int)H("test"), out, 1), 1);
  // Make leaves mayPersist at 0, so creation calls PersistenceReset, which turns the counter from
  // 0 into -1.
  EXPECT_EQ(Comp(c, 0)->mCounter, -1) << "a container that does not persist is reset";
  EXPECT_EQ(c->GetLockCount(), 1);
  EXPECT_EQ(Make("nosuch"), nullptr);
}

// Three cases in one set of overrides: a matching component is changed, one of the right name but
// the wrong type is skipped, and an unknown name adds a component after the archetype's own.
TEST_F(ContainerTest, OverridesByNameHash) {
  bakelib::OverrideWriter w;
  w.Component(H("a"), H("test"));
  w.Word(H("value"), 7);
  w.Component(H("b"), H("test"));  // the archetype's b is a "fast": type mismatch
  w.Word(H("value"), 8);
  w.Component(H("extra"), H("test"));
  w.Float(H("f"), 2.0f);
  const std::vector<u8>& bytes = w.Finish();
  Archetype* box = ArchetypeMgr::Find((int)H("box"));
  ComponentContainerGeneral* c =
      new ComponentContainerGeneral(&kIdentity, box, nullptr, nullptr, 1, nullptr, 0, 0, 0, 0);
  // Built directly, without the manager's creation call, because the overrides are passed to Init
  // as raw bytes. PreDelete and delete at the end are therefore up to the test.
  ASSERT_TRUE(c->Init(reinterpret_cast<const ComponentHeader*>(bytes.data())));
  ASSERT_EQ(c->GetNumComponents(), 3u);
  EXPECT_EQ(Comp(c, 0)->mSettings.value, 7);
  EXPECT_EQ(Comp(c, 0)->mSettings.f, 0.5f) << "other archetype values stay";
  EXPECT_EQ(Comp(c, 0)->mFromArchetype, 1);
  EXPECT_EQ(Comp(c, 1)->mSettings.value, 2) << "a type mismatch changes nothing";
  // Still -1: LoadParams was not called at all for the mismatched component.
  EXPECT_EQ(Comp(c, 1)->mFromArchetype, -1);
  EXPECT_EQ(Comp(c, 2)->GetName(), (int)H("extra"));
  EXPECT_EQ(Comp(c, 2)->mSettings.value, 0) << "created zeroed";
  EXPECT_EQ(Comp(c, 2)->mSettings.f, 2.0f);
  EXPECT_EQ(Comp(c, 2)->mFromArchetype, 0);
  EXPECT_EQ(ArchetypeMgr::Find((int)H("box"))->numComponents, 2u) << "the archetype is not changed";
  // PreDelete has to come while the object is still whole; delete alone would skip that step.
  c->PreDelete();
  delete c;
}

TEST_F(ContainerTest, PassesByDepthThenPriorityThenNewestFirst) {
  ComponentContainer* root = Make("box", 1);
  ComponentContainer* child = Make("saved", 2, 0, root);
  ComponentContainer* root2 = Make("saved", 3);
  root->AddChildLink(child);
  ASSERT_EQ(child->GetDepth(), 1);
  // Pass 0 holds the roots: "u2" from box's fast component, then the slow ones newest first, "u3"
  // of root2 and "u1" of root. The child has depth 1 and gives the last "u3" in pass 1, so parents
  // update before their children.
  ComponentFactoryMgr::Update(0.1f);
  // Pass 0: the fast factory (priority 20) first, then the slow one newest first.
  EXPECT_EQ(gLog, (std::vector<std::string>{"u2", "u3", "u1", "u3"}));
  // A destroyed component is no longer reached.
  gLog.clear();
  // Takes the container out of the manager's care before the plain delete, the same two steps as
  // for one built by hand.
  ComponentContainerMgr::PreDeleteContainer(root2);
  delete root2;
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"u2", "u1", "u3"}));
}

TEST_F(ContainerTest, TheWorldMatrixIsRefreshedOncePerFrame) {
  ComponentContainer* root = Make("saved", 1);
  Mtx_t m = kIdentity;
  // Row 3 holds the translation, so the child sits 5 along x from its parent.
  m.m[3][0] = 5;
  ComponentContainer* child = ComponentContainerMgr::CreateContainer(&m, (int)H("saved"), 0, 2, 0, root);
  root->AddChildLink(child);
  // Already right before any update: the world position is worked out when the container is
  // created.
  EXPECT_EQ(child->GetCompPos()->x, 5.0f);
  V_t p{1, 0, 0};
  root->SetPos(&p);
  ComponentFactoryMgr::Update(0.1f);
  // The parent's new x of 1 plus the child's own offset of 5.
  EXPECT_EQ(child->GetCompPos()->x, 6.0f);
  root->SetPos(&p);
  p.x = 2;
  // The container's position is now 2, but its world matrix has already been refreshed in this
  // frame, so the component update that follows leaves it alone.
  root->SetPos(&p);
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(root->GetCompPos()->x, 1.0f) << "valid until the container's own update clears the flag";
  // Ends the frame: it clears the mark that the matrix is valid, and the next component update
  // picks up x = 2.
  ComponentContainerMgr::Update(0.1f);
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(root->GetCompPos()->x, 2.0f);
}

TEST_F(ContainerTest, MessagesReachComponentsScriptsAndSubtree) {
  ComponentContainer* root = Make("box", 1);
  ComponentContainer* child = Make("box", 2, 0, root);
  ComponentContainer* grandchild = Make("saved", 3, 0, child);
  root->AddChildLink(child);
  child->AddChildLink(grandchild);
  gLog.clear();
  // Message 0 means no message; nothing is delivered, even though the call asks for the subtree.
  root->SendMsg(0, 1);
  EXPECT_TRUE(gLog.empty());
  // The second argument 0 keeps the message to this container. Its components get it first, in
  // order, and its event script last.
  root->SendMsg(42, 0);
  EXPECT_EQ(gLog, (std::vector<std::string>{"m1:42", "m2:42", "e1:42"}));
  gLog.clear();
  // With 1 the message goes depth first, each container finishing its components and script before
  // its children start. "saved" has no event script, so the grandchild adds only "m3:7".
  root->SendMsg(7, 1);
  EXPECT_EQ(gLog, (std::vector<std::string>{"m1:7", "m2:7", "e1:7", "m1:7", "m2:7", "e2:7", "m3:7"}));
  gLog.clear();
  root->EnableRendering(0);
  EXPECT_FALSE(root->GetFlags() & CCF_RENDERING);
  EXPECT_EQ(gLog[0], "m1:" + std::to_string(MSG_RENDER_OFF));
  gLog.clear();
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(gLog, (std::vector<std::string>{"s2", "s1"})) << "newest first; only \"box\" has an update script";
}

// A name a component's settings give that is not there, looked up as the
// component starts, runs or takes a message: the line names the archetype.
TEST_F(ContainerTest, ANameItsComponentLacksIsGivenByTheArchetype) {
  HostNames_ResetReports();
  OSHostSetReportEnabled(true);
  // The capture starts before the container is made, because the first missing name is looked up
  // in the component's Init.
  testing::internal::CaptureStderr();
  ComponentContainer* c = Make("lever", 1);
  ASSERT_NE(c, nullptr);
  ComponentFactoryMgr::Update(0.1f);
  c->SendMsg(5, 0);
  // Looked up outside any component call, so there is no archetype to name and the line takes the
  // general form.
  HostNames_ReportLack("sound", H("click_outside_gone"));
  const std::string err = testing::internal::GetCapturedStderr();
  char buf[16];
  const std::string giver =
      std::string("Data: Error, the archetype '") + HostNames_Written(c->GetArchetype()->name, buf, sizeof buf) + "'";
  EXPECT_EQ(CountLines(err, giver + " names the sound '"), 3) << "its start, its update, its message\n" << err;
  EXPECT_EQ(CountLines(err, "Data: Error, the data names the sound"), 1) << "no giver outside" << err;
  HostNames_ResetReports();
}

TEST_F(ContainerTest, LocksAndDeletion) {
  ComponentContainer* kept = Make("box", 1, 0);
  ComponentContainer* gone = Make("box", 2, 1);
  // Release returns 1 when it deleted the container, after which the pointer must not be used, and
  // 0 when the container is still there.
  EXPECT_EQ(gone->Release(), 1) << "delete-when-unlocked goes at once";
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);
  EXPECT_EQ(kept->Release(), 0);
  Comp(kept, 0)->mDead = 0;
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), kept) << "stays while a component lives";
  // One dead component out of two is not enough; the container goes only when it is unlocked and
  // both are dead.
  Comp(kept, 0)->mDead = 1;
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), kept);
  Comp(kept, 1)->mDead = 1;
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), nullptr);
  // A container without components is dead as soon as it is unlocked.
  ComponentContainer* empty = Make("empty", 3);
  EXPECT_EQ(empty->GetNumComponents(), 0u);
  empty->Release();
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(Count(), 0);
}

TEST_F(ContainerTest, ChildrenMovableAndOwnedDeletion) {
  ComponentContainer* parent = Make("saved", 1);
  ComponentContainer* kids[3];
  for (int i = 0; i < 3; i++) {
    // Made with deleteWhenUnlocked and one creation lock each. With the owned flag set below, that
    // lock is the one DeleteChildren gives back.
    kids[i] = Make("saved", 10 + i, 1, parent);
    parent->AddChildLink(kids[i]);
    kids[i]->SetFlags(CCF_OWNEDBYPARENT);
  }
  // The child now has two locks, so losing the parent's one leaves it alive.
  kids[0]->Lock();  // one child keeps a lock of its own
  // The child list is newest first: 12, 11, 10. From the first child every sibling is marked.
  parent->GetChild()->EnableMovable();
  for (ComponentContainer* k : kids) EXPECT_TRUE(k->GetFlags() & CCF_MOVABLE);
  EXPECT_TRUE(Comp(kids[1], 0)->mMoved);
  EXPECT_FALSE(parent->GetFlags() & CCF_MOVABLE);
  EXPECT_TRUE(kids[0]->IsMovable());

  Mtx_t m = kIdentity;
  m.m[3][1] = 3;
  // The children's own matrices are identity, so the y of 3 that the survivor shows later can only
  // come from the parent.
  parent->SetCompMtx(&m);
  // Children 11 and 12 lose their last lock and are deleted. Child 10 is unlinked, and its matrix,
  // relative to the parent until now, takes on the world position.
  parent->DeleteChildren();
  EXPECT_EQ(ComponentContainerMgr::FindContainer(11), nullptr);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(10), kids[0]);
  EXPECT_EQ(kids[0]->GetParent(), nullptr);
  EXPECT_EQ(kids[0]->GetMtx()->m[3][1], 3.0f) << "a survivor keeps its place as a root";
  EXPECT_EQ(parent->GetChild(), nullptr);
}

TEST_F(ContainerTest, PersistenceRoundTrips) {
  ComponentContainer* c = Make("box", 77, 1, nullptr, 1);
  EXPECT_TRUE(c->GetFlags() & CCF_PERSISTENT);
  Comp(c, 0)->mCounter = 1234;
  Comp(c, 1)->mCounter = 5;
  // The last lock of a delete-when-unlocked container: it is deleted here, and its state is stored
  // on the way out.
  c->Release();
  const u8* block = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(77));
  ASSERT_NE(block, nullptr);
  // Component a fills bytes 0 to 3 with 1234 and component b bytes 4 to 7 with 5.
  EXPECT_EQ(ReadBE32(block), 1234u) << "big-endian blocks in component order";
  EXPECT_EQ(ReadBE32(block + 4), 5u);
  c = Make("box", 77, 1, nullptr, 1);
  EXPECT_EQ(Comp(c, 0)->mCounter, 1234);
  EXPECT_EQ(Comp(c, 1)->mCounter, 5);
  // Without an id the archetype overload never persists.
  EXPECT_FALSE(Make("box", 0, 1, nullptr, 1)->GetFlags() & CCF_PERSISTENT);

  // Global saves key by id XOR the global save id.
  GameState::SetGlobalSaveID(0x100);
  // "Saved" has globalsave set, so its state goes to the game store, not the mission store. The
  // key is 5 ^ 0x100 = 0x105.
  ComponentContainer* g = Make("saved", 5, 1, nullptr, 1);
  ASSERT_TRUE(g->GetFlags() & CCF_GLOBALSAVE);
  Comp(g, 0)->mCounter = 9;
  g->Release();
  EXPECT_NE(GameState::GetGamePersistence()->Load(5 ^ 0x100), nullptr);
  // The key is now 5 ^ 0x200 = 0x205, under which nothing is stored, so the new container is
  // reset.
  GameState::SetGlobalSaveID(0x200);
  g = Make("saved", 5, 1, nullptr, 1);
  EXPECT_EQ(Comp(g, 0)->mCounter, -1) << "another save slot does not share the state";
  // The id is global state; back to 0 for whatever comes after.
  GameState::SetGlobalSaveID(0);

  Comp(c, 0)->mCounter = 1;
  // Stores the live containers without deleting them. The counter is then changed to 2, and the
  // forced load brings the stored 1 back.
  ComponentContainerMgr::ForcePersistenceSave();
  Comp(c, 0)->mCounter = 2;
  ComponentContainerMgr::ForcePersistenceLoad();
  EXPECT_EQ(Comp(c, 0)->mCounter, 1);
}

TEST_F(ContainerTest, ManagerSingleInstancesFlushAndRender) {
  ComponentContainer* s = ComponentContainerMgr::GetSingleInstance((int)H("box"));
  ASSERT_NE(s, nullptr);
  // The second request gives the same container and makes no new one. It has id 0, which is how it
  // is found below.
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)H("box")), s);
  EXPECT_EQ(ComponentContainerMgr::GetSingleInstance((int)H("nosuch")), nullptr);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(0), s) << "kept by its lock";

  ComponentContainer* loose = Make("box", 4);
  loose->Release();
  // Its components are alive, so an ordinary update would keep this container. Only the flush
  // removes it.
  Comp(loose, 0)->mDead = 0;
  Make("box", 5);  // locked
  ComponentContainerMgr::Flush();
  EXPECT_EQ(ComponentContainerMgr::FindContainer(4), nullptr) << "flush deletes every unlocked container";
  EXPECT_NE(ComponentContainerMgr::FindContainer(5), nullptr);

  ComponentContainer* hidden = Make("saved", 6);
  hidden->ClearFlags(CCF_RENDERING);
  ComponentContainerMgr::Render();
  EXPECT_TRUE(ComponentContainerMgr::FindContainer(5)->IsCulled()) << "rendered, nothing drawn";
  EXPECT_FALSE(hidden->IsCulled()) << "a root without CCF_RENDERING is skipped";
}

TEST_F(ContainerTest, ChildCreationHeldBackByAComponent) {
  ComponentContainer* c = Make("holder", 1);
  // A single component that answers 0 is enough to clear the flag for the whole container.
  EXPECT_FALSE(c->GetFlags() & CCF_CREATECHILDRENATSTART);
}

TEST_F(ContainerTest, AllocationFailureSweepOverCreation) {
  // The failed allocations in the sweep would each report, which says nothing new here.
  OSHostSetReportEnabled(false);
  // The creation is repeated with an allocation made to fail; hit tells whether that failure was
  // reached. The result must be a complete container or null, and nothing may stay behind in
  // either case.
  Test_AllocSweep([&] { return Make("box", 9); },
                  [&](int, bool hit, ComponentContainer* c) {
                    if (c) {
                      EXPECT_EQ(c->GetNumComponents(), 2u);
                      // Made without deleteWhenUnlocked, so this only unlocks it; the flush below
                      // deletes it.
                      c->Release();
                    }
                    ComponentContainerMgr::Flush();
                    EXPECT_EQ(Count(), 0);
                    // A null result is acceptable only when an allocation really failed.
                    EXPECT_TRUE(hit || c);
                  });
}

TEST_F(ContainerTest, AnUpdateScriptReleasesTheNextContainer) {
  // Containers are added at the head of the list, so the one made first comes later in the walk. b
  // is deleted as soon as its lock goes, in the middle of that walk.
  ComponentContainer* b = Make("box", 2, 1);  // older: after a in the list
  ComponentContainer* a = Make("box", 1, 0);
  ASSERT_EQ(a->mpNext, b);
  gOnScript = [&](ComponentContainer* c, bool withMsg, int) {
    // A call without a message is the update script; event scripts are left alone.
    if (c == a && !withMsg) b->Release();
  };
  gLog.clear();
  ComponentContainerMgr::Update(0.1f);  // ASan: b is never touched once freed
  // There is no "s2": b was gone before the walk reached it.
  EXPECT_EQ(gLog, (std::vector<std::string>{"s1"}));
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);
  EXPECT_EQ(Count(), 1);

  // Releasing itself from its own update script: it goes after the update.
  gOnScript = [&](ComponentContainer* c, bool, int) {
    if (c == a) {
      EXPECT_EQ(a->Release(), 0) << "busy: not deleted on the spot";
    }
  };
  // Without this flag the container would wait for its components to die. With it, the release
  // inside the script takes effect once the update is over.
  a->SetFlags(CCF_DELETEWHENUNLOCKED);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(Count(), 0);
}

TEST_F(ContainerTest, AnEventScriptReleasesSiblingsInARecursiveSend) {
  ComponentContainer* root = Make("box", 1);
  ComponentContainer* older = Make("box", 2, 1, root);
  ComponentContainer* newer = Make("box", 3, 1, root);
  root->AddChildLink(older);
  root->AddChildLink(newer);  // child list: newer, older
  gOnScript = [&](ComponentContainer* c, bool withMsg, int) {
    if (c != newer || !withMsg) return;
    // It has only its creation lock, so it is deleted while the send is still going through the
    // child list.
    older->Release();  // the next sibling: goes now
    newer->Release();  // itself: busy, goes at the next update
  };
  gLog.clear();
  root->SendMsg(7, 1);
  // After root comes newer, whose components carry the values 1 and 2 as well, then its script
  // "e3:7". A further "m1:7", "m2:7" and "e2:7" would be the released sibling.
  EXPECT_EQ(gLog, (std::vector<std::string>{"m1:7", "m2:7", "e1:7", "m1:7", "m2:7", "e3:7"})) << "older never reached";
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);
  ASSERT_EQ(ComponentContainerMgr::FindContainer(3), newer);
  EXPECT_EQ(root->GetChild(), newer);
  EXPECT_EQ(newer->GetSibling(), nullptr);
  gOnScript = nullptr;
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(3), nullptr);
  EXPECT_EQ(root->GetChild(), nullptr);
}

TEST_F(ContainerTest, AnEventScriptResendingItsMessageStopsAtTheFixedDepth) {
  ComponentContainer* c = Make("box", 1);
  int deliveries = 0;
  gOnScript = [&](ComponentContainer* target, bool withMsg, int msg) {
    if (!withMsg) return;
    deliveries++;
    // Each delivery sends the same message again from inside the script, so the calls nest until
    // the depth limit refuses one.
    target->SendMsg(msg, 0);
  };
  testing::internal::CaptureStderr();
  c->SendMsg(5, 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(deliveries, ComponentContainer::MAX_MSG_DEPTH);
  // Only the refused send reports; the outer ones unwind without a word.
  EXPECT_EQ(CountLines(err, "ComponentContainer::SendMsg - Error"), 1) << err;
  // The next delivery starts afresh.
  gOnScript = nullptr;
  gLog.clear();
  c->SendMsg(6, 0);
  // Two components and one event script: the depth count is back to zero after the refusal.
  EXPECT_EQ(gLog.size(), 3u);
}

TEST_F(ContainerTest, TheListWalkSurvivesReleasesAndUpdatesMovedComponentsAgain) {
  ComponentContainer* z = Make("listed", 3, 1);
  ComponentContainer* y = Make("listed", 2, 1);
  ComponentContainer* x = Make("listed", 1, 1);  // base list, newest first: x, y, z
  auto* lx = static_cast<ListComponent*>(x->GetComponent(0));
  auto* lz = static_cast<ListComponent*>(z->GetComponent(0));
  lz->needUpdate = true;
  // x's update releases y (next in the walk) and x itself.
  lx->onUpdate = [&](ListComponent* self) {
    self->onUpdate = nullptr;
    // y is the next element of the walk at this moment, and its last lock goes here, so a saved
    // next pointer would refer to freed memory.
    y->Release();
    EXPECT_EQ(x->Release(), 0) << "busy while its component runs";
  };
  ComponentFactoryMgr::Update(0.1f);  // ASan: y's component is never reached
  EXPECT_EQ(ComponentContainerMgr::FindContainer(2), nullptr);
  EXPECT_EQ(lx->updates, 1) << "moved to the idle list";
  // Updated once from the base list and, having asked for updates, once more when the active list
  // is walked later in the same call.
  EXPECT_EQ(lz->updates, 2) << "moved to the active list and updated again this frame";
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(lx->updates, 1) << "idle components are not updated";
  EXPECT_EQ(lz->updates, 3);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(1), nullptr) << "x goes at the manager's update";
  EXPECT_EQ(ComponentContainerMgr::FindContainer(3), z);

  // A component on the active list releasing its own container and the one after it.
  ComponentContainer* w = Make("listed", 4, 1);
  auto* lw = static_cast<ListComponent*>(w->GetComponent(0));
  // Set before the first update, which is when the walk decides between the active and the idle
  // list.
  lw->needUpdate = true;
  ComponentFactoryMgr::Update(0.1f);  // active list: w, z
  lw->onUpdate = [&](ListComponent* self) {
    self->onUpdate = nullptr;
    // z follows w on the active list and is deleted at once; w itself is busy and waits for the
    // manager's update.
    z->Release();
    w->Release();
  };
  ComponentFactoryMgr::Update(0.1f);
  EXPECT_EQ(ComponentContainerMgr::FindContainer(3), nullptr);
  ComponentContainerMgr::Update(0.1f);
  EXPECT_EQ(Count(), 0);
}

TEST_F(ContainerTest, AStoredBlockOfAnotherSizeResetsTheContainer) {
  PersistenceMgr* store = GameState::GetMissionPersistence();
  // "box" saves 8 bytes (two components of 4); an older image saved 4 under its key.
  WriteBE32(store->Save(77, 4), 1234);
  ComponentContainer* c = Make("box", 77, 1, nullptr, 1);
  EXPECT_EQ(Comp(c, 0)->mCounter, -1) << "reset: the block is not this container's image";
  Comp(c, 0)->mCounter = 5;
  Comp(c, 1)->mCounter = 6;
  c->Release();
  ASSERT_EQ(store->SizeOf(77), 8u) << "the next save stores the container's size";
  // The second component's part starts 4 bytes into the block.
  EXPECT_EQ(ReadBE32(static_cast<u8*>(store->Load(77)) + 4), 6u);
  c = Make("box", 77, 1, nullptr, 1);
  EXPECT_EQ(Comp(c, 1)->mCounter, 6);
  c->Release();

  // A save image carrying a 2-byte block under the key.
  u8 image[4 + 8 + 4] = {};
  // The image is a count, then for each block its key and size followed by the data: 1 block, key
  // 77, size 2. The data starts at byte 12 and takes up 4 bytes of the array although the size
  // says 2.
  WriteBE32(image, 1);
  WriteBE32(image + 4, 77);
  WriteBE32(image + 8, 2);
  ASSERT_TRUE(store->SavegameLoad(image, sizeof image));
  c = Make("box", 77, 1, nullptr, 1);  // ASan: nothing read past the 2 bytes
  EXPECT_EQ(Comp(c, 0)->mCounter, -1);
  EXPECT_EQ(Comp(c, 1)->mCounter, -1);
  Comp(c, 1)->mCounter = 9;
  // The container needs 8 bytes and the stored block has 2, so the save has to replace the block
  // and cannot write into it.
  ComponentContainerMgr::ForcePersistenceSave();  // ASan: nothing written past a block
  EXPECT_EQ(store->SizeOf(77), 8u);
  // The count of 4 bytes, 8 for key and size, and the 8-byte block: 20 in all.
  EXPECT_EQ(store->SavegameSizeof(), 4u + 8 + 8);
}

}  // namespace

namespace {

// Handles to containers and their components: every way a container goes
// (its last lock, the manager's update, a flush) leaves its handles and its
// components' handles null, and a container made afterwards, in the freed
// slot, is not found through them; a component's teardown no longer reaches
// its container through a handle.
TEST_F(ContainerTest, HandlesOfADeletedContainerAndItsComponentsResolveToNull) {
  struct Case {
    const char* how;
    std::function<void(ComponentContainer*)> remove;
  };
  const Case cases[] = {
      {"released", [](ComponentContainer* c) { EXPECT_EQ(c->Release(), 1); }},
      {"dead in the update",
       [](ComponentContainer* c) {
         // Made with deleteWhenUnlocked, so the flag is taken off first; otherwise Release would
         // delete the container before the update has its turn.
         c->ClearFlags(CCF_DELETEWHENUNLOCKED);
         c->Release();
         Comp(c, 0)->mDead = Comp(c, 1)->mDead = 1;
         ComponentContainerMgr::Update(0.1f);
       }},
      {"flushed",
       [](ComponentContainer* c) {
         c->ClearFlags(CCF_DELETEWHENUNLOCKED);
         c->Release();
         // The component stays alive, so the container goes because of the flush and not because
         // it was dead.
         Comp(c, 0)->mDead = 0;
         ComponentContainerMgr::Flush();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.how);
    ComponentContainer* c = Make("box", 7, 1);
    ASSERT_NE(c, nullptr);
    HostRef<ComponentContainer> ref(c);
    HostRef<Component> part(c->GetComponent(1));
    ASSERT_EQ(ref.Get(), c);
    ASSERT_EQ(part.Get(), c->GetComponent(1));
    bool reached = false;
    gOnScript = [&](ComponentContainer* s, bool withMsg, int) {
      // The container's own update script may run while it is still alive, where finding it
      // through the handle is right. Calls with a message, such as those during teardown, are
      // checked.
      if (s == c && !withMsg) return;
      reached = reached || ref.Get() != nullptr;
    };
    k.remove(c);
    // The callback captures locals of this round by reference, so it must not outlive them.
    gOnScript = nullptr;
    EXPECT_EQ(ComponentContainerMgr::FindContainer(7), nullptr);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(part.Get(), nullptr);
    EXPECT_FALSE(reached) << "the container's own teardown found it through a handle";
    // Same archetype and same id, and quite possibly the same memory, so a handle that compared
    // only the address or the id would wrongly find this one.
    ComponentContainer* next = Make("box", 7, 1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ref.Get(), nullptr) << "a new container with the same id is not the old one";
    EXPECT_EQ(part.Get(), nullptr);
    EXPECT_EQ(HostRef<ComponentContainer>(next).Get(), next);
    // Made with deleteWhenUnlocked, so it is gone before the next case uses id 7 again.
    next->Release();
  }
}

}  // namespace
