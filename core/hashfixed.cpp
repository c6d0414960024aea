// HashFixed: header and bucket array in one block; the node pool is a record
// {capacity, in use, free-node stack, node storage}. The stack starts with
// node i at position i, so nodes are taken in ascending order: taking reads
// the stack at position "in use", clears it and counts up; returning counts
// down and stores the node there.

#include "core/hashfixed.h"

#include <new>

#include "core/brixhash_local.h"

struct HashFixedPool {
  u32 capacity;
  u32 inUse;
  HashNode** stack;   // capacity entries
  HashNode* storage;  // capacity nodes
};

struct HashFixed : HashChains {
  HashFixedPool* pool;
};

namespace {

HashNode* TakeNode(HashFixedPool* pool) {
  if (pool->inUse >= pool->capacity) return nullptr;
  HashNode* n = pool->stack[pool->inUse];
  pool->stack[pool->inUse] = nullptr;
  pool->inUse++;
  return n;
}

void ReturnNode(HashFixedPool* pool, HashNode* n) {
  pool->inUse--;
  pool->stack[pool->inUse] = n;
}

void FreePool(HashFixedPool* pool) {
  if (!pool) return;
  HashMem_Free(pool->stack);
  HashMem_Free(pool->storage);
  HashMem_Free(pool);
}

HashFixedPool* NewPool(u32 capacity) {
  HashFixedPool* pool = static_cast<HashFixedPool*>(HashMem_Alloc(sizeof(HashFixedPool)));
  if (!pool) return nullptr;
  pool->capacity = capacity;
  pool->inUse = 0;
  // At least one byte each, so that an empty pool is no special case.
  pool->stack = static_cast<HashNode**>(HashMem_Alloc((size_t)capacity * sizeof(HashNode*) + 1));
  pool->storage = static_cast<HashNode*>(HashMem_Alloc((size_t)capacity * sizeof(HashNode) + 1));
  if (!pool->stack || !pool->storage) {
    FreePool(pool);
    return nullptr;
  }
  for (u32 i = 0; i < capacity; i++) pool->stack[i] = &pool->storage[i];
  return pool;
}

}  // namespace

HashFixed* HashFixed_New(u32 buckets, u32 nodes) {
  buckets = HashChains_BucketCount(buckets);
  void* block = HashMem_Alloc(sizeof(HashFixed) + (size_t)buckets * sizeof(HashNode*));
  if (!block) return nullptr;
  HashFixed* tab = new (block) HashFixed;
  HashChains_Init(tab, buckets, tab + 1);
  tab->pool = NewPool(nodes);
  if (!tab->pool) {
    HashMem_Free(tab);
    return nullptr;
  }
  return tab;
}

void HashFixed_Delete(HashFixed* tab) {
  if (!tab) return;
  HashFixed_Flush(tab);
  FreePool(tab->pool);
  HashMem_Free(tab);
}

void HashFixed_DuplicatesEnable(HashFixed* tab) { tab->flags |= HASH_DUPLICATES; }

bool HashFixed_Insert(HashFixed* tab, u32 key, void* value) {
  return HashChains_Insert(tab, key, value, [tab] { return TakeNode(tab->pool); });
}

void* HashFixed_Find(const HashFixed* tab, u32 key) { return HashChains_FindValue(tab, key); }

u32 HashFixed_FindAll(const HashFixed* tab, u32 key, void** out, u32 max) {
  return HashChains_FindAll(tab, key, out, max);
}

int HashFixed_Remove1(HashFixed* tab, u32 key, void** value) {
  HashNode* n = HashChains_Unlink(tab, key, false, nullptr);
  if (!n) return 0;
  if (value) *value = n->value;
  ReturnNode(tab->pool, n);
  return 1;
}

int HashFixed_Remove(HashFixed* tab, u32 key) { return HashFixed_Remove1(tab, key, nullptr); }

int HashFixed_RemoveSpecific(HashFixed* tab, u32 key, void* value) {
  HashNode* n = HashChains_Unlink(tab, key, true, value);
  if (!n) return 0;
  ReturnNode(tab->pool, n);
  return 1;
}

void HashFixed_Call(HashFixed* tab, HashFixedCallFn fn, void* user) {
  HashChains_Call(tab, [&](u32 key, void* value) { fn(tab, key, value, user); });
}

void HashFixed_Flush(HashFixed* tab) {
  HashChains_Flush(tab, [&](HashNode* n) { ReturnNode(tab->pool, n); });
}

u32 HashFixed_NumEntries(const HashFixed* tab) { return tab->numEntries; }
