// The in-play counters: registration, counting, the report's lines, and a
// full table. The table is the process's own (its report is merged with the
// suite's), so the cases use keys nothing else uses and never clear it.

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <unistd.h>

#include "core/inplay.h"
#include "tests/support/testutil.h"

namespace {

std::string ReadText(const std::string& path) {
  std::vector<u8> b = Test_ReadFile(path);
  return std::string(b.begin(), b.end());
}

struct SomeKind {
  virtual ~SomeKind() = default;
};
struct OtherKind : SomeKind {};

TEST(InPlay, RegisteredKindsAreListedAtZeroAndCountedApartByRegistry) {
  const u32 k = 0x7E570001;
  InPlay_Register(INPLAY_FLOWSTATE, k, "TestRun");
  InPlay_Register(INPLAY_PERSONMODE, k, "testladder");  // same key, another registry
  InPlay_Count(INPLAY_FLOWSTATE, k);
  InPlay_Count(INPLAY_FLOWSTATE, k, 4);
  EXPECT_EQ(5u, InPlay_Acts(INPLAY_FLOWSTATE, k));
  EXPECT_EQ(0u, InPlay_Acts(INPLAY_PERSONMODE, k));
  EXPECT_TRUE(InPlay_IsListed(INPLAY_PERSONMODE, k));
  EXPECT_FALSE(InPlay_IsListed(INPLAY_CAMERA, k));
  // A second registration keeps the count and the first name.
  InPlay_Register(INPLAY_FLOWSTATE, k, "Other");
  EXPECT_EQ(5u, InPlay_Acts(INPLAY_FLOWSTATE, k));
  // Out-of-range registries are ignored.
  InPlay_Count(INPLAY_NUM_REGISTRIES, 1);
  InPlay_Count(-1, 1);
  EXPECT_FALSE(InPlay_IsListed(INPLAY_NUM_REGISTRIES, 1));
}

TEST(InPlay, TheReportHasOneLinePerKindInRegistryOrder) {
  InPlay_Register(INPLAY_PERSONMODE, 0x7E570002, "test being hit");  // blanks become '_'
  InPlay_Register(INPLAY_COMPONENT, 0x7E570003, "TestComponent");
  InPlay_Count(INPLAY_COMPONENT, 0x7E570003, 3);
  InPlay_Count(INPLAY_NATIVE, 0x7E570004);  // counted before it was named: by its key
  InPlay_RegisterType(INPLAY_ELEMENT, typeid(OtherKind));
  const OtherKind k;
  const SomeKind& drawn = k;
  InPlay_Count(INPLAY_ELEMENT, InPlay_TypeKey(typeid(drawn)));
  std::string path = Test_TempDir("inplay") + "/r.acted";
  ASSERT_TRUE(InPlay_Write(path.c_str()));
  // The lines of this test's kinds, among whatever the program registered.
  std::string text = ReadText(path), mine;
  EXPECT_EQ(0u, text.find("# acted test: registry, kind, times it acted\n"));
  const std::string kinds[] = {"\tTestComponent\t", "\t0x7E570004\t", "\tOtherKind\t",
                               "\ttest_being_hit\t"};
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at + 1);
    for (const std::string& k : kinds)
      if (line.find(k) != std::string::npos) mine += line;
  }
  EXPECT_EQ(
      "component\tTestComponent\t3\n"
      "native\t0x7E570004\t1\n"
      "element\tOtherKind\t1\n"
      "personmode\ttest_being_hit\t0\n",
      mine);
  EXPECT_FALSE(InPlay_Write("/nonexistent/dir/r.acted"));
}

TEST(InPlay, ATemplateNamesItsArgumentAndNamesKeyByHash) {
  char buf[INPLAY_NAME_LEN];
  EXPECT_STREQ("int", InPlay_TypeName(typeid(std::allocator<int>), buf, sizeof buf));
  EXPECT_STREQ("OtherKind", InPlay_TypeName(typeid(OtherKind), buf, sizeof buf)) << "no namespaces";
  EXPECT_STREQ("OtherKind", InPlay_TypeName(typeid(std::allocator<OtherKind>), buf, sizeof buf));
  EXPECT_EQ(InPlay_NameKey("MovMoveTo"), InPlay_NameKey("MovMoveTo"));
  EXPECT_NE(InPlay_NameKey("MovMoveTo"), InPlay_NameKey("MovSetPos"));
}

// In a child process, whose table may be filled (it leaves without a report).
TEST(InPlay, KindsPastTheTableAreDroppedAndTheRestStillCount) {
  EXPECT_EXIT(
      {
        for (u32 k = 0; k < (u32)INPLAY_MAX_KINDS; k++) InPlay_Register(INPLAY_CAMERA, 0x7E000000u + k, nullptr);
        InPlay_Count(INPLAY_CAMERA, 0x7F000000u);  // one too many
        bool dropped = !InPlay_IsListed(INPLAY_CAMERA, 0x7F000000u);
        InPlay_Count(INPLAY_CAMERA, 0x7E000005u);
        _exit(dropped && InPlay_Acts(INPLAY_CAMERA, 0x7E000005u) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "more than 4096 kinds");
}

}  // namespace
