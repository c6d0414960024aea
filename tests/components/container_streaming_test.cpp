// Streamed container creations over baked ROM instances (the city fixture's
// stream files): without a callback the container gets "start" and, deleted
// when unlocked, goes in the same update; a callback owns the lock and gets
// null for an instance of no known archetype; the table of pending
// requests is bounded; cancelling removes every matching record. And a
// custom container factory that allows no modification, over instances
// with overrides and children.

#include <cstring>
#include <set>

#include "components/containerscript.h"
#include "script/dscriptmgr.h"
#include "tests/core/city_fixture.h"
#include "tools/bakelib/descwriter.h"

namespace citytest {
namespace {

// Messages each container received, by id (a fixed table: the frames run on
// the fixture's private heap).
struct Seen {
  // Indexed by the low 16 bits of the id, so any int is a legal index, negative ones included. The
  // price is that ids equal in those bits share a counter: 0x10005 and 5 both land in slot 5.
  int starts[0x10000];
  int& operator[](int id) { return starts[id & 0xFFFF]; }
};
Seen gStarts;

class StartProbe : public Component {
 public:
  StartProbe(int name, ComponentContainer* owner) : Component(name, owner) {}
  // For a component, GetParent() is its container and that container's name is the id it was
  // requested with, so the count is kept per placed object and can still be read after the
  // container is gone.
  void Message(int msg) override {
    if (msg == MSG_START) gStarts[GetParent()->GetName()]++;
  }
  // Never dead, so the manager's update has no dead component to remove the container for. When a
  // container here goes, its lock decided it.
  int IsDead() override { return 0; }
};

class StartProbeFactory : public ComponentFactory {
 public:
  // The factory is a global, so this runs before main. It only announces the factory; the type
  // itself is registered in Create.
  StartProbeFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register((int)H("startprobe"), this);
    // Four bytes of settings with no field table: the probe has nothing that an archetype or an
    // override could set.
    ArchetypeMgr::RegisterComponent((int)H("startprobe"), 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    // The nothrow form gives null when the heap is exhausted, instead of an exception.
    return new (std::nothrow) StartProbe(name, owner);
  }
};
StartProbeFactory gStartProbes;

// The fixture's instances name "CityBox": here it answers "start".
const char kProbeArchetype[] =
    "<archetypes><archetype name=\"CityBox\"><component name=\"p\" type=\"startprobe\"/></archetype></archetypes>";

// The context of one request. Its address, together with the callback, also identifies the request
// when it is cancelled, so it must outlive every request made with it.
struct Delivered {
  int calls = 0;
  ComponentContainer* container = nullptr;
};
// Counts before storing, so that a null container (a request that could not be served) still shows
// up as a call.
void Deliver(void* context, ComponentContainer* c) {
  Delivered* d = static_cast<Delivered*>(context);
  d->calls++;
  d->container = c;
}

const Mtx_t kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class StreamedContainerTest : public CityFixture {
 protected:
  void SetUp() override {
    CityFixture::SetUp();
    // The counters are global and would otherwise carry over from one test to the next.
    memset(&gStarts, 0, sizeof gStarts);
    // InHeap hands back what the lambda returns; a lambda with nothing to report returns 0.
    InHeap([] {
      ArchetypeMgr::ParseFile(kProbeArchetype, (int)strlen(kProbeArchetype));
      return 0;
    });
  }
  void Request(u32 id, int deleteWhenUnlocked, ComponentContainerMgr::CreateCallback cb, void* context) {
    InHeap([&] {
      ComponentContainerMgr::CreateContainer((int)id, &kIdentity, deleteWhenUnlocked, cb, context, 0, nullptr);
      return 0;
    });
  }
  void FramesUntilServed() {
    // Stops as soon as nothing is pending, and after 100 frames at the latest, so a request that
    // is never served fails the checks that follow instead of hanging the run.
    for (int i = 0; i < 100 && ComponentContainerMgr::NumStreamingContainers() > 0; i++) Frame(nullptr);
  }
};

// The request asks for deletion when unlocked. With no callback to take over the creation lock,
// the manager sends "start" and gives the lock up itself, so by the time nothing is pending the
// container has come and gone.
TEST_F(StreamedContainerTest, WithoutACallbackTheContainerStartsAndGoesInTheSameUpdate) {
  u32 id = ObjectId(1, 2);
  Request(id, 1, nullptr, nullptr);
  FramesUntilServed();
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), 0);
  EXPECT_EQ(gStarts[(int)id], 1) << "\"start\" delivered";
  EXPECT_EQ(Containers().count((int)id), 0u) << "deleted when its creation lock went";
}

