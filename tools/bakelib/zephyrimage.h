// Writer of compiled Zephyr script images, shared by the zephyrc tool and the
// tests: the functions that a loaded script file put into the VM's globals,
// written back as the image DScriptMgr::LoadScript reads (big-endian: magic
// 0x1BADBABE, function count, then per function its name CRC, parameter
// count, word count and code words), then the texts of their names, name
// constants and called methods (DScriptMgr::IMAGE_TEXTS), as the source
// wrote them. Main
// thread, with the script manager created.
#pragma once

#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/crc32.h"
#include "core/hostnames.h"
#include "script/dscriptmgr.h"
#include "script/vm_remap.h"
#include "tools/bakelib/bytes.h"

namespace zephyrimage {

struct Collect {
  u32 fileCrc;
  std::vector<u8>* records;
  u32 count;
  std::vector<u32> names;  // the functions' and name constants' words, first use first
  std::unordered_set<u32> seen;
};

inline void CollectName(u32 name, void* user) {
  Collect* c = static_cast<Collect*>(user);
  if (c->seen.insert(name).second) c->names.push_back(name);
}

inline void CollectFunction(int key, VM::VarType* value, void* user) {
  Collect* c = static_cast<Collect*>(user);
  const VM::FunctionRec* rec = VM::GetFunctionRec(VM::GetFunction(value));
  if (!rec || rec->native || rec->fileCrc != c->fileCrc) return;
  bake::PutU32(*c->records, (u32)key);
  bake::PutU32(*c->records, (u32)rec->nParams);
  bake::PutU32(*c->records, (u32)rec->nWords);
  c->records->insert(c->records->end(), rec->code, rec->code + 4 * rec->nWords);  // already in disc order
  c->count++;
  CollectName((u32)key, c);  // the function's own name, as lines name it
  VM_HostCodeNames(rec->code, rec->nWords, CollectName, c);
  VM_HostCodeCalledFields(rec->code, rec->nWords, CollectName, c);  // the methods it calls
}

// The trailer of the texts the scanner remembered for names (only a text
// that hashes to its word: the one the source wrote); none when none is.
inline void PutTexts(std::vector<u8>& image, const std::vector<u32>& names) {
  std::vector<u8> texts;
  u32 count = 0;
  for (u32 name : names) {
    char buf[16];
    const char* text = HostNames_Written(name, buf, sizeof buf);
    const u32 length = (u32)strlen(text);
    if (text == buf || Keystone::Crc32::Compute(text, length, true) != name) continue;
    bake::PutU32(texts, name);
    bake::PutU32(texts, length);
    texts.insert(texts.end(), text, text + length);
    texts.resize((texts.size() + 3) & ~(size_t)3, 0);
    count++;
  }
  if (count == 0) return;
  bake::PutU32(image, DScriptMgr::IMAGE_TEXTS);
  bake::PutU32(image, count);
  image.insert(image.end(), texts.begin(), texts.end());
}

}  // namespace zephyrimage

// The image of every script function global loaded from the file whose
// Keystone::Crc32 is fileCrc, in the order of the globals table, and the
// texts of its functions' names and name constants.
inline std::vector<u8> ZephyrImage_Write(u32 fileCrc) {
  std::vector<u8> records;
  zephyrimage::Collect c{fileCrc, &records, 0, {}, {}};
  VM::VarCall(zephyrimage::CollectFunction, &c);
  std::vector<u8> image;
  bake::PutU32(image, DScriptMgr::IMAGE_MAGIC);
  bake::PutU32(image, c.count);
  image.insert(image.end(), records.begin(), records.end());
  zephyrimage::PutTexts(image, c.names);
  return image;
}
