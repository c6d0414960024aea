// Baked arrays and data sets over images written by the baker's library:
// lookups (a table of cases), slots, ownership, refusal of corrupt and
// truncated images, and an allocation-failure sweep.

#include "core/dataset.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/hashcompact.h"
#include "core/streamindex.h"
#include "core/vararray.h"
#include "heaptest.h"
#include "tests/support/allocsweep.h"
#include "tools/bakelib/dataset_writer.h"

namespace {

// The + 1 bakes the terminating zero into the record, so tests can compare a found item as a C
// string and expect a size of strlen + 1, for example 4 for "one".
bake::Bytes Text(const char* s) { return bake::Bytes(s, s + strlen(s) + 1); }

u32 H(const char* name) { return (u32)Keystone::Crc32(name); }

class DatasetTest : public HeapTest {
 protected:
  // A copy of the image in the test heap (the data set may own and free it).
  u8* Load(const bake::Bytes& image, u32 extra = 0) {
    u8* p = static_cast<u8*>(Heap_AllocAlign(heap, (u32)image.size() + extra, 5));
    EXPECT_NE(p, nullptr);
    if (p) memcpy(p, image.data(), image.size());
    return p;
  }

  // A new data set over the image, made in the test heap: Dataset_NewROM's
  // result (-1 also when the record cannot be made).
  int Wrap(Dataset** ds, u8* image, u32 size) {
    // Neither call below is given a heap, so this scope decides where the record and the arrays
    // behind it are allocated. The leak checks, which read only this heap, depend on it.
    HeapScope in(heap);
    *ds = Dataset_New();
    // After a refusal *ds is still a live, empty data set that the caller must delete, and the
    // image still belongs to the caller. A result of 0 or more hands the image to the data set.
    return *ds ? Dataset_NewROM(*ds, image, size) : -1;
  }
};

// Keys 1, 4 and 7 share bucket 1 of 3; key 4 twice.
bake::Bytes LookupArray(int buckets) {
  // With three buckets the element table comes out as 3, 4 (four-a), 1, 7, 4 (four-b). Key 3 sits
  // in bucket 0, the others keep their input order in bucket 1, and bucket 2 is empty. The index
  // and order checks in VarArrayLookups rest on this layout.
  bake::ArrayOptions opt;
  opt.typeId = 9;
  opt.conversionId = 0x1234;
  opt.extra = 0xCAFE;
  opt.buckets = buckets;
  return bake::VarArrayImage(
      {{4, Text("four-a")}, {1, Text("one")}, {7, Text("seven")}, {4, Text("four-b")}, {3, Text("three")}}, opt);
}

TEST_F(DatasetTest, VarArrayLookups) {
  u8* image = Load(LookupArray(3));
  EXPECT_EQ(VarArray_ConvertionID(image), 0x1234u);
  // The 0 leaves the image with the test, which frees it itself at the end. The other tests pass 1
  // to hand it over.
  VarArray* a = VarArray_NewROM(image, 0, (u32)LookupArray(3).size());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(VarArray_NumElements(a), 5);
  EXPECT_EQ(VarArray_ConvertionID(image), 0x1234u) << "the header stays as baked";

  // The absent keys each have a neighbour to be mistaken for: 10 mod 3 is 1, the remainder shared
  // by 1, 4 and 7, and 0 mod 3 is 0, the remainder of 3.
  struct Case {
    u32 key;
    const char* first;  // null: absent
    int all;
  } cases[] = {{4, "four-a", 2}, {1, "one", 1}, {7, "seven", 1}, {3, "three", 1}, {10, nullptr, 0}, {0, nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A value no item size here equals, so the check below can tell that a failed lookup left aux
    // unwritten.
    u32 aux = 99;
    const char* found = static_cast<const char*>(VarArray_Find(a, c.key, &aux));
    if (!c.first) {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(aux, 99u);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found, c.first);
      // aux receives the item's baked size, terminator included: 7 for "four-a".
      EXPECT_EQ(aux, strlen(c.first) + 1);
    }
    void* out[4];
    u32 index[4];
    ASSERT_EQ(VarArray_FindAll(a, c.key, 4, out, index), c.all);
    // out and index are filled in parallel. Reading each index back through VarArray_Element must
    // give the same pointer and key; for key 4 the indices are 1 and 4.
    for (int k = 0; k < c.all; k++) {
      u32 key = 0;
      EXPECT_EQ(VarArray_Element(a, (int)index[k], &key, nullptr), out[k]);
      EXPECT_EQ(key, c.key);
    }
  }
  void* out[2];
  EXPECT_EQ(VarArray_FindAll(a, 4, 1, out, nullptr), 1) << "at most max";
  EXPECT_STREQ(static_cast<const char*>(out[0]), "four-a");
  EXPECT_EQ(VarArray_FindAll(a, 4, 0, out, nullptr), 0);

  // FindNext walks the element table (grouped by bucket) in order.
  int i = 0;
  // FindNext has to leave i past each hit, or this loop would not end. The hits are elements 1 and
  // 4, and the last call finds nothing and leaves i at 5, the element count.
  std::vector<std::string> walk;
  while (const char* s = static_cast<const char*>(VarArray_FindNext(a, &i, 4, nullptr))) walk.push_back(s);
  EXPECT_EQ(walk, (std::vector<std::string>{"four-a", "four-b"}));
  EXPECT_EQ(i, 5);
  i = -3;
  // Key 3 is element 0, the one element that a scan starting any later would miss.
  EXPECT_NE(VarArray_FindNext(a, &i, 3, nullptr), nullptr) << "a negative start scans from 0";

  EXPECT_EQ(VarArray_Element(a, -1, nullptr, nullptr), nullptr);
  EXPECT_EQ(VarArray_Element(a, 5, nullptr, nullptr), nullptr);

  // Call in table order, stopping when the callback returns 0.
  std::vector<u32> keys;
  // The callback returns 0 at key 7, which is element 3, so the second key 4 at element 4 is never
  // visited.
  VarArray_Call(
      a,
      [](void*, u32 key, u32, void* user) {
        static_cast<std::vector<u32>*>(user)->push_back(key);
        return key == 7 ? 0 : 1;
      },
      &keys);
  EXPECT_EQ(keys, (std::vector<u32>{3, 4, 1, 7}));

  // The index is in host order now.
  const HashCompact* hc = reinterpret_cast<const HashCompact*>(image + 32);
  // The index is converted in place, so it can be read straight from the image behind the 32-byte
  // array header. Its size is a 32-byte header, 3 bucket starts of 4 bytes and 5 elements of 12
  // bytes, 124 - 20 = 104 bytes.
  EXPECT_EQ(HashCompact_Size(hc), 3u);
  EXPECT_EQ(HashCompact_NumElements(hc), 5u);
  EXPECT_EQ(HashCompact_Sizeof(hc), 32u + 12 + 60);
  EXPECT_EQ(static_cast<HashCompactElement*>(HashCompact_Element(hc, 0))->key, 3u);

  VarArray_Delete(a);
  Heap_Free(image);
}

// Without buckets the keyed lookups report nothing, even for a key that is present, while access
// by position and the linear scan still work.
TEST_F(DatasetTest, HashCompactWithoutBuckets) {
  bake::Bytes bytes = LookupArray(0);
  u8* image = Load(bytes);
  VarArray* a = VarArray_NewROM(image, 1, (u32)bytes.size());
  ASSERT_NE(a, nullptr);
  void* out[2];
  EXPECT_EQ(VarArray_Find(a, 4, nullptr), nullptr);
  EXPECT_EQ(VarArray_FindAll(a, 4, 2, out, nullptr), 0);
  int i = 0;
  EXPECT_NE(VarArray_FindNext(a, &i, 4, nullptr), nullptr) << "the table scan needs no index";
  EXPECT_NE(VarArray_Element(a, 2, nullptr, nullptr), nullptr);
  VarArray_Delete(a);  // owns: frees the image
  // The heap is back to its full size only if the delete released both the array object and the
  // image.
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
}

TEST_F(DatasetTest, IndexOnlyArrayGivesDataAreaOffsets) {
  bake::ArrayOptions opt;
  opt.alignLog2 = 7;
  bake::Bytes full = bake::VarArrayImage({{1, bake::Bytes(300, 1)}, {2, bake::Bytes(5, 2)}}, opt);
  // The word at byte 28 holds the size of the header and index together. Here that is 32 + 32 + 2
  // bucket starts of 4 + 2 elements of 12, which makes 96 bytes.
  u32 headerAndIndex = ReadBE32(full.data() + 28);
  u8* image = Load(bake::Bytes(full.begin(), full.begin() + headerAndIndex));
  EXPECT_EQ(VarArray_NewROM(image, 0, headerAndIndex), nullptr) << "items are missing";
  // The same bytes that VarArray_NewROM refuses are accepted here, because this form does not ask
  // for the items to be present. The earlier refusal left the image with the test, so it can be
  // used again.
  VarArray* a = VarArray_NewROMIndex(image, 1, headerAndIndex);
  ASSERT_NE(a, nullptr);
  u32 aux = 0;
  // These pointers are only addresses, as the loaded image ends before the data area. They may be
  // subtracted but not read through.
  u8* second = static_cast<u8*>(VarArray_Find(a, 2, &aux));
  u8* first = static_cast<u8*>(VarArray_Find(a, 1, nullptr));
  EXPECT_EQ(aux, 5u);
  EXPECT_EQ(first - image, 128) << "data area rounded up to 128";
  // The first item's 300 bytes are padded to the next multiple of 128, which is 384.
  EXPECT_EQ(second - first, 384);
  VarArray_Delete(a);
}

bake::Bytes SampleDataset() {
  // Type 9 appears twice so that one array replaces the other in its slot, and the later one holds
  // the same key twice to give FindAll two matches.
  return bake::DatasetImage({
      {0, {{H("tex_a"), Text("texture a")}, {H("tex_b"), Text("texture b")}}},
      {3, {{H("mesh"), Text("mesh record")}}},
      {9, {{H("track"), Text("first tracks")}}},
      {6, {{H("hull"), Text("hull set")}}},
      {9, {{H("track"), Text("second tracks")}, {H("track"), Text("second again")}}},
  });
}

TEST_F(DatasetTest, DatasetSlotsAndOwnership) {
  bake::Bytes bytes = SampleDataset();
  u8* image = Load(bytes);
  EXPECT_TRUE(Data_isDataset(image));
  Dataset* ds;
  // The result counts the arrays in the image, including the type-9 array that a later one
  // replaces. Five arrays therefore give 5 although only four slots are filled.
  ASSERT_EQ(Wrap(&ds, image, (u32)bytes.size()), 5);

  EXPECT_STREQ(static_cast<const char*>(Dataset_Find(ds, 0, H("tex_b"))), "texture b");
  EXPECT_STREQ(static_cast<const char*>(Dataset_GetMesh3d(ds, H("mesh"))), "mesh record");
  EXPECT_STREQ(static_cast<const char*>(Dataset_GetICS(ds, H("hull"))), "hull set");
  // The key exists, but in the mesh slot. A lookup must not spill over into other slots.
  EXPECT_EQ(Dataset_GetICS(ds, H("mesh")), nullptr);
  EXPECT_EQ(Dataset_Find(ds, 13, H("track")), nullptr) << "empty slot";
  EXPECT_EQ(Dataset_Find(ds, 24, H("track")), nullptr);
  EXPECT_EQ(Dataset_Find(ds, -1, H("track")), nullptr);
  EXPECT_STREQ(static_cast<const char*>(Dataset_Find(ds, 9, H("track"))), "second tracks") << "the later type-9 array";
  void* out[4];
  // Two matches and not three: the replaced array's "first tracks" has the same key but is no
  // longer reachable.
  ASSERT_EQ(Dataset_FindAll(ds, 9, H("track"), 4, out), 2);
  EXPECT_STREQ(static_cast<const char*>(out[1]), "second again");
  EXPECT_EQ(Dataset_FindAll(ds, 13, H("track"), 4, out), 0);

  // Linked in a list: delete unlinks it, frees every array and the image.
  List_t list;
  List_Init(&list);
  // The list node is embedded in the data set, so the delete has to unlink it before the memory
  // goes or the list would keep a dangling node.
  List_AddTail(&list, &ds->links);
  Dataset_Delete(ds);
  EXPECT_TRUE(List_IsEmpty(&list));
  EXPECT_EQ(Heap_Avail(heap, 0), kSize) << "the replaced type-9 array is freed too";
}

TEST_F(DatasetTest, NotADataset) {
  bake::Bytes bytes = bake::VarArrayImage({{1, Text("x")}});  // no "vaps"
  u8* image = Load(bytes);
  EXPECT_FALSE(Data_isDataset(image));
  // A refusal is expected here, so its report is kept out of the test output.
  OSHostSetReportEnabled(false);
  Dataset* ds;
  EXPECT_EQ(Wrap(&ds, image, (u32)bytes.size()), -1);
  Dataset_Delete(ds);
  Heap_Free(image);
}

// Each corruption is written into a good image; every one is refused with
// the image left as it was and nothing allocated.
TEST_F(DatasetTest, CorruptImagesAreRefused) {
  const bake::Bytes good = SampleDataset();
  const u32 topIndex = 32;
  // Header, index header, 5 bucket starts and 5 elements take 32 + 32 + 20 + 60 = 144 bytes,
  // already a multiple of 16, so the data area begins at byte 144.
  const u32 topData = (ReadBE32(good.data() + 28) + 15) & ~15u;
  // The first inner array (type 0) sits at the start of the top data area.
  const u32 inner = topData;
  // Each case overwrites one big-endian word at byte offset at. The index starts with bucket
  // count, element count, bucket table offset, element table offset and element size, with both
  // offsets counted from the index start. Its bucket starts follow at + 32 and here read 0, 1, 2,
  // 2, 3, so writing 0 at + 40 makes the third fall below the second. An element holds its key,
  // size and offset in that order.
  struct Case {
    const char* what;
    u32 at;
    u32 value;
    // 0 can mark "no second word" because no case needs to write its second word at the start of
    // the image.
    u32 at2 = 0;  // a second word when not 0
    u32 value2 = 0;
  } cases[] = {
      {"count above the index's", 8, 6},
      {"data alignment 32", 12, 32 << 16},
      {"header and index size short", 28, 32},
      {"header and index size past the end", 28, 0x100000},
      {"element size below 12", topIndex + 16, 8},
      {"element size not a multiple of 4", topIndex + 16, 13},
      {"bucket table outside", topIndex + 8, 0x7FFFFFF0},
      {"element table outside", topIndex + 12, 0x10000},
      {"element table misaligned", topIndex + 12, 34},
      {"bucket start past N", topIndex + 32, 6},
      {"bucket starts decreasing", topIndex + 40, 0},
      {"huge bucket count", topIndex, 0x40000000},
      {"item outside the image", topIndex + 32 + 20 + 8, 0x7FFFFFFF},
      {"item size outside the image", topIndex + 32 + 20 + 4, 0xFFFFFFF0},
      {"inner type id 24", inner + 20, 24},
      {"inner item outside its array", inner + 32 + 32 + 8 + 8, 4096},
      // Element 1 (the type-6 array) made to name element 0's array.
      {"inner arrays overlap", topIndex + 32 + 20 + 12 + 8, 0, topIndex + 32 + 20 + 12 + 4,
       ReadBE32(good.data() + topIndex + 32 + 20 + 4)},
  };
  OSHostSetReportEnabled(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so corruptions do not add up and each refusal has a single
    // cause.
    bake::Bytes bad = good;
    WriteBE32(bad.data() + c.at, c.value);
    if (c.at2) WriteBE32(bad.data() + c.at2, c.value2);
    u8* image = Load(bad);
    // Taken after the image is loaded, so the comparison below covers only what the data set
    // allocated.
    u32 before = Heap_Avail(heap, 0);
    Dataset* ds;
    EXPECT_EQ(Wrap(&ds, image, (u32)bad.size()), -1);
    // The comparison is with the corrupted bytes as loaded: a refused image must not be left
    // partly converted to host order.
    EXPECT_EQ(memcmp(image, bad.data(), bad.size()), 0) << "untouched";
    EXPECT_EQ(Dataset_Find(ds, 0, H("tex_a")), nullptr);
    Dataset_Delete(ds);
    EXPECT_EQ(Heap_Avail(heap, 0), before) << "nothing left allocated";
    Heap_Free(image);
  }
}

TEST_F(DatasetTest, TruncatedAndFlippedImagesNeverCrash) {
  const bake::Bytes good = SampleDataset();
  OSHostSetReportEnabled(false);
  // Every truncation of the image is refused.
  for (u32 n = 0; n < good.size(); n++) {
    // The whole image is loaded and only the size passed on is short, so a reader that ignored the
    // size would find good data and wrongly succeed.
    u8* image = Load(good);
    Dataset* ds;
    ASSERT_EQ(Wrap(&ds, image, n), -1) << n;
    Dataset_Delete(ds);
    Heap_Free(image);
  }
  // Every single-byte change is either refused or gives lookups that stay
  // inside the image.
  for (u32 at = 0; at < good.size(); at++) {
    bake::Bytes bad = good;
    // The mask is not zero, so each byte really changes; a zero byte becomes 0x41.
    bad[at] ^= 0x41;
    u8* image = Load(bad);
    Dataset* ds;
    // Ownership depends on the result: a data set that was made frees the image in its delete,
    // while after a refusal the test has to free it.
    if (Wrap(&ds, image, (u32)bad.size()) >= 0) {
      for (int slot = 0; slot < DATASET_NUM_SLOTS; slot++) {
        void* out[8];
        int n = Dataset_FindAll(ds, slot, H("track"), 8, out);
        for (int k = 0; k < n; k++) EXPECT_TRUE(out[k] >= image && out[k] < image + bad.size());
        if (VarArray* a = ds->slots[slot])
          for (int i = 0; i < VarArray_NumElements(a); i++) {
            u32 aux = 0;
            u8* item = static_cast<u8*>(VarArray_Element(a, i, nullptr, &aux));
            // An item may end exactly at the end of the image, hence <= for the end and not <.
            EXPECT_TRUE(item >= image && item + aux <= image + bad.size());
          }
      }
    } else {
      Heap_Free(image);
    }
    Dataset_Delete(ds);  // frees the image when it was taken
  }
  EXPECT_EQ(Heap_Avail(heap, 0), kSize);
}

TEST_F(DatasetTest, AllocationFailureSweep) {
  const bake::Bytes good = SampleDataset();
  OSHostSetReportEnabled(false);
  // The image of every run is loaded before its failure is armed.
  u8* image = Load(good);
  Dataset* ds = nullptr;
  // Runs the load again and again with a different allocation failing, until a run in which none
  // fails. The result of Wrap arrives in the callback as made.
  int n = Test_AllocSweep([&] { return Wrap(&ds, image, (u32)good.size()); },
                          [&](int n, bool hit, int made) {
                            if (made >= 0) {
                              EXPECT_STREQ(static_cast<const char*>(Dataset_Find(ds, 3, H("mesh"))), "mesh record");
                            } else {
                              // The image is good, so an armed failure is the only accepted reason
                              // for a refusal.
                              EXPECT_TRUE(hit);
                              Heap_Free(image);
                            }
                            Dataset_Delete(ds);
                            ASSERT_EQ(Heap_Avail(heap, 0), kSize) << "leak after failure " << n;
                            ASSERT_TRUE(Heap_Check(heap));
                            // A hit means that another run follows, and this run's image is
                            // already gone, freed either above or by the delete. The final run
                            // needs no new one.
                            if (hit) image = Load(good);
                          });
  EXPECT_EQ(n, 1 + 1 + 1 + 5) << "record, span scratch, top array, five inner arrays";
}

TEST(DatasetName, GenNameJoinsAndCuts) {
  char out[8];
  Dataset_GenName(out, sizeof out, "ab", "cd", "ef");
  EXPECT_STREQ(out, "abcdef");
  Dataset_GenName(out, sizeof out, "levels/", "city", ".wii");
  // Eight bytes hold seven characters and the terminator. "levels/" fills them exactly, so nothing
  // of the other two parts fits.
  EXPECT_STREQ(out, "levels/");
  Dataset_GenName(out, 1, "a", "b", "c");
  EXPECT_STREQ(out, "");
  // A null part adds nothing to the name.
  Dataset_GenName(out, sizeof out, nullptr, "x", nullptr);
  EXPECT_STREQ(out, "x");
}

}  // namespace

