// Fixture for the save-file tests: a fresh NAND root per test with inline
// NAND calls, a McMgr_Wii made by the test, helpers that run the manager to
// its end and read the host files, and a check that MEM2 got every block
// back.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/brixheap.h"
#include "game/mcmgr_wii.h"
#include "host/nand.h"
#include "host/os.h"
#include "tests/game/tpl_sample.h"
#include "tests/support/testutil.h"

struct McDone {
  std::vector<int> codes;  // every code given to the completion, notices included
  static void CB(int code, void* user) { static_cast<McDone*>(user)->codes.push_back(code); }
  int Last() const { return codes.empty() ? -1 : codes.back(); }
};

class NandFixture {
 protected:
  void NandSetUp(const char* name) {
    mRoot = Test_TempDir(name);
    ASSERT_TRUE(NANDHostSetRoot(mRoot.c_str()));
    NANDHostSetInline(true);
    NANDHostClearFaults();
    NANDHostSetLimits(NANDHostLimits());
    mMem2 = Heap_Avail(Mem_pCore2Heap, 0);
  }
  void NandTearDown() {
    NANDHostClearFaults();
    NANDHostSetInline(false);
    EXPECT_EQ(Heap_Avail(Mem_pCore2Heap, 0), mMem2) << "MEM2 blocks leaked";
  }
  // Updates (polling the NAND layer) until the manager is idle.
  static int RunMc(McMgr_Wii* m, int limit = 400) {
    int n = 0;
    for (; !m->IsIdle() && n < limit; n++) {
      m->Update();
      NANDHostPoll();
    }
    return n;
  }
  std::string HomeFile(const std::string& name) const { return mRoot + "/title/00010000/51534750/data/" + name; }
  std::string TmpFile(const std::string& name) const { return mRoot + "/tmp/" + name; }
  static bool Exists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f) fclose(f);
    return f != nullptr;
  }
  // A 32-byte aligned buffer in MEM2, freed by the caller.
  static u8* Buffer(u32 size) { return static_cast<u8*>(_Mem2_AllocAlign(size, 5)); }

  std::string mRoot;
  u32 mMem2 = 0;
};
