// The game's trip mask over all 32 trigger bits: every listener the game
// makes, with the bits its filter can hold (data-driven filters at the
// widest the disc gives them), against a volume of each trip bit in each
// group. Adding "pointofinterest" (bit 16) to the trip mask changes the
// meetings of one pair only: the person's point-of-interest listener and
// the point-of-interest volumes.

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "character/personsim.h"
#include "components/triggermgr.h"
#include "gameplay/seekerfume.h"
#include "gameplay/windowcomponent.h"
#include "player/player.h"
#include "tests/support/testutil.h"

namespace {

constexpr u32 kBit16 = 1u << 16;

u32 Bits(const char* names) { return (u32)TriggerMgr::ParseCollisionFilterStr(names); }

struct GameListener {
  const char* name;
  u32 filters[TriggerListener::NUM_FILTERS];
};

// As the trigger manager judges a pair: within one filter, a group bit and
// a trip bit in common.
bool Meet(const GameListener& l, u32 volume, u32 tripMask) {
  for (u32 f : l.filters) {
    const u32 m = f & volume;
    if ((m & TRIGGER_GROUP_MASK) && (m & tripMask)) return true;
  }
  return false;
}

std::vector<GameListener> GameListeners() {
  // The disc's agents see persons, explosions, hotspots and world-database
  // entries (global/scripts/ai_descs.ddf) in any faction; a fume seeks heat
  // in its target factions; an attract component listens for "attract" and
  // the trigger types its archetype lists (the disc lists factions only).
  const u32 aiObjects = Bits("person|explosion|hotspot|worlddbentrycomponent");
  return {
      {"person damage", {PersonSim::DAMAGE_LISTENER_FILTER, 0, 0}},
      {"person point of interest", {PersonSim::POI_LISTENER_FILTER, 0, 0}},
      {"player interact", {Player::INTERACT_LISTENER_MASK, 0, 0}},
      {"player threat", {Player::THREAT_LISTENER_MASK, 0, 0}},
      {"window", {WindowComponent::LISTENER_FILTER, 0, 0}},
      {"seeker fume", {FUME_TRIGGER_HEAT | TRIGGER_GROUP_MASK, 0, 0}},
      {"attract", {Bits("attract") | TRIGGER_GROUP_MASK, 0, 0}},
      {"agent world database",
       {aiObjects | TRIGGER_GROUP_MASK, aiObjects | TRIGGER_GROUP_MASK, aiObjects | TRIGGER_GROUP_MASK}},
  };
}

TEST(TriggerTripMask, BitSixteenChangesOnlyThePointOfInterestPair) {
  constexpr u32 kOldTripMask = 0x2FFFF;
  EXPECT_EQ(TRIGGER_TRIP_MASK, kOldTripMask | kBit16) << "bit 16 itself: no shared free bit was needed";
  EXPECT_STREQ(TriggerMgr_GetParseArrayString()[16], "pointofinterest");

  const std::vector<GameListener> listeners = GameListeners();
  // The table: for each bit, the listeners whose filters can hold it.
  for (int bit = 0; bit < 32; bit++) {
    std::string holders;
    for (const GameListener& l : listeners)
      for (u32 f : l.filters)
        if (f & (1u << bit)) {
          holders += std::string(holders.empty() ? "" : ", ") + l.name;
          break;
        }
    if (bit == 16) {
      EXPECT_EQ(holders, "person point of interest");
    }
  }

  // Every listener against a volume of each trip bit in each group (a pair
  // meets through single bits, so wider volumes add nothing).
  std::vector<std::string> changed;
  for (const GameListener& l : listeners) {
    for (int group = 27; group < 32; group++) {
      for (int bit = 0; bit < 27; bit++) {
        const u32 volume = (1u << group) | (1u << bit);
        if (Meet(l, volume, kOldTripMask) != Meet(l, volume, TRIGGER_TRIP_MASK))
          changed.push_back(std::string(l.name) + " / bit " + std::to_string(bit));
      }
    }
  }
  for (const std::string& c : changed) EXPECT_EQ(c, "person point of interest / bit 16") << "meets differently";
  EXPECT_EQ(changed.size(), 5u) << "the point-of-interest volume of each group";
}

// No data on the disc gives a trigger list or an agent's objects the
// point-of-interest bit: a trigger-type name stands after a list item's
// value, in a "|" list, an agent's objects or a manifest's trigger_types.
TEST(TriggerTripMask, TheDiscGivesNoTriggerListThePointOfInterestBit) {
  const std::string root = Test_SourceDir() + "/disc";
  const char* const kLeads[] = {"value=\"", "objects=\"", "trigger_types:", "|", ","};
  int components = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = e.path().string();
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".at" && ext != ".ddf" && e.path().filename() != "manifest")) continue;
    const std::vector<u8> bytes = Test_ReadFile(path);
    const std::string text(bytes.begin(), bytes.end());
    for (size_t at = text.find("pointofinterest"); at != std::string::npos;
         at = text.find("pointofinterest", at + 1)) {
      for (const char* lead : kLeads) {
        const size_t n = strlen(lead);
        EXPECT_FALSE(at >= n && text.compare(at - n, n, lead) == 0)
            << path << ": " << text.substr(at > 40 ? at - 40 : 0, 80);
      }
      components += at >= 6 && text.compare(at - 6, 6, "type=\"") == 0;
    }
  }
  EXPECT_GE(components, 1) << "the statue's point of interest";
}

}  // namespace
