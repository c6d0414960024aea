// The built zephyrc end to end: its image, loaded through the file
// database's ".ds" handler, defines the same code words and gives the same
// results as loading the source; refused input names the file, the line or
// function, and the reason, with exit status 1.
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/byteorder.h"
#include "core/crc32.h"
#include "core/db_fix.h"
#include "script/datahandlers.h"
#include "script/dscriptmgr.h"
#include "tests/core/db_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Every statement kind, strings of 3 and 4 characters, a constant, a method
// call and a foreach.
const char kSource[] =
    "const LIMIT = 4\n"
    "function item(self, n) return self.base + n end\n"
    "function main(a)\n"
    "  local t = {base = 10, name = \"abc\", code = \"abcd\"}\n"
    "  t.add = item\n"
    "  local s = \"\"\n"
    "  if a > 2 then s = s .. \"big\" elseif a == 2 then s = s .. \"two\" else s = s .. \"small\" end\n"
    "  for i = 1, LIMIT do s = s .. i end\n"
    "  local n = 0\n"
    "  while n < 3 do n = n + 1 end\n"
    "  repeat n = n - 1 until n <= 0\n"
    "  foreach v in {x = 1, y = 2.5} do n = n + v end\n"
    "  switch a case 1 s = s .. \"one\" end case 2 s = s .. \"pair\" end end\n"
    "  g = t:add(a)\n"
    "  u = 0x10\n"
    "  if not (t.name ~= \"abc\") and t.code == \"abcd\" or false then s = s .. t.name .. t.code end\n"
    "  return s .. \":\" .. n .. \":\" .. g\n"
    "end\n";

// Loaded::Read looks these names up in the VM, so they must match the functions that kSource
// defines.
const char* const kFunctions[] = {"item", "main"};

// The tool is expected in the same directory as the running test binary. readlink writes no
// terminating zero, so the path is built from the returned length. If the link can't be read, the
// bare name is left for the shell to find.
std::string Zephyrc() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zephyrc";
  std::string path(self, (size_t)n);
  return path.substr(0, path.rfind('/') + 1) + "zephyrc";
}

Test_CommandRun RunZephyrc(const std::string& source, const std::string& image) {
  return Test_RunCommand("'" + Zephyrc() + "' '" + source + "' '" + image + "'");
}

// ASSERT_TRUE returns from this helper only: a failed write marks the test as failed, but the
// caller carries on.
void WriteFile(const std::string& path, const std::string& text) {
  ASSERT_TRUE(Test_WriteFile(path, std::vector<u8>(text.begin(), text.end()))) << path;
}

// What a load left in the VM: the words of each function and main's results.
struct Loaded {
  std::map<std::string, std::vector<u32>> words;
  std::vector<std::string> results;
  std::string g, u;

  // Reads the code words first, then runs main, which sets the globals g and u as it goes. Needs a
  // live script manager with the script already loaded.
  static Loaded Read() {
    Loaded l;
    for (const char* name : kFunctions) {
      const VM::VarType* v = VM::GetVar(Keystone::Crc32(name).Value());
      const VM::FunctionRec* rec = v ? VM::GetFunctionRec(VM::GetFunction(v)) : nullptr;
      // A function that did not load gets no entry, so the size of words shows how many were
      // found.
      if (!rec) continue;
      // Code words are stored big-endian, so they are converted before being compared or printed.
      for (int i = 0; i < rec->nWords; ++i) l.words[name].push_back(ReadBE32(rec->code + 4 * i));
    }
    char text[VM::TEXT_SIZE];
    // 1, 2 and 3 take the else, elseif and if branches of main in turn, and the first case, the
    // second case and no case of its switch.
    for (float a : {1.0f, 2.0f, 3.0f}) {
      VM::SetNumber(1, a);
      // The argument goes in slot 1 and the result is read from slot 0, cleared here so that an
      // earlier run's string can't pass for this one's.
      VM::SetNil(0);
      VM::Call(Keystone::Crc32("main").Value(), 1, 1, 0);
      const char* t = VM::Var2String(VM::Slot(0), text, sizeof text);
      l.results.push_back(t ? t : "<none>");
      const VM::VarType* g = VM::GetVar(Keystone::Crc32("g").Value());
      // Appended over the three runs: t:add(a) gives base + a, so 11, 12 and 13.
      l.g += g ? VM::Var2String(g, text, sizeof text) : "<none>";
    }
    const VM::VarType* u = VM::GetVar(Keystone::Crc32("u").Value());
    // The hexadecimal literal arrives as a raw userdata word rather than a number, so its value is
    // read directly.
    l.u = u && VM::IsUserdata(u) ? std::to_string(u->value) : "<none>";
    return l;
  }
};

