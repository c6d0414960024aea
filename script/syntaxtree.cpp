// Syntax-tree base classes, list nodes, expression nodes, the tree holder and
// the dump helpers (see syntaxtree.h).
#include "script/syntaxtree.h"

#include <cstdarg>
#include <cstdio>

#include "core/brixhash.h"
#include "core/dynarray.h"
#include "script/symboltable.h"
#include "script/syntaxtree_local.h"

// Prints, frees and forwards over a syntax tree by recursion from its root. Each Print writes its
// own lines through the helpers here and hands its children a longer indent string. Deleting the
// root runs down the owned children through the virtual destructors, while symbols are only read
// for their names and values. List nodes keep their children in a DynArray and pass code
// generation on to them in order. The tree holder starts both the code generation walk and the
// deletion.
void SyntaxTree_PrintLine(const char* indent, const char* fmt, ...) {
  fputs(indent, stdout);
  va_list args;
  va_start(args, fmt);
  vprintf(fmt, args);
  va_end(args);
  fputc('\n', stdout);
}

// Returns a new string by value. A caller passing c_str() of the result straight to Print may do
// so because the temporary lives until that call returns, so a Print must not keep its indent
// pointer.
std::string SyntaxTree_Deeper(const char* indent) { return std::string(indent) + "   "; }

// The label passes through "%s", so a percent sign in it prints as text. A null node leaves just
// the label line.
void SyntaxTree_PrintChild(const char* indent, const char* label, SyntaxTreeNode* node) {
  SyntaxTree_PrintLine(indent, "%s", label);
  if (node) node->Print(SyntaxTree_Deeper(indent).c_str());
}

// Base: no code, no children, no symbols.
Symbol* SyntaxTreeNode::CreateIntermediate(IntermediateCode*, Symbol*) { return nullptr; }
// Accepts the node without storing it, since false is reserved for running out of memory.
bool SyntaxTreeNode::AddNode(SyntaxTreeNode*) { return true; }
bool SyntaxTreeNode::AddSymbol(Symbol*) { return true; }
DynArray* SyntaxTreeNode::GetSymbolArray() { return nullptr; }
void SyntaxTreeNode::SetNumRets(int) {}
int SyntaxTreeNode::GetNumNodes() { return 0; }
bool SyntaxTreeNode::SetLocals(int, Symbol**) { return true; }

NodeListNode::NodeListNode() : mpChildren(DynArray_New(sizeof(SyntaxTreeNode*))) {}

// GetNumNodes is virtual, but inside this destructor it resolves to the version of this class. The
// children go first because their pointers live in the array.
NodeListNode::~NodeListNode() {
  for (int i = 0; i < GetNumNodes(); ++i) delete GetNode(i);
  DynArray_Delete(mpChildren);
}

// Every child gets the same value: a switch passes its hidden local to the case blocks this way,
// and a new table passes its temporary to the field initialisers.
Symbol* NodeListNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  for (int i = 0; i < GetNumNodes(); ++i) GetNode(i)->CreateIntermediate(code, value);
  return nullptr;
}

// The array stores pointers, so it is given the address of the pointer. A list whose array could
// not be allocated reports false here and otherwise behaves as empty.
bool NodeListNode::AddNode(SyntaxTreeNode* node) {
  if (!node) return true;
  return mpChildren && DynArray_Add(mpChildren, &node);
}

int NodeListNode::GetNumNodes() { return mpChildren ? DynArray_NumElements(mpChildren) : 0; }

// The element address is a pointer to the stored pointer, hence the second dereference. The loops
// here use the result unchecked, relying on i staying below GetNumNodes and on AddNode never
// storing null.
SyntaxTreeNode* NodeListNode::GetNode(int i) const {
  SyntaxTreeNode** slot = mpChildren ? (SyntaxTreeNode**)DynArray_Element(mpChildren, i) : nullptr;
  return slot ? *slot : nullptr;
}

void NodeListNode::PrintChildren(const char* indent) {
  std::string deeper = SyntaxTree_Deeper(indent);
  for (int i = 0; i < GetNumNodes(); ++i) GetNode(i)->Print(deeper.c_str());
}

void ExpListNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Expression List");
  PrintChildren(indent);
}

void TableInitListNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Table Init List");
  PrintChildren(indent);
}

void IdentifierVarNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Identifier Variable");
  SyntaxTree_PrintLine(indent, " Identifier: name='%s'", mpSymbol->name);
}

TableIndexVarNode::TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* index)
    : mpTable(table), mpIndex(index), mpField(nullptr), mNumRets(0) {}

// Used for a field known by name. mpIndex stays null, and Print and code generation pick the form
// by testing mpField.
TableIndexVarNode::TableIndexVarNode(SyntaxTreeNode* table, Symbol* field)
    : mpTable(table), mpIndex(nullptr), mpField(field), mNumRets(0) {}

TableIndexVarNode::~TableIndexVarNode() {
  delete mpTable;
  delete mpIndex;
}

void TableIndexVarNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Table Index Variable");
  SyntaxTree_PrintChild(indent, " Table Expression:", mpTable);
  if (mpField) {
    SyntaxTree_PrintLine(indent, " Identifier: name='%s'", mpField->name);
  } else {
    SyntaxTree_PrintChild(indent, " Index:", mpIndex);
  }
}

FunctionCallNode::FunctionCallNode(SyntaxTreeNode* function, SyntaxTreeNode* thisExp, ExpListNode* args)
    : mpFunction(function), mpThis(thisExp), mpArgs(args), mNumRets(0) {}

// mpThis is left out because deleting mpFunction already deletes that object node; deleting it
// here would free it twice.
FunctionCallNode::~FunctionCallNode() {
  delete mpFunction;
  delete mpArgs;
}

// The object of a method call shows up twice in the dump, inside the variable and again under
// This.
void FunctionCallNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Function Call");
  SyntaxTree_PrintChild(indent, " Variable:", mpFunction);
  if (mpThis) SyntaxTree_PrintChild(indent, " This:", mpThis);
  SyntaxTree_PrintChild(indent, " Expression List:", mpArgs);
}

void NilExpNode::Print(const char* indent) { SyntaxTree_PrintLine(indent, "Nil expression"); }

void BoolExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Bool expression");
  SyntaxTree_PrintLine(indent, " Value: %s", mValue ? "true" : "false");
}

void FloatExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Float expression");
  SyntaxTree_PrintLine(indent, " float: value='%f'", (double)mpSymbol->value.number);
}

// The text is null after a failed SetStringValue, and printf must not get null for %s.
void StringExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "String expression");
  SyntaxTree_PrintLine(indent, " String: name='%s'", mpSymbol->value.text ? mpSymbol->value.text : "");
}

void UserdataExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Userdata expression");
  SyntaxTree_PrintLine(indent, " userdata: value='%u'", mpSymbol->value.word);
}

NewTableExpNode::~NewTableExpNode() { delete mpInits; }

void NewTableExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "New Table Expression");
  SyntaxTree_PrintChild(indent, " Table Init List:", mpInits);
}

TableInitNode::~TableInitNode() { delete mpValue; }

void TableInitNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Table Init");
  SyntaxTree_PrintLine(indent, " Dest Identifier: name='%s'", mpField->name);
  SyntaxTree_PrintChild(indent, " Src Expression:", mpValue);
}

NotExpNode::~NotExpNode() { delete mpOperand; }

void NotExpNode::Print(const char* indent) {
  SyntaxTree_PrintLine(indent, "Not expression");
  if (mpOperand) mpOperand->Print(SyntaxTree_Deeper(indent).c_str());
}

BinaryOpExpNode::~BinaryOpExpNode() {
  delete mpLeft;
  delete mpRight;
}

// With an empty indent, a subtraction prints "Sub expression", then " Node1:" with the left
// operand indented three spaces, then " Node2:" likewise.
void BinaryOpExpNode::PrintOperands(const char* indent, const char* label) {
  SyntaxTree_PrintLine(indent, "%s", label);
  SyntaxTree_PrintChild(indent, " Node1:", mpLeft);
  SyntaxTree_PrintChild(indent, " Node2:", mpRight);
}

void SyntaxTree::CreateIntermediate(IntermediateCode* code) {
  if (mpRoot) mpRoot->CreateIntermediate(code, nullptr);
}

// Clearing the root makes a second Flush harmless, which matters because the destructor also calls
// it.
void SyntaxTree::Flush() {
  delete mpRoot;
  mpRoot = nullptr;
}
