// Front-end test helpers (see front_support.h).
#include "tests/script/front_support.h"

#include <gtest/gtest.h>
#include <vector>

#include "script/parse.h"

// Flushes the previous tree and symbols first, then resets the parser's globals, so results don't
// depend on an earlier parse. The new tree is left in place for FrontEnd_Dump.
int FrontEnd_Parse(const std::string& text) {
  FrontEnd_Reset();
  mylineno = 1;
  nConstantsCounter = 0;
  nLocalsCounter = 0;
  isParseError = 0;
  MyLexer lexer(text.data(), (int)text.size());
  pMyLexer = &lexer;
  yyparse();
  // The lexer is a local, so the global pointer must not outlive this call.
  pMyLexer = nullptr;
  return isParseError;
}

// Print writes to stdout, so its output is captured and returned as a string.
std::string FrontEnd_Dump() {
  SyntaxTreeNode* root = dparser_tree.GetRootNode();
  if (!root) return "";
  testing::internal::CaptureStdout();
  root->Print("");
  return testing::internal::GetCapturedStdout();
}

void FrontEnd_Reset() {
  dparser_tree.Flush();
  dparser_st.Flush();
}

namespace {

// One dump line; a header names a node, any other line is a detail of one.
struct DumpLine {
  int depth;
  bool header;
  std::string text;
};

std::vector<DumpLine> SplitDump(const std::string& dump) {
  std::vector<DumpLine> lines;
  size_t pos = 0;
  while (pos < dump.size()) {
    size_t end = dump.find('\n', pos);
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(pos, end - pos);
    size_t n = line.find_first_not_of(' ');
    // Indents that are multiples of three mark headers: 3 spaces give depth 1, header; 4 give
    // depth 1, detail. Blank lines are dropped.
    if (n != std::string::npos) lines.push_back({(int)n / 3, n % 3 == 0, line.substr(n)});
    pos = end + 1;
  }
  return lines;
}

// Takes the text between the first and last quote, so inner quotes survive; with fewer than two
// quotes the whole text comes back.
std::string Quoted(const std::string& text) {
  size_t a = text.find('\'');
  size_t b = text.rfind('\'');
  return a == std::string::npos || b <= a ? text : text.substr(a + 1, b - a - 1);
}

// Recursive: i is shared by reference and ends on the first line outside this node's subtree. It
// must be in range on entry.
std::string Shape(const std::vector<DumpLine>& lines, size_t& i) {
  const DumpLine& head = lines[i++];
  std::vector<std::string> parts;
  while (i < lines.size() && (lines[i].depth > head.depth || (!lines[i].header && lines[i].depth == head.depth))) {
    if (lines[i].header) {
      parts.push_back(Shape(lines, i));
    } else {
      // Details without '=' are skipped.
      if (lines[i].text.find('=') != std::string::npos) parts.push_back(Quoted(lines[i].text));
      ++i;
    }
  }
  static const struct {
    const char* label;
    const char* op;
  } kOps[] = {{"Add expression", "+"},           {"Sub expression", "-"},           {"Mult expression", "*"},
              {"Divide expression", "/"},        {"Concatenate expression", ".."},  {"Equal expression", "=="},
              {"Not Equal expression", "~="},    {"Less expression", "<"},          {"Greater expression", ">"},
              {"And expression", "and"},         {"Or expression", "or"},           {"Not expression", "not"},
              {"Function Call", "call"},         {"Table Index Variable", "index"}, {"Expression List", "args"},
              {"New Table Expression", "table"}, {"Table Init List", "inits"},      {"Table Init", "init"}};
  std::string name = head.text;
  if (name == "Float expression" && !parts.empty()) {
    // Trims trailing zeros, then a bare point: "2.500000" becomes "2.5", "10.000000" becomes "10".
    std::string v = parts[0];
    while (v.find('.') != std::string::npos && (v.back() == '0' || v.back() == '.')) v.pop_back();
    return v;
  }
  if (name == "Identifier Variable" || name == "String expression") return parts.empty() ? name : parts[0];
  for (const auto& op : kOps) {
    // Labels not in the table stay as they are.
    if (name == op.label) name = op.op;
  }
  std::string out = "(" + name;
  for (const std::string& p : parts) out += " " + p;
  return out + ")";
}

}  // namespace

// Only the first top-level node is shaped.
std::string FrontEnd_ExpShape(const std::string& dump) {
  std::vector<DumpLine> lines = SplitDump(dump);
  size_t i = 0;
  return lines.empty() ? "" : Shape(lines, i);
}
