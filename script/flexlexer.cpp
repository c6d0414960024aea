// The Zephyr scanner (see flexlexer.h). The rules, in priority order:
// keywords, operators and punctuation, decimal number (optional minus), "0x"
// hexadecimal, identifier, double-quoted string, single-quoted name, "--" or
// "//" comment, newline, blanks, and any other single character as
// ERROR_TOKEN. Identifiers, strings and quoted names longer than YY_MAX_TEXT
// are ERROR_TOKEN. Strings have no escapes and do not count lines.
#include "script/flexlexer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <new>
#include <ostream>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "core/reversecrc32mgr.h"
#include "core/textfault.h"

YYSTYPE yylval;
int mylineno = 1;

int yywrap() { return 1; }

namespace {

enum {
  YY_BUF_SIZE = 16384,  // first buffer, doubled while a token fills it
  YY_READ_BUF_SIZE = 8192,
  YY_END_OF_BUFFER_CHAR = 0,
};

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsWordChar(int c) { return IsLetter(c) || IsDigit(c); }
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Keyword {
  const char* text;
  int token;
};
// Rules 1-21 and the word operators of rules 22-31.
const Keyword kKeywords[] = {
    {"if", IF},           {"then", THEN},         {"else", ELSE},   {"elseif", ELSEIF},
    {"while", WHILE},     {"repeat", REPEAT},     {"until", UNTIL}, {"for", FOR},
    {"foreach", FOREACH}, {"in", FOR_IN},         {"do", DO},       {"switch", SWITCH},
    {"case", CASE},       {"function", FUNCTION}, {"end", END},     {"return", RETURN},
    {"const", CONSTANT},  {"local", LOCAL},       {"nil", NIL},     {"true", TRUEVAL},
    {"false", FALSEVAL},  {"not", NOT},           {"and", AND},     {"or", OR},
};

}  // namespace

// The scanner's input buffer: buf holds size bytes plus two end markers;
// [pos, n_chars) is text not yet consumed.
struct yy_buffer_state {
  std::istream* input;
  char* buf;
  int size;
  int n_chars;
  int pos;
  bool eof;
};

yyFlexLexer::yyFlexLexer(std::istream* in, std::ostream* out)
    : yyin(in), yyout(out), yy_current_buffer(nullptr), yy_hold_char(0), yy_hold_pos(nullptr), yytext(nullptr),
      yyleng(0), yy_init(false), mFailed(false), mFailureReported(false) {}

yyFlexLexer::~yyFlexLexer() { yy_delete_buffer(yy_current_buffer); }

yy_buffer_state* yyFlexLexer::yy_create_buffer(std::istream* s, int size) {
  yy_buffer_state* b = new (std::nothrow) yy_buffer_state;
  char* buf = (b && size > 0) ? new (std::nothrow) char[(size_t)size + 2] : nullptr;
  if (!buf) {
    delete b;
    LexerError("out of dynamic memory in yy_create_buffer()");
    return nullptr;
  }
  b->input = s;
  b->buf = buf;
  b->size = size;
  b->n_chars = 0;
  b->pos = 0;
  b->eof = false;
  buf[0] = buf[1] = YY_END_OF_BUFFER_CHAR;
  return b;
}

void yyFlexLexer::yy_delete_buffer(yy_buffer_state* b) {
  if (!b) return;
  if (b == yy_current_buffer) {
    ClearToken();
    yy_current_buffer = nullptr;
  }
  delete[] b->buf;
  delete b;
}

void yyFlexLexer::yy_switch_to_buffer(yy_buffer_state* b) {
  if (b == yy_current_buffer) return;
  ClearToken();
  yy_current_buffer = b;
  if (b) yyin = b->input;
  yy_init = true;
}

void yyFlexLexer::yyrestart(std::istream* s) {
  ClearToken();
  if (!yy_current_buffer) {
    yy_switch_to_buffer(yy_create_buffer(s, YY_BUF_SIZE));
    return;
  }
  yy_current_buffer->input = s;
  yy_current_buffer->n_chars = 0;
  yy_current_buffer->pos = 0;
  yy_current_buffer->eof = false;
  yyin = s;
}

void yyFlexLexer::switch_streams(std::istream* newIn, std::ostream* newOut) {
  if (newIn) {
    yy_delete_buffer(yy_current_buffer);
    yy_switch_to_buffer(yy_create_buffer(newIn, YY_BUF_SIZE));
  }
  if (newOut) yyout = newOut;
}

int yyFlexLexer::LexerInput(char* buf, int max) {
  if (!yyin || max <= 0) return 0;
  char c;
  if (!yyin->get(c)) return yyin->eof() ? 0 : -1;
  buf[0] = c;
  return 1;
}

