// Person tests on the sample disc's walker as the build baked it: the
// streamed-person fixture with the baked disc mounted, the file database
// holding the walker's data set and descriptors, and the animation managers.
// OpenWalker (or OpenDisc) and CloseWalker let a test place its own set-up
// around them; they add the test's own descriptor text before the fix-up.
#pragma once

#include <string>

#include "game/datahandlers.h"
#include "gfx/skelanimcache.h"
#include "tests/character/person_stream_fixture.h"
#include "tests/gfx/character_fixture.h"
#include "tests/tools/baked_disc.h"

namespace persontest {

class PersonWalkerTest : public PersonStreamTest {
 protected:
  void OpenWalker(const std::string& extraDescs = {}) {
    OpenDisc({"samples/samples", "samples/walker.ddf"}, {}, extraDescs);
  }
  // The same over other files of the baked disc (loaded in group 10) and
  // stream files ({unit type, file name} each).
  void OpenDisc(std::initializer_list<const char*> files, std::initializer_list<std::pair<u32, const char*>> streams,
                const std::string& extraDescs = {}) {
    ASSERT_TRUE(CharacterDesc_Register());
    ASSERT_TRUE(AnimTableDesc_Register());
    Open(BakedDisc(), streams);
    HeapScope in(mStreamHeap);
    JobLib_EnsureManagers();
    ASSERT_TRUE(AnimTableMgr::Create());
    ASSERT_TRUE(DB_New(Dataset_Fixup, Dataset_Fixdown));
    mDB = true;
    ASSERT_TRUE(Game_RegisterDataHandlers());
    for (const char* file : files) {
      DB_QFile(10, file, nullptr, nullptr);
      chartest::RunLoads();
    }
    if (!extraDescs.empty()) DescMgr::AddXML(extraDescs.c_str(), (int)extraDescs.size(), 1);
    DescMgr::Fixup();
    ASSERT_TRUE(SkelAnimCache::Create());
  }
  // Persons must be gone first.
  void CloseWalker() {
    if (!mDB) return;
    HeapScope in(mStreamHeap);
    SkelAnimCache::Destroy();
    DB_Delete();
    AnimTableMgr::Destroy();
    mDB = false;
  }

  bool mDB = false;
};

}  // namespace persontest
