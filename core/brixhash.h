// HashTab: a chained hash table from a u32 key (nearly always a name hash)
// to a pointer, whose nodes come from the current engine heap. The bucket of
// a key is key mod the bucket count; no further hashing. An insert with a key
// already present replaces its value (duplicate keys are never kept). A stored
// null value cannot be told from absence. Main thread only.
#pragma once

#include "host/types.h"

struct HashTab;

typedef void (*HashTabCallFn)(HashTab* tab, u32 key, void* value, void* user);
typedef bool (*HashTabTestFn)(HashTab* tab, u32 key, void* value, void* user);

// A table of buckets chains (0 is taken as 1), all empty; null when out of
// memory.
HashTab* HashTab_New(u32 buckets);
// Flush and free. Accepts null.
void HashTab_Delete(HashTab* tab);
// An insert with an existing key then replaces that key's value.
void HashTab_DuplicatesDisable(HashTab* tab);
// Stores value under key (replacing the value of an existing key). False,
// with nothing inserted, when no node can be allocated.
bool HashTab_Insert(HashTab* tab, u32 key, void* value);
// The value of the newest node with key, or null.
void* HashTab_Find(const HashTab* tab, u32 key);
// Unlinks and frees the newest node with key: false if there was none.
bool HashTab_Remove(HashTab* tab, u32 key);
// fn for every node, bucket by bucket in index order, each bucket newest
// first. fn may remove the node it was given (and only that one).
void HashTab_Call(HashTab* tab, HashTabCallFn fn, void* user);
// Unlinks and frees every node of bucket for which fn returns true. Nothing
// for a bucket index out of range.
void HashTab_FlushBucket_Conditional(HashTab* tab, HashTabTestFn fn, void* user, u32 bucket);
// Frees every node.
void HashTab_Flush(HashTab* tab);
u32 HashTab_NumEntries(const HashTab* tab);
u32 HashTab_NumBuckets(const HashTab* tab);
