// Parser: what the grammar accepts and rejects, tree shapes through the dump,
// locals order, symbols, error handling and limits.

#include <gtest/gtest.h>
#include <string>

#include "core/brixhash.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "host/os.h"
#include "script/parse.h"
#include "tests/script/front_support.h"

namespace {

// The shape of the value assigned in "function f() x = <exp> end".
std::string ExpShape(const std::string& exp) {
  // A failed parse returns before the reset below and leaves the cleanup to the fixture's
  // TearDown.
  if (FrontEnd_Parse("function f() x = " + exp + " end") != 0) return "error";
  std::string dump = FrontEnd_Dump();
  // The marker is 17 characters long with its newline, so the text after it begins with the dumped
  // expression. If the dump's wording changes, the marker is not found and the shape comes back
  // empty, which differs from the "error" of a failed parse.
  size_t at = dump.find(" Src Expression:\n");
  std::string shape = at == std::string::npos ? "" : FrontEnd_ExpShape(dump.substr(at + 17));
  FrontEnd_Reset();
  return shape;
}

// Gives null when there is no tree or the program is empty. Node 0 is cast without a check of its
// kind, so the source must put a function first. The node belongs to the current tree, so use it
// before the next parse or reset.
FunctionNode* FirstFunction() {
  NodeListNode* program = (NodeListNode*)dparser_tree.GetRootNode();
  return program && program->GetNumNodes() > 0 ? (FunctionNode*)program->GetNode(0) : nullptr;
}

std::string LocalNames(FunctionNode* f) {
  std::string out;
  for (int i = 0; i < DynArray_NumElements(f->mpLocals); ++i) {
    // The array stores Symbol pointers and DynArray_Element gives the address of a slot, hence the
    // cast to Symbol** and the extra dereference.
    out += (out.empty() ? "" : " ") + std::string((*(Symbol**)DynArray_Element(f->mpLocals, i))->name);
  }
  return out;
}

// Many cases here fail on purpose, so reports are switched off during a test and must be switched
// on again for the tests that follow. The reset drops the parser's global state even when an
// assertion ended the test early.
class FrontParse : public testing::Test {
 protected:
  void SetUp() override { OSHostSetReportEnabled(false); }
  void TearDown() override {
    FrontEnd_Reset();
    OSHostSetReportEnabled(true);
  }
};

TEST_F(FrontParse, ExpressionShapes) {
  struct Case {
    const char* exp;
    const char* shape;
  };
  // The shapes pin down the precedence. AND and OR share one level and group from the left, so "a
  // or b and c" is (a or b) and c; == and < share a level too. Arithmetic binds tighter than "..".
  // There are no nodes for <= and >=: they become the negated opposite comparison. A method call
  // puts the object before the argument list, apart from the written arguments.
  const Case cases[] = {
      {"a or b and c", "(and (or a b) c)"},
      {"a == b < c", "(< (== a b) c)"},
      {"a .. b + c", "(.. a (+ b c))"},
      {"a + b .. c", "(.. (+ a b) c)"},
      {"not a and b", "(and (not a) b)"},
      {"not not a", "(not (not a))"},
      {"a - b - c", "(- (- a b) c)"},
      {"a / b * c", "(* (/ a b) c)"},
      {"a + b * c", "(+ a (* b c))"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"a <= b", "(not (> a b))"},
      {"a >= b", "(not (< a b))"},
      {"a ~= b", "(~= a b)"},
      {"a - 5", "(- a 5)"},
      {"-.5", "-0.5"},
      {"f(a, g(b))", "(call f (args a (call g (args b))))"},
      {"f(, a)", "(call f (args a))"},
      {"t.x[1]", "(index (index t x) 1)"},
      {"f()()", "(call (call f (args)) (args))"},
      {"{a = 1, b = \"s\"}", "(table (inits (init a 1) (init b s)))"},
      {"{, a = 1}", "(table (inits (init a 1)))"},
      {"{}", "(table (inits))"},
      {"obj:m(1)", "(call (index obj m) obj (args 1))"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpShape(c.exp), c.shape) << c.exp;
}

TEST_F(FrontParse, AcceptsAndRejects) {
  struct Case {
    const char* source;
    int error;
  };
  // Some rejections are easy to mistake for errors in the table. A list may start with a comma but
  // not end with one. A minus directly before a digit belongs to the number, so "a-5" is two
  // operands in a row, and "-y" fails because there is no unary minus. Functions and constants are
  // declared at the top level only, and a constant cannot be a double-quoted string. A
  // parenthesised expression cannot be indexed or called.
  const Case cases[] = {
      {"", 0},
      {"function f() end", 0},
      {"f = function(a) return a end", 0},
      {"const k = 5 function f() x = k end const j = 'name'", 0},
      {"function f() if c then return else return 1 end end", 0},
      {"function f() if c then x = 1 elseif d then x = 2 elseif e then x = 3 else x = 4 end end", 0},
      {"function f() while x do x = x - 1 end repeat y = 1 until y end", 0},
      {"function f() for i = 1, 10 do end foreach v in t do end end", 0},
      {"function f() switch x case 1 y = 1 end case 2 end end end", 0},
      {"function f() local a, b, c local d = 1 a.b.c = 2 a[1] = 3 g(a) o:m() end", 0},
      {"function f(, a) g(, 1) end", 0},
      {"function f() return end", 0},
      {"function f() x = a-5 end", 1},
      {"function f() x = -y end", 1},
      {"function f() if c then x = 1 else x = 2 elseif d then end end", 1},
      {"function f() const k = 1 end", 1},
      {"const s = \"text\"", 1},
      {"function f(a,) end", 1},
      {"function f() g(a,) end", 1},
      {"function f() x = {a = 1,} end", 1},
      {"function f() g() = 1 end", 1},
      {"function f() (a).b = 1 end", 1},
      {"function f() x = (a)() end", 1},
      {"function f() local a, b = 1 end", 1},
      {"function f() return x = 1 end", 1},
      {"function f() function g() end end", 1},
      {"function f() x = function() end end", 1},
      {"function f() x = 1 ; end", 1},
      {"function f() x = 1", 1},
      {"function f() end x", 1},
      {"x = 1", 1},
      {"function f() x = \"open end", 1},
      {"function f() y = 1 ) z = 2 end", 1},
  };
  // There is no reset between the sources, so the loop also checks that a failed parse, such as
  // the one with the open string, does not affect the next.
  for (const Case& c : cases) EXPECT_EQ(FrontEnd_Parse(c.source), c.error) << c.source;
}

// The first error's message names the token met and the one wanted, each
// as itself (two characters in one message included).
TEST_F(FrontParse, ErrorMessagesNameBothTokens) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Table entries need a name, which is why a "{" directly inside "{" is unexpected. The last
  // message has no "expecting" part: so many tokens can start an expression that the parser leaves
  // the list out.
  const Case cases[] = {
      {"function f() g({{a = 1}, {b = 2}}) end", "syntax error, unexpected '{', expecting ID or '}'"},
      {"function f() x = {a = 1 b = 2} end", "syntax error, unexpected ID, expecting ',' or '}'"},
      {"function f() g(1 end", "syntax error, unexpected END, expecting ')'"},
      {"function f() x = ) end", "syntax error, unexpected ')'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FrontEnd_Parse(c.source), 1) << c.source;
    EXPECT_STREQ(szParseError, c.message) << c.source;
    FrontEnd_Reset();
  }
}

// A syntax error leaves no tree, even when the parse recovered and went on.
TEST_F(FrontParse, ErrorStoresNothing) {
  EXPECT_EQ(FrontEnd_Parse("function f() x = ) end function g() end"), 1);
  EXPECT_EQ(dparser_tree.GetRootNode(), nullptr);
  // At least one, not exactly one, because the parser carries on after the bad ")" and may count
  // further errors. The check has to come before the next parse, which counts afresh.
  EXPECT_GE(yynerrs, 1);
  EXPECT_EQ(FrontEnd_Parse("function f() end"), 0);
  EXPECT_NE(dparser_tree.GetRootNode(), nullptr);
}

TEST_F(FrontParse, StatementDumps) {
  ASSERT_EQ(FrontEnd_Parse("function f(a)\n"
                           "  if a then\n"
                           "    return\n"
                           "  elseif b then\n"
                           "    g(a)\n"
                           "  end\n"
                           "end\n"),
            0);
  EXPECT_EQ(FrontEnd_Dump(),
            "Program\n"
            "   Function\n"
            "    Symbol: name='f'\n"
            "    Parameter List:\n"
            "      a\n"
            "    Locals:\n"
            "    Body:\n"
            "      Statement List\n"
            "         If Statement\n"
            "          Expression:\n"
            "            Identifier Variable\n"
            "             Identifier: name='a'\n"
            "          Then:\n"
            "            Statement List\n"
            "               Return Statement\n"
            "          Else:\n"
            "            If Statement\n"
            "             Expression:\n"
            "               Identifier Variable\n"
            "                Identifier: name='b'\n"
            "             Then:\n"
            "               Statement List\n"
            "                  Function Call\n"
            "                   Variable:\n"
            "                     Identifier Variable\n"
            "                      Identifier: name='g'\n"
            "                   Expression List:\n"
            "                     Expression List\n"
            "                        Identifier Variable\n"
            "                         Identifier: name='a'\n");
  FunctionNode* f = FirstFunction();
  ASSERT_NE(f, nullptr);
  IfStatementNode* outer = (IfStatementNode*)((NodeListNode*)f->mpBody)->GetNode(0);
  EXPECT_EQ(outer->line, 2);
  EXPECT_EQ(outer->mpElse->line, 4);  // the line of the ELSEIF
  // The Then branch is a statement list, so the call is its node 0, while the Else branch here is
  // the inner If itself and is cast directly, with no list between.
  FunctionCallNode* call = (FunctionCallNode*)((NodeListNode*)((IfStatementNode*)outer->mpElse)->mpThen)->GetNode(0);
  EXPECT_EQ(call->line, 5);
  EXPECT_EQ(call->mNumRets, 0);  // a call statement's value is not used
}

TEST_F(FrontParse, LoopAndSwitchDumps) {
  // Each loop gets a hidden local beside its named index: _local1 holds the place of the FOR's
  // upper bound and _local2 that of the FOREACH's iterator. The numbers run on from one loop to
  // the next, so adding a loop in front would change the names expected below.
  ASSERT_EQ(FrontEnd_Parse("function f() for i = 1, n do local x end "
                           "foreach v in t do end switch k case 1 end end end"),
            0);
  std::string dump = FrontEnd_Dump();
  EXPECT_NE(dump.find("         For Statement\n"
                      "          Index: name='i'\n"
                      "          Max Index: name='_local1'\n"
                      "          Start Expression:\n"
                      "            Float expression\n"
                      "             float: value='1.000000'\n"
                      "          End Expression:\n"
                      "            Identifier Variable\n"
                      "             Identifier: name='n'\n"
                      "          Block:\n"
                      "            Statement List\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("         ForEach Statement\n"
                      "          Index: name='v'\n"
                      "          Iterator: name='_local2'\n"
                      "          Table Expression:\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("         Switch Statement\n"
                      "          Expression:\n"
                      "            Identifier Variable\n"
                      "             Identifier: name='k'\n"
                      "          Case Blocks:\n"
                      "               Case Block\n"
                      "                Expression:\n"
                      "                  Float expression\n"
                      "                   float: value='1.000000'\n"
                      "                Statement Block:\n"
                      "                  Statement List\n"),
            std::string::npos)
      << dump;
}

// Locals are appended when their statement ends: body locals, then the FOR
// index, then its hidden bound; a name declared twice is listed twice.
TEST_F(FrontParse, LocalsOrder) {
  ASSERT_EQ(FrontEnd_Parse("function f(p) local a for i = 1, 2 do local x end local a "
                           "switch p case 1 local y = 2 end end end "
                           "function g() foreach v in t do local w, z end end"),
            0);
  NodeListNode* program = (NodeListNode*)dparser_tree.GetRootNode();
  // Traced: the first a, then the loop's x, i and _local1, then the second a, and last the case's
  // y and the hidden local of the SWITCH, _local2. The parameter p is not in the list.
  EXPECT_EQ(LocalNames((FunctionNode*)program->GetNode(0)), "a x i _local1 a y _local2");
  // The hidden local is _local3 because the numbering does not start again for the second
  // function.
  EXPECT_EQ(LocalNames((FunctionNode*)program->GetNode(1)), "w z v _local3");
  // The count of pending locals must be back at 0 after the last function, or locals of one
  // function would carry over to the next.
  EXPECT_EQ(nLocalVars, 0);
}

// More than 64 locals stay locals of their function (no message, no limit).
TEST_F(FrontParse, ManyLocalsStayLocal) {
  std::string source = "function f() ";
  for (int i = 0; i < 300; ++i) source += "local v" + std::to_string(i) + " ";
  source += "for i = 1, 2 do end end";
  ASSERT_EQ(FrontEnd_Parse(source), 0);
  FunctionNode* f = FirstFunction();
  // The 300 declared names take the places 0 to 299, the index i takes 300 and the hidden bound
  // 301.
  ASSERT_EQ(DynArray_NumElements(f->mpLocals), 302);
  EXPECT_STREQ((*(Symbol**)DynArray_Element(f->mpLocals, 299))->name, "v299");
  EXPECT_STREQ((*(Symbol**)DynArray_Element(f->mpLocals, 301))->name, "_local1");
}

TEST_F(FrontParse, SymbolsAndConstants) {
  ASSERT_EQ(FrontEnd_Parse("function f(x) y = 5 + 5 Foo = foo z = \"s\" w = 'Spawn' end "
                           "const k = 0x10 function g() x = k end"),
            0);
  // One symbol per identifier text, shared by every function.
  Symbol* x = dparser_st.Get("x");
  ASSERT_NE(x, nullptr);
  FunctionNode* f = FirstFunction();
  // In f the name x is a parameter and in g an assigned variable, yet both lead to the same Symbol
  // object. The comparison is of pointers, not of names.
  EXPECT_EQ(*(Symbol**)DynArray_Element(f->mpParams->GetSymbolArray(), 0), x);
  EXPECT_NE(dparser_st.Get("Foo"), dparser_st.Get("foo"));
  // Each literal is its own constant, numbered in file order.
  Symbol* c1 = dparser_st.Get("_const1");
  Symbol* c2 = dparser_st.Get("_const2");
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(c1->type, SYMBOL_NUMBER);
  EXPECT_EQ(c2->type, SYMBOL_NUMBER);
  EXPECT_EQ(c1->value.number, 5.0f);
  EXPECT_STREQ(dparser_st.Get("_const3")->value.text, "s");
  // A single-quoted name is stored as the CRC of its lower-case text, although identifiers keep
  // their case, as Foo and foo show above. A double-quoted string keeps its text.
  EXPECT_EQ(dparser_st.Get("_const4")->value.word, Keystone::Crc32("spawn").Value());
  Symbol* k = dparser_st.Get("k");
  // The name k has a symbol of its own that points to the constant's value. That link is also what
  // sets it apart from y, which is assigned without a declaration and so counts as global. The
  // hexadecimal 0x10 gives a Userdata word of 16, not a Number.
  ASSERT_NE(k->constant, nullptr);
  EXPECT_EQ(k->constant->type, SYMBOL_USERDATA);
  EXPECT_EQ(k->constant->value.word, 0x10u);
  EXPECT_FALSE(k->IsGlobalVar());
  EXPECT_TRUE(dparser_st.Get("y")->IsGlobalVar());
  EXPECT_EQ(dparser_st.Get("y")->line, 1);
}

// A script name spelled like an internal one shares its entry; the symbol it
// replaced stays valid for the tree built before.
TEST_F(FrontParse, InternalNameCollision) {
  // The identifier _const1 is read first, and then the literal 1 is given the same internal name.
  // A lookup by name therefore finds the number, while the dump still prints the identifier the
  // tree points to.
  ASSERT_EQ(FrontEnd_Parse("function f() _const1 = 1 end"), 0);
  Symbol* literal = dparser_st.Get("_const1");
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(literal->type, SYMBOL_NUMBER);
  std::string dump = FrontEnd_Dump();
  EXPECT_NE(dump.find("Identifier: name='_const1'"), std::string::npos);
}

TEST_F(FrontParse, LinesAcrossStatements) {
  ASSERT_EQ(FrontEnd_Parse("function f()\n x = 1\n\n y = \"a\nb\"\n z = 2\nend"), 0);
  NodeListNode* body = (NodeListNode*)FirstFunction()->mpBody;
  ASSERT_EQ(body->GetNumNodes(), 3);
  EXPECT_EQ(body->GetNode(0)->line, 2);
  EXPECT_EQ(body->GetNode(1)->line, 4);
  EXPECT_EQ(body->GetNode(2)->line, 5);  // source line 6: the string's newline is not counted
}

// Assignment of f, then "(y)" on the next line: the call f(y).
TEST_F(FrontParse, CallAcrossLines) { EXPECT_EQ(ExpShape("f\n(y)"), "(call f (args y))"); }

// Deep nesting stops with "memory exhausted" instead of overflowing.
TEST_F(FrontParse, StackLimit) {
  // The brackets are balanced at both depths, so only the nesting decides the result: 2000 levels
  // must still parse and 20000 must fail.
  EXPECT_EQ(FrontEnd_Parse("function f() x = " + std::string(2000, '(') + "1" + std::string(2000, ')') + " end"), 0);
  EXPECT_EQ(FrontEnd_Parse("function f() x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + " end"), 1);
  std::string ifs;
  for (int i = 0; i < 5000; ++i) ifs += "if a then ";
  for (int i = 0; i < 5000; ++i) ifs += "end ";
  EXPECT_EQ(FrontEnd_Parse("function f() " + ifs + " end"), 1);
  // An ELSEIF chain looks flat but nests in the grammar, since each one stays open until the
  // single END that closes the whole IF. 5000 of them therefore reach the limit just as 5000
  // nested IFs do.
  std::string elseifs = "function f() if a then ";
  for (int i = 0; i < 5000; ++i) elseifs += "elseif b then ";
  EXPECT_EQ(FrontEnd_Parse(elseifs + "end end"), 1);
  EXPECT_EQ(FrontEnd_Parse("function f() x = " + std::string(20000, '{') + " end"), 1);
}

}  // namespace
