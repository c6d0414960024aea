// The "overlay" desc: defaults, a text desc read through the field table, the
// colour fix-up, and what the overlay takes from it once it is loaded.

#include <cstring>

#include "components/descmgr.h"
#include "tests/ui/ui_fixture.h"
#include "ui/overlaydesc.h"

namespace {

class OverlayDescTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    ASSERT_TRUE(DescMgr::Create(256 << 10));
    OverlayDesc_Register();
  }
  void TearDown() override {
    DescMgr::Destroy();
    OverlayTest::TearDown();
  }
  static void AddText(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 0); }
  static const OverlayDesc* Desc() {
    return static_cast<const OverlayDesc*>(DescMgr::FindID((int)H("overlay"), (int)Overlay::DESC_TYPE));
  }
  // An "effect" desc type with one record, so the overlay counts one.
  static void AddEffectDesc() {
    static DescriptorEntry fields[2];
    fields[0] = DescEntry_Group("effect", 0);
    fields[1] = DescEntry_Float(DESC_FLOAT, "strength", 0, 1.0f);
    DescMgr::RegisterType((int)0xB66091F2, "effect", nullptr, nullptr, 4, fields, 2, nullptr);
    AddText("<descriptors><effect name=\"blur\"/></descriptors>");
  }
};

TEST_F(OverlayDescTest, DefaultsAndFieldsFromText) {
  AddText(
      "<descriptors><overlay name=\"overlay\">"
      "<fading inrate=\"4\" camswtichfadingtime=\"1\"/>"
      "<subtitles x=\"0.1\" align=\"align_left\"/>"
      "<continueprompt color=\"255 51 0\" alpha=\"127.5\"/>"
      "<titlecentertexture name=\"centre0\"/><titlecentertexture name=\"centre1\"/>"
      "<cursortexture texture=\"p1\" clickedtexture=\"p1c\"/>"
      "</overlay></descriptors>");
  DescMgr::Fixup();
  DescMgr::Fixup();  // a second pass leaves the scaled colour alone
  const OverlayDesc* d = Desc();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->fadeInRate, 4.0f);
  EXPECT_EQ(d->fadeOutRate, -2.0f);
  EXPECT_EQ(d->camSwitchFadingTime, 1.0f);
  EXPECT_FLOAT_EQ(d->subtitleX, 0.1f);
  EXPECT_FLOAT_EQ(d->subtitleY, 0.24f);
  EXPECT_EQ(d->subtitleAlign, 0x35D3B237u);
  EXPECT_FLOAT_EQ(d->contColor[0], 1.0f);
  EXPECT_FLOAT_EQ(d->contColor[1], 0.2f);
  EXPECT_FLOAT_EQ(d->contAlpha, 0.5f);
  EXPECT_EQ(d->titleCenterCount, 2u);
  EXPECT_EQ(d->titleCenterTexture[1], H("centre1"));
  EXPECT_EQ(d->cursorTexture[0].clickedTexture, H("p1c"));
  EXPECT_EQ(d->enableTitleBackground, 1u);
  EXPECT_FLOAT_EQ(d->cursor3dPos[1], -3.395f);
  EXPECT_FLOAT_EQ(d->cursorSize, 0.05f);
}

TEST_F(OverlayDescTest, OverlayRunsItsStatesOnceTheDescsAreLoaded) {
  Overlay* o = Overlay::mpOverlay;
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // not ready: no desc
  AddText("<descriptors><overlay name=\"overlay\"><subtitles x=\"0.25\" align=\"align_right\"/></overlay></descriptors>");
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // still no effect desc
  EXPECT_EQ(o->mSubtitleAlign, 4);           // placed from the desc on first sight
  EXPECT_FLOAT_EQ(o->mSubtitleX, 160.0f);
  AddEffectDesc();
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mNumEffectDescs, 1);
  EXPECT_EQ(o->mState, Overlay::STATE_INIT);  // counted this frame, runs from the next
  Overlay::Update(0.1f);
  EXPECT_EQ(o->mState, Overlay::STATE_NORMAL);
  // The message fades in at "inrate" while requested, out at "outrate".
  o->mMessageRequests = 1;
  Overlay::Update(0.25f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 0.5f);
  Overlay::Update(0.5f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 1.0f);
  o->mMessageRequests = 0;
  Overlay::Update(0.125f);
  EXPECT_FLOAT_EQ(o->mMessageAlpha, 0.75f);
  // Fade colour from the desc.
  o->SetFadeAmount(0.5f);
  EXPECT_EQ(o->mFadeRed, 0.0f);
}

}  // namespace
