// DScriptMgr::LoadScript: a compiled image, or source text through the
// scanner, parser, syntax tree and intermediate code (see dscriptmgr.h).
//
// Either way every function object of the file is made first and stored
// only when all of them exist, so a file that fails leaves the globals as
// they were. A compiled image comes from the disc: its counts and sizes are
// checked against the data before anything is read; its code words need no
// check here because the VM checks every access when it runs them.
// Main thread only.
#include <cstdio>
#include <cstring>
#include <new>

#include "core/bereader.h"
#include "core/crc32.h"
#include "core/dynarray.h"
#include "core/hostnames.h"
#include "host/os.h"
#include "script/dscriptmgr.h"
#include "script/intermediate.h"
#include "script/parse.h"

namespace {

struct PendingFunction {
  u32 nameCrc;
  VM::VMObject* fn;
};

// Stores every made function under its name, or drops them all when one
// could not be made. The globals' cells are made first (holding Nil, which
// reads as undefined) so that no store can fail half way. Returns 1 when
// stored.
int StoreAll(DynArray* made, bool complete) {
  int n = made ? DynArray_NumElements(made) : 0;
  for (int i = 0; complete && i < n; ++i) {
    u32 nameCrc = ((PendingFunction*)DynArray_Element(made, i))->nameCrc;
    if (!VM::GetVar(nameCrc)) {
      VM::VarType nil = {VM::T_NIL, 0, 0};
      VM::SetVar(nameCrc, &nil);
      complete = VM::GetVar(nameCrc) != nullptr;
    }
  }
  for (int i = 0; i < n; ++i) {
    PendingFunction* p = (PendingFunction*)DynArray_Element(made, i);
    if (complete)
      VM::SetVarFunction(p->nameCrc, p->fn);
    else
      VM::DeleteObject(p->fn);
  }
  DynArray_Delete(made);
  return complete ? 1 : 0;
}

bool AddPending(DynArray* made, u32 nameCrc, VM::VMObject* fn) {
  PendingFunction p{nameCrc, fn};
  if (fn && DynArray_Add(made, &p)) return true;
  VM::DeleteObject(fn);
  return false;
}

// Host: the texts of the trailer after the records (IMAGE_TEXTS), each
// taken only where it hashes to its word, or where its word names one of
// the image's own functions (one the engine calls by a fixed hash, which
// no text hashes to); what does not read is passed over without a report
// (the texts only name things).
void RememberImageTexts(HostBEReader* r, DynArray* made) {
  if (!r->Has(8) || r->U32() != DScriptMgr::IMAGE_TEXTS) return;
  const u32 count = r->U32();
  char text[256];
  for (u32 i = 0; i < count && r->Has(8); ++i) {
    const u32 word = r->U32(), length = r->U32();
    const u64 padded = (length + 3ull) & ~3ull;
    if (!r->Has(padded)) return;
    const u8* bytes = r->Bytes(padded);
    if (length == 0 || length >= sizeof text || memchr(bytes, 0, length)) continue;
    memcpy(text, bytes, length);
    text[length] = 0;
    bool named = Keystone::Crc32::Compute(text, length, true) == word;
    for (int f = 0; !named && f < DynArray_NumElements(made); ++f)
      named = ((PendingFunction*)DynArray_Element(made, f))->nameCrc == word;
    if (named) HostNames_Remember(word, text);
  }
}

}  // namespace

char DScriptMgr::mszLoadError[192];
int DScriptMgr::mnLoadErrorLine = 0;

namespace {

void SetLoadError(int line, const char* text) {
  DScriptMgr::mnLoadErrorLine = line;
  snprintf(DScriptMgr::mszLoadError, sizeof DScriptMgr::mszLoadError, "%s", text);
}

}  // namespace

const char* DScriptMgr::GetLoadError(int* line) {
  if (line) *line = mnLoadErrorLine;
  return mszLoadError;
}

