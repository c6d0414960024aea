// The Zephyr parser: checks one script file's tokens against the grammar,
// builds its syntax tree into dparser_tree and its symbols into dparser_st,
// and collects each function's locals.
//
// State is global: one file is parsed at a time, on the main thread. Before a
// parse the caller sets mylineno to 1, the two counters to 0, flushes
// dparser_st, points pMyLexer at a scanner over the text and clears
// isParseError. Any syntax error sets isParseError; the parse then recovers
// inside the nearest statement list (printing "Error statement") or stops,
// and the tree of that file is discarded, so nothing of a file with an error
// can be compiled. The parser's stacks are bounded (10,000 entries).
#pragma once

#include "script/flexlexer.h"
#include "script/symboltable.h"
#include "script/syntaxtree.h"

struct DynArray;

extern SymbolTable dparser_st;
extern SyntaxTree dparser_tree;
extern MyLexer* pMyLexer;
extern int nConstantsCounter;
extern int nLocalsCounter;
// Locals of the function being parsed (Symbol*, in declaration order; no limit).
extern DynArray* aLocalVars;
extern int nLocalVars;
extern int isParseError;
// Line and message of the first error since isParseError was last cleared.
extern int nParseErrorLine;
extern char szParseError[128];
extern int yychar;
extern int yynerrs;
extern int yydebug;

// Parses the whole input from pMyLexer. 0 on success, 1 after a syntax error,
// 2 when out of memory or past the stack limit; isParseError tells the same.
int yyparse();
// Marks the parse as failed and keeps the first message; nothing is shown.
void yyerror(const char* msg);
// Appends s to the current function's locals; false when out of memory.
bool AddLocalVar(Symbol* s);
// "_const" or "_local" and the next count of this file (static buffers).
char* MakeConstName();
char* MakeLocalName();
// A new hidden local of the current function, entered in dparser_st; null
// when out of memory.
Symbol* CreateNewLocalVar();
