// The palette blend the proving ground's second station makes, on the hero
// of the sample mission in-process through the game flow on the baked
// sample disc: the hero's skin ("walker") and the heavy form's
// ("walker_blue") are palettised, so person:settexturecolor over the
// section "all" of "defaultpalettesection" copies the source's palettes onto
// the skin the hero wears; a call that copies nothing (a source without a
// palette, the same texture, the hair flag) or copies the entries the skin
// holds already (the blend again) changes nothing and counts nothing in the
// in-play report.

#include <cstring>
#include <vector>

#include "character/personsim.h"
#include "core/crc32.h"
#include "core/inplay.h"
#include "core/streamunittypes.h"
#include "gfx/character.h"
#include "gfx/texobj.h"
#include "player/playermgr.h"
#include "script/vm.h"
#include "tests/support/scriptvalues.h"
#include "tests/tools/disc_flow_fixture.h"

namespace discblend {

u32 H(const char* s) { return Keystone::Crc32(s).Value(); }

class DiscBlendTest : public DiscFlowFixture {
 protected:
  DiscBlendTest() : DiscFlowFixture("blend-nand") {}
};

// Both palettes of a C8 record (256 IA8 entries each).
std::vector<u8> Palettes(const TexRom* t) { return std::vector<u8>(TexRom_Palettes(t), TexRom_Palettes(t) + 1024); }

TEST_F(DiscBlendTest, ABlendTakesTheSourcesPaletteAndCountsOnlyWhenItChangedIt) {
  EnterMission();
  for (int n = 0; n < 30; n++) Frame();
  PersonSim* hero = PlayerMgr::GetPersonSim(0);
  ASSERT_NE(hero, nullptr);
  Character* model = hero->GetCharacter();
  ASSERT_TRUE(model && model->GetOverride(0) && model->GetOverride(0)->id == H("walker"));
  TexRom* skin = model->GetOverride(0)->TexRom();
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(TexRom_Class(skin), 3u) << "the skin is palettised";
  TexRomStr* blue = TexRomStr::Create(H("walker_blue"), 0, 0);
  ASSERT_TRUE(blue && blue->TexRom());
  ASSERT_EQ(TexRom_Class(blue->TexRom()), 3u);
  const std::vector<u8> own = Palettes(skin), source = Palettes(blue->TexRom());
  ASSERT_NE(own, source);

  using testvm::Id;
  using testvm::Num;
  const u32 key = InPlay_NameKey("person_settexturecolor");
  const struct {
    const char* what;
    const char* source;
    float hair;
    u32 acts;
  } rows[] = {
      {"the billboard texture has no palette", "walker_bb", 0, 0},
      {"the skin onto itself copies nothing", "walker", 0, 0},
      {"the hair flag does nothing", "walker_blue", 1, 0},
      {"the heavy form's skin onto the hero's", "walker_blue", 0, 1},
      // As after "Restart from checkpoint": the skin keeps the blend it took.
      {"the same blend again: the skin holds those entries", "walker_blue", 0, 0},
  };
  bool blended = false;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const u32 acts = InPlay_Acts(INPLAY_NATIVE, key);
    const int base = VM::GetSafeStackIndex();
    VM::VMObject* fn = VM::GetFunction(VM::GetTableVar(hero->GetZephyrClass(), H("settexturecolor")));
    ASSERT_NE(fn, nullptr);
    VM::SetTable(VM::Slot(base + 1), hero->GetZephyrTable());
    *VM::Slot(base + 2) = Id(H("walker"));
    *VM::Slot(base + 3) = Id(H(r.source));
    *VM::Slot(base + 4) = Id(H("all"));
    *VM::Slot(base + 5) = Num(r.hair);
    VM::Call(fn, base + 1, 5, base);
    EXPECT_EQ(InPlay_Acts(INPLAY_NATIVE, key) - acts, r.acts);
    blended |= r.acts != 0;
    EXPECT_EQ(Palettes(skin), blended ? source : own);
  }
  // The static data's skin as it was, for the frames after.
  memcpy(const_cast<u8*>(TexRom_Palettes(skin)), own.data(), own.size());
  blue->Delete(0);
}

}  // namespace discblend
