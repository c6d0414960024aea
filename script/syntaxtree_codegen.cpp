// Code generation of the syntax tree: each node's CreateIntermediate emits
// its intermediate instructions into the current function of an
// IntermediateCode (see intermediate.h).
//
// An expression returns the symbol that holds its value: a variable or a
// constant is returned as it is (its value is read when the instruction that
// uses it runs), anything computed lands in a temporary. Temporaries restart
// at every statement, so values that must live across nested statements (a
// FOR bound, a FOREACH iterator, a SWITCH value) are hidden locals. Labels
// are INTOP_LABEL instructions made when a statement starts and appended
// where they belong. An instruction that cannot be allocated marks the code
// as failed; the tree is still walked to the end, and nothing is compiled.
// Main thread only.
#include <new>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "script/intermediate.h"
#include "script/symboltable.h"
#include "script/syntaxtree.h"

namespace {

void Emit(IntermediateCode* code, int op, Symbol* a, Symbol* b = nullptr, Symbol* c = nullptr) {
  code->Add(new (std::nothrow) IntOpcode(op, a, b, c));
}

void EmitJump(IntermediateCode* code, int op, IntOpcode* target, Symbol* condition = nullptr) {
  code->Add(new (std::nothrow) IntOpcode(op, target, condition));
}

IntOpcode* NewLabel() { return new (std::nothrow) IntOpcode(INTOP_LABEL, nullptr, nullptr, nullptr); }

// Appends a label made earlier (null marks the code as failed).
void Place(IntermediateCode* code, IntOpcode* label) { code->Add(label); }

Symbol* CodeOf(IntermediateCode* code, SyntaxTreeNode* node) {
  return node ? node->CreateIntermediate(code, nullptr) : nullptr;
}

}  // namespace

// ---- Functions and statements ------------------------------------------------

Symbol* FunctionNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  code->StartFunction(mpName, mpParams ? mpParams->GetSymbolArray() : nullptr, mpLocals);
  CodeOf(code, mpBody);
  Emit(code, INTOP_RETURN, nullptr);
  code->EndFunction();
  return nullptr;
}

Symbol* StatementListNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  for (int i = 0; i < GetNumNodes(); ++i) {
    SyntaxTreeNode* statement = GetNode(i);
    code->StartStatement();
    code->Add(new (std::nothrow) IntOpcode(INTOP_LINE, statement->line, nullptr, nullptr, nullptr));
    statement->CreateIntermediate(code, value);
  }
  return nullptr;
}

Symbol* AssignStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* v = CodeOf(code, mpValue);
  mpTarget->CreateIntermediate(code, v);  // the target's table and index come after the value
  return nullptr;
}

Symbol* IfStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* otherwise = NewLabel();
  Symbol* c = CodeOf(code, mpCondition);
  EmitJump(code, INTOP_JUMPIFFALSE, otherwise, c);
  CodeOf(code, mpThen);
  if (mpElse) {
    IntOpcode* done = NewLabel();
    EmitJump(code, INTOP_JUMP, done);
    Place(code, otherwise);
    CodeOf(code, mpElse);  // an ELSEIF is a nested IF without a line marker
    Place(code, done);
  } else {
    Place(code, otherwise);
  }
  return nullptr;
}

Symbol* WhileStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* done = NewLabel();
  IntOpcode* top = NewLabel();
  Place(code, top);
  Symbol* c = CodeOf(code, mpCondition);
  EmitJump(code, INTOP_JUMPIFFALSE, done, c);
  CodeOf(code, mpBody);
  EmitJump(code, INTOP_JUMP, top);
  Place(code, done);
  return nullptr;
}

Symbol* RepeatStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* top = NewLabel();
  Place(code, top);
  CodeOf(code, mpBody);
  Symbol* c = CodeOf(code, mpCondition);
  EmitJump(code, INTOP_JUMPIFFALSE, top, c);  // repeats while the condition is false
  return nullptr;
}

Symbol* ForStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* done = NewLabel();
  IntOpcode* top = NewLabel();
  Symbol* start = CodeOf(code, mpStart);
  Symbol* end = CodeOf(code, mpEnd);
  Emit(code, INTOP_COPY, start, mpIndex);
  Emit(code, INTOP_COPY, end, mpBound);  // the bound is evaluated once
  Place(code, top);
  Symbol* t = code->GetNewTemp();
  Emit(code, INTOP_GT, mpIndex, mpBound, t);
  EmitJump(code, INTOP_JUMPIFTRUE, done, t);
  CodeOf(code, mpBody);
  Emit(code, INTOP_ADD, mpIndex, code->GetOne(), mpIndex);
  EmitJump(code, INTOP_JUMP, top);
  Place(code, done);
  return nullptr;
}