class Zephyrc : public DBFixture {
 protected:
  void SetUp() override {
    DBFixture::SetUp();
    OSHostSetReportEnabled(false);
    work = Test_TempDir("zephyrc");
  }
  void TearDown() override {
    // The manager goes before the base fixture it was set up on. This also runs after tests that
    // never created one or have already destroyed it.
    DScriptMgr::Destroy();
    DBFixture::TearDown();
  }
  std::string work;
};

TEST_F(Zephyrc, ImageLoadsLikeTheSource) {
  WriteFile(work + "/e2e.ds", kSource);
  Test_CommandRun r = RunZephyrc(work + "/e2e.ds", work + "/e2e.img");
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<u8> image = Test_ReadFile(work + "/e2e.img");
  ASSERT_GE(image.size(), 8u);

  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  ASSERT_EQ(DScriptMgr::LoadScript(kSource, (int)sizeof kSource - 1, "scripts/e2e.ds"), 1);
  Loaded fromSource = Loaded::Read();
  DScriptMgr::Destroy();
  ASSERT_EQ(fromSource.words.size(), 2u);
  // For a = 1: "small", then "1234" from the for loop, "one" from the switch, then name and code.
  // n climbs to 3, falls to 0 in the repeat, and gains 1 + 2.5 in the foreach; g is 10 + 1.
  EXPECT_EQ(fromSource.results,
            (std::vector<std::string>{"small1234oneabcabcd:3.500000:11", "two1234pairabcabcd:3.500000:12",
                                      "big1234abcabcd:3.500000:13"}));

  // A fresh VM, so nothing the source load defined can stand in for what the image should define.
  ASSERT_TRUE(DScriptMgr::Create(3072, 1280, 4096));
  // The compiled image sits on the disc under the script's own .ds name, because the handler is
  // chosen by extension. The file is written before mounting and the handler registered before the
  // load is queued.
  WriteDiscFile("scripts/e2e.ds", image);
  Mount();
  ASSERT_TRUE(NewDB(Dataset_Fixup, Dataset_Fixdown));
  ASSERT_TRUE(DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr));
  DB_QFile(9, "scripts/e2e.ds", nullptr, nullptr);
  RunUntilDone();
  Loaded fromImage = Loaded::Read();
  EXPECT_EQ(fromImage.words, fromSource.words);
  EXPECT_EQ(fromImage.results, fromSource.results);
  EXPECT_EQ(fromImage.g, fromSource.g);
  EXPECT_EQ(fromImage.u, "16");
}

TEST_F(Zephyrc, RefusalsNameTheFileAndTheReason) {
  std::string args = "1";
  // Makes 17 arguments, one more than the 16 that the expected message names.
  for (int i = 1; i < 17; ++i) args += ", 1";
  struct Case {
    const char* what;
    std::string source;  // written to work/in.ds unless empty
    std::string image;
    std::string message;
  } cases[] = {
      {"syntax error", "function f()\n  x = 1\n  y = = 2\nend\n", work + "/out.img",
       work + "/in.ds:3: syntax error, unexpected ASSIGN"},
      {"a cut-off block", "function f()\n  if x then\n    y = 1\n  end\n", work + "/out.img",
       work + "/in.ds:5: syntax error, unexpected $end"},
      {"a breached limit", "function ok() end\nfunction wide() g(" + args + ") end\n", work + "/out.img",
       work + "/in.ds: function 'wide': a call needs more than 16 argument slots"},
      {"a missing file", "", work + "/out.img", "zephyrc: cannot read " + work + "/missing.ds"},
      {"an unwritable image", "function f() end\n", work + "/no/such/dir/out.img",
       "zephyrc: cannot write " + work + "/no/such/dir/out.img"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source = work + (c.source.empty() ? "/missing.ds" : "/in.ds");
    if (!c.source.empty()) WriteFile(source, c.source);
    // Several cases share out.img, so an earlier leftover must not be taken for this run's output.
    // Where the file doesn't exist, the failed removal is ignored.
    remove(c.image.c_str());
    Test_CommandRun r = RunZephyrc(source, c.image);
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(r.output.rfind(c.message, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << "one line: " << r.output;
    EXPECT_TRUE(Test_ReadFile(c.image).empty()) << "no image is left behind";
  }
}

}  // namespace
