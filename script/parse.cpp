// The Zephyr parser (see parse.h): a recursive-descent reading of the LALR(1)
// grammar with its precedences (lowest first: and/or; == ~= < > <= >=; ..;
// + -; * /; prefix not; all infix operators left-associative).
//
// Every action happens where the bottom-up parser would reduce: an identifier
// or literal becomes a symbol as soon as its token is read, locals are
// appended when their statement ends (so a FOR's body locals come before its
// index and its hidden bound), a function takes the collected locals at its
// END. Error recovery follows the single error rule "statement -> error":
// the error unwinds to the innermost open statement list, which prints
// "Error statement" and discards tokens (one message each) until one can
// continue or end that list; with no statement list open, or at the end of
// input, the parse stops. The stack bound counts the entries the bottom-up
// parser would hold, so deep nesting stops with "memory exhausted" instead of
// exhausting the machine stack.
#include "script/parse.h"

#include <cstdio>
#include <new>

#include "core/brixhash.h"
#include "core/dynarray.h"
#include "host/os.h"

SymbolTable dparser_st;
SyntaxTree dparser_tree;
MyLexer* pMyLexer = nullptr;
int nConstantsCounter = 0;
int nLocalsCounter = 0;
DynArray* aLocalVars = nullptr;
int nLocalVars = 0;
int isParseError = 0;
int nParseErrorLine = 0;
char szParseError[128];
int yychar = 0;
int yynerrs = 0;
int yydebug = 0;

void yyerror(const char* msg) {
  if (!isParseError) {
    nParseErrorLine = mylineno;  // the scanner stands just after the offending token
    snprintf(szParseError, sizeof szParseError, "%s", msg ? msg : "");
  }
  isParseError = 1;
}

namespace {

enum {
  YYEMPTY = -2,
  YYMAXDEPTH = 10000,
  YYERRSTATUS = 3,  // tokens to shift after an error before the next is reported
};

enum ParseState { PARSE_OK, PARSE_SYNTAX, PARSE_STOP };

ParseState gState;
int gErrStatus;
int gDepth;  // stack entries the bottom-up parser would hold
int gTokenLine;

// The name of token t; a character's is written into chr (a message names
// two tokens at once, so each gets a buffer of its own).
const char* TokenName(int t, char (&chr)[4]) {
  static const char* const kNames[] = {
      "ERROR_TOKEN", "IF",       "THEN",   "ELSE",     "ELSEIF", "WHILE",    "DO",      "REPEAT", "UNTIL", "FOR",
      "FOREACH",     "FOR_IN",   "RETURN", "FUNCTION", "END",    "CONSTANT", "LOCAL",   "SWITCH", "CASE",  "NIL",
      "TRUEVAL",     "FALSEVAL", "ASSIGN", "AND",      "OR",     "NOTEQUAL", "EQUAL",   "GTE",    "LTE",   "GT",
      "LT",          "CONCAT",   "NOT",    "ID",       "STRING", "NUMBER",   "USERDATA"};
  if (t == 0) return "$end";
  if (t >= ERROR_TOKEN && t <= USERDATA) return kNames[t - ERROR_TOKEN];
  if (t > 0 && t < 128) {
    chr[0] = '\'';
    chr[1] = (char)t;
    chr[2] = '\'';
    chr[3] = 0;
    return chr;
  }
  return "$undefined";
}

// The lookahead token, read on demand so that symbols are made at the line
// where the scanner stands just after their token.
int Peek() {
  if (yychar == YYEMPTY) {
    yychar = pMyLexer ? pMyLexer->yylex() : 0;
    if (yychar < 0) yychar = 0;
    gTokenLine = mylineno;
  }
  return yychar;
}

// Line of the lookahead token.
int PeekLine() {
  Peek();
  return gTokenLine;
}

void Shift() {
  yychar = YYEMPTY;
  if (gErrStatus > 0) --gErrStatus;
}

bool gExhausted;

// Ends the parse; msg is "memory exhausted" or a syntax error's.
void Stop(const char* msg) {
  if (gState != PARSE_STOP) yyerror(msg);
  if (msg[0] == 'm') gExhausted = true;
  gState = PARSE_STOP;
}

// A syntax error at the lookahead; expected is the one token wanted, or -1;
// orElse a second token that would do as well, or -1.
void SyntaxError(int expected, int orElse = -1) {
  if (gErrStatus == 0) {
    ++yynerrs;
    char msg[128], seen[4], wanted[4], other[4];
    if (expected >= 0 && orElse >= 0) {
      snprintf(msg, sizeof msg, "syntax error, unexpected %s, expecting %s or %s", TokenName(Peek(), seen),
               TokenName(expected, wanted), TokenName(orElse, other));
    } else if (expected >= 0) {
      snprintf(msg, sizeof msg, "syntax error, unexpected %s, expecting %s", TokenName(Peek(), seen),
               TokenName(expected, wanted));
    } else {
      snprintf(msg, sizeof msg, "syntax error, unexpected %s", TokenName(Peek(), seen));
    }
    yyerror(msg);
  }
  gErrStatus = YYERRSTATUS;
  gState = PARSE_SYNTAX;
}

bool Failed() { return gState != PARSE_OK; }

bool Expect(int token) {
  if (Peek() != token) {
    SyntaxError(token);
    return false;
  }
  Shift();
  return true;
}

// Holds n entries of the bounded stack for the life of the object.
class StackUse {
 public:
  explicit StackUse(int n) : mN(n) {
    gDepth += n;
    if (gDepth > YYMAXDEPTH) Stop("memory exhausted");
  }
  ~StackUse() { gDepth -= mN; }
  StackUse(const StackUse&) = delete;
  StackUse& operator=(const StackUse&) = delete;

