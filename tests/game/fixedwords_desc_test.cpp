// Words of the engine's fixed lists in descriptor records, through the text
// reader: a word no list holds is said once, as written, with its record;
// the lists' own words say nothing.

#include <gtest/gtest.h>

#include <string>

#include "character/attackdefinitiondesc.h"
#include "character/personsimdesc.h"
#include "components/descmgr.h"
#include "core/hostnames.h"
#include "gfx/animtable.h"
#include "host/os.h"

namespace {

// Feeds small descriptor texts to DescMgr and counts the error lines that reach stderr. Each test
// starts with a new manager holding the person, attack definition and animtable types, and with
// the name reports reset. Read captures the log of one text, and Count finds how often a phrase
// occurs in it. The tests depend on that log, so SetUp turns reporting on before anything is read.
class FixedWordsDescTest : public testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion in SetUp skips the test body, but TearDown still runs.
    ASSERT_TRUE(DescMgr::Create(1u << 20));
    PersonSimDesc_Register();
    ASSERT_TRUE(AttackDefinitionDesc_Register());
    ASSERT_TRUE(AnimTableDesc_Register());
    HostNames_ResetReports();
    OSHostSetReportEnabled(true);
  }
  void TearDown() override {
    HostNames_ResetReports();
    DescMgr::Destroy();
  }
  // The log of reading text twice (a second read says nothing more).
  static std::string Read(const std::string& text) {
    testing::internal::CaptureStderr();
    // Both passes share one capture, so a word reported on each read would count 2, not 1.
    for (int twice = 0; twice < 2; twice++) DescMgr::AddXML(text.c_str(), (int)text.size(), 1);
    return testing::internal::GetCapturedStderr();
  }
  static int Count(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }
};

TEST_F(FixedWordsDescTest, AWordNoListHoldsIsSaidOnceWithItsRecord) {
  struct Case {
    const char* record;  // of type person or animtable, named "w"
    const char* said;
  };
  // Each record holds one misspelt word and is otherwise valid, as with type="all" beside "stunn",
  // so exactly one error is due.
  const Case kCases[] = {
      {"<person name=\"w\"><movementmode mode=\"splinf\"/></person>", "names the movement mode 'splinf'"},
      {"<person name=\"w\"><bone_manipulator bonename=\"head\" forward_axis=\"q\"/></person>",
       "names the bone axis 'q'"},
      {"<person name=\"w\"><attackoutcome type=\"attack_meele\"/></person>", "names the attack type 'attack_meele'"},
      {"<person name=\"w\"><attackoutcome type=\"all\" attribute=\"stunn\"/></person>",
       "names the attack attribute 'stunn'"},
      {"<animtable name=\"w\"><set move=\"idle\" mood=\"cautiuos\" anim=\"a\"/></animtable>",
       "names the mood 'cautiuos'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record);
    HostNames_ResetReports();
    const std::string log = Read(std::string("<descriptors>") + c.record + "</descriptors>");
    // Index 1 is the letter after '<': 'p' in "<person", 'a' in "<animtable".
    const std::string type = c.record[1] == 'p' ? "person" : "animtable";
    EXPECT_EQ(1, Count(log, "Data: Error, the record 'w' (" + type + ") " + c.said)) << log;
    // Counting the bare prefix also catches errors with any other wording.
    EXPECT_EQ(1, Count(log, "Data: Error")) << log;
  }
}

TEST_F(FixedWordsDescTest, TheListsOwnWordsSayNothing) {
  const std::string log = Read(
      "<descriptors><person name=\"w\"><movementmode mode=\"normal\"/><bone_manipulator bonename=\"head\" "
      "forward_axis=\"x\"/><attackoutcome type=\"all\" attribute=\"knockdown\"/><attackoutcome "
      "type=\"attack_player_laser\"/></person><animtable name=\"t\"><set move=\"idle\" mood=\"raining\" "
      "anim=\"a\"/></animtable><attackdefinition name=\"d\"><attackinfo type=\"attack_kick\"/><headweapon "
      "weapontype=\"weapon_club\"/></attackdefinition></descriptors>");
  // The prefix matches any data error, so the whole text must load without one.
  EXPECT_EQ(0, Count(log, "Data: Error")) << log;
}

}  // namespace