TEST_F(StreamedContainerTest, ACallbackOwnsTheLockAndGetsNullForAnUnknownArchetype) {
  Delivered known, unknown;
  Request(ObjectId(0, 1), 1, Deliver, &known);
  Request(kParent, 1, Deliver, &unknown);  // names no archetype
  FramesUntilServed();
  ASSERT_EQ(known.calls, 1);
  ASSERT_NE(known.container, nullptr);
  // This one lock is the creation lock, handed to the callback's owner, who now has to release it.
  EXPECT_EQ(known.container->GetLockCount(), 1);
  EXPECT_EQ(gStarts[(int)ObjectId(0, 1)], 0) << "the callback decides";
  EXPECT_EQ(unknown.calls, 1);
  EXPECT_EQ(unknown.container, nullptr);
  // One more frame shows that an update does not remove the container while the lock is held.
  Frame(nullptr);
  EXPECT_EQ(Containers().count((int)ObjectId(0, 1)), 1u) << "kept by the callback's lock";
  // Drops the last lock. The request was made with deleteWhenUnlocked set, so the container goes
  // within this call and no frame is needed.
  InHeap([&] { return known.container->Release(); });
  EXPECT_EQ(Containers().count((int)ObjectId(0, 1)), 0u);
}

TEST_F(StreamedContainerTest, TheThirtyThirdPendingRequestIsRefusedAndCancelRemovesEveryMatch) {
  Delivered a, b;
  // Fills the table without running a frame, so nothing is served in between. Odd i goes to a and
  // even i to b, which leaves each context with half of the records, interleaved.
  for (int i = 0; i < ComponentContainerMgr::MAX_STREAMING; i++)
    Request(ObjectId(i % kCells, i % 4), 0, Deliver, i % 2 ? &a : &b);
  ASSERT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING);
  // The refusal is checked by its message on stderr, so reporting has to be on before the capture
  // starts.
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  // One request too many. Its callback runs inside this call, with null, and the number of pending
  // requests does not change.
  Request(kShared, 0, Deliver, &a);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING);
  EXPECT_NE(err.find("table full"), std::string::npos) << err;
  EXPECT_EQ(a.calls, 1) << "the refused request is told at once: nobody waits for it for good";
  EXPECT_EQ(a.container, nullptr);
  // Clears the call made for the refused request, so that the sum at the end counts only what
  // comes after it.
  a = Delivered{};
  // Records of b sit at even slots, each last record moved into a freed slot
  // is examined again.
  InHeap([&] {
    // A record must match both context and callback. All of b's requests go and a's half stays,
    // although both use the same callback.
    ComponentContainerMgr::CancelStreamingContainer(&b, Deliver);
    return 0;
  });
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING / 2);
  InHeap([&] {
    ComponentContainerMgr::CancelStreamingContainer(&a, Deliver);
    return 0;
  });
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), 0);
  FramesUntilServed();
  EXPECT_EQ(a.calls + b.calls, 0) << "cancelled requests are never served";
}

// A flush drops the requests still waiting and tells each of them, once,
// with a null container; a request for an id that names no placed object is
// told at once.
TEST_F(StreamedContainerTest, AFlushAndAnUnknownIdTellTheirRequestsWithNull) {
  // One context per request, so the checks can tell "each told once" from "one told three times".
  Delivered waiting[3], nowhere;
  for (int i = 0; i < 3; i++) Request(ObjectId(i, 1), 0, Deliver, &waiting[i]);
  ASSERT_EQ(ComponentContainerMgr::NumStreamingContainers(), 3);
  InHeap([] {
    // No frame has run since the requests were made, so all three are still pending here and are
    // told from within the flush.
    ComponentContainerMgr::Flush();
    return 0;
  });
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), 0);
  for (const Delivered& d : waiting) {
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.container, nullptr);
  }
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  // No stream file of the fixture places an object with this id, so the request fails on the spot
  // and never takes a slot in the table.
  Request(0x7FFFFFF0u, 0, Deliver, &nowhere);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nowhere.calls, 1);
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), 0);
  EXPECT_NE(err.find("no such placed object"), std::string::npos) << err;
  FramesUntilServed();
  for (const Delivered& d : waiting) EXPECT_EQ(d.calls, 1) << "never served after the flush";
}

