// Scanner: token streams of the language's edge cases, length limits, line
// counting and buffer refills.

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "script/flexlexer.h"

namespace {

// One token as text: "ID:name", "NUMBER:-0.5", "USERDATA:31", "'+'", "IF", "ERR".
std::string Describe(int token) {
  char buf[300];
  switch (token) {
    case ID: snprintf(buf, sizeof buf, "ID:%s", yylval.text); return buf;
    case STRING: snprintf(buf, sizeof buf, "STRING:%s", yylval.text); return buf;
    case NUMBER: snprintf(buf, sizeof buf, "NUMBER:%g", yylval.number); return buf;
    case USERDATA: snprintf(buf, sizeof buf, "USERDATA:%u", yylval.word); return buf;
    case ERROR_TOKEN: return "ERR";
    case ASSIGN: return "=";
    case EQUAL: return "==";
    case NOTEQUAL: return "~=";
    case LT: return "<";
    case GT: return ">";
    case LTE: return "<=";
    case GTE: return ">=";
    case CONCAT: return "..";
    case IF: return "IF";
    case ELSE: return "ELSE";
    case ELSEIF: return "ELSEIF";
    case END: return "END";
    case NOT: return "NOT";
    case AND: return "AND";
    case OR: return "OR";
    case FOR_IN: return "IN";
    default: break;
  }
  if (token < 256) return std::string("'") + (char)token + "'";
  snprintf(buf, sizeof buf, "T%d", token);
  return buf;
}

std::string Scan(const std::string& text, std::vector<int>* lines = nullptr) {
  mylineno = 1;
  MyLexer lexer(text.data(), (int)text.size());
  std::string out;
  for (int token; (token = lexer.yylex()) != 0;) {
    if (!out.empty()) out += ' ';
    out += Describe(token);
    if (lines) lines->push_back(mylineno);
  }
  return out;
}

TEST(FrontScanner, TokenStreams) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"iffy", "ID:iffy"},
      {"elseif", "ELSEIF"},
      {"else if", "ELSE IF"},
      {"If IF End", "ID:If ID:IF ID:End"},
      {"not and or in", "NOT AND OR IN"},
      {"a-5", "ID:a NUMBER:-5"},
      {"a - 5", "ID:a '-' NUMBER:5"},
      {"x = -y", "ID:x = '-' ID:y"},
      {"5.", "NUMBER:5 '.'"},
      {".5", "NUMBER:0.5"},
      {"-.5", "NUMBER:-0.5"},
      {"1e3", "NUMBER:1 ID:e3"},
      {"007", "NUMBER:7"},
      {"1..2", "NUMBER:1 .. NUMBER:2"},
      {"1.5.3", "NUMBER:1.5 NUMBER:0.3"},
      {"0x1F 0x1f", "USERDATA:31 USERDATA:31"},
      {"0X1F", "NUMBER:0 ID:X1F"},
      {"0x", "NUMBER:0 ID:x"},
      {"-0x5", "NUMBER:-0 ID:x5"},
      {"0x123456789", "USERDATA:591751049"},
      {"''", "USERDATA:0"},
      {"a--b", "ID:a"},
      {"a---b\nc", "ID:a ID:c"},
      {"a//b\nc", "ID:a ID:c"},
      {"a/b", "ID:a '/' ID:b"},
      {"~ ; !", "ERR ERR ERR"},
      {"!=", "ERR ="},
      {"== ~= < > <= >= ..", "== ~= < > <= >= .."},
      {"+-*/,.:(){}[]", "'+' '-' '*' '/' ',' '.' ':' '(' ')' '{' '}' '[' ']'"},
      {"#$%&?@\\^`|", "ERR ERR ERR ERR ERR ERR ERR ERR ERR ERR"},
      {"\x0b\x7f\x80\xff", "ERR ERR ERR ERR"},
      {" \t\f\r\n", ""},
      {"\"abc\"", "STRING:abc"},
      {"\"a 'b' c\"", "STRING:a 'b' c"},
      {"\"open x", "ERR ID:open ID:x"},
      {"'open x", "ERR ID:open ID:x"},
      {"\"a\" b \"c\"", "STRING:a ID:b STRING:c"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

// A source's text forms: a UTF-8 mark at the start and an end-of-file mark
// (0x1A) at the end are no tokens, as in every other text the game reads;
// the same bytes inside the text are still outside the language.
TEST(FrontScanner, TextMarksAreNoTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "f()",
       "ID:f '(' ')'"},
      {"f()\x1A", "ID:f '(' ')'"},
      {"\xEF\xBB\xBF\r\nf()\r\n\x1A\r\n", "ID:f '(' ')'"},
      {"f\xEF\xBB\xBF", "ID:f ERR ERR ERR"},
      {"f\x1Ag", "ID:f ERR ID:g"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(FrontScanner, QuotedNamesHashLowerCase) {
  u32 spawn = Keystone::Crc32("spawn").Value();
  EXPECT_EQ(Scan("'Spawn' 'spawn'"), "USERDATA:" + std::to_string(spawn) + " USERDATA:" + std::to_string(spawn));
  // Only the lower-case form is hashed: the same as the folding hash of the text.
  EXPECT_EQ(Scan("'A b'"), "USERDATA:" + std::to_string(Keystone::Crc32("a b", false).Value()));
}

TEST(FrontScanner, LengthLimits) {
  std::string id255(255, 'a'), id256(256, 'a');
  EXPECT_EQ(Scan(id255), "ID:" + id255);
  EXPECT_EQ(Scan(id256 + " x"), "ERR ID:x");
  EXPECT_EQ(Scan("\"" + id255 + "\""), "STRING:" + id255);
  EXPECT_EQ(Scan("\"" + id256 + "\" x"), "ERR ID:x");
  EXPECT_EQ(Scan("'" + id256 + "' x"), "ERR ID:x");
  EXPECT_EQ(Scan("'" + id255 + "'"), "USERDATA:" + std::to_string(Keystone::Crc32(id255.c_str()).Value()));
  // Keywords are matched whole: a long word that starts with one is an identifier.
  EXPECT_EQ(Scan("end" + std::string(300, 'x')), "ERR");
}

TEST(FrontScanner, LineCounting) {
  std::vector<int> lines;
  // A comment on the last line without a newline still counts a line.
  EXPECT_EQ(Scan("a\nb -- note\nc // x", &lines), "ID:a ID:b ID:c");
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(mylineno, 4);

  // Strings and quoted names keep their newlines and do not count them.
  lines.clear();
  EXPECT_EQ(Scan("\"x\ny\" a\n'p\nq' b", &lines),
            "STRING:x\ny ID:a USERDATA:" + std::to_string(Keystone::Crc32("p\nq").Value()) + " ID:b");
  EXPECT_EQ(lines, (std::vector<int>{1, 1, 2, 2}));

  // A NUL ends a comment like a newline.
  lines.clear();
  EXPECT_EQ(Scan(std::string("a -- x\0b", 8), &lines), "ID:a ID:b");
  EXPECT_EQ(lines, (std::vector<int>{1, 2}));
}

// Tokens that straddle the 8 KB refills and the first 16 KB buffer.
TEST(FrontScanner, TokensAcrossRefillsAndGrowth) {
  for (int pad : {8190, 8191, 16380, 16383}) {
    std::string text(pad, ' ');
    std::string name(200, 'q');
    text += name + " \"" + std::string(250, 's') + "\" 12.5";
    EXPECT_EQ(Scan(text), "ID:" + name + " STRING:" + std::string(250, 's') + " NUMBER:12.5") << pad;
  }
  // An unclosed quote looks ahead through the whole rest of the text (the
  // buffer grows), then scanning resumes right after it.
  std::string tail(40000, 'z');
  EXPECT_EQ(Scan("\"" + tail), "ERR ERR");
  EXPECT_EQ(Scan("\"" + std::string(40000, ' ') + "k"), "ERR ID:k");
}

TEST(FrontScanner, ReadsFromStream) {
  std::istringstream in("while x do end");
  mylineno = 1;
  yyFlexLexer lexer(&in, nullptr);
  std::vector<int> tokens;
  for (int t; (t = lexer.yylex()) != 0;) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<int>{WHILE, ID, DO, END}));
  EXPECT_EQ(lexer.yylex(), 0);
}

// A failing input source is an internal error: one ERROR_TOKEN, then the end.
TEST(FrontScanner, InputFailureEndsTheStream) {
  struct FailingLexer : yyFlexLexer {
    int calls = 0;
    int LexerInput(char* buf, int) override {
      if (calls++ == 0) {
        buf[0] = 'a';
        buf[1] = ' ';
        return 2;
      }
      return -1;
    }
  } lexer;
  EXPECT_EQ(lexer.yylex(), ID);
  EXPECT_EQ(lexer.yylex(), ERROR_TOKEN);
  EXPECT_TRUE(lexer.HasFailed());
  EXPECT_EQ(lexer.yylex(), 0);
}

}  // namespace
