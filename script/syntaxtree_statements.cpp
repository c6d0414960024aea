// Syntax-tree nodes of programs, functions and statements (see syntaxtree.h).
#include <string>

#include "core/brixhash.h"
#include "core/dynarray.h"
#include "script/symboltable.h"
#include "script/syntaxtree.h"
#include "script/syntaxtree_local.h"

namespace {

// Each symbol's name on its own line.
void PrintSymbolNames(const char* indent, DynArray* symbols) {
  // A null list counts as empty and prints nothing. The elements are Symbol pointers, so the
  // address of an element is read as a Symbol** and followed once to reach the name.
  int n = symbols ? DynArray_NumElements(symbols) : 0;
  for (int i = 0; i < n; ++i) SyntaxTree_PrintLine(indent, "%s", (*(Symbol**)DynArray_Element(symbols, i))->name);
}

}  // namespace

void ProgramNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Program");
  PrintChildren(indent);
}

void StatementListNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Statement List");
  PrintChildren(indent);
}

// Writes no heading of its own, because SwitchStatementNode::Print has already put its Case Blocks
// label above the list.
void CaseBlockListNode::Print(const char* indent) { PrintChildren(indent); }

// The array holds pointers to symbols, not the symbols themselves. AddSymbol and Print both allow
// for a null array.
ParamListNode::ParamListNode() : mpSymbols(DynArray_New(sizeof(Symbol*))) {}

// Releases the array; the symbols it points to are not deleted here.
ParamListNode::~ParamListNode() { DynArray_Delete(mpSymbols); }

// An element is itself a pointer, so the address of s is passed, not s. False means there is no
// array or the add failed.
bool ParamListNode::AddSymbol(Symbol* s) { return mpSymbols && DynArray_Add(mpSymbols, &s); }

void ParamListNode::Print(const char* indent) { PrintSymbolNames(indent, mpSymbols); }

// The node takes over params and body, which its destructor deletes, but only borrows name. The
// locals start empty and arrive through SetLocals.
FunctionNode::FunctionNode(Symbol* name, ParamListNode* params, StatementListNode* body)
    : mpName(name), mpParams(params), mpBody(body), mpLocals(DynArray_New(sizeof(Symbol*))) {}

FunctionNode::~FunctionNode() {
  delete mpParams;
  delete mpBody;
  DynArray_Delete(mpLocals);
}

// Appends, so a second call adds to the symbols of the first. A count of 0 or less succeeds
// without reading symbols. Room is asked for before the first add, so a refused Grow adds nothing;
// a failed add leaves the earlier ones in place: if the second of three fails, symbols[0] stays in
// the list.
bool FunctionNode::SetLocals(int count, Symbol** symbols) {
  if (!mpLocals) return false;
  if (count > 0 && !DynArray_Grow(mpLocals, count)) return false;
  for (int i = 0; i < count; ++i) {
    if (!DynArray_Add(mpLocals, &symbols[i])) return false;
  }
  return true;
}

void FunctionNode::Print(const char* indent) {
  // PrintSymbolNames does not indent further by itself, while SyntaxTree_PrintChild does, so the
  // locals need this string to line up with the parameters: with an indent of three spaces, both
  // sets of names start after six. It is a named variable so that the c_str pointer stays valid
  // during the call.
  std::string deeper = SyntaxTree_Deeper(indent);
  SyntaxTree_PrintLine(indent, "Function");
  SyntaxTree_PrintLine(indent, " Symbol: name='%s'", mpName->name);
  SyntaxTree_PrintChild(indent, " Parameter List:", mpParams);
  SyntaxTree_PrintLine(indent, " Locals:");
  PrintSymbolNames(deeper.c_str(), mpLocals);
  SyntaxTree_PrintChild(indent, " Body:", mpBody);
}

// Both expressions belong to the node from here on and are deleted with it.
AssignStatementNode::AssignStatementNode(SyntaxTreeNode* target, SyntaxTreeNode* value)
    : mpTarget(target), mpValue(value) {}

AssignStatementNode::~AssignStatementNode() {
  delete mpTarget;
  delete mpValue;
}

void AssignStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Assign Statement");
  SyntaxTree_PrintChild(indent, " Dest Expression:", mpTarget);
  SyntaxTree_PrintChild(indent, " Src Expression:", mpValue);
}

IfStatementNode::IfStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* thenBlock, SyntaxTreeNode* elsePart)
    : mpCondition(condition), mpThen(thenBlock), mpElse(elsePart) {}

IfStatementNode::~IfStatementNode() {
  delete mpCondition;
  delete mpThen;
  delete mpElse;
}

void IfStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "If Statement");
  SyntaxTree_PrintChild(indent, " Expression:", mpCondition);
  SyntaxTree_PrintChild(indent, " Then:", mpThen);
  // SyntaxTree_PrintChild would write the label even for a null node, so the test keeps Else out
  // of the dump when there is no else part.
  if (mpElse) SyntaxTree_PrintChild(indent, " Else:", mpElse);
}

WhileStatementNode::WhileStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* body)
    : mpCondition(condition), mpBody(body) {}

WhileStatementNode::~WhileStatementNode() {
  delete mpCondition;
  delete mpBody;
}

void WhileStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "While Statement");
  SyntaxTree_PrintChild(indent, " Expression:", mpCondition);
  SyntaxTree_PrintChild(indent, " Block:", mpBody);
}

// The body comes first, the reverse of WhileStatementNode. Both parameters have the same type, so
// the compiler does not notice swapped arguments.
RepeatStatementNode::RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* condition)
    : mpBody(body), mpCondition(condition) {}

RepeatStatementNode::~RepeatStatementNode() {
  delete mpBody;
  delete mpCondition;
}

void RepeatStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Repeat Statement");
  SyntaxTree_PrintChild(indent, " Block:", mpBody);
  SyntaxTree_PrintChild(indent, " Expression:", mpCondition);
}

// Owns the start, end and body nodes but not the two symbols, which the destructor leaves alone.
// Print reads both names unchecked, so neither symbol may be null by then.
ForStatementNode::ForStatementNode(Symbol* index, Symbol* bound, SyntaxTreeNode* start, SyntaxTreeNode* end,
                                   SyntaxTreeNode* body)
    : mpIndex(index), mpBound(bound), mpStart(start), mpEnd(end), mpBody(body) {}

ForStatementNode::~ForStatementNode() {
  delete mpStart;
  delete mpEnd;
  delete mpBody;
}

void ForStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "For Statement");
  SyntaxTree_PrintLine(indent, " Index: name='%s'", mpIndex->name);
  SyntaxTree_PrintLine(indent, " Max Index: name='%s'", mpBound->name);
  SyntaxTree_PrintChild(indent, " Start Expression:", mpStart);
  SyntaxTree_PrintChild(indent, " End Expression:", mpEnd);
  SyntaxTree_PrintChild(indent, " Block:", mpBody);
}

ForEachStatementNode::ForEachStatementNode(Symbol* value, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body)
    : mpValue(value), mpIterator(iterator), mpTable(table), mpBody(body) {}

ForEachStatementNode::~ForEachStatementNode() {
  delete mpTable;
  delete mpBody;
}

void ForEachStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "ForEach Statement");
  // The Index line shows mpValue, the constructor's first symbol.
  SyntaxTree_PrintLine(indent, " Index: name='%s'", mpValue->name);
  SyntaxTree_PrintLine(indent, " Iterator: name='%s'", mpIterator->name);
  SyntaxTree_PrintChild(indent, " Table Expression:", mpTable);
  SyntaxTree_PrintChild(indent, " Block:", mpBody);
}

// Takes over value and cases; switchValue is borrowed and does not appear in the dump.
SwitchStatementNode::SwitchStatementNode(SyntaxTreeNode* value, CaseBlockListNode* cases, Symbol* switchValue)
    : mpValue(value), mpCases(cases), mpSwitchValue(switchValue) {}

SwitchStatementNode::~SwitchStatementNode() {
  delete mpValue;
  delete mpCases;
}

void SwitchStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Switch Statement");
  SyntaxTree_PrintChild(indent, " Expression:", mpValue);
  SyntaxTree_PrintChild(indent, " Case Blocks:", mpCases);
}

CaseBlockNode::CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* block) : mpValue(value), mpBlock(block) {}

CaseBlockNode::~CaseBlockNode() {
  delete mpValue;
  delete mpBlock;
}

void CaseBlockNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Case Block");
  // A null value still gets its label, with nothing beneath it.
  SyntaxTree_PrintChild(indent, " Expression:", mpValue);
  SyntaxTree_PrintChild(indent, " Statement Block:", mpBlock);
}

ReturnStatementNode::ReturnStatementNode(SyntaxTreeNode* value) : mpValue(value) {}

ReturnStatementNode::~ReturnStatementNode() { delete mpValue; }

void ReturnStatementNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Return Statement");
  // A return without a value prints its heading alone.
  if (mpValue) SyntaxTree_PrintChild(indent, " Expression:", mpValue);
}
