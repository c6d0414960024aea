// The sample disc's descriptor file whose hashed fields name aliases
// (global/scripts/char.ddf) ships in the binary form: through the binary
// reader it gives the descs, records and load group its source text gives
// through the text reader with the disc's aliases applied, and the player
// form's throw names reach the marker and note tables.

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "core/byteorder.h"
#include "core/crc32.h"
#include "gfx/cs_skelmarker.h"
#include "gfx/notetrack.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"
#include "tools/bakelib/desctypes.h"

namespace {

// disc/aliases: readable name -> fixed hash.
std::map<u32, u32> gAliasByCrc;

// Serves as the DescMgr name-hash hook while the source text is read. The map is keyed by the
// plain CRC of the readable name, so a name with no alias falls through to that same CRC.
u32 AliasedHash(const char* text) {
  const u32 crc = Keystone::Crc32(text).Value();
  auto it = gAliasByCrc.find(crc);
  return it != gAliasByCrc.end() ? it->second : crc;
}

void ReadAliases() {
  const std::vector<u8> file = Test_ReadFile(Test_SourceDir() + "/disc/aliases");
  std::istringstream in(std::string(file.begin(), file.end()));
  for (std::string row; std::getline(in, row);) {
    std::istringstream words(row);
    std::string name, eq, hash;
    // A row counts only as three separate words, name, = and hash: "foo = 1A2B" maps the CRC of
    // foo to 0x1A2B, while "foo=1A2B" is one word and is skipped. A later row for the same name
    // replaces the earlier one.
    if (!(words >> name >> eq >> hash) || name[0] == '#' || eq != "=") continue;
    gAliasByCrc[Keystone::Crc32(name.c_str()).Value()] = (u32)strtoul(hash.c_str(), nullptr, 16);
  }
}

struct Header {
  u32 name, type, flags;
};

class DiscDescsTest : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void TearDown() override {
    DescMgr::mpfHostNameHash = nullptr;
    DescMgr::Destroy();
  }
  // Static and apart from SetUp so that the test can bring up an empty manager a second time. The
  // types are registered after Create, once there is a manager to hold them.
  static void Start() {
    ASSERT_TRUE(DescMgr::Create(1u << 20));
    bakelib::RegisterDescTypes();
  }
  static const u8* Record(const Header& h) { return static_cast<const u8*>(DescMgr::FindID((int)h.name, (int)h.type)); }
};

TEST_F(DiscDescsTest, TheBinaryCharDescsMatchTheirTextWithTheAliases) {
  const std::vector<u8> binary = Test_ReadFile(BakedDisc() + "/global/scripts/char.ddf");
  ASSERT_GE(binary.size(), 4u);
  ASSERT_EQ(ReadBE32(binary.data()), DescMgr::FILE_MAGIC) << "aliased names make it ship binary";
  std::vector<Header> headers;
  // Records follow the 4-byte magic back to back, each a 24-byte header whose last word is its
  // payload size. A first payload of 40 bytes puts the second header at 4 + 24 + 40 = 68.
  for (size_t at = 4; at + 24 <= binary.size(); at += 24 + ReadBE32(&binary[at + 20]))
    headers.push_back({ReadBE32(&binary[at]), ReadBE32(&binary[at + 4]), ReadBE32(&binary[at + 8])});
  // Keeps the loops below from passing on an almost empty list.
  ASSERT_GT(headers.size(), 10u);

  // The source through the text reader, in the group the game loads it in.
  ReadAliases();
  const std::vector<u8> text = Test_ReadFile(Test_SourceDir() + "/disc/global/scripts/char.ddf");
  // The hook is set for the text load only; the binary load must succeed on the hashes already in
  // its file.
  DescMgr::mpfHostNameHash = AliasedHash;
  DescMgr::AddXML(reinterpret_cast<const char*>(text.data()), (int)text.size(), 10);
  DescMgr::mpfHostNameHash = nullptr;
  std::vector<std::vector<u8>> fromText;
  std::map<u32, int> counts;
  for (const Header& h : headers) {
    const u8* rec = Record(h);
    ASSERT_NE(rec, nullptr) << std::hex << h.name;
    // Copied out because the manager that owns the record is destroyed before the comparison.
    fromText.emplace_back(rec, rec + DescMgr::FindType(h.type)->size);
    counts[h.type] = DescMgr::CountByType((int)h.type);
  }
  // Without a fresh manager, the lookups after the binary load could find the records left by the
  // text.
  DescMgr::Destroy();
  Start();

  ASSERT_TRUE(DescMgr::LoadFile(reinterpret_cast<const char*>(binary.data()), (int)binary.size()));
  for (size_t i = 0; i < headers.size(); i++) {
    EXPECT_EQ(headers[i].flags, 10u) << "the static data's load group";
    const u8* rec = Record(headers[i]);
    ASSERT_NE(rec, nullptr) << std::hex << headers[i].name;
    EXPECT_EQ(memcmp(rec, fromText[i].data(), fromText[i].size()), 0) << std::hex << headers[i].name;
  }
  // Catches descs that only one of the two loads made, which the walk over the binary's headers
  // can't show.
  for (const auto& [type, n] : counts) EXPECT_EQ(DescMgr::CountByType((int)type), n) << std::hex << type;

  const auto* hero = static_cast<const PersonSimDesc*>(DescMgr::FindName("playerform", (int)PERSONSIMDESC_TYPE));
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(SkelMarker_GetSkelMarker((int)hero->throwMarker), 98) << "the walker's right-hand marker";
  EXPECT_EQ(Notetrack_GetNoteFlag((int)hero->throwCreateNote), 0x80);
  EXPECT_EQ(Notetrack_GetNoteFlag((int)hero->throwImpulseNote), 0x100);

  // Both sides of the group rule: flushing group 2 leaves these group 10 records alone, and
  // flushing 10 removes them all.
  DescMgr::Flush(2);
  for (const auto& [type, n] : counts) EXPECT_EQ(DescMgr::CountByType((int)type), n) << "another group's flush";
  DescMgr::Flush(10);
  for (const auto& [type, n] : counts) EXPECT_EQ(DescMgr::CountByType((int)type), 0) << std::hex << type;
}

}  // namespace
