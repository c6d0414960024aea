// Mesh records from big-endian bytes: the array layout with its gaps, field
// conversion, corrupt images refused, and an allocation-failure sweep over
// loading a mesh with its shadow list.

#include <bit>

#include "core/byteorder.h"
#include "tests/gfx/scene_fixture.h"
#include "tests/support/allocsweep.h"

namespace {

using namespace MeshWriter;

// Builds the valid mesh that the load tests measure or damage. Its array sizes fix the offsets
// they use: 96 bytes of positions, 96 of normals and 64 of UVs, then one 8-byte display list and
// one material. Changing the vertex count or the list moves those numbers.
MeshData EightVertexMesh() {
  MeshData d;
  d.format = 11 | (2u << 16);
  for (int i = 0; i < 8; i++) {
    d.positions.push_back({(f32)i, 1, 2});
    d.normals.push_back({0, 1, 0});
    d.uvs.push_back({0.5f, (f32)i});
  }
  d.sphere[3] = 4.5f;
  d.uvOffset[1] = 0.25f;
  Material m;
  m.type = 0x06;
  m.specularPower = 7;
  // The two entries carry different kinds of parameter: a packed colour in the first and a float
  // in the second, which is read back through Param(1).
  m.textures = {{0x0200, 0x1234, EntryColour(10, 20, 30, 40)}, {0, 0, EntryF32(0.75f)}};
  m.displayList = Bytes{0, 0, 0, 0, 0, 0, 0, 0};  // 8 bytes of NOPs
  d.materials.push_back(m);
  return d;
}

TEST(MeshLoad, ArraysFollowTheirGapsAndFieldsAreConverted) {
  HeapImage img(Write(EightVertexMesh()));
  Mesh3dData_Wii* d = Mesh3dData_Load(img.p, img.size);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->numVerts, 8u);
  EXPECT_EQ(d->format, 11u | (2u << 16));
  // Loading works in place, so the record's pointers lead into the image itself and subtracting
  // its start gives offsets within the file.
  u8* base = img.p;
  // 96 bytes of positions (a multiple of 32) take a full 32-byte gap.
  EXPECT_EQ(d->positions.get() - base, 128);
  EXPECT_EQ(d->normals.get() - base, 128 + 128);
  // The normals also take 96 bytes and a 32-byte gap, so the UVs start at 256 + 128 = 384. They
  // take 64 + 32 bytes, which puts the display lists at 480.
  EXPECT_EQ(d->uvs.get() - base, 256 + 128);
  EXPECT_EQ(d->displayLists.get() - base, 384 + 96);
  // An 8-byte display-list block is followed by 4 bytes.
  EXPECT_EQ(reinterpret_cast<u8*>(d->materials.get()) - base, 480 + 12);
  // Arrays stay big-endian for the pipeline.
  EXPECT_EQ(ReadBEF32(d->positions.get() + 12), 1.0f);
  EXPECT_EQ(d->uvOffset[1], 0.25f);
  EXPECT_EQ(d->sphere.radius, 4.5f);
  const Mesh3dMaterial* m = d->materials;
  EXPECT_EQ(m->type, 0x06u);
  EXPECT_EQ(m->specularPower, 7);
  EXPECT_EQ(m->displayListSize, 8u);
  EXPECT_EQ(m->Entries()[0].flags, 0x0200u);
  EXPECT_EQ(m->Entries()[0].param & 0xFF, 10u);  // red
  EXPECT_EQ(m->Entries()[0].param >> 24, 40u);   // alpha
  EXPECT_EQ(m->Param(1), 0.75f);
  EXPECT_EQ(m->Texture(0), nullptr);  // an id until bound
}

// Each row damages one thing in a good image. Offsets 8, 28 and 33 lie in the header, and 480 + 12
// = 492 is where the first material starts. In the last row the entry count fits the image, but
// type 0x06 needs a second entry for its specular value.
TEST(MeshLoad, CorruptImagesAreRefused) {
  Bytes good = Write(EightVertexMesh());
  struct Case {
    const char* what;
    size_t at;  // byte to change (SIZE_MAX: truncate to `value` bytes)
    u32 value;
    // Bytes to write at that offset. The truncating rows give 0, which is not read.
    int width;
  } cases[] = {
      {"too short for the header", SIZE_MAX, 100, 0},
      {"truncated before the materials", SIZE_MAX, 480 + 12 + 10, 0},
      {"vertex count past the image", 8, 0xFFFF, 2},
      {"display-list block past the image", 28, 0x100000, 4},
      {"more materials than the image holds", 33, 9, 1},
      {"material's list longer than the block", 480 + 12 + 16, 64, 4},
      {"texture entries past the image", 480 + 12 + 21, 200, 1},
      {"specular type with one texture entry", 480 + 12 + 21, 1, 1},
  };
  OSHostSetReportEnabled(false);
  for (const Case& c : cases) {
    Bytes b = good;
    if (c.at == SIZE_MAX)
      b.resize(c.value);
    else if (c.width == 1)
      b[c.at] = (u8)c.value;
    else if (c.width == 2)
      WriteBE16(&b[c.at], (u16)c.value);
    else
      WriteBE32(&b[c.at], c.value);
    HeapImage img(b);
    // The copy shows that a refusal leaves the bytes alone. A loader that converted fields before
    // it had finished checking would hand back a half-converted buffer.
    Bytes before(img.p, img.p + img.size);
    EXPECT_EQ(Mesh3dData_Load(img.p, img.size), nullptr) << c.what;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img.p)) << c.what << ": changed";
  }
  HeapImage ok(good);
  // Taking 4 off the size keeps the shifted range inside the buffer.
  EXPECT_EQ(Mesh3dData_Load(ok.p + 1, ok.size - 4), nullptr) << "misaligned";
  OSHostSetReportEnabled(true);
}

