// Animated textures: frame timing, a frame whose texture is missing, one
// record per name, the run switch, frame objects deleted while shown, and
// the records and frame units freed with the streaming manager.

#include "gfx/texanim.h"

#include <cstring>

#include "core/brixheap.h"
#include "core/streammgr.h"
#include "core/streamunittypes.h"
#include "gfx/texobj.h"
#include "tests/core/units_fixture.h"
#include "tests/gfx/gl_fixture.h"
#include "tools/bakelib/streamwriter.h"
#include "tools/bakelib/texwriter.h"

namespace {

struct Tex {
  explicit Tex(const TexRomDesc& d) {
    std::vector<u8> bytes = TexWriter_Build(d, std::vector<u8>(192, 0));
    size = (u32)bytes.size();
    mem = static_cast<u8*>(Heap_AllocAlign(Mem_pCore2Heap, size, 5));
    memcpy(mem, bytes.data(), size);
  }
  ~Tex() { Heap_Free(mem); }
  TexRom* rom() const { return reinterpret_cast<TexRom*>(mem); }
  u8* mem;
  u32 size;
};

TexRomDesc Plain() {
  TexRomDesc d;
  d.formatWord = 0x11810000u;  // I8
  d.width = d.height = 8;
  return d;
}

TexRomDesc Animated() {
  TexRomDesc d = Plain();
  d.frameIds[0] = 0x601;
  d.frameIds[1] = 0x602;
  d.frameTimes[0] = 0.5f;
  d.frameTimes[1] = 0.5f;
  d.baseTime = 1.0f;
  return d;
}

class TexAnimTest : public GLTest {
 protected:
  void TearDown() override {
    TexAnimMgr::Destroy();
    GLTest::TearDown();
  }
  // The frame the base name shows: 0 for its own image, else the frame's id.
  static u32 Shown(u32 base) {
    TextureObject_t* o = _glTextureManager_Find(base);
    return o && o->redirect ? o->redirect->name : 0;
  }
};

TEST_F(TexAnimTest, CyclesBaseAndFramesOnTheFirstUpdatePastEachTime) {
  Tex f1(Plain()), f2(Plain()), base(Animated());
  GL_AddTexRom(f1.rom(), 0x601);
  GL_AddTexRom(f2.rom(), 0x602);
  GL_AddTexRom(base.rom(), 0x600);
  TexRomAnimHelper* a = TexAnimMgr::FindAnim(0x600);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->frameCount, 3);
  // Steps of 0.25 s: the base image holds 1 s (changes on the 5th step),
  // each frame 0.5 s (changes on the 3rd step after).
  const u32 expect[] = {0, 0, 0, 0, 0x601, 0x601, 0x601, 0x602, 0x602, 0x602, 0, 0};
  for (u32 want : expect) {
    TexAnimMgr::Update(0.25f, 1);
    EXPECT_EQ(Shown(0x600), want);
  }
  GL_RemoveTex(base.rom(), 0x600);
  EXPECT_EQ(TexAnimMgr::FindAnim(0x600), nullptr);
  GL_RemoveTex(f1.rom(), 0x601);
  GL_RemoveTex(f2.rom(), 0x602);
}

TEST_F(TexAnimTest, MissingFrameHoldsThePreviousFrameUntilItsTimePassesAgain) {
  Tex f1(Plain()), base(Animated());
  GL_AddTexRom(f1.rom(), 0x601);
  GL_AddTexRom(base.rom(), 0x600);
  TexAnimMgr::Update(1.5f, 1);
  EXPECT_EQ(Shown(0x600), 0x601u);
  TexAnimMgr::Update(0.6f, 1);  // frame 2 is not resident
  EXPECT_EQ(Shown(0x600), 0x601u);
  EXPECT_EQ(TexAnimMgr::FindAnim(0x600)->currentFrame, 1);
  Tex f2(Plain());
  GL_AddTexRom(f2.rom(), 0x602);
  TexAnimMgr::Update(0.3f, 1);  // 0.3 s since the last try: not yet
  EXPECT_EQ(Shown(0x600), 0x601u);
  TexAnimMgr::Update(0.3f, 1);
  EXPECT_EQ(Shown(0x600), 0x602u);
  GL_RemoveTex(base.rom(), 0x600);
  GL_RemoveTex(f1.rom(), 0x601);
  GL_RemoveTex(f2.rom(), 0x602);
}

