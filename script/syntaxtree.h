// The Zephyr syntax tree: node classes for programs, functions, statements and
// expressions, and the tree holder.
//
// Ownership: a node deletes the nodes it owns (noted per field); symbols
// belong to the symbol table or the intermediate code, never to nodes. A
// method call's object node is owned by the TableIndexVarNode that looks up
// the method; the call only refers to it as its this. numRets is 1 on a
// variable or call read for its value; a variable left at 0 is an assignment
// target. Print dumps a node to standard output, one line per item, children
// three spaces deeper (a debugging aid). Main thread only.
//
// Units: syntaxtree.cpp (base classes, lists, expressions, the holder),
// syntaxtree_statements.cpp (programs, functions, statements),
// syntaxtree_codegen.cpp (code generation).
#pragma once

#include "host/types.h"
#include "script/intermediate.h"

struct DynArray;
class Symbol;

class SyntaxTreeNode {
 public:
  SyntaxTreeNode() : line(-1) {}
  virtual ~SyntaxTreeNode() {}
  SyntaxTreeNode(const SyntaxTreeNode&) = delete;
  SyntaxTreeNode& operator=(const SyntaxTreeNode&) = delete;

  virtual void Print(const char* indent) = 0;
  // Emits the node's code; an expression returns the symbol holding its value.
  virtual Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value);
  // List nodes append node (null is ignored); false when out of memory, and
  // node is then still the caller's.
  virtual bool AddNode(SyntaxTreeNode* node);
  // Parameter lists append s; false when out of memory.
  virtual bool AddSymbol(Symbol* s);
  virtual DynArray* GetSymbolArray();
  virtual void SetNumRets(int n);
  virtual int GetNumNodes();
  // Functions append count local symbols; false when out of memory.
  virtual bool SetLocals(int count, Symbol** symbols);

  int line;  // source line of a statement, case block or call; -1 otherwise
};

// A node with an ordered list of owned children.
class NodeListNode : public SyntaxTreeNode {
 public:
  NodeListNode();
  ~NodeListNode() override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  bool AddNode(SyntaxTreeNode* node) override;
  int GetNumNodes() override;
  SyntaxTreeNode* GetNode(int i) const;

 protected:
  void PrintChildren(const char* indent);

  DynArray* mpChildren;  // SyntaxTreeNode*, owned
};

class ProgramNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class StatementListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
};

class CaseBlockListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class ExpListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class TableInitListNode : public NodeListNode {
 public:
  void Print(const char* indent) override;
};

class ParamListNode : public SyntaxTreeNode {
 public:
  ParamListNode();
  ~ParamListNode() override;
  void Print(const char* indent) override;
  bool AddSymbol(Symbol* s) override;
  DynArray* GetSymbolArray() override { return mpSymbols; }

  DynArray* mpSymbols;  // Symbol*, in order
};

class FunctionNode : public SyntaxTreeNode {
 public:
  FunctionNode(Symbol* name, ParamListNode* params, StatementListNode* body);
  ~FunctionNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  bool SetLocals(int count, Symbol** symbols) override;

  Symbol* mpName;
  ParamListNode* mpParams;    // owned
  StatementListNode* mpBody;  // owned
  DynArray* mpLocals;         // Symbol*, in the order the parser collected them
};

class AssignStatementNode : public SyntaxTreeNode {
 public:
  AssignStatementNode(SyntaxTreeNode* target, SyntaxTreeNode* value);
  ~AssignStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpTarget;  // IdentifierVarNode or TableIndexVarNode, owned
  SyntaxTreeNode* mpValue;   // owned
};

class IfStatementNode : public SyntaxTreeNode {
 public:
  IfStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* thenBlock, SyntaxTreeNode* elsePart);
  ~IfStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpCondition;  // owned
  SyntaxTreeNode* mpThen;       // StatementListNode, owned
  SyntaxTreeNode* mpElse;       // StatementListNode (ELSE), IfStatementNode (ELSEIF) or null; owned
};

