// XML-like reader: rows, keywords, depth, values, and malformed or oversized
// texts (always read from a buffer of exactly their length).

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "core/xmlparse.h"

namespace {

const XMLKeyword kMeshTable[] = {{1, "mesh"}, {2, "/mesh"}, {3, "light"}, {XML_KEYWORD_END, nullptr}};
const XMLKeyword kCatchAll[] = {{1, "mesh"}, {XML_KEYWORD_ANY, nullptr}, {XML_KEYWORD_END, nullptr}};

// A reader over an exact-length copy of the text (no terminator to lean on).
struct Reader {
  explicit Reader(const std::string& s) : bytes(s.begin(), s.end()), xml(new XML) {
    XML_Init(xml.get(), 1.0f, bytes.data(), (int)bytes.size());
  }
  XML* operator->() { return xml.get(); }
  XML* get() { return xml.get(); }
  std::vector<char> bytes;
  std::unique_ptr<XML> xml;
};

struct Row {
  std::string tag, attributes, text;
  u32 keyword;
  int opens, closes, depth, special;
};

std::vector<Row> AllRows(const std::string& s, const XMLKeyword* table) {
  Reader r(s);
  std::vector<Row> rows;
  for (int guard = 0; !r->end && guard < 100000; guard++) {
    XML_GetRow(r.get(), table);
    rows.push_back({r->tag, r->attributes, r->text, r->keyword, r->opens, r->closes, r->depth, r->special});
  }
  EXPECT_TRUE(r->end);
  return rows;
}

TEST(Xml, StartAndEndRows) {
  auto rows = AllRows("<mesh name=a lod=2>box</mesh>", kMeshTable);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("mesh", rows[0].tag);
  EXPECT_EQ("name=a lod=2", rows[0].attributes);
  EXPECT_EQ("box", rows[0].text);
  EXPECT_EQ(1u, rows[0].keyword);
  EXPECT_EQ(1, rows[0].opens);
  EXPECT_EQ(1, rows[0].depth);
  // An end tag's row carries "/name", which is how tables name closing rows.
  EXPECT_EQ("/mesh", rows[1].tag);
  EXPECT_EQ(2u, rows[1].keyword);
  EXPECT_EQ(1, rows[1].closes);
  EXPECT_EQ(0, rows[1].depth);
}

TEST(Xml, EmptyTagOpensAndCloses) {
  Reader r("<light on=yes/>");
  XML_GetRow(r.get(), kMeshTable);
  EXPECT_EQ(1, r->opens);
  EXPECT_EQ(1, r->closes);
  EXPECT_EQ(0, r->depth);
  EXPECT_EQ(3u, r->keyword);
  EXPECT_STREQ("light", r->tag);
  int on = -1;
  EXPECT_EQ(1, XML_Tag1b(r.get(), "ON", &on));
  EXPECT_EQ(1, on);
  EXPECT_TRUE(r->end);
}

TEST(Xml, KeywordsAndCatchAll) {
  const char* text = "<Mesh/><other/>";
  auto plain = AllRows(text, kMeshTable);
  auto caught = AllRows(text, kCatchAll);
  auto none = AllRows(text, nullptr);
  ASSERT_EQ(2u, plain.size());
  EXPECT_EQ(1u, plain[0].keyword);  // any case
  EXPECT_EQ(XML_KEYWORD_NONE, plain[1].keyword);
  EXPECT_EQ(XML_KEYWORD_ANY, caught[1].keyword);
  EXPECT_EQ(XML_KEYWORD_NONE, none[0].keyword);
}

TEST(Xml, CommentsDeclarationsAndLines) {
  Reader r("<?xml version='1.0'?>\n<!DOCTYPE x>\n<a>\n<!-- one\ntwo\n-->\n<b x='1'\r\n y=2/>\n</a>");
  XML_GetRow(r.get(), nullptr);
  EXPECT_EQ(1, r->special);
  EXPECT_EQ(0, r->opens);
  EXPECT_EQ(1u, r->line);
  XML_GetRow(r.get(), nullptr);
  EXPECT_EQ(1, r->special);
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("a", r->tag);
  XML_GetRow(r.get(), nullptr);  // the comment gives no row
  EXPECT_STREQ("b", r->tag);
  EXPECT_STREQ("x='1'  y=2", r->attributes);  // the tag's line break reads as a blank
  EXPECT_EQ(8u, r->line);                    // up to the white space after the row
  int y = 0;
  EXPECT_EQ(1, XML_Tag1i(r.get(), "y", &y));
  EXPECT_EQ(2, y);
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("/a", r->tag);
  EXPECT_EQ(0, r->depth);
  EXPECT_TRUE(r->end);
}

TEST(Xml, SkipSectionLeavesAfterTheClosingRow) {
  Reader r("<a><b>1</b><c/></a><d/>");
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("a", r->tag);
  XML_SkipSection(r.get());
  EXPECT_STREQ("/a", r->tag);
  EXPECT_EQ(0, r->depth);
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("d", r->tag);
  // An empty element has nothing to skip.
  XML_SkipSection(r.get());
  EXPECT_STREQ("d", r->tag);
}

TEST(Xml, ValuesFromAttributesOwnTextAndPairs) {
  Reader r("<obj x=1 y=\"two words\" z='a \"q\"' f=\"1.5 -2 3e1 4\">");
  XML_GetRow(r.get(), nullptr);
  int x = 0;
  char y[64], z[64];
  EXPECT_EQ(1, XML_Tag1i(r.get(), "x", &x));
  EXPECT_EQ(1, x);
  EXPECT_EQ(1, XML_Tag1z(r.get(), "Y", y, sizeof y, false));
  EXPECT_STREQ("two words", y);
  EXPECT_EQ(1, XML_Tag1z(r.get(), "z", z, sizeof z, false));
  EXPECT_STREQ("a \"q\"", z);
  f32 a, b, c, d;
  EXPECT_EQ(1, XML_Tag4f(r.get(), "f", &a, &b, &c, &d));
  EXPECT_FLOAT_EQ(1.5f, a);
  EXPECT_FLOAT_EQ(-2.0f, b);
  EXPECT_FLOAT_EQ(30.0f, c);
  EXPECT_FLOAT_EQ(4.0f, d);

  Reader speed("<speed>2.5</speed>");
  XML_GetRow(speed.get(), nullptr);
  f32 v = -1;
  EXPECT_EQ(1, XML_Tag1f(speed.get(), "speed", &v));
  EXPECT_FLOAT_EQ(2.5f, v);

  Reader params("<params>a=1 b=2</params>");
  XML_GetRow(params.get(), nullptr);
  int pb = 0;
  EXPECT_EQ(1, XML_Tag1i(params.get(), "b", &pb));
  EXPECT_EQ(2, pb);
}

TEST(Xml, BooleanWords) {
  struct {
    const char* value;
    int expect;
  } cases[] = {{"Yes", 1}, {"ON", 1}, {"true", 1}, {"1", 1}, {"2", 0}, {"no", 0}, {"yess", 0}};
  for (auto& c : cases) {
    Reader r(std::string("<t v=") + c.value + ">");
    XML_GetRow(r.get(), nullptr);
    int out = -1;
    EXPECT_EQ(1, XML_Tag1b(r.get(), "v", &out));
    EXPECT_EQ(c.expect, out) << c.value;
  }
}

TEST(Xml, MissingAndPartialValues) {
  Reader r("<t three='7 8' four='1 2 x' s='-1 70000'>");
  XML_GetRow(r.get(), nullptr);
  int i = 5;
  EXPECT_EQ(0, XML_Tag1i(r.get(), "nothing", &i));
  EXPECT_EQ(0, i);
  char z[8] = "keep";
  EXPECT_EQ(0, XML_Tag1z(r.get(), "nothing", z, sizeof z, false));
  EXPECT_STREQ("", z);
  f32 a = 9, b = 9, c = 9;
  EXPECT_EQ(1, XML_Tag3f(r.get(), "three", &a, &b, &c));
  EXPECT_EQ(7.0f, a);
  EXPECT_EQ(8.0f, b);
  EXPECT_EQ(0.0f, c);  // set before the lookup, not filled by the text
  int p = 9, q = 9, s = 9, t = 9;
  EXPECT_EQ(1, XML_Tag4i(r.get(), "four", &p, &q, &s, &t));
  EXPECT_EQ(1, p);
  EXPECT_EQ(2, q);
  EXPECT_EQ(9, s);  // only the first output is reset
  EXPECT_EQ(9, t);
  s16 h0 = 3, h1 = 3, h2 = 3;
  EXPECT_EQ(1, XML_Tag3s(r.get(), "s", &h0, &h1, &h2));
  EXPECT_EQ(-1, h0);
  EXPECT_EQ((s16)70000, h1);
  EXPECT_EQ(0, h2);
}

TEST(Xml, LowerCaseFlag) {
  Reader r("<Mesh Name='BOX'>");
  r->flags = XML_FLAG_LOWERCASE;
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("mesh", r->tag);
  char name[16];
  XML_Tag1z(r.get(), "name", name, sizeof name, false);
  EXPECT_STREQ("box", name);
}

TEST(Xml, OversizedPartsAreCut) {
  std::string longValue(10000, 'v');
  std::string longText(10000, 't');
  Reader r("<a big='" + longValue + "'>" + longText + "</a><b/>");
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("a", r->tag);
  EXPECT_EQ((size_t)XML_ROW_SIZE - 1, strlen(r->row));
  char out[XML_VALUE_SIZE];
  EXPECT_EQ(1, XML_Tag1z(r.get(), "big", out, sizeof out, false));
  EXPECT_EQ((size_t)XML_VALUE_SIZE - 1, strlen(out));
  char small[4];
  XML_Tag1z(r.get(), "big", small, sizeof small, true);
  EXPECT_STREQ("vvv", small);
  // The reader stays in step after the cut.
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("/a", r->tag);
  XML_GetRow(r.get(), nullptr);
  EXPECT_STREQ("b", r->tag);
  EXPECT_TRUE(r->end);
}

TEST(Xml, MalformedTextsEnd) {
  const std::string cases[] = {
      "<",
      "</",
      "<a x='unterminated",
      "stray text <a/> more",
      "<!-- open",
      "<a>text",
      std::string("<a>\0<b/>", 8),
      "/>?>>>",
      "<<<<",
      "<a x=\"1\"  y",
      "</a",
      std::string(5000, '<'),
      "<" + std::string(6000, ' ') + "b>",
  };
  for (const std::string& s : cases) {
    auto rows = AllRows(s, kMeshTable);
    EXPECT_LE(rows.size(), s.size() + 1) << s.substr(0, 40);
  }
  auto rows = AllRows("stray text <a/> more", nullptr);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("a", rows[0].tag);
}

TEST(Xml, EmptyText) {
  Reader r("");
  XML_GetRow(r.get(), kMeshTable);
  EXPECT_TRUE(r->end);
  EXPECT_EQ(XML_KEYWORD_NONE, r->keyword);
  XML x;
  XML_Init(&x, 1.0f, nullptr, 10);
  XML_GetRow(&x, nullptr);
  EXPECT_TRUE(x.end);
}

// The one rule for what is text of this form (the file handlers and the
// baker apply it): every file it takes reads to the rows of its clean twin;
// every file it refuses names the first byte at fault and its line.
TEST(Xml, TheTextRuleTakesWhatTheReaderReads) {
  const std::string clean = "<descriptors>\n<test name=\"a\">\n<stats speed=\"1\"/>\n</test>\n</descriptors>\n";
  auto withCrlf = [](std::string s) {
    for (size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2) s.insert(at, "\r");
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
    int offset;  // of the fault; -1 when the rule takes the text
    u32 line;
  } cases[] = {
      {"clean", clean, -1, 0},
      {"a form feed in a comment", "<!-- page\f two\x01 -->" + clean, -1, 0},
      {"a trailing zero byte", clean + std::string(1, '\0'), -1, 0},
      {"a trailing 0x1A", clean + "\x1A", -1, 0},
      {"trailing zeros, 0x1A and blanks", clean + std::string("\0\x1A\r\n \0", 6), -1, 0},
      {"CRLF line ends", withCrlf(clean), -1, 0},
      {"a UTF-8 mark", "\xEF\xBB\xBF" + clean, -1, 0},
      {"a form feed outside a comment", "<descriptors>\n<test\f name=\"a\"/>", 19, 2},
      {"a zero byte before the last row", std::string("<descriptors>\n\0</descriptors>", 29), 14, 2},
      {"0x1A before the last row", "<a>\r\r\n\x1A<b/>", 6, 3},
      {"a control byte after a comment", "<!-- \n -->\x02<a/>", 10, 2},
      {"0xFF first", "\xFF\xFF\xFF\xFF<a/>", 0, 1},
      {"a zeroed magic", std::string("\0\0\0\0<a/>", 8), 0, 1},
      {"nothing but blanks", " \r\n ", 4, 2},
      {"empty", "", 0, 1},
      {"a UTF-16 mark", "\xFF\xFE<\0a\0/\0>\0", 0, 1},
  };
  // The rows with a tag: a tail the rule takes reads as one empty last row.
  auto tagged = [](std::vector<Row> rows) {
    std::erase_if(rows, [](const Row& r) { return r.tag.empty(); });
    return rows;
  };
  const std::vector<Row> rows = tagged(AllRows(clean, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTextFault fault = {};
    const bool text = XML_HostCheckText(c.text.data(), (int)c.text.size(), &fault);
    EXPECT_EQ(text, XML_HostIsText(c.text.data(), (int)c.text.size()));
    if (c.offset < 0) {
      EXPECT_TRUE(text) << fault.what << " at " << fault.offset;
      std::vector<Row> read = tagged(AllRows(c.text, nullptr));
      ASSERT_EQ(rows.size(), read.size());
      for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(rows[i].tag, read[i].tag) << i;
        EXPECT_EQ(rows[i].attributes, read[i].attributes) << i;
        EXPECT_EQ(rows[i].text, read[i].text) << i;
        EXPECT_EQ(rows[i].depth, read[i].depth) << i;
      }
    } else {
      ASSERT_FALSE(text);
      EXPECT_EQ((u32)c.offset, fault.offset);
      EXPECT_EQ(c.line, fault.line);
      EXPECT_EQ((size_t)c.offset < c.text.size() ? (u8)c.text[c.offset] : -1, fault.byte);
      EXPECT_TRUE(fault.what && *fault.what);
    }
  }
}

// The values of a row as the readers find them, each name once, with the
// line its name is written on: a line break inside a tag reads as a blank
// (inside a quoted value it is dropped), so a pair at the start of a line,
// after the tag's name or an unquoted value, is its own. Each value is the
// one XML_Tag1z returns.
TEST(Xml, HostValuesAreWhatTheReadersFind) {
  struct Value {
    std::string name, value;
    u32 line;
  };
  struct Case {
    const char* what;
    std::string text;  // its first row is walked
    std::vector<Value> values;
  };
  const std::vector<Case> cases = {
      {"quotes, either or none",
       "<a x=1 y=\"two words\" z='q'/>",
       {{"x", "1", 1}, {"y", "two words", 1}, {"z", "q", 1}, {"a", "", 1}}},
      {"a pair on the line after the tag's name", "<a\nx=1/>", {{"x", "1", 2}, {"a", "", 1}}},
      {"a pair on the line after an unquoted value", "<a x=1\ny=2/>", {{"x", "1", 1}, {"y", "2", 2}, {"a", "", 1}}},
      {"lines ended by CR LF or a lone CR", "<a\r\nx=1\ry=2/>", {{"x", "1", 2}, {"y", "2", 2}, {"a", "", 1}}},
      {"a break after a quoted value ends it",
       "\n<a x=\"1\"\ny='2'\r\n  z=3/>",
       {{"x", "1", 2}, {"y", "2", 3}, {"z", "3", 4}, {"a", "", 2}}},
      {"a quoted value across lines", "<a x=\"p\nq\" y=1/>", {{"x", "pq", 1}, {"y", "1", 2}, {"a", "", 1}}},
      {"a break before '='", "<a x\n=1/>", {{"x", "1", 1}, {"a", "", 1}}},
      {"a later pair of one name is never read", "<a x=1 X=2 a=3>t</a>", {{"x", "1", 1}, {"a", "3", 1}}},
      {"the tag's own text, then its pairs",
       "<params>a=1 b=2</params>",
       {{"params", "a=1 b=2", 1}, {"a", "1", 1}, {"b", "2", 1}}},
      {"a closing row holds only its own text", "</a>", {{"/a", "", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.text);
    XML_GetRow(r.get(), nullptr);
    auto v = std::make_unique<HostXMLValue>();
    std::vector<Value> got;
    while (XML_HostNextValue(r.get(), v.get())) {
      got.push_back({v->name, v->value, v->line});
      char read[XML_VALUE_SIZE];
      EXPECT_EQ(1, XML_Tag1z(r.get(), v->name, read, sizeof read, false)) << v->name;
      EXPECT_STREQ(v->value, read) << v->name;
    }
    ASSERT_EQ(c.values.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(c.values[i].name, got[i].name) << i;
      EXPECT_EQ(c.values[i].value, got[i].value) << i;
      EXPECT_EQ(c.values[i].line, got[i].line) << i;
    }
  }
}

}  // namespace