// "componentmgr:createfromrominstance" on a resident placed object: the
// container, placed where the script says, named after the object and held
// by the script's lock, which "release" gives back.
TEST_F(StreamedContainerTest, AScriptMakesAContainerFromAResidentPlacedObject) {
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ContainerScript_CreateMgrGlobal();
  const char kScript[] =
      "function make(id) return componentmgr:createfromrominstance(id, {x = 1, y = 2, z = 3}, true) end\n"
      "function drop(c) c:release() end\n";
  ASSERT_EQ(DScriptMgr::LoadScript(kScript, (int)strlen(kScript), "test/scripts/fromrom.ds"), 1);
  const u32 id = ObjectId(0, 1);
  // The script call works on a resident object, so the test loads the unit first. It keeps its
  // reference until the container has been checked and dropped.
  RomInstanceStr* e = InHeap([&] { return RomInstanceStr::Create(id, 0, 0); });
  for (int i = 0; e && i < 100 && !e->isReady(); i++) Frame(nullptr);
  ASSERT_TRUE(e && e->isReady());
  // Script errors are counted, not thrown. Comparing with the count before the call leaves out
  // errors from earlier on.
  const unsigned errors = VM::GetErrorCount();
  VM::VarType r = InHeap([&] {
    // The argument goes in slot 1 and the result comes back in slot 0. Slot 0 is set to nil first,
    // so a stale value cannot pass for a result.
    VM::SetNil(0);
    VM::Put(VM::Slot(1), VM::T_USERDATA, id);
    VM::Call(H("make"), 1, 1, 0);
    return *VM::Slot(0);
  });
  EXPECT_EQ(VM::GetErrorCount(), errors) << VM::GetLastError();
  ASSERT_EQ(r.type, VM::T_TABLE);
  // The cast goes by way of ZephyrObject, so that the step down to ComponentContainer can apply
  // whatever offset the base class has.
  auto* c = static_cast<ComponentContainer*>(
      static_cast<ZephyrObject*>(ZephyrObject::GetThis(&r, ComponentContainer::ZEPHYR_TYPE)));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), (int)id);
  EXPECT_FLOAT_EQ(c->GetCompPos()->x, 1.0f);
  EXPECT_FLOAT_EQ(c->GetCompPos()->y, 2.0f);
  EXPECT_FLOAT_EQ(c->GetCompPos()->z, 3.0f);
  EXPECT_EQ(Containers().count((int)id), 1u);
  InHeap([&] {
    // The same slot layout as for "make"; the table it returned is now the argument on which the
    // script calls release.
    VM::SetNil(0);
    *VM::Slot(1) = r;
    VM::Call(H("drop"), 1, 1, 0);
    return 0;
  });
  EXPECT_EQ(Containers().count((int)id), 0u) << "deleted with the script's lock";
  InHeap([&] { return e->Delete(0); });
  // Taken down in the reverse order of creation: the container bindings go before the script
  // manager they were set up on.
  ContainerScript_Destroy();
  DScriptMgr::Destroy();
}

// A component whose one setting ("value") the overrides may set.
class Counter : public Component {
 public:
  Counter(int name, ComponentContainer* owner, const void* defaults) : Component(name, owner) {
    // The archetype's values come first and are copied over the initial 0; overrides follow
    // through LoadParams. Without defaults the value stays 0.
    if (defaults) memcpy(&value, defaults, 4);
  }
  int GetType() override { return (int)H("counter"); }
  void LoadParams(const ComponentHeader* fields, int fromArchetype) override {
    // Changes only the fields that are present in the data. The table's single entry has offset 0,
    // counted from &value and not from the component.
    Component_InitStruct(&value, fields, 1, Table(), GetName(), 0, fromArchetype);
  }
  int IsDead() override { return 0; }
  static const ComponentStructDescEntry* Table() {
    static const ComponentStructDescEntry t[1] = {{H("value"), CSD_INT, 0, 0, nullptr, 0}};
    return t;
  }
  u32 value = 0;
};