TEST_F(TexAnimTest, SameNameTwiceKeepsOneRecordAndRunZeroChangesNothing) {
  Tex f1(Plain()), base(Animated());
  GL_AddTexRom(f1.rom(), 0x601);
  GL_AddTexRom(base.rom(), 0x600);
  TexRomAnimHelper* a = TexAnimMgr::FindAnim(0x600);
  GL_AddTexRom(base.rom(), 0x600);
  EXPECT_EQ(TexAnimMgr::FindAnim(0x600), a);
  TexAnimMgr::Update(5.0f, 0);
  EXPECT_EQ(a->time, 0.0f);
  EXPECT_EQ(Shown(0x600), 0u);
  GL_RemoveTex(base.rom(), 0x600);
  EXPECT_EQ(TexAnimMgr::FindAnim(0x600), nullptr);
  TexAnimMgr::RemoveTexRom(0x600);  // a second removal does nothing
  GL_RemoveTex(f1.rom(), 0x601);
}

TEST_F(TexAnimTest, DeletingTheShownFrameLeavesTheBaseImage) {
  Tex f1(Plain()), base(Animated());
  GL_AddTexRom(f1.rom(), 0x601);
  GL_AddTexRom(base.rom(), 0x600);
  TexAnimMgr::Update(1.5f, 1);
  ASSERT_EQ(Shown(0x600), 0x601u);
  GL_RemoveTex(f1.rom(), 0x601);
  EXPECT_EQ(Shown(0x600), 0u);
  // The base object loads its own image (under ASan a stale redirect faults).
  TextureObject_t* o = _glTextureManager_Find(0x600);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Flush(), 1);
  EXPECT_EQ(o->image, TexRom_MipMapImage(base.rom(), 0));
  GL_RemoveTex(base.rom(), 0x600);
}

class TexAnimStreamTest : public UnitsFixture {};

TEST_F(TexAnimStreamTest, StreamMgrDestroyFreesRecordsAndFrameUnits) {
  std::vector<u8> frame = TexWriter_Build(Plain(), std::vector<u8>(192, 0));
  WriteDiscFile("city_t.wii",
                bake::StreamFile(
                    {{0x600, TexWriter_Build(Animated(), std::vector<u8>(192, 0))}, {0x601, frame}, {0x602, frame}}));
  u32 blocks = Heap_HostNumBlocks(heap);
  Open({{TexRomStr::kType, "city_t"}});
  TexRomStr* unit = InHeap([] { return TexRomStr::Create(0x600, 0, 0); });
  ASSERT_NE(unit, nullptr);
  Settle();
  TexRomAnimHelper* a = TexAnimMgr::FindAnim(0x600);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->streams[1], nullptr);
  ASSERT_NE(a->streams[2], nullptr);
  InHeap([] {
    TexAnimMgr::Update(1.5f, 1);
    return 0;
  });
  EXPECT_NE(_glTextureManager_Find(0x600)->redirect, nullptr) << "frame 1 is resident and shown";
  InHeap([] {
    StreamMgr::Destroy();
    return 0;
  });
  EXPECT_EQ(TexAnimMgr::mpMgr, nullptr);
  EXPECT_EQ(Heap_HostNumBlocks(heap), blocks) << "no animation record, table or unit is left";
  EXPECT_FALSE(glIsTexture(0x601));
  EXPECT_FALSE(glIsTexture(0x602));
}

}  // namespace
