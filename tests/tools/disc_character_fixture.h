// Fixture of the tests that build a character from the build's baked disc:
// the descriptor, streaming and animation managers, the file database with
// the game's data handlers, and the given files loaded through it (data sets
// by name without ".wii", descriptor files), then fixed up.
#pragma once

#include <initializer_list>

#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "game/datahandlers.h"
#include "gfx/skelanimcache.h"
#include "tests/gfx/character_fixture.h"
#include "tests/tools/baked_disc_fixture.h"
#include "tools/bakelib/desctypes.h"

class DiscCharacterFixture : public BakedDiscFixture {
 protected:
  void Load(std::initializer_list<const char*> files) {
    ASSERT_TRUE(DescMgr::Create(344064));
    bakelib::RegisterDescTypes();
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    ASSERT_TRUE(InHeap([] { return AnimTableMgr::Create(); }));
    ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
    ASSERT_TRUE(Game_RegisterDataHandlers());
    for (const char* file : files) {
      DB_QFile(10, file, nullptr, nullptr);
      InHeap([] {
        chartest::RunLoads();
        return 0;
      });
    }
    DescMgr::Fixup();
    ASSERT_TRUE(InHeap([] { return SkelAnimCache::Create(); }));
  }
  // Frees the model and what Load made; extra runs in the heap before the
  // database goes.
  template <typename Fn>
  void Unload(Fn extra) {
    InHeap([&] {
      delete model;
      model = nullptr;
      SkelAnimCache::Destroy();
      for (int i = 0; i < 5; i++) StreamMgr::Update(1.0f / 60);
      extra();
      DB_Delete();
      AnimTableMgr::Destroy();
      StreamMgr::Destroy();
      return 0;
    });
    DescMgr::Destroy();
  }
  // Streams the model's units in until its first mesh is resident.
  void WaitResident() {
    for (int i = 0; i < 10 && !model->GetMesh(0); i++)
      InHeap([&] {
        model->Loaded();
        StreamMgr::Update(1.0f / 60);
        return 0;
      });
    InHeap([&] {
      model->Loaded();
      return 0;
    });
  }
  Character* model = nullptr;
};
