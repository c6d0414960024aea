// Fixture of the sample-city tests: the build's baked disc mounted, the
// city's level data set loaded through the file database with its fix-ups,
// and the stream manager over the city's stream files. Step() is a test's
// own part of a frame; Release() lets go of what it made before the stream
// manager goes.
#pragma once

#include <cstdio>
#include <thread>

#include "ai/aispatialmgr.h"
#include "components/havokphysics.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/db_fix.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "game/gamestate.h"
#include "game/persistencemgr.h"
#include "gfx/datahandlers.h"
#include "gfx/framebuffer.h"
#include "tests/tools/baked_disc_fixture.h"

inline u32 DiscCity_Hash(const char* s) { return Keystone::Crc32(s).Value(); }

// Cells are numbered from (0, 0) along x, then z; 16 units a side. AI map
// cells have the ids of the city cells they cover.
inline u32 DiscCity_CellId(int x, int z) { return (u32)(z * 3 + x + 1) << 16; }

class DiscCityFixture : public BakedDiscFixture {
 protected:
  void SetUp() override {
    BakedDiscFixture::SetUp();
    // The loose mission store makes its table in the sink heap.
    PersistenceMgr* store = GameState::GetMissionPersistence();
    store->Save(1, 4);
    store->Flush();
    ASSERT_TRUE(wiiglInit());
    ASSERT_TRUE(HavokPhysics::Init());
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());  // the level's data set: hull sets, camera tracks
    DBLoad l;
    DB_QFile(20, "cities/sample/sample", DBLoad::CB, &l);
    InHeap([] { return RunUntilDone(); });
    ASSERT_EQ(DB_STATUS_LOADED, l.status);
    gridRecord = Database_Find(DB_GetDatabase(), DATASET_SLOT_CITYGRID, DiscCity_Hash("sample"));
    ASSERT_NE(gridRecord, nullptr);
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    InHeap([] {
      const char* files[] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i"};
      char name[64];
      for (u32 type = 0; type < 7; type++) {
        snprintf(name, sizeof name, "cities/sample/sample%s", files[type]);
        StreamMgr::AddStreamFile(type, name, 100);
      }
      StreamMgr::AddStreamFile(STREAM_FILE_DUPL, "cities/sample/sample_s", 90);
      return 0;
    });
    for (int i = 0; i < 100 && !StreamMgr::isReady(); i++) Frame(nullptr);
    ASSERT_TRUE(StreamMgr::isReady());
  }

  void TearDown() override {
    InHeap([&] {
      Release();
      AiSpatialMgr::Destroy();  // the city's first obstacle makes it
      StreamMgr::Destroy();
      GameState::GetMissionPersistence()->Flush();
      return 0;
    });
    DB_Delete();
    HavokPhysics::Quit();
    wiiglHostShutdown();
    BakedDiscFixture::TearDown();
  }

  virtual void Step(const V_t*) {}
  virtual void Release() {}

  // One game frame around pos (null: nowhere yet).
  void Frame(const V_t* pos) {
    InHeap([&] {
      Step(pos);
      StreamMgr::Update(1.0f / 60);
      return 0;
    });
    if (!streamHostIsInline()) std::this_thread::sleep_for(std::chrono::microseconds(300));
  }

  template <class T>
  static T* Unit(const char* name) {
    return static_cast<T*>(StreamMgr::FindEntry(DiscCity_Hash(name), T::kType));
  }

  void* gridRecord = nullptr;
};
