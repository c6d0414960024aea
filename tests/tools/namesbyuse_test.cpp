// The names table proved by use (tools/namesbyuse.cpp), on small records
// written here: a place that handed a name over is judged alone, whether
// or not anything looked the name up, and a record that filled fails.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "tests/support/testutil.h"
#include "tests/tools/baked_disc.h"

namespace {

struct Judged {
  const char* what;
  const char* process;  // "run" or "test"
  const char* lines;    // the record after its head line
  int status;
  const char* said;  // in the output, when it fails
};

// Places as the record writes them: "from,owner,name,arg,field,derivation"
// (FIELD: the hash of the table field "character").
const Judged kJudged[] = {
    {"a row's place, handed over and looked up with its kind in the call", "run",
     "descriptor\tcharacter\t0x00000001\twalker\t1,mission,aicreatetable,1,FIELD,\t1\n"
     "handed\t1,mission,aicreatetable,1,FIELD,\t0x00000001\twalker\n",
     0, nullptr},
    {"a place listed as taking no name, handed over and never looked up", "run",
     "handed\t1,world,objmessage,2,0x00000000,\t0x00000002\texplode\n", 0, nullptr},
    {"a native's argument without its entry, though nothing looked it up", "run",
     "handed\t1,person,blendanim,2,0x00000000,\t0x00000003\twalker_throw\n", 1,
     "argument 2 of the native 'person:blendanim' handed over a name ('walker_throw'): not in the names table"},
    {"the same from a test program, which hands natives words to see them refused", "test",
     "handed\t1,person,blendanim,2,0x00000000,\t0x00000003\twalker_throw\n", 0, nullptr},
    {"a test program's look-up in a native's call, from a place without its kind", "test",
     "animation\t\t0x00000005\tidle_gone\t1,world,objmessage,2,0x00000000,\t1\n", 1,
     "animation 'idle_gone' looked up, handed over from argument 2 of the native 'world:objmessage'"},
    {"a look-up whose only place takes no name of its kind", "run",
     "placed object\t\t0x00000004\tpg_cam_rail\t1,world,objmessage,2,0x00000000,\t1\n", 1,
     "placed object 'pg_cam_rail' looked up, handed over from argument 2 of the native 'world:objmessage'"},
    // A name kept for later is looked up in a scope that hands it again
    // from the place it came from: that place alone is judged, though a
    // spawner's setting with the right row handed the same name.
    {"a later look-up with its origin, whose place's row is of another kind", "run",
     "descriptor\tperson\t0x00000001\twalker\t1,mission,aicreatetable,1,FIELD,\t1\n"
     "handed\t1,mission,aicreatetable,1,FIELD,\t0x00000001\twalker\n"
     "handed\t4,aicreate,person,0,0x00000000,\t0x00000001\twalker\n",
     1,
     "descriptor (person) 'walker' looked up, handed over from argument 1 of the native 'mission:aicreatetable', its "
     "table's field character: not in the names table with that kind"},
    {"a later look-up of a native's name without its origin, though a place with its row handed it too", "run",
     "descriptor\tcharacter\t0x00000001\twalker\t1,mission,aicreatetable,1,FIELD,;4,aicreate,character,0,0x00000000,"
     "\t0\n",
     1,
     "descriptor (character) looked up after the call that handed it over, without its origin: argument 1 of the "
     "native 'mission:aicreatetable', its table's field character handed it"},
    {"the same in a test program, whose own look-ups are its code's", "test",
     "descriptor\tcharacter\t0x00000001\twalker\t1,mission,aicreatetable,1,FIELD,\t0\n", 0, nullptr},
    {"a record that filled", "run", "# full: some names and places were not recorded\n", 1,
     "filled: some names and places were not recorded"},
};

TEST(NamesByUse, EachPlaceIsJudgedAloneAndAFullRecordFails) {
  const std::string root = Test_TempDir("namesbyuse");
  int n = 0;
  for (const Judged& j : kJudged) {
    SCOPED_TRACE(j.what);
    const std::string dir = root + "/" + std::to_string(n++);
    ASSERT_EQ(0, Test_RunCommand("mkdir -p '" + dir + "'").status);
    std::string text = std::string("# names ") + j.process + "\n" + j.lines;
    char field[16];
    snprintf(field, sizeof field, "0x%08X", Keystone::Crc32("character").Value());
    for (size_t at; (at = text.find("FIELD")) != std::string::npos;) text.replace(at, 5, field);
    ASSERT_TRUE(Test_WriteFile(dir + "/game-1.names", std::vector<u8>(text.begin(), text.end())));
    const Test_CommandRun run = Test_RunCommand(BakedDisc_Program("namesbyuse") + " '" + dir + "' --aliases '" +
                                                Test_SourceDir() + "/disc/aliases'");
    EXPECT_EQ(j.status, run.status) << run.output;
    if (j.said) {
      EXPECT_NE(std::string::npos, run.output.find(j.said)) << run.output;
    }
  }
}

}  // namespace
