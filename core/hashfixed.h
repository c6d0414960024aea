// HashFixed: a chained hash table from a u32 key to a pointer whose nodes come
// from a pool of fixed size made with the table, so it never allocates after
// creation (safe in per-frame code). The bucket of a key is key mod the bucket
// count. New tables replace the value of an existing key on insert; after
// HashFixed_DuplicatesEnable every insert adds a node, and lookups see the
// newest first. When every node is in use, an insert stores nothing.
// Main thread only.
#pragma once

#include "host/types.h"

struct HashFixed;

typedef void (*HashFixedCallFn)(HashFixed* tab, u32 key, void* value, void* user);

// A table of buckets chains (0 is taken as 1) and a pool of nodes entries;
// null when out of memory (nothing is left allocated).
HashFixed* HashFixed_New(u32 buckets, u32 nodes);
// Flush, then free the pool's stack, its storage, the pool record and the
// table. Accepts null.
void HashFixed_Delete(HashFixed* tab);
void HashFixed_DuplicatesEnable(HashFixed* tab);
// Stores value under key (replacing an existing key's value unless duplicates
// are enabled). False, with nothing inserted, when every node is in use.
bool HashFixed_Insert(HashFixed* tab, u32 key, void* value);
// The value of the newest node with key, or null.
void* HashFixed_Find(const HashFixed* tab, u32 key);
// Writes the values of the nodes with key, newest first, at most max, into
// out; returns how many.
u32 HashFixed_FindAll(const HashFixed* tab, u32 key, void** out, u32 max);
// Removes the newest node with key: 1 if there was one, else 0.
int HashFixed_Remove(HashFixed* tab, u32 key);
// As HashFixed_Remove, also giving back the removed value (when value is not
// null; untouched when nothing was removed).
int HashFixed_Remove1(HashFixed* tab, u32 key, void** value);
// Removes the newest node with both key and value: 1 if there was one.
int HashFixed_RemoveSpecific(HashFixed* tab, u32 key, void* value);
// fn for every node, bucket by bucket in index order, each bucket newest
// first. fn may remove the node it was given (and only that one).
void HashFixed_Call(HashFixed* tab, HashFixedCallFn fn, void* user);
// Every node back to the pool.
void HashFixed_Flush(HashFixed* tab);
u32 HashFixed_NumEntries(const HashFixed* tab);
