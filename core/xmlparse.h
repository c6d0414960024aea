// XML-like reader: the text form of descriptors, archetypes and the other
// data descriptions. Not a validating parser. It hands out a whole in-memory
// text one row at a time (one tag, plus the element text after a start tag),
// with the tag, its attribute text, its element text, the keyword of the tag
// in the caller's table and the running nesting depth; the XML_Tag* readers
// pull named values out of the current row.
//
// The text comes from the disc: every copy is bounded by its destination and
// by the end of the text (or a zero byte), overlong parts are cut, and every
// row consumes input, so no input overflows or hangs the reader. The caller
// owns the XML record; one thread uses a reader at a time.
#pragma once

#include "core/textfault.h"
#include "host/types.h"

constexpr u32 XML_KEYWORD_END = 0x8000DEAD;   // ends a keyword table
constexpr u32 XML_KEYWORD_NONE = 0x8001DEAD;  // the row's tag is not in the table
constexpr u32 XML_KEYWORD_ANY = 0x8002DEAD;   // catch-all entry, placed last

constexpr u32 XML_FLAG_LOWERCASE = 1;  // lower-case each row before analysing it

constexpr int XML_ROW_SIZE = 4096;    // row, tag, attributes and text buffers
constexpr int XML_VALUE_SIZE = 1024;  // a value found by the XML_Tag* readers

// One entry of a keyword table; names compare without regard to case. An end
// tag's row has the tag "/name", so tables list closing rows that way.
struct XMLKeyword {
  u32 id;
  const char* name;
};

struct XML {
  u32 flags;           // XML_FLAG_*; set by the owner after XML_Init
  f32 scale;           // given to XML_Init; not used by the reader
  const char* buffer;  // the whole text
  const char* pos;     // next unread character
  u32 length;          // bytes of the text
  u32 keyword;         // id of the current row's tag, or XML_KEYWORD_NONE
  u32 line;            // newlines passed so far
  u32 rowLine;         // Host: the line (from 1) the current row starts on
  const char* rowAt;   // Host: where in the text the current row starts
  u32 attributesAt;    // Host: where in row the attribute text was copied from
  char row[XML_ROW_SIZE];
  int opens;    // start tags in the current row
  int closes;   // "</" and "/>" in the current row
  int depth;    // running nesting depth
  int special;  // 1 when the row holds "<?" or "<!"
  int end;      // 1 once the whole text was consumed
  char tag[XML_ROW_SIZE];
  char attributes[XML_ROW_SIZE];
  char text[XML_ROW_SIZE];
};

// Host: whether a whole file is text of this form, the one rule the file
// handlers and the baker apply: a UTF-8 mark at the start is skipped, a tag
// comes first after white space, a comment ("<!--" to "-->") may hold any
// byte, and outside comments no control byte but tab, CR and LF, save a
// tail of zero bytes, 0x1A and white space after the last row (the reader
// drops it). A binary file damaged in its first bytes is not text. False
// with *fault (when given) at the first byte that breaks the rule.
bool XML_HostCheckText(const char* text, int length, HostTextFault* fault);
bool XML_HostIsText(const char* text, int length);
// Host: the readers' own walk over an attribute text: reads the name=value
// pair at s into name and value (each XML_VALUE_SIZE bytes; a value in
// double or single quotes may hold blanks) and returns the position after
// it, or null when s holds no further pair. The baker's checks name the
// attributes a row has with it, so they see what the game reads.
const char* XML_HostNextAttribute(const char* s, char* name, char* value);
// Host: one value of the current row as the XML_Tag* readers find it: the
// name it is found under and its text (before any conversion).
struct HostXMLValue {
  char name[XML_VALUE_SIZE];
  char value[XML_VALUE_SIZE];
  u32 line;  // the line (from 1) its name is written on
  // The walk's place: zero-initialise before the first call.
  int part;
  const char* at;
};
// Host: the next value of the current row, in the order the readers search
// (the attribute pairs, the tag's own text, the element text's pairs), each
// name once: the one the readers return for it (a later pair of the same
// name, ignoring case, is never read). False past the last. The baker reads
// the records it links with it, so it sees what the game reads.
bool XML_HostNextValue(const XML* xml, HostXMLValue* v);
// Host: where a text of this form stops reading as whole rows, to name the
// place when a reader refused it (the readers close rows by depth, not by
// name; this walk pairs them by name only to find the row to blame).
struct HostXMLUnclosed {
  u32 line;        // of the row to blame: the unclosed one
  u32 closeLine;   // of the row that closed it by depth (0: the text ended)
  char tag[64];    // the unclosed row's tag
  char close[64];  // the closing row's tag, "/name" ("" when the text ended)
};
// False when every row is closed by a row of its own name; else *out names
// the first row a closing row of another name closes, or the innermost row
// still open at the end of the text.
bool XML_HostFindUnclosed(const char* text, int length, HostXMLUnclosed* out);
// The fault as a phrase ("the row '<set>' on line 4 is not closed: '</a>' on
// line 5 closes it"), into out (size bytes).
void XML_HostDescribeUnclosed(const HostXMLUnclosed& fault, char* out, u32 size);
// Opens the text; returns 1. A null buffer or negative length is an empty text.
int XML_Init(XML* xml, f32 scale, const char* buffer, int length);
// Reads and analyses the next row; table may be null (no keyword lookup).
// At the end of the text the row is empty and end is set.
void XML_GetRow(XML* xml, const XMLKeyword* table);
// Skips the rest of the element opened by the current row.
void XML_SkipSection(XML* xml);
// Position after the "-->" ending the comment at p (or the end of the text),
// counting newlines.
const char* XML_SkipComment(XML* xml, const char* p);
// The copy primitive: skips leading white space, then copies from *src (not
// past srcEnd or a zero byte) to *dst until a stop string of the mode
// (0: blank or tab; 1: CR or LF; 2: "</", "/>" or ">") outside quotes.
// Outside quotes CR is dropped and LF counted and dropped; a quoted run is
// copied whole (quotes only when keepQuotes). Writes at most up to dstEnd - 1
// and a terminator (characters beyond are consumed and dropped); advances
// both pointers, *dst to the terminator.
void XML_CopyToIdentifier(XML* xml, const char** src, const char* srcEnd, char** dst, char* dstEnd, int mode,
                          int keepQuotes);

// Value readers of the current row: 1 when name was found (an attribute, the
// tag's own text, or a name=value pair in the element text), else 0. Outputs
// get the listed start value first; outputs the text does not fill keep it.
int XML_Tag1b(XML* xml, const char* name, int* out);  // yes/on/true/1 -> 1; start 0
// Copies at most outSize - 1 characters and a terminator; start "".
int XML_Tag1z(XML* xml, const char* name, char* out, u32 outSize, bool lower);
int XML_Tag1i(XML* xml, const char* name, int* out);                        // start 0
int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d);  // a = 0
int XML_Tag1f(XML* xml, const char* name, f32* out);                        // start 0
int XML_Tag3f(XML* xml, const char* name, f32* a, f32* b, f32* c);          // all 0
int XML_Tag4f(XML* xml, const char* name, f32* a, f32* b, f32* c, f32* d);  // all 0
int XML_Tag3s(XML* xml, const char* name, s16* a, s16* b, s16* c);          // all 0