class CounterFactory : public ComponentFactory {
 public:
  CounterFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register((int)H("counter"), this);
    // The size and the table must agree with Counter: four bytes, one int at offset 0. The
    // archetype's "value" is stored by this description and reaches the constructor as defaults.
    ArchetypeMgr::RegisterComponent((int)H("counter"), 4, Counter::Table(), 1);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void* defaults) override {
    return new (std::nothrow) Counter(name, owner, defaults);
  }
};
CounterFactory gCounters;

// A custom container factory that lets no ROM instance modify its containers.
class FixedFactory : public ComponentContainerFactory {
 public:
  // Registered under the hash of the name that the archetype gives in its factory attribute.
  FixedFactory() { ComponentContainerMgr::PreRegisterFactory((int)H("fixedfactory"), this); }
  ComponentContainer* Create(const Mtx_t* local, Archetype* a, RomInstanceStr* entry, CityGridInstance* instance,
                             int id, ComponentContainer* parent, int deleteWhenUnlocked, int persistent, int globalSave,
                             unsigned context) override {
    // Counts calls, not successes, so a creation that fails further down is counted too.
    made++;
    auto* c = new (std::nothrow) ComponentContainerGeneral(local, a, entry, instance, id, parent, deleteWhenUnlocked,
                                                           persistent, globalSave, context);
    // Construction and Init are separate steps and either can fail; the caller gets a complete
    // container or null. Init receives null because this factory applies no overrides.
    if (c && !c->Init(nullptr)) {
      delete c;
      c = nullptr;
    }
    return c;
  }
  // Zero makes the manager pass this factory over for an instance with overrides and build a
  // general container instead.
  int IsModificationAllowed() override { return 0; }
  int made = 0;
};
FixedFactory gFixed;

constexpr u32 kCustom = 0x7100, kPlain = 0x7101, kChildA = 0x7102, kChildB = 0x7103;

// The archetype's value is 3 and the override's is 7, so the value read back shows which of the
// two applied.
const char kCustomArchetype[] =
    "<archetypes><archetype name=\"Custom\" factory=\"fixedfactory\">"
    "<component name=\"n\" type=\"counter\"><int name=\"value\" value=\"3\"/></component>"
    "</archetype></archetypes>";

struct LockCall {
  unsigned file;
  int lock;
};
LockCall gLockCalls[4];
int gNumLockCalls;
void LockHook(unsigned file, int lock) {
  // Calls past the fourth are dropped and the counter stays at 4, which keeps the index inside the
  // array.
  if (gNumLockCalls < 4) gLockCalls[gNumLockCalls++] = {file, lock};
}

