// Name filter files: the reader's bounds and directives, and the matching
// rule (blanks dropped, capitals lowered, first N entries).

#include "ui/namefilter.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct List {
  NameFilterList l{};
  explicit List(const std::string& text) {
    // An exact-size copy: a read past the end is caught by the sanitizer.
    char* copy = new char[text.size()];
    memcpy(copy, text.data(), text.size());
    EXPECT_TRUE(NameFilter_Build(copy, (u32)text.size(), &l));
    delete[] copy;
  }
  ~List() { NameFilter_Free(&l); }
  int Check(const char* s) const { return NameFilter_Check(s, &l); }
};

TEST(NameFilter, ReadsEntriesInFileOrderAcrossLineEnds) {
  List f(":number 3\r\n:entries(\r\n\r\nbad\r\n\nworse\rworst\n)\n");
  EXPECT_EQ(f.l.count, 3u);
  ASSERT_NE(f.l.table, nullptr);
  EXPECT_STREQ(f.l.table, "bad");
  EXPECT_STREQ(f.l.table + 4, "worse");
  EXPECT_STREQ(f.l.table + 10, "worst");
  EXPECT_EQ(f.l.table[f.l.size - 1], 0);
  const struct {
    const char* text;
    int rejected;
  } cases[] = {
      {"", 1},       {"   ", 1},    {"good", 0}, {"BAD", 1},    {"b a d", 1},
      {"so Bad", 1}, {"wor se", 1}, {"ba", 0},   {"worsT!", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Check(c.text), c.rejected) << c.text;
}

TEST(NameFilter, CountLimitsTheEntriesUsed) {
  const struct {
    const char* file;
    const char* text;
    int rejected;
  } cases[] = {
      {":number 2 :entries(\none\ntwo\nthree\n)", "three", 0},
      {":number 2 :entries(\none\ntwo\nthree\n)", "two", 1},
      {":number 0 :entries(\none\n)", "one", 0},
      {":number 0 :entries(\none\n)", " ", 1},
      // More than there are: the zero bytes after the last act as an empty entry.
      {":number 5 :entries(\none\n)", "anything", 1},
      {":number 1 :entries(\nCaps\n)", "caps", 0},
      {":number 1 :entries(\nCaps\n)", "Caps", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(List(c.file).Check(c.text), c.rejected) << c.file << " / " << c.text;
}

TEST(NameFilter, MalformedFilesStayInsideTheirBounds) {
  const char* noList[] = {"",
                          ":entries(\nx\n)",
                          ":number 1",
                          ":number 1 :entries\nx\n)",
                          ":number 1 :entries(\nx\n",
                          ")( :number 1 :entries"};
  for (const char* text : noList) {
    List f(text);
    EXPECT_EQ(f.l.table, nullptr) << text;
    EXPECT_EQ(f.Check("x"), 0) << text;
    EXPECT_EQ(f.Check(""), 1) << text;
  }
  // ")" inside the last line: that entry is cut at it, within the block.
  List cut(":number 2 :entries(\nabc\nde)f\n");
  ASSERT_NE(cut.l.table, nullptr);
  EXPECT_STREQ(cut.l.table + 4, "de");
  EXPECT_EQ(cut.Check("xdex"), 1);
  // The text is read only up to its size: no terminator needed.
  List sized(std::string(":number 1 :entries(\nzz\n)") + "garbage");
  EXPECT_EQ(sized.Check("zz"), 1);
  // A count too large for 32 bits saturates.
  EXPECT_EQ(List(":number 99999999999 :entries(\na\n)").l.count, 0xFFFFFFFFu);
}

TEST(NameFilter, FilesCoverEveryLanguage) {
  EXPECT_STREQ(filter_files[0], "global/scripts/filt_us.txt");
  EXPECT_STREQ(filter_files[10], "global/scripts/filt_jp.txt");
  EXPECT_STREQ(filter_files[11], "global/scripts/filt_ru.txt");
}

}  // namespace