namespace {

// One reader of the index format: the data sets' check and the stream
// files' view accept and refuse the same images.
TEST(HashCompactImageTest, DataSetsAndStreamFilesReadIndexesAlike) {
  auto index = [](u32 buckets, u32 count, u32 bucketOffset, u32 elementOffset, u32 elementSize,
                  std::vector<u32> starts) {
    // The 16 spare bytes matter for the case with the element table at 44. Its table ends at 44 +
    // 36 = 80, inside the 92-byte buffer but past the 32 + 8 + 36 = 76 bytes of the index itself,
    // and it must still be refused.
    std::vector<u8> b(32 + 4 * buckets + count * elementSize + 16, 0);
    const u32 header[5] = {buckets, count, bucketOffset, elementOffset, elementSize};
    for (int i = 0; i < 5; i++) WriteBE32(&b[4 * i], header[i]);
    // The bound keeps a deliberately wrong bucket offset from writing outside the vector.
    for (u32 i = 0; i < starts.size() && bucketOffset + 4 * i + 4 <= b.size(); i++)
      WriteBE32(&b[bucketOffset + 4 * i], starts[i]);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<u8> image;
    bool sound;
  } cases[] = {
      {"sound", index(2, 3, 32, 40, 12, {0, 2}), true},
      {"no buckets", index(0, 0, 32, 32, 12, {}), true},
      {"element size below three words", index(1, 1, 32, 36, 8, {0}), false},
      {"tables overlap", index(2, 3, 32, 36, 12, {0, 2}), false},
      {"bucket starts fall", index(2, 3, 32, 40, 12, {2, 1}), false},
      {"bucket start past the elements", index(2, 3, 32, 40, 12, {0, 4}), false},
      {"element table past the index", index(2, 3, 32, 44, 12, {0, 2}), false},
      {"table off its word", index(2, 3, 34, 42, 12, {0, 2}), false},
  };
  OSHostSetReportEnabled(false);
  for (Case& c : cases) {
    StreamHash h;
    EXPECT_EQ(c.sound, HashCompact_CheckROM(c.image.data(), (u32)c.image.size())) << c.what;
    // Both readers get the same buffer, so this check also relies on the first having left the
    // bytes in baked order.
    EXPECT_EQ(c.sound, StreamHash_Open(&h, c.image.data(), (u32)c.image.size())) << c.what;
  }
  // The switch is global and a plain TEST has no fixture to set it back.
  OSHostSetReportEnabled(true);
}

}  // namespace
