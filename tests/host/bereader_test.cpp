// The bounded big-endian reader: reads in order, a failed read that sticks
// and is reported once, sub-blocks and seeks.

#include "host/bereader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A small fixed block is read through the reader to check values, cursor, error state and the text
// sent to stderr. Its bytes serve several views: 0x12345678 at offset 0, the float 1.0 at 4, the
// signed 16-bit value -2 at 8 and a lone 0xAB at 10. Failure is state kept by the reader, so tests
// that provoke it capture stderr first and use a new reader.
const u8 kBlock[] = {0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0x00, 0x00, 0xFF, 0xFE, 0xAB};

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST(BEReader, ReadsFieldsInOrderAndStopsAtTheEnd) {
  HostBEReader r(kBlock, sizeof kBlock, "Block");
  EXPECT_EQ(r.U16(), 0x1234u);
  EXPECT_EQ(r.U16(), 0x5678u);
  EXPECT_EQ(r.F32(), 1.0f);
  EXPECT_EQ(r.S16(), -2);
  // 2 + 2 + 4 + 2 = 10 of the 11 bytes are consumed, so one more fits and two do not.
  EXPECT_TRUE(r.Has(1));
  EXPECT_FALSE(r.Has(2));
  EXPECT_EQ(r.U8(), 0xABu);
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_TRUE(r.Ok());
  r.Seek(0);
  EXPECT_EQ(r.U32(), 0x12345678u);
  // Bytes hands back a pointer into the block itself, not a copy.
  EXPECT_EQ(r.Bytes(4), kBlock + 4);
  r.Seek(sizeof kBlock);  // the end itself is a place
  EXPECT_TRUE(r.Ok());
}

// Every kind of short read fails, returns zero, keeps the cursor, and the
// failure sticks (a later read that would fit also gives zero); one report.
TEST(BEReader, AFailedReadSticksAndIsReportedOnce) {
  struct Case {
    const char* what;
    void (*read)(HostBEReader&);
  };
  // Each case starts at offset 8 with 3 bytes left. The skip and the sub-block use sizes near
  // 2^64: 8 + (2^64 - 1) wraps to 7 and 8 + (2^64 - 5) wraps to 3, so a bounds check that merely
  // added them would let both through.
  const Case cases[] = {
      {"u32", [](HostBEReader& r) { EXPECT_EQ(r.U32(), 0u); }},
      {"u64", [](HostBEReader& r) { EXPECT_EQ(r.U64(), 0u); }},
      {"f32", [](HostBEReader& r) { EXPECT_EQ(r.F32(), 0.0f); }},
      {"bytes", [](HostBEReader& r) { EXPECT_EQ(r.Bytes(4), nullptr); }},
      {"skip", [](HostBEReader& r) { r.Skip(~0ull); }},
      {"seek", [](HostBEReader& r) { r.Seek(sizeof kBlock + 1); }},
      {"sub", [](HostBEReader& r) { EXPECT_FALSE(r.Sub(8, ~0ull - 4).Ok()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostBEReader r(kBlock, sizeof kBlock, "Block");
    r.Seek(8);
    testing::internal::CaptureStderr();
    c.read(r);
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.Offset(), 8u);
    EXPECT_EQ(r.U8(), 0u) << "a read that would fit after a failure";
    EXPECT_EQ(r.Bytes(0), nullptr);
    r.Fail("a check on what it read");
    // A reader that has failed gives out only failed sub-blocks, even for a range that lies inside
    // the block.
    EXPECT_FALSE(r.Sub(0, 1).Ok());
    std::string err = testing::internal::GetCapturedStderr();
    // The failed read is reported, but neither the later reads nor the explicit Fail may add a
    // second line.
    EXPECT_EQ(Count(err, "Block - Error"), 1) << err;
  }
}

TEST(BEReader, FailGivesItsReasonOnce) {
  HostBEReader r(kBlock, sizeof kBlock, "Loader");
  testing::internal::CaptureStderr();
  // Fail returns false, so a loader can report and return in one statement.
  EXPECT_FALSE(r.Fail("count out of range"));
  r.U32();
  EXPECT_FALSE(r.Fail("a second reason"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loader - Error, count out of range\n");
  // A refusal with no reader at hand takes the same form.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(HostBEReader::Refuse("Loader", "image %u: %s", 3u, "no palette"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loader - Error, image 3: no palette\n");
}

TEST(BEReader, SubBlocksAreBoundedByTheirOwnSize) {
  HostBEReader r(kBlock, sizeof kBlock, "Block");
  HostBEReader sub = r.Sub(4, 4, "Float");
  EXPECT_EQ(sub.F32(), 1.0f);
  testing::internal::CaptureStderr();
  // The float used up all 4 bytes of the sub-block, so this read fails although the parent has 3
  // bytes beyond it.
  EXPECT_EQ(sub.U8(), 0u) << "the byte after the sub-block lies in the parent, not in the sub-block";
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Float - Error"), std::string::npos) << err;
  EXPECT_TRUE(r.Ok()) << "a sub-block's failure is its own";
  r.Seek(8);
  // Rest covers offsets 8 to 10 and keeps the parent's name, as none is given.
  HostBEReader rest = r.Rest();
  EXPECT_EQ(rest.Size(), 3u);
  EXPECT_EQ(rest.U16(), 0xFFFEu);
  EXPECT_STREQ(rest.Name(), "Block");
}

TEST(BEReader, NullDataIsAnEmptyBlock) {
  HostBEReader r(nullptr, 100, "Null");
  // The stated size of 100 is ignored when the pointer is null, so zero bytes still fit but a
  // one-byte read fails.
  EXPECT_EQ(r.Size(), 0u);
  EXPECT_TRUE(r.Has(0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.U8(), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.Ok());
}

}  // namespace
