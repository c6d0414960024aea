// Path tests: the engine-component fixture with the path manager, and ROM
// instances placed from a stream file the test writes (each instance's
// archetype, placement, kind-24 track and overrides), made into containers
// through the real ROM-instance unit as the city makes them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "components/componentcontainermgr.h"
#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gameplay/ledgecomponent.h"
#include "gameplay/pathcomponent.h"
#include "gameplay/pathmgr.h"
#include "gfx/animkeys.h"
#include "host/dvd.h"
#include "tests/components/enginecomp_fixture.h"
#include "tests/support/testutil.h"
#include "tools/bakelib/animwriter.h"
#include "tools/bakelib/citywriter.h"
#include "tools/bakelib/streamwriter.h"

namespace pathtest {

using namespace comptest;
using W = bakelib::OverrideWriter;

constexpr f32 kSecond = 4800.0f;

// Straight from a to b over one second: controls on the chord at thirds, so
// the value moves linearly with the fraction; the normal stays n.
inline bake::Bytes Straight(const V_t& a, const V_t& b, const V_t& n = {0, 0, 1}) {
  using namespace AnimWriter;
  V_t d = {b.x - a.x, b.y - a.y, b.z - a.z};
  V_t c1 = {a.x + d.x / 3, a.y + d.y / 3, a.z + d.z / 3},
      c2 = {a.x + 2 * d.x / 3, a.y + 2 * d.y / 3, a.z + 2 * d.z / 3};
  return Track(ANIMKEY_SPLV, 13, 0, {SplVN(0, a, a, c1, n), SplVN(kSecond, b, c2, b, n)});
}

inline void ExpectV(const V_t& v, f32 x, f32 y, f32 z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-4f) << what;
  EXPECT_NEAR(v.y, y, 1e-4f) << what;
  EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

// One placed instance.
struct Placed {
  const char* name;
  const char* archetype;
  bake::Bytes track;  // empty: no track entry
  std::array<f32, 3> position = {0, 0, 0};
  std::array<f32, 4> rotation = {0, 0, 0, 1};
  bake::Bytes overrides = {};  // empty: no override entry
};

class PathTest : public EngineCompTest {
 protected:
  void SetUp() override {
    LedgeComponentFactoryForceLink();
    PathComponentFactoryForceLink();
    EngineCompTest::SetUp();
    ASSERT_TRUE(PathMgr::Create());
  }

  void TearDown() override {
    Reset();  // the containers let go of their units first
    if (mOpen) {
      HeapScope in(mStreamHeap);
      StreamMgr::Destroy();
      DVDHostShutdown();
    }
    PathMgr::Destroy();
    EngineCompTest::TearDown();
  }

  // Writes the instances into a stream file and opens it (once per test).
  void Place(const std::vector<Placed>& placed) {
    std::vector<bake::Item> items;
    for (const Placed& p : placed) {
      bake::RomInstanceDesc d;
      d.id = H(p.name);
      d.archetype = H(p.archetype);
      d.position = p.position;
      d.rotation = p.rotation;
      if (!p.track.empty()) d.entries.push_back(bake::RomTrackEntry(p.track));
      if (!p.overrides.empty()) d.entries.push_back(bake::RomComponentsEntry(p.overrides));
      items.push_back({d.id, bake::RomInstanceRecord(d)});
    }
    std::string dir = Test_TempDir("paths");
    bake::Bytes file = bake::StreamFile(items);
    FILE* f = fopen((dir + "/pth_r.wii").c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    static Heap* heap = Heap_NewInMem2(24u << 20, "Path Stream Test", 7);
    ASSERT_NE(heap, nullptr);
    mStreamHeap = heap;
    HeapScope in(mStreamHeap);
    DVDHostSetInline(true);
    streamHostSetInline(true);
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(0, 0);
    ASSERT_TRUE(DVDHostMount(dir.c_str()));
    ASSERT_TRUE(StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()));
    mOpen = true;
    StreamMgr::AddStreamFile(RomInstanceStr::kType, "pth_r", 100);
    Settle();
  }

  void Settle() {
    HeapScope in(mStreamHeap);
    for (int i = 0; i < 60; i++) StreamMgr::Update(1.0f / 60);
  }

  // The container of a placed instance (its unit's reference goes to it),
  // or null.
  ComponentContainer* Spawn(const char* name) {
    RomInstanceStr* unit = nullptr;
    {
      HeapScope in(mStreamHeap);
      unit = RomInstanceStr::Create(H(name), 0, 0);
    }
    Settle();
    if (!unit) return nullptr;
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(unit, nullptr, 0, 1, nullptr, 0, 0);
    if (!c) {
      HeapScope in(mStreamHeap);
      unit->Delete(0);
    }
    return c;
  }

  template <class T>
  T* SpawnAs(const char* name) {
    ComponentContainer* c = Spawn(name);
    return c ? static_cast<T*>(c->GetComponentByType(T::TYPE)) : nullptr;
  }

  Heap* mStreamHeap = nullptr;
  bool mOpen = false;
};

}  // namespace pathtest
