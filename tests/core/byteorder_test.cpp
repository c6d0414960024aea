// Big-endian field helpers.

#include "core/byteorder.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteOrder, ReadsAndWritesKnownByteStrings) {
  struct Case {
    u8 bytes[4];
    u32 value32;
    u16 value16;  // of the first two bytes
  };
  // Rows with a first byte of 0x80 or 0xFF set the top bit, so a read that sign-extended a byte or
  // shifted it wrongly would miss the expected unsigned value.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x00}, 0x00000000u, 0x0000}, {{0x12, 0x34, 0x56, 0x78}, 0x12345678u, 0x1234},
      {{0x1B, 0xAD, 0xBA, 0xBE}, 0x1BADBABEu, 0x1BAD}, {{0x80, 0x00, 0xDE, 0xAD}, 0x8000DEADu, 0x8000},
      {{0xFF, 0xFF, 0xFF, 0xFE}, 0xFFFFFFFEu, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadBE32(c.bytes), c.value32);
    EXPECT_EQ(ReadBE16(c.bytes), c.value16);
    u8 out[4] = {};
    WriteBE32(out, c.value32);
    EXPECT_EQ(memcmp(out, c.bytes, 4), 0);
    WriteBE16(out, c.value16);
    EXPECT_EQ(memcmp(out, c.bytes, 2), 0);
  }
  const u8 neg[2] = {0xFF, 0xFE};
  // The bytes form 0xFFFE, 65534 unsigned; as a signed 16-bit value that is 65534 - 65536 = -2.
  EXPECT_EQ(ReadBES16(neg), -2);
}

TEST(ByteOrder, FloatsAndUnalignedFields) {
  struct Case {
    u8 bytes[4];
    f32 value;
  };
  // Exact equality works because each pattern is the literal's own encoding: 0xC0000000 has the
  // sign set, exponent 128 - 127 = 1 and no fraction, so -2.0.
  const Case cases[] = {{{0x3F, 0x80, 0x00, 0x00}, 1.0f},
                        {{0xC0, 0x00, 0x00, 0x00}, -2.0f},
                        {{0x42, 0xF6, 0xE9, 0x79}, 123.456f},
                        {{0x00, 0x00, 0x00, 0x00}, 0.0f}};
  // Nine bytes leave room for an 8-byte double at offset 1.
  u8 buffer[9];
  for (const Case& c : cases) {
    memcpy(buffer + 1, c.bytes, 4);  // odd address
    EXPECT_EQ(ReadBEF32(buffer + 1), c.value);
    u8 out[5];
    WriteBEF32(out + 1, c.value);
    EXPECT_EQ(memcmp(out + 1, c.bytes, 4), 0);
  }
  WriteBEF64(buffer + 1, 0.1);
  EXPECT_EQ(ReadBEF64(buffer + 1), 0.1);
  WriteBE64(buffer, 0x0102030405060708ull);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[7], 8);
}

}  // namespace