TEST(MeshLoad, InstanceColourSetsMustFitTheImage) {
  HeapImage dimg(Write(EightVertexMesh()));
  Mesh3dData_Wii* d = Mesh3dData_Load(dimg.p, dimg.size);
  ASSERT_NE(d, nullptr);
  Instance in;
  in.flags = 1;
  in.lightIds = {7};
  in.lightState = 1;  // run-time state in the file: reset with the pointer
  in.renderId = 0x10203;
  // One light is either off or on, hence two sets of 8 colours, 64 bytes in all. Cutting 4 bytes
  // later takes the last colour of the second set, and nine lights would call for 512 sets.
  in.colourSets.assign(2, std::vector<u32>(8, 0xFF0000FF));
  Bytes b = Write(in);
  {
    HeapImage img(b);
    Mesh3d_Wii* m = Mesh3d_Load(img.p, img.size, d);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->lightState, 0);
    EXPECT_EQ(m->renderId, 0x10203u);
    // The colours follow a 24-byte header and one 4-byte light id.
    EXPECT_EQ(m->colors.get() - img.p, 24 + 4);
    EXPECT_EQ(Mesh3d_NumElements(m), 8u);
    EXPECT_TRUE(Mesh3d_hasNormals(m));
  }
  OSHostSetReportEnabled(false);
  Bytes shortSets(b.begin(), b.end() - 4);
  HeapImage s(shortSets);
  EXPECT_EQ(Mesh3d_Load(s.p, s.size, d), nullptr);
  Bytes nineLights = b;
  nineLights[2] = 9;
  HeapImage n(nineLights);
  EXPECT_EQ(Mesh3d_Load(n.p, n.size, d), nullptr);
  OSHostSetReportEnabled(true);
}

TEST_F(SceneTest, IndicesPastTheArraysDrawNothing) {
  MeshData d = SceneTest_Cube(false, 0);
  // The cube has 24 vertices, so 99 is out of range while the first three vertices are valid. The
  // loader accepts this mesh, which leaves the index check to drawing, and one bad index must drop
  // the whole primitive.
  d.materials[0].displayList = DisplayList(0x80, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {99, 99, 99}});
  HeapImage img(Write(d));
  Mesh3dData_Wii* data = Mesh3dData_Load(img.p, img.size);
  ASSERT_NE(data, nullptr);
  HeapImage inst(Write(Instance{}));
  Mesh3d_Wii* m = Mesh3d_Load(inst.p, inst.size, data);
  ASSERT_NE(m, nullptr);
  OSHostSetReportEnabled(false);
  GL_PushOrtho();
  Mesh3d_Render(m);
  GL_PopOrtho();
  OSHostSetReportEnabled(true);
  for (u32 y = 0; y < GX_EFB_HEIGHT; y += 40)
    for (u32 x = 0; x < GX_EFB_WIDTH; x += 40) ASSERT_EQ(Pixel(x, y).r, 0);
}

TEST(MeshLoad, AllocationFailureSweepLeavesNoLeak) {
  Bytes data = Write(EightVertexMesh()), inst = Write(Instance{});
  ShadowMap* map = reinterpret_cast<ShadowMap*>(0x1000);  // only stored
  bool done = false;
  u32 before = 0;
  Test_AllocSweep(
      [&] {
        OSHostSetReportEnabled(false);
        // Measured inside the step, before its first allocation, so that each run is compared with
        // its own starting point. The two images are released when the step returns, ahead of the
        // check.
        before = Heap_Avail(Mem_pCore1Heap, 0);
        HeapImage dimg(data), iimg(inst);
        Mesh3dData_Wii* d = dimg.p ? Mesh3dData_Load(dimg.p, dimg.size) : nullptr;
        Mesh3d_Wii* m = d && iimg.p ? Mesh3d_Load(iimg.p, iimg.size, d) : nullptr;
        if (m) {
          ShadowMapList* list = new (std::nothrow) ShadowMapList;
          if (list) {
            // The list is attached before it is filled, so Mesh3d_Cleanup can release it even when
            // AddShadow fails halfway.
            m->shadows = list;
            done = list->AddShadow(map) && list->AddShadow(map);
          }
          Mesh3d_Cleanup(m);
        }
      },
      [&](int n, bool) {
        OSHostSetReportEnabled(true);
        EXPECT_EQ(Heap_Avail(Mem_pCore1Heap, 0), before) << "leak at failure " << n;
        EXPECT_TRUE(Heap_Check(Mem_pCore1Heap));
      },
      {.limit = 50, .until = &done});
  // Fails if the sweep used up its limit without one run getting through both AddShadow calls, in
  // which case later allocations would have gone untested.
  EXPECT_TRUE(done);
}

TEST(ShadowMapList, NodesAreReusedAcrossFrames) {
  ShadowMapList list;
  ShadowMap* a = reinterpret_cast<ShadowMap*>(0x10);
  ShadowMap* b = reinterpret_cast<ShadowMap*>(0x20);
  ASSERT_TRUE(list.AddShadow(a));
  ASSERT_TRUE(list.AddShadow(b));
  ShadowMapListNode* first = list.first;
  list.Clear();
  ASSERT_TRUE(list.AddShadow(b));
  EXPECT_EQ(list.first, first);
  EXPECT_EQ(list.first->map, b);
  EXPECT_EQ(list.count, 1u);
  // Walks by next and not by count, because count is 1 after the clear although two nodes were
  // allocated. The next pointer is read before its node is freed.
  for (ShadowMapListNode* n = list.first; n;) {
    ShadowMapListNode* next = n->next;
    Mem_Free(n);
    n = next;
  }
}

}  // namespace
