// PersistenceMgr stand-in (see persistencemgr.h).

#include "game/persistencemgr.h"

#include <cstring>

#include "core/brixhash.h"
#include "core/brixheap.h"

PersistenceMgr::PersistenceMgr() : mpBlocks(nullptr) {}

PersistenceMgr::~PersistenceMgr() {
  Flush();
  HashTab_Delete(mpBlocks);
}

void* PersistenceMgr::Load(unsigned key) { return mpBlocks ? HashTab_Find(mpBlocks, key) : nullptr; }

void* PersistenceMgr::Save(unsigned key, unsigned size) {
  if (void* b = Load(key)) return b;
  if (!mpBlocks && !(mpBlocks = HashTab_New(61))) return nullptr;
  void* b = _Mem_Alloc(size ? size : 4);
  if (!b) return nullptr;
  memset(b, 0, size);
  if (!HashTab_Insert(mpBlocks, key, b)) {
    Mem_Free(b);
    return nullptr;
  }
  return b;
}

void PersistenceMgr::Flush() {
  if (!mpBlocks) return;
  HashTab_Call(mpBlocks, [](HashTab*, u32, void* v, void*) { Mem_Free(v); }, nullptr);
  HashTab_Flush(mpBlocks);
}
