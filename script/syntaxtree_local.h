// Dump helpers shared by the syntax-tree units. Main thread only.
#pragma once

#include <string>

class SyntaxTreeNode;

// Writes indent, the formatted text and a newline to standard output.
void SyntaxTree_PrintLine(const char* indent, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes the label line, then node three spaces deeper (nothing more for null).
void SyntaxTree_PrintChild(const char* indent, const char* label, SyntaxTreeNode* node);
// indent and three spaces.
std::string SyntaxTree_Deeper(const char* indent);
