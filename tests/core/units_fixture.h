// Fixture for the stream unit tests: a stream manager over disc files the
// test writes, with the GL layer up, the game's data-set fix-ups registered
// (and the table put back after), and a baked textured triangle.
#pragma once

#include "components/datahandlers.h"
#include "core/db_fix.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/datahandlers.h"
#include "gfx/framebuffer.h"
#include "tests/core/stream_fixture.h"
#include "tools/bakelib/meshwriter.h"

// Three vertices, one material whose first stage names texId and whose
// second names none.
inline MeshWriter::MeshData UnitsTest_Triangle(u32 texId) {
  MeshWriter::MeshData d;
  for (int i = 0; i < 3; i++) {
    d.positions.push_back({(f32)i, 0.0f, 0.0f});
    d.normals.push_back({0.0f, 1.0f, 0.0f});
    d.uvs.push_back({0.0f, 0.0f});
  }
  MeshWriter::Material m;
  m.textures = {{0, texId, 0}, {0, 0, 0}};
  m.displayList = std::vector<u8>(8, 0);
  d.materials.push_back(m);
  return d;
}

class UnitsFixture : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    OSHostSetReportEnabled(false);
    ASSERT_TRUE(wiiglInit());
    // Resident records (meshes, textures, hull sets) come through the
    // data-set fix-ups.
    Dataset_HostResetFixTypes();
    Gfx_RegisterDataHandlers();
    Components_RegisterFixTypes();
  }
  // Mounts the written files and opens them: {type, file name} each.
  void Open(std::initializer_list<std::pair<u32, const char*>> files) {
    Mount();
    ASSERT_TRUE(InHeap([] { return StreamMgr::Create(8192, 6144, StreamUnitTypes_Limits()); }));
    for (const auto& f : files)
      InHeap([&] {
        StreamMgr::AddStreamFile(f.first, f.second, 100);
        return 0;
      });
    Settle();
  }
  void TearDown() override {
    InHeap([] {
      StreamMgr::Destroy();
      return 0;
    });
    wiiglHostShutdown();
    Dataset_HostResetFixTypes();
    StreamFixture::TearDown();
  }
  void Settle() {
    for (int i = 0; i < 60; i++)
      InHeap([] {
        StreamMgr::Update(0.016f);
        return 0;
      });
  }
};