class WhileStatementNode : public SyntaxTreeNode {
 public:
  WhileStatementNode(SyntaxTreeNode* condition, SyntaxTreeNode* body);
  ~WhileStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpCondition;  // owned
  SyntaxTreeNode* mpBody;       // owned
};

class RepeatStatementNode : public SyntaxTreeNode {
 public:
  RepeatStatementNode(SyntaxTreeNode* body, SyntaxTreeNode* condition);
  ~RepeatStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpBody;       // owned
  SyntaxTreeNode* mpCondition;  // owned
};

class ForStatementNode : public SyntaxTreeNode {
 public:
  ForStatementNode(Symbol* index, Symbol* bound, SyntaxTreeNode* start, SyntaxTreeNode* end, SyntaxTreeNode* body);
  ~ForStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpIndex;
  Symbol* mpBound;          // hidden local holding the end value
  SyntaxTreeNode* mpStart;  // owned
  SyntaxTreeNode* mpEnd;    // owned
  SyntaxTreeNode* mpBody;   // owned
};

class ForEachStatementNode : public SyntaxTreeNode {
 public:
  ForEachStatementNode(Symbol* value, Symbol* iterator, SyntaxTreeNode* table, SyntaxTreeNode* body);
  ~ForEachStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpValue;
  Symbol* mpIterator;       // hidden local
  SyntaxTreeNode* mpTable;  // owned
  SyntaxTreeNode* mpBody;   // owned
};

class SwitchStatementNode : public SyntaxTreeNode {
 public:
  SwitchStatementNode(SyntaxTreeNode* value, CaseBlockListNode* cases, Symbol* switchValue);
  ~SwitchStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpValue;     // owned
  CaseBlockListNode* mpCases;  // owned
  Symbol* mpSwitchValue;       // hidden local
};

class CaseBlockNode : public SyntaxTreeNode {
 public:
  CaseBlockNode(SyntaxTreeNode* value, SyntaxTreeNode* block);
  ~CaseBlockNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpValue;  // owned
  SyntaxTreeNode* mpBlock;  // StatementListNode, owned
};

class ReturnStatementNode : public SyntaxTreeNode {
 public:
  explicit ReturnStatementNode(SyntaxTreeNode* value);
  ~ReturnStatementNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpValue;  // owned, or null
};

class IdentifierVarNode : public SyntaxTreeNode {
 public:
  explicit IdentifierVarNode(Symbol* symbol) : mpSymbol(symbol), mNumRets(0) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  void SetNumRets(int n) override { mNumRets = n; }

  Symbol* mpSymbol;
  int mNumRets;
};

class TableIndexVarNode : public SyntaxTreeNode {
 public:
  TableIndexVarNode(SyntaxTreeNode* table, SyntaxTreeNode* index);
  TableIndexVarNode(SyntaxTreeNode* table, Symbol* field);
  ~TableIndexVarNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  void SetNumRets(int n) override { mNumRets = n; }

  SyntaxTreeNode* mpTable;  // owned
  SyntaxTreeNode* mpIndex;  // owned, or null when mpField is set
  Symbol* mpField;          // or null when mpIndex is set
  int mNumRets;
};

class FunctionCallNode : public SyntaxTreeNode {
 public:
  FunctionCallNode(SyntaxTreeNode* function, SyntaxTreeNode* thisExp, ExpListNode* args);
  ~FunctionCallNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  void SetNumRets(int n) override { mNumRets = n; }

  SyntaxTreeNode* mpFunction;  // owned
  SyntaxTreeNode* mpThis;      // not owned: the table of mpFunction; null for a plain call
  ExpListNode* mpArgs;         // owned
  int mNumRets;
};

class NilExpNode : public SyntaxTreeNode {
 public:
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
};

class BoolExpNode : public SyntaxTreeNode {
 public:
  explicit BoolExpNode(int value) : mValue(value) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  int mValue;  // 1 or 0
};

class FloatExpNode : public SyntaxTreeNode {
 public:
  explicit FloatExpNode(Symbol* constant) : mpSymbol(constant) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpSymbol;
};

