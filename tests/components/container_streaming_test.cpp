// Streamed container creations over baked ROM instances (the city fixture's
// stream files): without a callback the container gets "start" and, deleted
// when unlocked, goes in the same update; a callback owns the lock and gets
// null for an instance of no known archetype; the table of pending
// requests is bounded; cancelling removes every matching record.

#include "tests/core/city_fixture.h"

namespace citytest {
namespace {

// Messages each container received, by id (a fixed table: the frames run on
// the fixture's private heap).
struct Seen {
  int starts[0x10000];
  int& operator[](int id) { return starts[id & 0xFFFF]; }
};
Seen gStarts;

class StartProbe : public Component {
 public:
  StartProbe(int name, ComponentContainer* owner) : Component(name, owner) {}
  void Message(int msg) override {
    if (msg == MSG_START) gStarts[GetParent()->GetName()]++;
  }
  int IsDead() override { return 0; }
};

class StartProbeFactory : public ComponentFactory {
 public:
  StartProbeFactory() { ComponentFactoryMgr::PreRegister(this); }
  bool Create() override {
    if (!ComponentFactory::Create()) return false;
    ComponentFactoryMgr::Register((int)H("startprobe"), this);
    ArchetypeMgr::RegisterComponent((int)H("startprobe"), 4, nullptr, 0);
    return true;
  }
  Component* CreateComponent(int name, ComponentContainer* owner, void*) override {
    return new (std::nothrow) StartProbe(name, owner);
  }
};
StartProbeFactory gStartProbes;

// The fixture's instances name "CityBox": here it answers "start".
const char kProbeArchetype[] =
    "<archetypes><archetype name=\"CityBox\"><component name=\"p\" type=\"startprobe\"/></archetype></archetypes>";

struct Delivered {
  int calls = 0;
  ComponentContainer* container = nullptr;
};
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
    memset(&gStarts, 0, sizeof gStarts);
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
    for (int i = 0; i < 100 && ComponentContainerMgr::NumStreamingContainers() > 0; i++) Frame(nullptr);
  }
};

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
  EXPECT_EQ(known.container->GetLockCount(), 1);
  EXPECT_EQ(gStarts[(int)ObjectId(0, 1)], 0) << "the callback decides";
  EXPECT_EQ(unknown.calls, 1);
  EXPECT_EQ(unknown.container, nullptr);
  Frame(nullptr);
  EXPECT_EQ(Containers().count((int)ObjectId(0, 1)), 1u) << "kept by the callback's lock";
  InHeap([&] { return known.container->Release(); });
  EXPECT_EQ(Containers().count((int)ObjectId(0, 1)), 0u);
}

TEST_F(StreamedContainerTest, TheThirtyThirdPendingRequestIsRefusedAndCancelRemovesEveryMatch) {
  Delivered a, b;
  for (int i = 0; i < ComponentContainerMgr::MAX_STREAMING; i++) Request(ObjectId(i % kCells, i % 4), 0, Deliver, i % 2 ? &a : &b);
  ASSERT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING);
  OSHostSetReportEnabled(true);
  testing::internal::CaptureStderr();
  Request(kShared, 0, Deliver, &a);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ComponentContainerMgr::NumStreamingContainers(), ComponentContainerMgr::MAX_STREAMING);
  EXPECT_NE(err.find("table full"), std::string::npos) << err;
  // Records of b sit at even slots, each last record moved into a freed slot
  // is examined again.
  InHeap([&] {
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

}  // namespace
}  // namespace citytest
