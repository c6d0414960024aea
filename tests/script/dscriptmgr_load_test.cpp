// Loading and unloading script files: source text and compiled images, file
// tags, reloads, refusal of bad input, and the differential check that an
// image written from a compile loads to the same functions as its text.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/hostnames.h"
#include "script/scriptclass.h"
#include "script/vm_local.h"
#include "tests/script/dscriptmgr_fixture.h"
#include "tools/bakelib/zephyrimage.h"

namespace scripttest {
namespace {

class ScriptLoad : public ScriptTest {};

struct Compiled {
  int nParams;
  std::vector<u8> code;
  bool operator==(const Compiled& o) const { return nParams == o.nParams && code == o.code; }
};

void CollectCB(int key, VM::VarType* v, void* user) {
  const VM::FunctionRec* rec = VM::GetFunctionRec(VM::GetFunction(v));
  if (!rec || rec->native) return;
  (*static_cast<std::map<u32, Compiled>*>(user))[(u32)key] = {rec->nParams,
                                                              std::vector<u8>(rec->code, rec->code + 4 * rec->nWords)};
}

std::map<u32, Compiled> ScriptFunctions() {
  std::map<u32, Compiled> out;
  VM::VarCall(CollectCB, &out);
  return out;
}

void PutWords(std::vector<u8>* out, std::initializer_list<u32> words) {
  for (u32 w : words) bake::PutU32(*out, w);
}

int LoadBytes(const std::vector<u8>& bytes, const char* file = "test/scripts/image.ds") {
  return DScriptMgr::LoadScript((const char*)bytes.data(), (int)bytes.size(), file);
}

TEST_F(ScriptLoad, FunctionsAreGlobalsTaggedWithTheFilePath) {
  ASSERT_EQ(Load("function a() return 1 end function b(x, y) return 2 end", "global/scripts/utiistat.ds"), 1);
  for (const char* name : {"a", "b"}) {
    const VM::FunctionRec* rec = VM::GetFunctionRec(Function(name));
    ASSERT_NE(rec, nullptr) << name;
    EXPECT_EQ(rec->nameCrc, Crc(name));
    EXPECT_EQ(rec->fileCrc, Crc("global/scripts/utiistat.ds"));
  }
  EXPECT_EQ(VM::GetFunctionRec(Function("b"))->nParams, 2);
}

TEST_F(ScriptLoad, ReloadReplacesAndUnloadRemovesOnlyThatFile) {
  ASSERT_EQ(Load("function a() return 1 end function keep() return 0 end", "levels/one.ds"), 1);
  ASSERT_EQ(Load("function other() return 3 end", "levels/two.ds"), 1);
  ASSERT_EQ(Load("function a() return 2 end", "levels/one.ds"), 1);
  VM::VarType r = CallWith("a");
  EXPECT_EQ(Text(&r), "2");
  // Globals the scripts set: Nil, Boolean and plain Numbers go in mode 0.
  ASSERT_EQ(Load("function set() n = 1 b = true s = \"text\" end", "levels/three.ds"), 1);
  CallWith("set");
  DScriptMgr::UnloadScript("LEVELS/One.DS", 0);  // any letter case
  EXPECT_EQ(Function("a"), nullptr);
  EXPECT_EQ(Function("keep"), nullptr);
  EXPECT_NE(Function("other"), nullptr);
  EXPECT_NE(Function("set"), nullptr);
  EXPECT_EQ(Global("n"), nullptr);
  EXPECT_EQ(Global("b"), nullptr);
  EXPECT_EQ(Text(Global("s")), "text");
}

TEST_F(ScriptLoad, ASyntaxErrorStoresNothingAndKeepsTheOldFunctions) {
  ASSERT_EQ(Load("function a() return 1 end"), 1);
  VM::VMObject* before = Function("a");
  EXPECT_EQ(Load("function a() return 2 end function b() x = end"), 0);
  EXPECT_EQ(Function("a"), before);
  EXPECT_EQ(Function("b"), nullptr);
  EXPECT_EQ(Load("function c()\n  if x then\n    y = 1\n  end\n"), 0) << "cut off inside c";
  EXPECT_EQ(Function("c"), nullptr);
  EXPECT_EQ(Load(""), 1) << "an empty file defines nothing";
}

// The differential check: every source compiles, its image is written from
// the compile, and loading the image gives the same functions.
TEST_F(ScriptLoad, ImagesLoadToTheSameFunctionsAsTheirText) {
  const char* sources[] = {
      "",
      "function f() end",
      "function add(a, b) local c = a + b return c end function loop(n) while n > 0 do n = n - 1 end end",
      "const K = 'Spawn'\nfunction f(t) foreach v in t do s = s .. v .. \"abcd\" end return K end",
      ("function g(o) o:m(1, {x = 2, y = \"\"}) switch o.k case 1 return 1 end case 'a' return end end "
       "for i = 1, 3 do r = i end repeat o[i] = nil until not o end"),
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    ASSERT_EQ(Load(source, "x.ds"), 1);
    std::map<u32, Compiled> fromText = ScriptFunctions();
    std::vector<u8> image = ZephyrImage_Write(Crc("x.ds"));
    DScriptMgr::UnloadScript("x.ds", 0);
    ASSERT_TRUE(ScriptFunctions().empty());
    ASSERT_EQ(LoadBytes(image, "x.ds"), 1);
    EXPECT_EQ(ScriptFunctions(), fromText);
    DScriptMgr::UnloadScript("x.ds", 0);
  }
}

TEST_F(ScriptLoad, ImageFunctionsRun) {
  ASSERT_EQ(Load("function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end", "x.ds"), 1);
  std::vector<u8> image = ZephyrImage_Write(Crc("x.ds"));
  DScriptMgr::UnloadScript("x.ds", 0);
  ASSERT_EQ(Function("fib"), nullptr);
  ASSERT_EQ(LoadBytes(image, "y.ds"), 1);
  EXPECT_EQ(VM::GetFunctionRec(Function("fib"))->fileCrc, Crc("y.ds"));
  VM::VarType r = CallWith("fib", {12});
  EXPECT_EQ(Text(&r), "144");
}

// Damaged images are refused whole with a report; no function of them is
// stored and the old ones stay.
TEST_F(ScriptLoad, DamagedImagesAreRefused) {
  const u32 M = DScriptMgr::IMAGE_MAGIC;
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, std::initializer_list<u32> words, size_t cut = 0) {
    std::vector<u8> b;
    PutWords(&b, words);
    b.resize(b.size() - cut);
    cases.push_back({what, b});
  };
  add("magic only", {M});
  add("count cut short", {M, 1}, 2);
  add("count past the data", {M, 2, Crc("f"), 0, 1, VMOP_RETURN});
  add("record header cut short", {M, 1, Crc("f"), 0});
  add("word count past the data", {M, 1, Crc("f"), 0, 2, VMOP_RETURN});
  add("word count near 2^32", {M, 1, Crc("f"), 0, 0xFFFFFFFFu, VMOP_RETURN});
  add("word count times 4 wraps", {M, 1, Crc("f"), 0, 0x40000001u, VMOP_RETURN});
  add("huge count", {M, 0xFFFFFFFFu});
  add("last word cut", {M, 1, Crc("f"), 0, 1, VMOP_RETURN}, 1);
  ASSERT_EQ(Load("function f() return 7 end function g() return 8 end", "test/scripts/image.ds"), 1);
  VM::VMObject* before = Function("f");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadBytes(c.bytes), 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("DScriptMgr::LoadScript - Error, compiled script 'test/scripts/image.ds' is damaged"),
              std::string::npos)
        << out;
    EXPECT_EQ(Function("f"), before);
  }
}