 private:
  int mN;
};

void Discard(SyntaxTreeNode* n) { delete n; }
void Discard(Symbol*) {}
void Discard(int) {}

// A new node; when out of memory the parse stops and the owned arguments are
// deleted.
template <class T, class... A>
T* Make(A... args) {
  T* node = new (std::nothrow) T(args...);
  if (!node) {
    Stop("memory exhausted");
    (Discard(args), ...);
  }
  return node;
}

template <class T, class... A>
T* MakeAt(int line, A... args) {
  T* node = Make<T>(args...);
  if (node) node->line = line;
  return node;
}

// Adds child to list; on failure the parse stops and child is deleted.
bool Append(SyntaxTreeNode* list, SyntaxTreeNode* child) {
  if (list->AddNode(child)) return true;
  delete child;
  Stop("memory exhausted");
  return false;
}

// Enters a new symbol; null (parse stopped) when out of memory.
Symbol* NewSymbol(int type, const char* name) {
  Symbol* s = new (std::nothrow) Symbol(type, name, mylineno);
  if (s && s->name && dparser_st.Add(s)) return s;
  delete s;
  Stop("memory exhausted");
  return nullptr;
}

bool IsStatementStart(int t) {
  switch (t) {
    case ID:
    case LOCAL:
    case IF:
    case WHILE:
    case REPEAT:
    case FOR:
    case FOREACH:
    case SWITCH:
    case RETURN: return true;
    default: return false;
  }
}

bool IsExpStart(int t) {
  switch (t) {
    case NIL:
    case TRUEVAL:
    case FALSEVAL:
    case NUMBER:
    case USERDATA:
    case STRING:
    case NOT:
    case '(':
    case '{':
    case ID: return true;
    default: return false;
  }
}

// Binding power of an infix operator, 0 for other tokens.
int Precedence(int t) {
  switch (t) {
    case AND:
    case OR: return 1;
    case EQUAL:
    case NOTEQUAL:
    case LT:
    case GT:
    case LTE:
    case GTE: return 2;
    case CONCAT: return 3;
    case '+':
    case '-': return 4;
    case '*':
    case '/': return 5;
    default: return 0;
  }
}

// Rule 86: the table's symbol for the name, or a new variable.
Symbol* ParseIdentifier() {
  if (Peek() != ID) {
    SyntaxError(ID);
    return nullptr;
  }
  Shift();
  Symbol* s = dparser_st.Get(yylval.text);
  return s ? s : NewSymbol(SYMBOL_VARIABLE, yylval.text);
}

// Rules 87-89: one new constant symbol per literal.
Symbol* ParseLiteral() {
  int token = Peek();
  Shift();
  Symbol* s = NewSymbol(token == NUMBER   ? SYMBOL_NUMBER
                        : token == STRING ? SYMBOL_STRING
                                          : SYMBOL_USERDATA,
                        MakeConstName());
  if (!s) return nullptr;
  if (token == NUMBER) {
    s->value.number = yylval.number;
  } else if (token == STRING) {
    if (!s->SetStringValue(yylval.text)) {
      Stop("memory exhausted");
      return nullptr;
    }
  } else {
    s->value.word = yylval.word;
  }
  return s;
}

SyntaxTreeNode* ParseExp(int minPrecedence);
SyntaxTreeNode* ParseFunctionExp(bool* isCall);

// Rules 51-53 and 58-60: an optional first item, then ", item" any number of
// times (so a leading comma is accepted and a trailing one is not).
template <class List, class Item>
List* ParseList(bool (*startsItem)(int), Item (*parseItem)()) {
  List* list = Make<List>();
  if (!list) return nullptr;
  StackUse use(2);
  bool first = true;
  while (!Failed()) {
    if (!first || !startsItem(Peek())) {
      if (Peek() != ',') break;
      Shift();
    }
    first = false;
    SyntaxTreeNode* item = parseItem();
    if (!item || !Append(list, item)) break;
  }
  if (Failed()) {
    delete list;
    return nullptr;
  }
  return list;
}

SyntaxTreeNode* ParseArgument() { return ParseExp(1); }

bool IsTableInitStart(int t) { return t == ID; }

// Rule 54.
SyntaxTreeNode* ParseTableInit() {
  StackUse use(2);
  Symbol* field = ParseIdentifier();
  if (!field || !Expect(ASSIGN)) return nullptr;
  SyntaxTreeNode* value = ParseExp(1);
  if (!value) return nullptr;
  return Make<TableInitNode>(field, value);
}

ExpListNode* ParseArguments() {
  if (!Expect('(')) return nullptr;
  ExpListNode* args = ParseList<ExpListNode>(IsExpStart, ParseArgument);
  if (args && !Expect(')')) {
    delete args;
    return nullptr;
  }
  return args;
}

// Rules 61-66, 79, 81-85: one operand, with its prefix "not"s.
SyntaxTreeNode* ParseOperand() {
  int nots = 0;
  for (; Peek() == NOT; ++nots) Shift();
  StackUse use(nots);
  if (Failed()) return nullptr;

  SyntaxTreeNode* node = nullptr;
  switch (Peek()) {
    case NIL:
      Shift();
      node = Make<NilExpNode>();
      break;
    case TRUEVAL:
    case FALSEVAL:
      node = Make<BoolExpNode>(Peek() == TRUEVAL ? 1 : 0);
      Shift();
      break;
    case NUMBER:
    case USERDATA:
    case STRING: {
      int token = Peek();
      Symbol* s = ParseLiteral();
      if (!s) return nullptr;
      if (token == NUMBER)
        node = Make<FloatExpNode>(s);
      else if (token == STRING)
        node = Make<StringExpNode>(s);
      else
        node = Make<UserdataExpNode>(s);
      break;
    }
    case '(': {
      Shift();
      StackUse paren(1);
      node = ParseExp(1);
      if (node && !Expect(')')) {
        delete node;
        node = nullptr;
      }
      break;
    }
    case '{': {
      Shift();
      StackUse brace(1);
      TableInitListNode* inits = ParseList<TableInitListNode>(IsTableInitStart, ParseTableInit);
      if (inits && Peek() != '}') {
        // A table's items are "name = value": its first may come, or the end.
        SyntaxError(inits->GetNumNodes() == 0 ? (int)ID : (int)',', '}');
        delete inits;
        inits = nullptr;
      } else if (inits) {
        Shift();
      }
      node = inits ? Make<NewTableExpNode>(inits) : nullptr;
      break;
    }
    case ID: {
      bool isCall = false;
      node = ParseFunctionExp(&isCall);
      if (node) node->SetNumRets(1);
      break;
    }
    default: SyntaxError(-1); return nullptr;
  }
  for (int i = 0; node && i < nots; ++i) node = Make<NotExpNode>(node);
  return node;
}

SyntaxTreeNode* MakeBinary(int op, SyntaxTreeNode* left, SyntaxTreeNode* right) {
  switch (op) {
    case '+': return Make<AddExpNode>(left, right);
    case '-': return Make<SubExpNode>(left, right);
    case '*': return Make<MultExpNode>(left, right);
    case '/': return Make<DivideExpNode>(left, right);
    case CONCAT: return Make<ConcatExpNode>(left, right);
    case EQUAL: return Make<EqualExpNode>(left, right);
    case NOTEQUAL: return Make<NotEqualExpNode>(left, right);
    case LT: return Make<LessExpNode>(left, right);
    case GT: return Make<GreaterExpNode>(left, right);
    case AND: return Make<AndExpNode>(left, right);
    case OR: return Make<OrExpNode>(left, right);
    case LTE: {  // a <= b is not (a > b)
      SyntaxTreeNode* greater = Make<GreaterExpNode>(left, right);
      return greater ? Make<NotExpNode>(greater) : nullptr;
    }
    default: {  // GTE: a >= b is not (a < b)
      SyntaxTreeNode* less = Make<LessExpNode>(left, right);
      return less ? Make<NotExpNode>(less) : nullptr;
    }
  }
}

// Precedence climbing over the infix operators of at least minPrecedence.
SyntaxTreeNode* ParseExp(int minPrecedence) {
  SyntaxTreeNode* left = ParseOperand();
  while (left && Precedence(Peek()) >= minPrecedence) {
    int op = Peek();
    Shift();
    StackUse pending(2);  // "exp op" waits for its right operand
    SyntaxTreeNode* right = Failed() ? nullptr : ParseExp(Precedence(op) + 1);
    if (!right) {
      delete left;
      return nullptr;
    }
    left = MakeBinary(op, left, right);
  }
  return left;
}

// Rules 46-50, 55-57: an identifier followed by field selections, index
// expressions, argument lists and method calls in any order. *isCall tells
// whether the last step was a call.
SyntaxTreeNode* ParseFunctionExp(bool* isCall) {
  int line = PeekLine();
  Symbol* name = ParseIdentifier();
  if (!name) return nullptr;
  SyntaxTreeNode* node = Make<IdentifierVarNode>(name);
  *isCall = false;
  StackUse use(1);
  while (node && !Failed()) {
    int t = Peek();
    if (t == '.') {
      Shift();
      Symbol* field = ParseIdentifier();
      if (!field) break;
      node->SetNumRets(1);
      node = Make<TableIndexVarNode>(node, field);
      *isCall = false;
    } else if (t == '[') {
      Shift();
      StackUse bracket(2);
      SyntaxTreeNode* index = Failed() ? nullptr : ParseExp(1);
      if (!index) break;
      if (!Expect(']')) {
        delete index;
        break;
      }
      node->SetNumRets(1);
      node = Make<TableIndexVarNode>(node, index);
      *isCall = false;
    } else if (t == '(') {
      StackUse call(2);
      ExpListNode* args = Failed() ? nullptr : ParseArguments();
      if (!args) break;
      node->SetNumRets(1);
      node = MakeAt<FunctionCallNode>(line, node, (SyntaxTreeNode*)nullptr, args);
      *isCall = true;
    } else if (t == ':') {
      Shift();
      StackUse method(4);
      Symbol* methodName = Failed() ? nullptr : ParseIdentifier();
      ExpListNode* args = methodName ? ParseArguments() : nullptr;
      if (!args) break;
      node->SetNumRets(1);
      TableIndexVarNode* f = Make<TableIndexVarNode>(node, methodName);
      if (!f) {
        delete args;
        node = nullptr;
        break;
      }
      // The object node is both the table of f (which owns it) and the this.
      FunctionCallNode* c = new (std::nothrow) FunctionCallNode(f, node, args);
      if (!c) {
        Stop("memory exhausted");
        delete f;
        delete args;
        node = nullptr;
        break;
      }
      f->SetNumRets(1);
      c->line = line;
      node = c;
      *isCall = true;
    } else {
      return node;
    }
  }
  delete node;
  return nullptr;
}

StatementListNode* ParseStatementList(int end1, int end2, int end3);

// The statement list of a construct that ends in END.
StatementListNode* ParseBlock() { return ParseStatementList(END, END, END); }

// Rules 32-35. ELSEIF parts are collected, then nested from the last one.
SyntaxTreeNode* ParseIf(int line) {
  struct ElseIf {
    int line;
    SyntaxTreeNode* condition;
    SyntaxTreeNode* block;
  };
  // A DynArray, not a std::vector: running out of memory must stop the
  // parse, never throw.
  DynArray* parts = DynArray_New(sizeof(ElseIf));
  SyntaxTreeNode* elsePart = nullptr;
  bool ok = false;
  if (!parts) Stop("memory exhausted");
  {
    StackUse use(4);
    int partLine = line;
    int nested = 0;
    for (;;) {
      SyntaxTreeNode* condition = Failed() ? nullptr : ParseExp(1);
      SyntaxTreeNode* block = condition && Expect(THEN) ? ParseStatementList(ELSE, ELSEIF, END) : nullptr;
      if (!block) {
        delete condition;
        break;
      }
      ElseIf part = {partLine, condition, block};
      if (!DynArray_Add(parts, &part)) {
        Stop("memory exhausted");
        delete condition;
        delete block;
        break;
      }
      if (Peek() == ELSEIF) {
        partLine = PeekLine();
        Shift();
        nested += 4;  // the bottom-up parser nests each ELSEIF on its stack
        gDepth += 4;
        if (gDepth > YYMAXDEPTH) Stop("memory exhausted");
        continue;
      }
      if (Peek() == ELSE) {
        Shift();
        elsePart = ParseBlock();
        if (!elsePart) break;
      }
      ok = Expect(END);
      break;
    }
    gDepth -= nested;
  }
  if (!ok) {
    delete elsePart;
    elsePart = nullptr;
  }
  for (int i = parts ? DynArray_NumElements(parts) - 1 : -1; i >= 0; --i) {
    ElseIf part = *(ElseIf*)DynArray_Element(parts, i);
    if (!ok) {
      delete part.condition;
      delete part.block;
      continue;
    }
    elsePart = MakeAt<IfStatementNode>(part.line, part.condition, part.block, elsePart);
    ok = elsePart != nullptr;
  }
  DynArray_Delete(parts);
  return elsePart;
}

// Rules 36-45: statements other than assignments, calls and locals.
SyntaxTreeNode* ParseKeywordStatement(int line) {
  int t = Peek();
  Shift();
  switch (t) {
    case IF: return ParseIf(line);
    case WHILE: {
      StackUse use(4);
      SyntaxTreeNode* condition = Failed() ? nullptr : ParseExp(1);
      SyntaxTreeNode* body = condition && Expect(DO) ? ParseBlock() : nullptr;
      if (body && Expect(END)) return MakeAt<WhileStatementNode>(line, condition, body);
      delete condition;
      delete body;
      return nullptr;
    }
    case REPEAT: {
      StackUse use(3);
      SyntaxTreeNode* body = Failed() ? nullptr : ParseStatementList(UNTIL, UNTIL, UNTIL);
      SyntaxTreeNode* condition = body && Expect(UNTIL) ? ParseExp(1) : nullptr;
      if (condition) return MakeAt<RepeatStatementNode>(line, body, condition);
      delete body;
      return nullptr;
    }
    case FOR: {
      StackUse use(8);
      Symbol* index = Failed() ? nullptr : ParseIdentifier();
      SyntaxTreeNode* start = index && Expect(ASSIGN) ? ParseExp(1) : nullptr;
      SyntaxTreeNode* end = start && Expect(',') ? ParseExp(1) : nullptr;
      SyntaxTreeNode* body = end && Expect(DO) ? ParseBlock() : nullptr;
      Symbol* bound = body && Expect(END) && AddLocalVar(index) ? CreateNewLocalVar() : nullptr;
      if (bound) return MakeAt<ForStatementNode>(line, index, bound, start, end, body);
      if (!Failed()) Stop("memory exhausted");
      delete start;
      delete end;
      delete body;
      return nullptr;
    }
    case FOREACH: {
      StackUse use(6);
      Symbol* value = Failed() ? nullptr : ParseIdentifier();
      SyntaxTreeNode* table = value && Expect(FOR_IN) ? ParseExp(1) : nullptr;
      SyntaxTreeNode* body = table && Expect(DO) ? ParseBlock() : nullptr;
      Symbol* iterator = body && Expect(END) && AddLocalVar(value) ? CreateNewLocalVar() : nullptr;
      if (iterator) return MakeAt<ForEachStatementNode>(line, value, iterator, table, body);
      if (!Failed()) Stop("memory exhausted");
      delete table;
      delete body;
      return nullptr;
    }
    case SWITCH: {
      StackUse use(3);
      SyntaxTreeNode* value = Failed() ? nullptr : ParseExp(1);
      CaseBlockListNode* cases = value ? Make<CaseBlockListNode>() : nullptr;
      while (cases && !Failed() && Peek() == CASE) {
        int caseLine = PeekLine();
        Shift();
        StackUse caseUse(3);
        SyntaxTreeNode* caseValue = Failed() ? nullptr : ParseExp(1);
        SyntaxTreeNode* block = caseValue ? ParseBlock() : nullptr;
        if (!block || !Expect(END)) {
          delete caseValue;
          delete block;
          break;
        }
        SyntaxTreeNode* node = MakeAt<CaseBlockNode>(caseLine, caseValue, block);
        if (!node || !Append(cases, node)) break;
      }
      Symbol* hidden = cases && !Failed() && Expect(END) ? CreateNewLocalVar() : nullptr;
      if (hidden) return MakeAt<SwitchStatementNode>(line, value, cases, hidden);
      delete value;
      delete cases;
      return nullptr;
    }
    default: {  // RETURN, with a value when one can start here
      StackUse use(1);
      SyntaxTreeNode* value = nullptr;
      if (IsExpStart(Peek())) {
        value = Failed() ? nullptr : ParseExp(1);
        if (!value) return nullptr;
      }
      return MakeAt<ReturnStatementNode>(line, value);
    }
  }
}

// One statement. Null with no failure for a bare LOCAL declaration.
SyntaxTreeNode* ParseStatement() {
  int line = PeekLine();
  if (Peek() == LOCAL) {
    Shift();
    StackUse use(3);
    Symbol* name = Failed() ? nullptr : ParseIdentifier();
    if (!name) return nullptr;
    if (Peek() == ASSIGN) {  // rule 31
      Shift();
      SyntaxTreeNode* value = ParseExp(1);
      if (!value) return nullptr;
      SyntaxTreeNode* target = AddLocalVar(name) ? Make<IdentifierVarNode>(name) : nullptr;
      if (!target) {
        Stop("memory exhausted");
        delete value;
        return nullptr;
      }
      return MakeAt<AssignStatementNode>(line, target, value);
    }
    // Rules 8-9.
    if (!AddLocalVar(name)) return nullptr;
    while (Peek() == ',') {
      Shift();
      name = ParseIdentifier();
      if (!name || !AddLocalVar(name)) return nullptr;
    }
    return nullptr;
  }
  if (Peek() != ID) return ParseKeywordStatement(line);

  bool isCall = false;
  SyntaxTreeNode* node = ParseFunctionExp(&isCall);
  if (!node || isCall) return node;
  if (Peek() != ASSIGN) {  // rule 30 needs "="
    SyntaxError(ASSIGN);
    delete node;
    return nullptr;
  }
  Shift();
  StackUse use(2);
  SyntaxTreeNode* value = Failed() ? nullptr : ParseExp(1);
  if (!value) {
    delete node;
    return nullptr;
  }
  return MakeAt<AssignStatementNode>(line, node, value);
}

// Rules 16-29 with the error rule: statements until one of the end tokens.
// On a syntax error inside, recovers here: each "Error statement" stands for
// the error token reduced to a statement, once more per discarded token.
StatementListNode* ParseStatementList(int end1, int end2, int end3) {
  StatementListNode* list = Make<StatementListNode>();
  StackUse use(1);
  while (list && !Failed()) {
    int t = Peek();
    if (t == end1 || t == end2 || t == end3) return list;
    if (IsStatementStart(t)) {
      SyntaxTreeNode* statement = ParseStatement();
      if (statement && !Append(list, statement)) break;
      if (gState != PARSE_SYNTAX) continue;
    } else {
      SyntaxError(-1);
    }
    gState = PARSE_OK;
    for (;;) {
      OSReport("Error statement\n");
      t = Peek();
      if (IsStatementStart(t) || t == end1 || t == end2 || t == end3) break;
      if (t == 0) {
        Stop("syntax error");
        break;
      }
      yychar = YYEMPTY;  // discarded
    }
  }
  delete list;
  return nullptr;
}

// Rules 12-15.
ParamListNode* ParseParams() {
  ParamListNode* params = Make<ParamListNode>();
  bool first = true;
  while (params && !Failed()) {
    if (!first || Peek() != ID) {
      if (Peek() != ',') return params;
      Shift();
    }
    first = false;
    Symbol* s = ParseIdentifier();
    if (s && !params->AddSymbol(s)) Stop("memory exhausted");
  }
  delete params;
  return nullptr;
}

void ClearLocals() {
  nLocalVars = 0;
  if (aLocalVars) DynArray_Empty(aLocalVars);
}

// Rules 10-11: the header from the parameter list on, the body and END.
FunctionNode* ParseFunctionRest(Symbol* name) {
  StackUse use(4);
  ParamListNode* params = !Failed() && Expect('(') ? ParseParams() : nullptr;
  StatementListNode* body = params && Expect(')') ? ParseBlock() : nullptr;
  FunctionNode* f = nullptr;
  if (body && Expect(END)) {
    f = Make<FunctionNode>(name, params, body);
  } else {
    delete params;
    delete body;
  }
  Symbol** locals = nLocalVars > 0 ? (Symbol**)DynArray_Element(aLocalVars, 0) : nullptr;
  if (f && !f->SetLocals(nLocalVars, locals)) {
    Stop("memory exhausted");
    delete f;
    f = nullptr;
  }
  ClearLocals();
  return f;
}

// Rules 3-7: functions and constant declarations until the end of input.
ProgramNode* ParseProgram() {
  ProgramNode* program = Make<ProgramNode>();
  StackUse use(2);
  while (program && !Failed()) {
    int t = Peek();
    if (t == 0) return program;
    FunctionNode* f = nullptr;
    if (t == FUNCTION) {
      Shift();
      StackUse header(2);
      Symbol* name = Failed() ? nullptr : ParseIdentifier();
      f = name ? ParseFunctionRest(name) : nullptr;
    } else if (t == ID) {
      StackUse header(3);
      Symbol* name = Failed() ? nullptr : ParseIdentifier();
      f = name && Expect(ASSIGN) && Expect(FUNCTION) ? ParseFunctionRest(name) : nullptr;
    } else if (t == CONSTANT) {
      Shift();
      StackUse decl(4);
      Symbol* name = Failed() ? nullptr : ParseIdentifier();
      if (!name || !Expect(ASSIGN)) break;
      if (Peek() != NUMBER && Peek() != USERDATA) {
        SyntaxError(-1);
        break;
      }
      Symbol* value = ParseLiteral();
      if (value) name->constant = value;
      continue;
    } else {
      SyntaxError(-1);
      break;
    }
    if (f && !Append(program, f)) break;
  }
  delete program;
  return nullptr;
}

}  // namespace