class StringExpNode : public SyntaxTreeNode {
 public:
  explicit StringExpNode(Symbol* constant) : mpSymbol(constant) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpSymbol;
};

class UserdataExpNode : public SyntaxTreeNode {
 public:
  explicit UserdataExpNode(Symbol* constant) : mpSymbol(constant) {}
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpSymbol;
};

class NewTableExpNode : public SyntaxTreeNode {
 public:
  explicit NewTableExpNode(TableInitListNode* inits) : mpInits(inits) {}
  ~NewTableExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  TableInitListNode* mpInits;  // owned
};

class TableInitNode : public SyntaxTreeNode {
 public:
  TableInitNode(Symbol* field, SyntaxTreeNode* value) : mpField(field), mpValue(value) {}
  ~TableInitNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  Symbol* mpField;
  SyntaxTreeNode* mpValue;  // owned
};

class NotExpNode : public SyntaxTreeNode {
 public:
  explicit NotExpNode(SyntaxTreeNode* operand) : mpOperand(operand) {}
  ~NotExpNode() override;
  void Print(const char* indent) override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;

  SyntaxTreeNode* mpOperand;  // owned
};

class BinaryOpExpNode : public SyntaxTreeNode {
 public:
  BinaryOpExpNode(SyntaxTreeNode* left, SyntaxTreeNode* right) : mpLeft(left), mpRight(right) {}
  ~BinaryOpExpNode() override;
  Symbol* CreateIntermediate(IntermediateCode* code, Symbol* value) override;
  // The instruction this operator emits.
  virtual int IntOp() const = 0;

  SyntaxTreeNode* mpLeft;   // owned
  SyntaxTreeNode* mpRight;  // owned

 protected:
  void PrintOperands(const char* indent, const char* label);
};

#define ZEPHYR_BINARY_NODE(Class, label, op)                                             \
  class Class : public BinaryOpExpNode {                                                 \
   public:                                                                               \
    Class(SyntaxTreeNode* left, SyntaxTreeNode* right) : BinaryOpExpNode(left, right) {} \
    void Print(const char* indent) override { PrintOperands(indent, label); }            \
    int IntOp() const override { return op; }                                            \
  };
ZEPHYR_BINARY_NODE(AddExpNode, "Add expression", INTOP_ADD)
ZEPHYR_BINARY_NODE(SubExpNode, "Sub expression", INTOP_SUB)
ZEPHYR_BINARY_NODE(MultExpNode, "Mult expression", INTOP_MUL)
ZEPHYR_BINARY_NODE(DivideExpNode, "Divide expression", INTOP_DIV)
ZEPHYR_BINARY_NODE(ConcatExpNode, "Concatenate expression", INTOP_CONCAT)
ZEPHYR_BINARY_NODE(EqualExpNode, "Equal expression", INTOP_EQ)
ZEPHYR_BINARY_NODE(NotEqualExpNode, "Not Equal expression", INTOP_NE)
ZEPHYR_BINARY_NODE(LessExpNode, "Less expression", INTOP_LT)
ZEPHYR_BINARY_NODE(GreaterExpNode, "Greater expression", INTOP_GT)
ZEPHYR_BINARY_NODE(AndExpNode, "And expression", INTOP_AND)
ZEPHYR_BINARY_NODE(OrExpNode, "Or expression", INTOP_OR)
#undef ZEPHYR_BINARY_NODE

// Holds the root of the tree of the file being compiled.
class SyntaxTree {
 public:
  SyntaxTree() : mpRoot(nullptr) {}
  ~SyntaxTree() { Flush(); }
  SyntaxTree(const SyntaxTree&) = delete;
  SyntaxTree& operator=(const SyntaxTree&) = delete;

  void SetRootNode(SyntaxTreeNode* root) { mpRoot = root; }
  SyntaxTreeNode* GetRootNode() const { return mpRoot; }
  // The root's code, if there is a root.
  void CreateIntermediate(IntermediateCode* code);
  // Deletes the tree.
  void Flush();

 private:
  SyntaxTreeNode* mpRoot;
};
