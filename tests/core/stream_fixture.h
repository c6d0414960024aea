// Fixture for the streaming tests: a disc folder of pattern files, the file
// layer, the stream threads (inline unless a test switches them), and a
// private heap pushed around the calls that allocate. The sink heap stays
// pushed otherwise so that the framework's own blocks never land in the
// private heap, which is checked and deleted at the end.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/brixheap.h"
#include "core/cdvd.h"
#include "core/dvdcontentmgr.h"
#include "core/file_wii.h"
#include "core/iopstreamer.h"
#include "host/dvd.h"
#include "host/os.h"
#include "tests/support/testutil.h"

inline u8 StreamPatternByte(size_t i, int seed) { return (u8)((i * 7 + (i >> 8) + seed) & 0xFF); }

inline std::vector<u8> StreamPattern(size_t n, int seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = StreamPatternByte(i, seed);
  return v;
}

class StreamFixture : public testing::Test {
 protected:
  static constexpr u32 kHeapSize = 24u << 20;

  void SetUp() override {
    static Heap* sink = Heap_NewInMem2(16 << 20, "Stream Test Sink", 3);  // room for a game job's script manager
    ASSERT_NE(sink, nullptr);
    heap = Heap_NewInMem2(kHeapSize, "Stream Test Heap", 7);
    ASSERT_NE(heap, nullptr);
    mDepth = Mem_iPushed;
    Mem_SetHeap(sink);
    dir = Test_TempDir("stream");
    DVDHostSetInline(true);
    streamHostSetInline(true);
    ContentMgr::Create();
    CFile::Create();
    CDVD_Create(0, 0);
  }

  void TearDown() override {
    if (!heap) return;
    streamHostSetInline(true);
    DVDHostShutdown();
    DVDHostClearDriveStatus();
    DVDHostForceReadResult(0, 0);
    DVDHostSetReadDelay(0);
    DVDHostSetBadFileIsReadError(false);
    DVDHostSetReadObserver(nullptr);
    ContentMgr::mErrorCode = 0;
    while (Mem_iPushed > mDepth) Mem_SetHeap(nullptr);
    Mem_HostFailAfter(-1);
    OSHostSetReportEnabled(true);
    EXPECT_TRUE(Heap_Check(heap));
    if (!HasFailure()) Heap_Delete(heap);
  }

  void WriteDiscFile(const std::string& name, const std::vector<u8>& bytes) {
    std::string path = dir + "/" + name;
    for (size_t i = dir.size() + 1; i < path.size(); i++) {
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    }
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  void Mount() { ASSERT_TRUE(DVDHostMount(dir.c_str())); }

  // Runs fn with the private heap current.
  template <class Fn>
  auto InHeap(Fn fn) {
    HeapScope in(heap);
    return fn();
  }

  Heap* heap = nullptr;
  std::string dir;
  int mDepth = 0;
};
