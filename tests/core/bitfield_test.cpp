// Bit-field strings: parsing word lists and codes into masks and back.

#include "core/bitfield.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const char* kNames[] = {"solid", "water", "trigger"};

TEST(BitField, ParsesWordLists) {
  struct Case {
    const char* text;
    int bits;
  };
  // Case does not matter and only whole words count, split at spaces, commas and bars:
  // "Solid|water, Trigger" gives 1 + 2 + 4 = 7, while "wat" and "waterx" both miss "water".
  const Case cases[] = {
      {"Solid|water, Trigger", 7}, {"solid||foo", 1}, {"", 0}, {" , |", 0}, {"TRIGGER", 4}, {"wat", 0}, {"waterx", 0},
      {"trigger solid", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseBitField(c.text, kNames, 3), c.bits) << c.text;
  EXPECT_EQ(ParseBitField(nullptr, kNames, 3), 0);
  const char* twice[] = {"a", "a"};
  EXPECT_EQ(ParseBitField("a", twice, 2), 1);  // the first matching name only
}

TEST(BitField, ParsesCodes) {
  const int codes[] = {10, 20, 30, 20};
  const int values[] = {30, 20, 99};
  // Each value sets the bit at the index of its first match in codes: 30 gives 4, 20 gives 2 (not
  // also 8 for the second 20) and 99 gives nothing, so 6.
  EXPECT_EQ(ParseBitField(values, 3, codes, 4), 6);
  EXPECT_EQ(ParseBitField(values, 0, codes, 4), 0);
}

TEST(BitField, FormatsSetBitsInOrder) {
  const char* names[] = {"a", "b", "c"};
  char out[64];
  BitField2String(5, out, names, 3);
  EXPECT_STREQ(out, "a|c");
  BitField2String(0, out, names, 3);
  EXPECT_STREQ(out, "");
  BitField2String(8 | 2, out, names, 3);  // bits beyond n are not named
  EXPECT_STREQ(out, "b");
}

TEST(BitField, OnlyTheFirst32NamesHaveBits) {
  std::string storage[40];
  const char* names[40];
  for (int i = 0; i < 40; i++) {
    storage[i] = "n" + std::to_string(i);
    names[i] = storage[i].c_str();
  }
  // n31 takes the top bit; n35 is in the list but past bit 31, so it adds nothing instead of
  // wrapping round to bit 3.
  EXPECT_EQ((unsigned)ParseBitField("n31|n35", names, 40), 0x80000000u);
  char out[512];
  BitField2String(-1, out, names, 40);
  EXPECT_EQ(std::string(out).substr(0, 6), "n0|n1|");
  EXPECT_EQ(std::string(out).find("n32"), std::string::npos);
}

}  // namespace
