// The sample disc's on-screen keyboard data: every language's baked name
// filter file (the proving ground's walk loads only the English one) builds
// a list that refuses its entries however they are typed and lets a plain
// name through; the keyboard's settings record reads through the desc
// manager with its key opacities scaled by the fix-up the game runs.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "ui/namefilter.h"
#include "ui/virtualkeyboardelementdesc.h"

namespace {

TEST(DiscKeyboard, EveryLanguagesFilterFileRefusesItsEntries) {
  struct Case {
    const char* text;
    int rejected;
  };
  const Case cases[] = {
      {"PROVER", 0}, {"darn", 1}, {"Dar N", 1}, {"myHECKle", 1}, {"drat", 1}, {"   ", 1}, {"", 1},
  };
  for (const char* path : filter_files) {
    SCOPED_TRACE(path);
    const std::vector<u8> file = Test_ReadFile(BakedDisc() + "/" + path);
    ASSERT_FALSE(file.empty());
    NameFilterList list{};
    ASSERT_TRUE(NameFilter_Build(reinterpret_cast<const char*>(file.data()), (u32)file.size(), &list));
    EXPECT_EQ(3u, list.count);
    for (const Case& c : cases) EXPECT_EQ(c.rejected, NameFilter_Check(c.text, &list)) << '"' << c.text << '"';
    NameFilter_Free(&list);
  }
}

TEST(DiscKeyboard, SettingsRecordReadsWithItsOpacitiesScaled) {
  ASSERT_TRUE(DescMgr::Create(256 << 10));
  VirtualKeyboardElementDesc_Register();
  ASSERT_TRUE(BakedDisc_AddDescs("global/scripts/universe.ddf", 0));
  DescMgr::Fixup();  // as the game flow does once the boot descs are in
  const auto* d = static_cast<const VirtualKeyboardElementDesc*>(DescMgr::FindID((int)0xFD8A0B6E, -1));
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1u, d->qwertykb);
  EXPECT_FLOAT_EQ(200.0f / 255.0f, d->keyAlpha);
  EXPECT_FLOAT_EQ(1.0f, d->keySelectedAlpha);
  EXPECT_FLOAT_EQ(0.032f, d->keySize);
  EXPECT_NE(0u, d->keyTexture);
  EXPECT_NE(0u, d->inputTexture);
  // "width" sizes the element's height and "height" its width.
  EXPECT_FLOAT_EQ(0.47f, d->bgWidth);
  EXPECT_FLOAT_EQ(0.42f, d->bgHeight);
  DescMgr::Destroy();
}

}  // namespace
