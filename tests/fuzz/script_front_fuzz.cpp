// Fuzz target: arbitrary bytes through the Zephyr scanner and parser, then
// the dump of whatever tree resulted. Must never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/os.h"
#include "script/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    OSHostSetReportEnabled(false);
    return true;
  }();
  (void)once;
  if (size > 1 << 20) return 0;
  mylineno = 1;
  nConstantsCounter = 0;
  nLocalsCounter = 0;
  isParseError = 0;
  dparser_st.Flush();
  MyLexer lexer((const char*)data, (int)size);
  pMyLexer = &lexer;
  yyparse();
  pMyLexer = nullptr;
  if (SyntaxTreeNode* root = dparser_tree.GetRootNode()) {
    FILE* saved = stdout;
    stdout = fopen("/dev/null", "w");
    if (stdout) {
      root->Print("");
      fclose(stdout);
    }
    stdout = saved;
  }
  dparser_tree.Flush();
  dparser_st.Flush();
  return 0;
}
