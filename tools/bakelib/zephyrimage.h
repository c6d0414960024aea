// Writer of compiled Zephyr script images, shared by the zephyrc tool and the
// tests: the functions that a loaded script file put into the VM's globals,
// written back as the image DScriptMgr::LoadScript reads (big-endian: magic
// 0x1BADBABE, function count, then per function its name CRC, parameter
// count, word count and code words). Main thread, with the script manager
// created.
#pragma once

#include <vector>

#include "script/dscriptmgr.h"
#include "tools/bakelib/bytes.h"

namespace zephyrimage {

struct Collect {
  u32 fileCrc;
  std::vector<u8>* records;
  u32 count;
};

inline void CollectFunction(int key, VM::VarType* value, void* user) {
  Collect* c = static_cast<Collect*>(user);
  const VM::FunctionRec* rec = VM::GetFunctionRec(VM::GetFunction(value));
  if (!rec || rec->native || rec->fileCrc != c->fileCrc) return;
  bake::PutU32(*c->records, (u32)key);
  bake::PutU32(*c->records, (u32)rec->nParams);
  bake::PutU32(*c->records, (u32)rec->nWords);
  c->records->insert(c->records->end(), rec->code, rec->code + 4 * rec->nWords);  // already in disc order
  c->count++;
}

}  // namespace zephyrimage

// The image of every script function global loaded from the file whose
// Keystone::Crc32 is fileCrc, in the order of the globals table.
inline std::vector<u8> ZephyrImage_Write(u32 fileCrc) {
  std::vector<u8> records;
  zephyrimage::Collect c{fileCrc, &records, 0};
  VM::VarCall(zephyrimage::CollectFunction, &c);
  std::vector<u8> image;
  bake::PutU32(image, DScriptMgr::IMAGE_MAGIC);
  bake::PutU32(image, c.count);
  image.insert(image.end(), records.begin(), records.end());
  return image;
}