Symbol* ForEachStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  IntOpcode* done = NewLabel();
  IntOpcode* top = NewLabel();
  Symbol* t = CodeOf(code, mpTable);
  Emit(code, INTOP_FOREACH, mpIterator, t, mpValue);
  Place(code, top);
  EmitJump(code, INTOP_JUMPIFFALSE, done, mpIterator);  // the iterator turns nil at the end
  CodeOf(code, mpBody);
  Emit(code, INTOP_NEXT, mpIterator, mpValue);
  EmitJump(code, INTOP_JUMP, top);
  Place(code, done);
  return nullptr;
}

Symbol* SwitchStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* v = CodeOf(code, mpValue);
  Emit(code, INTOP_COPY, v, mpSwitchValue);
  if (mpCases) mpCases->CreateIntermediate(code, mpSwitchValue);
  return nullptr;
}

// Every case whose value equals the switch value runs, in order: there is no
// jump past the later cases.
Symbol* CaseBlockNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  IntOpcode* skip = NewLabel();
  Symbol* c = CodeOf(code, mpValue);
  Symbol* t = code->GetNewTemp();
  Emit(code, INTOP_EQ, c, value, t);
  EmitJump(code, INTOP_JUMPIFFALSE, skip, t);
  CodeOf(code, mpBlock);
  Place(code, skip);
  return nullptr;
}

Symbol* ReturnStatementNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Emit(code, INTOP_RETURN, mpValue ? CodeOf(code, mpValue) : nullptr);
  return nullptr;
}

// ---- Expressions -----------------------------------------------------------------

Symbol* IdentifierVarNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  if (mNumRets) return mpSymbol;  // read where the using instruction runs
  Emit(code, INTOP_COPY, value, mpSymbol);
  return nullptr;
}

Symbol* TableIndexVarNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  Symbol* t = CodeOf(code, mpTable);
  if (mNumRets) {
    Symbol* r = code->GetNewTemp();  // numbered before the index's temporaries
    if (mpField) {
      Emit(code, INTOP_GETFIELD, t, mpField, r);
    } else {
      Symbol* k = CodeOf(code, mpIndex);
      Emit(code, INTOP_GETINDEX, t, k, r);
    }
    return r;
  }
  if (mpField) {
    Emit(code, INTOP_SETFIELD, t, mpField, value);
  } else {
    Symbol* k = CodeOf(code, mpIndex);
    Emit(code, INTOP_SETINDEX, t, k, value);
  }
  return nullptr;
}

// The arguments go to consecutive argument slots from the first free one; a
// call nested in an argument uses the slots after those already filled and
// gives them back when it is done. A method call evaluates its object twice:
// once as argument 0 and once as the table the method is looked up in.
Symbol* FunctionCallNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  int saved = code->GetParamPos();
  Symbol* first = code->GetCurrentParam();
  int n = 0;
  if (mpThis) {
    Symbol* v = CodeOf(code, mpThis);
    Emit(code, INTOP_COPY, v, code->GetNewParam());
    ++n;
  }
  int nArgs = mpArgs ? mpArgs->GetNumNodes() : 0;
  for (int i = 0; i < nArgs; ++i) {
    Symbol* v = CodeOf(code, mpArgs->GetNode(i));
    Emit(code, INTOP_COPY, v, code->GetNewParam());
    ++n;
  }
  Symbol* f = CodeOf(code, mpFunction);
  // Host: a method an object's class lacks is named as written.
  if (auto* m = dynamic_cast<TableIndexVarNode*>(mpFunction); m && m->mpField && m->mpField->name)
    HostNames_Remember(Keystone::Crc32(m->mpField->name).Value(), m->mpField->name);
  Symbol* r = code->GetNewTemp();
  code->Add(new (std::nothrow) IntOpcode(INTOP_CALL, n, f, first, r));
  code->SetParamPos(saved);
  return r;
}

Symbol* NilExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetNil(); }

Symbol* BoolExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) { return code->GetBool(mValue); }

Symbol* FloatExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return mpSymbol; }

Symbol* StringExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return mpSymbol; }

Symbol* UserdataExpNode::CreateIntermediate(IntermediateCode*, Symbol*) { return mpSymbol; }

Symbol* NewTableExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* t = code->GetNewTemp();
  Emit(code, INTOP_NEWTABLE, t);
  if (mpInits) mpInits->CreateIntermediate(code, t);
  return t;
}

// value: the table being filled.
Symbol* TableInitNode::CreateIntermediate(IntermediateCode* code, Symbol* value) {
  Symbol* v = CodeOf(code, mpValue);
  Emit(code, INTOP_SETFIELD, value, mpField, v);
  return nullptr;
}

Symbol* NotExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* v = CodeOf(code, mpOperand);
  Symbol* r = code->GetNewTemp();
  Emit(code, INTOP_NOT, v, r);
  return r;
}

// Both operands are always evaluated, "and" and "or" included.
Symbol* BinaryOpExpNode::CreateIntermediate(IntermediateCode* code, Symbol*) {
  Symbol* l = CodeOf(code, mpLeft);
  Symbol* r = CodeOf(code, mpRight);
  Symbol* t = code->GetNewTemp();
  Emit(code, IntOp(), l, r, t);
  return t;
}
