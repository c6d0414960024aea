// Fixture for tests that load through the file database: the streaming
// fixture's disc folder and private heap, the job managers, and frames of
// the database's job. Files written go on the disc at the next Mount(). The
// database goes at the end of each test.
#pragma once

#include "core/db.h"
#include "core/job.h"
#include "tests/core/stream_fixture.h"

class DBFixture : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    JobLib_EnsureManagers();
  }
  void TearDown() override {
    DB_Delete();
    StreamFixture::TearDown();
  }
  bool NewDB(DBFixupFn fixup, DBFixdownFn fixdown) {
    return InHeap([&] { return DB_New(fixup, fixdown); });
  }
  static void Frames(int n) {
    for (int i = 0; i < n; i++) JobLib_ExecuteUpdateJobs(1.0f / 60);
  }
  // Frames until nothing is pending; the number it took.
  static int RunUntilDone(int limit = 100) {
    int n = 0;
    for (; DB_Pending() > 0 && n < limit; n++) Frames(1);
    return n;
  }
};

// What a load callback was given. Data sets stay the database's; raw data
// is copied and freed.
struct DBLoad {
  int status = 0;
  int calls = 0;
  void* data = nullptr;

  static void CB(Database*, void* data, u32, void* user, int status) {
    DBLoad* l = static_cast<DBLoad*>(user);
    l->status = status;
    l->calls++;
    l->data = data;
  }
};