TEST_F(ScriptLoad, SoundImagesLoad) {
  const u32 M = DScriptMgr::IMAGE_MAGIC;
  std::vector<u8> empty, two, trailing;
  PutWords(&empty, {M, 0});
  EXPECT_EQ(LoadBytes(empty), 1) << "N = 0 defines nothing";
  // Two records; the same image twice replaces the functions.
  PutWords(&two, {M, 2, Crc("f"), 1, 2, (u32)(VMOP_RETURNVALUE | 0 << 8), VMOP_RETURN, Crc("g"), 0, 1, VMOP_RETURN});
  ASSERT_EQ(LoadBytes(two), 1);
  VM::VMObject* first = Function("f");
  ASSERT_EQ(LoadBytes(two), 1);
  EXPECT_NE(Function("f"), first);
  VM::VarType r = CallWith("f", {3});
  EXPECT_EQ(Text(&r), "3");
  // Bytes after the last record are not part of the image.
  trailing = two;
  trailing.push_back(0xAB);
  EXPECT_EQ(LoadBytes(trailing), 1);
}

// The word a quoted name is compiled to, and a trailer of texts as the
// loader reads it (DScriptMgr::IMAGE_TEXTS), the count given apart.
u32 Word(const std::string& text) { return Keystone::Crc32::Compute(text.data(), (unsigned long)text.size(), true); }

