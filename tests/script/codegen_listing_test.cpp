// Compiler output: sources compiled through scanner, parser, tree and
// intermediate code must give exactly the words the translation rules give.
// The expected listings were worked out by hand from the rules (slots:
// parameters, locals, temporaries in order of first use, three scratch
// slots, then the argument slots).
#include <string>

#include "script/vm_remap.h"
#include "tests/script/dscriptmgr_fixture.h"

namespace scripttest {
namespace {

// Each test compiles a source through the fixture and reads a function back, either as raw code
// words (Words) or as text with one instruction per line (Listing). Because slots, word positions
// and name keys are all compared, a change in slot order or instruction choice shows up here even
// when the script would still run the same.
class CodegenListing : public ScriptTest {};

// The two worked examples, word for word.
TEST_F(CodegenListing, WorkedExamplesGiveTheirWords) {
  // In add, a and b take slots 0 and 1, the local c slot 2 and the sum temporary slot 3, so the
  // addition goes to 3 and is then moved to 2. In loop, n is slot 0, and the jump at the end
  // returns to the word after the WHILE's LINE, so that LINE runs once only.
  ASSERT_EQ(Load("function add(a, b)\n local c = a + b\n return c\nend\n"
                 "function loop(n)\n while n > 0 do\n  n = n - 1\n end\nend\n"),
            1);
  EXPECT_EQ(Words("add"), (std::vector<u32>{0x00000223, 0x0301000A, 0x00020306, 0x00000323, 0x00000222, 0x00000021}));
  // loop starts on line 5 here: its line words carry 6 and 7.
  EXPECT_EQ(Words("loop"), (std::vector<u32>{0x00000623, 0x00000203, 0x00000000, 0x01020013, 0x000B011F, 0x00000723,
                                             0x00000203, 0x3F800000, 0x0102000B, 0x00000106, 0x0000011D, 0x00000021}));
}

TEST_F(CodegenListing, EmptyBodyIsOneReturn) {
  ASSERT_EQ(Load("function f() end"), 1);
  // The compiler closes a function with a RETURN of its own. With no statement there is no LINE
  // word either.
  EXPECT_EQ(Words("f"), std::vector<u32>{0x00000021});
}

// One source and the full listing expected of its function f. Other names in the source need no
// definition, since the code is compiled and never run.
struct ListingCase {
  const char* what;
  const char* source;  // defines f
  // The number opening each row is the word position, and jump targets use the same numbering. It
  // skips ahead after instructions with extra words: NUMBER at 0001 is followed by 0003, because
  // its value fills 0002.
  const char* listing;
};

// Slots explain most of the numbers. In the first case a, b and c are 0 to 2, b * c goes to
// temporary 3 and the sum to 4. In x = g + 1 there are no parameters or locals, so the temporary
// is 0 and g and 1 are read into scratch slots 1 and 2. With temporaries 0 to 2, as in g(1) +
// h(2), scratch is 3 to 5 and the first argument is 6. A name has one key wherever it stands: x is
// 0x8CDC1683 both as a global and as a field.
const ListingCase kCases[] = {
    {"precedence: * before +", "function f(a, b, c)\n return a + b * c\nend",
     "0000  LINE 2\n0001  MUL 1 2 -> 3\n0002  ADD 0 3 -> 4\n0003  RETURNVALUE 4\n0004  RETURN\n"},
    {"not, and/or on one level, comparisons below concat; both sides always evaluated",
     "function f(a, b)\n x = not a and b or nil .. true ~= false\nend",
     "0000  LINE 2\n0001  NOT 0 -> 2\n0002  AND 2 1 -> 3\n0003  NIL 7\n0004  BOOL 8, 1\n0005  CONCAT 7 8 -> 4\n"
     "0006  BOOL 7, 0\n0007  NE 4 7 -> 5\n0008  OR 3 5 -> 6\n0009  SETGLOBAL 6, 0x8CDC1683\n0011  RETURN\n"},
    {"<= is not >, >= is not <", "function f(a, b)\n x = a <= b\n y = a >= b\nend",
     "0000  LINE 2\n0001  GT 0 1 -> 2\n0002  NOT 2 -> 3\n0003  SETGLOBAL 3, 0x8CDC1683\n0005  LINE 3\n"
     "0006  LT 0 1 -> 2\n0007  NOT 2 -> 3\n0008  SETGLOBAL 3, 0xFBDB2615\n0010  RETURN\n"},
    {"global read into scratch, result through a temporary to the global", "function f()\n x = g + 1\nend",
     "0000  LINE 2\n0001  GETGLOBAL 1, 0x01D41B76\n0003  NUMBER 2, 1\n0005  ADD 1 2 -> 0\n"
     "0006  SETGLOBAL 0, 0x8CDC1683\n0008  RETURN\n"},
    {"ELSEIF chain: nested IF without its own line word, shared end",
     "function f(a)\n if a == 1 then\n  x = 1\n elseif a == 2 then\n  x = 2\n else\n  x = 3\n end\nend",
     "0000  LINE 2\n0001  NUMBER 2, 1\n0003  EQ 0 2 -> 1\n0004  JUMPIFFALSE 1, 11\n0005  LINE 3\n0006  NUMBER 2, 1\n"
     "0008  SETGLOBAL 2, 0x8CDC1683\n0010  JUMP 26\n0011  NUMBER 2, 2\n0013  EQ 0 2 -> 1\n0014  JUMPIFFALSE 1, 21\n"
     "0015  LINE 5\n0016  NUMBER 2, 2\n0018  SETGLOBAL 2, 0x8CDC1683\n0020  JUMP 26\n0021  LINE 7\n0022  NUMBER 2, 3\n"
     "0024  SETGLOBAL 2, 0x8CDC1683\n0026  RETURN\n"},
    {"FOR: bound in a hidden local, step +1", "function f(n)\n for i = 1, n do\n  s = s + i\n end\nend",
     "0000  LINE 2\n0001  NUMBER 1, 1\n0003  MOVE 0 -> 2\n0004  GT 1 2 -> 3\n0005  JUMPIFTRUE 3, 16\n0006  LINE 3\n"
     "0007  GETGLOBAL 4, 0x1B0ECF0B\n0009  ADD 4 1 -> 3\n0010  SETGLOBAL 3, 0x1B0ECF0B\n0012  NUMBER 4, 1\n"
     "0014  ADD 1 4 -> 1\n0015  JUMP 4\n0016  RETURN\n"},
    {"FOREACH: iterator in a hidden local", "function f(t)\n foreach v in t do\n  s = v\n end\nend",
     "0000  LINE 2\n0001  FOREACH 2 0 -> 1\n0002  JUMPIFFALSE 2, 8\n0003  LINE 3\n0004  SETGLOBAL 1, 0x1B0ECF0B\n"
     "0006  NEXT 2 -> 1\n0007  JUMP 2\n0008  RETURN\n"},
    {"SWITCH without jumps past later cases; REPEAT loops while false",
     "function f(a)\n switch a\n case 1\n  x = 1\n end\n case 2\n  x = 2\n end\n end\n repeat\n  a = a - 1\n until a < "
     "0\nend",
     "0000  LINE 2\n0001  MOVE 0 -> 1\n0002  NUMBER 4, 1\n0004  EQ 4 1 -> 2\n0005  JUMPIFFALSE 2, 11\n0006  LINE 4\n"
     "0007  NUMBER 4, 1\n0009  SETGLOBAL 4, 0x8CDC1683\n0011  NUMBER 4, 2\n0013  EQ 4 1 -> 2\n0014  JUMPIFFALSE 2, 20\n"
     "0015  LINE 7\n0016  NUMBER 4, 2\n0018  SETGLOBAL 4, 0x8CDC1683\n0020  LINE 10\n0021  LINE 11\n0022  NUMBER 4, 1\n"
     "0024  SUB 0 4 -> 2\n0025  MOVE 2 -> 0\n0026  NUMBER 4, 0\n0028  LT 0 4 -> 3\n0029  JUMPIFFALSE 3, 21\n0030  "
     "RETURN\n"},
    {"calls: nested call in the next argument slot; method call; table constructor; index read and write",
     "function f(a)\n g(a, h(1))\n o:m(\"hi\")\n local t = {x = 1, y = \"abcd\"}\n t.x = t[a]\n t[a] = 2\nend",
     "0000  LINE 2\n0001  MOVE 0 -> 7\n0002  NUMBER 8, 1\n0004  GETGLOBAL 4, 0x916B06E7\n0006  CALL 4(8, 1) -> 2\n"
     "0008  MOVE 2 -> 8\n0009  GETGLOBAL 4, 0x01D41B76\n0011  CALL 4(7, 2) -> 3\n0013  LINE 3\n"
     "0014  GETGLOBAL 7, 0x0F0F9344\n0016  STRING 8, \"hi\"\n0018  GETGLOBAL 4, 0x0F0F9344\n"
     "0020  GETFIELD 4[0xE101F268] -> 2\n0022  CALL 2(7, 2) -> 3\n0024  LINE 4\n0025  NEWTABLE 2\n0026  NUMBER 4, 1\n"
     "0028  SETFIELD 2[0x8CDC1683] = 4\n0030  STRING 4, \"abcd\"\n0033  SETFIELD 2[0xFBDB2615] = 4\n0035  MOVE 2 -> 1\n"
     "0036  LINE 5\n0037  GETINDEX 1[0] -> 2\n0038  SETFIELD 1[0x8CDC1683] = 2\n0040  LINE 6\n0041  NUMBER 4, 2\n"
     "0043  SETINDEX 1[0] = 4\n0044  RETURN\n"},
    {"method call on a field evaluates the object twice; bare RETURN before END",
     "function f(a)\n a.b:c(1)\n return\nend",
     "0000  LINE 2\n0001  GETFIELD 0[0x71BEEFF9] -> 1\n0003  MOVE 1 -> 8\n0004  NUMBER 9, 1\n"
     "0006  GETFIELD 0[0x71BEEFF9] -> 2\n0008  GETFIELD 2[0x06B9DF6F] -> 3\n0010  CALL 3(8, 2) -> 4\n0012  LINE 3\n"
     "0013  RETURN\n0014  RETURN\n"},
    {"two calls in one expression reuse the first argument slot; RETURN value then plain RETURN",
     "function f()\n return g(1) + h(2)\nend",
     "0000  LINE 2\n0001  NUMBER 6, 1\n0003  GETGLOBAL 3, 0x01D41B76\n0005  CALL 3(6, 1) -> 0\n0007  NUMBER 6, 2\n"
     "0009  GETGLOBAL 3, 0x916B06E7\n0011  CALL 3(6, 1) -> 1\n0013  ADD 0 1 -> 2\n0014  RETURNVALUE 2\n0015  RETURN\n"},
    {"userdata literals and a 3-character string (one text word)",
     "function f()\n x = 0x10 y = 'Spawn' z = \"abc\"\nend",
     "0000  LINE 2\n0001  USERDATA 0, 0x00000010\n0003  SETGLOBAL 0, 0x8CDC1683\n0005  LINE 2\n"
     "0006  USERDATA 0, 0x900ECFE7\n0008  SETGLOBAL 0, 0xFBDB2615\n0010  LINE 2\n0011  STRING 0, \"abc\"\n"
     "0013  SETGLOBAL 0, 0x62D277AF\n0015  RETURN\n"},
    {"a const name reads as its literal; storing to it emits nothing", "const K = 5\nfunction f()\n K = 2\n x = K\nend",
     "0000  LINE 3\n0001  LINE 4\n0002  NUMBER 0, 5\n0004  SETGLOBAL 0, 0x8CDC1683\n0006  RETURN\n"},
    {"a parameter or local shadows a const of the same name", "const K = 5\nfunction f(K)\n x = K\nend",
     "0000  LINE 3\n0001  SETGLOBAL 0, 0x8CDC1683\n0003  RETURN\n"},
};

TEST_F(CodegenListing, SourcesGiveTheRulesListings) {
  for (const ListingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // A failed load ends the whole test, since there would be no f to list. A listing that differs
    // only marks its case, and the others still run.
    ASSERT_EQ(Load(c.source), 1);
    EXPECT_EQ(Listing("f"), c.listing);
    // Removes this case's f before the next source defines another.
    DScriptMgr::UnloadScript("test/scripts/test.ds", 0);
  }
}

// Locals past 64 stay locals of their function, in declaration order, with
// the temporaries after them.
TEST_F(CodegenListing, LocalsBeyond64TakeTheNextSlots) {
  std::string source = "function f()\n local v0";
  for (int i = 1; i < 70; ++i) source += ", v" + std::to_string(i);
  source += "\n v69 = v0 + 1\n return v69\nend";
  ASSERT_EQ(Load(source), 1);
  EXPECT_EQ(Listing("f"),
            "0000  LINE 3\n0001  NUMBER 71, 1\n0003  ADD 0 71 -> 70\n0004  MOVE 70 -> 69\n0005  LINE 4\n"
            "0006  RETURNVALUE 69\n0007  RETURN\n");
}

// A 4-character string needs a second text word for its NUL.
TEST_F(CodegenListing, StringTextWords) {
  // Text takes length / 4 + 1 words, rounded down: "abc" needs one and "abcd" two. The three
  // statements and the closing RETURN come to 17 words.
  ASSERT_EQ(Load("function f() x = \"abc\" y = \"abcd\" z = \"\" end"), 1);
  std::vector<u32> w = Words("f");
  // LINE, STRING + 1, SETGLOBAL + 1, LINE, STRING + 2, SETGLOBAL + 1, LINE, STRING + 1, ...
  ASSERT_GE(w.size(), 17u);
  // The low byte of a word holds the operation, so the mask drops the slot operands above it.
  EXPECT_EQ(w[1] & 0xFF, (u32)VMOP_STRING);
  EXPECT_EQ(w[2], 0x61626300u);  // "abc" and its NUL, in disc byte order
  EXPECT_EQ(w[6] & 0xFF, (u32)VMOP_STRING);
  EXPECT_EQ(w[7], 0x61626364u);
  EXPECT_EQ(w[8], 0u);
  // Finding SETGLOBAL right after the text proves that the string took exactly two words; one more
  // or fewer would put other data here.
  EXPECT_EQ(w[9] & 0xFF, (u32)VMOP_SETGLOBAL);
  EXPECT_EQ(w[12] & 0xFF, (u32)VMOP_STRING);
  EXPECT_EQ(w[13], 0u);
  EXPECT_EQ(w[14] & 0xFF, (u32)VMOP_SETGLOBAL);
}

// The baker's alias pass renames the global and field names code uses and
// no other word (a number, inline text); code cut inside an operand is
// refused.
TEST_F(CodegenListing, TheAliasPassRenamesGlobalAndFieldNamesOnly) {
  // The name a is used as a field written, a field read and as plain text, next to the global g
  // and the number 2. Only the first two uses of a and the read of g may change.
  ASSERT_EQ(Load("function f(t)\n t.a = g\n x = t.a\n y = \"a\"\n z = 2\nend"), 1);
  const std::vector<u32> before = Words("f");
  std::vector<u8> code(4 * before.size());
  // The pass works on code bytes in big-endian order, so the words are written out that way and
  // read back the same way below.
  for (size_t i = 0; i < before.size(); i++) WriteBE32(&code[4 * i], before[i]);
  struct Names {
    u32 a, g;
  } names{Crc("a"), Crc("g")};
  // Captures nothing; the two keys to look for arrive through the user pointer.
  auto rename = [](u32 key, void* user) {
    const Names* n = static_cast<const Names*>(user);
    // A key that matches neither name is returned as it came. The stores to x, y and z take this
    // path and do not add to the count of 3.
    return key == n->a ? 0xA0A0A0A0u : key == n->g ? 0x0B0B0B0Bu : key;
  };
  EXPECT_EQ(VM_HostRemapCodeKeys(code.data(), (int)before.size(), rename, &names), 3) << "two fields and a global";
  int changed = 0;
  for (size_t i = 0; i < before.size(); i++) {
    const u32 now = ReadBE32(&code[4 * i]);
    if (now == before[i]) continue;
    changed++;
    // A changed word must have held one of the two keys before and must hold that key's own
    // replacement now, so swapping the two would fail.
    EXPECT_TRUE((before[i] == names.a && now == 0xA0A0A0A0u) || (before[i] == names.g && now == 0x0B0B0B0Bu)) << i;
  }
  // Counted from the words themselves, so the total returned by the pass is checked against what
  // it really did.
  EXPECT_EQ(changed, 3);
  u8 cut[4];
  // SETFIELD is two words long, with its key in the second. Given a length of one word, the pass
  // has to report -1 and not read past the end.
  WriteBE32(cut, VMOP_SETFIELD);
  EXPECT_EQ(VM_HostRemapCodeKeys(cut, 1, rename, &names), -1);
}

}  // namespace
}  // namespace scripttest
