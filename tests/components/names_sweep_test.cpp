// The names sweep's table (tests/tools/names_sweep.tsv, written by
// tools/namesweep.py) against the names table: every place listed as
// handing the engine no name has its row, saying what a misspelling of the
// sample's word there did, or why the sample gives it no word; and no row is
// of a place the table no longer lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>

#include "components/namerefs.h"
#include "tests/support/testutil.h"

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return s;
}

// The table's places, keyed as the sweep writes them (a setting group's
// names apart).
std::vector<std::string> Places() {
  std::vector<std::string> keys;
  for (u32 i = 0; const NameRefNone* n = NameRef_NoneAt(i); i++) {
    const std::string owner = Lower(n->owner), name = Lower(n->name);
    if (n->from == NameRefFrom::FIELD) {
      keys.push_back("field " + owner + " " + name);
    } else if (n->from == NameRefFrom::SETTING) {
      std::istringstream words(name);
      for (std::string w; words >> w;) keys.push_back("setting " + owner + " " + w);
    } else {
      keys.push_back("native " + owner + ":" + name + (n->arg ? "#" + std::to_string(n->arg) : ""));
    }
  }
  return keys;
}

TEST(NamesSweep, EveryPlaceNamingNothingHasItsRow) {
  const std::vector<u8> bytes = Test_ReadFile(Test_SourceDir() + "/tests/tools/names_sweep.tsv");
  ASSERT_FALSE(bytes.empty()) << "no tests/tools/names_sweep.tsv: run tools/namesweep.py";
  std::map<std::string, std::string> rows;  // place -> outcome
  std::istringstream lines(std::string(bytes.begin(), bytes.end()));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    ASSERT_EQ(5u, fields.size()) << "place, word, where, runs, outcome: " << line;
    EXPECT_FALSE(fields[4].empty()) << line;
    rows[fields[0]] = fields[4];
  }
  const std::vector<std::string> places = Places();
  for (const std::string& p : places) EXPECT_TRUE(rows.count(p)) << p << ": no row of the sweep";
  for (const auto& [place, outcome] : rows)
    EXPECT_NE(places.end(), std::find(places.begin(), places.end(), place))
        << place << ": a row of a place the names table no longer lists";
}

}  // namespace