void yyFlexLexer::LexerOutput(const char* buf, int size) {
  if (yyout) yyout->write(buf, size);
}

void yyFlexLexer::LexerError(const char* msg) {
  fprintf(stderr, "%s\n", msg);
  mFailed = true;
}

// Restores the character under the NUL that ended the last token's text.
void yyFlexLexer::ClearToken() {
  if (yy_hold_pos) {
    *yy_hold_pos = yy_hold_char;
    yy_hold_pos = nullptr;
  }
}

// Makes at least need bytes from the current position available, moving the
// unread text to the front and doubling the buffer when it is full. False when
// the input ends (or fails) first.
bool yyFlexLexer::Fill(int need) {
  yy_buffer_state* b = yy_current_buffer;
  if (b->pos > 0) {
    memmove(b->buf, b->buf + b->pos, (size_t)(b->n_chars - b->pos));
    b->n_chars -= b->pos;
    b->pos = 0;
  }
  while (b->n_chars < need && !b->eof && !mFailed) {
    if (b->n_chars == b->size) {
      char* grown = b->size <= 0x3FFFFFFF ? new (std::nothrow) char[(size_t)b->size * 2 + 2] : nullptr;
      if (!grown) {
        LexerError("fatal error - scanner input buffer overflow");
        break;
      }
      memcpy(grown, b->buf, (size_t)b->n_chars);
      delete[] b->buf;
      b->buf = grown;
      b->size *= 2;
    }
    int room = b->size - b->n_chars;
    int got = LexerInput(b->buf + b->n_chars, room < YY_READ_BUF_SIZE ? room : YY_READ_BUF_SIZE);
    if (got < 0) {
      LexerError("input in flex scanner failed");
    } else if (got == 0) {
      b->eof = true;
    } else {
      b->n_chars += got > room ? room : got;
    }
  }
  b->buf[b->n_chars] = YY_END_OF_BUFFER_CHAR;
  b->buf[b->n_chars + 1] = YY_END_OF_BUFFER_CHAR;
  return b->n_chars >= need;
}

// The byte k places after the current position, or -1 past the end of input.
int yyFlexLexer::Peek(int k) {
  yy_buffer_state* b = yy_current_buffer;
  if (b->pos + k >= b->n_chars && !Fill(k + 1)) return -1;
  return (u8)b->buf[b->pos + k];
}

void yyFlexLexer::Advance(int n) { yy_current_buffer->pos += n; }

// Makes the next length bytes the current token (yytext, NUL-terminated).
void yyFlexLexer::SetToken(int length) {
  yy_buffer_state* b = yy_current_buffer;
  yytext = b->buf + b->pos;
  yyleng = length;
  yy_hold_pos = yytext + length;
  yy_hold_char = *yy_hold_pos;
  *yy_hold_pos = 0;
  b->pos += length;
}

int yyFlexLexer::yyinput() {
  ClearToken();
  if (!yy_current_buffer) return -1;
  int c = Peek(0);
  if (c >= 0) Advance(1);
  return c;
}

// Rule 51: skips to the end of the line (a NUL or the end of input also ends
// it) and counts the line.
void yyFlexLexer::SkipComment() {
  Advance(2);
  for (;;) {
    int c = yyinput();
    if (c == '\n' || c == 0 || c < 0) break;
  }
  ++mylineno;
}

// Rules 46 and 47, whichever matches longer.
int yyFlexLexer::ScanNumber() {
  int n = Peek(0) == '-' ? 1 : 0;
  int start = n;
  while (IsDigit(Peek(n))) ++n;
  if (Peek(n) == '.' && IsDigit(Peek(n + 1))) {
    n += 2;
    while (IsDigit(Peek(n))) ++n;
  }
  int decimal = n > start ? n : 0;

  int hex = 0;
  if (Peek(0) == '0' && Peek(1) == 'x' && HexValue(Peek(2)) >= 0) {
    hex = 3;
    while (HexValue(Peek(hex)) >= 0) ++hex;
  }
  if (decimal == 0 && hex == 0) return 0;
  if (hex > decimal) {
    SetToken(hex);
    u32 word = 0;  // more than eight digits keep the low 32 bits
    for (int i = 2; i < hex; ++i) word = word * 16 + (u32)HexValue((u8)yytext[i]);
    yylval.word = word;
    return USERDATA;
  }
  SetToken(decimal);
  yylval.number = strtof(yytext, nullptr);
  return NUMBER;
}

