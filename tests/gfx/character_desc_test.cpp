// The character desc types: the text reader's records (level names, unused
// levels, the default animation table, damage descs, palette sections), the
// binary form converting to identical records, the skin slots' bound, and
// the helpers that fill a desc from code.

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "components/descmgr.h"
#include "core/crc32.h"
#include "gfx/characterdesc.h"
#include "host/os.h"
#include "tools/bakelib/descwriter.h"

namespace {

// Descs go into the manager as XML text, are looked up by type and the hash of their name, and are
// compared with hashes worked out here. One test also carries the records through the binary
// writer and back, and others run the fix-up or the fill helpers on local records. The manager is
// global state, so the fixture creates it before each test and destroys it afterwards. Links
// between descs stay ids after a text load and are pointers once DescMgr::Fixup has run.
u32 Crc(const char* s) { return Keystone::Crc32(s).Value(); }

// The gaps here are deliberate: "hero_worse" is never defined, "hero_hurt" has neither uselod nor
// limbs, and "hair" gives no num. The unknown row with a nested element stands before the later
// descs, so finding those shows that the reader got past it.
const char kDescs[] = R"(<descriptors>
<character name="hero" mesh="hero" limbs="hero_limbs" skeleton="hero_bones" uselod="1"
    shadowmapskeleton="hero_shadow" shadowmaplimbs="hero_shadowlimbs" alphatype="cutout"
    defaultanimtable="0" collision="hero_coll">
  <skin name="hero_red" group="0" billboard="hero_bb_red"/>
  <skin name="hero_blue" group="2" billboard="hero_bb_blue"/>
  <skeleton offset="0.25"/>
  <damage character="hero_hurt"/>
  <damage character="hero_worse"/>
  <damage character="hero_ignored"/>
  <ragdoll name="hero_rag"/>
  <unknownrow value="1"><inner/></unknownrow>
</character>
<character name="hero_hurt" mesh="hurt" skeleton="hurt_bones" defaultanimtable="hurt_table"/>
<characterpalette name="defaultpalettesection">
  <palsection name="skin" first="16" num="32"/>
  <palsection name="hair" first="200"/>
</characterpalette>
</descriptors>)";

class CharacterDescTest : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    // Some tests switch reports off; the setting outlives the fixture, so it is restored here even
    // when a test stops early.
    OSHostSetReportEnabled(true);
    DescMgr::Destroy();
  }
  // A failed ASSERT returns from this function only. Called from SetUp it still keeps the test
  // body from running, but a test that calls Start itself carries on.
  static void Start() {
    ASSERT_TRUE(DescMgr::Create(344064));
    ASSERT_TRUE(CharacterDesc_Register());
  }
  static void Load(const char* text) { DescMgr::AddXML(text, (int)strlen(text), 0); }
  static const CharacterDesc* Char(const char* name) {
    return static_cast<const CharacterDesc*>(DescMgr::FindID((int)Crc(name), (int)CHARACTER_DESC_TYPE));
  }
  static const CharacterPaletteDesc* Palette() {
    return static_cast<const CharacterPaletteDesc*>(
        DescMgr::FindID((int)Crc("defaultpalettesection"), (int)CHARACTERPALETTE_DESC_TYPE));
  }
};