void PutTexts(std::vector<u8>* out, u32 count, const std::vector<std::pair<u32, std::string>>& texts) {
  PutWords(out, {DScriptMgr::IMAGE_TEXTS, count});
  for (const auto& t : texts) {
    PutWords(out, {t.first, (u32)t.second.size()});
    out->insert(out->end(), t.second.begin(), t.second.end());
    out->resize((out->size() + 3) & ~(size_t)3, 0);
  }
}

// A compiled image keeps the texts its functions' names and name constants
// were written with, after its records, so a name its code hands over and
// a function a line names are named as written;
// the loader takes a text only where it reads whole and hashes to its word,
// and passes over the rest without a word (the image loads either way).
TEST_F(ScriptLoad, AnImageNamesItsNameConstantsAsWritten) {
  ASSERT_EQ(Load("function f() return {a = 'Start_Provx', b = 'Start_Provx', c = 'Img_Walk_Z'} end", "levels/texts.ds"), 1);
  const std::vector<u8> image = ZephyrImage_Write(Crc("levels/texts.ds"));
  std::vector<u8> texts;
  PutTexts(&texts, 3, {{Word("f"), "f"}, {Word("Start_Provx"), "Start_Provx"}, {Word("Img_Walk_Z"), "Img_Walk_Z"}});
  ASSERT_GE(image.size(), texts.size());
  EXPECT_TRUE(std::equal(texts.begin(), texts.end(), image.end() - (long)texts.size()))
      << "the function's name and each name constant once, as the source wrote them, after the records";

  struct Case {
    const char* what;
    u32 count;
    std::vector<std::pair<u32, std::string>> texts;
    size_t cut;
    const char* name;  // the name whose text is asked for
    bool taken;
  };
  const Case cases[] = {
      {"a whole text", 1, {{Word("Img_Kept_A"), "Img_Kept_A"}}, 0, "Img_Kept_A", true},
      {"a text of another word", 1, {{Word("Img_Meant_B"), "Img_Other_B"}}, 0, "Img_Meant_B", false},
      {"a text cut short", 1, {{Word("Img_Cut_C"), "Img_Cut_C"}}, 2, "Img_Cut_C", false},
      {"a count past the texts", 3, {{Word("Img_Kept_D"), "Img_Kept_D"}}, 0, "Img_Kept_D", true},
      {"a length near 2^32", 1, {{Word("Img_Long_E"), "Img_Long_E"}}, 0, "Img_Long_E", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bytes;
    PutWords(&bytes, {DScriptMgr::IMAGE_MAGIC, 1, Crc("g"), 0, 1, VMOP_RETURN});
    const size_t at = bytes.size();
    PutTexts(&bytes, c.count, c.texts);
    if (strcmp(c.what, "a length near 2^32") == 0) WriteBE32(&bytes[at + 12], 0xFFFFFFFDu);
    bytes.resize(bytes.size() - c.cut);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadBytes(bytes), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(Function("g"), nullptr);
    char buf[16];
    const std::string written = HostNames_Written(Word(c.name), buf, sizeof buf);
    EXPECT_EQ(written == c.name, c.taken) << written;
  }
  // A function the engine calls by a fixed hash (its record's name, which
  // no text hashes to) is named by the text given for that word.
  const u32 fixed = 0x0A1B2C3Du;
  std::vector<u8> bytes;
  PutWords(&bytes, {DScriptMgr::IMAGE_MAGIC, 1, fixed, 0, 1, VMOP_RETURN});
  PutTexts(&bytes, 1, {{fixed, "Img_Fixed_Hash_F"}});
  ASSERT_EQ(LoadBytes(bytes), 1);
  char buf[16];
  EXPECT_STREQ(HostNames_Written(fixed, buf, sizeof buf), "Img_Fixed_Hash_F");
}

// Code words are checked as they run, not at load: nonsense words load and
// fail at run time with a VM error, never a crash.
TEST_F(ScriptLoad, NonsenseCodeLoadsAndFailsSafelyWhenRun) {
  const u32 M = DScriptMgr::IMAGE_MAGIC;
  std::vector<u8> bytes;
  PutWords(&bytes, {M, 3, Crc("slot"), 0, 2, (u32)(VMOP_MOVE | 200 << 8 | 0x7FFF0000u), VMOP_RETURN,  //
                    Crc("jump"), 0, 1, (u32)(VMOP_JUMP | 0x1000 << 8),                                //
                    Crc("text"), 0, 2, (u32)VMOP_STRING, 0x41414141});
  ASSERT_EQ(LoadBytes(bytes), 1);
  for (const char* name : {"slot", "jump", "text"}) {
    unsigned errors = VM::GetErrorCount();
    VM::VarType r = CallWith(name);
    EXPECT_EQ(r.type, VM::T_NIL) << name;
    EXPECT_GT(VM::GetErrorCount(), errors) << name;
  }
}

// A text script cut before one of its functions plays on without it: a call
// of that global gives one missing-name line naming it and its caller, in
// either interpreter, however often the call runs; calling a global that
// holds a value other than a function names nothing.
TEST_F(ScriptLoad, ACallOfAGlobalNothingDefinesNamesItAndItsCallerOnce) {
  ASSERT_EQ(Load("function caller() gone(1) end\nfunction other() value = 3 value() end\n", "test/scripts/cut.ds"), 1);
  const std::string line =
      "Data: Error, the script function 'caller' (test/scripts/cut.ds) names the script function 'gone', which is "
      "not on the disc";
  for (bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "prepared code" : "checked code");
    gVMRunPrepared = prepared;
    HostNames_ResetReports();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
      CallWith("caller");
      CallWith("other");
    }
    const std::string out = testing::internal::GetCapturedStderr();
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("Data: Error", out.find('\n', at)), std::string::npos) << out;
  }
  gVMRunPrepared = true;
}