// Rules 49 and 50. A quote with no partner later in the text is one
// ERROR_TOKEN character and scanning resumes right after it.
int yyFlexLexer::ScanQuoted(char quote) {
  int n = 1;
  for (;; ++n) {
    int c = Peek(n);
    if (c < 0) {
      SetToken(1);
      return ERROR_TOKEN;
    }
    if (c == quote) break;
  }
  SetToken(n + 1);
  int length = n - 1;
  if (length > YY_MAX_TEXT) return ERROR_TOKEN;
  memcpy(yylval.text, yytext + 1, (size_t)length);
  yylval.text[length] = 0;
  if (quote == '"') return STRING;
  const u32 word = Keystone::Crc32::Compute(yytext + 1, (unsigned long)length, true);
  HostNames_Remember(word, yylval.text);  // Host: a name that finds nothing is named as written
  for (int i = 0; i < length; ++i) {
    char& ch = yylval.text[i];
    if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
  }
  Keystone::ReverseCrc32MgrSingleton::Instance().Add(yylval.text);
  yylval.word = word;  // shares its bytes with the text
  return USERDATA;
}

// Rules 1-31 for words, then rule 48.
int yyFlexLexer::ScanWord() {
  int n = 1;
  while (IsWordChar(Peek(n))) ++n;
  SetToken(n);
  for (const Keyword& k : kKeywords) {
    if (strcmp(yytext, k.text) == 0) return k.token;
  }
  if (n > YY_MAX_TEXT) return ERROR_TOKEN;
  memcpy(yylval.text, yytext, (size_t)n + 1);
  return ID;
}

int yyFlexLexer::Match() {
  for (;;) {
    int c = Peek(0);
    if (c < 0) return 0;
    int next = Peek(1);
    if (IsLetter(c)) return ScanWord();
    if (IsDigit(c) || ((c == '-' || c == '.') && (IsDigit(next) || (c == '-' && next == '.' && IsDigit(Peek(2)))))) {
      return ScanNumber();
    }
    switch (c) {
      case '"':
      case '\'': return ScanQuoted((char)c);
      case '-':
      case '/':
        if (next == c) {
          SkipComment();
          continue;
        }
        SetToken(1);
        return c;
      case '\n':
        Advance(1);
        ++mylineno;
        continue;
      case ' ':
      case '\t':
      case '\f':
      case '\r': Advance(1); continue;
      case '=':
      case '~':
      case '<':
      case '>': {
        if (next == '=') {
          SetToken(2);
          return c == '=' ? EQUAL : c == '~' ? NOTEQUAL : c == '<' ? LTE : GTE;
        }
        SetToken(1);
        return c == '=' ? ASSIGN : c == '~' ? ERROR_TOKEN : c == '<' ? LT : GT;
      }
      case '.':
        if (next == '.') {
          SetToken(2);
          return CONCAT;
        }
        SetToken(1);
        return c;
      case '+':
      case '*':
      case ',':
      case ':':
      case '(':
      case ')':
      case '{':
      case '}':
      case '[':
      case ']': SetToken(1); return c;
      default: SetToken(1); return ERROR_TOKEN;
    }
  }
}

int yyFlexLexer::yylex() {
  ClearToken();
  if (!yy_init) {
    yy_init = true;
    if (!yy_current_buffer) yy_current_buffer = yy_create_buffer(yyin, YY_BUF_SIZE);
  }
  int token = 0;
  if (yy_current_buffer && !mFailed) {
    token = Match();
    while (token == 0 && !mFailed && !yywrap()) {
      yy_current_buffer->eof = false;
      token = Match();
    }
  }
  if (mFailed) {
    // One ERROR_TOKEN makes the parse fail; the stream ends after it.
    if (mFailureReported) return 0;
    mFailureReported = true;
    return ERROR_TOKEN;
  }
  return token;
}

// The text as every text reader takes it (core/textfault.h): a UTF-8 mark
// at the start and an end-of-file mark at the end (with what follows it)
// are no part of the script, so an editor's forms of one source compile
// alike. The line ends before the mark stay, so a syntax error at the end
// is told at the same line either way.
MyLexer::MyLexer(const char* text, int length)
    : yyFlexLexer(nullptr, nullptr), mpText(text), mLength(text && length > 0 ? length : 0), mPosition(0) {
  if (mLength == 0) return;
  const u8* begin = reinterpret_cast<const u8*>(text);
  const u8* end = begin + mLength;
  const u8* body = end;
  HostTextBody(&begin, &body);
  const u8* mark = static_cast<const u8*>(memchr(body, 0x1A, (size_t)(end - body)));
  mpText = reinterpret_cast<const char*>(begin);
  mLength = (int)((mark ? mark : end) - begin);
}

int MyLexer::LexerInput(char* buf, int max) {
  if (mPosition >= mLength || max <= 0) return 0;
  int n = mLength - mPosition < max ? mLength - mPosition : max;
  memcpy(buf, mpText + mPosition, (size_t)n);
  mPosition += n;
  return n;
}
