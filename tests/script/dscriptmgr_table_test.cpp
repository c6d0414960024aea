// Table images (write, read back, bounds) and position tables.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

// Builds tables by hand or from script functions, has DScriptMgr write them to byte images, and
// checks both the bytes and what comes back from reading them. The setters store values under the
// CRC of a key name, Save writes into a guarded buffer, and Shape turns a table into text so that
// two tables can be compared by content. DScriptMgr reports its progress through the shared
// mvSavePos and mvLoadPos, so a test must read them before the next save or load. The last test
// leaves images aside and converts between tables and a position with an angle.
class ScriptTable : public ScriptTest {
 protected:
  static VM::VMObject* NewTable() { return VM::NewTable(nullptr); }
  static void SetNumber(VM::VMObject* t, const char* key, float f) {
    VM::VarType v;
    VM::SetNumber(&v, f);
    VM::SetTableVar(t, Crc(key), &v);
  }
  static void SetBool(VM::VMObject* t, const char* key, int b) {
    VM::VarType v;
    VM::SetBool(&v, b);
    VM::SetTableVar(t, Crc(key), &v);
  }
  static void SetTable(VM::VMObject* t, const char* key, VM::VMObject* nested) {
    VM::VarType v;
    VM::SetTable(&v, nested);
    VM::SetTableVar(t, Crc(key), &v);
  }
  // Sorted "key=value" text of a table, nested tables in braces.
  static std::string Shape(const VM::VMObject* t) {
    // The map orders entries by key CRC, so two tables with equal content give the same text
    // whatever order TableCall visits them in. Nested tables recurse without a depth limit, so a
    // table that holds itself must not be passed here.
    std::map<u32, std::string> entries;
    VM::TableCall(
        const_cast<VM::VMObject*>(t),
        [](int key, VM::VarType* v, void* user) {
          auto* out = static_cast<std::map<u32, std::string>*>(user);
          if (v->type == VM::T_TABLE)
            (*out)[(u32)key] = "{" + Shape(VM::GetTable(v)) + "}";
          else if (v->type == VM::T_BOOLEAN)
            (*out)[(u32)key] = v->value ? "true" : "false";
          else
            (*out)[(u32)key] = Text(v);
        },
        &entries);
    std::string s;
    for (auto& [key, value] : entries) s += std::to_string(key) + "=" + value + ";";
    return s;
  }
  // Writes into a buffer of 0xEE bytes with a guard region after size bytes.
  static std::vector<u8> Save(VM::VMObject* t, int size) {
    // The returned vector keeps its 64 guard bytes, so its size is not the image length; that is
    // mvSavePos. The 0xEE fill also shows up bytes the writer skipped, which is how the padding
    // checks after a tag can tell a written 0 from an untouched byte.
    std::vector<u8> buf((size_t)size + 64, 0xEE);
    DScriptMgr::SaveTable(t, (char*)buf.data(), size);
    for (size_t i = (size_t)size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "written past size at " << i;
    return buf;
  }
};

TEST_F(ScriptTable, ImagesOfTheDocumentedTables) {
  VM::VMObject* empty = NewTable();
  EXPECT_EQ(Save(empty, 1024)[0], 0);
  EXPECT_EQ(DScriptMgr::mvSavePos, 4);

  VM::VMObject* flat = NewTable();
  SetBool(flat, "a", 1);
  SetNumber(flat, "b", 2.5f);
  std::vector<u8> image = Save(flat, 1024);
  // Each of the two entries takes 12 bytes: a 4-byte key, a tag byte, three zero bytes and a
  // 4-byte value. With the 4-byte final word that makes 12 + 12 + 4 = 28. Reading leaves its
  // position on that final word, at 24, not behind it.
  EXPECT_EQ(DScriptMgr::mvSavePos, 28);
  for (int at : {5, 6, 7, 17, 18, 19}) EXPECT_EQ(image[at], 0) << "byte " << at << " after a tag";
  VM::VMObject* back = DScriptMgr::LoadTable((const char*)image.data(), 0, 1024);
  EXPECT_EQ(Shape(back), Shape(flat));
  EXPECT_EQ(DScriptMgr::mvLoadPos, 24) << "reading stops on the final word";

  ASSERT_EQ(Load("function f() return {s = \"text\", f = 1, fn = f, u = 0x10} end"), 1);
  VM::VarType mixed = CallWith("f");
  Save(VM::GetTable(&mixed), 1024);
  EXPECT_EQ(DScriptMgr::mvSavePos, 16) << "only the Number is saved";

  VM::VMObject* outer = NewTable();
  VM::VMObject* inner = NewTable();
  SetNumber(inner, "x", 1);
  SetTable(outer, "t", inner);
  image = Save(outer, 1024);
  // A nested table has an 8-byte head with no value word, then its own entries, then a closing
  // word of 3. Here the head fills 0 to 7, x fills 8 to 19, the 3 sits at 20 and the final 0 at
  // 24.
  EXPECT_EQ(DScriptMgr::mvSavePos, 28);
  EXPECT_EQ(ReadBE32(&image[20]), 3u);
  EXPECT_EQ(Shape(DScriptMgr::LoadTable((const char*)image.data(), 0, 1024)), Shape(outer));
}

// Keys 0 and 3 would end the table when read back, so the writer leaves those
// entries out and everything after them survives the round trip.
TEST_F(ScriptTable, KeysThatWouldEndATableAreLeftOut) {
  ASSERT_EQ(Load("function f() inner = {b = 2} inner[0] = 5 return {a = inner, c = 3} end"), 1);
  VM::VarType made = CallWith("f");
  VM::VMObject* t = VM::GetTable(&made);
  ASSERT_NE(t, nullptr);
  auto entry = [](u32 key, u8 tag, u32 value) {
    std::vector<u8> e(12, 0);
    WriteBE32(&e[0], key);
    e[4] = tag;
    WriteBE32(&e[8], value);
    return e;
  };
  // Buckets 0 to 16 in order; a and c land in different buckets.
  ASSERT_NE(Crc("a") % 17, Crc("c") % 17);
  // The expected bytes are built by hand: 8 for the head of a, 12 for b and 4 for the closing 3
  // give 24, then 12 for c and 4 for the final word make 40. The entry inner[0] adds nothing to
  // that sum.
  std::vector<u8> a(8, 0);
  WriteBE32(&a[0], Crc("a"));
  a[4] = 2;
  std::vector<u8> b = entry(Crc("b"), 1, VM::FloatWord(2));
  a.insert(a.end(), b.begin(), b.end());
  for (u8 x : {0, 0, 0, 3}) a.push_back(x);
  std::vector<u8> c = entry(Crc("c"), 1, VM::FloatWord(3));
  std::vector<u8> expected = Crc("a") % 17 < Crc("c") % 17 ? a : c;
  const std::vector<u8>& second = Crc("a") % 17 < Crc("c") % 17 ? c : a;
  expected.insert(expected.end(), second.begin(), second.end());
  for (int i = 0; i < 4; ++i) expected.push_back(0);

  std::vector<u8> image = Save(t, 1024);
  ASSERT_EQ(DScriptMgr::mvSavePos, (int)expected.size());
  EXPECT_EQ(std::vector<u8>(image.begin(), image.begin() + (long)expected.size()), expected);
  VM::VMObject* back = DScriptMgr::LoadTable((const char*)image.data(), 0, 1024);
  // The table read back must equal one that never had the key 0, which shows that b and c were not
  // lost with it.
  ASSERT_EQ(Load("function g() return {a = {b = 2}, c = 3} end"), 1);
  VM::VarType want = CallWith("g");
  EXPECT_EQ(Shape(back), Shape(VM::GetTable(&want)));

  // A Userdata key 3 goes the same way; the entries beside it stay.
  VM::VMObject* u = NewTable();
  VM::VarType three, n;
  VM::SetUserdata(&three, nullptr);
  three.value = 3;
  VM::SetNumber(&n, 7);
  VM::SetTableVar(u, VM::MakeTableKey(&three), &n);
  SetNumber(u, "keep", 1);
  image = Save(u, 1024);
  EXPECT_EQ(DScriptMgr::mvSavePos, 16);
  EXPECT_EQ(Shape(DScriptMgr::LoadTable((const char*)image.data(), 0, 1024)), std::to_string(Crc("keep")) + "=1;");
}

TEST_F(ScriptTable, ReadingStopsAtAKeyOfThree) {
  std::vector<u8> image(32, 0);
  WriteBE32(&image[0], Crc("a"));
  image[4] = 1;
  WriteBE32(&image[8], VM::FloatWord(4));
  WriteBE32(&image[12], 3);  // top level: ends here
  // This entry is complete and would load if reading went on, so the missing b proves that the 3
  // at offset 12 ended the table.
  WriteBE32(&image[16], Crc("b"));
  image[20] = 1;
  VM::VMObject* t = DScriptMgr::LoadTable((const char*)image.data(), 0, (int)image.size());
  EXPECT_NE(VM::GetTableVar(t, Crc("a")), nullptr);
  EXPECT_EQ(VM::GetTableVar(t, Crc("b")), nullptr);
  EXPECT_EQ(DScriptMgr::mvLoadPos, 12);
}

// A table that does not fit is cut, but the image is still closed properly
// and nothing is written at or past the end.
TEST_F(ScriptTable, TheWriterStaysInsideItsBuffer) {
  VM::VMObject* flat = NewTable();
  VM::VMObject* inner = NewTable();
  for (int i = 0; i < 10; ++i) {
    SetNumber(flat, ("k" + std::to_string(i)).c_str(), (float)i);
    SetNumber(inner, ("k" + std::to_string(i)).c_str(), (float)i);
  }
  VM::VMObject* nested = NewTable();
  SetTable(nested, "t", inner);
  // An entry is written only if the closing words still fit behind it. In 40 bytes flat gets 3 *
  // 12 + 4 = 40, but in 39 only 2 * 12 + 4 = 28. Nested in 40 gets 8 + 2 * 12 + 4 + 4 = 40. In 11
  // bytes a nested table has no room, so just the final word is left, and 3 bytes cannot hold even
  // that.
  struct Case {
    VM::VMObject* table;
    int size;
    int written;
    int entries;  // read back (for nested: in the inner table)
  } cases[] = {{flat, 40, 40, 3}, {flat, 39, 28, 2}, {nested, 40, 40, 2}, {nested, 11, 4, 0}, {flat, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<u8> image = Save(c.table, c.size);
    EXPECT_EQ(DScriptMgr::mvSavePos, c.written);
    // With nothing written there is no final word to look at, and the index c.written - 4 below
    // would be negative.
    if (c.written == 0) continue;
    VM::VMObject* back = DScriptMgr::LoadTable((const char*)image.data(), 0, c.size);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ReadBE32(&image[c.written - 4]), 0u);
    const VM::VarType* t = VM::GetTableVar(back, Crc("t"));
    int n = 0;
    VM::TableCall(
        t ? VM::GetTable(t) : back, [](int, VM::VarType*, void* user) { ++*static_cast<int*>(user); }, &n);
    EXPECT_EQ(n, c.entries);
  }
}

TEST_F(ScriptTable, TablesThatHoldThemselvesAreCutAtTheNestingLimit) {
  VM::VMObject* t = NewTable();
  SetNumber(t, "n", 1);
  SetTable(t, "self", t);
  // One level costs 24 bytes (12 for n, 8 for the head of self, 4 for the closing word), so 64
  // levels need about 1.5 KB. The 64 KB buffer is far larger, which leaves the nesting limit, not
  // the size, to end the writing.
  std::vector<u8> image = Save(t, 1 << 16);
  VM::VMObject* back = DScriptMgr::LoadTable((const char*)image.data(), 0, 1 << 16);
  ASSERT_NE(back, nullptr);
  int depth = 0;
  for (const VM::VMObject* at = back; at; ++depth) {
    const VM::VarType* next = VM::GetTableVar(at, Crc("self"));
    at = next ? VM::GetTable(next) : nullptr;
  }
  EXPECT_GT(depth, 10);
  EXPECT_LE(depth, 64);
}

// Every cut of an image, and a crafted deep nesting, reads without reading
// past the given size (the buffers are exactly that long).
TEST_F(ScriptTable, TheReaderStaysInsideItsBuffer) {
  ASSERT_EQ(Load("function f() return {a = 1, b = true, t = {x = 2, u = {y = 3}}, c = 4} end"), 1);
  VM::VarType v = CallWith("f");
  std::vector<u8> image = Save(VM::GetTable(&v), 1024);
  image.resize((size_t)DScriptMgr::mvSavePos);
  for (size_t cut = 0; cut <= image.size(); ++cut) {
    // The copy is as long as the cut, so a read past the end leaves the allocation and the
    // sanitizers can see it. Cutting the image itself with resize would keep the old capacity and
    // hide such a read.
    std::vector<u8> part(image.begin(), image.begin() + (long)cut);
    EXPECT_NE(DScriptMgr::LoadTable((const char*)part.data(), 0, (int)cut), nullptr);
    VM::CollectGarbage();
  }
  std::vector<u8> deep;
  for (int i = 0; i < 1000; ++i) {
    // Key 7 with tag 2 opens a nested table, and no closing word ever follows, so the 8000 bytes
    // ask for 1000 levels.
    u8 entry[8] = {0, 0, 0, 7, 2, 0, 0, 0};
    deep.insert(deep.end(), entry, entry + 8);
  }
  EXPECT_NE(DScriptMgr::LoadTable((const char*)deep.data(), 0, (int)deep.size()), nullptr);
  EXPECT_NE(DScriptMgr::LoadTable((const char*)deep.data(), 5000, (int)deep.size()), nullptr);
  EXPECT_NE(DScriptMgr::LoadTable((const char*)deep.data(), -8, (int)deep.size()), nullptr);
}

TEST_F(ScriptTable, PositionTables) {
  ASSERT_EQ(Load("function f() return {x = 1, y = 2, z = 3, angle = 180} end function g() return {x = 1} end"), 1);
  VM::VarType v = CallWith("f");
  V_t p;
  float angle = -1;
  DScriptMgr::Table2PosAngle(VM::GetTable(&v), &p, &angle);
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
  EXPECT_NEAR(angle, 3.14159f, 1e-5f);
  EXPECT_EQ(angle, 180.0f * VM::WordFloat(0x3C8EFA35)) << "the factor is f32 0x3C8EFA35";
  // p and angle still hold the values from f, so the zeros below show that missing components are
  // written as 0, not left alone.
  v = CallWith("g");
  DScriptMgr::Table2PosAngle(VM::GetTable(&v), &p, &angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(p.y, 0.0f) << "a missing component reads 0";

  V_t q = {1, 2, 3};
  // The angle goes into the table unchanged, 90 in and 90 out, while Table2PosAngle scales degrees
  // to radians. A trip through both therefore does not give back the same angle.
  VM::VMObject* t = DScriptMgr::PosAngle2Table(&q, 90);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, Crc("angle"))), 90.0f);
  EXPECT_EQ(VM::GetNumber(VM::GetTableVar(t, Crc("z"))), 3.0f);
}

}  // namespace
}  // namespace scripttest