// A method an engine object's class lacks (a misspelt call) does nothing
// and gives one line naming the method as written, the object's class and
// the caller, in either interpreter, however often it runs; a table the
// script made itself names nothing, and a compiled image keeps the
// method's text for the line.
TEST_F(ScriptLoad, AMethodTheObjectsClassLacksIsNamedOnce) {
  static VM::VMObject* probeClass = nullptr;
  static const ScriptClassRow kRows[] = {{"known", nullptr, 1, [](int, int r) { VM::ReturnNumber(r, 7.0f); }}};
  VM::VMObject* cls = ScriptClass_Build(&probeClass, "probe", kRows);
  ASSERT_NE(cls, nullptr);
  VM::VMObject* object = VM::NewTable(cls);
  ASSERT_NE(object, nullptr);
  VM::VarType v{};
  VM::SetTable(&v, object);
  VM::SetVar(Crc("probeobj"), &v);
  ASSERT_EQ(Load("function caller1() probeobj:PlayAnimx(1) return probeobj:known() end\n"
                 "function caller2() probeobj:PlayAnimx(1) return probeobj:known() end\n"
                 "function own() t = {} t:nothing() end\n",
                 "test/scripts/methods.ds"),
            1);
  const std::vector<u8> image = ZephyrImage_Write(Crc("test/scripts/methods.ds"));
  EXPECT_NE(std::search(image.begin(), image.end(), std::begin("PlayAnimx"), std::end("PlayAnimx") - 1), image.end())
      << "the image keeps the called method's text";
  for (bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "prepared code" : "checked code");
    gVMRunPrepared = prepared;
    const char* caller = prepared ? "caller1" : "caller2";
    const std::string line = std::string("Script: Error, the script function '") + caller +
                             "' (test/scripts/methods.ds) calls the method 'PlayAnimx' of a 'probe' object, which "
                             "has no such method; the call does nothing";
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(Text(&(v = CallWith(caller))), "7") << "the calls after it run";
      CallWith("own");
    }
    const std::string out = testing::internal::GetCapturedStderr();
    const size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("Script: Error", at + 1), std::string::npos) << out;
  }
  gVMRunPrepared = true;
  ScriptClass_Release(&probeClass);
}

TEST_F(ScriptLoad, NoDataIsRefused) {
  std::string out;
  testing::internal::CaptureStderr();
  EXPECT_EQ(DScriptMgr::LoadScript(nullptr, 10, "none.ds"), 0);
  EXPECT_EQ(DScriptMgr::LoadScript("x", -1, "none.ds"), 0);
  out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("no script data for 'none.ds'"), std::string::npos);
}

}  // namespace
}  // namespace scripttest