TEST_F(CharacterDescTest, TextDescsGiveTheRecords) {
  EXPECT_EQ(CHARACTER_DESC_TYPE, Crc("character"));
  EXPECT_EQ(CHARACTERPALETTE_DESC_TYPE, Crc("characterpalette"));
  Load(kDescs);
  const CharacterDesc* d = Char("hero");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "hero");
  EXPECT_EQ(d->useLod, 1u);
  for (int i = 0; i < 4; i++) {
    // The level suffix goes after the whole base name, so level 2 gives "hero_lod2",
    // "hero_limbs_lod2" and "hero_bones_lod2".
    std::string n = std::to_string(i);
    EXPECT_EQ(d->mesh[i], Crc(("hero_lod" + n).c_str())) << i;
    EXPECT_EQ(d->limbs[i], Crc(("hero_limbs_lod" + n).c_str())) << i;
    EXPECT_EQ(d->skeleton[i], Crc(("hero_bones_lod" + n).c_str())) << i;
  }
  EXPECT_EQ(d->shadowMapSkeleton, Crc("hero_shadow"));
  EXPECT_EQ(d->shadowMapLimbs, Crc("hero_shadowlimbs"));
  EXPECT_EQ(d->one, 1.0f);
  EXPECT_EQ(d->alphaType, Crc("cutout"));
  EXPECT_EQ(d->defaultAnimTable, 0x02957955u) << "\"0\" is the fixed default table";
  EXPECT_EQ(d->collision, Crc("hero_coll"));
  ASSERT_EQ(d->numSkins, 2u);
  EXPECT_EQ(d->skinTexture[1], Crc("hero_blue"));
  EXPECT_EQ(d->skinGroup[1], 2u);
  EXPECT_EQ(d->skinBillboard[0], Crc("hero_bb_red"));
  EXPECT_EQ(d->skeletonOffset, 0.25f);
  ASSERT_EQ(d->numDamage, 2u) << "a third damage desc is ignored";
  EXPECT_EQ(d->damage[0].raw, Crc("hero_hurt")) << "an id until the fix-up";
  EXPECT_EQ(d->damage[1].raw, Crc("hero_worse"));
  EXPECT_EQ(d->ragdoll, Crc("hero_rag"));

  // Without uselod only level 0 is named; the others get the empty text.
  const CharacterDesc* h = Char("hero_hurt");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->useLod, 0u);
  EXPECT_EQ(h->mesh[0], Crc("hurt_lod0"));
  EXPECT_EQ(h->limbs[0], Crc("")) << "no limbs name";
  for (int i = 1; i < 4; i++) {
    EXPECT_EQ(h->mesh[i], Crc("")) << i;
    EXPECT_EQ(h->limbs[i], Crc("")) << i;
    // Unused skeleton levels are checked against a plain 0, unlike mesh and limbs, which hold the
    // hash of the empty text.
    EXPECT_EQ(h->skeleton[i], 0u) << i;
  }
  EXPECT_EQ(h->shadowMapSkeleton, 0u);
  EXPECT_EQ(h->defaultAnimTable, Crc("hurt_table"));

  const CharacterPaletteDesc* p = Palette();
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 2u);
  EXPECT_EQ(p->sections[0].name, Crc("skin"));
  EXPECT_EQ(p->sections[0].first, 16);
  EXPECT_EQ(p->sections[0].num, 32);
  EXPECT_EQ(p->sections[1].first, 200);
  EXPECT_EQ(p->sections[1].num, 256) << "num defaults to 256";

  // The raw id checks above have to come before this call, which resolves each damage link in
  // place. The record pointers d and h taken earlier are still used after it.
  DescMgr::Fixup();
  EXPECT_EQ(d->damage[0].get(), h);
  EXPECT_EQ(d->damage[1].get(), nullptr) << "a damage desc that is not loaded";
}