int DScriptMgr::LoadScript(const char* data, int size, const char* fileName) {
  SetLoadError(0, "");
  if (!IsCreated() || !data || size < 0) {
    OSReport("DScriptMgr::LoadScript - Error, no script data for '%s'\n", fileName ? fileName : "");
    SetLoadError(0, "no script data");
    return 0;
  }
  u32 fileCrc = Keystone::Crc32(fileName).Value();
  HostNames_Remember(fileCrc, fileName);
  if (size >= 4 && ReadBE32(data) == IMAGE_MAGIC) {
    int loaded = LoadImage(data, size, fileCrc, fileName);
    if (!loaded) SetLoadError(0, "damaged compiled image");
    return loaded;
  }
  return LoadSource(data, size, fileCrc, fileName);
}

int DScriptMgr::LoadImage(const char* data, int size, u32 fileCrc, const char* fileName) {
  // The image: magic, record count, then records {u32 name, u32 argument
  // count, u32 n, n code words}.
  // Pass 1: the records must lie inside the data.
  HostBEReader r(data, (u32)size, "DScriptMgr::LoadScript");
  bool sound = size >= 8;
  r.U32();  // the magic
  u32 count = sound ? r.U32() : 0;
  u32 maxWords = 0;
  for (u32 i = 0; sound && i < count; ++i) {
    if (!r.Has(12)) {
      sound = false;
      break;
    }
    r.Skip(8);
    u32 words = r.U32();
    if (words > r.Left() / 4) {
      sound = false;
      break;
    }
    if (words > maxWords) maxWords = words;
    r.Skip(4ull * words);
  }
  if (!sound) {
    OSReport("DScriptMgr::LoadScript - Error, compiled script '%s' is damaged\n", fileName ? fileName : "");
    return 0;
  }
  // Pass 2: the function objects.
  DynArray* made = DynArray_New(sizeof(PendingFunction));
  int* words = new (std::nothrow) int[maxWords ? maxWords : 1];
  bool complete = made && words;
  r.Seek(8);
  for (u32 i = 0; complete && i < count; ++i) {
    u32 name = r.U32();
    int args = (int)r.U32();
    u32 nWords = r.U32();
    for (u32 w = 0; w < nWords; ++w) words[w] = (int)r.U32();
    VM::VMObject* fn = VM::NewFunction(name, args, words, (int)nWords, (int)fileCrc);
    complete = AddPending(made, name, fn);
  }
  delete[] words;
  if (complete) RememberImageTexts(&r, made);
  if (!complete) OSReport("DScriptMgr::LoadScript - Error, no room to load '%s'\n", fileName ? fileName : "");
  return StoreAll(made, complete);
}

int DScriptMgr::LoadSource(const char* data, int size, u32 fileCrc, const char* fileName) {
  mylineno = 1;
  nConstantsCounter = 0;
  nLocalsCounter = 0;
  dparser_st.Flush();
  MyLexer* lexer = new (std::nothrow) MyLexer(data, size);
  pMyLexer = lexer;
  isParseError = lexer ? 0 : 1;
  nParseErrorLine = 0;
  szParseError[0] = 0;
  if (lexer) yyparse();
  if (isParseError) SetLoadError(nParseErrorLine, lexer ? szParseError : "no memory");

  int loaded = 0;
  if (!isParseError) {
    IntermediateCode* code = new (std::nothrow) IntermediateCode;
    DynArray* made = DynArray_New(sizeof(PendingFunction));
    bool complete = code && made;
    if (complete) {
      dparser_tree.CreateIntermediate(code);
      code->Optimize();
      complete = code->Compile();
    }
    for (int i = 0; complete && i < code->GetNumFunctions(); ++i) {
      IntermediateFunction* f = code->GetFunction(i);
      u32 nameCrc = Keystone::Crc32(f->GetName()).Value();
      HostNames_Remember(nameCrc, f->GetName());
      VM::VMObject* fn = VM::NewFunction(nameCrc, f->mnParams, (const int*)f->mpCode, f->mnCodeWords, (int)fileCrc);
      complete = AddPending(made, nameCrc, fn);
    }
    if (!complete) SetLoadError(0, code && code->GetFailure()[0] ? code->GetFailure() : "could not compile");
    delete code;
    if (!complete) OSReport("DScriptMgr::LoadScript - Error, could not compile '%s'\n", fileName ? fileName : "");
    loaded = StoreAll(made, complete);
  }
  delete lexer;
  pMyLexer = nullptr;
  dparser_tree.Flush();
  dparser_st.Flush();
  return loaded;
}
