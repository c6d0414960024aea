// The proving ground's camera point of interest, as baked into the build's
// disc folder and read back through the engine's loaders: the prompts it
// offers name strings that every language's baked string file holds (the
// walk shows only the English ones).

#include <memory>
#include <new>
#include <string>

#include "core/byteorder.h"
#include "core/stringmgr.h"
#include "gameplay/camerapoicomponent.h"
#include "tests/gameplay/gameplay_fixture.h"

namespace {

using namespace gptest;

class DiscZonesTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    if (HasFatalFailure()) return;
    LoadDiscArchetypes();
  }
};

TEST_F(DiscZonesTest, ThePointOfInterestsPromptsAreInEveryLanguage) {
  ComponentContainer* c = Make("pg_camera_poi", kIdentity, 1);
  const CameraPOIComponent* poi = Get<CameraPOIComponent>(c);
  ASSERT_NE(poi, nullptr);
  ASSERT_NE(poi->mSettings.activateText, 0u);
  ASSERT_NE(poi->mSettings.releaseText, 0u);
  for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
    SCOPED_TRACE(lang);
    std::vector<u8> file = Test_ReadFile(BakedDisc() + "/global/scripts/wiistr" + lang + ".txt");
    ASSERT_GE(file.size(), 4u);
    std::unique_ptr<StringMgr> strings(new (std::nothrow) StringMgr(16, 100));
    ASSERT_NE(strings, nullptr);
    const int refused = ReadBE32(file.data()) == 0x1BADBABE ? strings->LoadStrings2Mem(file.data(), (u32)file.size())
                                                            : strings->ParseStrings2Mem(file.data(), (u32)file.size());
    ASSERT_EQ(refused, 0);
    EXPECT_STRNE(strings->GetString(poi->mSettings.activateText), "") << "the look prompt";
    EXPECT_STRNE(strings->GetString(poi->mSettings.releaseText), "") << "the let-go prompt";
  }
}

}  // namespace
