// The rows of a descriptor or archetype text as the game's reader reads
// them (core/xmlparse.h): each row's tag, the values the game's value
// readers find in it and the lines they are written on. The link reads
// the records it checks through this, so a text reads alike for the game
// and the baker (a line break inside a tag reads as a blank; either quote
// or none). Host code, main thread.
#pragma once

#include <string>
#include <vector>

namespace disc {

struct TextAttr {
  std::string row;   // the row's tag, lower-cased
  std::string name;  // lower-cased
  std::string value;
  int line;
};

struct TextRow {
  std::string tag;  // lower-cased; "/name" for a closing row
  // Every value the game's readers find in the row (its attributes, the
  // tag's own text, the element text's pairs), each name once, in the order
  // they search.
  std::vector<TextAttr> attrs;
  int line;
  bool selfClosing;  // a start row that closes itself ("<a .../>")
};

// The rows of text, declarations and comments left out, as the game's
// reader hands them out.
std::vector<TextRow> ReadTextRows(const std::string& text);

}  // namespace disc