class CustomFactoryTest : public StreamedContainerTest {
 protected:
  void SetUp() override {
    StreamedContainerTest::SetUp();
    // A second ROM-instance file: the custom object with overrides and two
    // children, and one without overrides.
    bakelib::OverrideWriter w;
    // Both the name and the type match the archetype's component, so this changes the existing
    // component and adds no second one.
    w.Component(H("n"), H("counter"));
    w.Word(H("value"), 7);
    const std::vector<u8>& overrides = w.Finish();
    bake::RomInstanceDesc custom;
    custom.id = kCustom;
    custom.archetype = H("custom");
    // The second entry's words are a count followed by that many child ids: 2, then kChildA and
    // kChildB.
    custom.entries = {{14, {}, overrides}, {20, {2, kChildA, kChildB}, {}}};
    bake::RomInstanceDesc plain;
    plain.id = kPlain;
    plain.archetype = H("custom");
    WriteDiscFile("extra_r.wii", bake::StreamFile({{kCustom, bake::RomInstanceRecord(custom)},
                                                   {kPlain, bake::RomInstanceRecord(plain)},
                                                   {kChildA, Instance(kChildA, 0)},
                                                   {kChildB, Instance(kChildB, 0)}}));
    Mount();
    InHeap([] {
      StreamMgr::AddStreamFile(0, "extra_r", 90);
      ArchetypeMgr::ParseFile(kCustomArchetype, (int)strlen(kCustomArchetype));
      return 0;
    });
    for (int i = 0; i < 100 && !StreamMgr::isReady(); i++) Frame(nullptr);  // the new file's index
    // Reset last, so the counts hold only what the test itself causes.
    gFixed.made = 0;
    gNumLockCalls = 0;
  }
  void TearDown() override {
    // The hook is a static pointer. Clearing it before the base teardown keeps containers deleted
    // there from calling LockHook, and later tests from inheriting it.
    ComponentContainer::mpfLockFileFunc = nullptr;
    StreamedContainerTest::TearDown();
  }
  // The resident unit of the instance (one reference, the caller's).
  RomInstanceStr* Resident(u32 id) {
    RomInstanceStr* e = InHeap([&] { return RomInstanceStr::Create(id, 0, 0); });
    for (int i = 0; e && i < 100 && !e->isReady(); i++) Frame(nullptr);
    // Null covers both a refused creation and a unit that is not ready after 100 frames.
    return e && e->isReady() ? e : nullptr;
  }
  ComponentContainer* Make(RomInstanceStr* e) {
    return InHeap([&] { return ComponentContainerMgr::CreateContainer(&kIdentity, e, 1, 0, nullptr); });
  }
};

TEST_F(CustomFactoryTest, OverridesGetAGeneralContainerWithItsChildrenOnce) {
  RomInstanceStr* e = Resident(kCustom);
  ASSERT_NE(e, nullptr);
  ComponentContainer* c = Make(e);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(gFixed.made, 0) << "the factory allows no modification: a general container";
  ASSERT_EQ(c->GetNumComponents(), 1u);
  EXPECT_EQ(static_cast<Counter*>(c->GetComponent(0))->value, 7u) << "the overrides apply";
  // A set, because the order of the siblings is not part of what is checked.
  std::set<int> children;
  for (ComponentContainer* k = c->GetChild(); k; k = k->GetSibling()) {
    children.insert(k->GetName());
    EXPECT_EQ(k->GetParent(), c);
    EXPECT_TRUE(k->GetFlags() & CCF_OWNEDBYPARENT);
  }
  EXPECT_EQ(children, (std::set<int>{(int)kChildA, (int)kChildB}));
  InHeap([&] {
    // Creation has already made the children, so this second call must add none: one parent and
    // two children make 3.
    c->CreateChildren();
    return 0;
  });
  EXPECT_EQ(Containers().size(), 3u) << "children are made once";

  // Installed only now, so the first call recorded is the one made by SetLockedFile.
  ComponentContainer::mpfLockFileFunc = LockHook;
  c->SetLockedFile(42);
  ASSERT_EQ(gNumLockCalls, 1);
  EXPECT_EQ(gLockCalls[0].file, 42u);
  EXPECT_EQ(gLockCalls[0].lock, 1);
  // The container still has file 42 locked. Deleting it must unlock the file, which is the second
  // recorded call, with lock 0.
  InHeap([&] { return c->Release(); });
  EXPECT_TRUE(Containers().empty()) << "the owned children go with their parent";
  ASSERT_EQ(gNumLockCalls, 2);
  EXPECT_EQ(gLockCalls[1].file, 42u);
  EXPECT_EQ(gLockCalls[1].lock, 0);

  // Without overrides the factory makes the container.
  RomInstanceStr* plain = Resident(kPlain);
  ASSERT_NE(plain, nullptr);
  c = Make(plain);
  ASSERT_NE(c, nullptr);
  // Exactly 1 after both containers and the two children: only the instance without overrides went
  // through the factory.
  EXPECT_EQ(gFixed.made, 1);
  EXPECT_EQ(static_cast<Counter*>(c->GetComponent(0))->value, 3u);
  InHeap([&] { return c->Release() + plain->Delete(0) + e->Delete(0); });
}

}  // namespace
}  // namespace citytest
