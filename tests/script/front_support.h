// Helpers for the compiler front-end tests: parse a source text the way the
// script manager does and dump the resulting tree.
#pragma once

#include <string>

// Parses text with fresh parser state; returns isParseError. The tree and the
// symbols stay in dparser_tree and dparser_st until FrontEnd_Reset.
int FrontEnd_Parse(const std::string& text);
// The dump of dparser_tree's root ("" when there is none).
std::string FrontEnd_Dump();
// Flushes the tree and the symbol table.
void FrontEnd_Reset();
// A compact form of a dumped expression: "(+ a (* b 2))", "(not x)",
// "call(f a)", "index(t name)"; built from dump lines (children three spaces
// deeper than their node).
std::string FrontEnd_ExpShape(const std::string& dump);