TEST_F(CharacterDescTest, BinaryAndTextFormsAgree) {
  Load(kDescs);
  const char* names[] = {"hero", "hero_hurt", "defaultpalettesection"};
  const u32 types[] = {CHARACTER_DESC_TYPE, CHARACTER_DESC_TYPE, CHARACTERPALETTE_DESC_TYPE};
  bakelib::DescFileWriter w;
  std::vector<std::vector<u8>> text;
  for (int i = 0; i < 3; i++) {
    const DescMgr::DescType* t = DescMgr::FindType(types[i]);
    const u8* rec = static_cast<const u8*>(DescMgr::FindID((int)Crc(names[i]), (int)types[i]));
    ASSERT_TRUE(t && rec) << names[i];
    // The bytes are copied because the manager is destroyed before the comparison. Fixup has not
    // been called, so the damage links are still ids, not addresses that could differ between
    // loads.
    text.emplace_back(rec, rec + t->size);
    std::vector<u8> image = text.back();
    // Types without a field table are flipped to disc order here, on a second copy so that the
    // expected bytes stay in host order. Types with a table are passed unflipped along with it.
    if (!t->fields) t->flipEndian(image.data());
    ASSERT_TRUE(w.Add(Crc(names[i]), types[i], 0, t->fields, t->fieldCount, image.data(), t->size));
  }
  // Starting again from an empty manager means the lookups below can find only what LoadFile
  // brought in.
  DescMgr::Destroy();
  Start();
  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(w.Bytes().data()), (int)w.Bytes().size()));
  for (int i = 0; i < 3; i++) {
    const u8* rec = static_cast<const u8*>(DescMgr::FindID((int)Crc(names[i]), (int)types[i]));
    ASSERT_NE(rec, nullptr) << names[i];
    EXPECT_EQ(memcmp(rec, text[i].data(), text[i].size()), 0) << names[i];
  }
  // The binary record's first words are disc order: uselod of "hero" is 1.
  const u8* bytes = w.Bytes().data();
  // The + 3 picks the last byte of a four-byte word, which is where big-endian order puts the 1.
  // "hero" was added first, so its record leads.
  EXPECT_EQ(bytes[4 + 24 + 32 + 3], 1);
}

// A 22nd skin would write past the 21 slots: the reader refuses it, and a
// binary record claiming more is cut to 21 by the fix-up.
TEST_F(CharacterDescTest, SkinsPastTheTwentyFirstAreRefused) {
  std::string text = "<descriptors><character name=\"many\" mesh=\"m\" skeleton=\"s\">";
  // Names run from skin0 to skin22: the first 21 fill slots 0 to 20, and skin21 and skin22 are
  // left over.
  for (int i = 0; i < 23; i++) text += "<skin name=\"skin" + std::to_string(i) + "\" group=\"1\"/>";
  text += "<skin name=\"badgroup\" group=\"5\"/></character></descriptors>";
  OSHostSetReportEnabled(false);
  Load(text.c_str());
  const CharacterDesc* d = Char("many");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->numSkins, 21u);
  EXPECT_EQ(d->skinTexture[20], Crc("skin20"));
  EXPECT_EQ(d->alphaType, Crc("")) << "the record after the slots is untouched";
  EXPECT_EQ(d->skeletonOffset, 0.0f);

  // Setting the counts by hand bypasses the reader's own limit, so the fix-up alone has to cut 40
  // to 21 and 7 to 2.
  CharacterDesc big{};
  big.numSkins = 40;
  big.numDamage = 7;
  CharacterDesc_Fixup(&big);
  EXPECT_EQ(big.numSkins, 21u);
  EXPECT_EQ(big.numDamage, 2u);
}

TEST_F(CharacterDescTest, CodeHelpersFillTheSameFields) {
  CharacterDesc d{};
  CharacterDesc_Init(&d, "npc", "", "npc_bones", "", "", 0);
  EXPECT_EQ(d.mesh[0], Crc("npc_lod0"));
  EXPECT_EQ(d.limbs[0], Crc(""));
  EXPECT_EQ(d.skeleton[1], 0u);
  // SetMesh hashes the names as given, while Init above added "_lod0" to "npc".
  CharacterDesc_SetMesh(&d, 2, "npc_far", "npc_far_limbs");
  EXPECT_EQ(d.mesh[2], Crc("npc_far"));
  EXPECT_EQ(d.limbs[2], Crc("npc_far_limbs"));
  // Group 4 is the highest accepted; the refused group 5 below must leave the count at 1.
  EXPECT_TRUE(CharacterDesc_AddSkin(&d, "a", 4, "a_bb"));
  EXPECT_EQ(d.skinGroup[0], 4u);
  OSHostSetReportEnabled(false);
  EXPECT_FALSE(CharacterDesc_AddSkin(&d, "b", 5, "b_bb")) << "groups are 0 to 4";
  EXPECT_EQ(d.numSkins, 1u);
}

}  // namespace
