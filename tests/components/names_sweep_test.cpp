// The names sweep's table (tests/tools/names_sweep.tsv, written by
// tools/namesweep.py) against the names table: every place listed as
// handing the engine no name has its row, saying what a misspelling of the
// sample's word there did, or why the sample gives it no word; no row is
// of a place the table no longer lists; and every row proves its place names
// nothing: the runs that reach it play the same, the sample gives it no word
// (or numbers and flags only), or it defines a list whose users are labels.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>

#include "components/namerefs.h"
#include "tests/support/testutil.h"

namespace {

// As the names table and the sweep give a list's own defining row.
constexpr const char* kDefines = "a list's own name, which this row defines (its users are labels of it)";
constexpr const char* kDefinesOutcome = "defines a list (its users are labels of it)";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return s;
}

// The table's places, keyed as the sweep writes them (a setting group's
// names apart), with their reasons.
std::map<std::string, std::string> Places() {
  std::map<std::string, std::string> keys;
  for (u32 i = 0; const NameRefNone* n = NameRef_NoneAt(i); i++) {
    const std::string owner = Lower(n->owner), name = Lower(n->name);
    if (n->from == NameRefFrom::FIELD) {
      keys["field " + owner + " " + name] = n->why;
    } else if (n->from == NameRefFrom::SETTING) {
      std::istringstream words(name);
      for (std::string w; words >> w;) keys["setting " + owner + " " + w] = n->why;
    } else {
      keys["native " + owner + ":" + name + (n->arg ? "#" + std::to_string(n->arg) : "")] = n->why;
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
  const std::map<std::string, std::string> places = Places();
  for (const auto& [p, why] : places) EXPECT_TRUE(rows.count(p)) << p << ": no row of the sweep";
  for (const auto& [place, outcome] : rows) {
    const auto at = places.find(place);
    if (at == places.end()) {
      ADD_FAILURE() << place << ": a row of a place the names table no longer lists";
      continue;
    }
    const std::string& why = at->second;
    const bool defines = why == kDefines;
    if (outcome == kDefinesOutcome) {
      EXPECT_TRUE(defines) << place << ": defines a list by its row, but the names table gives: " << why;
      continue;
    }
    EXPECT_FALSE(defines) << place << ": a list's own name, swept as a word: " << outcome;
    const bool proven = outcome.rfind("plays the same", 0) == 0 || outcome == "the sample gives no word here" ||
                        outcome == "numbers or flags only in the sample";
    EXPECT_TRUE(proven) << place << ": the sweep proves no word of the sample names nothing here ("
                                     << outcome << "); its entry is wrong";
  }
}

}  // namespace