bool AddLocalVar(Symbol* s) {
  if (!aLocalVars) aLocalVars = DynArray_New(sizeof(Symbol*));
  if (!aLocalVars || !DynArray_Add(aLocalVars, &s)) {
    Stop("memory exhausted");
    return false;
  }
  nLocalVars = DynArray_NumElements(aLocalVars);
  return true;
}

// Room for any int count: a 13-byte buffer would cut names past 999,999 and
// make two constants share one name.
char* MakeConstName() {
  static char name[24];
  snprintf(name, sizeof name, "_const%d", ++nConstantsCounter);
  return name;
}

char* MakeLocalName() {
  static char name[24];
  snprintf(name, sizeof name, "_local%d", ++nLocalsCounter);
  return name;
}

Symbol* CreateNewLocalVar() {
  Symbol* s = NewSymbol(SYMBOL_VARIABLE, MakeLocalName());
  return s && AddLocalVar(s) ? s : nullptr;
}

int yyparse() {
  if (yydebug) fprintf(stderr, "Starting parse\n");
  yychar = YYEMPTY;
  yynerrs = 0;
  gState = PARSE_OK;
  gErrStatus = 0;
  gDepth = 1;
  gExhausted = false;
  ClearLocals();
  dparser_tree.Flush();

  ProgramNode* program = ParseProgram();
  ClearLocals();
  if (aLocalVars) {
    DynArray_Delete(aLocalVars);
    aLocalVars = nullptr;
  }
  if (program && !isParseError) {
    dparser_tree.SetRootNode(program);
  } else {
    delete program;  // nothing of a file with an error may be compiled
  }
  if (yydebug) fprintf(stderr, "Now at end of input.\n");
  if (gExhausted) return 2;
  return isParseError ? 1 : 0;
}
