// The Zephyr scanner: turns script source text into tokens for the parser.
//
// Longest match at each position, ties to the earlier rule (keywords before
// identifiers). Tokens never span a refill: the buffer keeps the whole text of
// the token being matched and doubles when that text fills it. Bad input never
// stops the scanner; it becomes ERROR_TOKEN, which the grammar rejects. An
// internal failure (out of memory, a failing input source) is reported through
// LexerError and ends the token stream with one ERROR_TOKEN, so the compile
// fails instead of the program. One scanner per compilation, main thread only.
#pragma once

#include <iosfwd>

#include "host/types.h"

// Token codes returned by yylex (0 is the end of input).
enum {
  ERROR_TOKEN = 258,
  IF,
  THEN,
  ELSE,
  ELSEIF,
  WHILE,
  DO,
  REPEAT,
  UNTIL,
  FOR,
  FOREACH,
  FOR_IN,
  RETURN,
  FUNCTION,
  END,
  CONSTANT,
  LOCAL,
  SWITCH,
  CASE,
  NIL,
  TRUEVAL,
  FALSEVAL,
  ASSIGN,
  AND,
  OR,
  NOTEQUAL,
  EQUAL,
  GTE,
  LTE,
  GT,
  LT,
  CONCAT,
  NOT,
  ID,
  STRING,
  NUMBER,
  USERDATA,
};
static_assert(USERDATA == 294, "token codes are fixed");

// Longest identifier, string or quoted name the scanner accepts.
enum { YY_MAX_TEXT = 255 };

// Value of the token just returned: the text of ID and STRING (NUL-terminated),
// the float of NUMBER, the word of USERDATA.
union YYSTYPE {
  char text[YY_MAX_TEXT + 1];
  f32 number;
  u32 word;
};
static_assert(sizeof(YYSTYPE) == 256, "yylval is 256 bytes");

extern YYSTYPE yylval;
// Current source line; the compiler sets it to 1, the scanner only increments it.
extern int mylineno;

// Returns 1: the end of the text is the end of input.
int yywrap();

struct yy_buffer_state;

class yyFlexLexer {
 public:
  // Reads from in when given; subclasses may supply input through LexerInput.
  yyFlexLexer(std::istream* in = nullptr, std::ostream* out = nullptr);
  virtual ~yyFlexLexer();

  virtual void yy_switch_to_buffer(yy_buffer_state* b);
  // Null when out of memory (reported through LexerError).
  virtual yy_buffer_state* yy_create_buffer(std::istream* s, int size);
  virtual void yy_delete_buffer(yy_buffer_state* b);
  virtual void yyrestart(std::istream* s);
  // Next token code, its value in yylval; 0 at the end of input.
  virtual int yylex();
  virtual void switch_streams(std::istream* newIn, std::ostream* newOut);

  // Next raw character, -1 at the end of input.
  int yyinput();
  const char* YYText() const { return yytext; }
  int YYLeng() const { return yyleng; }
  // True once an internal failure was reported.
  bool HasFailed() const { return mFailed; }

 protected:
  // Fills buf with up to max bytes; 0 at the end, negative on failure.
  virtual int LexerInput(char* buf, int max);
  virtual void LexerOutput(const char* buf, int size);
  // Reports an internal failure on stderr; the token stream then ends.
  virtual void LexerError(const char* msg);

 private:
  int Peek(int k);
  void Advance(int n);
  void SetToken(int length);
  void ClearToken();
  bool Fill(int need);
  void SkipComment();
  int ScanNumber();
  int ScanQuoted(char quote);
  int ScanWord();
  int Match();

  std::istream* yyin;
  std::ostream* yyout;
  yy_buffer_state* yy_current_buffer;
  char yy_hold_char;  // character saved under the NUL that ends yytext
  char* yy_hold_pos;  // where that NUL was written, or null
  char* yytext;
  int yyleng;
  [[maybe_unused]] int yy_start;  // single start state
  bool yy_init;  // buffer made on the first yylex
  bool mFailed;
  bool mFailureReported;
};

// The script manager's scanner over a text in memory (need not end in a NUL).
class MyLexer : public yyFlexLexer {
 public:
  MyLexer(const char* text, int length);

 protected:
  int LexerInput(char* buf, int max) override;

 private:
  const char* mpText;
  int mLength;
  int mPosition;
};
